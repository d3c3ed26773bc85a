#include "lines/block_reader.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <random>
#include <string>
#include <vector>

#include "lines/errors.h"
#include "lines/line_list.h"
#include "lines/line_splitter.h"
#include "lines/line_writer.h"
#include "lines/mapped_window.h"
#include "test_files.h"

namespace tovrin {
namespace {

using Lines = std::vector<std::string>;

// The lines of the file read block by block (from windows of `window_size` when not 0), each
// block split on its own; also checks that every block but the last ends with a line end.
Lines ReadInBlocks(const std::string& path, size_t block_size, size_t window_size = 0) {
  BlockReader reader(path, block_size, window_size);
  EXPECT_EQ(reader.Mapped(), window_size > 0 && reader.SizeAtOpen() >= window_size);
  Lines lines;
  std::string_view block;
  bool ended_open = false;
  while (reader.Next(block)) {
    EXPECT_FALSE(block.empty());
    EXPECT_FALSE(ended_open) << "a block after one that ends inside a line";
    ended_open = block.back() != '\r' && block.back() != '\n';
    ForEachLine(block, [&](size_t offset, size_t length) {
      lines.emplace_back(block.substr(offset, length));
    });
  }
  EXPECT_EQ(reader.BytesRead(), reader.SizeAtOpen());
  return lines;
}

// The lines as the whole file splits into them.
Lines WholeFileLines(const std::string& text) {
  Lines lines;
  ForEachLine(text,
              [&](size_t offset, size_t length) { lines.push_back(text.substr(offset, length)); });
  return lines;
}

class BlockReaderTest : public ::testing::Test {
 protected:
  test::TempDir dir_;
};

// Whatever the block size, breaks and CR LF pairs that straddle block edges, lines longer than a
// block and a last line without a line end give the lines of the whole file.
TEST_F(BlockReaderTest, BlocksSplitIntoTheLinesOfTheWholeFile) {
  const std::string table[] = {
      "",
      "x\r\ny\r\n",
      "x\r\ny",
      "x\ny\n",
      "x\ry\r",
      "x\n\ry",
      "x\r\r\ny",
      "x\r\n\r\ny",
      "\r\n",
      "\r\n\r\n\r\n",
      "\n\n",
      "\r\r",
      "\r",
      "no line end at all",
      std::string(1000, 'L') + "\r\n" + std::string(3000, 'M') + "\r" + "\nshort\r",
  };
  for (const std::string& text : table) {
    test::WriteFile(dir_ / "in.txt", text);
    for (size_t block_size : {1, 2, 3, 5, 16, 4096, 1 << 20}) {
      SCOPED_TRACE(testing::PrintToString(text.substr(0, 40)) + ", block size " +
                   std::to_string(block_size));
      EXPECT_EQ(ReadInBlocks(dir_ / "in.txt", block_size), WholeFileLines(text));
    }
  }

  std::mt19937 random(7);
  const char alphabet[] = {'a', 'b', '\r', '\n'};
  for (int round = 0; round < 300; ++round) {
    std::string text(random() % 300, ' ');
    for (char& c : text) c = alphabet[random() % 4];
    test::WriteFile(dir_ / "in.txt", text);
    const size_t block_size = 1 + random() % 9;
    SCOPED_TRACE(testing::PrintToString(text) + ", block size " + std::to_string(block_size));
    ASSERT_EQ(ReadInBlocks(dir_ / "in.txt", block_size), WholeFileLines(text));
  }
}

// Mapped a page at a time, line ends at and across window edges, lines longer than a window and
// a last line that ends with the window give the lines of the whole file too.
TEST_F(BlockReaderTest, MappedWindowsSplitIntoTheLinesOfTheWholeFile) {
  const size_t page = MappedWindow::PageSize();
  std::string many_lines;
  for (int i = 0; i < 3000; ++i) {
    many_lines += "line " + std::to_string(i) + (i % 3 ? "\n" : "\r\n");
  }
  const std::string table[] = {
      std::string(page - 1, 'a') + "\r\nb",
      std::string(page - 1, 'a') + "\r\r\nb\r",
      std::string(page, 'a') + "\n\nb",
      std::string(page, 'a'),
      std::string(page, 'a') + "\r",
      std::string(3 * page + 5, 'x') + "\r\ny\n" + std::string(page, 'z'),
      many_lines,
  };
  for (const std::string& text : table) {
    test::WriteFile(dir_ / "in.txt", text);
    for (size_t block_size : {1, 3, 4096, 1 << 20}) {
      SCOPED_TRACE(testing::PrintToString(text.substr(text.size() - 20)) + ", size " +
                   std::to_string(text.size()) + ", block size " + std::to_string(block_size));
      EXPECT_EQ(ReadInBlocks(dir_ / "in.txt", block_size, page), WholeFileLines(text));
    }
  }

  std::mt19937 random(11);
  const char alphabet[] = {'a', 'b', '\r', '\n'};
  for (int round = 0; round < 40; ++round) {
    std::string text(page + random() % (4 * page), ' ');
    for (char& c : text) c = alphabet[random() % (round % 2 ? 4 : 3)];  // some long lines
    test::WriteFile(dir_ / "in.txt", text);
    const size_t block_size = 1 + random() % 5000;
    SCOPED_TRACE("round " + std::to_string(round) + ", block size " + std::to_string(block_size));
    ASSERT_EQ(ReadInBlocks(dir_ / "in.txt", block_size, page), WholeFileLines(text));
  }
}

// The file is read as it is at each read: what grows is followed, what shrinks ends early.
TEST_F(BlockReaderTest, FollowsAFileThatGrowsOrShrinksWhileRead) {
  const std::string path = dir_ / "in.txt";
  std::string_view block;
  test::WriteFile(path, "one\ntwo\n");
  BlockReader growing(path, 4);
  ASSERT_TRUE(growing.Next(block));
  EXPECT_EQ(block, "one\n");
  test::WriteFile(path, "one\ntwo\nthree");
  ASSERT_TRUE(growing.Next(block));
  EXPECT_EQ(block, "two\n");
  ASSERT_TRUE(growing.Next(block));
  EXPECT_EQ(block, "three");
  EXPECT_FALSE(growing.Next(block));

  BlockReader shrinking(path, 4);
  ASSERT_TRUE(shrinking.Next(block));
  ASSERT_EQ(::truncate(path.c_str(), 6), 0);
  ASSERT_TRUE(shrinking.Next(block));
  EXPECT_EQ(block, "tw");
  EXPECT_FALSE(shrinking.Next(block));
}

// Mapped, the same; a file cut shorter than a block already handed over fails at the next call as
// a file that became shorter, and touching the block's lost bytes reads zeros instead of ending
// the process.
TEST_F(BlockReaderTest, MappedFollowsGrowthAndReportsACutUnderItsBlock) {
  const size_t page = MappedWindow::PageSize();
  const std::string path = dir_ / "in.txt";
  // Lines end at page - 2, page, 2 * page - 3, 2 * page - 1 and 2 * page + 1.
  const std::string text =
      std::string(page - 2, 'a') + "\nb\n" + std::string(page - 4, 'c') + "\nd\ne\n";
  const auto read_on = [](BlockReader& reader) {
    Lines lines;
    std::string_view block;
    while (reader.Next(block)) lines.emplace_back(block);
    return lines;
  };
  std::string_view block;

  test::WriteFile(path, text);
  {
    BlockReader growing(path, 1, page);  // maps the first page
    ASSERT_TRUE(growing.Next(block));
    const int fd = ::open(path.c_str(), O_WRONLY | O_APPEND);
    ASSERT_GE(fd, 0);
    ASSERT_EQ(::write(fd, "f\ng", 3), 3);
    ::close(fd);
    EXPECT_EQ(read_on(growing),
              (Lines{"b\n", std::string(page - 4, 'c') + "\n", "d\n", "e\n", "f\n", "g"}));
  }
  test::WriteFile(path, text);
  {
    BlockReader shrinking(path, 1, page);
    ASSERT_TRUE(shrinking.Next(block));
    ASSERT_EQ(::truncate(path.c_str(), page + 5), 0);  // nothing of it handed over yet
    EXPECT_EQ(read_on(shrinking), (Lines{"b\n", "cccc"}));
  }

  const auto expect_read_error = [&](BlockReader& reader) {
    try {
      reader.Next(block);
      ADD_FAILURE() << "no error";
    } catch (const FileError& error) {
      EXPECT_EQ(std::string(error.what()), std::string(FileError::Shortened(path).what()));
    }
  };
  test::WriteFile(path, text);
  {
    BlockReader cut(path, 3 * page, 2 * page);
    ASSERT_TRUE(cut.Next(block));
    ASSERT_EQ(block.size(), 2 * page);
    ASSERT_EQ(::truncate(path.c_str(), 10), 0);
    EXPECT_EQ(block.substr(block.size() - 2), std::string("\0\0", 2));  // "d\n" is gone
    expect_read_error(cut);
  }
  // Cut in the page that follows: its lost bytes read as zeros, without a fault.
  test::WriteFile(path, "x\ny\n" + text);
  {
    BlockReader cut(path, 1, page);
    ASSERT_TRUE(cut.Next(block));
    ASSERT_TRUE(cut.Next(block));
    ASSERT_EQ(block, "y\n");
    ASSERT_EQ(::truncate(path.c_str(), 3), 0);  // into "y\n"
    expect_read_error(cut);
  }
}

// A bus error outside every window is not taken for a window's: it still ends the process.
TEST_F(BlockReaderTest, OtherBusErrorsStillEndTheProcess) {
  const size_t page = MappedWindow::PageSize();
  const std::string path = dir_ / "in.txt";
  test::WriteFile(path, std::string(2 * page, 'a'));
  const auto touch_past_the_end = [&] {
    BlockReader reader(path, 1, page);  // a window is mapped
    const int fd = ::open(path.c_str(), O_RDWR);
    void* other = ::mmap(nullptr, 2 * page, PROT_READ, MAP_SHARED, fd, 0);
    if (other == MAP_FAILED || ::ftruncate(fd, 0) != 0) ::_exit(3);
    ::_exit(static_cast<volatile char*>(other)[page]);
  };
#if defined(__SANITIZE_ADDRESS__)
  // The sanitizer's own handler came first and reports the fault.
  EXPECT_EXIT(touch_past_the_end(), testing::ExitedWithCode(1), "BUS");
#else
  EXPECT_EXIT(touch_past_the_end(), testing::KilledBySignal(SIGBUS), "");
#endif
}

TEST_F(BlockReaderTest, RefusesWhatLoadLinesRefuses) {
  const auto expect_error = [](const std::string& path, const std::string& message) {
    SCOPED_TRACE(path);
    try {
      BlockReader reader(path, 4);
      std::string_view block;
      while (reader.Next(block)) {
      }
      ADD_FAILURE() << "expected the error \"" << message << "\"";
    } catch (const FileError& error) {
      EXPECT_EQ(std::string(error.what()), message);
    }
  };
  expect_error(dir_ / "missing.txt", "Cannot open file " + dir_ / "missing.txt");
  expect_error(dir_.Path(), "Cannot open file " + dir_.Path());
  ASSERT_EQ(::mkfifo((dir_ / "fifo").c_str(), 0600), 0);
  expect_error(dir_ / "fifo", "Cannot open file " + dir_ / "fifo");  // and does not hang

  // A zero byte far behind the first block: the blocks before it are handed over first.
  test::WriteFile(dir_ / "zero.txt", std::string("first\nsecond\nthird\0\n", 20));
  {
    BlockReader reader(dir_ / "zero.txt", 4);
    std::string_view block;
    ASSERT_TRUE(reader.Next(block));
    EXPECT_EQ(block, "first\n");
  }
  expect_error(dir_ / "zero.txt", std::string(FileError::ZeroByte(dir_ / "zero.txt").what()));
  const size_t page = MappedWindow::PageSize();
  test::WriteFile(dir_ / "zero.txt", "first\n" + std::string(2 * page, 'x') + std::string("\0", 1));
  {
    BlockReader reader(dir_ / "zero.txt", 4, page);
    std::string_view block;
    ASSERT_TRUE(reader.Next(block));
    EXPECT_EQ(block, "first\n");
    try {
      while (reader.Next(block)) {
      }
      ADD_FAILURE() << "no error";
    } catch (const FileError& error) {
      EXPECT_EQ(std::string(error.what()), FileError::ZeroByte(dir_ / "zero.txt").what());
    }
  }

  test::WriteFile(dir_ / "held.txt", "a\n");
  LineWriter writer;
  writer.OpenNew(dir_ / "held.txt");
  expect_error(dir_ / "held.txt", "Cannot open file " + dir_ / "held.txt");
  writer.Finish();
}

// A line longer than the limit (by more than a block: the check comes before each read) is refused
// before the buffer grows to hold it, after the blocks before it; lines up to the limit, a last one
// without a line end included, are read whole.
TEST_F(BlockReaderTest, RefusesALineLongerThanItsLimit) {
  const std::string path = dir_ / "long.txt";
  const std::string fits(1000, 'x');
  for (const std::string& text : {"a\n" + fits + "\nb\n", "a\n" + fits}) {
    test::WriteFile(path, text);
    BlockReader reader(path, 64);
    reader.LimitLineLength(fits.size());
    Lines lines;
    std::string_view block;
    while (reader.Next(block)) {
      ForEachLine(block, [&](size_t offset, size_t length) {
        lines.emplace_back(block.substr(offset, length));
      });
    }
    EXPECT_EQ(lines, WholeFileLines(text));
  }

  test::WriteFile(path, "a\n" + fits + std::string(100, 'x') + "\nb\n");
  BlockReader reader(path, 64);
  reader.LimitLineLength(fits.size());
  std::string_view block;
  ASSERT_TRUE(reader.Next(block));
  EXPECT_EQ(block, "a\n");
  try {
    while (reader.Next(block)) {
    }
    ADD_FAILURE() << "the long line was read";
  } catch (const FileError& error) {
    EXPECT_EQ(std::string(error.what()), std::string(FileError::LineTooLong(path).what()));
  }
  EXPECT_LE(reader.BufferSize(), 2 * (fits.size() + 64));
}

}  // namespace
}  // namespace tovrin
