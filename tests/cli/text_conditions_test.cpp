// extract and separate with --ignore-case and the "-any" flags, run as the real binary: the
// locale's code set, a file of texts read before anything is written, and an input that is its
// own result.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <string>
#include <vector>

#include "../lines/test_files.h"
#include "run_tool.h"

namespace tovrin::test {
namespace {

// Each case runs extract on names.txt, or on gb.txt for the GB18030 cases, and sends the matches
// to "-", so run.out holds exactly the matched lines.
TEST(TextConditionsTest, IgnoreCaseAndManyTextsWriteTheMatchingLines) {
  struct Case {
    const char* name;
    std::vector<std::string> args;
    std::vector<std::string> env;
    const char* out;
  };
  TempDir dir;
  // The lines mix LF and CRLF endings, yet every expected output ends each line with "\r\n".
  WriteFile(dir / "names.txt", "Lincoln\nlincoln park\r\nGRANT\nİlker\nstraße\n");
  // The list holds two empty entries; the expected outputs show that they match nothing, and only
  // "park" and "GRANT" select lines.
  WriteFile(dir / "texts.txt", "park\n\r\nGRANT\n\n");
  // Holds only empty lines, so starts-with-any has no usable text and matches no line.
  WriteFile(dir / "empty.txt", "\n\r\n");
  WriteFile(dir / "gb.txt", "\xA3\xC1\xA3\xC2\n\xA3\xE1x\n\x81\x40\n");
  const std::vector<Case> cases = {
      {"contains, case ignored",
       {"extract", "--ignore-case", "--contains", "LINCOLN"},
       {},
       "Lincoln\r\nlincoln park\r\n"},
      {"flag after the operands", {"extract", "--starts-with", "i", "--ignore-case"}, {}, ""},
      {"contains-any", {"extract", "--contains-any", "texts.txt"}, {}, "lincoln park\r\nGRANT\r\n"},
      {"ends-with-any, case ignored",
       {"extract", "--ends-with-any", "texts.txt", "--ignore-case"},
       {},
       "lincoln park\r\nGRANT\r\n"},
      {"starts-with-any of an empty list", {"extract", "--starts-with-any", "empty.txt"}, {}, ""},
      {"GB18030 locale",
       {"extract", "--ignore-case", "--starts-with", "\xA3\xE1"},
       {"LC_ALL=zh_CN.GB18030"},
       "\xA3\xC1\xA3\xC2\r\n\xA3\xE1x\r\n"},
      {"GB18030: no match inside a character",
       {"extract", "--ignore-case", "--contains", "@"},
       {"LC_ALL=zh_CN.GB18030"},
       ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::vector<std::string> args = c.args;
    // Only the GB18030 cases carry exactly one environment entry; every other case leaves env
    // empty and uses names.txt.
    const bool gb = c.env.size() == 1;
    args.insert(args.end(), {gb ? "gb.txt" : "names.txt", "-"});
    // The LC_ALL override replaces the test's own LC_ALL through ChildEnvironment.
    const ToolRun run = RunTool(args, {.cwd = dir.Path(), .env = c.env});
    EXPECT_EQ(run.status, 0) << run.err;
    // Standard error is not compared here; only the exit status and the matched bytes are checked.
    EXPECT_EQ(run.out, c.out);
  }
}

// The texts come from standard input; the input is the result itself (read whole first).
TEST(TextConditionsTest, TextsFromStandardInputAndAnInputThatIsItsOwnResult) {
  TempDir dir;
  WriteFile(dir / "texts.txt", "b\nC\n");
  WriteFile(dir / "in.txt", "abc\nxyz\nc\n");
  // The texts "b" and "C" come from standard input with case ignored, so "abc" and "c" match and
  // "xyz" goes to rest.txt.
  ToolRun run =
      RunTool({"separate", "--ignore-case", "--contains-any", "-", "in.txt", "in.txt", "rest.txt"},
              {.cwd = dir.Path(), .stdin_path = dir / "texts.txt"});
  EXPECT_EQ(run.status, 0) << run.err;
  EXPECT_EQ(run.out, "2 1\n");
  // in.txt is both the input and the matched result; it holds exactly the two matched lines, so it
  // was read whole before being rewritten.
  EXPECT_EQ(ReadFile(dir / "in.txt"), "abc\r\nc\r\n");
  EXPECT_EQ(ReadFile(dir / "rest.txt"), "xyz\r\n");
}

// A file of texts that cannot be used is refused as an input is, before any result is touched.
TEST(TextConditionsTest, BadTextsFilesAreRefusedAndNothingIsWritten) {
  TempDir dir;
  WriteFile(dir / "in.txt", "a\n");
  WriteFile(dir / "out.txt", "old\n");
  // The embedded zero byte must be refused as a loaded input would be.
  WriteFile(dir / "zero.txt", std::string("a\n\0\n", 4));
  ASSERT_EQ(::mkdir((dir / "folder").c_str(), 0755), 0);
  struct Case {
    const char* texts;
    std::string err;
  };
  const std::vector<Case> cases = {
      {"missing.txt", "Cannot open file missing.txt: No such file or directory"},
      {"folder", "Cannot open file folder: Is a directory"},
      {"zero.txt", "Cannot load file zero.txt: it contains a zero byte (UTF-16 or binary data)"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.texts);
    const ToolRun run =
        RunTool({"extract", "--contains-any", c.texts, "in.txt", "out.txt"}, {.cwd = dir.Path()});
    EXPECT_EQ(run.status, 1);
    EXPECT_EQ(run.out, "");
    EXPECT_EQ(run.err, "tovrin-lines: " + c.err + "\n");
    EXPECT_EQ(ReadFile(dir / "out.txt"), "old\n");
  }
  // Texts and INPUT both named "-" is a usage error, so the status is 2 and not 1.
  const ToolRun run =
      RunTool({"extract", "--contains-any", "-", "-", "out.txt"}, {.cwd = dir.Path()});
  EXPECT_EQ(run.status, 2);
  EXPECT_TRUE(run.err.starts_with(
      "tovrin-lines: the texts and INPUT cannot both be '-' (standard input)\n"))
      << run.err;
}

}  // namespace
}  // namespace tovrin::test
