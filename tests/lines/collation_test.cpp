#include "lines/collation.h"

#include <gtest/gtest.h>
#include <unicode/ucol.h>
#include <unicode/uset.h>

#include <algorithm>
#include <cstdlib>
#include <memory>
#include <optional>
#include <random>
#include <string>
#include <utility>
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
      // A modifier chooses the script or the variant; "@euro" and ICU keywords change nothing.
      {"sr_RS.UTF-8@latin", "UTF-8", "sr_Latn_RS"},
      {"sr@latin", "UTF-8", "sr_Latn"},
      {"be_BY.UTF-8@latin", "UTF-8", "be_Latn_BY"},
      {"uz_UZ.UTF-8@cyrillic", "UTF-8", "uz_Cyrl_UZ"},
      {"ks_IN@devanagari", "UTF-8", "ks_Deva_IN"},
      {"tt_RU.UTF-8@iqtelif", "UTF-8", "tt_Latn_RU"},
      {"ca_ES.UTF-8@valencia", "UTF-8", "ca_ES_VALENCIA"},
      {"ca@valencia", "UTF-8", "ca__VALENCIA"},
      {"de_DE.ISO-8859-15@euro", "ISO-8859-15", "de_DE"},
      {"de_DE@collation=phonebook", "UTF-8", "de_DE"},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    EXPECT_EQ(CodeSetOfLocaleName(row.name), row.code_set);
    EXPECT_EQ(CollationIdOfLocaleName(row.name), row.collation);
  }
}

// Sets the locale variables for one test and puts the old values back.
class LocaleVariables {
 public:
  LocaleVariables(const char* lc_all, const char* lc_ctype, const char* lang) {
    for (const char* name : kNames) {
      const char* value = std::getenv(name);
      saved_.emplace_back(name,
                          value != nullptr ? std::optional<std::string>(value) : std::nullopt);
      ::unsetenv(name);
    }
    if (lc_all != nullptr) ::setenv("LC_ALL", lc_all, 1);
    if (lc_ctype != nullptr) ::setenv("LC_CTYPE", lc_ctype, 1);
    if (lang != nullptr) ::setenv("LANG", lang, 1);
  }
  ~LocaleVariables() {
    for (const auto& [name, value] : saved_) {
      if (value) {
        ::setenv(name.c_str(), value->c_str(), 1);
      } else {
        ::unsetenv(name.c_str());
      }
    }
  }

 private:
  static constexpr const char* kNames[] = {"LC_ALL", "LC_CTYPE", "LC_COLLATE", "LANG"};
  std::vector<std::pair<std::string, std::optional<std::string>>> saved_;
};

// The code set is the C library's for a generated locale (scripts/install-deps generates these),
// the name's own for one that is not generated, and UTF-8 when nothing says otherwise.
TEST(CollationTest, CodeSetOfTheLocaleIsTheCLibrarys) {
  struct Row {
    const char* lc_all;
    const char* lc_ctype;
    const char* lang;
    const char* code_set;
  };
  const Row rows[] = {
      {nullptr, nullptr, "zh_CN", "GB2312"},
      {"de_DE", nullptr, nullptr, "ISO-8859-1"},
      {nullptr, nullptr, "zh_CN.gb18030", "GB18030"},
      {nullptr, nullptr, "en_US.UTF-8", "UTF-8"},
      {nullptr, nullptr, "en_US.utf8@euro", "UTF-8"},
      {nullptr, "zh_CN", "en_US.UTF-8", "GB2312"},  // LC_CTYPE before LANG
      {"de_DE", "zh_CN", "zh_CN", "ISO-8859-1"},    // LC_ALL before both
      {"", "", "de_DE", "ISO-8859-1"},              // empty means unset
      {"C", nullptr, "zh_CN", "UTF-8"},
      {"POSIX", nullptr, nullptr, "UTF-8"},
      {nullptr, nullptr, nullptr, "UTF-8"},
      {"C.UTF-8", nullptr, nullptr, "UTF-8"},
      {"xx_YY", nullptr, nullptr, "UTF-8"},         // not generated, no code set
      {"xx_YY.GBK", nullptr, nullptr, "GBK"},       // not generated: its name says GBK
      {"xx_YY.NOSUCH", nullptr, nullptr, "UTF-8"},  // a code set nobody knows
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(std::string(row.lc_all ? row.lc_all : "-") + " " +
                 (row.lc_ctype ? row.lc_ctype : "-") + " " + (row.lang ? row.lang : "-"));
    LocaleVariables variables(row.lc_all, row.lc_ctype, row.lang);
    EXPECT_EQ(LocaleCodeSet(), row.code_set);
  }
}

// Letters that differ only in case are one line in the locale's own code set: GB2312 fullwidth
// b/B under LANG=zh_CN, Latin-1 A/a with diaeresis under LC_ALL=de_DE.
TEST(CollationTest, CaseIsIgnoredInTheLocalesCodeSet) {
  struct Row {
    const char* lc_all;
    const char* lang;
    std::string upper, lower, other;
  };
  const Row rows[] = {
      {nullptr, "zh_CN", "\xA3\xC2", "\xA3\xE2", "\xA3\xC1"},  // Ｂ ｂ Ａ
      {"de_DE", nullptr, "\xC4", "\xE4", "\xD6"},              // Ä ä Ö
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.upper);
    LocaleVariables variables(row.lc_all, nullptr, row.lang);
    Collation collation(CollationLocaleId(), LocaleCodeSet());
    EXPECT_EQ(collation.Compare(row.upper, row.lower), 0);
    EXPECT_NE(collation.Compare(row.upper, row.other), 0);
    EXPECT_NE(collation.Compare(row.lower, row.other), 0);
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

// The collator's own keys of lines: ICU's keys of the folded texts.
class IcuKeys {
 public:
  IcuKeys(const char* locale, const Collation& collation)
      : folder_(collation), collator_(nullptr, ucol_close) {
    UErrorCode status = U_ZERO_ERROR;
    collator_.reset(ucol_open(locale, &status));
    EXPECT_TRUE(U_SUCCESS(status));
  }

  std::string Of(std::string_view line) {
    const std::u16string& folded = folder_.Fold(line);
    std::string key(folded.size() * 8 + 64, '\0');
    const int32_t length =
        ucol_getSortKey(collator_.get(), reinterpret_cast<const UChar*>(folded.data()),
                        static_cast<int32_t>(folded.size()), reinterpret_cast<uint8_t*>(key.data()),
                        static_cast<int32_t>(key.size()));
    key.resize(static_cast<size_t>(length));
    return key;
  }

 private:
  Collation::KeyBuilder folder_;
  std::unique_ptr<UCollator, void (*)(UCollator*)> collator_;
};

// Keys of ASCII text come from a table of single-character keys where the locale allows it, and
// are byte for byte the collator's; the table refuses what it cannot compute (contractions,
// non-ASCII, lines too long for it) and the collator keys those.
TEST(CollationTest, KeysFromTheTableAreTheCollatorsKeys) {
  struct Row {
    const char* locale;
    const char* code_set;
    std::string line;
    bool from_table;
  };
  const std::string long_line(300, 'x');
  std::string chinese_255;
  for (int i = 0; i < 85; ++i) chinese_255 += "\xE4\xB8\x80";
  const Row rows[] = {
      {"en_US", "UTF-8", "hello world", true},
      {"en_US", "UTF-8", "Zhang.Wei+list@QQ.com", true},
      {"en_US", "UTF-8", "", true},
      {"en_US", "UTF-8", "~!@#$%^&*()_+`-=[]{}|;':,./<>?\"", true},
      {"en_US", "UTF-8", "12 Main St., Apt 3", true},
      {"en_US", "UTF-8", "tab\there", true},
      {"en_US", "UTF-8", "bell\a", false},  // a control character is ignorable
      {"en_US", "UTF-8", "caf\xC3\xA9", false},
      {"en_US", "UTF-8", long_line, false},
      {"", "UTF-8", "Root Collation 1-2-3", true},
      {"zh_CN", "UTF-8", "Li Na <li.na@example.cn>", true},
      {"zh_CN", "GB18030", "Li Na <li.na@example.cn>", true},
      // Beyond ASCII: Chinese characters, CJK punctuation and letters that fold to one another
      // come from the table in UTF-8; width forms (a tertiary difference), kana, Hangul and
      // characters outside the table's blocks come from the collator, as does any byte that is
      // not UTF-8 and text in other code sets.
      {"zh_CN", "UTF-8", "\xE6\x9D\x8E", true},  // li
      {"zh_CN", "UTF-8",
       "\xE5\x8C\x97\xE4\xBA\xAC\xE5\xB8\x82\xE6\x9C\x9D\xE9\x98\xB3\xE5\x8C\xBA 88 Hao", true},
      {"zh_CN", "UTF-8", "Li Na \xE6\x9D\x8E\xE5\xA8\x9C <li.na@example.cn>", true},
      {"zh_CN", "UTF-8", "\xE3\x80\x8C\xE5\x8C\x97\xE4\xBA\xAC\xE3\x80\x8D\xE3\x80\x82",
       true},                                                 // corner brackets, full stop
      {"zh_CN", "UTF-8", "\xE3\x90\x80\xE4\xB8\x80", true},   // extension A, then the main block
      {"zh_CN", "UTF-8", "\xEF\xBC\xA1\xEF\xBC\x8C", false},  // fullwidth A and comma
      {"zh_CN", "UTF-8", "\xE3\x81\xB2\xE3\x82\x89", false},  // hiragana
      {"zh_CN", "UTF-8", "\xF0\xA0\x80\x80", false},          // extension B: four bytes
      {"zh_CN", "UTF-8", "\xE6\x9D", false},                  // cut short
      {"zh_CN", "UTF-8", "\xE0\x80\xAF", false},              // overlong "/"
      {"zh_CN", "UTF-8", "\xED\xA0\x80", false},              // a surrogate
      {"zh_CN", "UTF-8", "\xE6\x9D\x8E\xFF", false},
      {"zh_CN", "GB18030", "\xC0\xEE", false},  // li in GB18030
      // Pinyin order reads some place names apart: 沈阳 and 重庆 are contractions with weights of
      // their own, which the table writes where the whole contraction stands. The root's "l·"
      // (the middle dot of Catalan) begins with ASCII: a line holding it is the collator's.
      {"zh_CN", "UTF-8", "\xE6\xB2\x88\xE9\x98\xB3", true},
      {"zh_CN", "UTF-8", "Liaoning \xE6\xB2\x88\xE9\x98\xB3\xE5\xB8\x82", true},
      {"zh_CN", "UTF-8",
       "\xE9\x87\x8D\xE5\xBA\x86\xE9\x87\x8D\xE5\xBA\x86"
       "a",
       true},
      {"zh_CN", "UTF-8", "\xE6\xB2\x88 \xE9\x98\xB3", true},
      {"zh_CN", "UTF-8",
       "\xE9\x98\xB3\xE6\xB2\x88"
       "A",
       true},
      {"en_US", "UTF-8", "paral\xC2\xB7lel", false},
      {"en_US", "UTF-8", "PARAL\xC2\xB7LEL", false},
      {"en_US", "UTF-8", "\xC2\xB7 a", true},
      {"zh_TW", "UTF-8", "\xE8\x87\xBA\xE5\x8C\x97\xE5\xB8\x82", true},
      {"zh@collation=stroke", "UTF-8", "\xE4\xB8\x80\xE4\xBA\x8C\xE4\xB8\x89", true},
      {"ja", "UTF-8", "\xE6\x9D\xB1\xE4\xBA\xAC\xE9\x83\xBD", true},
      {"ja", "UTF-8", "\xE3\x81\xA8\xE3\x81\x86", false},  // hiragana
      {"ko", "UTF-8", "\xEC\x84\x9C\xEC\x9A\xB8", false},  // Hangul syllables
      {"en_US", "UTF-8", "\xE5\x8C\x97\xE4\xBA\xAC", true},
      {"ru", "UTF-8", "\xD0\x9C\xD0\xBE\xD1\x81\xD0\xBA\xD0\xB2\xD0\xB0",
       true},                                   // Moskva, M folds to m
      {"en_US", "UTF-8", "Ma\xC3\x9F", false},  // sharp s expands
      {"en_US", "UTF-8", "\xC5\xBFun", true},   // long s folds to s
      {"en_US", "UTF-8", chinese_255, true},
      {"en_US", "UTF-8", chinese_255 + "a", false},
      {"sk", "UTF-8", "chata", false},  // "ch" is one letter, after h
      {"sk", "UTF-8", "Chata", false},
      {"sk", "UTF-8", "hrad", false},
      {"sk", "UTF-8", "dom", true},
      {"da", "UTF-8", "Aarhus", false},  // "aa" is one letter, after z
      {"da", "UTF-8", "by", true},
      {"tr", "UTF-8", "Istanbul kitap", true},  // I folds to i, which Turkish orders after ı
      {"es@collation=traditional", "UTF-8", "llama", false},
      {"es@collation=traditional", "UTF-8", "mesa", true},
      {"en@colNumeric=yes", "UTF-8", "item 10", false},  // digits are read as numbers
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(std::string(row.locale) + " " + row.code_set + " " + row.line);
    Collation collation(row.locale, row.code_set);
    EXPECT_EQ(collation.KeyFromTable(row.line), row.from_table);
    Collation::KeyBuilder builder(collation);
    std::string key = "prefix";
    builder.AppendSortKey(row.line, key);
    EXPECT_EQ(key, "prefix" + IcuKeys(row.locale, collation).Of(row.line));
  }
  // The table looks for contractions among the locale's tailorings only: the root collation has
  // none made of ASCII characters alone.
  {
    UErrorCode status = U_ZERO_ERROR;
    std::unique_ptr<UCollator, void (*)(UCollator*)> root(ucol_open("", &status), ucol_close);
    std::unique_ptr<USet, void (*)(USet*)> contractions(uset_openEmpty(), uset_close);
    ucol_getContractionsAndExpansions(root.get(), contractions.get(), nullptr, true, &status);
    ASSERT_TRUE(U_SUCCESS(status));
    for (int32_t item = 0; item < uset_getItemCount(contractions.get()); ++item) {
      UChar32 start, end;
      UChar text[64];
      const int32_t length =
          uset_getItem(contractions.get(), item, &start, &end, text, 64, &status);
      bool ascii = length > 0;
      for (int32_t i = 0; i < length; ++i) ascii = ascii && text[i] < 0x80;
      EXPECT_FALSE(ascii) << "item " << item;
    }
  }
  // Random printable ASCII, short and with runs of one character, in locales with and without
  // tailorings.
  std::mt19937 random(11);
  for (const char* locale : {"en_US", "", "zh_CN", "sk", "da", "tr", "de@collation=phonebook"}) {
    SCOPED_TRACE(locale);
    Collation collation(locale, "UTF-8");
    Collation::KeyBuilder builder(collation);
    IcuKeys icu_keys(locale, collation);
    size_t from_table = 0;
    for (int i = 0; i < 3000; ++i) {
      std::string line;
      const size_t length = random() % 40;
      while (line.size() < length) {
        line.append(1 + random() % 4 * (random() % 8 == 0), static_cast<char>(' ' + random() % 95));
      }
      std::string key;
      builder.AppendSortKey(line, key);
      ASSERT_EQ(key, icu_keys.Of(line)) << line;
      from_table += collation.KeyFromTable(line);
    }
    EXPECT_GT(from_table, 0u);
  }
}

// Random text of Chinese characters (contractions among them), CJK punctuation, width forms,
// Cyrillic and ASCII: the keys are the collator's, and most lines are the table's.
TEST(CollationTest, KeysOfChineseTextAreTheCollatorsKeys) {
  const std::vector<std::string> pieces = {"\xE6\xB2\x88",
                                           "\xE9\x98\xB3",
                                           "\xE9\x87\x8D",
                                           "\xE5\xBA\x86",
                                           "\xE8\x97\x8F",
                                           "\xE6\x96\x87",
                                           "\xE3\x80\x81",
                                           "\xE3\x80\x8C",
                                           "\xEF\xBC\x8C",
                                           "\xEF\xBC\xA1",
                                           "\xD0\x96",
                                           "\xD0\xB6",
                                           "A",
                                           "a",
                                           "z",
                                           "0",
                                           "9",
                                           " ",
                                           "-",
                                           "@",
                                           "."};
  std::mt19937 random(12);
  for (const char* locale : {"zh_CN", "zh_TW", "zh@collation=stroke", "ja", "ko", "en_US", ""}) {
    SCOPED_TRACE(locale);
    Collation collation(locale, "UTF-8");
    Collation::KeyBuilder builder(collation);
    IcuKeys icu_keys(locale, collation);
    size_t from_table = 0;
    constexpr int kLines = 3000;
    for (int i = 0; i < kLines; ++i) {
      std::string line;
      const size_t length = random() % 12;
      for (size_t k = 0; k < length; ++k) {
        if (random() % 3 == 0) {
          line += pieces[random() % pieces.size()];
        } else {
          // A character of extension A or of the main block, a run of one now and then.
          const uint32_t c =
              random() % 8 == 0 ? 0x3400 + random() % 0x19C0 : 0x4E00 + random() % 0x5200;
          const std::string utf8 = {static_cast<char>(0xE0 | (c >> 12)),
                                    static_cast<char>(0x80 | ((c >> 6) & 0x3F)),
                                    static_cast<char>(0x80 | (c & 0x3F))};
          for (size_t r = random() % 5 == 0 ? 3 : 1; r > 0; --r) line += utf8;
        }
      }
      std::string key;
      builder.AppendSortKey(line, key);
      ASSERT_EQ(key, icu_keys.Of(line)) << line;
      from_table += collation.KeyFromTable(line);
    }
    EXPECT_GT(from_table, kLines / 4);
  }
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

// The lines of a sorted list that `lines` are loaded into (one sort over keys), and of one they are
// inserted into one by one (bisection with Compare).
std::pair<std::vector<std::string>, std::vector<std::string>> SortedBothWays(
    const Collation& collation, const std::vector<std::string>& lines) {
  test::TempDir dir;
  std::string file;
  for (const auto& line : lines) file += line + "\n";
  test::WriteFile(dir / "lines.txt", file);
  LineList bulk(collation);
  bulk.SwitchToSorted();
  bulk.LoadLines(dir / "lines.txt");
  LineList one_by_one(collation);
  one_by_one.SwitchToSorted();
  for (const auto& line : lines) one_by_one.AddLine(line);
  std::pair<std::vector<std::string>, std::vector<std::string>> sorted;
  for (int32_t i = 0; i < bulk.LineCount(); ++i) sorted.first.emplace_back(bulk.LineAt(i));
  for (int32_t i = 0; i < one_by_one.LineCount(); ++i)
    sorted.second.emplace_back(one_by_one.LineAt(i));
  return sorted;
}

// A modifier of the locale name gives the collation of that script or variant, in the keys of
// the table and of the collator alike: Serbian in the Latin alphabet orders c < č < ć, Belarusian
// in the Latin alphabet and Uzbek in the Cyrillic one have no tailoring of their own and take the
// root order, not the tailoring of the language's usual script (Cyrillic first; "ch" after "z").
TEST(CollationTest, ModifierChoosesTheCollation) {
  struct Row {
    const char* name;
    std::vector<std::string> lines, sorted;
  };
  const std::string cao =
                        "\xC4\x87"
                        "ao",
                    cas =
                        "\xC4\x8D"
                        "as",
                    zhe = "\xD0\xB6";
  const Row rows[] = {
      {"sr_RS.UTF-8@latin", {cao, cas, "cz", "d"}, {"cz", cas, cao, "d"}},
      {"sr_RS.UTF-8", {"d", "cz", cas, cao}, {cao, cas, "cz", "d"}},
      {"be_BY.UTF-8@latin", {zhe, "z"}, {"z", zhe}},
      {"be_BY.UTF-8", {"z", zhe}, {zhe, "z"}},
      {"uz_UZ.UTF-8@cyrillic", {"d", "ch"}, {"ch", "d"}},
      {"uz_UZ.UTF-8", {"ch", "d"}, {"d", "ch"}},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    Collation collation(CollationIdOfLocaleName(row.name), "UTF-8");
    const auto [bulk, one_by_one] = SortedBothWays(collation, row.lines);
    EXPECT_EQ(bulk, row.sorted);
    EXPECT_EQ(one_by_one, row.sorted);
  }
}

// Thai: the collator's own comparison (ucol_strcoll) calls texts different whose keys are equal,
// against their code point order; these pairs are such texts. Inserting and sorting must still
// give one order.
TEST(CollationTest, ThaiInsertionAgreesWithTheSort) {
  Collation thai("th_TH", "UTF-8");
  std::vector<std::string> lines = {
      " \xE0\xB9\x8C",                          // space, thanthakhat
      " \xE0\xB9\x87",                          // space, maitaikhu
      "\xE0\xB8\x97\xE0\xB8\xAF\xE0\xB9\x8C",   // tho thahan, paiyannoi, thanthakhat
      "\xE0\xB8\x97\xE0\xB8\xAF\xE0\xB9\x8E-",  // tho thahan, paiyannoi, yamakkan, hyphen
      "\xE0\xB9\x8F\xE0\xB9\x87",               // fongman, maitaikhu
      "\xE0\xB9\x8F\xE0\xB9\x8F",               // fongman twice
  };
  std::mt19937 random(11);
  std::vector<std::string> pieces = {" ", "-", "a"};
  for (char32_t c : {0x0E01, 0x0E17, 0x0E2F, 0x0E31, 0x0E40, 0x0E46, 0x0E47, 0x0E48, 0x0E4C, 0x0E4E,
                     0x0E4F, 0x0E5A, 0x0E5B}) {
    pieces.push_back({static_cast<char>(0xE0), static_cast<char>(0x80 | ((c >> 6) & 0x3F)),
                      static_cast<char>(0x80 | (c & 0x3F))});
  }
  for (int i = 0; i < 2000; ++i) {
    std::string line;
    for (size_t k = random() % 5; k > 0; --k) line += pieces[random() % pieces.size()];
    lines.push_back(line);
  }
  const auto [bulk, one_by_one] = SortedBothWays(thai, lines);
  ASSERT_EQ(bulk, one_by_one);
  for (size_t i = 1; i < bulk.size(); ++i) ASSERT_LT(thai.Compare(bulk[i - 1], bulk[i]), 0);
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
