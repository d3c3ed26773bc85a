// LineSpans: where each line of a list stands in the list's byte store, eight bytes per line.
//
// Each span packs the line's offset in the store (40 bits) with its length (24 bits); the rare line
// of 16 MiB or more keeps its length in a side table keyed by its offset. The store itself belongs
// to the owner, which hands its current base address to At().
#pragma once

#include <cstdint>
#include <string_view>
#include <unordered_map>
#include <vector>

namespace tovrin {

class LineSpans {
 public:
  static constexpr uint64_t kMaxOffset = (uint64_t{1} << 40) - 1;

  size_t Size() const noexcept { return packed_.size(); }
  void Reserve(size_t count) { packed_.reserve(count); }
  void Clear() noexcept {
    std::vector<uint64_t>().swap(packed_);
    long_lengths_.clear();
  }
  void Swap(LineSpans& other) noexcept {
    packed_.swap(other.packed_);
    long_lengths_.swap(other.long_lengths_);
  }

  // The line at `index` in the store that begins at `base`.
  std::string_view At(const char* base, size_t index) const noexcept {
    uint64_t span = packed_[index];
    uint64_t offset = span & kMaxOffset;
    uint64_t length = span >> 40;
    if (length == kLongLength) length = long_lengths_.find(offset)->second;
    return {base + offset, static_cast<size_t>(length)};
  }

  // Starts fetching the span at `index` from memory.
  void Prefetch(size_t index) const noexcept { __builtin_prefetch(packed_.data() + index); }

  // Appends the span of a line at `offset` (at most kMaxOffset) with `length` bytes.
  void PushBack(uint64_t offset, uint64_t length) { packed_.push_back(Pack(offset, length)); }

  // Makes room for `count` spans, to be given with Set().
  void Resize(size_t count) { packed_.resize(count); }
  // Gives the span at `index`. Threads may set different spans at once, except for a line of
  // 16 MiB or more (IsLong), which is set while no other thread sets any.
  void Set(size_t index, uint64_t offset, uint64_t length) {
    packed_[index] = Pack(offset, length);
  }
  static constexpr bool IsLong(uint64_t length) noexcept { return length >= kLongLength; }
  // Inserts a span before position `index`.
  void Insert(size_t index, uint64_t offset, uint64_t length) {
    packed_.insert(packed_.begin() + static_cast<std::ptrdiff_t>(index), Pack(offset, length));
  }

  // Reorders the spans: the new span i is the old span order[i]. Spans not named are dropped.
  void Permute(const std::vector<uint32_t>& order) {
    std::vector<uint64_t> permuted;
    permuted.reserve(order.size());
    for (uint32_t index : order) permuted.push_back(packed_[index]);
    packed_.swap(permuted);
  }

 private:
  static constexpr uint64_t kLongLength = (uint64_t{1} << 24) - 1;

  uint64_t Pack(uint64_t offset, uint64_t length) {
    if (length >= kLongLength) {
      long_lengths_[offset] = length;
      length = kLongLength;
    }
    return offset | (length << 40);
  }

  std::vector<uint64_t> packed_;
  std::unordered_map<uint64_t, uint64_t> long_lengths_;
};

}  // namespace tovrin
