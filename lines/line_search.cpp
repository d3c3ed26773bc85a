#include "line_search.h"

#include <string.h>

#include <algorithm>
#include <bit>
#include <cstdint>

#if defined(__x86_64__)
#include <immintrin.h>
#endif

namespace tovrin {
namespace {

constexpr size_t kNotFound = std::string_view::npos;

// The first candidate of `mask` (bit k stands for position i + k, where the text's first and last
// bytes agree) at which the whole text stands, or kNotFound.
template <typename Mask>
inline size_t FirstWhole(Mask mask, size_t i, const char* s, const char* text,
                         size_t length) noexcept {
  while (mask != 0) {
    const size_t at = i + static_cast<size_t>(std::countr_zero(mask));
    if (::memcmp(s + at + 1, text + 1, length - 2) == 0) return at;
    mask &= mask - 1;
  }
  return kNotFound;
}

// The scalar search: a scan for the first byte, then the rest compared.
size_t FindTextScalar(const char* s, size_t n, const char* text, size_t length,
                      size_t from) noexcept {
  if (n < length) return kNotFound;
  const char* next = s + from;
  const char* const last_start = s + (n - length);
  while (next <= last_start) {
    const auto* found = static_cast<const char*>(
        ::memchr(next, text[0], static_cast<size_t>(last_start - next) + 1));
    if (found == nullptr) return kNotFound;
    if (::memcmp(found + 1, text + 1, length - 1) == 0) return static_cast<size_t>(found - s);
    next = found + 1;
  }
  return kNotFound;
}

#if defined(__x86_64__)

// The first and last bytes of the text compared at 16 positions at a time; where both agree, the
// bytes between. `length` is at least 2.
size_t FindTextSse2(const char* s, size_t n, const char* text, size_t length,
                    size_t from) noexcept {
  const __m128i first = _mm_set1_epi8(text[0]);
  const __m128i last = _mm_set1_epi8(text[length - 1]);
  size_t i = from;
  for (; i + length - 1 + 16 <= n; i += 16) {
    const __m128i at_first = _mm_loadu_si128(reinterpret_cast<const __m128i*>(s + i));
    const __m128i at_last = _mm_loadu_si128(reinterpret_cast<const __m128i*>(s + i + length - 1));
    unsigned mask = static_cast<unsigned>(_mm_movemask_epi8(
        _mm_and_si128(_mm_cmpeq_epi8(at_first, first), _mm_cmpeq_epi8(at_last, last))));
    if (const size_t at = FirstWhole(mask, i, s, text, length); at != kNotFound) return at;
  }
  return i < n ? FindTextScalar(s, n, text, length, i) : kNotFound;
}

// With `kMiddle`, a third byte from the middle of the text must agree as well: in UTF-8 (or GBK)
// Chinese, the first byte of one character and the last byte of another agree at many places
// where the text does not stand, each byte telling apart fewer characters than an ASCII letter.
template <bool kMiddle>
__attribute__((target("avx2"))) size_t FindTextAvx2(const char* s, size_t n, const char* text,
                                                    size_t length, size_t from) noexcept {
  const __m256i first = _mm256_set1_epi8(text[0]);
  const __m256i last = _mm256_set1_epi8(text[length - 1]);
  const size_t mid = length / 2;
  const __m256i middle = _mm256_set1_epi8(text[mid]);
  size_t i = from;
  // 64 positions per step while nothing agrees, which is most of the time.
  for (; i + length - 1 + 64 <= n; i += 64) {
    const auto* p = reinterpret_cast<const __m256i*>(s + i);
    const auto* r = reinterpret_cast<const __m256i*>(s + i + length - 1);
    __m256i m0 = _mm256_and_si256(_mm256_cmpeq_epi8(_mm256_loadu_si256(p), first),
                                  _mm256_cmpeq_epi8(_mm256_loadu_si256(r), last));
    __m256i m1 = _mm256_and_si256(_mm256_cmpeq_epi8(_mm256_loadu_si256(p + 1), first),
                                  _mm256_cmpeq_epi8(_mm256_loadu_si256(r + 1), last));
    if constexpr (kMiddle) {
      const auto* q = reinterpret_cast<const __m256i*>(s + i + mid);
      m0 = _mm256_and_si256(m0, _mm256_cmpeq_epi8(_mm256_loadu_si256(q), middle));
      m1 = _mm256_and_si256(m1, _mm256_cmpeq_epi8(_mm256_loadu_si256(q + 1), middle));
    }
    if (_mm256_testz_si256(_mm256_or_si256(m0, m1), _mm256_or_si256(m0, m1))) continue;
    uint64_t mask = static_cast<uint32_t>(_mm256_movemask_epi8(m0)) |
                    (static_cast<uint64_t>(static_cast<uint32_t>(_mm256_movemask_epi8(m1))) << 32);
    if (const size_t at = FirstWhole(mask, i, s, text, length); at != kNotFound) return at;
  }
  for (; i + length - 1 + 32 <= n; i += 32) {
    const __m256i at_first = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(s + i));
    const __m256i at_last =
        _mm256_loadu_si256(reinterpret_cast<const __m256i*>(s + i + length - 1));
    unsigned mask = static_cast<unsigned>(_mm256_movemask_epi8(
        _mm256_and_si256(_mm256_cmpeq_epi8(at_first, first), _mm256_cmpeq_epi8(at_last, last))));
    if (const size_t at = FirstWhole(mask, i, s, text, length); at != kNotFound) return at;
  }
  return FindTextSse2(s, n, text, length, i);
}

__attribute__((target("avx2"))) size_t FindLineEndAvx2(const char* s, size_t n,
                                                       size_t from) noexcept {
  const __m256i cr = _mm256_set1_epi8('\r');
  const __m256i lf = _mm256_set1_epi8('\n');
  size_t i = from;
  for (; i + 32 <= n; i += 32) {
    const __m256i block = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(s + i));
    const unsigned mask = static_cast<unsigned>(_mm256_movemask_epi8(
        _mm256_or_si256(_mm256_cmpeq_epi8(block, cr), _mm256_cmpeq_epi8(block, lf))));
    if (mask != 0) return i + static_cast<size_t>(__builtin_ctz(mask));
  }
  for (; i < n; ++i) {
    if (s[i] == '\r' || s[i] == '\n') return i;
  }
  return n;
}

const bool kHasAvx2 = __builtin_cpu_supports("avx2");

#endif

}  // namespace

size_t FindText(std::string_view bytes, std::string_view text, size_t from) noexcept {
  const size_t n = bytes.size();
  const size_t length = text.size();
  if (length == 0 || from > n || n - from < length) return kNotFound;
  if (length == 1) {
    const void* found = ::memchr(bytes.data() + from, text[0], n - from);
    return found == nullptr ? kNotFound
                            : static_cast<size_t>(static_cast<const char*>(found) - bytes.data());
  }
#if defined(__x86_64__)
  if (kHasAvx2) {
    const bool multibyte =
        length > 2 && std::any_of(text.begin(), text.end(), [](char c) { return c & 0x80; });
    return multibyte ? FindTextAvx2<true>(bytes.data(), n, text.data(), length, from)
                     : FindTextAvx2<false>(bytes.data(), n, text.data(), length, from);
  }
  return FindTextSse2(bytes.data(), n, text.data(), length, from);
#else
  return FindTextScalar(bytes.data(), n, text.data(), length, from);
#endif
}

size_t FindLineEnd(std::string_view bytes, size_t from) noexcept {
  size_t i = from;
#if defined(__x86_64__)
  if (kHasAvx2) return FindLineEndAvx2(bytes.data(), bytes.size(), from);
  const __m128i cr = _mm_set1_epi8('\r');
  const __m128i lf = _mm_set1_epi8('\n');
  for (; i + 16 <= bytes.size(); i += 16) {
    const __m128i block = _mm_loadu_si128(reinterpret_cast<const __m128i*>(bytes.data() + i));
    const unsigned mask = static_cast<unsigned>(
        _mm_movemask_epi8(_mm_or_si128(_mm_cmpeq_epi8(block, cr), _mm_cmpeq_epi8(block, lf))));
    if (mask != 0) return i + static_cast<size_t>(__builtin_ctz(mask));
  }
#endif
  for (; i < bytes.size(); ++i) {
    if (bytes[i] == '\r' || bytes[i] == '\n') return i;
  }
  return bytes.size();
}

LineSearch::LineSearch(const MatchCondition& condition) : text_(condition.Text) {
  if (text_.find_first_of("\r\n") != std::string::npos) {
    kind_ = Kind::kNone;  // no line holds a line end
  } else if (condition.Mode == mmAnywhere) {
    kind_ = text_.empty() ? Kind::kNone : Kind::kAnywhere;
  } else if (text_.empty()) {
    kind_ = Kind::kAll;
  } else {
    kind_ = condition.Mode == mmLeftEnd ? Kind::kStart : Kind::kEnd;
  }
}

}  // namespace tovrin
