// TextSet: whether a line begins with, ends with or contains any of many texts, compared byte for
// byte, each text under the rules of MatchCondition. For "contains" the texts make one
// Aho-Corasick automaton that reads every byte of a block once, whatever the number of texts; for
// "begins with" and "ends with" a trie of the texts (of the reversed texts) is walked from each
// line's start (end) for as long as some text goes on. Bytes that occur in no text share one
// class, so the automaton's table has a row of a few dozen entries per state.
//
// Empty texts are left out (an empty line in a list of texts would otherwise make every line
// begin with it), and texts holding CR or LF, which no line holds; a set with no text left
// matches no line.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "block_matcher.h"
#include "match_condition.h"

namespace tovrin {

class TextSet {
 public:
  TextSet(MatchMode mode, const std::vector<std::string>& texts);

  bool Matches(std::string_view line) const noexcept;
  // Hands every line of `block` to `sink` (see BlockMatcher).
  void Scan(std::string_view block, LineSink& sink) const;

  // The number of texts kept.
  size_t Size() const noexcept { return count_; }

 private:
  // A state's entry: the next state, with kMatch set when a text ends there.
  static constexpr uint32_t kMatch = uint32_t{1} << 31;
  static constexpr uint32_t kNone = ~uint32_t{0};  // no edge in a trie

  uint32_t Step(uint32_t state, unsigned char byte) const noexcept {
    return table_[static_cast<size_t>(state & ~kMatch) * classes_ + class_of_[byte]];
  }
  bool PrefixMatches(std::string_view line) const noexcept;
  bool SuffixMatches(std::string_view line) const noexcept;
  bool ContainsAny(std::string_view line) const noexcept;

  MatchMode mode_;
  size_t count_ = 0;
  std::array<uint8_t, 256> class_of_{};
  size_t classes_ = 1;
  // states x classes entries: the automaton ("contains"), or the trie with kNone for missing
  // edges.
  std::vector<uint32_t> table_;
};

}  // namespace tovrin
