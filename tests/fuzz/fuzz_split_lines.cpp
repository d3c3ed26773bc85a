// Fuzz target: SplitLines, CountLines and ForEachLine against a byte-by-byte reference splitter.
//
// The reference: CR LF, a lone CR and a lone LF each end one line; a break at the very end adds
// no empty line. Every byte of the input belongs to exactly one line or one break, so the lines
// and their breaks put back together give the input again.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string_view>
#include <vector>

#include "fuzz_require.h"
#include "lines/line_splitter.h"

namespace {

struct Span {
  size_t offset;
  size_t length;
  bool operator==(const Span&) const = default;
};

std::vector<Span> ReferenceSplit(std::string_view text) {
  std::vector<Span> lines;
  size_t start = 0;
  size_t i = 0;
  while (i < text.size()) {
    if (text[i] == '\r' || text[i] == '\n') {
      lines.push_back({start, i - start});
      i += (text[i] == '\r' && i + 1 < text.size() && text[i + 1] == '\n') ? 2 : 1;
      start = i;
    } else {
      ++i;
    }
  }
  if (start < text.size()) lines.push_back({start, text.size() - start});
  return lines;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  // A copy of exactly `size` bytes, so that ASan sees any read past the end.
  std::vector<char> bytes(data, data + size);
  const std::string_view text(bytes.data(), bytes.size());
  const std::vector<Span> expected = ReferenceSplit(text);

  REQUIRE(tovrin::CountLines(text) == expected.size());

  std::vector<Span> seen;
  tovrin::ForEachLine(text, [&](size_t offset, size_t length) {
    seen.push_back({offset, length});
  });
  REQUIRE(seen == expected);

  // SplitLines appends: lines already in the vector stay in front.
  std::vector<std::string_view> lines = {"kept"};
  tovrin::SplitLines(text, lines);
  REQUIRE(lines.size() == expected.size() + 1 && lines[0] == "kept");
  for (size_t i = 0; i < expected.size(); ++i) {
    const std::string_view line = lines[i + 1];
    REQUIRE(line.data() == text.data() + expected[i].offset);
    REQUIRE(line.size() == expected[i].length);
    REQUIRE(line.find_first_of("\r\n") == std::string_view::npos);
  }
  return 0;
}
