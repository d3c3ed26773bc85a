// Splitting a file's bytes into lines: CR LF, a lone LF and a lone CR each end one line; LF CR
// ends a line and then another, empty one; a line break at the very end adds no empty line. The
// bytes must hold no zero byte.
#pragma once

#include <cstddef>
#include <cstring>
#include <string_view>
#include <vector>

namespace tovrin {

// The number of lines SplitLines finds, counted in one pass without storing them.
size_t CountLines(std::string_view text) noexcept;

// Calls sink(offset, length) for each line of `text`, in order.
template <typename Sink>
void ForEachLine(std::string_view text, Sink&& sink) {
  const char* const begin = text.data();
  const char* const end = begin + text.size();
  auto find = [end](const char* from, char byte) {
    const void* hit = std::memchr(from, byte, static_cast<size_t>(end - from));
    return hit ? static_cast<const char*>(hit) : end;
  };
  // The next CR and LF at or after p, each found once and reused until p passes it, so that a
  // file of lone CRs (or lone LFs) is still scanned in one pass.
  const char* p = begin;
  const char* next_cr = find(p, '\r');
  const char* next_lf = find(p, '\n');
  while (p < end) {
    if (next_cr < p) next_cr = find(p, '\r');
    if (next_lf < p) next_lf = find(p, '\n');
    const char* stop = next_cr < next_lf ? next_cr : next_lf;
    sink(static_cast<size_t>(p - begin), static_cast<size_t>(stop - p));
    p = stop;
    if (p < end && *p == '\r') ++p;
    if (p < end && *p == '\n') ++p;
  }
}

// Appends a view of each line of `text` to `lines`.
void SplitLines(std::string_view text, std::vector<std::string_view>& lines);

}  // namespace tovrin
