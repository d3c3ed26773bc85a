#include "lines/folding.h"

#include <gtest/gtest.h>
#include <unicode/uchar.h>
#include <unicode/ucnv.h>

#include <memory>
#include <string>
#include <utility>
#include <vector>

namespace tovrin::folding {
namespace {

// What a line of bytes folds to: UTF-8 decoded and simply case folded, every byte that does not
// decode standing for U+DC00 + its value.
TEST(FoldingTest, Utf8FoldsLosslessly) {
  struct Row {
    std::string bytes;
    std::u16string folded;
  };
  const Row rows[] = {
      {"", u""},
      {"Hello, World 42", u"hello, world 42"},
      {"\xC3\x89"
       "COLE",
       u"\u00E9cole"},                                // É
      {"\xCE\xA3\xCF\x82", u"\u03C3\u03C3"},          // Σ and final ς both fold to σ
      {"\xC3\x9F", u"\u00DF"},                        // ß stays: its full folding is two letters
      {"\xC4\xB0", u"\u0130"},                        // İ has no simple folding
      {"\xE2\x84\xAA", u"k"},                         // Kelvin sign
      {"\xF0\x90\x90\x80", u"\U00010428"},            // Deseret capital long I, beyond the BMP
      {"\xEF\xBC\xA1", u"\uFF41"},                    // fullwidth Ａ
      {"\xE4\xB8\xAD\xEA\xB0\x80", u"\u4E2D\uAC00"},  // 中가
      {"x\xFF", u"x\xDCFF"},                          // not UTF-8 at all
      {"\x80"
       "a",
       u"\xDC80"
       u"a"},                                             // a stray continuation byte
      {"\xC3", u"\xDCC3"},                                // truncated
      {"\xC0\xAF", u"\xDCC0\xDCAF"},                      // overlong "/"
      {"\xED\xA0\x80", u"\xDCED\xDCA0\xDC80"},            // an encoded surrogate
      {"\xF4\x90\x80\x80", u"\xDCF4\xDC90\xDC80\xDC80"},  // beyond U+10FFFF
      {"\xE4\xB8"
       "A",
       u"\xDCE4\xDCB8"
       u"a"},  // a sequence cut short by ASCII
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.bytes);
    std::u16string folded = u"<";
    FoldUtf8(row.bytes, folded);
    EXPECT_EQ(folded, u"<" + row.folded);  // appends
  }
  // Comparing as it decodes gives the order of the folded texts' code points.
  for (const Row& a : rows) {
    for (const Row& b : rows) {
      SCOPED_TRACE(a.bytes + " | " + b.bytes);
      EXPECT_EQ(CompareFoldedUtf8(a.bytes, b.bytes), CompareCodePoints(a.folded, b.folded));
    }
  }
}

// Folding passes CJK ideographs and Hangul syllables by without asking ICU: it would leave them.
TEST(FoldingTest, IdeographsAndHangulHaveNoFolding) {
  const std::pair<UChar32, UChar32> blocks[] = {{0x3400, 0x9FFF}, {0xAC00, 0xD7A3}};
  for (const auto& [first, last] : blocks) {
    for (UChar32 c = first; c <= last; ++c) {
      ASSERT_EQ(u_foldCase(c, U_FOLD_CASE_DEFAULT), static_cast<uint32_t>(c)) << std::hex << c;
    }
  }
}

TEST(FoldingTest, Utf16FoldsAndKeepsLoneSurrogates) {
  std::u16string text = u"A\u00C9\xDC80\U00010400\xD800Z";
  FoldUtf16(text);
  EXPECT_EQ(text, u"a\u00E9\xDC80\U00010428\xD800z");
}

// Code point order, not code unit order: a character beyond the BMP sorts after U+FFFD.
TEST(FoldingTest, CodePointOrder) {
  EXPECT_LT(CompareCodePoints(u"\uFFFD", u"\U00010000"), 0);
  EXPECT_LT(CompareCodePoints(u"a", u"ab"), 0);
  EXPECT_EQ(CompareCodePoints(u"ab", u"ab"), 0);
  EXPECT_GT(CompareCodePoints(u"b", u"ab"), 0);
}

// A converter with the escape callback writes one escape per byte it cannot decode.
TEST(FoldingTest, ConverterEscapesWhatItCannotDecode) {
  struct Row {
    const char* code_set;
    std::string bytes;
    std::u16string decoded;
  };
  const Row rows[] = {
      {"GB18030",
       "a\xD6\xD0"
       "b",
       u"a\u4E2Db"},
      {"GB18030", "\x80", u"\xDC80"},
      {"GB18030", "\x81\x30\x81", u"\xDC81\xDC30\xDC81"},  // a cut four-byte sequence
      {"GB18030",
       "\xFF"
       "a",
       u"\xDCFF"
       u"a"},
      {"US-ASCII", "a\xC4", u"a\xDCC4"},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.code_set + (" " + row.bytes));
    UErrorCode status = U_ZERO_ERROR;
    std::unique_ptr<UConverter, void (*)(UConverter*)> converter(ucnv_open(row.code_set, &status),
                                                                 ucnv_close);
    ucnv_setToUCallBack(converter.get(), EscapeUndecodableBytes, nullptr, nullptr, nullptr,
                        &status);
    ASSERT_TRUE(U_SUCCESS(status));
    std::u16string decoded(64, u'\0');
    const int32_t length =
        ucnv_toUChars(converter.get(), reinterpret_cast<UChar*>(decoded.data()), 64,
                      row.bytes.data(), static_cast<int32_t>(row.bytes.size()), &status);
    ASSERT_TRUE(U_SUCCESS(status));
    decoded.resize(static_cast<size_t>(length));
    EXPECT_EQ(decoded, row.decoded);
  }
}

}  // namespace
}  // namespace tovrin::folding
