// Sort keys of short ASCII text computed from a table, byte for byte what the collator gives.
//
// For most locales an ASCII character after case folding maps to one collation element with
// common secondary and tertiary weights, and no contraction joins two of them. The key of such a
// text is then its characters' primary weights, written with ICU's primary compression (a run of
// primaries that share a compressible lead byte writes that byte once, and the run ends with 03
// when the next primary is lower or FF when it is higher), followed by the secondary and tertiary
// levels, which depend only on the number of characters. The table holds, for each character,
// the primary weight and compressibility it learnt from the collator's keys of the character
// alone and doubled, and the levels after the primary for every length it serves, read from the
// collator's keys of a repeated character. A character is left out when its key does not fit
// that picture, when it takes part in a contraction or prefix of the collator whose characters
// are all in the table, or when any key of two table characters differs from the collator's.
// Text with any character outside the table is the collator's to key.
#pragma once

#include <unicode/ucol.h>

#include <array>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace tovrin {

class SortKeyTable {
 public:
  // The longest text (in bytes) the table keys.
  static constexpr size_t kMaxLength = 255;

  // Asks `collator` for keys. With `ascii_text` false (the code set does not decode bytes below
  // 0x80 to themselves) the table keys nothing.
  SortKeyTable(const UCollator* collator, bool ascii_text);

  // Appends the key of the line's folded text (ASCII letters in lower case) and gives true, or
  // gives false and leaves `out` as it was when the table cannot compute it.
  bool AppendKey(std::string_view line, std::string& out) const;

  // Whether AppendKey computes the key of this line.
  bool Covers(std::string_view line) const;

 private:
  struct Entry {
    uint32_t primary = 0;  // the primary weight, lead byte first; zero: not in the table
    uint8_t tail[4] = {};  // the primary's bytes after the lead byte (up to three)
    uint8_t tail_length = 0;
    bool compressible = false;
  };

  // By byte: none for bytes from 0x80 on, and upper-case letters share the lower-case entry.
  std::array<Entry, 256> entries_{};
  std::string levels_;  // the levels after the primary for lengths 0..kMaxLength
  std::vector<uint32_t> levels_start_;
};

}  // namespace tovrin
