/*
 * Folds lines and blocks for case-ignoring searches along one of three paths chosen per call. Pure
 * ASCII in a code set whose low bytes decode to themselves is folded byte by byte, sixteen at a
 * time with SSE2. Other UTF-8 is decoded and folded character by character with folding.h, then
 * re-encoded. Other code sets go through an ICU converter to UTF-16, are folded there and are
 * encoded as UTF-8. The constructor decides which paths apply, and FoldBlockInPlace takes only
 * those that keep each byte at its offset.
 */
#include "text_folder.h"

#include <unicode/utf16.h>

#include <cstring>

#include "errors.h"
#include "folding.h"

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace tovrin {
namespace {

// Only A to Z change; every other byte, line ends and bytes of 0x80 and up included, passes as it
// is.
constexpr char FoldAscii(char b) { return b >= 'A' && b <= 'Z' ? static_cast<char>(b + 32) : b; }

// Writes the UTF-8 form of `c` (a lone surrogate as if it were a character) at `out`; gives its
// length.
size_t EncodeUtf8(UChar32 c, char* out) {
  // Casting through unsigned keeps the low eight bits, so 0xC0 | (0xE9 >> 6) gives the byte 0xC3.
  const auto byte = [](UChar32 value) { return static_cast<char>(static_cast<unsigned>(value)); };
  if (c < 0x80) {
    out[0] = byte(c);
    return 1;
  }
  if (c < 0x800) {
    out[0] = byte(0xC0 | (c >> 6));
    out[1] = byte(0x80 | (c & 0x3F));
    return 2;
  }
  // Surrogates (0xD800 to 0xDFFF) fall here and take three bytes like any other unit below
  // 0x10000.
  if (c < 0x10000) {
    out[0] = byte(0xE0 | (c >> 12));
    out[1] = byte(0x80 | ((c >> 6) & 0x3F));
    out[2] = byte(0x80 | (c & 0x3F));
    return 3;
  }
  out[0] = byte(0xF0 | (c >> 18));
  out[1] = byte(0x80 | ((c >> 12) & 0x3F));
  out[2] = byte(0x80 | ((c >> 6) & 0x3F));
  out[3] = byte(0x80 | (c & 0x3F));
  return 4;
}

// Folds the ASCII bytes of `in` (all below 0x80 from `i` on for `count` bytes) to `out`.
void FoldAsciiRun(const char* in, char* out, size_t count) {
  size_t i = 0;
#if defined(__SSE2__)
  const __m128i before_a = _mm_set1_epi8('A' - 1);
  const __m128i after_z = _mm_set1_epi8('Z' + 1);
  const __m128i gap = _mm_set1_epi8(0x20);
  // The signed compares hold because every byte is below 0x80: a byte above '@' and below '[' gets
  // 0x20 added, so 'Q' (0x51) becomes 'q' (0x71).
  for (; i + 16 <= count; i += 16) {
    const __m128i bytes = _mm_loadu_si128(reinterpret_cast<const __m128i*>(in + i));
    const __m128i upper =
        _mm_and_si128(_mm_cmpgt_epi8(bytes, before_a), _mm_cmpgt_epi8(after_z, bytes));
    _mm_storeu_si128(reinterpret_cast<__m128i*>(out + i),
                     _mm_add_epi8(bytes, _mm_and_si128(upper, gap)));
  }
#endif
  // The last count % 16 bytes, or all of them without SSE2, go one at a time.
  for (; i < count; ++i) out[i] = FoldAscii(in[i]);
}

// The length of the run of bytes below 0x80 at the start of `s`.
size_t AsciiRun(const char* s, size_t n) {
  size_t i = 0;
#if defined(__SSE2__)
  for (; i + 16 <= n; i += 16) {
    const unsigned mask = static_cast<unsigned>(
        _mm_movemask_epi8(_mm_loadu_si128(reinterpret_cast<const __m128i*>(s + i))));
    // movemask gathers each byte's top bit, so the lowest set bit is the first byte of 0x80 or
    // above: mask 0b100 gives i + 2.
    if (mask != 0) return i + static_cast<size_t>(__builtin_ctz(mask));
  }
#endif
  while (i < n && static_cast<unsigned char>(s[i]) < 0x80) ++i;
  return i;
}

}  // namespace

TextFolder::TextFolder(const std::string& code_set)
    : utf8_(ucnv_compareNames(code_set.c_str(), "UTF-8") == 0) {
  // UTF-8 needs no converter, and ascii_compatible_ keeps its default of true.
  if (utf8_) return;
  UErrorCode status = U_ZERO_ERROR;
  converter_.reset(ucnv_open(code_set.c_str(), &status));
  if (U_FAILURE(status)) throw Error::CodeSetUnavailable(code_set);
  ucnv_setToUCallBack(converter_.get(), folding::EscapeUndecodableBytes, nullptr, nullptr, nullptr,
                      &status);
  // Bytes 1 to 127 are decoded once; the code set counts as ASCII-compatible only if each decodes
  // to its own value and none is merged or split.
  char ascii[127];
  UChar decoded[256];
  for (int i = 0; i < 127; ++i) ascii[i] = static_cast<char>(i + 1);
  status = U_ZERO_ERROR;
  const int32_t length = ucnv_toUChars(converter_.get(), decoded, 256, ascii, 127, &status);
  ascii_compatible_ = U_SUCCESS(status) && length == 127;
  for (int i = 0; ascii_compatible_ && i < 127; ++i) ascii_compatible_ = decoded[i] == i + 1;
}

TextFolder::~TextFolder() = default;

void TextFolder::FoldLine(std::string_view line, std::string& out) {
  // A line that is all ASCII keeps its length, so it is folded straight into `out`.
  const size_t ascii = AsciiRun(line.data(), line.size());
  if (ascii == line.size() && ascii_compatible_) {
    out.resize(line.size());
    FoldAsciiRun(line.data(), out.data(), line.size());
    return;
  }
  if (utf8_) {
    // Each byte gives at most three: an undecodable byte is written as its escape.
    out.resize(3 * line.size());
    FoldAsciiRun(line.data(), out.data(), ascii);
    char* write = out.data() + ascii;
    const auto* s = reinterpret_cast<const unsigned char*>(line.data());
    size_t i = ascii;
    while (i < line.size()) {
      write += EncodeUtf8(folding::NextFoldedUtf8(s, line.size(), i), write);
    }
    out.resize(static_cast<size_t>(write - out.data()));
    return;
  }
  // A character of these code sets takes one UTF-16 unit per byte at most (two for four bytes).
  decoded_.resize(line.size() + 1);
  UErrorCode status = U_ZERO_ERROR;
  // The converter is reset before each conversion, so no state from an earlier line carries into
  // this one.
  ucnv_resetToUnicode(converter_.get());
  int32_t length = ucnv_toUChars(converter_.get(), reinterpret_cast<UChar*>(decoded_.data()),
                                 static_cast<int32_t>(decoded_.size()), line.data(),
                                 static_cast<int32_t>(line.size()), &status);
  // On overflow ICU reports the length needed, so one retry with that size plus one unit is
  // enough.
  if (status == U_BUFFER_OVERFLOW_ERROR) {
    decoded_.resize(static_cast<size_t>(length) + 1);
    status = U_ZERO_ERROR;
    ucnv_resetToUnicode(converter_.get());
    length = ucnv_toUChars(converter_.get(), reinterpret_cast<UChar*>(decoded_.data()),
                           static_cast<int32_t>(decoded_.size()), line.data(),
                           static_cast<int32_t>(line.size()), &status);
  }
  if (U_FAILURE(status)) throw Error::UndecodableLine(ucnv_getName(converter_.get(), &status));
  decoded_.resize(static_cast<size_t>(length));
  folding::FoldUtf16(decoded_);
  // A UTF-16 unit takes at most three UTF-8 bytes and a pair takes four, so three bytes per unit
  // bound the output.
  out.resize(3 * decoded_.size());
  char* write = out.data();
  int32_t i = 0;
  while (i < length) {
    UChar32 c;
    U16_NEXT(decoded_.data(), i, length, c);
    write += EncodeUtf8(c, write);
  }
  out.resize(static_cast<size_t>(write - out.data()));
}

bool TextFolder::FoldBlockInPlace(std::string_view block, std::string& out) {
  const size_t n = block.size();
  if (!ascii_compatible_) return false;
  out.resize(n);
  const char* in = block.data();
  char* write = out.data();
  size_t i = 0;
  while (i < n) {
    const size_t ascii = AsciiRun(in + i, n - i);
    FoldAsciiRun(in + i, write + i, ascii);
    i += ascii;
    if (i == n) break;
    // A code set other than UTF-8 would need its converter here, so a block with any byte of 0x80
    // or above is refused.
    if (!utf8_) return false;
    const size_t start = i;
    const UChar32 c = folding::NextFoldedUtf8(reinterpret_cast<const unsigned char*>(in), n, i);
    char encoded[4];
    const size_t length = EncodeUtf8(c, encoded);
    // A character whose fold encodes to another number of bytes, or an undecodable byte written as
    // its three-byte escape, would shift every later offset. For example, a two-byte character
    // folding to a three-byte one ends the attempt.
    if (length != i - start) return false;
    std::memcpy(write + start, encoded, length);
  }
  return true;
}

}  // namespace tovrin
