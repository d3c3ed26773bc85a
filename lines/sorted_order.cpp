#include "sorted_order.h"

#include <algorithm>
#include <cstring>
#include <exception>
#include <limits>
#include <string>
#include <thread>

#include "collation.h"
#include "errors.h"
#include "line_spans.h"

namespace tovrin {
namespace {

// One line's place in the sort: the first 8 bytes of its key (big-endian, so integer order is
// byte order), its index, and where its whole key stands in its slice's arena (in 4-byte units).
struct Entry {
  uint64_t prefix;
  uint32_t index;
  uint32_t key_slot;
};
static_assert(sizeof(Entry) == 16);

constexpr size_t kKeyAlignment = 4;
constexpr size_t kParallelThreshold = 20000;

uint64_t PrefixOf(const unsigned char* key) {
  uint64_t prefix = 0;
  for (int i = 0; i < 8; ++i) {
    prefix <<= 8;
    if (*key != 0) prefix |= *key++;  // the key ends at its zero byte; pad with zeros
  }
  return prefix;
}

// The keys of the lines [begin, end), stored end to end in one arena.
struct KeySlice {
  size_t begin = 0;
  std::string arena;
};

template <typename LineAt>
class Sorter {
 public:
  Sorter(const Collation& collation, LineAt line_at, size_t count)
      : collation_(collation), line_at_(line_at), count_(count) {}

  std::vector<uint32_t> Run(bool drop_duplicates) {
    if (count_ > std::numeric_limits<uint32_t>::max()) throw Error("Too many lines to sort");
    entries_.resize(count_);
    middle_ = count_;
    if (count_ >= kParallelThreshold && std::thread::hardware_concurrency() > 1) {
      middle_ = count_ / 2;
      second_.begin = middle_;
      std::exception_ptr failure;
      std::thread helper([&] {
        try {
          SortSlice(second_, middle_, count_);
        } catch (...) {
          failure = std::current_exception();
        }
      });
      try {
        SortSlice(first_, 0, middle_);
      } catch (...) {
        helper.join();
        throw;
      }
      helper.join();
      if (failure) std::rethrow_exception(failure);
    } else {
      SortSlice(first_, 0, count_);
    }
    return Emit(drop_duplicates);
  }

 private:
  // Walks the sorted halves in merged order and gives the indices, without a merge buffer.
  std::vector<uint32_t> Emit(bool drop_duplicates) const {
    std::vector<uint32_t> order;
    order.reserve(count_);
    auto a = entries_.begin();
    auto a_end = entries_.begin() + static_cast<ptrdiff_t>(middle_);
    auto b = a_end;
    auto b_end = entries_.end();
    Less less{this};
    const Entry* previous = nullptr;
    while (a != a_end || b != b_end) {
      const Entry& entry = (b == b_end || (a != a_end && !less(*b, *a))) ? *a++ : *b++;
      if (drop_duplicates && previous != nullptr && Compare(*previous, entry) == 0) continue;
      order.push_back(entry.index);
      previous = &entry;
    }
    return order;
  }

  struct Less {
    const Sorter* sorter;
    bool operator()(const Entry& a, const Entry& b) const {
      int order = sorter->Compare(a, b);
      return order != 0 ? order < 0 : a.index < b.index;
    }
  };

  const char* KeyOf(const Entry& entry) const {
    const KeySlice& slice = entry.index < middle_ ? first_ : second_;
    return slice.arena.data() + size_t{entry.key_slot} * kKeyAlignment;
  }

  // -1, 0, +1 by key, then by folded code points; the index is not considered.
  int Compare(const Entry& a, const Entry& b) const {
    if (a.prefix != b.prefix) return a.prefix < b.prefix ? -1 : 1;
    int by_key = std::strcmp(KeyOf(a), KeyOf(b));
    if (by_key != 0) return by_key < 0 ? -1 : 1;
    // Equal keys mostly mean duplicates, and most duplicates are identical bytes.
    std::string_view line_a = line_at_(a.index);
    std::string_view line_b = line_at_(b.index);
    if (line_a == line_b) return 0;
    return collation_.CompareFolded(line_a, line_b);
  }

  // Builds the keys of lines [begin, end) and sorts their entries in place.
  void SortSlice(KeySlice& slice, size_t begin, size_t end) {
    Collation::KeyBuilder builder(collation_);
    size_t bytes = 0;
    for (size_t i = begin; i < end; ++i) bytes += line_at_(i).size();
    slice.arena.reserve(bytes + (end - begin) * 8);
    for (size_t i = begin; i < end; ++i) {
      size_t start = slice.arena.size();
      if (start / kKeyAlignment > std::numeric_limits<uint32_t>::max()) {
        throw Error("Too many lines to sort");
      }
      builder.AppendSortKey(line_at_(i), slice.arena);
      slice.arena.resize((slice.arena.size() + kKeyAlignment - 1) / kKeyAlignment * kKeyAlignment);
      const auto* key = reinterpret_cast<const unsigned char*>(slice.arena.data() + start);
      entries_[i] = Entry{PrefixOf(key), static_cast<uint32_t>(i),
                          static_cast<uint32_t>(start / kKeyAlignment)};
    }
    std::sort(entries_.begin() + static_cast<ptrdiff_t>(begin),
              entries_.begin() + static_cast<ptrdiff_t>(end), Less{this});
  }

  const Collation& collation_;
  LineAt line_at_;
  size_t count_;
  size_t middle_ = 0;
  std::vector<Entry> entries_;
  KeySlice first_, second_;
};

template <typename LineAt>
std::vector<uint32_t> Sort(const Collation& collation, LineAt line_at, size_t count,
                           bool drop_duplicates) {
  return Sorter<LineAt>(collation, line_at, count).Run(drop_duplicates);
}

}  // namespace

std::vector<uint32_t> SortedOrder(const Collation& collation, const char* base,
                                  const LineSpans& spans, bool drop_duplicates) {
  return Sort(
      collation, [&](size_t i) { return spans.At(base, i); }, spans.Size(), drop_duplicates);
}

std::vector<uint32_t> SortedOrder(const Collation& collation,
                                  const std::vector<std::string_view>& lines,
                                  bool drop_duplicates) {
  return Sort(
      collation, [&](size_t i) { return lines[i]; }, lines.size(), drop_duplicates);
}

}  // namespace tovrin
