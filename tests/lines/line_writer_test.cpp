#include "lines/line_writer.h"

#include <errno.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

#include <algorithm>
#include <functional>
#include <string>
#include <vector>

#include "expect_error.h"
#include "lines/errors.h"
#include "lines/source_check.h"
#include "test_files.h"

namespace tovrin {
namespace {

using test::ExpectInOutError;
using test::ReadFile;
using test::TempDir;
using test::WriteFile;

std::string Repeat(char c, size_t n) { return std::string(n, c); }

// Makes a device node in the test's folder; false when the system does not allow it.
bool MakeDevice(const std::string& path, mode_t kind, unsigned major, unsigned minor) {
  return ::mknod(path.c_str(), kind | 0600, makedev(major, minor)) == 0;
}

// Passes writes to the system and records the size of each, or fails them on request.
struct WriteRecorder {
  std::vector<size_t> sizes;
  size_t max_per_call = SIZE_MAX;  // a smaller value gives partial writes
  int fail_call = -1;              // the index of the call that fails with ENOSPC

  LineWriter::WriteFunction Function() {
    return [this](int fd, const void* data, size_t size) -> ssize_t {
      if (static_cast<int>(sizes.size()) == fail_call) {
        sizes.push_back(size);
        errno = ENOSPC;
        return -1;
      }
      sizes.push_back(size);
      return ::write(fd, data, std::min(size, max_per_call));
    };
  }
};

TEST(LineWriterTest, WritesEachLineWithCrLf) {
  struct Case {
    const char* name;
    std::vector<std::string> lines;
    std::string bytes;
  };
  const Case cases[] = {
      {"no line", {}, ""},
      {"one line", {"abc"}, "abc\r\n"},
      {"empty line", {""}, "\r\n"},
      {"several", {"a", "", "b"}, "a\r\n\r\nb\r\n"},
      {"bytes kept as they are", {"\xC4\xE3\x01\xFF"}, "\xC4\xE3\x01\xFF\r\n"},
      {"longer than the buffer", {Repeat('x', 300), "y"}, Repeat('x', 300) + "\r\ny\r\n"},
  };
  TempDir dir;
  LineWriter writer;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string path = dir / "out.txt";
    WriteFile(path, "earlier content that must go\r\n");
    writer.OpenNew(path);
    for (const std::string& line : c.lines) writer.WriteLine(line);
    writer.Finish();
    EXPECT_FALSE(writer.IsOpen());
    EXPECT_EQ(ReadFile(path), c.bytes);
  }
}

TEST(LineWriterTest, ReachesTheSystemInWritesOf128Bytes) {
  struct Case {
    const char* name;
    std::vector<std::string> lines;
    size_t max_per_call;
    std::vector<size_t> while_writing;
    std::vector<size_t> at_finish;
  };
  const Case cases[] = {
      {"short lines stay buffered", {"abc", "de"}, SIZE_MAX, {}, {9}},
      {"exactly 128 bytes", {Repeat('a', 62), Repeat('b', 62)}, SIZE_MAX, {128}, {}},
      {"a line of 300 bytes", {Repeat('c', 300)}, SIZE_MAX, {128, 128}, {46}},
      {"a line break split by a block", {Repeat('d', 127)}, SIZE_MAX, {128}, {1}},
      {"partial writes are resumed", {Repeat('e', 130)}, 50, {128, 78, 28}, {4}},
  };
  TempDir dir;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string path = dir / "out.txt";
    WriteRecorder recorder;
    recorder.max_per_call = c.max_per_call;
    LineWriter writer;
    writer.SetWriteFunctionForTesting(recorder.Function());
    writer.OpenNew(path);
    std::string expected;
    for (const std::string& line : c.lines) {
      writer.WriteLine(line);
      expected += line + "\r\n";
    }
    EXPECT_EQ(recorder.sizes, c.while_writing);
    recorder.sizes.clear();
    writer.Finish();
    EXPECT_EQ(recorder.sizes, c.at_finish);
    EXPECT_EQ(ReadFile(path), expected);
  }
}

// The command line's writer: runs of whole lines with any line ends, written in blocks of the size
// it sets; a failed write leaves whole blocks only.
TEST(LineWriterTest, RunsOfLinesInLargerBlocks) {
  TempDir dir;
  const std::string path = dir / "out.txt";
  std::string run;
  std::string expected;
  for (int i = 0; i < 300; ++i) {
    const std::string line =
        Repeat(static_cast<char>('a' + i % 26), 1 + static_cast<size_t>(i % 7));
    run += line + (i % 3 == 0 ? "\n" : i % 3 == 1 ? "\r\n" : "\r");
    expected += line + "\r\n";
  }
  run += "last";  // the input's last line may have no line end
  expected += "last\r\n";
  const std::string run_written = expected;

  WriteRecorder recorder;
  LineWriter writer;
  writer.SetBlockSize(1000);
  writer.SetWriteFunctionForTesting(recorder.Function());
  writer.OpenNew(path);
  EXPECT_EQ(writer.WriteLines(run), 301u);
  writer.WriteLine(Repeat('z', 2500));
  writer.Finish();
  expected += Repeat('z', 2500) + "\r\n";
  EXPECT_EQ(ReadFile(path), expected);
  ASSERT_EQ(recorder.sizes.size(), expected.size() / 1000 + 1);
  for (size_t i = 0; i + 1 < recorder.sizes.size(); ++i) EXPECT_EQ(recorder.sizes[i], 1000u);

  WriteRecorder failing;
  failing.fail_call = 2;
  writer.SetWriteFunctionForTesting(failing.Function());
  writer.OpenNew(path);
  ExpectInOutError([&] { writer.WriteLines(run + "\n" + run); }, ENOSPC, "I/O error 28");
  writer.Abandon();
  EXPECT_EQ(ReadFile(path), (run_written + run_written).substr(0, 2000));
}

TEST(LineWriterTest, NotOpenIsCode103AndWritesNothing) {
  TempDir dir;
  LineWriter writer;
  WriteRecorder recorder;
  writer.SetWriteFunctionForTesting(recorder.Function());
  ExpectInOutError([&] { writer.WriteLine("a"); }, 103, "I/O error 103");
  ExpectInOutError([&] { writer.Finish(); }, 103, "I/O error 103");

  writer.OpenNew(dir / "out.txt");
  writer.Finish();
  ExpectInOutError([&] { writer.WriteLine("a"); }, 103, "I/O error 103");
  ExpectInOutError([&] { writer.Finish(); }, 103, "I/O error 103");
  EXPECT_TRUE(recorder.sizes.empty());
  EXPECT_EQ(ReadFile(dir / "out.txt"), "");
}

TEST(LineWriterTest, OpenFailuresLeaveTheWriterClosedAndTheFileAlone) {
  TempDir dir;
  WriteFile(dir / "read-only.txt", "keep\r\n");
  ASSERT_EQ(::chmod((dir / "read-only.txt").c_str(), 0444), 0);
  WriteFile(dir / "plain.txt", "keep\r\n");
  ASSERT_EQ(::mkdir((dir / "folder").c_str(), 0755), 0);
  ASSERT_EQ(::mkfifo((dir / "fifo").c_str(), 0644), 0);
  struct Case {
    std::string path;
    int code;
    std::string message;
    int system_error;  // what the system said, or would say to a user without privileges
  };
  std::vector<Case> cases = {
      {dir / "read-only.txt", 5, "File access denied", EACCES},
      {dir / "missing/out.txt", 3, "Invalid filename", ENOENT},
      {dir / "plain.txt/out.txt", 3, "Invalid filename", ENOTDIR},
      {dir / "folder", 5, "File access denied", EISDIR},
      {dir / "fifo", ENXIO, "I/O error 6", ENXIO},  // no reader: refused, never waits
  };
  LineWriter writer;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.path);
    const auto error = ExpectInOutError([&] { writer.OpenNew(c.path); }, c.code, c.message);
    if (error) {
      EXPECT_EQ(error->Path(), c.path);
      EXPECT_EQ(error->SystemError(), c.system_error);
    }
    EXPECT_FALSE(writer.IsOpen());
    ExpectInOutError([&] { writer.WriteLine("a"); }, 103, "I/O error 103");
  }
  EXPECT_EQ(ReadFile(dir / "read-only.txt"), "keep\r\n");
  EXPECT_EQ(ReadFile(dir / "plain.txt"), "keep\r\n");
  EXPECT_EQ(test::ListFolder(dir.Path()), "fifo folder plain.txt read-only.txt");
}

TEST(LineWriterTest, BlockDeviceIsNotATextFile) {
  TempDir dir;
  const std::string path = dir / "block";
  if (!MakeDevice(path, S_IFBLK, 7, 0)) GTEST_SKIP() << "cannot make a block device node";
  const int probe = ::open(path.c_str(), O_WRONLY | O_NONBLOCK | O_CLOEXEC);
  if (probe < 0) GTEST_SKIP() << "the loop device cannot be opened here";
  ::close(probe);

  LineWriter writer;
  ExpectInOutError([&] { writer.OpenNew(path); }, kNotATextFile, "I/O error 105");
  EXPECT_FALSE(writer.IsOpen());
}

TEST(LineWriterTest, CharacterDeviceGetsEveryLineAtOnce) {
  TempDir dir;
  if (!MakeDevice(dir / "null", S_IFCHR, 1, 3) || !MakeDevice(dir / "full", S_IFCHR, 1, 7))
    GTEST_SKIP() << "cannot make device nodes";

  WriteRecorder recorder;
  LineWriter writer;
  writer.SetWriteFunctionForTesting(recorder.Function());
  writer.OpenNew(dir / "null");
  writer.WriteLine("abc");
  writer.WriteLine(Repeat('x', 200));
  writer.Finish();
  EXPECT_EQ(recorder.sizes, (std::vector<size_t>{5, 128, 74}));

  // A full disk: the first line already fails, with the system's own number.
  LineWriter full;
  full.OpenNew(dir / "full");
  ExpectInOutError([&] { full.WriteLine("abc"); }, ENOSPC, "I/O error 28");
  EXPECT_TRUE(full.IsOpen());
  full.Finish();  // the failed bytes are gone, so nothing is left to write
  EXPECT_FALSE(full.IsOpen());
}

TEST(LineWriterTest, FailedWriteKeepsWholeBlocksAndLeavesTheWriterOpen) {
  TempDir dir;
  const std::string path = dir / "out.txt";
  WriteRecorder recorder;
  recorder.fail_call = 1;
  LineWriter writer;
  writer.SetWriteFunctionForTesting(recorder.Function());
  writer.OpenNew(path);
  ExpectInOutError([&] { writer.WriteLine(Repeat('a', 300)); }, ENOSPC, "I/O error 28");
  EXPECT_TRUE(writer.IsOpen());
  EXPECT_EQ(ReadFile(path), Repeat('a', 128));

  // The failed block is dropped; the writer carries on with the next line.
  writer.WriteLine("b");
  recorder.fail_call = 2;
  ExpectInOutError([&] { writer.Finish(); }, ENOSPC, "I/O error 28");
  EXPECT_TRUE(writer.IsOpen());
  writer.Abandon();
  EXPECT_FALSE(writer.IsOpen());
  EXPECT_EQ(ReadFile(path), Repeat('a', 128));
}

// The system's numbers that coincide with a code of the table keep their own "I/O error %d".
TEST(LineWriterTest, FailedWriteReportsTheSystemsNumber) {
  struct Case {
    int system_error;
    int code;
    const char* message;
  };
  const Case cases[] = {
      {EIO, 5, "I/O error 5"},
      {ENOSPC, 28, "I/O error 28"},
      {EDQUOT, EDQUOT, "I/O error 122"},
      {EPERM, 5, "File access denied"},
  };
  TempDir dir;
  const std::string path = dir / "out.txt";
  for (const Case& c : cases) {
    SCOPED_TRACE(c.message);
    LineWriter writer;
    writer.SetWriteFunctionForTesting([&c](int, const void*, size_t) -> ssize_t {
      errno = c.system_error;
      return -1;
    });
    writer.OpenNew(path);
    writer.WriteLine("a");
    const auto error = ExpectInOutError([&] { writer.Finish(); }, c.code, c.message);
    if (error) {
      EXPECT_EQ(error->Path(), path);
      EXPECT_EQ(error->SystemError(), c.system_error);
    }
  }
}

TEST(LineWriterTest, ABlockCutShortByAFailureIsCutFromTheFile) {
  TempDir dir;
  const std::string path = dir / "out.txt";
  WriteRecorder recorder;
  recorder.max_per_call = 50;  // each block takes three writes: 50, 50, 28
  recorder.fail_call = 4;      // the second block fails after 50 of its bytes
  LineWriter writer;
  writer.SetWriteFunctionForTesting(recorder.Function());
  writer.OpenNew(path);
  ExpectInOutError([&] { writer.WriteLine(Repeat('a', 300)); }, ENOSPC, "I/O error 28");
  EXPECT_EQ(ReadFile(path), Repeat('a', 128));

  // The rest of that line is lost; the next one follows the last whole block, with no gap.
  writer.WriteLine("b");
  writer.Finish();
  EXPECT_EQ(ReadFile(path), Repeat('a', 128) + "b\r\n");
}

// A source that refuses everything from the first zero byte on, as a mapped input cut shorter
// does, and raises a marker of its own.
struct ZeroRefusingSource : SourceCheck {
  size_t SoundPrefix(std::string_view copied) const noexcept override {
    return std::min(copied.find('\0'), copied.size());
  }
  [[noreturn]] void Refuse() const override { throw std::string("refused"); }
};

// Bytes the source refuses never reach the file, nor do the lines they belong to: the file keeps
// the whole lines before them, and is cut back when its last block ended inside a line.
TEST(LineWriterTest, ASourceCheckKeepsOnlyWholeLinesBeforeTheRefusedByte) {
  struct Case {
    const char* name;
    std::vector<std::string> lines;
    size_t block_size;
    bool refused;
    std::string kept;
  };
  const std::string zero(1, '\0');
  const Case cases[] = {
      {"refused in the block's last line",
       {"one", "two", "th" + zero + "ree"},
       8,
       true,
       "one\r\ntwo\r\n"},
      {"refused at the last write", {"abc", zero}, 128, true, "abc\r\n"},
      {"a line over three blocks", {"ok", std::string(12, 'x') + zero}, 8, true, "ok\r\n"},
      {"refused in the first line", {std::string(20, 'y') + zero}, 8, true, ""},
      {"nothing refused", {"a", "b"}, 8, false, "a\r\nb\r\n"},
  };
  TempDir dir;
  const ZeroRefusingSource source;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string path = dir / "out.txt";
    LineWriter writer;
    writer.SetBlockSize(c.block_size);
    writer.OpenNew(path, &source);
    bool refused = false;
    try {
      for (const std::string& line : c.lines) writer.WriteLine(line);
      writer.Finish();
    } catch (const std::string&) {
      refused = true;
      writer.Abandon();
    }
    EXPECT_EQ(refused, c.refused);
    EXPECT_FALSE(writer.IsOpen());
    EXPECT_EQ(ReadFile(path), c.kept);
  }
}

TEST(LineWriterTest, FileHeldByAnotherWriterIsASharingViolation) {
  TempDir dir;
  const std::string path = dir / "out.txt";
  ASSERT_EQ(::symlink("out.txt", (dir / "link").c_str()), 0);
  ASSERT_EQ(::mkdir((dir / "sub").c_str(), 0755), 0);
  LineWriter first;
  LineWriter second;
  first.OpenNew(path);
  first.WriteLine(Repeat('a', 200));  // one block is on disk already

  for (const std::string& other : {path, dir / "link", dir / "sub/../out.txt"}) {
    SCOPED_TRACE(other);
    ExpectInOutError([&] { second.OpenNew(other); }, EAGAIN, "I/O error 11");
    EXPECT_FALSE(second.IsOpen());
    EXPECT_EQ(ReadFile(path), Repeat('a', 128));
  }

  first.WriteLine("b");
  first.Finish();
  EXPECT_EQ(ReadFile(path), Repeat('a', 200) + "\r\nb\r\n");
  second.OpenNew(path);  // free again once the first writer is done
  second.Finish();
  EXPECT_EQ(ReadFile(path), "");
}

TEST(LineWriterTest, ReopeningOrDestroyingReleasesTheFile) {
  TempDir dir;
  LineWriter other;
  {
    LineWriter writer;
    writer.OpenNew(dir / "first.txt");
    writer.WriteLine("lost");
    writer.OpenNew(dir / "second.txt");  // the interrupted file is closed, not kept
    other.OpenNew(dir / "first.txt");
    other.Finish();
    writer.WriteLine("dropped");
  }  // destroyed while open: closed without writing
  EXPECT_EQ(ReadFile(dir / "second.txt"), "");
  other.OpenNew(dir / "second.txt");
  other.Finish();
}

TEST(LineWriterTest, DanglingLinkCreatesItsTarget) {
  TempDir dir;
  ASSERT_EQ(::symlink("target.txt", (dir / "link").c_str()), 0);
  LineWriter writer;
  writer.OpenNew(dir / "link");
  writer.WriteLine("x");
  writer.Finish();
  EXPECT_EQ(ReadFile(dir / "target.txt"), "x\r\n");
}

}  // namespace
}  // namespace tovrin
