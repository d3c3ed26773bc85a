// BlockMatcher: a test of lines applied to blocks of whole lines, as BlockReader hands them over,
// for conditions beyond one text compared byte for byte (several texts, letter case ignored). It
// hands every line of a block to a LineSink, in order, as LineSearch hands them to its sinks.
#pragma once

#include <cstddef>
#include <string_view>

#include "line_search.h"

namespace tovrin {

class LineSink {
 public:
  virtual ~LineSink() = default;
  // A matching line, without its line end.
  virtual void Matching(std::string_view line) = 0;
  // A run of whole non-matching lines with their line ends (the last one's optional), never
  // empty.
  virtual void Others(std::string_view lines) = 0;
};

class BlockMatcher {
 public:
  virtual ~BlockMatcher() = default;
  // Whether one line (without its line end) matches.
  virtual bool Matches(std::string_view line) = 0;
  // Hands every line of `block` to `sink`. Not safe to call from two threads at once: a matcher
  // may keep buffers between calls.
  virtual void Scan(std::string_view block, LineSink& sink) = 0;
};

// Splits `block` into its lines and hands each to `sink` as `matches(line)` decides, runs of
// non-matching lines in one piece.
template <typename Test>
void ScanLineByLine(std::string_view block, LineSink& sink, Test&& matches) {
  const size_t n = block.size();
  size_t run = 0;  // the first line not handed over yet
  size_t pos = 0;
  while (pos < n) {
    const size_t end = FindLineEnd(block, pos);
    size_t next = end;
    if (next < n) next += block[next] == '\r' && next + 1 < n && block[next + 1] == '\n' ? 2 : 1;
    const std::string_view line = block.substr(pos, end - pos);
    if (matches(line)) {
      if (pos > run) sink.Others(block.substr(run, pos - run));
      sink.Matching(line);
      run = next;
    }
    pos = next;
  }
  if (n > run) sink.Others(block.substr(run));
}

}  // namespace tovrin
