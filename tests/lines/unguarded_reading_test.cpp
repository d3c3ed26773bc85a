// The core alone, as a program that installs no bus-error guard uses it: it maps no file, reads
// instead with the same results, and leaves the process's signal handlers and locale as they were.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <unistd.h>

#include <algorithm>
#include <clocale>
#include <string>

#include "lines/block_reader.h"
#include "lines/line_list.h"
#include "lines/line_writer.h"
#include "lines/mapped_window.h"
#include "lines/match_condition.h"
#include "lines/operations.h"
#include "test_files.h"

namespace tovrin {
namespace {

TEST(UnguardedReadingTest, ReadsWhatWouldBeMappedAndSetsNothingProcessWide) {
  struct sigaction bus_before {
  }, segv_before{};
  ASSERT_EQ(::sigaction(SIGBUS, nullptr, &bus_before), 0);
  ASSERT_EQ(::sigaction(SIGSEGV, nullptr, &segv_before), 0);
  const std::string locale_before = std::setlocale(LC_ALL, nullptr);

  test::TempDir dir;
  const size_t page = MappedWindow::PageSize();
  std::string text;
  for (int i = 0; text.size() < 3 * page; ++i) text += "line " + std::to_string(i) + "\n";
  test::WriteFile(dir / "in.txt", text);

  EXPECT_FALSE(MappedWindow::MappingAllowed());
  {
    const int fd = ::open((dir / "in.txt").c_str(), O_RDONLY | O_CLOEXEC);
    ASSERT_GE(fd, 0);
    MappedWindow window;
    EXPECT_EQ(window.Map(fd, 0, page), ENOTSUP);
    EXPECT_FALSE(window.IsMapped());
    ::close(fd);
  }
  BlockReader reader(dir / "in.txt", text.size(), page);
  EXPECT_FALSE(reader.Mapped());
  std::string read;
  std::string_view block;
  while (reader.Next(block)) read += block;
  EXPECT_EQ(read, text);

  // The operations, dedup included, over a file of a window's size.
  std::string large;
  while (large.size() < BlockReader::kDefaultWindowSize) large += text;
  test::WriteFile(dir / "large.txt", large);
  LineList work_list, count_list;
  LineWriter match_file, no_match_file;
  EXPECT_GT(SeparateByCondition(work_list, match_file, no_match_file, dir / "large.txt",
                                dir / "m.txt", dir / "o.txt", MatchCondition(mmAnywhere, "7"))
                .Matching,
            0);
  RemoveDuplicates(work_list, count_list, dir / "large.txt", [](const DuplicateCounts&) {});
  // Every line of `text` once, with CR LF.
  EXPECT_EQ(test::ReadFile(dir / "large.txt").size(),
            text.size() + static_cast<size_t>(std::count(text.begin(), text.end(), '\n')));

  struct sigaction bus_after {
  }, segv_after{};
  ASSERT_EQ(::sigaction(SIGBUS, nullptr, &bus_after), 0);
  ASSERT_EQ(::sigaction(SIGSEGV, nullptr, &segv_after), 0);
  EXPECT_EQ(bus_after.sa_handler, bus_before.sa_handler);
  EXPECT_EQ(segv_after.sa_handler, segv_before.sa_handler);
  EXPECT_EQ(std::setlocale(LC_ALL, nullptr), locale_before);
}

}  // namespace
}  // namespace tovrin
