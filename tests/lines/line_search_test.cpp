#include "lines/line_search.h"

#include <gtest/gtest.h>

#include <random>
#include <string>

namespace tovrin {
namespace {

// The vector filters against std::string_view::find, with hits and near-hits at every offset of
// their 16-, 32- and 64-byte steps and in the tail after them; texts with a byte above 0x7f are
// filtered on a third byte too.
TEST(LineSearchTest, FindTextAndFindLineEndAgreeWithPlainSearches) {
  std::mt19937 random(3);
  const char alphabet[] = "aab\xe5\r\n";
  for (int round = 0; round < 20000; ++round) {
    std::string bytes(random() % 300, ' ');
    for (char& c : bytes) c = alphabet[random() % 6];
    std::string text(1 + random() % 6, ' ');
    for (char& c : text) c = "ab\xe5"[random() % (round % 2 ? 3 : 2)];
    const size_t from = bytes.empty() ? 0 : random() % (bytes.size() + 1);
    SCOPED_TRACE(testing::PrintToString(bytes) + " " + text + " from " + std::to_string(from));
    ASSERT_EQ(FindText(bytes, text, from), std::string_view(bytes).find(text, from));
    const size_t end = std::string_view(bytes).find_first_of("\r\n", from);
    ASSERT_EQ(FindLineEnd(bytes, from), end == std::string_view::npos ? bytes.size() : end);
  }
}

}  // namespace
}  // namespace tovrin
