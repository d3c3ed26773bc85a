#include "repeated_lines.h"

#include <algorithm>
#include <bit>
#include <cstring>
#include <thread>

#include "two_threads.h"

namespace tovrin {
namespace {

constexpr uint64_t kOnes = 0x0101010101010101ull;
constexpr uint64_t kHighBits = 0x8080808080808080ull;
constexpr uint64_t kMultiplier = 0x9E3779B97F4A7C15ull;
constexpr size_t kParallelThreshold = 20000;

// Sets 0x20 in each byte of `word` that is an ASCII capital letter.
uint64_t LowerAscii(uint64_t word) {
  const uint64_t low = word & ~kHighBits;
  const uint64_t at_least_a = low + (0x80 - 'A') * kOnes;
  const uint64_t beyond_z = low + (0x80 - 'Z' - 1) * kOnes;
  const uint64_t capital = at_least_a & ~beyond_z & ~word & kHighBits;
  return word | (capital >> 2);
}

uint64_t Mix(uint64_t hash, uint64_t word) {
  hash = (hash ^ word) * kMultiplier;
  return hash ^ (hash >> 29);
}

// The hash of a line's canonical form (letters A-Z lowered where `kCase` lets them be, its bytes
// otherwise); the lowest bit says whether the letters were lowered. In UTF-8 text only the lowered
// form is needed, and where case never counts only the bytes.
template <AsciiCase kCase>
uint64_t CanonicalHash(std::string_view line) {
  const char* p = line.data();
  size_t left = line.size();
  uint64_t lowered = line.size() * kMultiplier;
  uint64_t raw = lowered;
  uint64_t high = 0;
  while (left > 0) {
    uint64_t word = 0;
    const size_t take = left < 8 ? left : 8;
    std::memcpy(&word, p, take);
    if constexpr (kCase != AsciiCase::kNever) lowered = Mix(lowered, LowerAscii(word));
    if constexpr (kCase != AsciiCase::kAnyLine) raw = Mix(raw, word);
    if constexpr (kCase == AsciiCase::kAsciiLines) high |= word;
    p += take;
    left -= take;
  }
  const bool lower =
      kCase == AsciiCase::kAnyLine || (kCase == AsciiCase::kAsciiLines && (high & kHighBits) == 0);
  return ((lower ? lowered : raw) & ~uint64_t{1}) | (lower ? 1 : 0);
}

bool CanonicallyEqual(std::string_view a, std::string_view b, bool lower_letters) {
  if (a.size() != b.size()) return false;
  if (!lower_letters) return a == b;
  for (size_t i = 0; i < a.size(); ++i) {
    auto lower = [](char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c + 32) : c; };
    if (lower(a[i]) != lower(b[i])) return false;
  }
  return true;
}

// Each line's hash picks a bucket (its top bits) and a tag (its low 32 bits, the flag of lowered
// letters among them). The lines are first laid out bucket by bucket, in file order within each,
// and each bucket is then looked through with a table small enough to stay in the core's cache: a
// line whose tag an earlier line of its bucket holds is compared with that line. The buckets
// are shared between two threads when there are many lines.
constexpr size_t kBucketLines = size_t{1} << 15;
constexpr uint64_t kEmpty = ~uint64_t{0};

struct Buckets {
  int bits = 0;                 // the hash's top `bits` bits name the bucket
  std::vector<uint64_t> items;  // tag << 32 | index, bucket by bucket
  std::vector<size_t> starts;   // where each bucket begins in `items`, and the end

  size_t BucketOf(uint64_t hash) const { return bits == 0 ? 0 : hash >> (64 - bits); }
};

// Lays out the lines [begin, end) of one half in their buckets, from each bucket's `next`.
void Scatter(const std::vector<uint64_t>& hashes, size_t begin, size_t end, Buckets& buckets,
             std::vector<size_t>& next) {
  for (size_t i = begin; i < end; ++i) {
    const uint64_t hash = hashes[i];
    buckets.items[next[buckets.BucketOf(hash)]++] = (hash << 32) | i;
  }
}

// Gives the candidates of the buckets [first, last): for each line whose tag an earlier line of
// its bucket holds, that line's index (with the flag of lowered letters in the top bit) above its
// own. A bucket's table holds one slot per tag met: it starts at twice the bucket's usual size and
// doubles as it fills, so that a bucket of many equal lines (one tag) keeps a small table.
std::vector<uint64_t> FindCandidates(const Buckets& buckets, size_t first, size_t last) {
  std::vector<uint64_t> candidates;
  // At most one candidate per line: room taken once, whose pages are touched only as written.
  candidates.reserve(buckets.starts[last] - buckets.starts[first]);
  std::vector<uint64_t> slots;
  auto place = [&slots](uint64_t item, size_t mask) -> uint64_t* {
    const uint64_t tag = item >> 32;
    for (size_t slot = (tag >> 1) & mask;; slot = (slot + 1) & mask) {
      if (slots[slot] == kEmpty || (slots[slot] >> 32) == tag) return &slots[slot];
    }
  };
  for (size_t bucket = first; bucket < last; ++bucket) {
    const uint64_t* items = buckets.items.data() + buckets.starts[bucket];
    const size_t count = buckets.starts[bucket + 1] - buckets.starts[bucket];
    size_t mask = std::bit_ceil(std::min(2 * count, 2 * kBucketLines) + 16) - 1;
    size_t held = 0;
    slots.assign(mask + 1, kEmpty);
    for (size_t k = 0; k < count; ++k) {
      const uint64_t item = items[k];
      const uint64_t tag = item >> 32;
      uint64_t* slot = place(item, mask);
      if (*slot != kEmpty) {
        candidates.push_back(((*slot | (tag & 1) << 31) << 32) | (item & 0xFFFFFFFFu));
        continue;
      }
      *slot = item;
      if (++held * 2 <= mask) continue;
      // Half full: the tags move to a table twice as large.
      std::vector<uint64_t> old(2 * (mask + 1), kEmpty);
      old.swap(slots);
      mask = 2 * mask + 1;
      for (const uint64_t moved : old) {
        if (moved != kEmpty) *place(moved, mask) = moved;
      }
    }
  }
  return candidates;
}

// Compares each candidate with the earlier line that holds its tag, and marks it in `repeat` when
// they are equal. A candidate whose tag is shared by a different line stays unmarked: the sort
// finds any line it equals. The lines stand anywhere in memory: where they are is fetched well
// ahead of the comparison, and their bytes a little ahead.
void ConfirmRepeats(const LineByIndex& line_at, const PrefetchLine& prefetch,
                    const std::vector<uint64_t>& candidates, std::vector<char>& repeat) {
  constexpr size_t kWhereAhead = 32;
  constexpr size_t kBytesAhead = 16;
  const size_t count = candidates.size();
  auto earlier = [&](size_t c) { return (candidates[c] >> 32) & 0x7FFFFFFFu; };
  auto later = [&](size_t c) { return candidates[c] & 0xFFFFFFFFu; };
  struct Pair {
    std::string_view earlier, later;
  };
  Pair pairs[kBytesAhead];
  auto fetch_where = [&](size_t c) {
    if (prefetch && c < count) {
      prefetch(earlier(c));
      prefetch(later(c));
    }
  };
  auto fetch_bytes = [&](size_t c) {
    if (c >= count) return;
    Pair& pair = pairs[c % kBytesAhead];
    pair = {line_at(earlier(c)), line_at(later(c))};
    __builtin_prefetch(pair.earlier.data());
    __builtin_prefetch(pair.later.data());
  };
  for (size_t c = 0; c < kWhereAhead; ++c) fetch_where(c);
  for (size_t c = 0; c < kBytesAhead; ++c) fetch_bytes(c);
  for (size_t c = 0; c < count; ++c) {
    const Pair pair = pairs[c % kBytesAhead];
    fetch_where(c + kWhereAhead);
    fetch_bytes(c + kBytesAhead);
    if (CanonicallyEqual(pair.earlier, pair.later, (candidates[c] >> 63) != 0)) {
      repeat[later(c)] = 1;
    }
  }
}

// Marks in `repeat` each line of the buckets [first, last) that is certainly equal to an earlier
// line.
void MarkRepeats(const LineByIndex& line_at, const PrefetchLine& prefetch, const Buckets& buckets,
                 size_t first, size_t last, std::vector<char>& repeat) {
  ConfirmRepeats(line_at, prefetch, FindCandidates(buckets, first, last), repeat);
}

}  // namespace

std::vector<uint32_t> PossiblyDistinctLines(const LineByIndex& line_at, size_t count,
                                            AsciiCase ascii_case, const PrefetchLine& prefetch) {
  const bool parallel = count >= kParallelThreshold && std::thread::hardware_concurrency() > 1;
  auto on_halves = [&](const auto& work) {
    if (parallel) {
      OnTwoThreads([&] { work(0, 0, count / 2); }, [&] { work(1, count / 2, count); });
    } else {
      work(0, 0, count);
    }
  };

  std::vector<uint64_t> hashes(count);
  Buckets buckets;
  buckets.bits = count > kBucketLines ? std::bit_width((count - 1) / kBucketLines) : 0;
  const size_t bucket_count = size_t{1} << buckets.bits;
  std::vector<size_t> sizes[2] = {std::vector<size_t>(bucket_count, 0),
                                  std::vector<size_t>(bucket_count, 0)};
  on_halves([&](int half, size_t begin, size_t end) {
    for (size_t i = begin; i < end; ++i) {
      switch (ascii_case) {
        case AsciiCase::kAnyLine:
          hashes[i] = CanonicalHash<AsciiCase::kAnyLine>(line_at(i));
          break;
        case AsciiCase::kAsciiLines:
          hashes[i] = CanonicalHash<AsciiCase::kAsciiLines>(line_at(i));
          break;
        case AsciiCase::kNever:
          hashes[i] = CanonicalHash<AsciiCase::kNever>(line_at(i));
          break;
      }
      ++sizes[half][buckets.BucketOf(hashes[i])];
    }
  });

  // Each bucket holds the first half's lines, then the second half's.
  buckets.starts.resize(bucket_count + 1);
  std::vector<size_t> next[2] = {std::vector<size_t>(bucket_count),
                                 std::vector<size_t>(bucket_count)};
  size_t at = 0;
  for (size_t b = 0; b < bucket_count; ++b) {
    buckets.starts[b] = at;
    next[0][b] = at;
    next[1][b] = at + sizes[0][b];
    at += sizes[0][b] + sizes[1][b];
  }
  buckets.starts[bucket_count] = at;
  buckets.items.resize(count);
  on_halves([&](int half, size_t begin, size_t end) {
    Scatter(hashes, begin, end, buckets, next[half]);
  });
  std::vector<uint64_t>().swap(hashes);

  std::vector<char> repeat(count, 0);
  if (parallel && bucket_count > 1) {
    OnTwoThreads(
        [&] { MarkRepeats(line_at, prefetch, buckets, 0, bucket_count / 2, repeat); },
        [&] { MarkRepeats(line_at, prefetch, buckets, bucket_count / 2, bucket_count, repeat); });
  } else {
    MarkRepeats(line_at, prefetch, buckets, 0, bucket_count, repeat);
  }
  std::vector<uint64_t>().swap(buckets.items);

  // Repeats are anywhere: the indices are written without a branch on them.
  std::vector<uint32_t> first(count);
  size_t kept = 0;
  for (size_t i = 0; i < count; ++i) {
    first[kept] = static_cast<uint32_t>(i);
    kept += repeat[i] == 0;
  }
  first.resize(kept);
  first.shrink_to_fit();
  return first;
}

}  // namespace tovrin
