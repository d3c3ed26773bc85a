#include "line_splitter.h"

namespace tovrin {

size_t CountLines(std::string_view text) noexcept {
  const auto* s = reinterpret_cast<const unsigned char*>(text.data());
  const size_t n = text.size();
  if (n == 0) return 0;
  // Every LF ends a line, and so does every CR that is not the first half of a CR LF.
  size_t breaks = 0;
  for (size_t i = 0; i + 1 < n; ++i) {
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
