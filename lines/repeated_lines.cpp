#include "repeated_lines.h"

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

// The hash of a line's canonical form (letters lowered for an ASCII line, its bytes for another);
// the lowest bit says whether the line is ASCII.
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
    high |= word;
    lowered = Mix(lowered, LowerAscii(word));
    raw = Mix(raw, word);
    p += take;
    left -= take;
  }
  const bool ascii = (high & kHighBits) == 0;
  return ((ascii ? lowered : raw) & ~uint64_t{1}) | (ascii ? 1 : 0);
}

bool CanonicallyEqual(std::string_view a, std::string_view b, bool ascii) {
  if (a.size() != b.size()) return false;
  if (!ascii) return a == b;
  for (size_t i = 0; i < a.size(); ++i) {
    auto lower = [](char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c + 32) : c; };
    if (lower(a[i]) != lower(b[i])) return false;
  }
  return true;
}

// Marks in `repeat` each line whose hash has `side` as its top bit and that equals an earlier one.
// Each slot of the table holds 32 bits of a line's hash beside its index, so that a probe reads
// a line only when those agree.
void MarkRepeats(const std::function<std::string_view(size_t)>& line_at,
                 const std::vector<uint64_t>& hashes, std::vector<char>& repeat, uint64_t side) {
  size_t mine = 0;
  for (uint64_t hash : hashes) mine += (hash >> 63) == side;
  const size_t capacity = std::bit_ceil(mine + mine / 2 + 16);
  const size_t mask = capacity - 1;
  constexpr uint64_t kEmpty = ~uint64_t{0};
  std::vector<uint64_t> slots(capacity, kEmpty);
  constexpr size_t kAhead = 16;
  const size_t count = hashes.size();
  for (size_t i = 0; i < count; ++i) {
    // The slot of a line further on is fetched while this one is looked up.
    if (i + kAhead < count && (hashes[i + kAhead] >> 63) == side) {
      __builtin_prefetch(&slots[(hashes[i + kAhead] >> 17) & mask]);
    }
    const uint64_t hash = hashes[i];
    if ((hash >> 63) != side) continue;
    const uint64_t tag = (hash & 0xFFFFFFFF00000000ull);
    for (size_t slot = (hash >> 17) & mask;; slot = (slot + 1) & mask) {
      const uint64_t held = slots[slot];
      if (held == kEmpty) {
        slots[slot] = tag | i;
        break;
      }
      const size_t other = static_cast<size_t>(held & 0xFFFFFFFFu);
      if ((held & 0xFFFFFFFF00000000ull) == tag && hashes[other] == hash &&
          CanonicallyEqual(line_at(other), line_at(i), hash & 1)) {
        repeat[i] = 1;
        break;
      }
    }
  }
}

}  // namespace

std::vector<uint32_t> FirstOfCertainRepeats(const std::function<std::string_view(size_t)>& line_at,
                                            size_t count) {
  std::vector<uint64_t> hashes(count);
  std::vector<char> repeat(count, 0);
  auto hash_range = [&](size_t begin, size_t end) {
    for (size_t i = begin; i < end; ++i) hashes[i] = CanonicalHash(line_at(i));
  };
  if (count >= kParallelThreshold && std::thread::hardware_concurrency() > 1) {
    OnTwoThreads([&] { hash_range(0, count / 2); }, [&] { hash_range(count / 2, count); });
    OnTwoThreads([&] { MarkRepeats(line_at, hashes, repeat, 0); },
                 [&] { MarkRepeats(line_at, hashes, repeat, 1); });
  } else {
    hash_range(0, count);
    MarkRepeats(line_at, hashes, repeat, 0);
    MarkRepeats(line_at, hashes, repeat, 1);
  }
  std::vector<uint64_t>().swap(hashes);
  std::vector<uint32_t> first;
  for (size_t i = 0; i < count; ++i) {
    if (!repeat[i]) first.push_back(static_cast<uint32_t>(i));
  }
  return first;
}

}  // namespace tovrin
