// Sort keys of short text computed from a table, byte for byte what the collator gives.
//
// For most locales an ASCII character after case folding, and most Chinese characters and many
// other characters of the Basic Multilingual Plane, map to one collation element with common
// secondary and tertiary weights, and no contraction joins two of them. The key of such a text is
// then its characters' primary weights, written with ICU's primary compression (a run of
// primaries that share a compressible lead byte writes that byte once, and the run ends with 03
// when the next primary is lower or FF when it is higher; a primary whose lead byte is not
// compressible ends a run and starts none), followed by the secondary and tertiary levels, which
// depend only on the number of characters. The table holds, for each character, the primary
// weight and compressibility it learnt from the collator's keys of the character alone and
// doubled, and the levels after the primary for every length it serves, read from the collator's
// keys of a repeated character.
//
// An ASCII character is left out when its key does not fit that picture, when it takes part in a
// contraction or prefix of the collator whose characters are all in the table, or when any key of
// two table characters differs from the collator's. A character beyond ASCII (code sets that are
// UTF-8 only) is left out when its key does not fit (an expansion, say), when it is a combining
// mark, when it does not fold to itself or to a table character, or when the key of a short text
// mixing it with ASCII and with its neighbour in the table differs from the collator's. Those
// characters are learnt when the first line holding one is keyed, not before.
//
// Contractions and prefixes holding characters beyond ASCII (Chinese place names such as 沈阳
// and 重庆 in pinyin order) keep their characters in the table, which elsewhere have their own
// weights. Where the whole contraction stands in a line, the table writes the contraction's own
// elements when it can tell that nothing around changes them: the contraction begins with a
// character beyond ASCII, no text can hold it overlapping itself or another contraction, its
// elements have common secondary and tertiary weights and a first lead byte that no compressible
// table character has, and short texts around it give the collator's keys. Otherwise a line
// holding it is the collator's, as is text with any character outside the table.
#pragma once

#include <unicode/ucol.h>

#include <array>
#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

namespace tovrin {

class SortKeyTable {
 public:
  // The longest text (in bytes) the table keys.
  static constexpr size_t kMaxLength = 255;

  // Asks `collator`, which it keeps, for keys. With `ascii_text` false (the code set does not
  // decode bytes below 0x80 to themselves) the table keys nothing; with `utf8` false it keys
  // ASCII text only.
  SortKeyTable(UCollator* collator, bool ascii_text, bool utf8);
  ~SortKeyTable();
  SortKeyTable(const SortKeyTable&) = delete;
  SortKeyTable& operator=(const SortKeyTable&) = delete;

  // Appends the key of the line's folded text and gives true, or gives false and leaves `out` as
  // it was when the table cannot compute it. Safe to call from several threads at once; while one
  // thread learns the characters beyond ASCII, the others give false for lines holding one
  // rather than wait.
  bool AppendKey(std::string_view line, std::string& out) const;

  // Whether the table computes the key of this line. Unlike AppendKey, a line holding a character
  // beyond ASCII learns those characters first, waiting while another thread learns them.
  bool CoversAfterLearning(std::string_view line) const;

 private:
  struct Entry {
    uint32_t primary = 0;  // the primary weight, lead byte first; zero: not in the table
    uint8_t tail[4] = {};  // the primary's bytes after the lead byte (up to three), then zeros
    uint8_t tail_length = 0;
    bool compressible = false;
    bool contextual = false;  // the first character beyond ASCII of a contraction or prefix
  };

  // A contraction or prefix of the collator (its characters below 0x10000, one beyond ASCII at
  // least) as UTF-8, found by its first character beyond ASCII and the number of bytes before it.
  // One that the table keys has its elements' primaries, written as in a key of it alone.
  struct Contraction {
    char16_t first = 0;
    uint8_t offset = 0;
    uint8_t elements = 0;  // zero: a line holding it is the collator's
    std::string text;
    std::string primaries;

    // The characters of `text`.
    std::u16string Characters() const;
  };

  struct CollatorCloser {
    void operator()(UCollator* collator) const { ucol_close(collator); }
  };

  // Whether a line that holds a character beyond ASCII before they are learnt learns them.
  enum class Learning { kNo, kUnlessBusy, kWait };

  // AppendKey with the given entries for characters beyond ASCII (null: none yet).
  bool AppendKeyWith(std::string_view line, const Entry* beyond_ascii, std::string& out,
                     Learning learning) const;
  // Appends the primary bytes [primaries, end) and the levels after the primary of a text of
  // `characters` characters.
  void FinishKey(const uint8_t* primaries, const uint8_t* end, size_t characters,
                 std::string& out) const;
  // The longest contraction or prefix whose first character beyond ASCII is `c` standing in the
  // line with that character at byte `position`, or null.
  const Contraction* ContractionAt(std::string_view line, size_t position, char16_t c) const;
  // The entries for characters beyond ASCII by code point, learnt on first use; null if none,
  // or if another thread is learning them and `wait` is false.
  const Entry* BeyondAscii(bool wait) const;

  // Learning ASCII, in the constructor's order. Whether the collator's keys can come from
  // characters' weights at all (no identical level, no numeric collation).
  static bool KeysFollowCharacters(const UCollator* collator);
  // Enters each character whose key alone is one element, and keeps those whose levels after the
  // primary are the ones most characters share (which it gives).
  std::string LearnAsciiCharacters();
  // Leaves out the characters of contractions and prefixes made of table characters only; false
  // if ICU fails.
  bool LeaveOutAsciiContractions();
  // Marks compressible lead bytes, or leaves the character out, from its doubled key.
  void LearnAsciiCompressibility();
  // Fills levels_ and levels_start_; false if there is no table character to learn them from or
  // their levels for one character are not `common_levels`.
  bool LearnLevels(std::string_view common_levels);
  // Leaves out both characters of every pair whose key is not the collator's.
  void LeaveOutWrongAsciiPairs();

  // Learning beyond ASCII, in this order (UTF-8 code sets only); on first use, not at start.
  void LearnBeyondAscii() const;
  // Fills contractions_ with those holding a character beyond ASCII; false if ICU fails or one is
  // too long to read (nothing beyond ASCII is learnt then).
  bool FindContractions() const;
  // Enters each character of kBlocks that fits as for ASCII; gives them in code point order.
  std::vector<char16_t> LearnCharactersBeyondAscii(std::vector<Entry>& entries) const;
  // Leaves out each learnt character (and its neighbour) whose short texts give another key.
  void LeaveOutWrongCharacters(const std::vector<char16_t>& learnt,
                               std::vector<Entry>& entries) const;
  // Gives the contractions the table can write their elements and primaries.
  void LearnContractionElements(const std::vector<char16_t>& learnt,
                                std::vector<Entry>& entries) const;
  // Characters that fold to a table character share its entry.
  void ShareFoldedEntries(std::vector<Entry>& entries) const;
  // Drops the contractions holding a character outside the table and marks the first character
  // of each that remains contextual.
  void DropContractionsOutsideTable(std::vector<Entry>& entries) const;

  // Both stages' shared steps. The primary of a key of one element with a primary of one to four
  // bytes, or empty.
  static std::string_view OneElementPrimary(std::string_view key);
  // The entry of a character whose key alone has this primary.
  static Entry EntryOf(std::string_view primary);
  // Marks the entry compressible when the primary of the character doubled writes its lead byte
  // once; false when that primary is neither so nor the single one twice (no entry then).
  static bool LearnCompressibility(std::string_view single, std::string_view doubled, Entry& entry);
  // The levels after the primary of a text of `characters` characters.
  std::string_view LevelsOf(size_t characters) const;
  // The first lower-case ASCII letter in the table, or 0.
  char16_t FirstTableLetter() const;
  // Whether the table gives the collator's key of `text` with these entries beyond ASCII.
  bool KeyMatchesCollator(std::u16string_view text, const Entry* beyond_ascii) const;
  // Which characters below 0x10000 some contraction holds.
  std::vector<bool> ContractionCharacters() const;

  std::unique_ptr<UCollator, CollatorCloser> collator_;
  bool utf8_ = false;
  // By byte: none for bytes from 0x80 on, and upper-case letters share the lower-case entry.
  std::array<Entry, 256> entries_{};
  std::string levels_;  // the levels after the primary for lengths 0..kMaxLength
  std::vector<uint32_t> levels_start_;
  mutable std::mutex learning_;
  mutable std::atomic<bool> beyond_ascii_learnt_{false};
  mutable std::vector<Entry> beyond_ascii_;        // by code point below 0x10000, or empty
  mutable std::vector<Contraction> contractions_;  // by first character beyond ASCII
  mutable std::atomic<const Entry*> beyond_ascii_ready_{nullptr};
};

}  // namespace tovrin
