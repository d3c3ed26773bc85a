/*
 * Turns the argument list into either an Arguments value or a UsageError, and supplies the
 * memory-budget choice and the usage, help and version texts. ParseArguments settles the command
 * from the first argument by looking it up in kCommands, then walks the remaining arguments once.
 * During that walk, "--" ends flag handling, other non-flags become operands in order, dedup's
 * valued options are read in spaced or "=" form, and a mode flag from kModeFlags consumes the
 * argument after it. Only after the walk does it check the operand count and the rules about "-".
 * Each text is built once into a function-local static and returned by reference.
 */
#include "cli/arguments.h"

#include <algorithm>
#include <array>
#include <cstddef>
#include <optional>
#include <string_view>

#include "lines/memory_budget.h"

#ifndef TOVRIN_VERSION
#error "TOVRIN_VERSION must name the project's version"
#endif

namespace tovrin::cli {
namespace {

// Maps a flag to its MatchMode; the three "-any" flags share their modes with the plain ones and
// differ only in takes_file.
struct ModeFlag {
  std::string_view name;
  MatchMode mode;
  bool takes_file;  // the "-any" flags name a file of texts
};

// Flags are found by exact string equality, so a prefix such as "--cont" is an unknown option
// rather than an abbreviation.
constexpr std::array<ModeFlag, 6> kModeFlags{{
    {"--starts-with", mmLeftEnd, false},
    {"--ends-with", mmRightEnd, false},
    {"--contains", mmAnywhere, false},
    {"--starts-with-any", mmLeftEnd, true},
    {"--ends-with-any", mmRightEnd, true},
    {"--contains-any", mmAnywhere, true},
}};
constexpr std::string_view kIgnoreCaseFlag = "--ignore-case";

// Says how a command's arguments are checked: takes_condition decides whether mode flags and
// --ignore-case are accepted, operand_count is the exact number of operands required, and operands
// names them in order for the "missing operand" message.
struct CommandForm {
  std::string_view name;
  Command command;
  bool takes_condition;
  std::array<std::string_view, 3> operands;  // names of the operands, empty ones unused
  size_t operand_count;
};

// For example, "extract --contains x in.txt" leaves one operand, so the error names operands[1],
// "missing operand MATCHED".
constexpr std::array<CommandForm, 3> kCommands{{
    {"dedup", Command::kDedup, false, {"FILE"}, 1},
    {"extract", Command::kExtract, true, {"INPUT", "MATCHED"}, 2},
    {"separate", Command::kSeparate, true, {"INPUT", "MATCHED", "UNMATCHED"}, 3},
}};

// A lone "-" is one character long, so it counts as an operand, not a flag; an empty argument is
// an operand too.
bool LooksLikeFlag(const std::string& arg) { return arg.size() > 1 && arg[0] == '-'; }

// Builds messages such as "unknown command 'x'": the phrase, a space, then the argument in single
// quotes.
UsageError Quoted(std::string_view what, const std::string& arg) {
  return UsageError{std::string(what) + " '" + arg + "'"};
}

// dedup's options with a value: "--name VALUE" or "--name=VALUE".
constexpr std::string_view kMemoryOption = "--memory";
constexpr std::string_view kFolderOption = "--temporary-directory";
constexpr std::string_view kOutputOption = "--output";
// "-o" is replaced by kOutputOption before the option is handled, so only the long name reaches
// the checks below.
constexpr std::string_view kShortOutputOption = "-o";

// The word for an option's value in usage errors.
std::string_view ValueName(std::string_view option) {
  if (option == kMemoryOption) return "SIZE";
  if (option == kFolderOption) return "DIR";
  return "FILE";
}

// Whether `arg` is `option` with its value attached ("--memory=1G"); gives the value.
bool AttachedValue(const std::string& arg, std::string_view option, std::string& value) {
  // Requiring '=' right after the name keeps "--memoryX" from counting as "--memory". "--output="
  // yields an empty value, which the folder and output checks below reject.
  if (arg.size() <= option.size() || !arg.starts_with(option) || arg[option.size()] != '=') {
    return false;
  }
  value = arg.substr(option.size() + 1);
  return true;
}

}  // namespace

ParseResult ParseArguments(const std::vector<std::string>& args) {
  if (args.empty()) return UsageError{"missing command"};

  const std::string& first = args[0];
  // The help and version flags must stand alone; any argument after them is reported as an extra
  // operand.
  if (first == "--help" || first == "-h" || first == "--version") {
    if (args.size() > 1) return Quoted("extra operand", args[1]);
    return Arguments{.command = first == "--version" ? Command::kVersion : Command::kHelp};
  }

  const CommandForm* form = nullptr;
  for (const CommandForm& candidate : kCommands) {
    if (first == candidate.name) form = &candidate;
  }
  // An unknown first argument is called an option when it looks like a flag: "--foo" gives
  // "unknown option '--foo'", while "foo" gives "unknown command 'foo'".
  if (form == nullptr)
    return Quoted(LooksLikeFlag(first) ? "unknown option" : "unknown command", first);

  Arguments result{.command = form->command};
  bool have_mode = false;
  bool flags_ended = false;
  for (size_t i = 1; i < args.size(); ++i) {
    const std::string& arg = args[i];
    // Only the first "--" ends the flags; any later "--" is kept as an operand.
    if (!flags_ended && arg == "--") {
      flags_ended = true;
      continue;
    }
    if (flags_ended || !LooksLikeFlag(arg)) {
      result.files.push_back(arg);
      continue;
    }
    // dedup's own options are tried first. An argument that is none of them falls through to the
    // mode-flag code below; since dedup takes no condition, it is then reported as an unknown
    // option.
    if (form->command == Command::kDedup) {
      if (arg == "--keep-order") {
        result.keep_order = true;
        continue;
      }
      std::string value;
      std::string_view option;
      if (arg == kMemoryOption || arg == kFolderOption || arg == kOutputOption ||
          arg == kShortOutputOption) {
        option = arg == kShortOutputOption ? kOutputOption : std::string_view(arg);
        // A valued option given as the last argument has no value to take.
        if (i + 1 == args.size()) {
          return Quoted("missing " + std::string(ValueName(option)) + " after", arg);
        }
        // The next argument is taken as the value whatever it looks like, even "-" or "--".
        value = args[++i];
      } else {
        // At most one name can match, since each needs '=' right after it. If none matches, option
        // stays empty and none of the branches below apply.
        for (const std::string_view name : {kMemoryOption, kFolderOption, kOutputOption}) {
          if (AttachedValue(arg, name, value)) option = name;
        }
      }
      if (option == kMemoryOption) {
        // A percentage size is resolved against PhysicalMemory() here. A value ParseMemorySize
        // rejects is a usage error that quotes the value, not the option.
        const std::optional<uint64_t> size = ParseMemorySize(value, PhysicalMemory());
        if (!size) return Quoted("invalid memory size", value);
        result.memory_budget = *size;
        continue;
      }
      if (option == kFolderOption) {
        if (value.empty()) return UsageError{"empty DIR after '--temporary-directory'"};
        result.temporary_folder = value;
        continue;
      }
      if (option == kOutputOption) {
        if (value.empty()) return UsageError{"empty FILE after '--output'"};
        result.output = value;
        continue;
      }
    }
    const ModeFlag* flag = nullptr;
    if (form->takes_condition) {
      if (arg == kIgnoreCaseFlag) {
        result.ignore_case = true;
        continue;
      }
      for (const ModeFlag& candidate : kModeFlags) {
        if (arg == candidate.name) flag = &candidate;
      }
    }
    // For dedup, flag is never set, so every flag not handled above ends here.
    if (flag == nullptr) return Quoted("unknown option", arg);
    // A second mode flag is refused even when it repeats the first one.
    if (have_mode) return Quoted("more than one mode flag:", arg);
    // The argument after a mode flag is always consumed as its TEXT or FILE, even when it begins
    // with "-" or is "--".
    if (i + 1 == args.size())
      return Quoted(flag->takes_file ? "missing FILE after" : "missing TEXT after", arg);
    result.mode = flag->mode;
    if (flag->takes_file) {
      result.texts_file = args[++i];
      // Only the file of texts must be non-empty; a plain TEXT may be empty, and the help text
      // says how an empty TEXT matches.
      if (result.texts_file.empty()) return Quoted("empty FILE after", arg);
    } else {
      result.text = args[++i];
    }
    have_mode = true;
  }

  // Checked after the walk because a mode flag may stand after the operands.
  if (form->takes_condition && !have_mode) {
    return UsageError{"missing mode flag (--starts-with, --ends-with or --contains)"};
  }
  // The operand count is checked before the "-" rules, so files[0] below always exists and begin()
  // + 1 never passes end().
  if (result.files.size() < form->operand_count) {
    return UsageError{"missing operand " + std::string(form->operands[result.files.size()])};
  }
  if (result.files.size() > form->operand_count) {
    return Quoted("extra operand", result.files[form->operand_count]);
  }
  // Counting starts at files[1], so the input being "-" is not counted. For dedup there is no
  // result operand here, so the count is zero.
  if (std::count(result.files.begin() + 1, result.files.end(), "-") > 1) {
    return UsageError{"more than one result is '-' (standard output)"};
  }
  // texts_file is empty for dedup and for plain TEXT conditions, so this applies only to the
  // "-any" flags.
  if (result.texts_file == "-" && result.files[0] == "-") {
    return UsageError{"the texts and INPUT cannot both be '-' (standard input)"};
  }
  return result;
}

// A request of 0 or one within LargestBudgetForLimits is returned as is, with no note. Otherwise
// the default BudgetForLimits is used, and the note reports sizes rounded to the nearest MiB:
// 1572864 bytes becomes (1572864 + 524288) / 1048576 = 2 MiB.
MemoryChoice ChooseMemoryBudget(uint64_t asked, const MemoryLimits& limits) {
  if (asked == 0 || asked <= LargestBudgetForLimits(limits)) return {asked};
  constexpr uint64_t kMiB = uint64_t{1} << 20;
  const uint64_t budget = BudgetForLimits(limits);
  auto mib = [](uint64_t bytes) { return std::to_string((bytes + kMiB / 2) / kMiB) + " MiB"; };
  return {budget, "--memory " + mib(asked) + " is more than this process may use (its memory " +
                      "limits allow " + mib(LargestBudgetForLimits(limits)) +
                      "); using the default budget of " + mib(budget)};
}

// Built on the first call and returned by reference; the string lives until the program ends.
const std::string& UsageText() {
  static const std::string text =
      "Usage: tovrin-lines dedup [--memory SIZE] [--temporary-directory DIR] FILE\n"
      "       tovrin-lines dedup [--keep-order] [OPTIONS] [--output FILE] (FILE|-)\n"
      "       tovrin-lines extract  (--starts-with|--ends-with|--contains) TEXT INPUT MATCHED\n"
      "       tovrin-lines separate (--starts-with|--ends-with|--contains) TEXT INPUT MATCHED "
      "UNMATCHED\n"
      "       tovrin-lines extract|separate [--ignore-case] CONDITION INPUT MATCHED [UNMATCHED]\n"
      "       tovrin-lines -h | --help | --version\n";
  return text;
}

// Starts with UsageText(), so the usage lines appear unchanged at the top of --help.
const std::string& HelpText() {
  static const std::string text =
      UsageText() +
      "\n"
      "Cleans text files that hold one item per line. Lines end at CR, LF or CR LF; every line\n"
      "written ends with CR LF.\n"
      "\n"
      "Commands (each prints one line of counts on standard output):\n"
      "  dedup FILE    Rewrites FILE with each distinct line once, sorted by the locale's\n"
      "                collation. Lines that differ only in letter case are duplicates; the\n"
      "                first of them is kept. Prints \"BEFORE AFTER\": BEFORE is the number of\n"
      "                lines FILE held, AFTER the number of lines kept. The counts are printed\n"
      "                before FILE is rewritten, so they appear even when rewriting fails.\n"
      "                A FILE larger than the memory budget is sorted in parts kept in\n"
      "                unnamed temporary files, which are gone when the command ends.\n"
      "  extract       Writes the lines of INPUT that match TEXT to MATCHED, in file order.\n"
      "                Prints \"MATCHED\": the number of lines written to MATCHED.\n"
      "  separate      Writes the lines of INPUT that match TEXT to MATCHED and every other\n"
      "                line to UNMATCHED, in file order. Prints \"MATCHED UNMATCHED\": the\n"
      "                number of lines written to each; together they are INPUT's line count.\n"
      "\n"
      "Mode flags (exactly one; TEXT is compared byte for byte, letter case counts, unless\n"
      "--ignore-case is given):\n"
      "  --starts-with TEXT   the line begins with TEXT (an empty TEXT matches every line)\n"
      "  --ends-with TEXT     the line ends with TEXT (an empty TEXT matches every line)\n"
      "  --contains TEXT      TEXT occurs in the line (an empty TEXT matches no line)\n"
      "  --starts-with-any FILE, --ends-with-any FILE, --contains-any FILE\n"
      "                       the same with each line of FILE as a TEXT: a line matches when\n"
      "                       it matches any of them. Empty lines of FILE are skipped; a FILE\n"
      "                       with no texts matches no line. FILE may be \"-\" when INPUT is not.\n"
      "  --ignore-case        compares the lines' decoded texts with letter case ignored (simple\n"
      "                       Unicode case folding, in the locale's code set: the rule dedup uses\n"
      "                       for equal lines); goes with any mode flag\n"
      "  Examples:\n"
      "    tovrin-lines extract --ignore-case --contains lincoln names.txt found.txt\n"
      "    tovrin-lines separate --ends-with-any domains.txt mails.txt ours.txt others.txt\n"
      "\n"
      "dedup options:\n"
      "  --memory SIZE        the memory budget: a number with a suffix b (bytes), K, M, G\n"
      "                       or T (powers of 1024; K when there is none), or % of physical\n"
      "                       memory (default: from physical memory and the process's limits)\n"
      "  --temporary-directory DIR\n"
      "                       where temporary files go (default: $TMPDIR, else /tmp)\n"
      "  --keep-order         no sorting: keeps the first line of each group of equal lines\n"
      "                       (letter case ignored, as above) where it stands, in the input's\n"
      "                       order (beyond the memory budget through temporary files)\n"
      "  -o, --output FILE    writes the result to FILE (replacing its content safely) and\n"
      "                       leaves the input as it is; \"-\" is standard output\n"
      "\n"
      "Standard input and output: \"-\" as INPUT or as dedup's FILE reads standard input (a pipe,\n"
      "a terminal or a redirected file); \"-\" as MATCHED, UNMATCHED or --output writes standard\n"
      "output as it is given (appended to, never emptied or locked; at most one result may be\n"
      "\"-\"). \"dedup -\" writes its result to standard output. Whenever a result goes to\n"
      "standard output, the counts go to standard error instead. \"-\" keeps this meaning after\n"
      "\"--\"; name a file called \"-\" as \"./-\". Examples:\n"
      "  cat part1.txt part2.txt | tovrin-lines dedup - > clean.txt\n"
      "  tovrin-lines extract --contains @example.com contacts.txt - | wc -l\n"
      "  tovrin-lines dedup -o clean.txt names.txt\n"
      "  tovrin-lines dedup --keep-order - < log.txt > first-seen.txt\n"
      "\n"
      "TEXT is the argument after the flag exactly as given, even when it begins with \"-\".\n"
      "\"--\" ends the flags: put it before file names that begin with \"-\". Result files are\n"
      "created, or emptied if they exist. The collation and the code set come from LC_ALL,\n"
      "LC_COLLATE, LC_CTYPE and LANG.\n"
      "\n"
      "Exit status: 0 on success, 1 when the operation fails (the reason goes to standard\n"
      "error), 2 when the command line is not valid.\n";
  return text;
}

const std::string& VersionText() {
  // TOVRIN_VERSION is joined to the literals at compile time; the #error above refuses a build
  // without it.
  static const std::string text = "tovrin-lines " TOVRIN_VERSION "\n";
  return text;
}

}  // namespace tovrin::cli
