// LineSearch: the lines of a block that match a condition, found by searching the block for the
// condition's text instead of splitting it line by line.
//
// A block holds whole lines, line ends included, as BlockReader hands them over (the last line
// of the input may have no line end). For "contains" the block is searched for the text and the
// line around each hit is found by looking back and forward for the nearest line ends; for
// "starts with" a hit counts right after a line end or at the start of the block, for "ends with"
// right before a line end or at its end. Lines between hits are never looked at one by one.
// Lines never hold CR or LF, so a text holding either matches no line.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

#include "match_condition.h"

namespace tovrin {

// The first place at or after `from` where `text` (not empty) occurs in `bytes`, or npos. A
// filter on the text's first and last bytes runs over 32 (AVX2) or 16 (SSE2) positions at a
// time; the bytes between are compared only where both agree.
size_t FindText(std::string_view bytes, std::string_view text, size_t from = 0) noexcept;

// The position of the first CR or LF at or after `from`, or bytes.size().
size_t FindLineEnd(std::string_view bytes, size_t from) noexcept;

class LineSearch {
 public:
  explicit LineSearch(const MatchCondition& condition);

  // Hands every line of `block` to `sink`, in order: sink.Matching(line) for a matching line,
  // without its line end; sink.AllMatching(lines) and sink.Others(lines) for runs of whole lines
  // with their line ends, never empty.
  template <typename Sink>
  void Scan(std::string_view block, Sink& sink) const;

 private:
  enum class Kind { kNone, kAll, kStart, kEnd, kAnywhere };

  Kind kind_;
  std::string text_;
};

template <typename Sink>
void LineSearch::Scan(std::string_view block, Sink& sink) const {
  if (block.empty()) return;
  if (kind_ == Kind::kNone) return sink.Others(block);
  if (kind_ == Kind::kAll) return sink.AllMatching(block);

  const auto is_line_end = [](char c) { return c == '\r' || c == '\n'; };
  const size_t size = block.size();
  const size_t length = text_.size();
  size_t next_line = 0;  // the first line not handed over yet
  size_t from = 0;       // where the next search begins
  for (;;) {
    const size_t hit = FindText(block, text_, from);
    if (hit == std::string_view::npos) break;
    size_t start = hit;
    size_t end;
    if (kind_ == Kind::kStart) {
      end = FindLineEnd(block, hit + length);
      if (hit > 0 && !is_line_end(block[hit - 1])) {
        from = end;  // this line does not start with the text
        if (from == size) break;
        continue;
      }
    } else {
      end = hit + length;
      if (kind_ == Kind::kEnd) {
        if (end < size && !is_line_end(block[end])) {
          from = hit + 1;
          continue;
        }
      } else {
        end = FindLineEnd(block, end);
      }
      while (start > next_line && !is_line_end(block[start - 1])) --start;
    }
    if (start > next_line) sink.Others(block.substr(next_line, start - next_line));
    sink.Matching(block.substr(start, end - start));
    next_line = end;
    if (next_line < size)
      next_line +=
          block[next_line] == '\r' && next_line + 1 < size && block[next_line + 1] == '\n' ? 2 : 1;
    if (next_line >= size) return;
    from = next_line;
  }
  sink.Others(block.substr(next_line));
}

}  // namespace tovrin
