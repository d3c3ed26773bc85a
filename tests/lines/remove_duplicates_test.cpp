#include <gtest/gtest.h>
#include <sys/stat.h>

#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "lines/collation.h"
#include "lines/errors.h"
#include "lines/operations.h"
#include "test_files.h"

namespace tovrin {
namespace {

class RemoveDuplicatesTest : public ::testing::Test {
 protected:
  // Runs the operation and gives the counts it handed over, if any.
  std::optional<DuplicateCounts> Run(const std::string& path) {
    handed_over_.reset();
    RemoveDuplicates(work_, count_, path, [&](const DuplicateCounts& c) {
      EXPECT_FALSE(handed_over_.has_value()) << "counts handed over twice";
      handed_over_ = c;
    });
    return handed_over_;
  }

  std::optional<DuplicateCounts> handed_over_;

  Collation english_{"en_US", "UTF-8"};
  LineList work_{english_};
  LineList count_{english_};
  test::TempDir dir_;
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
  for (const Row& row : rows) {
    SCOPED_TRACE(testing::PrintToString(row.before));
    test::WriteFile(path, row.before);
    auto counts = Run(path);
    ASSERT_TRUE(counts.has_value());
    EXPECT_EQ(counts->LinesBefore, row.lines_before);
    EXPECT_EQ(counts->LinesAfter, row.lines_after);
    EXPECT_EQ(test::ReadFile(path), row.after);

    // Its own output is a fixed point.
    counts = Run(path);
    EXPECT_EQ(counts->LinesBefore, row.lines_after);
    EXPECT_EQ(counts->LinesAfter, row.lines_after);
    EXPECT_EQ(test::ReadFile(path), row.after);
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
  try {
    Run(read_only);
    ADD_FAILURE() << "no error";
  } catch (const Error& error) {
    EXPECT_EQ(std::string(error.what()), "Cannot create file " + read_only);
  }
  ASSERT_TRUE(handed_over_.has_value());
  EXPECT_EQ(handed_over_->LinesBefore, 3);
  EXPECT_EQ(handed_over_->LinesAfter, 2);
  EXPECT_EQ(test::ReadFile(read_only), "b\r\na\r\nB\r\n");
  EXPECT_EQ(work_.LineCount(), 2);
  EXPECT_EQ(count_.LineCount(), 3);
}

// Progress ends at its total; a stop at any report before the write-back leaves the file as it
// was.
TEST_F(RemoveDuplicatesTest, ReportsProgressAndStopsBeforeTheWriteBack) {
  const std::string path = dir_ / "list.txt";
  test::WriteFile(path, "b\r\na\r\nB\r\n");
  std::vector<std::pair<uint64_t, uint64_t>> reports;
  RemoveDuplicates(work_, count_, path, {}, [&](uint64_t done, uint64_t total) {
    reports.emplace_back(done, total);
    return true;
  });
  ASSERT_GE(reports.size(), 2u);
  EXPECT_EQ(reports.back().first, reports.back().second);
  EXPECT_EQ(test::ReadFile(path), "a\r\nb\r\n");

  // Stopping at each report in turn; the last one comes after the write-back, when there is
  // nothing left to stop.
  for (size_t stop_at = 1; stop_at < reports.size(); ++stop_at) {
    test::WriteFile(path, "b\r\na\r\nB\r\n");
    size_t calls = 0;
    EXPECT_THROW(RemoveDuplicates(work_, count_, path, {},
                                  [&](uint64_t, uint64_t) { return ++calls < stop_at; }),
                 OperationStopped)
        << "stop at report " << stop_at;
    EXPECT_EQ(test::ReadFile(path), "b\r\na\r\nB\r\n");
  }
}

}  // namespace
}  // namespace tovrin
