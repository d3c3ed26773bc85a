#include "text_set.h"

#include <algorithm>
#include <deque>

namespace tovrin {

TextSet::TextSet(MatchMode mode, const std::vector<std::string>& texts) : mode_(mode) {
  std::vector<std::string_view> kept;
  for (const std::string& text : texts) {
    if (text.empty() || text.find_first_of("\r\n") != std::string::npos) continue;
    kept.push_back(text);
  }
  count_ = kept.size();
  // Class 0 stands for every byte that occurs in no text.
  for (std::string_view text : kept) {
    for (const char c : text) {
      uint8_t& cls = class_of_[static_cast<unsigned char>(c)];
      if (cls == 0) cls = static_cast<uint8_t>(classes_++);
    }
  }
  // The trie: state 0 is the root; entries kNone where no text goes on. Ends-with reads lines
  // backwards, so its trie holds the reversed texts. Its states are the texts' distinct prefixes,
  // counted first from the sorted texts, so that the table is allocated once: with thousands of
  // texts it takes tens of MiB, and growing it would hold two copies for a moment.
  std::vector<std::string> keys(kept.begin(), kept.end());
  if (mode == mmRightEnd) {
    for (std::string& key : keys) std::reverse(key.begin(), key.end());
  }
  std::sort(keys.begin(), keys.end());
  size_t prefixes = 1;
  for (size_t i = 0; i < keys.size(); ++i) {
    size_t common = 0;
    if (i > 0) {
      const std::string& before = keys[i - 1];
      while (common < before.size() && common < keys[i].size() && before[common] == keys[i][common])
        ++common;
    }
    prefixes += keys[i].size() - common;
  }
  keys.clear();
  table_.reserve(prefixes * classes_);
  table_.assign(classes_, kNone);
  std::vector<bool> ends{false};
  for (std::string_view text : kept) {
    uint32_t state = 0;
    for (size_t k = 0; k < text.size(); ++k) {
      const char c = mode == mmRightEnd ? text[text.size() - 1 - k] : text[k];
      const size_t edge = state * classes_ + class_of_[static_cast<unsigned char>(c)];
      if (table_[edge] == kNone) {
        table_[edge] = static_cast<uint32_t>(ends.size());
        ends.push_back(false);
        table_.resize(table_.size() + classes_, kNone);
      }
      state = table_[edge];
    }
    ends[state] = true;
  }
  const auto mark = [&](uint32_t state) { return ends[state] ? state | kMatch : state; };
  if (mode != mmAnywhere) {
    for (uint32_t& entry : table_) {
      if (entry != kNone) entry = mark(entry);
    }
    return;
  }
  // Aho-Corasick: every missing edge leads where the longest proper suffix that is a trie path
  // leads; a state matches when a text ends at it or at any suffix of it. States are completed in
  // order of depth, so the state a failure link names is complete when it is needed.
  const size_t states = ends.size();
  std::vector<uint32_t> fail(states, 0);
  std::deque<uint32_t> queue;
  for (size_t c = 0; c < classes_; ++c) {
    uint32_t& next = table_[c];
    if (next == kNone) {
      next = 0;
    } else {
      fail[next] = 0;
      queue.push_back(next);
    }
  }
  while (!queue.empty()) {
    const uint32_t state = queue.front();
    queue.pop_front();
    ends[state] = ends[state] || ends[fail[state]];
    for (size_t c = 0; c < classes_; ++c) {
      uint32_t& next = table_[state * classes_ + c];
      const uint32_t via_fail = table_[fail[state] * classes_ + c];
      if (next == kNone) {
        next = via_fail;
      } else {
        fail[next] = via_fail;
        queue.push_back(next);
      }
    }
  }
  for (uint32_t& entry : table_) entry = mark(entry);
}

bool TextSet::PrefixMatches(std::string_view line) const noexcept {
  uint32_t state = 0;
  for (const char c : line) {
    state = Step(state, static_cast<unsigned char>(c));
    if (state == kNone) return false;
    if (state & kMatch) return true;
  }
  return false;
}

bool TextSet::SuffixMatches(std::string_view line) const noexcept {
  uint32_t state = 0;
  for (size_t i = line.size(); i > 0; --i) {
    state = Step(state, static_cast<unsigned char>(line[i - 1]));
    if (state == kNone) return false;
    if (state & kMatch) return true;
  }
  return false;
}

bool TextSet::ContainsAny(std::string_view line) const noexcept {
  uint32_t state = 0;
  for (const char c : line) {
    state = Step(state, static_cast<unsigned char>(c));
    if (state & kMatch) return true;
  }
  return false;
}

bool TextSet::Matches(std::string_view line) const noexcept {
  if (count_ == 0) return false;
  switch (mode_) {
    case mmLeftEnd:
      return PrefixMatches(line);
    case mmRightEnd:
      return SuffixMatches(line);
    case mmAnywhere:
      return ContainsAny(line);
  }
  return false;
}

void TextSet::Scan(std::string_view block, LineSink& sink) const {
  if (block.empty()) return;
  if (count_ == 0) return sink.Others(block);
  if (mode_ != mmAnywhere) {
    return ScanLineByLine(block, sink, [this](std::string_view line) { return Matches(line); });
  }
  // The automaton reads the block straight through: a line end occurs in no text, so it leads
  // back to the root. At a match, the line around it goes to the sink and reading resumes at the
  // next line.
  const auto* s = reinterpret_cast<const unsigned char*>(block.data());
  const size_t n = block.size();
  const auto is_line_end = [](char c) { return c == '\r' || c == '\n'; };
  size_t run = 0;  // the first line not handed over yet
  size_t i = 0;
  uint32_t state = 0;
  while (i < n) {
    state = Step(state, s[i]);
    if (!(state & kMatch)) {
      ++i;
      continue;
    }
    size_t start = i;
    while (start > run && !is_line_end(block[start - 1])) --start;
    const size_t end = FindLineEnd(block, i + 1);
    if (start > run) sink.Others(block.substr(run, start - run));
    sink.Matching(block.substr(start, end - start));
    run = end;
    if (run < n) run += block[run] == '\r' && run + 1 < n && block[run + 1] == '\n' ? 2 : 1;
    i = run;
    state = 0;
  }
  if (n > run) sink.Others(block.substr(run));
}

}  // namespace tovrin
