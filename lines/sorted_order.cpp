#include "sorted_order.h"

#include <algorithm>
#include <cstring>
#include <exception>
#include <string>
#include <thread>

#include "collation.h"

namespace tovrin {
namespace {

// One line's place in the sort: the first 8 bytes of its key (big-endian, so integer order is
// byte order), the key itself, and its index.
struct Entry {
  uint64_t prefix;
  const unsigned char* key;  // zero-terminated ICU sort key
  uint32_t index;
};

// The keys of one slice of the lines, stored end to end.
struct KeySlice {
  std::string arena;
  std::vector<size_t> offsets;
};

void BuildKeys(const Collation& collation, const std::vector<std::string_view>& lines, size_t begin,
               size_t end, KeySlice& slice) {
  Collation::KeyBuilder builder(collation);
  slice.offsets.reserve(end - begin);
  size_t bytes = 0;
  for (size_t i = begin; i < end; ++i) bytes += lines[i].size();
  slice.arena.reserve(bytes + (end - begin) * 8);
  for (size_t i = begin; i < end; ++i) {
    slice.offsets.push_back(slice.arena.size());
    builder.AppendSortKey(lines[i], slice.arena);
  }
}

uint64_t PrefixOf(const unsigned char* key) {
  uint64_t prefix = 0;
  for (int i = 0; i < 8; ++i) {
    prefix <<= 8;
    if (*key != 0) prefix |= *key++;  // the key ends at its zero byte; pad with zeros
  }
  return prefix;
}

class EntryOrder {
 public:
  EntryOrder(const Collation& collation, const std::vector<std::string_view>& lines)
      : collation_(collation), lines_(lines) {}

  // -1, 0, +1 by key, then by folded code points; the index is not considered.
  int Compare(const Entry& a, const Entry& b) const {
    if (a.prefix != b.prefix) return a.prefix < b.prefix ? -1 : 1;
    // Equal prefixes: both keys are at least 8 bytes long or end within them at the same place.
    int by_key =
        std::strcmp(reinterpret_cast<const char*>(a.key), reinterpret_cast<const char*>(b.key));
    if (by_key != 0) return by_key < 0 ? -1 : 1;
    return collation_.CompareFolded(lines_[a.index], lines_[b.index]);
  }

  bool operator()(const Entry& a, const Entry& b) const {
    int order = Compare(a, b);
    return order != 0 ? order < 0 : a.index < b.index;
  }

 private:
  const Collation& collation_;
  const std::vector<std::string_view>& lines_;
};

std::vector<Entry> MakeEntries(const KeySlice& slice, size_t first_index) {
  std::vector<Entry> entries;
  entries.reserve(slice.offsets.size());
  for (size_t i = 0; i < slice.offsets.size(); ++i) {
    const auto* key = reinterpret_cast<const unsigned char*>(slice.arena.data() + slice.offsets[i]);
    entries.push_back(Entry{PrefixOf(key), key, static_cast<uint32_t>(first_index + i)});
  }
  return entries;
}

// Builds the keys of lines [begin, end) and sorts their entries.
void SortSlice(const Collation& collation, const std::vector<std::string_view>& lines, size_t begin,
               size_t end, KeySlice& slice, std::vector<Entry>& entries) {
  BuildKeys(collation, lines, begin, end, slice);
  entries = MakeEntries(slice, begin);
  std::sort(entries.begin(), entries.end(), EntryOrder(collation, lines));
}

constexpr size_t kParallelThreshold = 20000;

}  // namespace

std::vector<uint32_t> SortedOrder(const Collation& collation,
                                  const std::vector<std::string_view>& lines,
                                  bool drop_duplicates) {
  const size_t n = lines.size();
  EntryOrder order(collation, lines);
  KeySlice first_slice, second_slice;
  std::vector<Entry> first, second;
  size_t middle = n;
  if (n >= kParallelThreshold && std::thread::hardware_concurrency() > 1) {
    middle = n / 2;
    std::exception_ptr failure;
    std::thread helper([&] {
      try {
        SortSlice(collation, lines, middle, n, second_slice, second);
      } catch (...) {
        failure = std::current_exception();
      }
    });
    try {
      SortSlice(collation, lines, 0, middle, first_slice, first);
    } catch (...) {
      helper.join();
      throw;
    }
    helper.join();
    if (failure) std::rethrow_exception(failure);
  } else {
    SortSlice(collation, lines, 0, n, first_slice, first);
  }

  std::vector<Entry> merged;
  if (second.empty()) {
    merged.swap(first);
  } else {
    merged.reserve(n);
    std::merge(first.begin(), first.end(), second.begin(), second.end(), std::back_inserter(merged),
               order);
    std::vector<Entry>().swap(first);
    std::vector<Entry>().swap(second);
  }

  std::vector<uint32_t> indices;
  indices.reserve(merged.size());
  const Entry* previous = nullptr;
  for (const Entry& entry : merged) {
    if (drop_duplicates && previous != nullptr && order.Compare(*previous, entry) == 0) continue;
    indices.push_back(entry.index);
    previous = &entry;
  }
  return indices;
}

}  // namespace tovrin
