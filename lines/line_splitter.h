// Splitting a file's bytes into lines: CR LF, a lone LF and a lone CR each end one line; LF CR
// ends a line and then another, empty one; a line break at the very end adds no empty line. The
// bytes must hold no zero byte.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string_view>
#include <vector>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace tovrin {

// The number of lines ForEachLine finds, counted in one pass without storing them.
size_t CountLines(std::string_view text) noexcept;

// CountLines, and in the same pass whether the text holds a zero byte.
size_t CountLinesAndFindZero(std::string_view text, bool& has_zero) noexcept;

// Calls sink(offset, length) for each line of `text`, in order. The bytes are scanned 16 at a
// time for CR and LF.
template <typename Sink>
void ForEachLine(std::string_view text, Sink&& sink) {
  const char* const s = text.data();
  const size_t n = text.size();
  size_t line_start = 0;
  // A CR LF pair ends one line: the LF of a pair is passed over when the scan reaches it.
  size_t skip = SIZE_MAX;
  auto on_break = [&](size_t pos) {
    if (pos == skip) return;
    sink(line_start, pos - line_start);
    if (s[pos] == '\r' && pos + 1 < n && s[pos + 1] == '\n') {
      skip = pos + 1;
      line_start = pos + 2;
    } else {
      line_start = pos + 1;
    }
  };
  size_t i = 0;
#if defined(__SSE2__)
  const __m128i cr = _mm_set1_epi8('\r');
  const __m128i lf = _mm_set1_epi8('\n');
  for (; i + 16 <= n; i += 16) {
    const __m128i block = _mm_loadu_si128(reinterpret_cast<const __m128i*>(s + i));
    unsigned mask = static_cast<unsigned>(
        _mm_movemask_epi8(_mm_or_si128(_mm_cmpeq_epi8(block, cr), _mm_cmpeq_epi8(block, lf))));
    while (mask != 0) {
      on_break(i + static_cast<size_t>(__builtin_ctz(mask)));
      mask &= mask - 1;
    }
  }
#endif
  for (; i < n; ++i) {
    if (s[i] == '\r' || s[i] == '\n') on_break(i);
  }
  if (line_start < n) sink(line_start, n - line_start);
}

// Appends a view of each line of `text` to `lines`: the line rule in the form the tests, the
// fuzzers and the kernel benchmark compare and time.
void SplitLines(std::string_view text, std::vector<std::string_view>& lines);

}  // namespace tovrin
