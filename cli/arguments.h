// The command line of tovrin-lines: a pure function from the arguments to the command they ask
// for, or to the reason they make no valid command. Nothing here touches a file or a stream.
//
//   tovrin-lines dedup [--keep-order] [--memory SIZE] [--temporary-directory DIR] [--output FILE]
//   FILE tovrin-lines extract  [--ignore-case] CONDITION INPUT MATCHED tovrin-lines separate
//   [--ignore-case] CONDITION INPUT MATCHED UNMATCHED
//     CONDITION: (--starts-with|--ends-with|--contains) TEXT
//             or (--starts-with-any|--ends-with-any|--contains-any) FILE
//   tovrin-lines -h | --help | --version
//
// A mode flag takes the next argument as its TEXT whatever it looks like ("--contains -x" gives
// "-x"; an empty argument gives an empty TEXT). Flags may stand before, between or after the
// operands; "--" ends the flags, so later arguments are operands even when they begin with "-".
// A lone "-" is an operand, also after "--": standard input for an input, standard output for a
// result; at most one result of a command may be "-". dedup's options take the next argument as
// their value, or the text after "=" ("--memory=200M"); "-o FILE" is "--output FILE".
#pragma once

#include <cstdint>
#include <string>
#include <variant>
#include <vector>

#include "lines/match_condition.h"
#include "lines/memory_budget.h"

namespace tovrin::cli {

enum class Command { kDedup, kExtract, kSeparate, kHelp, kVersion };

struct Arguments {
  Command command = Command::kHelp;
  MatchMode mode = mmAnywhere;  // extract and separate only
  std::string text{};           // extract and separate only, byte for byte
  // dedup: FILE; extract: INPUT MATCHED; separate: INPUT MATCHED UNMATCHED.
  std::vector<std::string> files{};
  // dedup only: the memory budget in bytes (0: the default) and the folder for temporary files
  // (empty: $TMPDIR, else /tmp).
  uint64_t memory_budget = 0;
  std::string temporary_folder{};
  // dedup only: where the result goes (empty: back over FILE), and whether the lines keep their
  // order instead of being sorted.
  std::string output{};
  bool keep_order = false;
  // extract and separate only: the file of texts of a "-any" flag (empty: TEXT is the text), and
  // whether letter case is ignored.
  std::string texts_file{};
  bool ignore_case = false;
};

// Why the arguments make no valid command, as one short phrase ("unknown command 'x'").
struct UsageError {
  std::string reason;
};

using ParseResult = std::variant<Arguments, UsageError>;

// `args` are the arguments after the program name.
ParseResult ParseArguments(const std::vector<std::string>& args);

// The budget dedup works within under the process's limits: the one --memory asked for (0: the
// default, also 0 here), or the default where the one asked for is more than the limits let the
// process hold (LargestBudgetForLimits); `note` then says so, one line for standard error.
struct MemoryChoice {
  uint64_t budget = 0;
  std::string note{};
};
MemoryChoice ChooseMemoryBudget(uint64_t asked, const MemoryLimits& limits);

// The short usage text shown after a usage error, the full --help text and the --version line;
// each ends with a line break.
const std::string& UsageText();
const std::string& HelpText();
const std::string& VersionText();

}  // namespace tovrin::cli
