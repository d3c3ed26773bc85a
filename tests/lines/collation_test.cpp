#include "lines/collation.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <random>
#include <string>
#include <vector>

#include "lines/line_list.h"
#include "lines/locale_env.h"
#include "test_files.h"

namespace tovrin {
namespace {

TEST(CollationTest, WhatIsEqualAndWhatIsNot) {
  Collation english("en_US", "UTF-8");
  struct Row {
    std::string a, b;
    bool equal;
  };
  const Row rows[] = {
      {"Apple", "APPLE", true},
      {"\xC3\x89"
       "COLE",
       "\xC3\xA9"
       "cole",
       true},                            // ÉCOLE / école
      {"\xD0\x96", "\xD0\xB6", true},    // Ж / ж
      {"\xEF\xBC\xA1", "A", false},      // fullwidth Ａ / A
      {"\xC3\xA9", "e\xCC\x81", false},  // é composed / decomposed
      {"ab",
       "a\xE2\x80\x8B"
       "b",
       false},                                  // with a zero-width space
      {"x\xFF", "x\xFE", false},                // two undecodable bytes
      {"x\xC3", "x", false},                    // a truncated sequence
      {"\xC0\xAF", "/", false},                 // an overlong "/"
      {"\xED\xA0\x80", "\xED\xA0\x81", false},  // encoded surrogates
      {"a b", "ab", false},
      {"", "", true},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.a + " | " + row.b);
    int forward = english.Compare(row.a, row.b);
    int backward = english.Compare(row.b, row.a);
    EXPECT_EQ(forward == 0, row.equal);
    EXPECT_EQ(forward, -backward);
  }
}

TEST(CollationTest, LocaleOrders) {
  Collation chinese("zh_CN", "UTF-8");
  // Pinyin: a, li, wang, zhang.
  const std::vector<std::string> pinyin = {"\xE9\x98\xBF", "\xE6\x9D\x8E", "\xE7\x8E\x8B",
                                           "\xE5\xBC\xA0"};
  for (size_t i = 0; i + 1 < pinyin.size(); ++i)
    EXPECT_LT(chinese.Compare(pinyin[i], pinyin[i + 1]), 0);

  Collation root("", "UTF-8");
  EXPECT_LT(root.Compare("apple", "Banana"), 0);  // letters, not bytes: 'B' < 'a' as bytes
  EXPECT_LT(root.Compare("", "0"), 0);
  EXPECT_LT(root.Compare("\xC3\xA9", "f"), 0);  // é sorts with e
}

TEST(CollationTest, LocaleNamesFromTheEnvironment) {
  struct Row {
    const char* name;
    const char* code_set;
    const char* collation;
  };
  const Row rows[] = {
      {"zh_CN.UTF-8", "UTF-8", "zh_CN"},
      {"zh_CN.GB18030", "GB18030", "zh_CN"},
      {"en_US.utf8@euro", "UTF-8", "en_US"},
      {"C", "UTF-8", ""},
      {"POSIX", "UTF-8", ""},
      {"", "UTF-8", ""},
      {"C.UTF-8", "UTF-8", ""},
      {"zh_CN.gbk", "GBK", "zh_CN"},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    EXPECT_EQ(CodeSetOfLocaleName(row.name), row.code_set);
    EXPECT_EQ(CollationIdOfLocaleName(row.name), row.collation);
  }
}

TEST(CollationTest, Gb18030FileIsSortedWithItsBytesKept) {
  Collation chinese("zh_CN", "GB18030");
  test::TempDir dir;
  // zhang, li, fullwidth A, b, a, wang, B, an undecodable byte; in GB18030.
  test::WriteFile(dir / "gb.txt",
                  "\xD5\xC5\r\n\xC0\xEE\r\n\xA3\xC1\r\nb\r\n\xB0\xA2\r\n\xCD\xF5\r\nB\r\n\x80\r\n");
  LineList list(chinese);
  list.SwitchToSorted();
  list.LoadLines(dir / "gb.txt");
  std::vector<std::string> lines;
  for (int32_t i = 0; i < list.LineCount(); ++i) lines.emplace_back(list.LineAt(i));
  // The Chinese locale puts Han characters (in pinyin order) before Latin letters; fullwidth A
  // sorts with a, before b; B is dropped as b's duplicate.
  EXPECT_EQ(lines, (std::vector<std::string>{"\xB0\xA2", "\xC0\xEE", "\xCD\xF5", "\xD5\xC5",
                                             "\xA3\xC1", "b", "\x80"}));
}

// Lines drawn from pieces that stress the collation: case variants, accents in both forms,
// width variants, Chinese, undecodable bytes, spaces and empty lines.
std::vector<std::string> RandomLines(std::mt19937& random, size_t count) {
  const std::vector<std::string> pieces = {"a",
                                           "A",
                                           "b",
                                           "B",
                                           "z",
                                           "\xC3\xA9",
                                           "\xC3\x89",
                                           "e\xCC\x81",
                                           "\xEF\xBC\xA1",
                                           " ",
                                           "-",
                                           "1",
                                           "\xE5\xBC\xA0",
                                           "\xE6\x9D\x8E",
                                           "\xFF",
                                           "\xC3",
                                           "\xE2\x80\x8B",
                                           "\xC3\x9F",
                                           "ss",
                                           "\xCE\xA3",
                                           "\xCF\x82",
                                           "\xCF\x83"};
  std::vector<std::string> lines;
  for (size_t i = 0; i < count; ++i) {
    std::string line;
    size_t length = random() % 4;
    for (size_t k = 0; k < length; ++k) line += pieces[random() % pieces.size()];
    lines.push_back(line);
  }
  return lines;
}

// Loading a file into a sorted list (one sort over keys) must give exactly what inserting its
// lines one by one by bisection gives.
TEST(CollationTest, BulkSortedLoadEqualsBisectionInsertion) {
  test::TempDir dir;
  for (const char* locale : {"en_US", "zh_CN", ""}) {
    SCOPED_TRACE(locale);
    Collation collation(locale, "UTF-8");
    std::mt19937 random(7);
    for (size_t count : {50u, 3000u, 40000u}) {
      std::vector<std::string> lines = RandomLines(random, count);
      std::string file;
      for (const auto& line : lines) file += line + "\n";
      test::WriteFile(dir / "random.txt", file);

      LineList bulk(collation);
      bulk.SwitchToSorted();
      bulk.LoadLines(dir / "random.txt");

      LineList one_by_one(collation);
      one_by_one.SwitchToSorted();
      for (const auto& line : lines) one_by_one.AddLine(line);

      ASSERT_EQ(bulk.LineCount(), one_by_one.LineCount());
      for (int32_t i = 0; i < bulk.LineCount(); ++i) {
        ASSERT_EQ(bulk.LineAt(i), one_by_one.LineAt(i)) << "at " << i;
        if (i > 0) {
          ASSERT_LT(collation.Compare(bulk.LineAt(i - 1), bulk.LineAt(i)), 0);
        }
      }
    }
  }
}

}  // namespace
}  // namespace tovrin
