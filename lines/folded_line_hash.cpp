#include "folded_line_hash.h"

#include <cstring>

namespace tovrin {
namespace {

constexpr uint64_t kHigh = 0x8080808080808080u;
constexpr uint64_t kMul1 = 0x9E3779B97F4A7C15u;
constexpr uint64_t kMul2 = 0xD6E8FEB86659FD93u;

inline uint64_t Mix(uint64_t a, uint64_t b) {
  const unsigned __int128 product = static_cast<unsigned __int128>(a) * b;
  return static_cast<uint64_t>(product) ^ static_cast<uint64_t>(product >> 64);
}

// A-Z lowered in a word of bytes below 0x80.
inline uint64_t LowerWord(uint64_t w) {
  const uint64_t from_a = w + 0x3F3F3F3F3F3F3F3Fu;  // high bit where the byte is 'A' or above
  const uint64_t past_z = w + 0x2525252525252525u;  // high bit where the byte is past 'Z'
  return w | ((from_a & ~past_z & kHigh) >> 2);
}

// The hash of `bytes` with A-Z lowered, or false (and no hash) when a byte is 0x80 or above.
inline bool HashLowered(const char* bytes, size_t n, uint64_t& hash) {
  uint64_t h = Mix(n ^ kMul2, kMul1);
  size_t i = 0;
  for (; i + 8 <= n; i += 8) {
    uint64_t w;
    std::memcpy(&w, bytes + i, 8);
    if (w & kHigh) return false;
    h = Mix(h ^ LowerWord(w), kMul1);
  }
  if (i < n) {
    uint64_t w = 0;
    std::memcpy(&w, bytes + i, n - i);
    if (w & kHigh) return false;
    h = Mix(h ^ LowerWord(w), kMul1);
  }
  hash = Mix(h, kMul2);
  return true;
}

inline char Lower(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c + 32) : c; }

}  // namespace

FoldedLineHash::FoldedLineHash(const std::string& code_set) : folder_(code_set) {
  // The folder folds a block in place exactly when bytes below 0x80 decode to themselves.
  ascii_folds_by_bytes_ = folder_.FoldBlockInPlace("Aa", folded_);
}

uint64_t FoldedLineHash::Hash(std::string_view line) {
  uint64_t hash;
  if (ascii_folds_by_bytes_ && HashLowered(line.data(), line.size(), hash)) return hash;
  folder_.FoldLine(line, folded_);
  if (!HashLowered(folded_.data(), folded_.size(), hash)) {
    // A folded text beyond ASCII holds no A-Z to lower: its bytes as they are.
    uint64_t h = Mix(folded_.size() ^ kMul2, kMul1);
    size_t i = 0;
    for (; i + 8 <= folded_.size(); i += 8) {
      uint64_t w;
      std::memcpy(&w, folded_.data() + i, 8);
      h = Mix(h ^ w, kMul1);
    }
    if (i < folded_.size()) {
      uint64_t w = 0;
      std::memcpy(&w, folded_.data() + i, folded_.size() - i);
      h = Mix(h ^ w, kMul1);
    }
    hash = Mix(h, kMul2);
  }
  return hash;
}

FoldedLineHash::AsciiVerdict FoldedLineHash::SameAscii(std::string_view a,
                                                       std::string_view b) const noexcept {
  if (!ascii_folds_by_bytes_) return kUnknown;
  // While both are below 0x80, byte i is character i of both: a difference there is final.
  for (size_t i = 0; i < a.size(); ++i) {
    const char x = a[i], y = b[i];
    if ((x | y) & 0x80) return kUnknown;
    if (x != y && Lower(x) != Lower(y)) return kDifferent;
  }
  return kSame;
}

bool FoldedLineHash::Same(std::string_view a, std::string_view b) {
  if (a.size() == b.size()) {
    const AsciiVerdict verdict = SameAscii(a, b);
    if (verdict != kUnknown) return verdict == kSame;
  }
  folder_.FoldLine(a, folded_);
  folder_.FoldLine(b, other_folded_);
  return folded_ == other_folded_;
}

}  // namespace tovrin
