#include "lines/match_condition.h"

#include <gtest/gtest.h>

#include <string>

namespace tovrin {
namespace {

struct MatchCase {
  std::string text;
  std::string line;
  bool left;
  bool right;
  bool anywhere;
};

TEST(MatchConditionTest, EachModeAgainstTable) {
  const MatchCase cases[] = {
      {"ab", "abab", true, true, true},
      {"ab", "xaby", false, false, true},
      {"ab", "ab", true, true, true},
      {"ab", "a", false, false, false},
      {"ab", "", false, false, false},
      {"ab", "ba", false, false, false},
      // A line equal to the start of a longer text is still too short.
      {"abc", "ab", false, false, false},
      // An empty text begins and ends every line, the empty one included, but occurs in none.
      {"", "", true, true, false},
      {"", "anything", true, true, false},
      // Bytes, not letters: case and spaces count.
      {"Ab", "ab", false, false, false},
      {"ab ", "ab", false, false, false},
      {" ab", " ab\t", true, false, true},
      // A match may start at the second byte of a double-byte character.
      {"\x41\xC4\xE3", "\xB0\x41\xC4\xE3", false, true, true},
      // Zero and high bytes compare like any other.
      {std::string("a\0b", 3), std::string("xa\0b", 4), false, true, true},
      {"\xFF", "\xFE\xFF", false, true, true},
      // A first byte that recurs before the match, in a short line and in a long one.
      {"aab", "aaab", false, true, true},
      {"aab", "aaaa", false, false, false},
      {"aab", std::string(5000, 'a') + "b", false, true, true},
      {"aab", std::string(5000, 'a') + "ba", false, false, true},
      {"aab", std::string(5000, 'a'), false, false, false},
  };
  for (const MatchCase& c : cases) {
    SCOPED_TRACE("text '" + c.text + "', line '" + c.line + "'");
    EXPECT_EQ(MatchCondition(mmLeftEnd, c.text).Matches(c.line), c.left);
    EXPECT_EQ(MatchCondition(mmRightEnd, c.text).Matches(c.line), c.right);
    EXPECT_EQ(MatchCondition(mmAnywhere, c.text).Matches(c.line), c.anywhere);
  }
}

}  // namespace
}  // namespace tovrin
