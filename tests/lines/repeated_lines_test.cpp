#include "lines/repeated_lines.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace tovrin {
namespace {

std::vector<uint32_t> FirstOf(const std::vector<std::string>& lines,
                              AsciiCase ascii_case = AsciiCase::kAsciiLines) {
  return PossiblyDistinctLines([&](size_t i) { return std::string_view(lines[i]); }, lines.size(),
                               ascii_case);
}

// Only ASCII letters meet their other case; the bytes around A-Z and a-z ('@', '[', '`', '{'),
// other bytes and lines that differ anywhere past eight bytes stay apart. Lines with other bytes
// meet their ASCII letters' other case in UTF-8 text only: in GB18030 "\x81\x41" and "\x81\x61"
// are two different characters. Where bytes below 0x80 are not ASCII (HZ's "~{AA~}" and "~{aa~}",
// EBCDIC's "A" and "a"), only identical lines are repeats.
TEST(RepeatedLinesTest, DropsLaterLinesEqualInBytesOrInAsciiLetterCase) {
  struct Case {
    std::string a, b;
    bool repeat;
    bool repeat_in_utf8;
  };
  const Case cases[] = {
      {"Smith, John", "sMITH, jOHN", true, true},
      {"", "", true, true},
      {"@[`{", "@[`{", true, true},
      {"@", "`", false, false},
      {"[", "{", false, false},
      {"a-much-longer-line-Z", "A-MUCH-LONGER-LINE-z", true, true},
      {"a-much-longer-line-1", "a-much-longer-line-2", false, false},
      {"\xC3\x89", "\xC3\x89", true, true},
      {"\xC3\x89", "\xC3\xA9", false, false},  // left to the collation
      {"M\xC3\xBCller", "m\xC3\xBCller", false, true},
      {"\x81\x41", "\x81\x61", false, true},
      {"\xE4\xB8\xAD-Ab", "\xE4\xB8\xAD-aB", false, true},
      {"ab", "ab ", false, false},
      {"~{AA~}", "~{aa~}", true, true},
  };
  for (const Case& c : cases) {
    for (AsciiCase ascii_case : {AsciiCase::kAsciiLines, AsciiCase::kAnyLine, AsciiCase::kNever}) {
      SCOPED_TRACE(c.a + " | " + c.b + " in case mode " +
                   std::to_string(static_cast<int>(ascii_case)));
      const bool repeat = ascii_case == AsciiCase::kAnyLine      ? c.repeat_in_utf8
                          : ascii_case == AsciiCase::kAsciiLines ? c.repeat
                                                                 : c.a == c.b;
      const std::vector<uint32_t> expected =
          repeat ? std::vector<uint32_t>{0, 2} : std::vector<uint32_t>{0, 1, 2};
      EXPECT_EQ(FirstOf({c.a, c.b, "x"}, ascii_case), expected);
    }
  }
}

// Many lines, hashed on two threads: the first of each group survives, the rest go.
TEST(RepeatedLinesTest, KeepsTheFirstOfEachGroupAmongMany) {
  std::vector<std::string> lines;
  for (int i = 0; i < 60000; ++i) {
    std::string line = "item " + std::to_string(i % 25000);
    if (i >= 25000 && i % 2 == 0) line = "ITEM " + std::to_string(i % 25000);
    lines.push_back(line);
  }
  std::vector<uint32_t> expected(25000);
  for (uint32_t i = 0; i < 25000; ++i) expected[i] = i;
  EXPECT_EQ(FirstOf(lines), expected);
}

// Many equal lines fall in one bucket, whose table grows with the tags it meets: one line is kept
// whatever the count, and the lines after a flood of equal ones are still told apart.
TEST(RepeatedLinesTest, AFloodOfEqualLinesKeepsOneAndTheRestApart) {
  std::vector<std::string> lines(300000, "a");
  for (int i = 0; i < 100000; ++i) lines.push_back(std::to_string(i % 70000));
  std::vector<uint32_t> expected{0};
  for (uint32_t i = 0; i < 70000; ++i) expected.push_back(300000 + i);
  EXPECT_EQ(FirstOf(lines), expected);
  EXPECT_EQ(FirstOf(lines, AsciiCase::kNever), expected);
}

}  // namespace
}  // namespace tovrin
