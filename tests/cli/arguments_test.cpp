// How command lines are read: where TEXT ends and the operands begin. Usage errors are covered by
// running the real binary (tool_test.cpp).
#include "cli/arguments.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace tovrin::cli {
namespace {

// One row of the ReadsEachForm table: a label for the failure trace, the words after the program
// name, and the Arguments the parse should give. Only command, mode, text and files of expected
// are compared, so its other fields are left at their defaults.
struct ParseCase {
  const char* name;
  std::vector<std::string> args;
  Arguments expected;
};

// Every row must parse to Arguments, not a UsageError. The word right after a match flag is always
// TEXT, even when empty, spaced, "--" or flag-like. A "--" outside TEXT ends option reading, so in
// the last row "-in", "-m" and a second "--" all become files.
TEST(ParseArgumentsTest, ReadsEachForm) {
  const std::vector<ParseCase> cases = {
      {"dedup", {"dedup", "list.txt"}, {Command::kDedup, mmAnywhere, "", {"list.txt"}}},
      {"lone dash is a file", {"dedup", "-"}, {Command::kDedup, mmAnywhere, "", {"-"}}},
      {"double dash before a dashed file",
       {"dedup", "--", "-list.txt"},
       {Command::kDedup, mmAnywhere, "", {"-list.txt"}}},
      {"starts-with",
       {"extract", "--starts-with", "ab", "in", "out"},
       {Command::kExtract, mmLeftEnd, "ab", {"in", "out"}}},
      {"ends-with after the operands",
       {"extract", "in", "out", "--ends-with", "ab"},
       {Command::kExtract, mmRightEnd, "ab", {"in", "out"}}},
      {"contains between the operands",
       {"separate", "in", "--contains", "ab", "m", "u"},
       {Command::kSeparate, mmAnywhere, "ab", {"in", "m", "u"}}},
      {"empty TEXT",
       {"extract", "--contains", "", "in", "out"},
       {Command::kExtract, mmAnywhere, "", {"in", "out"}}},
      {"TEXT kept with its spaces",
       {"extract", "--contains", " a b ", "in", "out"},
       {Command::kExtract, mmAnywhere, " a b ", {"in", "out"}}},
      {"TEXT that looks like a flag",
       {"extract", "--contains", "--ends-with", "in", "out"},
       {Command::kExtract, mmAnywhere, "--ends-with", {"in", "out"}}},
      {"TEXT that is a double dash",
       {"extract", "--starts-with", "--", "in", "out"},
       {Command::kExtract, mmLeftEnd, "--", {"in", "out"}}},
      {"dashed TEXT and dashed files",
       {"separate", "--contains", "-x", "--", "-in", "-m", "--"},
       {Command::kSeparate, mmAnywhere, "-x", {"-in", "-m", "--"}}},
      {"help", {"--help"}, {Command::kHelp, mmAnywhere, "", {}}},
      {"short help", {"-h"}, {Command::kHelp, mmAnywhere, "", {}}},
      {"version", {"--version"}, {Command::kVersion, mmAnywhere, "", {}}},
  };
  for (const ParseCase& c : cases) {
    // SCOPED_TRACE adds the row's name to any failure, because all rows run inside one test.
    SCOPED_TRACE(c.name);
    const ParseResult result = ParseArguments(c.args);
    // ParseResult holds either Arguments or a UsageError. get_if gives null for the error, and the
    // ASSERT then prints its reason and ends the test, so the EXPECTs below never dereference
    // null.
    const auto* parsed = std::get_if<Arguments>(&result);
    ASSERT_NE(parsed, nullptr) << std::get<UsageError>(result).reason;
    EXPECT_EQ(parsed->command, c.expected.command);
    EXPECT_EQ(parsed->mode, c.expected.mode);
    EXPECT_EQ(parsed->text, c.expected.text);
    EXPECT_EQ(parsed->files, c.expected.files);
  }
}

// Sizes as the table expects them: a bare number is KiB (64 gives 64 << 10), M and G scale by 2^20
// and 2^30, and "b" means bytes. Without --memory, memory_budget stays 0. A value may follow "="
// or come as the next word. "--temporary-directory=-t" keeps "-t" as its value, and "--memory"
// after "--" is a file name.
TEST(ParseArgumentsTest, ReadsDedupsMemoryAndTemporaryFolder) {
  struct Case {
    std::vector<std::string> args;
    uint64_t memory;
    std::string folder;
    std::string file;
  };
  const std::vector<Case> cases = {
      {{"dedup", "f"}, 0, "", "f"},
      {{"dedup", "--memory", "300M", "f"}, 300ull << 20, "", "f"},
      {{"dedup", "f", "--memory=2G"}, 2ull << 30, "", "f"},
      {{"dedup", "--memory", "64", "f"}, 64ull << 10, "", "f"},
      {{"dedup", "--memory", "100b", "--temporary-directory", "/big", "f"}, 100, "/big", "f"},
      {{"dedup", "--temporary-directory=-t", "--", "--memory"}, 0, "-t", "--memory"},
  };
  // --output and -o, with their value attached or next; "-" is standard output.
  const std::vector<std::pair<std::vector<std::string>, std::string>> outputs = {
      {{"dedup", "f"}, ""},
      {{"dedup", "-o", "out", "f"}, "out"},
      {{"dedup", "f", "--output", "-"}, "-"},
      {{"dedup", "--output=-o", "-"}, "-o"},
  };
  // Without -o or --output, output is expected to be empty. In "--output=-o -" the attached "-o"
  // is the value and the lone "-" is the operand.
  for (const auto& [args, output] : outputs) {
    const ParseResult result = ParseArguments(args);
    const auto* parsed = std::get_if<Arguments>(&result);
    ASSERT_NE(parsed, nullptr) << std::get<UsageError>(result).reason;
    EXPECT_EQ(parsed->output, output);
  }
  for (const Case& c : cases) {
    const ParseResult result = ParseArguments(c.args);
    const auto* parsed = std::get_if<Arguments>(&result);
    ASSERT_NE(parsed, nullptr) << std::get<UsageError>(result).reason;
    EXPECT_EQ(parsed->memory_budget, c.memory);
    EXPECT_EQ(parsed->temporary_folder, c.folder);
    // Each case names exactly one operand, so files must hold that one name and nothing more.
    EXPECT_EQ(parsed->files, std::vector<std::string>{c.file});
  }
}

// A --memory beyond what the limits let the process hold would get it killed part way: it gives
// way to the default budget, with a note. Up to that it stands; with no limit known, anything does.
TEST(ChooseMemoryBudgetTest, CutsABudgetBeyondTheLimitsToTheDefault) {
  // These two sets of limits give the numbers the table below uses. With a 300 MiB cgroup under 24
  // GiB of physical memory, the allowed most and the default are both 209 MiB. With 1 GiB of
  // physical memory and no cgroup, the most is 752 MiB and the default 496 MiB.
  constexpr uint64_t kMiB = 1ull << 20;
  const MemoryLimits cgroup{.physical = 24576 * kMiB, .cgroup = 300 * kMiB};
  const MemoryLimits physical{.physical = 1024 * kMiB};
  struct Case {
    uint64_t asked;
    MemoryLimits limits;
    uint64_t budget;
    std::string note;
  };
  // Worked row: asking 210 MiB under the cgroup set is 1 MiB over the 209 allowed, so the budget
  // drops to the 209 MiB default and the note names both figures. A request of 0 stays 0 with no
  // note. With MemoryLimits{} nothing is known, so even 2^50 is kept.
  const Case cases[] = {
      {0, cgroup, 0, ""},
      {209 * kMiB, cgroup, 209 * kMiB, ""},
      {210 * kMiB, cgroup, 209 * kMiB,
       "--memory 210 MiB is more than this process may use (its memory limits allow 209 MiB); "
       "using the default budget of 209 MiB"},
      {2048 * kMiB, cgroup, 209 * kMiB,
       "--memory 2048 MiB is more than this process may use (its memory limits allow 209 MiB); "
       "using the default budget of 209 MiB"},
      // Physical memory: the default is half of it, the most three quarters.
      {752 * kMiB, physical, 752 * kMiB, ""},
      {800 * kMiB, physical, 496 * kMiB,
       "--memory 800 MiB is more than this process may use (its memory limits allow 752 MiB); "
       "using the default budget of 496 MiB"},
      {1ull << 50, MemoryLimits{}, 1ull << 50, ""},
  };
  for (const Case& c : cases) {
    // The asked size labels the failing row, since the rows carry no names.
    SCOPED_TRACE(c.asked);
    const MemoryChoice choice = ChooseMemoryBudget(c.asked, c.limits);
    EXPECT_EQ(choice.budget, c.budget);
    EXPECT_EQ(choice.note, c.note);
  }
}

// The word after an "-any" flag is the texts file, taken as is even when it is "-" or
// "--ignore-case". In the latter case ignore_case stays false. Flags may come after the operands,
// and keep_order is set only by --keep-order.
TEST(ParseArgumentsTest, ReadsTheCommandLinesOwnConditionsAndKeepOrder) {
  struct Case {
    std::vector<std::string> args;
    MatchMode mode;
    std::string texts_file;
    bool ignore_case;
    bool keep_order;
  };
  const std::vector<Case> cases = {
      {{"extract", "--ignore-case", "--contains", "x", "in", "out"}, mmAnywhere, "", true, false},
      {{"extract", "--starts-with-any", "t.txt", "in", "out"}, mmLeftEnd, "t.txt", false, false},
      {{"separate", "in", "m", "u", "--ends-with-any", "-", "--ignore-case"},
       mmRightEnd,
       "-",
       true,
       false},
      {{"extract", "--contains-any", "--ignore-case", "in", "out"},
       mmAnywhere,
       "--ignore-case",
       false,
       false},
      {{"dedup", "--keep-order", "f"}, mmAnywhere, "", false, true},
  };
  // Only mode, texts_file, ignore_case and keep_order are checked here. Files and TEXT are covered
  // by ReadsEachForm.
  for (const Case& c : cases) {
    const ParseResult result = ParseArguments(c.args);
    const auto* parsed = std::get_if<Arguments>(&result);
    ASSERT_NE(parsed, nullptr) << std::get<UsageError>(result).reason;
    EXPECT_EQ(parsed->mode, c.mode);
    EXPECT_EQ(parsed->texts_file, c.texts_file);
    EXPECT_EQ(parsed->ignore_case, c.ignore_case);
    EXPECT_EQ(parsed->keep_order, c.keep_order);
  }
}

}  // namespace
}  // namespace tovrin::cli
