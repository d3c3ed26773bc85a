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
  return ::memmem(line.data(), line.size(), text.data(), text.size()) != nullptr;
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
