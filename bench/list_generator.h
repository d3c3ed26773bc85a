// Realistic lists for the benchmarks: one item per line, the same bytes for the same seed on every
// machine. An ASCII list mixes person names, e-mail addresses, street addresses and search
// keywords; a Chinese list mixes names, postal addresses, names with e-mail addresses and product
// keywords with Latin brand names. About 30 % of the lines repeat an earlier item: half of them
// byte for byte, half in another letter case (a Chinese line without Latin letters repeats
// exactly).
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace tovrin::bench {

enum class ListKind { kAscii, kChinese };

struct ListStats {
  uint64_t lines = 0;
  uint64_t bytes = 0;          // with line terminators
  uint64_t new_items = 0;      // lines that introduce an item
  uint64_t exact_repeats = 0;  // lines equal to an earlier line
  uint64_t case_variants = 0;  // lines that repeat an item in another letter case
};

class ListGenerator {
 public:
  ListGenerator(ListKind kind, uint64_t seed);

  // Appends the next line, without its terminator, to `out`.
  void AppendLine(std::string& out);

  const ListStats& Stats() const noexcept { return stats_; }

 private:
  void AppendItem(uint64_t id, std::string& out) const;

  ListKind kind_;
  uint64_t seed_;
  uint64_t state_;  // the stream that decides what each line is
  ListStats stats_;
};

// The whole list of `lines` lines, each ending in LF or CR LF.
std::string GenerateList(ListKind kind, uint64_t lines, bool crlf, uint64_t seed,
                         ListStats* stats = nullptr);

// "1M" -> 1000000, "250k" -> 250000, "1234" -> 1234; 0 when the text is no count.
uint64_t ParseCount(std::string_view text);

}  // namespace tovrin::bench
