// Micro-benchmarks of the hot kernels behind the three operations: splitting a file's bytes into
// lines, building collation keys, ordering a whole list, and testing lines against a condition.
// Each benchmark checks its kernel's result on the data before it times anything, and aborts on a
// wrong result. The data are the generated lists of bench/list_generator.h, one million lines.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>
#include <unordered_set>
#include <vector>

#include "bench/list_generator.h"
#include "lines/collation.h"
#include "lines/line_spans.h"
#include "lines/line_splitter.h"
#include "lines/match_condition.h"
#include "lines/sorted_order.h"

namespace {

using tovrin::Collation;
using tovrin::MatchCondition;
using tovrin::bench::ListKind;

// One million lines per corpus; every line-count check and every items-processed figure below uses
// this value.
constexpr uint64_t kLines = 1000000;

// Checks run once before a benchmark's timed loop; a failure prints its text and aborts the whole
// run, so a kernel that gives a wrong result never reports a timing.
void Require(bool condition, const char* what) {
  if (!condition) {
    std::fprintf(stderr, "kernel check failed: %s\n", what);
    std::abort();
  }
}

// text owns the bytes and lines holds views into it, so text must stay unchanged once it has been
// split. line_bytes is the bytes-processed figure for kernels that see only line contents.
struct Corpus {
  std::string text;
  std::vector<std::string_view> lines;
  size_t line_bytes = 0;  // without terminators
};

// Builds each of the four corpora (kind by terminator style) on first use, indexing the static
// array with the two bools. Seed 1 is fixed, so every run times the same bytes.
const Corpus& CorpusOf(ListKind kind, bool crlf) {
  static Corpus corpora[2][2];
  Corpus& corpus = corpora[kind == ListKind::kChinese][crlf];
  // An empty text marks a corpus not built yet; a generated million-line list is never empty, so
  // each corpus is built at most once.
  if (corpus.text.empty()) {
    corpus.text = tovrin::bench::GenerateList(kind, kLines, crlf, 1);
    tovrin::SplitLines(corpus.text, corpus.lines);
    for (std::string_view line : corpus.lines) corpus.line_bytes += line.size();
  }
  return corpus;
}

// Both collations are built once as function statics and shared by every benchmark: en_US for the
// ASCII lists, zh_CN for the Chinese ones.
const Collation& CollationOf(ListKind kind) {
  static const Collation english("en_US", "UTF-8");
  static const Collation chinese("zh_CN", "UTF-8");
  return kind == ListKind::kChinese ? chinese : english;
}

// Folds only 'A' to 'Z' (adding 32 turns 'A' into 'a'); every other byte, including each byte of a
// multi-byte UTF-8 character, is copied unchanged.
std::string AsciiLower(std::string_view line) {
  std::string lower(line);
  for (char& c : lower) {
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c + 32);
  }
  return lower;
}

// --- splitting ---------------------------------------------------------------------------------

void BM_SplitLines(benchmark::State& state, ListKind kind, bool crlf) {
  const Corpus& corpus = CorpusOf(kind, crlf);
  std::vector<std::string_view> lines;
  tovrin::SplitLines(corpus.text, lines);
  // The corpus was split with the same function, so this compares the splitter with the fixed
  // count rather than with its own earlier result.
  Require(lines.size() == kLines, "line count");
  for (std::string_view line : lines) {
    Require(line.find_first_of("\r\n") == std::string_view::npos, "terminator left in a line");
  }
  // Each iteration clears and refills the same vector, so after the first pass its capacity is
  // reused and the timing excludes vector growth.
  for (auto _ : state) {
    lines.clear();
    tovrin::SplitLines(corpus.text, lines);
    benchmark::DoNotOptimize(lines.data());
  }
  // Bytes processed counts the whole text, terminators included, because the splitter reads every
  // byte.
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * corpus.text.size()));
  state.SetItemsProcessed(static_cast<int64_t>(state.iterations() * kLines));
}
// Each capture binds a list kind and terminator style; its suffix becomes part of the benchmark's
// name.
BENCHMARK_CAPTURE(BM_SplitLines, ascii_lf, ListKind::kAscii, false);
BENCHMARK_CAPTURE(BM_SplitLines, ascii_crlf, ListKind::kAscii, true);
BENCHMARK_CAPTURE(BM_SplitLines, chinese_lf, ListKind::kChinese, false);

// The load path of LineList: count the lines, then record an 8-byte span for each.
void BM_CountAndSpanLines(benchmark::State& state, ListKind kind, bool crlf) {
  const Corpus& corpus = CorpusOf(kind, crlf);
  Require(tovrin::CountLines(corpus.text) == kLines, "counted lines");
  for (auto _ : state) {
    // A fresh LineSpans each iteration, so the timed work includes its allocation as well as both
    // passes over the text.
    tovrin::LineSpans spans;
    // Reserving the counted size first means PushBack never has to grow storage during the second
    // pass.
    spans.Reserve(tovrin::CountLines(corpus.text));
    tovrin::ForEachLine(corpus.text,
                        [&](size_t offset, size_t length) { spans.PushBack(offset, length); });
    benchmark::DoNotOptimize(spans.Size());
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * corpus.text.size()));
  state.SetItemsProcessed(static_cast<int64_t>(state.iterations() * kLines));
}
BENCHMARK_CAPTURE(BM_CountAndSpanLines, ascii_lf, ListKind::kAscii, false);
BENCHMARK_CAPTURE(BM_CountAndSpanLines, ascii_crlf, ListKind::kAscii, true);

// --- key building ------------------------------------------------------------------------------

void BM_AppendSortKey(benchmark::State& state, ListKind kind) {
  const Corpus& corpus = CorpusOf(kind, false);
  Collation::KeyBuilder builder(CollationOf(kind));
  std::string keys;
  // Keys ignore letter case and end in their zero byte.
  std::string first, second;
  // The two texts differ only in ASCII letter case, and the Chinese suffix is identical, so equal
  // keys show case folding without any change to the non-Latin part.
  builder.AppendSortKey("Zhang Wei <ZhangWei@QQ.com> 北京市", first);
  builder.AppendSortKey("zhang wei <zhangwei@qq.com> 北京市", second);
  Require(first == second, "keys of letter-case variants differ");
  Require(!first.empty() && first.back() == '\0', "key without its zero byte");
  // All keys go into one buffer; reserving four key bytes per line byte up front keeps
  // reallocation mostly out of the timed loop.
  keys.reserve(corpus.line_bytes * 4);
  for (auto _ : state) {
    keys.clear();
    for (std::string_view line : corpus.lines) builder.AppendSortKey(line, keys);
    benchmark::DoNotOptimize(keys.data());
  }
  // Read after the loop, the buffer holds the keys of every line from the last iteration, so this
  // is the mean key length per line.
  state.counters["key_bytes_per_line"] =
      static_cast<double>(keys.size()) / static_cast<double>(corpus.lines.size());
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * corpus.line_bytes));
  state.SetItemsProcessed(static_cast<int64_t>(state.iterations() * kLines));
}
BENCHMARK_CAPTURE(BM_AppendSortKey, ascii_en_US, ListKind::kAscii)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_AppendSortKey, chinese_zh_CN, ListKind::kChinese)
    ->Unit(benchmark::kMillisecond);

// --- the whole sort ----------------------------------------------------------------------------

void CheckSortedOrder(ListKind kind, const Corpus& corpus, const std::vector<uint32_t>& order) {
  // The order is expected to hold one index per distinct line, which relies on the collation
  // treating ASCII case variants as equal, as BM_AppendSortKey checks.
  const Collation& collation = CollationOf(kind);
  // The generated lists vary letter case only in ASCII letters, so ASCII lower case tells which
  // lines are the same line.
  std::unordered_set<std::string> distinct;
  for (std::string_view line : corpus.lines) distinct.insert(AsciiLower(line));
  Require(order.size() == distinct.size(), "number of distinct lines");
  // A strictly negative Compare for every neighbouring pair rules out both misordering and two
  // equal lines left side by side.
  for (size_t i = 1; i < order.size(); ++i) {
    Require(collation.Compare(corpus.lines[order[i - 1]], corpus.lines[order[i]]) < 0,
            "order of neighbouring lines");
  }
}

void BM_SortedOrder(benchmark::State& state, ListKind kind) {
  const Corpus& corpus = CorpusOf(kind, false);
  const Collation& collation = CollationOf(kind);
  // The order is checked once, outside the timed loop; the third argument is the same as in the
  // timed calls.
  CheckSortedOrder(kind, corpus, tovrin::SortedOrder(collation, corpus.lines, true));
  for (auto _ : state) {
    std::vector<uint32_t> order = tovrin::SortedOrder(collation, corpus.lines, true);
    benchmark::DoNotOptimize(order.data());
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * corpus.line_bytes));
  state.SetItemsProcessed(static_cast<int64_t>(state.iterations() * kLines));
}
// UseRealTime reports elapsed wall time rather than the CPU time of the benchmark's own thread.
BENCHMARK_CAPTURE(BM_SortedOrder, ascii_en_US, ListKind::kAscii)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();
BENCHMARK_CAPTURE(BM_SortedOrder, chinese_zh_CN, ListKind::kChinese)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();

// --- matching ----------------------------------------------------------------------------------

size_t PlainCount(const Corpus& corpus, tovrin::MatchMode mode, std::string_view text) {
  size_t count = 0;
  for (std::string_view line : corpus.lines) {
    bool hit = false;
    switch (mode) {
      case tovrin::mmLeftEnd:
        hit = line.starts_with(text);
        break;
      case tovrin::mmRightEnd:
        hit = line.ends_with(text);
        break;
      case tovrin::mmAnywhere:
        // An empty text gives no hit in mmAnywhere, whereas starts_with and ends_with of an empty
        // text are true for every line.
        hit = !text.empty() && line.find(text) != std::string_view::npos;
        break;
    }
    count += hit;
  }
  return count;
}

void BM_Matches(benchmark::State& state, ListKind kind, tovrin::MatchMode mode, const char* text) {
  const Corpus& corpus = CorpusOf(kind, false);
  const MatchCondition condition(mode, text);
  auto count_matches = [&] {
    size_t count = 0;
    // Matches returns a bool, which adds as 0 or 1.
    for (std::string_view line : corpus.lines) count += condition.Matches(line);
    return count;
  };
  const size_t expected = PlainCount(corpus, mode, text);
  Require(count_matches() == expected, "number of matching lines");
  for (auto _ : state) benchmark::DoNotOptimize(count_matches());
  // The share of lines that match; for example 250,000 matching lines out of one million give
  // 0.25.
  state.counters["matching_share"] =
      static_cast<double>(expected) / static_cast<double>(corpus.lines.size());
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * corpus.line_bytes));
  state.SetItemsProcessed(static_cast<int64_t>(state.iterations() * kLines));
}
// Each text is a selective or a broad case: "Kennedy" is one of 48 street names, "e" occurs in
// most ASCII lines, "洪山区" is one district of one of sixteen regions, and "市" ends every city name.
BENCHMARK_CAPTURE(BM_Matches, starts_with_ascii, ListKind::kAscii, tovrin::mmLeftEnd, "John");
BENCHMARK_CAPTURE(BM_Matches, ends_with_ascii, ListKind::kAscii, tovrin::mmRightEnd, ".com");
BENCHMARK_CAPTURE(BM_Matches, contains_selective_ascii, ListKind::kAscii, tovrin::mmAnywhere,
                  "Kennedy");
BENCHMARK_CAPTURE(BM_Matches, contains_broad_ascii, ListKind::kAscii, tovrin::mmAnywhere, "e");
BENCHMARK_CAPTURE(BM_Matches, contains_selective_chinese, ListKind::kChinese, tovrin::mmAnywhere,
                  "洪山区");
BENCHMARK_CAPTURE(BM_Matches, contains_broad_chinese, ListKind::kChinese, tovrin::mmAnywhere, "市");

}  // namespace

// Supplies main, which reads the library's command-line flags and runs the registered benchmarks.
BENCHMARK_MAIN();
