#include "sorted_order.h"

#include <algorithm>
#include <cstring>
#include <limits>
#include <memory>
#include <span>
#include <string>
#include <thread>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "collation.h"
#include "errors.h"
#include "line_spans.h"
#include "repeated_lines.h"
#include "two_threads.h"

namespace tovrin {
namespace {

// One line's place in the sort: 16 bytes of its key from the current depth on (big-endian, zero
// padded past the key's end, so integer order is byte order), its index, and where its whole key
// stands in its slice's arena (in 4-byte units).
struct Entry {
  uint64_t hi;
  uint64_t lo;
  uint32_t index;  // the top bit marks a line equal to an earlier one
  uint32_t key_slot;
};
static_assert(sizeof(Entry) == 24);

constexpr uint32_t kDuplicate = 0x80000000u;
constexpr size_t kKeyAlignment = 4;
constexpr size_t kParallelThreshold = 20000;
constexpr size_t kChunk = 16;
constexpr size_t kKeyedEvery = 1 << 16;
// Runs still tied this deep into their keys (very long equal lines) are sorted by comparing the
// rest of their keys, which bounds the recursion.
constexpr size_t kMaxRefineDepth = 1024;

// Reads 16 key bytes from `key`, zeros from its zero byte on. The 16 bytes from `key` on must be
// readable: each arena ends in as many zeros.
void LoadChunk(const unsigned char* key, uint64_t& hi, uint64_t& lo) {
  unsigned char bytes[kChunk];
  std::memcpy(bytes, key, kChunk);
#if defined(__SSE2__)
  const __m128i loaded = _mm_loadu_si128(reinterpret_cast<const __m128i*>(bytes));
  const unsigned zeros =
      static_cast<unsigned>(_mm_movemask_epi8(_mm_cmpeq_epi8(loaded, _mm_setzero_si128())));
  const size_t end = zeros == 0 ? kChunk : static_cast<size_t>(__builtin_ctz(zeros));
#else
  size_t end = 0;
  while (end < kChunk && bytes[end] != 0) ++end;
#endif
  std::memset(bytes + end, 0, kChunk - end);
  uint64_t words[2];
  std::memcpy(words, bytes, kChunk);
  hi = __builtin_bswap64(words[0]);
  lo = __builtin_bswap64(words[1]);
}

struct KeySlice {
  size_t begin = 0;
  std::string arena;
};

template <typename GetLine>
class Sorter {
 public:
  Sorter(const Collation& collation, GetLine line_at, size_t count)
      : collation_(collation), line_at_(line_at), count_(count) {}

  // The order of the lines, each index given as `number` makes it.
  template <typename Number>
  std::vector<uint32_t> Run(bool drop_duplicates, Number number) {
    // The order alone is asked for: a key's first chunk is read from its entry only.
    skipped_ = kChunk;
    BuildKeysAndSort();
    // Most lines are kept and the rest are anywhere: written without a branch on either. Each
    // thread writes the lines of its half of the entries from where that half begins; the second
    // half's then move down to follow the first's.
    std::vector<uint32_t> order(count_);
    const std::span<const Entry> entries = Entries();
    auto write = [&](size_t begin, size_t end) {
      size_t kept = begin;
      for (size_t k = begin; k < end; ++k) {
        const uint32_t index = entries[k].index;
        order[kept] = number(index & ~kDuplicate);
        kept += !drop_duplicates || (index & kDuplicate) == 0;
      }
      return kept - begin;
    };
    size_t kept = 0;
    if (middle_ != count_) {
      size_t second = 0;
      OnTwoThreads([&] { kept = write(0, middle_); }, [&] { second = write(middle_, count_); });
      std::memmove(order.data() + kept, order.data() + middle_, second * sizeof(uint32_t));
      kept += second;
    } else {
      kept = write(0, count_);
    }
    order.resize(kept);
    return order;
  }

  // Calls visit(index, key) for each first line of a group of equal lines, in order.
  template <typename Visit>
  void VisitDistinct(Visit visit) {
    skipped_ = 0;
    BuildKeysAndSort();
    for (const Entry& entry : Entries()) {
      if ((entry.index & kDuplicate) != 0) continue;
      const char* key = reinterpret_cast<const char*>(KeyFrom(entry, 0));
      visit(entry.index, std::string_view(key, std::strlen(key)));
    }
  }

  void SetKeyedProgress(const KeyedProgress& keyed) { keyed_ = &keyed; }

 private:
  using Iterator = Entry*;
  Iterator Begin() const { return entries_.get(); }
  Iterator End() const { return entries_.get() + count_; }
  std::span<const Entry> Entries() const { return {entries_.get(), count_}; }

  void BuildKeysAndSort() {
    if (count_ > std::numeric_limits<int32_t>::max()) throw Error::TooManyLinesToSort();
    // Filled by the threads that build the keys, each touching its own pages first.
    entries_ = std::make_unique_for_overwrite<Entry[]>(count_);
    middle_ = count_;
    if (count_ >= kParallelThreshold && std::thread::hardware_concurrency() > 1) {
      middle_ = count_ / 2;
      second_.begin = middle_;
      OnTwoThreads([&] { BuildKeys(first_, 0, middle_); },
                   [&] { BuildKeys(second_, middle_, count_); });
    } else {
      BuildKeys(first_, 0, count_);
    }
    if (middle_ != count_) {
      // Two threads sort the lines below and from a sampled middle key: lines whose first eight
      // key bytes agree land on the same side, so each side is sorted on its own.
      std::vector<uint64_t> sample;
      for (size_t i = 0; i < 1024; ++i) sample.push_back(entries_[i * count_ / 1024].hi);
      std::nth_element(sample.begin(), sample.begin() + 512, sample.end());
      const uint64_t pivot = sample[512];
      const Iterator split = PartitionOnTwoThreads(pivot);
      OnTwoThreads([&] { Refine(Begin(), split, 0); }, [&] { Refine(split, End(), 0); });
    } else {
      Refine(Begin(), End(), 0);
    }
  }

  // Puts the entries whose first eight key bytes are below `pivot` first and gives where the others
  // begin. Each thread partitions the half whose keys it built; then the first half's upper part
  // and the second half's lower part change places, the shorter with as much of the other.
  Iterator PartitionOnTwoThreads(uint64_t pivot) {
    auto below = [pivot](const Entry& e) { return e.hi < pivot; };
    const Iterator middle = Begin() + middle_;
    Iterator first_upper, second_upper;
    OnTwoThreads([&] { first_upper = std::partition(Begin(), middle, below); },
                 [&] { second_upper = std::partition(middle, End(), below); });
    const ptrdiff_t upper = middle - first_upper;
    const ptrdiff_t lower = second_upper - middle;
    const ptrdiff_t moved = std::min(upper, lower);
    const Iterator from = upper <= lower ? first_upper : middle;
    const Iterator to = upper <= lower ? second_upper - moved : first_upper;
    OnTwoThreads([&] { std::swap_ranges(from, from + moved / 2, to); },
                 [&] { std::swap_ranges(from + moved / 2, from + moved, to + moved / 2); });
    return first_upper + lower;
  }

  // The entry's key from byte `depth` on (at least the bytes skipped).
  const unsigned char* KeyFrom(const Entry& entry, size_t depth) const {
    const KeySlice& slice = entry.index < middle_ ? first_ : second_;
    return reinterpret_cast<const unsigned char*>(slice.arena.data()) +
           size_t{entry.key_slot} * kKeyAlignment + (depth - skipped_);
  }

  // Sorts [first, last), whose keys agree in their first `depth` bytes: by the 16 bytes from there,
  // then within runs that agree in them too by the next 16, and so on; lines with equal keys go by
  // folded code points, then by index. Only the refinement of a run reads keys from the arena, one
  // independent load per line; the comparisons themselves never leave the entries.
  void Refine(Iterator first, Iterator last, size_t depth) {
    std::sort(first, last, [](const Entry& a, const Entry& b) {
      if (a.hi != b.hi) return a.hi < b.hi;
      if (a.lo != b.lo) return a.lo < b.lo;
      return a.index < b.index;
    });
    while (first != last) {
      Iterator run_end = first + 1;
      while (run_end != last && run_end->hi == first->hi && run_end->lo == first->lo) ++run_end;
      if (run_end - first >= 2) {
        if ((first->lo & 0xFF) == 0) {
          // The keys end within these bytes: they are equal.
          OrderEqualKeys(first, run_end);
        } else if (depth + kChunk >= kMaxRefineDepth) {
          SortByRestOfKey(first, run_end, depth + kChunk);
        } else {
          for (Iterator e = first; e != run_end; ++e) {
            LoadChunk(KeyFrom(*e, depth + kChunk), e->hi, e->lo);
          }
          Refine(first, run_end, depth + kChunk);
        }
      }
      first = run_end;
    }
  }

  // Sorts a run whose keys agree in their first `depth` bytes by comparing the rest of the keys in
  // the arena, then orders each group of equal keys.
  void SortByRestOfKey(Iterator first, Iterator last, size_t depth) {
    auto rest_compare = [this, depth](const Entry& a, const Entry& b) {
      return std::strcmp(reinterpret_cast<const char*>(KeyFrom(a, depth)),
                         reinterpret_cast<const char*>(KeyFrom(b, depth)));
    };
    std::sort(first, last, [&](const Entry& a, const Entry& b) {
      int order = rest_compare(a, b);
      return order != 0 ? order < 0 : a.index < b.index;
    });
    while (first != last) {
      Iterator run_end = first + 1;
      while (run_end != last && rest_compare(*first, *run_end) == 0) ++run_end;
      if (run_end - first >= 2) OrderEqualKeys(first, run_end);
      first = run_end;
    }
  }

  // Lines with equal keys, in index order: by folded code points (nearly always all alike), and
  // each line that folds like the one before it is marked as a duplicate.
  void OrderEqualKeys(Iterator first, Iterator last) {
    auto folded_compare = [this](const Entry& a, const Entry& b) {
      // Most duplicates are identical bytes.
      std::string_view line_a = line_at_(a.index);
      std::string_view line_b = line_at_(b.index);
      return line_a == line_b ? 0 : collation_.CompareFolded(line_a, line_b);
    };
    bool all_alike = true;
    for (Iterator e = first + 1; e != last && all_alike; ++e) {
      all_alike = folded_compare(*first, *e) == 0;
    }
    if (!all_alike) {
      std::stable_sort(first, last,
                       [&](const Entry& a, const Entry& b) { return folded_compare(a, b) < 0; });
    }
    // From the back, so that no line is compared after it was marked.
    for (Iterator e = last - 1; e != first; --e) {
      if (all_alike || folded_compare(*(e - 1), *e) == 0) e->index |= kDuplicate;
    }
  }

  // Builds the keys of lines [begin, end) and their entries.
  void BuildKeys(KeySlice& slice, size_t begin, size_t end) {
    Collation::KeyBuilder builder(collation_);
    size_t bytes = 0;
    for (size_t i = begin; i < end; ++i) bytes += line_at_(i).size();
    slice.arena.reserve(bytes + (end - begin) * 8 + kChunk);
    for (size_t i = begin; i < end; ++i) {
      size_t start = slice.arena.size();
      if (start / kKeyAlignment > std::numeric_limits<uint32_t>::max()) {
        throw Error::TooManyLinesToSort();
      }
      // Only the calling thread reports, for the whole as far as its own slice has come.
      if (keyed_ != nullptr && begin == 0 && *keyed_ && (i - begin) % kKeyedEvery == 0) {
        (*keyed_)((i - begin) * count_ / (end - begin));
      }
      builder.AppendSortKey(line_at_(i), slice.arena);
      const size_t key_end = slice.arena.size();
      // The zeros that end every arena, for now after this key.
      slice.arena.resize(key_end + kChunk);
      char* key = slice.arena.data() + start;
      Entry& entry = entries_[i];
      LoadChunk(reinterpret_cast<const unsigned char*>(key), entry.hi, entry.lo);
      entry.index = static_cast<uint32_t>(i);
      entry.key_slot = static_cast<uint32_t>(start / kKeyAlignment);
      // The key's first bytes stay only in the entry where no one reads them again.
      const size_t kept = key_end - start - std::min(skipped_, key_end - start);
      std::memmove(key, key + (key_end - start - kept), kept);
      const size_t aligned = (start + kept + kKeyAlignment - 1) / kKeyAlignment * kKeyAlignment;
      std::memset(key + kept, 0, aligned - start - kept);
      slice.arena.resize(aligned);
    }
    slice.arena.resize(slice.arena.size() + kChunk);
  }

  const Collation& collation_;
  GetLine line_at_;
  size_t count_;
  size_t middle_ = 0;
  std::unique_ptr<Entry[]> entries_;
  KeySlice first_, second_;
  const KeyedProgress* keyed_ = nullptr;
  size_t skipped_ = 0;  // the first bytes of each key that its arena does not keep
};

// Where lines that differ only in the case of A-Z are certainly equal in the collation's code set.
AsciiCase AsciiCaseOf(const Collation& collation) {
  if (collation.Utf8()) return AsciiCase::kAnyLine;
  return collation.AsciiCompatible() ? AsciiCase::kAsciiLines : AsciiCase::kNever;
}

// SortedOrder of `count` lines given by line_at(i). With `drop_duplicates`, lines that are certain
// repeats of an earlier one are dropped by PossiblyDistinctLines and only the rest are keyed.
template <typename GetLine>
std::vector<uint32_t> OrderLines(const Collation& collation, GetLine line_at,
                                 const PrefetchLine& prefetch, size_t count, bool drop_duplicates,
                                 const KeyedProgress& keyed = {}) {
  if (!drop_duplicates) {
    Sorter<GetLine> sorter(collation, line_at, count);
    sorter.SetKeyedProgress(keyed);
    return sorter.Run(false, [](uint32_t index) { return index; });
  }
  // Lines that are certainly repeats need no key: only the others are sorted.
  const std::vector<uint32_t> first =
      PossiblyDistinctLines(line_at, count, AsciiCaseOf(collation), prefetch);
  auto first_at = [&](size_t i) { return line_at(first[i]); };
  Sorter<decltype(first_at)> sorter(collation, first_at, first.size());
  sorter.SetKeyedProgress(keyed);
  return sorter.Run(true, [&](uint32_t index) { return first[index]; });
}

}  // namespace

std::vector<uint32_t> SortedOrder(const Collation& collation, const char* base,
                                  const LineSpans& spans, bool drop_duplicates,
                                  const KeyedProgress& keyed) {
  return OrderLines(
      collation, [&](size_t i) { return spans.At(base, i); }, [&](size_t i) { spans.Prefetch(i); },
      spans.Size(), drop_duplicates, keyed);
}

std::vector<uint32_t> SortedOrder(const Collation& collation,
                                  const std::vector<std::string_view>& lines,
                                  bool drop_duplicates) {
  return OrderLines(
      collation, [&](size_t i) { return lines[i]; },
      [&](size_t i) { __builtin_prefetch(lines.data() + i); }, lines.size(), drop_duplicates);
}

void ForEachDistinctLine(const Collation& collation, const char* base, const LineSpans& spans,
                         const DistinctLineVisitor& visit, const KeyedProgress& keyed) {
  const std::vector<uint32_t> first =
      PossiblyDistinctLines([&](size_t i) { return spans.At(base, i); }, spans.Size(),
                            AsciiCaseOf(collation), [&](size_t i) { spans.Prefetch(i); });
  auto first_at = [&](size_t i) { return spans.At(base, first[i]); };
  Sorter<decltype(first_at)> sorter(collation, first_at, first.size());
  sorter.SetKeyedProgress(keyed);
  sorter.VisitDistinct([&](uint32_t index, std::string_view key) { visit(first[index], key); });
}

}  // namespace tovrin
