// dedup --keep-order: the first line of each group of equal lines, in the input's order, with the
// same groups as the sorted dedup.
#include <gtest/gtest.h>

#include <algorithm>
#include <random>
#include <string>
#include <vector>

#include "../lines/test_files.h"
#include "lines/line_splitter.h"
#include "run_tool.h"

namespace tovrin::test {
namespace {

std::vector<std::string> Lines(const std::string& text) {
  std::vector<std::string> lines;
  ForEachLine(text, [&](size_t o, size_t n) { lines.push_back(text.substr(o, n)); });
  return lines;
}

TEST(KeepOrderTest, KeepsTheFirstOfEachGroupWhereItStands) {
  struct Case {
    const char* name;
    std::vector<std::string> env;
    std::string input;
    std::string output;
  };
  const std::vector<Case> cases = {
      {"ASCII letter case", {}, "b\na\nB\n\nc\r\nA\n\n", "b\r\na\r\n\r\nc\r\n"},
      {"simple folding: ß is not ss, ẞ is ß, the Kelvin sign is k",
       {},
       "Straße\nSTRASSE\nstraẞe\nk\n\xE2\x84\xAA\n",
       "Straße\r\nSTRASSE\r\nk\r\n"},
      {"dotted and dotless i stay apart", {}, "i\nİ\nı\nI\n", "i\r\nİ\r\nı\r\n"},
      {"GB18030: full-width letters fold",
       {"LC_ALL=zh_CN.GB18030"},
       "\xA3\xC1\n\xA3\xE1\n\x81\x40\n@\n",
       "\xA3\xC1\r\n\x81\x40\r\n@\r\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TempDir dir;
    const std::string file = dir / "list.txt";
    WriteFile(file, c.input);
    const std::string counts =
        std::to_string(Lines(c.input).size()) + " " + std::to_string(Lines(c.output).size()) + "\n";

    ToolRun run = RunTool({"dedup", "--keep-order", "-", "-o", dir / "out.txt"},
                          {.env = c.env, .stdin_path = file});
    EXPECT_EQ(run.status, 0) << run.err;
    EXPECT_EQ(run.out, counts);
    EXPECT_EQ(ReadFile(dir / "out.txt"), c.output);

    run = RunTool({"dedup", "--keep-order", file}, {.env = c.env});
    EXPECT_EQ(run.status, 0) << run.err;
    EXPECT_EQ(run.out, counts);
    EXPECT_EQ(ReadFile(file), c.output);
  }
}

// On a list with many repeats and case variants, the lines kept are the lines the sorted dedup
// keeps, each where it first stood.
TEST(KeepOrderTest, KeepsTheLinesTheSortedDedupKeeps) {
  TempDir dir;
  std::mt19937 random(7);
  const std::vector<std::string> words = {"Anna", "anna", "ÉCOLE", "école", "Straße", "z",   "",
                                          "中文", "ǅ",    "ǆ",     "Ǆ",     "ΣΑΣ",    "σας", "ςας"};
  std::string input;
  // Enough lines for two threads to share the work.
  for (int i = 0; i < 150000; ++i) {
    input += words[random() % words.size()] + std::to_string(random() % 500) +
             (i % 7 == 0 ? "\r\n" : "\n");
  }
  WriteFile(dir / "in.txt", input);
  ToolRun run = RunTool({"dedup", "--keep-order", "-o", dir / "kept.txt", dir / "in.txt"});
  ASSERT_EQ(run.status, 0) << run.err;
  run = RunTool({"dedup", "-o", dir / "sorted.txt", dir / "in.txt"});
  ASSERT_EQ(run.status, 0) << run.err;

  std::vector<std::string> kept = Lines(ReadFile(dir / "kept.txt"));
  std::vector<std::string> sorted = Lines(ReadFile(dir / "sorted.txt"));
  // In input order: the first place of each kept line in the input comes after the one before.
  const std::vector<std::string> all = Lines(input);
  long before = -1;
  for (const std::string& line : kept) {
    const long at = std::find(all.begin(), all.end(), line) - all.begin();
    ASSERT_LT(at, static_cast<long>(all.size())) << line;
    ASSERT_GT(at, before) << line;
    before = at;
  }
  std::sort(kept.begin(), kept.end());
  std::sort(sorted.begin(), sorted.end());
  EXPECT_EQ(kept, sorted);
}

// Beyond the memory budget the lines go through temporary files; the result is the same byte for
// byte as in memory, from a file and from standard input, and no temporary file remains.
TEST(KeepOrderTest, BeyondTheBudgetGivesTheSameAsInMemory) {
  TempDir dir, runs;
  std::mt19937 random(11);
  std::string input;
  for (int i = 0; i < 30000; ++i) {
    std::string line = "Name" + std::to_string(random() % 9000) + (i % 3 ? "x" : "X");
    if (i % 11 == 0) line = "ÉCOLE" + line;
    if (i % 13 == 0) line = "école" + line.substr(0, 7);
    input += line + (i % 5 == 0 ? "\r\n" : "\n");
  }
  WriteFile(dir / "in.txt", input);
  ToolRun run = RunTool({"dedup", "--keep-order", "-o", "-", dir / "in.txt"});
  ASSERT_EQ(run.status, 0) << run.err;
  const std::string expected = run.out;
  const std::string counts = run.err;

  for (const char* memory : {"1b", "64K", "300K"}) {
    SCOPED_TRACE(memory);
    run = RunTool({"dedup", "--keep-order", "--memory", memory, "--temporary-directory",
                   runs.Path(), "-o", "-", dir / "in.txt"});
    EXPECT_EQ(run.status, 0) << run.err;
    EXPECT_EQ(run.out, expected);
    EXPECT_EQ(run.err, counts);
    run = RunTool({"dedup", "--keep-order", "--memory", memory, "-"},
                  {.env = {"TMPDIR=" + runs.Path()}, .stdin_path = dir / "in.txt"});
    EXPECT_EQ(run.status, 0) << run.err;
    EXPECT_EQ(run.out, expected);
    EXPECT_EQ(ListFolder(runs.Path()), "");
  }
  run = RunTool({"dedup", "--keep-order", "--memory", "1b", dir / "in.txt"},
                {.env = {"TMPDIR=" + (dir / "gone")}});
  EXPECT_EQ(run.status, 1);
  EXPECT_EQ(run.err, "tovrin-lines: Cannot create a temporary file in " + (dir / "gone") +
                         ": No such file or directory\n");
  EXPECT_EQ(ReadFile(dir / "in.txt"), input);
}

}  // namespace
}  // namespace tovrin::test
