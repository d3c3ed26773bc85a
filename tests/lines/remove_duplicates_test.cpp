#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/stat.h>

#include <optional>
#include <random>
#include <string>
#include <utility>
#include <vector>

#include "lines/collation.h"
#include "lines/errors.h"
#include "lines/operations.h"
#include "lines/sorted_order.h"
#include "test_files.h"

namespace tovrin {
namespace {

class RemoveDuplicatesTest : public ::testing::Test {
 protected:
  // Runs the operation within `budget` bytes (0: the default) and gives the counts it handed
  // over, if any. The lists hold nothing afterwards, and no temporary file is left.
  std::optional<DuplicateCounts> Run(const std::string& path, uint64_t budget = 0,
                                     const Progress& progress = {}) {
    handed_over_.reset();
    const std::string before = test::ListFolder(runs_.Path());
    try {
      RemoveDuplicates(
          work_, count_, path,
          [&](const DuplicateCounts& c) {
            EXPECT_FALSE(handed_over_.has_value()) << "counts handed over twice";
            handed_over_ = c;
          },
          progress, DuplicateRemovalOptions{budget, runs_.Path()});
    } catch (...) {
      ExpectNothingKept(before);
      throw;
    }
    ExpectNothingKept(before);
    return handed_over_;
  }

  void ExpectNothingKept(const std::string& folder_before) {
    EXPECT_EQ(work_.LineCount(), 0);
    EXPECT_EQ(count_.LineCount(), 0);
    EXPECT_EQ(test::ListFolder(runs_.Path()), folder_before);
  }

  // The default (all in memory), stretches of one line each, and a few lines each.
  static constexpr uint64_t kBudgets[] = {0, 1, 300};

  std::optional<DuplicateCounts> handed_over_;

  Collation english_{"en_US", "UTF-8"};
  LineList work_{english_};
  LineList count_{english_};
  test::TempDir dir_;
  test::TempDir runs_;  // the temporary folder
};

TEST_F(RemoveDuplicatesTest, RewritesTheFileSortedWithoutDuplicates) {
  struct Row {
    std::string before;
    int32_t lines_before, lines_after;
    std::string after;
  };
  const Row rows[] = {
      {"b\r\na\r\nB\r\n", 3, 2, "a\r\nb\r\n"},
      {"x\r\ny", 2, 2, "x\r\ny\r\n"},
      {"", 0, 0, ""},
      {"\r\n\r\n\r\n", 3, 1, "\r\n"},
      {"c\nb\na\n", 3, 3, "a\r\nb\r\nc\r\n"},
      {"x\n\ry\n\r", 4, 3, "\r\nx\r\ny\r\n"},
      {"Apple\r\nAPPLE\r\n", 2, 1, "Apple\r\n"},
      {"\xC3\x89"
       "cole\r\n\xC3\xA9"
       "cole\r\necole\r\n",
       3, 2,
       "ecole\r\n\xC3\x89"
       "cole\r\n"},
  };
  std::string path = dir_ / "list.txt";
  for (uint64_t budget : kBudgets) {
    for (const Row& row : rows) {
      SCOPED_TRACE(testing::PrintToString(row.before) + " budget " + std::to_string(budget));
      test::WriteFile(path, row.before);
      auto counts = Run(path, budget);
      ASSERT_TRUE(counts.has_value());
      EXPECT_EQ(counts->LinesBefore, row.lines_before);
      EXPECT_EQ(counts->LinesAfter, row.lines_after);
      EXPECT_EQ(test::ReadFile(path), row.after);

      // Its own output is a fixed point.
      counts = Run(path, budget);
      EXPECT_EQ(counts->LinesBefore, row.lines_after);
      EXPECT_EQ(counts->LinesAfter, row.lines_after);
      EXPECT_EQ(test::ReadFile(path), row.after);
    }
  }
  EXPECT_TRUE(work_.IsSorted());
  EXPECT_FALSE(count_.IsSorted());
}

TEST_F(RemoveDuplicatesTest, FailuresLeaveTheFileAlone) {
  std::string missing = dir_ / "missing.txt";
  bool called = false;
  try {
    RemoveDuplicates(work_, count_, missing, [&](const DuplicateCounts&) { called = true; });
    ADD_FAILURE() << "no error";
  } catch (const Error& error) {
    EXPECT_EQ(std::string(error.what()), "Cannot open file " + missing);
  }
  EXPECT_FALSE(called);

  // A read-only file: both counts are handed over, then the write-back is refused.
  std::string read_only = dir_ / "read-only.txt";
  test::WriteFile(read_only, "b\r\na\r\nB\r\n");
  ASSERT_EQ(::chmod(read_only.c_str(), 0444), 0);
  for (uint64_t budget : kBudgets) {
    SCOPED_TRACE("budget " + std::to_string(budget));
    try {
      Run(read_only, budget);
      ADD_FAILURE() << "no error";
    } catch (const Error& error) {
      EXPECT_EQ(std::string(error.what()), "Cannot create file " + read_only);
    }
    ASSERT_TRUE(handed_over_.has_value());
    EXPECT_EQ(handed_over_->LinesBefore, 3);
    EXPECT_EQ(handed_over_->LinesAfter, 2);
    EXPECT_EQ(test::ReadFile(read_only), "b\r\na\r\nB\r\n");
  }
}

// A temporary folder that cannot take the runs is named in the error, with the reason; the file
// keeps its content. A file that fits in memory never needs one.
TEST_F(RemoveDuplicatesTest, ATemporaryFolderThatFailsIsNamedWithTheReason) {
  const std::string path = dir_ / "list.txt";
  const std::string content = "b\r\na\r\nB\r\n";
  const std::string not_a_folder = dir_ / "plain-file";
  test::WriteFile(not_a_folder, "");
  const std::pair<std::string, std::string> folders[] = {
      {dir_ / "missing", "No such file or directory"},
      {not_a_folder, "Not a directory"},
  };
  for (const auto& [folder, reason] : folders) {
    test::WriteFile(path, content);
    try {
      RemoveDuplicates(work_, count_, path, {}, {}, DuplicateRemovalOptions{1, folder});
      ADD_FAILURE() << "no error";
    } catch (const FileError& error) {
      EXPECT_EQ(std::string(error.what()),
                "Cannot create a temporary file in " + folder + ": " + reason);
    }
    EXPECT_EQ(test::ReadFile(path), content);
    RemoveDuplicates(work_, count_, path, {}, {}, DuplicateRemovalOptions{0, folder});
    EXPECT_EQ(test::ReadFile(path), "a\r\nb\r\n");
  }
}

// Random lists: every budget gives the bytes and counts of the all-in-memory run. Small budgets
// write many runs and merge them in several passes; lines longer than a run's buffer, lines that
// tie in their keys, and repeats that differ in case or accents are all there.
TEST_F(RemoveDuplicatesTest, EveryBudgetGivesTheSameResultAsMemory) {
  const char* const pieces[] = {
      "a", "A",        "b",  "B", "e", "\xC3\xA9", "\xC3\x89",     "E",
      "z", "\xC3\x9F", "ss", "-", " ", "1",        "\xE4\xB8\xAD", "\xFF"};
  const char* const breaks[] = {"\n", "\r\n", "\r"};
  std::mt19937 random(20261213);
  const std::string path = dir_ / "list.txt";
  for (int round = 0; round < 12; ++round) {
    std::string text;
    const int lines = static_cast<int>(random() % 400);
    for (int i = 0; i < lines; ++i) {
      const size_t length = random() % 16 == 0 ? 5000 + random() % 3000 : random() % 5;
      for (size_t k = 0; k < length; ++k) text += pieces[random() % std::size(pieces)];
      text += breaks[random() % std::size(breaks)];
    }
    if (random() % 2 == 0 && !text.empty()) text.pop_back();  // no break at the end
    SCOPED_TRACE("round " + std::to_string(round) + ", " + std::to_string(text.size()) + " bytes");

    test::WriteFile(path, text);
    const std::optional<DuplicateCounts> in_memory = Run(path);
    ASSERT_TRUE(in_memory.has_value());
    const std::string expected = test::ReadFile(path);
    for (uint64_t budget : {1, 700, 4000, 30000}) {
      SCOPED_TRACE("budget " + std::to_string(budget));
      test::WriteFile(path, text);
      const std::optional<DuplicateCounts> counts = Run(path, budget);
      ASSERT_TRUE(counts.has_value());
      EXPECT_EQ(counts->LinesBefore, in_memory->LinesBefore);
      EXPECT_EQ(counts->LinesAfter, in_memory->LinesAfter);
      EXPECT_TRUE(test::ReadFile(path) == expected);
    }
  }
}

// A list large enough that its lines are found and written on two threads, in one stretch and in
// several, with every kind of line end at block boundaries: the order that sorting the lines one
// by one gives.
TEST_F(RemoveDuplicatesTest, LargeListsGiveTheOrderOfSortingLineByLine) {
  const char* const breaks[] = {"\n", "\r\n", "\r"};
  std::mt19937 random(1213);
  std::string text;
  std::vector<std::string> lines;
  for (int i = 0; i < 600000; ++i) {
    std::string line = std::to_string(random() % 400000);
    if (random() % 3 == 0) line = "X" + line;
    if (random() % 5 == 0) line = "x" + line;
    lines.push_back(line);
    text += line + breaks[random() % std::size(breaks)];
  }
  const std::vector<std::string_view> views(lines.begin(), lines.end());
  std::string expected;
  for (uint32_t index : SortedOrder(english_, views, true)) expected += lines[index] + "\r\n";

  const std::string path = dir_ / "large.txt";
  for (uint64_t budget : {uint64_t{0}, uint64_t{16} << 20}) {
    SCOPED_TRACE("budget " + std::to_string(budget));
    test::WriteFile(path, text);
    const std::optional<DuplicateCounts> counts = Run(path, budget);
    ASSERT_TRUE(counts.has_value());
    EXPECT_EQ(counts->LinesBefore, 600000);
    EXPECT_TRUE(test::ReadFile(path) == expected);
  }
}

// Thousands of runs under a limit of 64 open files: the runs share one temporary file.
TEST_F(RemoveDuplicatesTest, ManyRunsNeedFewFileDescriptors) {
  const std::string path = dir_ / "list.txt";
  std::string text;
  for (int i = 0; i < 3000; ++i) text += std::to_string(2999 - i) + (i % 2 ? "\n" : "\nX\n");
  test::WriteFile(path, text);
  struct rlimit saved;
  ASSERT_EQ(::getrlimit(RLIMIT_NOFILE, &saved), 0);
  struct rlimit low = saved;
  low.rlim_cur = 64;
  ASSERT_EQ(::setrlimit(RLIMIT_NOFILE, &low), 0);
  std::optional<DuplicateCounts> counts;
  try {
    counts = Run(path, 1);
  } catch (const Error& error) {
    ADD_FAILURE() << error.what();
  }
  ::setrlimit(RLIMIT_NOFILE, &saved);
  ASSERT_TRUE(counts.has_value());
  EXPECT_EQ(counts->LinesBefore, 4500);
  EXPECT_EQ(counts->LinesAfter, 3001);
}

// Progress ends at its total; a stop at any report before the write-back leaves the file as it
// was.
TEST_F(RemoveDuplicatesTest, ReportsProgressAndStopsBeforeTheWriteBack) {
  const std::string path = dir_ / "list.txt";
  const std::string content = "b\r\na\r\nB\r\nc\r\n";
  for (uint64_t budget : kBudgets) {
    SCOPED_TRACE("budget " + std::to_string(budget));
    test::WriteFile(path, content);
    std::vector<std::pair<uint64_t, uint64_t>> reports;
    Run(path, budget, [&](uint64_t done, uint64_t total) {
      EXPECT_TRUE(reports.empty() ||
                  (reports.back().first <= done && reports.back().second == total));
      reports.emplace_back(done, total);
      return true;
    });
    ASSERT_GE(reports.size(), 3u);
    EXPECT_EQ(reports.back().first, reports.back().second);
    EXPECT_EQ(test::ReadFile(path), "a\r\nb\r\nc\r\n");

    // Stopping at each report in turn; the last one comes after the write-back, when there is
    // nothing left to stop.
    for (size_t stop_at = 1; stop_at < reports.size(); ++stop_at) {
      test::WriteFile(path, content);
      size_t calls = 0;
      EXPECT_THROW(Run(path, budget, [&](uint64_t, uint64_t) { return ++calls < stop_at; }),
                   OperationStopped)
          << "stop at report " << stop_at;
      EXPECT_EQ(test::ReadFile(path), content);
    }
  }
}

}  // namespace
}  // namespace tovrin
