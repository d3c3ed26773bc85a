/*
 * Builds the BlockMatchers for many texts, or for texts with letter case ignored. Each text is
 * folded once, when its matcher is made, by a TextFolder of the same code set as the matcher's
 * own, so texts and lines fold alike. A FoldedMatcher folds a whole block where every byte keeps
 * its place and searches that folded copy, mapping each line found back to the block through
 * ShiftedSink. Otherwise it folds and tests each line on its own.
 */
#include "text_matchers.h"

#include <string_view>
#include <utility>

#include "line_search.h"
#include "line_splitter.h"
#include "text_folder.h"
#include "text_set.h"

namespace tovrin {
namespace {

// One text with LineSearch's block search.
class OneText {
 public:
  OneText(MatchMode mode, std::string text)
      : condition_(mode, std::move(text)), search_(condition_) {}
  bool Matches(std::string_view line) const noexcept { return condition_.Matches(line); }
  template <typename Sink>
  void Scan(std::string_view block, Sink& sink) const {
    search_.Scan(block, sink);
  }

 private:
  // condition_ is declared before search_, so it is built first and search_ can be constructed
  // from it.
  MatchCondition condition_;
  LineSearch search_;
};

// The lines found in a folded block, handed on as the lines at the same offsets of the block
// itself.
class ShiftedSink : public LineSink {
 public:
  ShiftedSink(std::string_view block, const std::string& folded, LineSink& sink)
      : block_(block), folded_(folded.data()), sink_(sink) {}
  void Matching(std::string_view line) override { sink_.Matching(Original(line)); }
  void Others(std::string_view lines) override { sink_.Others(Original(lines)); }
  // LineSearch's run of matching lines.
  void AllMatching(std::string_view lines) {
    // The run is split with ForEachLine so that the sink receives each matching line through its
    // own Matching call.
    const std::string_view original = Original(lines);
    ForEachLine(original, [&](size_t offset, size_t length) {
      sink_.Matching(original.substr(offset, length));
    });
  }

 private:
  // The folded copy keeps every line at its offset, so a view's distance from the copy's start is
  // its offset in the block: a folded line at 40 of length 10 stands for block.substr(40, 10).
  std::string_view Original(std::string_view folded) const {
    return block_.substr(static_cast<size_t>(folded.data() - folded_), folded.size());
  }
  std::string_view block_;
  const char* folded_;
  LineSink& sink_;
};

template <typename Test>
class FoldedMatcher : public BlockMatcher {
 public:
  FoldedMatcher(const std::string& code_set, Test test)
      : folder_(code_set), test_(std::move(test)) {}

  // line_ and folded_ are reused across calls, so folding allocates only when a line or block is
  // longer than any before.
  bool Matches(std::string_view line) override {
    folder_.FoldLine(line, line_);
    return test_.Matches(line_);
  }

  void Scan(std::string_view block, LineSink& sink) override {
    if (folder_.FoldBlockInPlace(block, folded_)) {
      ShiftedSink shifted(block, folded_, sink);
      test_.Scan(folded_, shifted);
      return;
    }
    // FoldBlockInPlace refused the block, so each line is folded and tested by Matches.
    ScanLineByLine(block, sink, [this](std::string_view line) { return Matches(line); });
  }

 private:
  TextFolder folder_;
  Test test_;
  std::string folded_;
  std::string line_;
};

class ExactSetMatcher : public BlockMatcher {
 public:
  explicit ExactSetMatcher(TextSet set) : set_(std::move(set)) {}
  bool Matches(std::string_view line) override { return set_.Matches(line); }
  void Scan(std::string_view block, LineSink& sink) override { set_.Scan(block, sink); }

 private:
  TextSet set_;
};

}  // namespace

std::unique_ptr<BlockMatcher> FoldedTextMatcher(MatchMode mode, const std::string& text,
                                                const std::string& code_set) {
  // This local folder folds the text the same way the matcher's own folder will fold the lines.
  TextFolder folder(code_set);
  std::string folded;
  folder.FoldLine(text, folded);
  return std::make_unique<FoldedMatcher<OneText>>(code_set, OneText(mode, std::move(folded)));
}

std::unique_ptr<BlockMatcher> TextSetMatcher(MatchMode mode, const std::vector<std::string>& texts,
                                             bool ignore_case, const std::string& code_set) {
  // With letter case respected, the texts are compared byte for byte and no converter is opened.
  if (!ignore_case) return std::make_unique<ExactSetMatcher>(TextSet(mode, texts));
  TextFolder folder(code_set);
  std::vector<std::string> folded(texts.size());
  for (size_t i = 0; i < texts.size(); ++i) folder.FoldLine(texts[i], folded[i]);
  return std::make_unique<FoldedMatcher<TextSet>>(code_set, TextSet(mode, folded));
}

}  // namespace tovrin
