/*
 * Decodes lines into code points, folds each with simple case folding, and turns every byte that
 * does not decode into its EscapeOf unit. NextUtf8 decodes one sequence, and NextFoldedUtf8 adds
 * ASCII lowering, folding and escaping on top of it. FoldUtf8 and CompareFoldedUtf8 walk a whole
 * line through NextFoldedUtf8: the first builds UTF-16 text, the second compares two lines as it
 * decodes them. FoldUtf16 folds text that a converter has already decoded, and
 * EscapeUndecodableBytes is the converter callback that puts escapes into that text.
 */
#include "folding.h"

#include <unicode/uchar.h>
#include <unicode/ucnv_cb.h>
#include <unicode/ustring.h>
#include <unicode/utf16.h>

namespace tovrin::folding {
namespace {

// 'A' (0x41) plus 32 gives 'a' (0x61); every other byte, 0x80 and above included, comes back
// unchanged.
constexpr unsigned char FoldAscii(unsigned char b) {
  return b >= 'A' && b <= 'Z' ? static_cast<unsigned char>(b + ('a' - 'A')) : b;
}

// Whether simple case folding leaves every character of the block of c as it is: CJK ideographs
// (extension A and the unified block) and Hangul syllables, most of Chinese and Korean text. A
// test checks this against ICU's data.
bool WithoutFolding(UChar32 c) {
  return (c >= 0x3400 && c <= 0x9FFF) || (c >= 0xAC00 && c <= 0xD7A3);
}

// Characters in the blocks named by WithoutFolding skip the ICU lookup and return unchanged.
UChar32 FoldCodePoint(UChar32 c) {
  return WithoutFolding(c) ? c : static_cast<UChar32>(u_foldCase(c, U_FOLD_CASE_DEFAULT));
}

void AppendCodePoint(std::u16string& out, UChar32 c) {
  if (c <= 0xFFFF) {
    out.push_back(static_cast<char16_t>(c));
  } else {
    out.push_back(static_cast<char16_t>(U16_LEAD(c)));
    out.push_back(static_cast<char16_t>(U16_TRAIL(c)));
  }
}

}  // namespace

// Lead bytes 0xC0, 0xC1 and 0xF5 and above never match, and a three-byte value below 0x800 is
// refused as overlong. For example, E2 82 AC gives (2<<12)|(2<<6)|0x2C = 0x20AC.
UChar32 NextUtf8(const unsigned char* s, size_t n, size_t& i) {
  unsigned char b0 = s[i];
  if (b0 < 0x80) {
    ++i;
    return b0;
  }
  // The bound test means a sequence cut short at n is never read past its end.
  auto cont = [&](size_t k) { return i + k < n && (s[i + k] & 0xC0) == 0x80; };
  if (b0 >= 0xC2 && b0 <= 0xDF && cont(1)) {
    UChar32 c = ((b0 & 0x1F) << 6) | (s[i + 1] & 0x3F);
    i += 2;
    return c;
  }
  if (b0 >= 0xE0 && b0 <= 0xEF && cont(1) && cont(2)) {
    UChar32 c = ((b0 & 0x0F) << 12) | ((s[i + 1] & 0x3F) << 6) | (s[i + 2] & 0x3F);
    if (c >= 0x800 && (c < 0xD800 || c > 0xDFFF)) {
      i += 3;
      return c;
    }
  }
  if (b0 >= 0xF0 && b0 <= 0xF4 && cont(1) && cont(2) && cont(3)) {
    UChar32 c = ((b0 & 0x07) << 18) | ((s[i + 1] & 0x3F) << 12) | ((s[i + 2] & 0x3F) << 6) |
                (s[i + 3] & 0x3F);
    if (c >= 0x10000 && c <= 0x10FFFF) {
      i += 4;
      return c;
    }
  }
  // Only one byte is consumed, so each byte of a bad sequence, stray continuation bytes included,
  // is decoded again on its own.
  ++i;
  return -1;
}

UChar32 NextFoldedUtf8(const unsigned char* s, size_t n, size_t& i) {
  unsigned char byte = s[i];
  if (byte < 0x80) {
    ++i;
    return FoldAscii(byte);
  }
  UChar32 c = NextUtf8(s, n, i);
  // The escape is made from the lead byte alone, because NextUtf8 consumed exactly that one byte.
  return c < 0 ? EscapeOf(byte) : FoldCodePoint(c);
}

void FoldUtf8(std::string_view line, std::u16string& out) {
  const auto* s = reinterpret_cast<const unsigned char*>(line.data());
  const size_t n = line.size();
  // Each byte gives at most one UTF-16 unit: a four-byte sequence gives two.
  const size_t start = out.size();
  out.resize(start + n);
  char16_t* write = out.data() + start;
  size_t i = 0;
  while (i < n) {
    if (s[i] < 0x80) {
      *write++ = FoldAscii(s[i]);
      ++i;
      continue;
    }
    const UChar32 c = NextFoldedUtf8(s, n, i);
    // A value above 0xFFFF comes from four bytes, so its two units stay within the room set aside.
    if (c <= 0xFFFF) {
      *write++ = static_cast<char16_t>(c);
    } else {
      *write++ = static_cast<char16_t>(U16_LEAD(c));
      *write++ = static_cast<char16_t>(U16_TRAIL(c));
    }
  }
  // The text is trimmed from the upper bound down to the units actually written.
  out.resize(static_cast<size_t>(write - out.data()));
}

void FoldUtf16(std::u16string& text) {
  std::u16string folded;
  folded.reserve(text.size());
  int32_t i = 0;
  const auto n = static_cast<int32_t>(text.size());
  while (i < n) {
    UChar32 c;
    U16_NEXT(text.data(), i, n, c);
    // Lone surrogates are escapes and are appended untouched.
    AppendCodePoint(folded, U_IS_SURROGATE(c) ? c : FoldCodePoint(c));
  }
  text.swap(folded);
}

int CompareFoldedUtf8(std::string_view a, std::string_view b) {
  const auto* sa = reinterpret_cast<const unsigned char*>(a.data());
  const auto* sb = reinterpret_cast<const unsigned char*>(b.data());
  size_t i = 0, j = 0;
  // i and j advance separately, because one folded character may take a different number of bytes
  // in each line.
  while (i < a.size() && j < b.size()) {
    UChar32 ca = NextFoldedUtf8(sa, a.size(), i);
    UChar32 cb = NextFoldedUtf8(sb, b.size(), j);
    if (ca != cb) return ca < cb ? -1 : 1;
  }
  // When one line is a prefix of the other, the shorter line sorts first.
  if (i < a.size()) return 1;
  if (j < b.size()) return -1;
  return 0;
}

int CompareCodePoints(std::u16string_view a, std::u16string_view b) {
  int32_t result =
      u_strCompare(reinterpret_cast<const UChar*>(a.data()), static_cast<int32_t>(a.size()),
                   reinterpret_cast<const UChar*>(b.data()), static_cast<int32_t>(b.size()), true);
  return (result > 0) - (result < 0);
}

void EscapeUndecodableBytes(const void*, UConverterToUnicodeArgs* args, const char* bytes,
                            int32_t length, UConverterCallbackReason reason, UErrorCode* status) {
  if (reason > UCNV_IRREGULAR) return;  // reset, close, clone: nothing to write
  *status = U_ZERO_ERROR;
  // Each byte gets its own unit, so three bad bytes write three escapes.
  for (int32_t i = 0; i < length; ++i) {
    UChar escaped = EscapeOf(static_cast<unsigned char>(bytes[i]));
    ucnv_cbToUWriteUChars(args, &escaped, 1, 0, status);
  }
}

}  // namespace tovrin::folding
