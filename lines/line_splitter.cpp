#include "line_splitter.h"

namespace tovrin {

size_t CountLinesAndFindZero(std::string_view text, bool& has_zero) noexcept {
  const auto* s = reinterpret_cast<const unsigned char*>(text.data());
  const size_t n = text.size();
  has_zero = false;
  if (n == 0) return 0;
  // Every LF ends a line, and so does every CR that is not the first half of a CR LF.
  size_t breaks = 0;
  size_t i = 0;
#if defined(__SSE2__)
  // Each byte lane counts the breaks at its position (a compare gives -1 per hit), at most 255
  // blocks at a time; psadbw then adds the lanes up.
  const __m128i cr = _mm_set1_epi8('\r');
  const __m128i lf = _mm_set1_epi8('\n');
  const __m128i zero = _mm_setzero_si128();
  __m128i zeros = zero;
  __m128i total = zero;
  while (i + 17 <= n) {
    __m128i lanes = zero;
    for (int k = 0; k < 255 && i + 17 <= n; ++k, i += 16) {
      const __m128i block = _mm_loadu_si128(reinterpret_cast<const __m128i*>(s + i));
      const __m128i next = _mm_loadu_si128(reinterpret_cast<const __m128i*>(s + i + 1));
      const __m128i lone_cr = _mm_andnot_si128(_mm_cmpeq_epi8(next, lf), _mm_cmpeq_epi8(block, cr));
      lanes = _mm_sub_epi8(lanes, _mm_or_si128(_mm_cmpeq_epi8(block, lf), lone_cr));
      zeros = _mm_or_si128(zeros, _mm_cmpeq_epi8(block, zero));
    }
    total = _mm_add_epi64(total, _mm_sad_epu8(lanes, zero));
  }
  breaks = static_cast<size_t>(_mm_cvtsi128_si64(total)) +
           static_cast<size_t>(_mm_cvtsi128_si64(_mm_unpackhi_epi64(total, total)));
  has_zero = _mm_movemask_epi8(zeros) != 0;
#endif
  for (; i + 1 < n; ++i) {
    breaks += (s[i] == '\n') | ((s[i] == '\r') & (s[i + 1] != '\n'));
    has_zero |= s[i] == 0;
  }
  const unsigned char last = s[n - 1];
  has_zero |= last == 0;
  breaks += (last == '\n') | (last == '\r');
  // Text after the last break is one more line.
  return breaks + ((last != '\n') & (last != '\r'));
}

size_t CountLines(std::string_view text) noexcept {
  bool has_zero;
  return CountLinesAndFindZero(text, has_zero);
}

void SplitLines(std::string_view text, std::vector<std::string_view>& lines) {
  lines.reserve(lines.size() + CountLines(text));
  ForEachLine(text, [&](size_t offset, size_t length) {
    lines.emplace_back(text.data() + offset, length);
  });
}

}  // namespace tovrin
