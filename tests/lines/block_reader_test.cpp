#include "lines/block_reader.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <random>
#include <string>
#include <vector>

#include "lines/errors.h"
#include "lines/line_list.h"
#include "lines/line_splitter.h"
#include "lines/line_writer.h"
#include "test_files.h"

namespace tovrin {
namespace {

using Lines = std::vector<std::string>;

// The lines of the file read block by block, each block split on its own; also checks that every
// block but the last ends with a line end.
Lines ReadInBlocks(const std::string& path, size_t block_size) {
  BlockReader reader(path, block_size);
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
  expect_error(dir_ / "zero.txt", ZeroByteMessage(dir_ / "zero.txt"));

  test::WriteFile(dir_ / "held.txt", "a\n");
  LineWriter writer;
  writer.OpenNew(dir_ / "held.txt");
  expect_error(dir_ / "held.txt", "Cannot open file " + dir_ / "held.txt");
  writer.Finish();
}

}  // namespace
}  // namespace tovrin
