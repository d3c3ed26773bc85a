#include "line_splitter.h"

namespace tovrin {

size_t CountLines(std::string_view text) noexcept {
  const auto* s = reinterpret_cast<const unsigned char*>(text.data());
  const size_t n = text.size();
  if (n == 0) return 0;
  // Every LF ends a line, and so does every CR that is not the first half of a CR LF.
  size_t breaks = 0;
  size_t i = 0;
#if defined(__SSE2__)
  const __m128i cr = _mm_set1_epi8('\r');
  const __m128i lf = _mm_set1_epi8('\n');
  for (; i + 16 < n; i += 16) {  // "<": the byte after the block is needed too
    const __m128i block = _mm_loadu_si128(reinterpret_cast<const __m128i*>(s + i));
    unsigned lfs = static_cast<unsigned>(_mm_movemask_epi8(_mm_cmpeq_epi8(block, lf)));
    unsigned crs = static_cast<unsigned>(_mm_movemask_epi8(_mm_cmpeq_epi8(block, cr)));
    unsigned followed_by_lf = (lfs >> 1) | (s[i + 16] == '\n' ? 0x8000u : 0u);
    breaks +=
        static_cast<size_t>(__builtin_popcount(lfs) + __builtin_popcount(crs & ~followed_by_lf));
  }
#endif
  for (; i + 1 < n; ++i) {
    breaks += (s[i] == '\n') | ((s[i] == '\r') & (s[i + 1] != '\n'));
  }
  const unsigned char last = s[n - 1];
  breaks += (last == '\n') | (last == '\r');
  // Text after the last break is one more line.
  return breaks + ((last != '\n') & (last != '\r'));
}

void SplitLines(std::string_view text, std::vector<std::string_view>& lines) {
  lines.reserve(lines.size() + CountLines(text));
  ForEachLine(text, [&](size_t offset, size_t length) {
    lines.emplace_back(text.data() + offset, length);
  });
}

}  // namespace tovrin
