// Conditions beyond one text compared byte for byte: letter case ignored in each code set, and
// many texts at once. The block search must give what testing each line on its own gives.
#include "lines/text_matchers.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "lines/line_splitter.h"

namespace tovrin {
namespace {

// The matching lines of `block`, by the block search, after checking that it agrees with the
// line-by-line test and hands over every line once, in order.
class Collect : public LineSink {
 public:
  void Matching(std::string_view line) override {
    matching.emplace_back(line);
    all.emplace_back(line);
  }
  void Others(std::string_view lines) override {
    ForEachLine(lines, [&](size_t o, size_t n) { all.emplace_back(lines.substr(o, n)); });
  }
  std::vector<std::string> matching, all;
};

std::vector<std::string> MatchingLines(BlockMatcher& matcher, const std::string& block) {
  Collect collect;
  matcher.Scan(block, collect);
  std::vector<std::string> lines, one_by_one;
  ForEachLine(block, [&](size_t o, size_t n) {
    lines.push_back(block.substr(o, n));
    if (matcher.Matches(lines.back())) one_by_one.push_back(lines.back());
  });
  EXPECT_EQ(collect.all, lines);
  EXPECT_EQ(collect.matching, one_by_one);
  return collect.matching;
}

struct FoldCase {
  const char* name;
  const char* code_set;
  MatchMode mode;
  std::string text;
  std::string lines;  // separated by "\n"
  std::vector<std::string> expected;
};

TEST(TextMatchersTest, IgnoredCaseFoldsTheDecodedTextInTheCodeSet) {
  const std::vector<FoldCase> cases = {
      {"ASCII",
       "UTF-8",
       mmAnywhere,
       "lincoln",
       "Lincoln Ave\nLINCOLN\nlinco ln\nabraham lincoln",
       {"Lincoln Ave", "LINCOLN", "abraham lincoln"}},
      {"the text folded as well",
       "UTF-8",
       mmLeftEnd,
       "ÉCOLE",
       "école\nÉcole Normale\necole",
       {"école", "École Normale"}},
      {"sharp s is not ss", "UTF-8", mmAnywhere, "strasse", "STRASSE\nStraße\nstraẞe", {"STRASSE"}},
      // Capital sharp s (3 bytes) folds to ß (2 bytes): the line is folded on its own.
      {"a fold of another length", "UTF-8", mmRightEnd, "straße", "STRAẞE\nstrasse", {"STRAẞE"}},
      {"Kelvin sign is k", "UTF-8", mmAnywhere, "k", "\xE2\x84\xAA\nK\nx", {"\xE2\x84\xAA", "K"}},
      {"dotted and dotless i stay apart", "UTF-8", mmAnywhere, "i", "İ\nı\nI", {"I"}},
      {"no match inside a character",
       "UTF-8",
       mmAnywhere,
       "\x98\x80",
       "\xF0\x9F\x98\x80\n\x98\x80",
       {"\x98\x80"}},
      {"an undecodable byte stands for itself",
       "UTF-8",
       mmRightEnd,
       "\xFF",
       "a\xFF\nA\xFE",
       {"a\xFF"}},
      {"empty TEXT: contains nothing", "UTF-8", mmAnywhere, "", "a\n", {}},
      {"empty TEXT: begins every line", "UTF-8", mmLeftEnd, "", "a\n\nB", {"a", "", "B"}},
      // GB18030: full-width Ａ (A3 C1) folds to ａ (A3 E1); "@" is the second byte of 丂 (81 40).
      {"GB18030 full width",
       "GB18030",
       mmAnywhere,
       "\xA3\xC1",
       "x\xA3\xE1\n\xA3\xC1\nA",
       {"x\xA3\xE1", "\xA3\xC1"}},
      {"GB18030 no match inside a character", "GB18030", mmAnywhere, "@", "\x81\x40\n@", {"@"}},
      {"GB18030 ASCII", "GB18030", mmLeftEnd, "ABC", "abcd\nAbC\nab", {"abcd", "AbC"}},
      {"ISO-8859-1",
       "ISO-8859-1",
       mmAnywhere,
       "\xC9t\xC9",
       "\xE9t\xE9\n\xC9T\xC9\nete",
       {"\xE9t\xE9", "\xC9T\xC9"}},
  };
  for (const FoldCase& c : cases) {
    SCOPED_TRACE(c.name);
    auto matcher = FoldedTextMatcher(c.mode, c.text, c.code_set);
    EXPECT_EQ(MatchingLines(*matcher, c.lines), c.expected);
    // Many texts with the same one text and an empty one give the same, but for an empty TEXT,
    // which a list skips.
    if (c.text.empty()) continue;
    auto set = TextSetMatcher(c.mode, {"", c.text}, true, c.code_set);
    EXPECT_EQ(MatchingLines(*set, c.lines), c.expected);
  }
}

struct SetCase {
  const char* name;
  MatchMode mode;
  std::vector<std::string> texts;
  std::string lines;
  std::vector<std::string> expected;
};

TEST(TextMatchersTest, ManyTextsMatchWhenAnyDoes) {
  const std::vector<SetCase> cases = {
      {"overlapping texts",
       mmAnywhere,
       {"he", "she", "hers", "his"},
       "ushers\nthis\nHE\nxhx\nsh\r\nahishe",
       {"ushers", "this", "ahishe"}},
      {"a text inside another", mmAnywhere, {"abcd", "bc"}, "abc\nxbcx\nabd", {"abc", "xbcx"}},
      {"prefixes of one another",
       mmLeftEnd,
       {"86", "8610", "861"},
       "8610\n85\n86\n8\n1861",
       {"8610", "86"}},
      {"suffixes of one another",
       mmRightEnd,
       {".com", "example.com", "m"},
       "a@example.com\nx.co\nm\nmx",
       {"a@example.com", "m"}},
      {"texts longer than lines", mmAnywhere, {"abcdefgh", "longer text"}, "abc\nlonger\n", {}},
      {"empty texts are skipped", mmLeftEnd, {"", ""}, "a\n\n", {}},
      {"no texts", mmAnywhere, {}, "a\n", {}},
      {"a text with a line end matches nothing", mmAnywhere, {"a\rb", "b"}, "a\rb\n", {"b"}},
      {"every line end", mmAnywhere, {"x"}, "x\r\n\r\nx\rx\n\nax", {"x", "x", "x", "ax"}},
      {"Chinese",
       mmAnywhere,
       {"洪山区", "武昌"},
       "武汉市洪山区\n汉阳区\n武昌区",
       {"武汉市洪山区", "武昌区"}},
  };
  for (const SetCase& c : cases) {
    SCOPED_TRACE(c.name);
    auto matcher = TextSetMatcher(c.mode, c.texts, false, "");
    EXPECT_EQ(MatchingLines(*matcher, c.lines), c.expected);
  }
}

}  // namespace
}  // namespace tovrin
