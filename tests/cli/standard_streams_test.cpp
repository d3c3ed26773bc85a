// "-" as a file: standard input read from a pipe in small pieces, results on standard output with
// the counts moved to standard error, dedup's --output, and a reader of standard output that goes
// away.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <string>
#include <thread>
#include <vector>

#include "../lines/test_files.h"
#include "run_tool.h"

namespace tovrin::test {
namespace {

// A FIFO that a thread fills with `bytes`, a few bytes per write and with short pauses, so that
// the reader meets line ends split between reads (a CR in one, its LF in the next).
class PipedInput {
 public:
  PipedInput(const std::string& path, std::string bytes) : path_(path) {
    EXPECT_EQ(::mkfifo(path.c_str(), 0600), 0);
    writer_ = std::thread([this, bytes = std::move(bytes)] {
      const int fd = ::open(path_.c_str(), O_WRONLY | O_CLOEXEC);
      if (fd < 0) return;
      for (size_t at = 0; at < bytes.size(); at += 3) {
        const std::string piece = bytes.substr(at, 3);
        if (::write(fd, piece.data(), piece.size()) < 0) break;
        ::usleep(200);
      }
      ::close(fd);
    });
  }
  ~PipedInput() { writer_.join(); }
  const std::string& Path() const { return path_; }

 private:
  std::string path_;
  std::thread writer_;
};

TEST(StandardStreamsTest, DashReadsStandardInputAndWritesStandardOutput) {
  const std::string input = "b\r\na\rB\n\nc\r\na\r\nxa";
  struct Case {
    const char* name;
    std::vector<std::string> args;
    const char* out;
    const char* err;
    std::vector<std::pair<const char*, const char*>> files;  // result files and their bytes
  };
  const std::vector<Case> cases = {
      {"dedup -", {"dedup", "-"}, "\r\na\r\nb\r\nc\r\nxa\r\n", "7 5\n", {}},
      {"dedup -o FILE -",
       {"dedup", "-o", "out.txt", "-"},
       "7 5\n",
       "",
       {{"out.txt", "\r\na\r\nb\r\nc\r\nxa\r\n"}}},
      {"dedup --output - -",
       {"dedup", "--output", "-", "-"},
       "\r\na\r\nb\r\nc\r\nxa\r\n",
       "7 5\n",
       {}},
      {"extract - -", {"extract", "--contains", "a", "-", "-"}, "a\r\na\r\nxa\r\n", "3\n", {}},
      {"extract - after --",
       {"extract", "--ends-with", "a", "--", "-", "-"},
       "a\r\na\r\nxa\r\n",
       "3\n",
       {}},
      {"extract - FILE",
       {"extract", "--starts-with", "a", "-", "m.txt"},
       "2\n",
       "",
       {{"m.txt", "a\r\na\r\n"}}},
      {"separate - - FILE",
       {"separate", "--contains", "a", "-", "-", "u.txt"},
       "a\r\na\r\nxa\r\n",
       "3 4\n",
       {{"u.txt", "b\r\nB\r\n\r\nc\r\n"}}},
      {"separate - FILE -",
       {"separate", "--contains", "a", "-", "m.txt", "-"},
       "b\r\nB\r\n\r\nc\r\n",
       "3 4\n",
       {{"m.txt", "a\r\na\r\nxa\r\n"}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TempDir dir;
    PipedInput pipe(dir / "fifo", input);

    const ToolRun run = RunTool(c.args, {.cwd = dir.Path(), .stdin_path = pipe.Path()});

    EXPECT_EQ(run.status, 0) << run.err;
    EXPECT_EQ(run.out, c.out);
    EXPECT_EQ(run.err, c.err);
    for (const auto& [name, bytes] : c.files) EXPECT_EQ(ReadFile(dir / name), bytes) << name;
  }
}

// A named input with its result on standard output; standard output is appended to, never
// emptied, and never locked: a lock another program holds on it changes nothing.
TEST(StandardStreamsTest, StandardOutputIsWrittenAsItIsGiven) {
  TempDir dir;
  const std::string input = dir / "in.txt";
  const std::string log = dir / "log.txt";
  WriteFile(input, "ab\nb\nca\n");
  WriteFile(log, "old\n");
  const int holder = ::open(log.c_str(), O_RDWR | O_CLOEXEC);
  ASSERT_GE(holder, 0);
  struct flock lock {};
  lock.l_type = F_WRLCK;
  lock.l_whence = SEEK_SET;
  ASSERT_EQ(::fcntl(holder, F_OFD_SETLK, &lock), 0);

  ToolRun run = RunTool({"extract", "--contains", "a", input, "-"},
                        {.stdout_path = log, .stdout_append = true});
  EXPECT_EQ(run.status, 0) << run.err;
  EXPECT_EQ(run.err, "2\n");
  run = RunTool({"dedup", "-o", "-", input}, {.stdout_path = log, .stdout_append = true});
  EXPECT_EQ(run.status, 0) << run.err;
  EXPECT_EQ(run.err, "3 3\n");
  ::close(holder);

  EXPECT_EQ(ReadFile(log), "old\nab\r\nca\r\nab\r\nb\r\nca\r\n");
  EXPECT_EQ(ReadFile(input), "ab\nb\nca\n");
}

// Standard output that is the input itself (appended to) is read whole first, so the command
// ends and reads only what the input held.
TEST(StandardStreamsTest, StandardOutputThatIsTheInputEnds) {
  TempDir dir;
  const std::string input = dir / "in.txt";
  WriteFile(input, "a\nb\n");
  const ToolRun all = RunTool({"extract", "--starts-with", "", input, "-"},
                              {.stdout_path = input, .stdout_append = true});
  EXPECT_EQ(all.status, 0) << all.err;
  EXPECT_EQ(all.err, "2\n");
  EXPECT_EQ(ReadFile(input), "a\nb\na\r\nb\r\n");
}

TEST(StandardStreamsTest, OutputGoesElsewhereOrBackOverTheInput) {
  TempDir dir;
  const std::string input = dir / "in.txt";
  const std::string content = "b\na\nB\n";
  WriteFile(input, content);
  WriteFile(dir / "out.txt", "old content\n");
  ASSERT_EQ(::symlink("in.txt", (dir / "link.txt").c_str()), 0);

  ToolRun run = RunTool({"dedup", "--output", dir / "out.txt", input});
  EXPECT_EQ(run.status, 0) << run.err;
  EXPECT_EQ(run.out, "3 2\n");
  EXPECT_EQ(ReadFile(dir / "out.txt"), "a\r\nb\r\n");
  EXPECT_EQ(ReadFile(input), content);

  run = RunTool({"dedup", "--output=" + (dir / "new.txt"), "--memory", "1b", input});
  EXPECT_EQ(run.status, 0) << run.err;
  EXPECT_EQ(ReadFile(dir / "new.txt"), "a\r\nb\r\n");

  // Through a link, the output is the input: the usual write-back, the link stays a link.
  run = RunTool({"dedup", "-o", dir / "link.txt", input});
  EXPECT_EQ(run.status, 0) << run.err;
  EXPECT_EQ(ReadFile(input), "a\r\nb\r\n");
  struct stat st;
  ASSERT_EQ(::lstat((dir / "link.txt").c_str(), &st), 0);
  EXPECT_TRUE(S_ISLNK(st.st_mode));

  run = RunTool({"dedup", "-o", dir / "nodir/out.txt", input});
  EXPECT_EQ(run.status, 1);
  EXPECT_EQ(run.err, "tovrin-lines: Cannot create file " + (dir / "nodir/out.txt") +
                         ": No such file or directory\n");
}

// A reader that closes standard output early ends the command quietly: by SIGPIPE where it is not
// ignored (141 in a shell), with status 1 where it is.
TEST(StandardStreamsTest, BrokenPipeEndsQuietly) {
  TempDir dir;
  const std::string input = dir / "in.txt";
  WriteFile(input, "a\nb\na\n");
  struct Case {
    std::vector<std::string> args;
    const char* err;  // dedup's counts come before its result
  };
  const std::vector<Case> cases = {
      {{"extract", "--contains", "a", input, "-"}, ""},
      {{"separate", "--contains", "a", input, "m.txt", "-"}, ""},
      {{"dedup", "-o", "-", input}, "3 2\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.args[0]);
    ToolRun run = RunTool(c.args, {.cwd = dir.Path(), .stdout_reader_gone = true});
    EXPECT_EQ(run.status, 128 + SIGPIPE);
    EXPECT_EQ(run.err, c.err);
    run = RunTool(c.args, {.cwd = dir.Path(), .stdout_reader_gone = true, .ignore_sigpipe = true});
    EXPECT_EQ(run.status, 1);
    EXPECT_EQ(run.err, c.err);
  }
  EXPECT_EQ(ReadFile(input), "a\nb\na\n");
}

// Standard input holding a zero byte is refused as a file is; the whole lines written before it
// stay on standard output. One that is a folder cannot be read.
TEST(StandardStreamsTest, BadStandardInputIsRefused) {
  TempDir dir;
  std::string input;
  while (input.size() < (size_t{1} << 20)) input += "a line of text\n";
  WriteFile(dir / "zero.txt", input + std::string("x\0y\n", 4));

  ToolRun run =
      RunTool({"extract", "--starts-with", "", "-", "-"}, {.stdin_path = dir / "zero.txt"});
  EXPECT_EQ(run.status, 1);
  EXPECT_EQ(run.err,
            "tovrin-lines: Cannot load file standard input: it contains a zero byte (UTF-16 or "
            "binary data)\n");
  EXPECT_GT(run.out.size(), 0u);
  EXPECT_EQ(run.out.size() % 16, 0u);  // whole lines only: "a line of text\r\n"

  run = RunTool({"dedup", "-"}, {.stdin_path = dir / "zero.txt"});
  EXPECT_EQ(run.status, 1);
  EXPECT_EQ(run.out, "");

  run = RunTool({"dedup", "-"}, {.stdin_path = dir.Path()});
  EXPECT_EQ(run.status, 1);
  EXPECT_EQ(run.err, "tovrin-lines: Cannot open file standard input: Is a directory\n");
}

}  // namespace
}  // namespace tovrin::test
