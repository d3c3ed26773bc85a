// Fuzz target: the many-texts search (TextSet, with letter case respected or ignored) and the
// one-text search with letter case ignored, against a plain model: each line split on its own,
// decoded to code points and folded, and every text tried at every place.
//
// Input: one byte picks the mode and whether letter case is ignored; then the texts, one a line,
// up to the first zero byte; then the block of lines searched (zero bytes in it read as 'z').
#include <unicode/utf16.h>

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "fuzz_require.h"
#include "lines/block_matcher.h"
#include "lines/folding.h"
#include "lines/line_splitter.h"
#include "lines/match_condition.h"
#include "lines/text_matchers.h"

namespace {

using CodePoints = std::vector<UChar32>;

CodePoints Folded(std::string_view text, bool ignore_case) {
  CodePoints points;
  if (!ignore_case) {
    for (const char c : text) points.push_back(static_cast<unsigned char>(c));
    return points;
  }
  std::u16string units;
  tovrin::folding::FoldUtf8(text, units);
  const auto n = static_cast<int32_t>(units.size());
  for (int32_t i = 0; i < n;) {
    UChar32 c;
    U16_NEXT(units.data(), i, n, c);
    points.push_back(c);
  }
  return points;
}

bool ModelMatches(tovrin::MatchMode mode, const CodePoints& line, const CodePoints& text) {
  if (text.size() > line.size()) return false;
  switch (mode) {
    case tovrin::mmLeftEnd:
      return std::equal(text.begin(), text.end(), line.begin());
    case tovrin::mmRightEnd:
      return std::equal(text.begin(), text.end(), line.end() - static_cast<long>(text.size()));
    case tovrin::mmAnywhere:
      return !text.empty() &&
             std::search(line.begin(), line.end(), text.begin(), text.end()) != line.end();
  }
  return false;
}

struct Seen {
  size_t offset, length;
  bool matching;
  bool operator==(const Seen&) const = default;
};

class Recorder : public tovrin::LineSink {
 public:
  explicit Recorder(const char* base) : base_(base) {}
  void Matching(std::string_view line) override {
    seen.push_back({static_cast<size_t>(line.data() - base_), line.size(), true});
  }
  void Others(std::string_view lines) override {
    REQUIRE(!lines.empty());
    tovrin::ForEachLine(lines, [&](size_t offset, size_t length) {
      seen.push_back({static_cast<size_t>(lines.data() - base_) + offset, length, false});
    });
  }
  std::vector<Seen> seen;

 private:
  const char* base_;
};

void Check(tovrin::BlockMatcher& matcher, std::string_view block,
           const std::vector<Seen>& expected) {
  Recorder recorder(block.data());
  matcher.Scan(block, recorder);
  REQUIRE(recorder.seen == expected);
  for (const Seen& line : expected) {
    REQUIRE(matcher.Matches(block.substr(line.offset, line.length)) == line.matching);
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 1) return 0;
  const tovrin::MatchMode modes[] = {tovrin::mmLeftEnd, tovrin::mmRightEnd, tovrin::mmAnywhere};
  const tovrin::MatchMode mode = modes[data[0] % 3];
  const bool ignore_case = (data[0] / 3) % 2 == 1;
  const std::string_view rest(reinterpret_cast<const char*>(data + 1), size - 1);
  const size_t split = std::min(rest.find('\0'), rest.size());

  std::vector<std::string> texts;
  tovrin::ForEachLine(rest.substr(0, split), [&](size_t offset, size_t length) {
    texts.emplace_back(rest.substr(offset, length));
  });
  // An exact-size copy of the block, so that ASan sees any read past its end.
  std::string block_text(rest.substr(std::min(split + 1, rest.size())));
  std::replace(block_text.begin(), block_text.end(), '\0', 'z');
  const std::vector<char> block_bytes(block_text.begin(), block_text.end());
  const std::string_view block(block_bytes.data(), block_bytes.size());

  std::vector<CodePoints> folded_texts;
  for (const std::string& text : texts) {
    if (!text.empty()) folded_texts.push_back(Folded(text, ignore_case));
  }
  std::vector<Seen> any_expected;
  std::vector<Seen> one_expected;
  tovrin::ForEachLine(block, [&](size_t offset, size_t length) {
    const CodePoints line = Folded(block.substr(offset, length), ignore_case);
    const bool any =
        std::any_of(folded_texts.begin(), folded_texts.end(),
                    [&](const CodePoints& text) { return ModelMatches(mode, line, text); });
    any_expected.push_back({offset, length, any});
    if (texts.size() == 1) {
      one_expected.push_back(
          {offset, length, ModelMatches(mode, line, Folded(texts[0], ignore_case))});
    }
  });

  const auto set = tovrin::TextSetMatcher(mode, texts, ignore_case, "UTF-8");
  Check(*set, block, any_expected);
  if (texts.size() == 1 && ignore_case) {
    const auto one = tovrin::FoldedTextMatcher(mode, texts[0], "UTF-8");
    Check(*one, block, one_expected);
  }
  return 0;
}
