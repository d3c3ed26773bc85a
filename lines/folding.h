// Lossless decoding and simple case folding: the text a line stands for when lines are compared.
//
// A byte that does not decode stands for the lone surrogate U+DC00 + its value. UTF-8 leaves only
// bytes 0x80..0xFF undecoded, so there the escapes are U+DC80..U+DCFF; a converter for another
// code set may also leave a byte below 0x80 (U+DC00..U+DC7F). No valid text decodes to a lone
// surrogate, so two lines whose bytes differ other than in letter case never fold alike. Folding
// is Unicode simple case folding (one code point to one code point); escapes stay as they are.
// Everything here is a pure function of its arguments.
#pragma once

#include <unicode/ucnv.h>
#include <unicode/umachine.h>

#include <cstddef>
#include <string>
#include <string_view>

namespace tovrin::folding {

// The code unit that stands for an undecodable byte.
constexpr char16_t EscapeOf(unsigned char byte) { return static_cast<char16_t>(0xDC00 + byte); }

// Decodes one UTF-8 sequence starting at s[i] (i < n). Gives the code point and advances i, or
// gives -1 and advances i by one byte when the sequence is invalid (overlong, surrogate, beyond
// U+10FFFF, truncated, or a stray continuation byte).
UChar32 NextUtf8(const unsigned char* s, size_t n, size_t& i);

// Decodes and folds the next code point of UTF-8 text (an escape for an undecodable byte).
UChar32 NextFoldedUtf8(const unsigned char* s, size_t n, size_t& i);

// Appends the folded UTF-16 text of UTF-8 bytes to `out`.
void FoldUtf8(std::string_view line, std::u16string& out);

// Folds UTF-16 text in place, code point by code point; lone surrogates (escapes) stay.
void FoldUtf16(std::u16string& text);

// Code point order of the folded texts of two UTF-8 lines, decoded as they are compared: -1, 0, +1.
int CompareFoldedUtf8(std::string_view a, std::string_view b);

// Code point order of two UTF-16 texts (lone surrogates by their own value): -1, 0, +1.
int CompareCodePoints(std::u16string_view a, std::u16string_view b);

// A converter's to-Unicode callback that writes EscapeOf(byte) for each byte it cannot decode.
void EscapeUndecodableBytes(const void* context, UConverterToUnicodeArgs* args, const char* bytes,
                            int32_t length, UConverterCallbackReason reason, UErrorCode* status);

}  // namespace tovrin::folding
