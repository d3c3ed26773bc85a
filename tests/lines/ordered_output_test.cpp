#include "lines/ordered_output.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <stdexcept>
#include <string>
#include <vector>

#include "lines/line_spans.h"

namespace tovrin {
namespace {

struct Store {
  std::string bytes;
  LineSpans spans;
  std::vector<std::string> lines;
};

Store MakeStore(size_t count) {
  Store store;
  for (size_t i = 0; i < count; ++i) {
    std::string line = "line " + std::to_string(i * 7919 % 100003) + std::string(i % 40, 'x');
    store.spans.PushBack(store.bytes.size(), line.size());
    store.bytes += line;
    store.lines.push_back(line);
  }
  return store;
}

// Small lists are written here, large ones gathered on two threads: the same bytes in the given
// order, a line may be left out, and the counts reported grow to the whole.
TEST(OrderedOutputTest, WritesTheLinesInTheGivenOrder) {
  for (size_t count : {0, 1, 1000, 100003}) {
    SCOPED_TRACE(count);
    const Store store = MakeStore(count);
    std::vector<uint32_t> order;
    for (size_t i = count; i-- > 0;) {
      if (i % 3 != 1) order.push_back(static_cast<uint32_t>(i));
    }
    std::string expected;
    for (uint32_t index : order) expected += store.lines[index] + "\r\n";

    std::string written;
    std::vector<size_t> reports;
    WriteLinesInOrder(
        store.bytes.data(), store.spans, order, [&](std::string_view piece) { written += piece; },
        [&](size_t lines) { reports.push_back(lines); });
    EXPECT_EQ(written, expected);
    EXPECT_TRUE(std::is_sorted(reports.begin(), reports.end()));
    if (!order.empty()) {
      EXPECT_EQ(reports.back(), order.size());
    }
  }
}

// A sink that fails, or a report that stops the work, ends the writing with that error at once,
// whichever thread gathered the piece.
TEST(OrderedOutputTest, AnErrorEndsTheWriting) {
  const Store store = MakeStore(200000);
  std::vector<uint32_t> order(store.lines.size());
  for (uint32_t i = 0; i < order.size(); ++i) order[i] = i;
  for (int failing_piece : {0, 1, 4}) {
    SCOPED_TRACE(failing_piece);
    int pieces = 0;
    EXPECT_THROW(WriteLinesInOrder(store.bytes.data(), store.spans, order,
                                   [&](std::string_view) {
                                     if (pieces++ == failing_piece) {
                                       throw std::runtime_error("disk full");
                                     }
                                   }),
                 std::runtime_error);
    EXPECT_EQ(pieces, failing_piece + 1);
  }
  int reports = 0;
  EXPECT_THROW(WriteLinesInOrder(
                   store.bytes.data(), store.spans, order, [](std::string_view) {},
                   [&](size_t) {
                     if (++reports == 3) throw std::logic_error("stop");
                   }),
               std::logic_error);
  EXPECT_EQ(reports, 3);
}

}  // namespace
}  // namespace tovrin
