// Fuzz target: MatchCondition::Matches and the three plain tests against naive byte loops.
//
// Input: one byte picks the mode, one byte the text's length, then the text, then the line. The
// line may be long, so that both ways ContainsNonEmpty searches (a first-byte scan for short lines,
// memmem for long ones) are reached.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>
#include <vector>

#include "fuzz_require.h"
#include "lines/match_condition.h"

namespace {

bool ReferenceStartsWith(std::string_view line, std::string_view text) {
  if (text.size() > line.size()) return false;
  for (size_t i = 0; i < text.size(); ++i) {
    if (line[i] != text[i]) return false;
  }
  return true;
}

bool ReferenceEndsWith(std::string_view line, std::string_view text) {
  if (text.size() > line.size()) return false;
  const size_t start = line.size() - text.size();
  for (size_t i = 0; i < text.size(); ++i) {
    if (line[start + i] != text[i]) return false;
  }
  return true;
}

bool ReferenceContains(std::string_view line, std::string_view text) {
  if (text.empty()) return false;
  for (size_t start = 0; start + text.size() <= line.size(); ++start) {
    if (ReferenceStartsWith(line.substr(start), text)) return true;
  }
  return false;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 2) return 0;
  const tovrin::MatchMode modes[] = {tovrin::mmLeftEnd, tovrin::mmRightEnd, tovrin::mmAnywhere};
  const tovrin::MatchMode mode = modes[data[0] % 3];
  const size_t text_length = std::min<size_t>(data[1], size - 2);
  // Exact-size copies, so that ASan sees any read past the end of either.
  const std::vector<char> text_bytes(data + 2, data + 2 + text_length);
  const std::vector<char> line_bytes(data + 2 + text_length, data + size);
  const std::string_view text(text_bytes.data(), text_bytes.size());
  const std::string_view line(line_bytes.data(), line_bytes.size());

  const bool starts = ReferenceStartsWith(line, text);
  const bool ends = ReferenceEndsWith(line, text);
  const bool contains = ReferenceContains(line, text);
  REQUIRE(tovrin::StartsWith(line, text) == starts);
  REQUIRE(tovrin::EndsWith(line, text) == ends);
  REQUIRE(tovrin::ContainsNonEmpty(line, text) == contains);

  const tovrin::MatchCondition condition(mode, std::string(text));
  const bool expected = mode == tovrin::mmLeftEnd    ? starts
                        : mode == tovrin::mmRightEnd ? ends
                                                     : contains;
  REQUIRE(condition.Matches(line) == expected);
  return 0;
}
