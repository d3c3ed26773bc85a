// MatchCondition: whether a line begins with, ends with or contains a text. Matching compares
// bytes: no case folding, no trimming, no locale, no notion of characters (a match may begin at
// the second byte of a double-byte character).
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace tovrin {

enum class MatchMode { mmLeftEnd, mmRightEnd, mmAnywhere };
using enum MatchMode;

struct MatchCondition {
  MatchCondition(MatchMode mode, std::string text)
      : Mode(mode), Text(std::move(text)), TextLength(Text.size()) {}

  // Fixed at construction, so that TextLength always is Text's length.
  const MatchMode Mode;
  const std::string Text;
  const size_t TextLength;

  // mmLeftEnd: the line's first TextLength bytes are Text. mmRightEnd: its last TextLength bytes
  // are Text. mmAnywhere: Text occurs in it; an empty Text occurs nowhere.
  bool Matches(std::string_view line) const noexcept;
};

// The three tests as plain functions.
bool StartsWith(std::string_view line, std::string_view text) noexcept;
bool EndsWith(std::string_view line, std::string_view text) noexcept;
// False for an empty `text`.
bool ContainsNonEmpty(std::string_view line, std::string_view text) noexcept;

}  // namespace tovrin
