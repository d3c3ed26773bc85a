#include <errno.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <array>
#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "expect_error.h"
#include "lines/errors.h"
#include "lines/line_list.h"
#include "lines/line_splitter.h"
#include "lines/line_writer.h"
#include "lines/mapped_window.h"
#include "lines/match_condition.h"
#include "lines/operations.h"
#include "lines/streaming_filter.h"
#include "test_files.h"

namespace tovrin {
namespace {

using test::ExpectInOutError;
using test::FileExists;
using test::ListFolder;
using test::ReadFile;
using test::TempDir;
using test::WriteFile;

class FilterOperationsTest : public ::testing::Test {
 protected:
  std::string Path(const std::string& name) const { return dir_ / name; }

  TempDir dir_;
  LineList work_list_;
  LineWriter match_file_;
  LineWriter no_match_file_;
};

struct FilterCase {
  const char* name;
  std::string input;
  MatchMode mode;
  std::string text;
  std::string matching;
  std::string other;
  int32_t matching_count;
  int32_t other_count;
};

// Both operations, on a fresh list and on one a remove-duplicates has left in sorted mode: the
// results hold every line of the file, repeated ones too, in file order.
TEST_F(FilterOperationsTest, SendsEachLineToItsFileInFileOrder) {
  const FilterCase cases[] = {
      {"empty input", "", mmAnywhere, "a", "", "", 0, 0},
      {"no line matches", "x\r\ny\r\n", mmAnywhere, "z", "", "x\r\ny\r\n", 0, 2},
      {"repeated lines and case", "b\r\na\r\nb\r\nA\r\n", mmAnywhere, "a", "a\r\n",
       "b\r\nb\r\nA\r\n", 1, 3},
      {"empty text anywhere", "a\r\n\r\nb\r\n", mmAnywhere, "", "", "a\r\n\r\nb\r\n", 0, 3},
      {"empty text left", "a\r\n\r\nb\r\n", mmLeftEnd, "", "a\r\n\r\nb\r\n", "", 3, 0},
      {"empty text right", "a\r\n\r\nb\r\n", mmRightEnd, "", "a\r\n\r\nb\r\n", "", 3, 0},
      {"mixed line ends, no final one", "ab\nxy\rzab", mmRightEnd, "ab", "ab\r\nzab\r\n", "xy\r\n",
       2, 1},
      {"left end", "abc\r\ncab\r\nab\r\n", mmLeftEnd, "ab", "abc\r\nab\r\n", "cab\r\n", 2, 1},
  };
  for (bool after_remove_duplicates : {false, true}) {
    if (after_remove_duplicates) work_list_.SwitchToSorted();
    for (const FilterCase& c : cases) {
      SCOPED_TRACE(std::string(c.name) + (after_remove_duplicates ? ", sorted list" : ""));
      WriteFile(Path("in.txt"), c.input);
      WriteFile(Path("match.txt"), "old content\r\n");
      const MatchCondition condition(c.mode, c.text);

      const SeparateCounts counts =
          SeparateByCondition(work_list_, match_file_, no_match_file_, Path("in.txt"),
                              Path("match.txt"), Path("other.txt"), condition);
      EXPECT_EQ(counts.Matching, c.matching_count);
      EXPECT_EQ(counts.NonMatching, c.other_count);
      EXPECT_EQ(ReadFile(Path("match.txt")), c.matching);
      EXPECT_EQ(ReadFile(Path("other.txt")), c.other);

      if (after_remove_duplicates) work_list_.SwitchToSorted();
      WriteFile(Path("extract.txt"), "old content\r\n");
      EXPECT_EQ(
          ExtractMatching(work_list_, match_file_, Path("in.txt"), Path("extract.txt"), condition),
          c.matching_count);
      EXPECT_EQ(ReadFile(Path("extract.txt")), c.matching);
      EXPECT_FALSE(match_file_.IsOpen());
      EXPECT_FALSE(no_match_file_.IsOpen());
    }
  }
}

TEST_F(FilterOperationsTest, InputMayBeAResultFile) {
  const MatchCondition condition(mmAnywhere, "a");
  WriteFile(Path("in.txt"), "a1\nb\na2");
  EXPECT_EQ(ExtractMatching(work_list_, match_file_, Path("in.txt"), Path("in.txt"), condition), 2);
  EXPECT_EQ(ReadFile(Path("in.txt")), "a1\r\na2\r\n");

  WriteFile(Path("in.txt"), "a1\nb\na2");
  const SeparateCounts counts =
      SeparateByCondition(work_list_, match_file_, no_match_file_, Path("in.txt"),
                          Path("match.txt"), Path("in.txt"), condition);
  EXPECT_EQ(counts.Matching, 2);
  EXPECT_EQ(counts.NonMatching, 1);
  EXPECT_EQ(ReadFile(Path("match.txt")), "a1\r\na2\r\n");
  EXPECT_EQ(ReadFile(Path("in.txt")), "b\r\n");

  // Also when the result names the input through a link.
  WriteFile(Path("in.txt"), "a1\nb\na2");
  ASSERT_EQ(::symlink("in.txt", Path("link").c_str()), 0);
  EXPECT_EQ(ExtractMatching(work_list_, match_file_, Path("in.txt"), Path("link"), condition), 2);
  EXPECT_EQ(ReadFile(Path("in.txt")), "a1\r\na2\r\n");
}

TEST_F(FilterOperationsTest, OneFileForBothResultsIsRefusedBeforeAnythingIsTouched) {
  WriteFile(Path("in.txt"), "a\r\nb\r\n");
  WriteFile(Path("out.txt"), "old\r\n");
  ASSERT_EQ(::mkdir(Path("sub").c_str(), 0755), 0);
  ASSERT_EQ(::symlink("out.txt", Path("link").c_str()), 0);
  ASSERT_EQ(::symlink("new.txt", Path("dangling").c_str()), 0);
  struct Case {
    std::string match;
    std::string other;
  };
  const Case cases[] = {
      {Path("out.txt"), Path("out.txt")},
      {Path("out.txt"), Path("link")},
      {Path("sub/../out.txt"), Path("out.txt")},
      {Path("new.txt"), Path("sub/../new.txt")},  // neither exists yet
      {Path("dangling"), Path("new.txt")},
  };
  const std::string folder_before = ListFolder(dir_.Path());
  for (const Case& c : cases) {
    SCOPED_TRACE(c.match + " and " + c.other);
    ExpectInOutError(
        [&] {
          SeparateByCondition(work_list_, match_file_, no_match_file_, Path("in.txt"), c.match,
                              c.other, MatchCondition(mmAnywhere, "a"));
        },
        EAGAIN, "I/O error 11");
    EXPECT_FALSE(match_file_.IsOpen());
    EXPECT_FALSE(no_match_file_.IsOpen());
    EXPECT_EQ(ReadFile(Path("out.txt")), "old\r\n");
    EXPECT_EQ(ListFolder(dir_.Path()), folder_before);
  }
}

TEST_F(FilterOperationsTest, MissingInputCreatesNoResultFile) {
  try {
    SeparateByCondition(work_list_, match_file_, no_match_file_, Path("missing.txt"),
                        Path("match.txt"), Path("other.txt"), MatchCondition(mmAnywhere, "a"));
    ADD_FAILURE() << "no error";
  } catch (const FileError& error) {
    EXPECT_EQ(std::string(error.what()), "Cannot open file " + Path("missing.txt"));
  }
  EXPECT_EQ(ListFolder(dir_.Path()), "");
}

// An error in the middle of a run closes both writers, so the files are free for the next run.
TEST_F(FilterOperationsTest, ErrorLeavesNoResultFileOpen) {
  WriteFile(Path("in.txt"), std::string(200, 'a') + "\r\nb\r\n");
  const MatchCondition condition(mmAnywhere, "a");

  // The no-match file cannot be created: the match file was created already.
  ExpectInOutError(
      [&] {
        SeparateByCondition(work_list_, match_file_, no_match_file_, Path("in.txt"),
                            Path("match.txt"), Path("missing/other.txt"), condition);
      },
      3, "Invalid filename");
  EXPECT_FALSE(match_file_.IsOpen());
  EXPECT_EQ(ReadFile(Path("match.txt")), "");

  // A write fails on a full disk.
  match_file_.SetWriteFunctionForTesting([](int, const void*, size_t) -> ssize_t {
    errno = ENOSPC;
    return -1;
  });
  ExpectInOutError(
      [&] {
        SeparateByCondition(work_list_, match_file_, no_match_file_, Path("in.txt"),
                            Path("match.txt"), Path("other.txt"), condition);
      },
      ENOSPC, "I/O error 28");
  EXPECT_FALSE(match_file_.IsOpen());
  EXPECT_FALSE(no_match_file_.IsOpen());

  // Other writers can take both files now, and so can the next run.
  LineWriter other;
  other.OpenNew(Path("match.txt"));
  other.Finish();
  other.OpenNew(Path("other.txt"));
  other.Finish();
  match_file_.SetWriteFunctionForTesting(
      [](int fd, const void* data, size_t size) { return ::write(fd, data, size); });
  const SeparateCounts counts =
      SeparateByCondition(work_list_, match_file_, no_match_file_, Path("in.txt"),
                          Path("match.txt"), Path("other.txt"), condition);
  EXPECT_EQ(counts.Matching, 1);
  EXPECT_EQ(counts.NonMatching, 1);
  EXPECT_EQ(ReadFile(Path("match.txt")), std::string(200, 'a') + "\r\n");
}

// A zero byte found after the result files were created: they keep the whole lines before it and
// are closed, and the input's error is the one reported.
TEST_F(FilterOperationsTest, ALateRefusalLeavesWholeLinesInClosedResultFiles) {
  WriteFile(Path("in.txt"), std::string("a1\nb1\na2\n\0\n", 12));
  try {
    BlockReader input(Path("in.txt"), 4);
    SeparateFromReader(input, match_file_, no_match_file_, Path("m.txt"), Path("o.txt"),
                       MatchCondition(mmAnywhere, "a"));
    ADD_FAILURE() << "no error";
  } catch (const FileError& error) {
    EXPECT_EQ(std::string(error.what()), std::string(FileError::ZeroByte(Path("in.txt")).what()));
  }
  EXPECT_FALSE(match_file_.IsOpen());
  EXPECT_FALSE(no_match_file_.IsOpen());
  EXPECT_EQ(ReadFile(Path("m.txt")), "a1\r\n");
  EXPECT_EQ(ReadFile(Path("o.txt")), "b1\r\n");
}

// Another program cuts the mapped input while the search is in the middle of a block already
// handed over: the bytes cut off read as zeros, past the new end inside its page without a fault
// and on later pages through the bus-error guard. No such byte reaches a result. Each result holds
// whole lines of the input, in order, among them every line that lies wholly before the cut, and
// the run fails with the message that the file became shorter. The cut comes with the first write
// of a result block, while the search is in the block.
TEST_F(FilterOperationsTest, AnInputCutUnderTheSearchWritesOnlyWholeLinesItHeld) {
  struct Case {
    const char* name;
    bool separate;
    MatchCondition condition;
    size_t writer_block;
    size_t pages;
    size_t cut;  // the input's new size, or where this text ends
    const char* cut_after = nullptr;
    std::string first_line = {};
    size_t other_writer_block = 128;
  };
  const size_t page = MappedWindow::PageSize();
  const std::string long_line = std::string(900, 'x') + " line";
  const Case cases[] = {
      {"all lines, cut to nothing", false, {mmLeftEnd, ""}, 128, 4, 0},
      {"all lines, cut in the page copied", false, {mmLeftEnd, ""}, 128, 4, 200},
      {"matching lines, cut in the page copied", false, {mmAnywhere, "line"}, 128, 4, 300},
      {"separate, cut two pages on", true, {mmAnywhere, "7"}, 128, 4, 2 * page + 3},
      {"separate, cut at a page's start", true, {mmAnywhere, "7"}, 128, 4, page},
      {"64 KiB blocks", true, {mmAnywhere, "7"}, 1 << 16, 40, 25 * page, nullptr, {}, 1 << 16},
      {"long line cut as copied", false, {mmAnywhere, "line"}, 128, 4, 500, nullptr, long_line},
      // A matching line cut after its match runs on in zeros to the end of the block: the
      // refusal is pending in the buffer of the matching lines when the reader sees the cut.
      {"separate, a match cut", true, {mmAnywhere, "7"}, 1 << 16, 4, 0, "line 17 "},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Exactly `pages` pages, so that one window and one block hold the whole file.
    std::string input = c.first_line.empty() ? "" : c.first_line + "\n";
    for (int i = 0; input.size() + 40 < c.pages * page; ++i)
      input += "line " + std::to_string(i) + " of the list\n";
    input += std::string(c.pages * page - input.size() - 1, 'z') + "\n";
    const auto results_of = [&](std::string_view text) {
      std::string results[2];
      ForEachLine(text, [&](size_t offset, size_t length) {
        const std::string_view line = text.substr(offset, length);
        results[c.condition.Matches(line) ? 0 : 1].append(line).append("\r\n");
      });
      return std::array{results[0], results[1]};
    };
    const size_t cut_at =
        c.cut_after != nullptr ? input.find(c.cut_after) + std::strlen(c.cut_after) : c.cut;
    const auto whole = results_of(input);
    const auto before_cut =
        results_of(std::string_view(input).substr(0, input.rfind('\n', cut_at) + 1));

    WriteFile(Path("in.txt"), input);
    bool cut = false;
    const auto cut_at_first_write = [&](int fd, const void* data, size_t size) -> ssize_t {
      if (!cut) cut = ::truncate(Path("in.txt").c_str(), static_cast<off_t>(cut_at)) == 0;
      return ::write(fd, data, size);
    };
    match_file_.SetWriteFunctionForTesting(cut_at_first_write);
    no_match_file_.SetWriteFunctionForTesting(cut_at_first_write);
    match_file_.SetBlockSize(c.writer_block);
    no_match_file_.SetBlockSize(c.other_writer_block);
    try {
      BlockReader input_reader(Path("in.txt"), input.size(), input.size());
      ASSERT_TRUE(input_reader.Mapped());
      if (c.separate) {
        SeparateFromReader(input_reader, match_file_, no_match_file_, Path("m.txt"), Path("o.txt"),
                           c.condition);
      } else {
        ExtractFromReader(input_reader, match_file_, Path("m.txt"), c.condition);
      }
      ADD_FAILURE() << "no error";
    } catch (const FileError& error) {
      EXPECT_EQ(std::string(error.what()), FileError::Shortened(Path("in.txt")).what());
    }
    EXPECT_TRUE(cut);
    EXPECT_FALSE(match_file_.IsOpen());
    EXPECT_FALSE(no_match_file_.IsOpen());
    for (int i = 0; i < (c.separate ? 2 : 1); ++i) {
      const std::string result = ReadFile(Path(i == 0 ? "m.txt" : "o.txt"));
      SCOPED_TRACE(i == 0 ? "matching lines" : "other lines");
      EXPECT_EQ(result.find('\0'), std::string::npos);
      EXPECT_TRUE(result.empty() || result.ends_with("\r\n"));
      EXPECT_EQ(whole[i].substr(0, result.size()), result);
      EXPECT_GE(result.size(), before_cut[i].size());
    }
  }
}

// Progress rises to its total; a stop request ends both operations with their result files
// finished at a line boundary.
TEST_F(FilterOperationsTest, ReportsProgressAndStopsAtALineBoundary) {
  std::string input;
  for (int i = 0; i < 200000; ++i)
    input += (i % 3 == 0 ? "match " : "other ") + std::to_string(i) + "\n";
  WriteFile(Path("in.txt"), input);
  const MatchCondition condition(mmLeftEnd, "match");

  std::vector<std::pair<uint64_t, uint64_t>> reports;
  const Progress record = [&](uint64_t done, uint64_t total) {
    reports.emplace_back(done, total);
    return true;
  };
  EXPECT_EQ(
      ExtractMatching(work_list_, match_file_, Path("in.txt"), Path("m.txt"), condition, record),
      66667);
  ASSERT_GE(reports.size(), 2u);
  for (size_t i = 1; i < reports.size(); ++i) {
    EXPECT_LE(reports[i - 1].first, reports[i].first);
    EXPECT_EQ(reports[i].second, reports[0].second);
  }
  EXPECT_EQ(reports.back().first, reports.back().second);

  int calls = 0;
  const Progress stop_second = [&](uint64_t, uint64_t) { return ++calls < 2; };
  const auto ends_with_whole_line = [](const std::string& bytes) {
    return bytes.empty() || bytes.ends_with("\r\n");
  };
  EXPECT_THROW(ExtractMatching(work_list_, match_file_, Path("in.txt"), Path("m.txt"), condition,
                               stop_second),
               OperationStopped);
  EXPECT_FALSE(match_file_.IsOpen());
  EXPECT_TRUE(ends_with_whole_line(ReadFile(Path("m.txt"))));
  EXPECT_LT(ReadFile(Path("m.txt")).size(), input.size() / 3);

  calls = 0;
  EXPECT_THROW(SeparateByCondition(work_list_, match_file_, no_match_file_, Path("in.txt"),
                                   Path("m.txt"), Path("o.txt"), condition, stop_second),
               OperationStopped);
  EXPECT_FALSE(match_file_.IsOpen());
  EXPECT_FALSE(no_match_file_.IsOpen());
  EXPECT_TRUE(ends_with_whole_line(ReadFile(Path("m.txt"))));
  EXPECT_TRUE(ends_with_whole_line(ReadFile(Path("o.txt"))));
}

// The streaming path, read in blocks as small as one byte, writes the bytes and gives the counts of
// the whole-file path (which a result file that is also the input takes), on the splitting table
// and on random text.
TEST_F(FilterOperationsTest, StreamingMatchesTheWholeFilePath) {
  struct Run {
    std::string input;
    MatchCondition condition;
    size_t block_size;
    size_t window_size = 0;
  };
  std::vector<Run> runs;
  const std::string table[] = {"",       "x\r\ny\r\n", "x\r\ny",         "x\ny\n",   "x\ry\r",
                               "x\n\ry", "x\r\r\ny",   "\r\n",           "\r\n\r\n", "\n\n",
                               "\r\r",   "xyx\rxy",    "yxy\ryx\r\nx\ny"};
  const size_t table_block_sizes[] = {1, 2, 3, 1 << 16};
  for (const std::string& input : table) {
    for (MatchMode mode : {mmLeftEnd, mmRightEnd, mmAnywhere}) {
      for (const char* text : {"", "x", "y", "xy", "x\ry"}) {
        runs.push_back({input, {mode, text}, table_block_sizes[runs.size() % 4]});
      }
    }
  }
  std::mt19937 random(5);
  const char alphabet[] = "aaabbbc\r\n";
  const char* const texts[] = {"a", "ab", "ba", "aab", "abba", "bab", "aaaaaaaaaaaaaaaaaaab", "c"};
  const size_t block_sizes[] = {1, 2, 5, 16, 100, 1 << 16};
  for (int round = 0; round < 250; ++round) {
    std::string input(random() % 400, ' ');
    for (char& c : input) c = alphabet[random() % 9];
    const MatchMode mode = std::array{mmLeftEnd, mmRightEnd, mmAnywhere}[random() % 3];
    runs.push_back({input, {mode, texts[random() % 8]}, block_sizes[random() % 6]});
  }
  // Mapped a page at a time.
  const size_t page = MappedWindow::PageSize();
  for (int round = 0; round < 40; ++round) {
    std::string input(page + random() % (3 * page), ' ');
    for (char& c : input) c = alphabet[random() % 9];
    const MatchMode mode = std::array{mmLeftEnd, mmRightEnd, mmAnywhere}[random() % 3];
    runs.push_back({input, {mode, texts[random() % 8]}, block_sizes[random() % 6] * 50, page});
  }

  for (const Run& run : runs) {
    SCOPED_TRACE(testing::PrintToString(run.input) + ", text " +
                 testing::PrintToString(run.condition.Text) + ", mode " +
                 std::to_string(static_cast<int>(run.condition.Mode)) + ", block size " +
                 std::to_string(run.block_size) + ", window " + std::to_string(run.window_size));
    // Fresh files each run: emptying a file on ext4 costs a flush at its close.
    for (const char* name : {"whole-extract.txt", "whole-other.txt", "whole-match.txt", "in.txt",
                             "extract.txt", "match.txt", "other.txt"}) {
      ::unlink(Path(name).c_str());
    }
    // The whole-file path: each result written over its own copy of the input.
    WriteFile(Path("whole-extract.txt"), run.input);
    const int32_t whole_extracted =
        ExtractMatching(work_list_, match_file_, Path("whole-extract.txt"),
                        Path("whole-extract.txt"), run.condition);
    WriteFile(Path("whole-other.txt"), run.input);
    const SeparateCounts whole_counts =
        SeparateByCondition(work_list_, match_file_, no_match_file_, Path("whole-other.txt"),
                            Path("whole-match.txt"), Path("whole-other.txt"), run.condition);

    WriteFile(Path("in.txt"), run.input);
    {
      BlockReader input(Path("in.txt"), run.block_size, run.window_size);
      ASSERT_EQ(ExtractFromReader(input, match_file_, Path("extract.txt"), run.condition),
                whole_extracted);
    }
    ASSERT_EQ(ReadFile(Path("extract.txt")), ReadFile(Path("whole-extract.txt")));
    {
      BlockReader input(Path("in.txt"), run.block_size, run.window_size);
      const SeparateCounts counts = SeparateFromReader(
          input, match_file_, no_match_file_, Path("match.txt"), Path("other.txt"), run.condition);
      ASSERT_EQ(counts.Matching, whole_counts.Matching);
      ASSERT_EQ(counts.NonMatching, whole_counts.NonMatching);
    }
    ASSERT_EQ(ReadFile(Path("match.txt")), ReadFile(Path("whole-match.txt")));
    ASSERT_EQ(ReadFile(Path("other.txt")), ReadFile(Path("whole-other.txt")));
  }
}

}  // namespace
}  // namespace tovrin
