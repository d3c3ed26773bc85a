// tovrin-lines run as a real process on real files: what each command writes, what it prints,
// its exit status and its messages.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "../lines/test_files.h"
#include "run_tool.h"

namespace tovrin::test {
namespace {

void MakeReadOnly(const std::string& path) { ASSERT_EQ(::chmod(path.c_str(), 0444), 0) << path; }

TEST(ToolTest, DedupRewritesTheFileAndPrintsBeforeAndAfter) {
  TempDir dir;
  const std::string file = dir / "list.txt";
  WriteFile(file, "b\na\nB\n\nc\r\na");

  const ToolRun run = RunTool({"dedup", file});

  EXPECT_EQ(run.status, 0);
  EXPECT_EQ(run.out, "6 4\n");
  EXPECT_EQ(run.err, "");
  EXPECT_EQ(ReadFile(file), "\r\na\r\nb\r\nc\r\n");
}

// A tiny budget sorts in runs in the temporary folder named, or in $TMPDIR: the same bytes and
// counts, and nothing left there. A temporary folder that does not exist is an error naming it.
TEST(ToolTest, DedupBeyondItsMemoryUsesTheTemporaryFolderAndLeavesItEmpty) {
  TempDir dir, runs, tmpdir;
  const std::string file = dir / "list.txt";
  const std::string content = "b\na\nB\n\nc\r\na\n\xC3\xA9\nE\n\xC3\x89\n";
  WriteFile(file, content);
  ToolRun run = RunTool({"dedup", file});
  ASSERT_EQ(run.status, 0) << run.err;
  const std::string expected = ReadFile(file);

  const std::vector<std::vector<std::string>> forms = {
      {"dedup", "--memory", "1b", "--temporary-directory", runs.Path(), file},
      {"dedup", "--memory=1b", file},
  };
  for (const auto& args : forms) {
    WriteFile(file, content);
    run = RunTool(args, {.env = {"TMPDIR=" + tmpdir.Path()}});
    EXPECT_EQ(run.status, 0) << run.err;
    EXPECT_EQ(run.out, "9 6\n");
    EXPECT_EQ(ReadFile(file), expected);
    EXPECT_EQ(ListFolder(runs.Path()), "");
    EXPECT_EQ(ListFolder(tmpdir.Path()), "");
  }

  WriteFile(file, content);
  run = RunTool({"dedup", "--memory", "1b", file}, {.env = {"TMPDIR=" + (dir / "gone")}});
  EXPECT_EQ(run.status, 1);
  EXPECT_EQ(run.out, "");
  EXPECT_EQ(run.err, "tovrin-lines: Cannot create a temporary file in " + (dir / "gone") +
                         ": No such file or directory\n");
  EXPECT_EQ(ReadFile(file), content);
}

TEST(ToolTest, DedupOrdersByTheLocaleOfTheEnvironment) {
  struct Case {
    const char* locale;
    const char* expected;
  };
  // Pinyin puts 阿 (a) before 中 (zhong); the root collation orders them by code point.
  for (const Case& c : {Case{"zh_CN.UTF-8", "阿\r\n中\r\n"}, Case{"C", "中\r\n阿\r\n"}}) {
    SCOPED_TRACE(c.locale);
    TempDir dir;
    const std::string file = dir / "names.txt";
    WriteFile(file, "中\n阿\n中\n");

    const ToolRun run = RunTool({"dedup", file}, {.env = {std::string("LC_ALL=") + c.locale}});

    EXPECT_EQ(run.status, 0) << run.err;
    EXPECT_EQ(run.out, "3 2\n");
    EXPECT_EQ(ReadFile(file), c.expected);
  }
}

// A locale name without a code set means the C library's code set for it: GB2312 for zh_CN,
// ISO-8859-1 for de_DE. Case is ignored there: the first of each pair survives. A locale that is
// not generated gives the code set its name names; where bytes below 0x80 are not ASCII, lines
// whose bytes differ only in the case of A-Z are different texts and both stay: in HZ "~{aa~}"
// and "~{AA~}" are 後 and 亮, in ISO-2022-JP after ESC $ B they are 瘁 and 疏, in EBCDIC (IBM037)
// "a" and "A" are "/" and a no-break space.
TEST(ToolTest, DedupReadsTheCodeSetTheCLibraryGivesTheLocale) {
  struct Case {
    std::vector<std::string> env;
    std::string input, expected;
  };
  const Case cases[] = {
      // Ｂ ｂ Ａ in GB2312.
      {{"LC_ALL=", "LC_CTYPE=", "LC_COLLATE=", "LANG=zh_CN"},
       "\xA3\xC2\n\xA3\xE2\n\xA3\xC1\n",
       "\xA3\xC1\r\n\xA3\xC2\r\n"},
      // Ä ä b in ISO-8859-1.
      {{"LC_ALL=de_DE"}, "\xC4\n\xE4\nb\n", "\xC4\r\nb\r\n"},
      {{"LC_ALL=zh_CN.HZ"}, "~{aa~}\n~{AA~}\n~{aa~}\n", "~{aa~}\r\n~{AA~}\r\n"},
      {{"LC_ALL=ja_JP.ISO-2022-JP"},
       "\x1B$Baa\x1B(B\n\x1B$BAA\x1B(B\n\x1B$Baa\x1B(B\n",
       "\x1B$BAA\x1B(B\r\n\x1B$Baa\x1B(B\r\n"},
      {{"LC_ALL=en_US.IBM037"}, "a\nA\na\n", "A\r\na\r\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.env.back());
    TempDir dir;
    const std::string file = dir / "names.txt";
    WriteFile(file, c.input);

    const ToolRun run = RunTool({"dedup", file}, {.env = c.env});

    EXPECT_EQ(run.status, 0) << run.err;
    EXPECT_EQ(run.out, "3 2\n");
    EXPECT_EQ(ReadFile(file), c.expected);
  }
}

TEST(ToolTest, ExtractWritesTheMatchingLinesByteForByte) {
  // The GBK bytes of 苹果汁 are not UTF-8: they must pass through untouched. The last line has no
  // line break.
  const std::string input =
      "apple\nApple \npineapple\nbanana split\n\n苹果汁\n青苹果\n\xC6\xBB\xB9\xFB\xD6\xAD\n-x-";
  struct Case {
    const char* flag;
    std::string text;
    const char* count;
    std::string matched;
  };
  const std::vector<Case> cases = {
      {"--starts-with", "apple", "1\n", "apple\r\n"},
      {"--ends-with", "apple", "2\n", "apple\r\npineapple\r\n"},
      {"--ends-with", "e ", "1\n", "Apple \r\n"},
      {"--contains", "an", "1\n", "banana split\r\n"},
      {"--contains", "", "0\n", ""},
      {"--starts-with", "", "9\n",
       "apple\r\nApple \r\npineapple\r\nbanana split\r\n\r\n苹果汁\r\n青苹果\r\n"
       "\xC6\xBB\xB9\xFB\xD6\xAD\r\n-x-\r\n"},
      {"--contains", "苹果", "2\n", "苹果汁\r\n青苹果\r\n"},
      {"--contains", "\xC6\xBB\xB9\xFB", "1\n", "\xC6\xBB\xB9\xFB\xD6\xAD\r\n"},
      {"--contains", "-x", "1\n", "-x-\r\n"},
      {"--contains", "--", "0\n", ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.flag) + " '" + c.text + "'");
    TempDir dir;
    WriteFile(dir / "in.txt", input);

    const ToolRun run = RunTool({"extract", c.flag, c.text, dir / "in.txt", dir / "out.txt"});

    EXPECT_EQ(run.status, 0) << run.err;
    EXPECT_EQ(run.out, c.count);
    EXPECT_EQ(run.err, "");
    EXPECT_EQ(ReadFile(dir / "out.txt"), c.matched);
    EXPECT_EQ(ReadFile(dir / "in.txt"), input);
  }
}

TEST(ToolTest, SeparateSplitsTheLinesInFileOrderKeepingRepeats) {
  TempDir dir;
  WriteFile(dir / "in.txt", "b\na\nb\nA");
  WriteFile(dir / "matched.txt", "old contents\n");

  const ToolRun run = RunTool(
      {"separate", "--contains", "a", dir / "in.txt", dir / "matched.txt", dir / "unmatched.txt"});

  EXPECT_EQ(run.status, 0);
  EXPECT_EQ(run.out, "1 3\n");
  EXPECT_EQ(run.err, "");
  EXPECT_EQ(ReadFile(dir / "matched.txt"), "a\r\n");
  EXPECT_EQ(ReadFile(dir / "unmatched.txt"), "b\r\nb\r\nA\r\n");
}

TEST(ToolTest, FileNamesAfterDoubleDashMayBeginWithADash) {
  TempDir dir;
  WriteFile(dir / "-in.txt", "-x\ny\n");

  const ToolRun run = RunTool(
      {"separate", "--starts-with", "-", "--", "-in.txt", "-m.txt", "-u.txt"}, {.cwd = dir.Path()});

  EXPECT_EQ(run.status, 0) << run.err;
  EXPECT_EQ(run.out, "1 1\n");
  EXPECT_EQ(ReadFile(dir / "-m.txt"), "-x\r\n");
  EXPECT_EQ(ReadFile(dir / "-u.txt"), "y\r\n");
}

// The window's message, with the file and the system's reason where the message lacks them.
TEST(ToolTest, OperationErrorsExitWithOneAndTheOperationsMessage) {
  struct File {
    const char* name;
    std::string bytes;
    bool read_only;
    bool folder = false;
  };
  struct Case {
    const char* name;
    std::vector<File> files;
    std::vector<std::string> args;  // file names relative to the test's folder
    const char* out;
    const char* err;
    std::vector<const char*> absent;  // files the failed run must not have created
  };
  const std::vector<Case> cases = {
      {"dedup, missing file",
       {},
       {"dedup", "missing.txt"},
       "",
       "tovrin-lines: Cannot open file missing.txt: No such file or directory\n",
       {"missing.txt"}},
      {"extract, missing input",
       {},
       {"extract", "--contains", "a", "missing.txt", "m.txt"},
       "",
       "tovrin-lines: Cannot open file missing.txt: No such file or directory\n",
       {"m.txt"}},
      {"separate, missing input",
       {},
       {"separate", "--contains", "a", "missing.txt", "m.txt", "u.txt"},
       "",
       "tovrin-lines: Cannot open file missing.txt: No such file or directory\n",
       {"m.txt", "u.txt"}},
      {"extract, read-only match file",
       {{"in.txt", "a\nb\n", false}, {"m.txt", "old\n", true}},
       {"extract", "--contains", "a", "in.txt", "m.txt"},
       "",
       "tovrin-lines: m.txt: File access denied (Permission denied)\n",
       {}},
      {"separate, read-only unmatched file",
       {{"in.txt", "a\nb\n", false}, {"u.txt", "old\n", true}},
       {"separate", "--contains", "a", "in.txt", "m.txt", "u.txt"},
       "",
       "tovrin-lines: u.txt: File access denied (Permission denied)\n",
       {}},
      // A result file that is the input is replaced as dedup replaces its file, with the result
      // writer's messages all the same.
      {"extract into its read-only input",
       {{"in.txt", "a\nb\n", true}},
       {"extract", "--contains", "a", "in.txt", "in.txt"},
       "",
       "tovrin-lines: in.txt: File access denied (Permission denied)\n",
       {}},
      {"separate, its read-only input as the unmatched file",
       {{"in.txt", "a\nb\n", true}},
       {"separate", "--contains", "a", "in.txt", "m.txt", "in.txt"},
       "",
       "tovrin-lines: in.txt: File access denied (Permission denied)\n",
       {}},
      {"extract, missing folder",
       {{"in.txt", "a\n", false}},
       {"extract", "--contains", "a", "in.txt", "nodir/out.txt"},
       "",
       "tovrin-lines: nodir/out.txt: Invalid filename (no such folder)\n",
       {"nodir"}},
      {"separate, one file named twice",
       {{"in.txt", "a\nb\n", false}},
       {"separate", "--contains", "a", "in.txt", "same.txt", "same.txt"},
       "",
       "tovrin-lines: same.txt is named for both matching and non-matching lines\n",
       {"same.txt"}},
      {"extract, folder as input",
       {{"folder", "", false, true}},
       {"extract", "--contains", "a", "folder", "m.txt"},
       "",
       "tovrin-lines: Cannot open file folder: Is a directory\n",
       {"m.txt"}},
      {"extract, folder as result",
       {{"in.txt", "a\n", false}, {"folder", "", false, true}},
       {"extract", "--contains", "a", "in.txt", "folder"},
       "",
       "tovrin-lines: folder: File access denied (Is a directory)\n",
       {}},
      // A refusal of the core's own knows no system reason: the message stays as it is.
      {"dedup, zero byte",
       {{"utf16.txt", std::string("a\0\n", 3), false}},
       {"dedup", "utf16.txt"},
       "",
       "tovrin-lines: Cannot load file utf16.txt: it contains a zero byte (UTF-16 or binary "
       "data)\n",
       {}},
      // The counts are known before the write-back fails, so they are printed all the same.
      {"dedup, read-only file",
       {{"list.txt", "b\na\nb\n", true}},
       {"dedup", "list.txt"},
       "3 2\n",
       "tovrin-lines: Cannot create file list.txt: Permission denied\n",
       {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TempDir dir;
    for (const File& f : c.files) {
      if (f.folder) {
        ASSERT_EQ(::mkdir((dir / f.name).c_str(), 0755), 0);
        continue;
      }
      WriteFile(dir / f.name, f.bytes);
      if (f.read_only) MakeReadOnly(dir / f.name);
    }

    const ToolRun run = RunTool(c.args, {.cwd = dir.Path()});

    EXPECT_EQ(run.status, 1);
    EXPECT_EQ(run.out, c.out);
    EXPECT_EQ(run.err, c.err);
    for (const File& f : c.files) {
      if (!f.folder) {
        EXPECT_EQ(ReadFile(dir / f.name), f.bytes) << f.name;
      }
    }
    for (const char* name : c.absent) EXPECT_FALSE(FileExists(dir / name)) << name;
  }
}

TEST(ToolTest, FullDeviceIsAnErrorWithTheSystemsReason) {
  TempDir dir;
  const std::string full = dir / "full";
  // A device like /dev/full, made in our own folder: every write to it fails with ENOSPC.
  if (::mknod(full.c_str(), S_IFCHR | 0666, ::makedev(1, 7)) != 0) {
    GTEST_SKIP() << "cannot make a device node here";
  }
  WriteFile(dir / "list.txt", "b\na\n");

  // The dedup counts come before the write-back: when they cannot be delivered the file stays.
  ToolRun run = RunTool({"dedup", dir / "list.txt"}, {.stdout_path = full});
  EXPECT_EQ(run.status, 1);
  EXPECT_EQ(run.err, "tovrin-lines: Cannot write to standard output: No space left on device\n");
  EXPECT_EQ(ReadFile(dir / "list.txt"), "b\na\n");

  run = RunTool({"extract", "--contains", "a", dir / "list.txt", dir / "m.txt"},
                {.stdout_path = full});
  EXPECT_EQ(run.status, 1);
  EXPECT_EQ(run.err, "tovrin-lines: Cannot write to standard output: No space left on device\n");

  // A result file on a full disk.
  run = RunTool({"extract", "--contains", "a", "list.txt", "full"}, {.cwd = dir.Path()});
  EXPECT_EQ(run.status, 1);
  EXPECT_EQ(run.out, "");
  EXPECT_EQ(run.err, "tovrin-lines: full: I/O error 28 (No space left on device)\n");
}

// Another program holds a file with a write lock, as the window's writers do.
TEST(ToolTest, LockedFilesAreNamedAsSuch) {
  struct Case {
    const char* locked;
    std::vector<std::string> args;
    const char* err;
  };
  const std::vector<Case> cases = {
      {"in.txt",
       {"extract", "--contains", "a", "in.txt", "m.txt"},
       "tovrin-lines: Cannot open file in.txt: locked by another program\n"},
      {"m.txt",
       {"extract", "--contains", "a", "in.txt", "m.txt"},
       "tovrin-lines: m.txt: I/O error 11 (locked by another program)\n"},
      {"in.txt",
       {"dedup", "in.txt"},
       "tovrin-lines: Cannot open file in.txt: locked by another program\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.err);
    TempDir dir;
    WriteFile(dir / "in.txt", "b\na\n");
    WriteFile(dir / "m.txt", "old\n");
    const int fd = ::open((dir / c.locked).c_str(), O_RDWR | O_CLOEXEC);
    ASSERT_GE(fd, 0);
    struct flock lock {};
    lock.l_type = F_WRLCK;
    lock.l_whence = SEEK_SET;
    ASSERT_EQ(::fcntl(fd, F_OFD_SETLK, &lock), 0);

    const ToolRun run = RunTool(c.args, {.cwd = dir.Path()});
    ::close(fd);

    EXPECT_EQ(run.status, 1);
    EXPECT_EQ(run.out, "");
    EXPECT_EQ(run.err, c.err);
    EXPECT_EQ(ReadFile(dir / "in.txt"), "b\na\n");
    EXPECT_EQ(ReadFile(dir / "m.txt"), "old\n");
  }
}

TEST(ToolTest, UsageErrorsExitWithTwoAndTouchNoFile) {
  struct Case {
    std::vector<std::string> args;
    const char* reason;
  };
  const std::vector<Case> cases = {
      {{}, "missing command"},
      {{"sort", "in.txt"}, "unknown command 'sort'"},
      {{"-v"}, "unknown option '-v'"},
      {{"extract", "--regex", "a", "in.txt", "out.txt"}, "unknown option '--regex'"},
      {{"dedup", "--contains", "a", "in.txt"}, "unknown option '--contains'"},
      {{"dedup"}, "missing operand FILE"},
      {{"extract", "--contains", "a", "in.txt"}, "missing operand MATCHED"},
      {{"separate", "--contains", "a", "in.txt", "out.txt"}, "missing operand UNMATCHED"},
      {{"dedup", "in.txt", "out.txt"}, "extra operand 'out.txt'"},
      {{"extract", "--contains", "a", "in.txt", "out.txt", "more.txt"}, "extra operand 'more.txt'"},
      {{"--version", "in.txt"}, "extra operand 'in.txt'"},
      {{"extract", "in.txt", "out.txt"},
       "missing mode flag (--starts-with, --ends-with or --contains)"},
      {{"extract", "in.txt", "out.txt", "--contains"}, "missing TEXT after '--contains'"},
      {{"extract", "--contains", "a", "--ends-with", "b", "in.txt", "out.txt"},
       "more than one mode flag: '--ends-with'"},
      {{"separate", "--contains", "a", "in.txt", "out.txt", "u.txt", "--contains", "b"},
       "more than one mode flag: '--contains'"},
      {{"dedup", "--memory", "lots", "in.txt"}, "invalid memory size 'lots'"},
      {{"dedup", "--memory=0", "in.txt"}, "invalid memory size '0'"},
      {{"dedup", "--memory", "101%", "in.txt"}, "invalid memory size '101%'"},
      {{"dedup", "in.txt", "--memory"}, "missing SIZE after '--memory'"},
      {{"dedup", "in.txt", "--temporary-directory"}, "missing DIR after '--temporary-directory'"},
      {{"dedup", "--temporary-directory=", "in.txt"}, "empty DIR after '--temporary-directory'"},
      {{"extract", "--memory", "1M", "--contains", "a", "in.txt", "out.txt"},
       "unknown option '--memory'"},
      {{"dedup", "in.txt", "-o"}, "missing FILE after '-o'"},
      {{"dedup", "--output=", "in.txt"}, "empty FILE after '--output'"},
      {{"extract", "--output", "x", "--contains", "a", "in.txt", "out.txt"},
       "unknown option '--output'"},
      {{"separate", "--contains", "a", "in.txt", "-", "--", "-"},
       "more than one result is '-' (standard output)"},
      {{"extract", "in.txt", "out.txt", "--contains-any"}, "missing FILE after '--contains-any'"},
      {{"extract", "--ends-with-any", "", "in.txt", "out.txt"},
       "empty FILE after '--ends-with-any'"},
      {{"extract", "--contains", "a", "--starts-with-any", "t", "in.txt", "out.txt"},
       "more than one mode flag: '--starts-with-any'"},
      {{"dedup", "--ignore-case", "in.txt"}, "unknown option '--ignore-case'"},
      {{"extract", "--keep-order", "--contains", "a", "in.txt", "out.txt"},
       "unknown option '--keep-order'"},
  };
  for (const Case& c : cases) {
    std::string trace;
    for (const std::string& arg : c.args) trace += " " + arg;
    SCOPED_TRACE("tovrin-lines" + trace);
    TempDir dir;
    WriteFile(dir / "in.txt", "a\n");

    const ToolRun run = RunTool(c.args, {.cwd = dir.Path()});

    EXPECT_EQ(run.status, 2);
    EXPECT_EQ(run.out, "");
    EXPECT_TRUE(run.err.starts_with(std::string("tovrin-lines: ") + c.reason + "\n")) << run.err;
    EXPECT_NE(run.err.find(
                  "Usage: tovrin-lines dedup [--memory SIZE] [--temporary-directory DIR] FILE\n"),
              std::string::npos)
        << run.err;
    EXPECT_EQ(ListFolder(dir.Path()), "in.txt");
    EXPECT_EQ(ReadFile(dir / "in.txt"), "a\n");
  }
}

TEST(ToolTest, HelpAndVersionGoToStandardOutput) {
  const ToolRun version = RunTool({"--version"});
  EXPECT_EQ(version.status, 0);
  EXPECT_EQ(version.out, "tovrin-lines 1.0\n");
  EXPECT_EQ(version.err, "");

  const ToolRun help = RunTool({"--help"});
  EXPECT_EQ(help.status, 0);
  EXPECT_EQ(help.err, "");
  for (const char* part :
       {"dedup FILE", "extract", "separate", "\"BEFORE AFTER\"", "\"MATCHED\"",
        "\"MATCHED UNMATCHED\"", "--starts-with", "--ends-with", "--contains", "--ignore-case",
        "--contains-any FILE", "--keep-order", "--output FILE", "standard output"}) {
    EXPECT_NE(help.out.find(part), std::string::npos) << part;
  }

  const ToolRun short_help = RunTool({"-h"});
  EXPECT_EQ(short_help.status, 0);
  EXPECT_EQ(short_help.out, help.out);
  EXPECT_EQ(short_help.err, "");
}

// The lines a terminal shows after receiving `bytes`: CR returns to the start of the line, LF
// (which the terminal receives as CR LF) moves to the next one, every other byte overwrites the
// one under the cursor. Blanks at the ends of lines and empty lines at the end are dropped.
std::vector<std::string> Screen(const std::string& bytes) {
  std::vector<std::string> lines{""};
  size_t column = 0;
  for (const char c : bytes) {
    if (c == '\r') {
      column = 0;
    } else if (c == '\n') {
      lines.emplace_back();
    } else {
      std::string& line = lines.back();
      if (column < line.size()) {
        line[column] = c;
      } else {
        line.push_back(c);
      }
      ++column;
    }
  }
  for (std::string& line : lines) line.erase(line.find_last_not_of(' ') + 1);
  while (!lines.empty() && lines.back().empty()) lines.pop_back();
  return lines;
}

// A person at a terminal sees how far the command is; when it ends, only the counts and any
// message remain on the screen.
TEST(ToolTest, ProgressIsShownOnATerminalAndWipedAtTheEnd) {
  struct Case {
    const char* name;
    std::vector<std::string> args;
    Terminal terminal;
    int status;
    const char* progress;  // the figure's label
    std::vector<std::string> screen;
    const char* out;  // standard output, where it is a pipe
  };
  const std::vector<Case> cases = {
      {"dedup", {"dedup", "list.txt"}, Terminal::kBoth, 0, "removing duplicates", {"4 2"}, ""},
      {"dedup that fails",
       {"dedup", "read-only.txt"},
       Terminal::kBoth,
       1,
       "removing duplicates",
       {"4 2", "tovrin-lines: Cannot create file read-only.txt: Permission denied"},
       ""},
      {"extract, counts to a pipe",
       {"extract", "--contains", "a", "list.txt", "m.txt"},
       Terminal::kStandardError,
       0,
       "extracting lines",
       {},
       "1\n"},
      {"separate",
       {"separate", "--contains", "a", "list.txt", "m.txt", "u.txt"},
       Terminal::kBoth,
       0,
       "separating lines",
       {"1 3"},
       ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TempDir dir;
    WriteFile(dir / "list.txt", "b\na\nB\nA\n");
    WriteFile(dir / "read-only.txt", "b\na\nB\nA\n");
    MakeReadOnly(dir / "read-only.txt");

    const ToolRun run = RunTool(c.args, {.cwd = dir.Path(), .terminal = c.terminal});

    EXPECT_EQ(run.status, c.status);
    EXPECT_NE(run.terminal.find(std::string("\r") + c.progress + ": "), std::string::npos)
        << run.terminal;
    EXPECT_EQ(Screen(run.terminal), c.screen) << run.terminal;
    EXPECT_EQ(run.out, c.out);
    EXPECT_EQ(run.err, "");
  }
}

}  // namespace
}  // namespace tovrin::test
