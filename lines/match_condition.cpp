#include "match_condition.h"

#include <string.h>

namespace tovrin {

bool StartsWith(std::string_view line, std::string_view text) noexcept {
  return line.size() >= text.size() && line.substr(0, text.size()) == text;
}

bool EndsWith(std::string_view line, std::string_view text) noexcept {
  return line.size() >= text.size() && line.substr(line.size() - text.size()) == text;
}

bool ContainsNonEmpty(std::string_view line, std::string_view text) noexcept {
  if (text.empty() || line.size() < text.size()) return false;
  // memmem prepares a two-way search on every call, which on the short lines of a typical list
  // costs several times the search itself; there a scan for the first byte is faster. It compares
  // up to line length x text length bytes, so longer lines keep memmem's linear bound.
  constexpr size_t kScanLimit = 4096;
  if (line.size() > kScanLimit / text.size())
    return ::memmem(line.data(), line.size(), text.data(), text.size()) != nullptr;
  const char* next = line.data();
  const char* const last_start = line.data() + (line.size() - text.size());
  while (next <= last_start) {
    const auto* found = static_cast<const char*>(
        ::memchr(next, text.front(), static_cast<size_t>(last_start - next) + 1));
    if (found == nullptr) return false;
    if (::memcmp(found + 1, text.data() + 1, text.size() - 1) == 0) return true;
    next = found + 1;
  }
  return false;
}

bool MatchCondition::Matches(std::string_view line) const noexcept {
  std::string_view text(Text.data(), TextLength);
  switch (Mode) {
    case mmLeftEnd:
      return StartsWith(line, text);
    case mmRightEnd:
      return EndsWith(line, text);
    case mmAnywhere:
      return ContainsNonEmpty(line, text);
  }
  return false;
}

}  // namespace tovrin
