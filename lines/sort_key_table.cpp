#include "sort_key_table.h"

#include <unicode/uchar.h>
#include <unicode/uset.h>
#include <unicode/utf16.h>
#include <unicode/utf8.h>

#include <algorithm>
#include <cstring>
#include <map>

#include "folding.h"

namespace tovrin {
namespace {

constexpr size_t kAscii = 128;
constexpr size_t kCodePoints = 0x10000;
constexpr char kLevelSeparator = '\x01';
constexpr uint8_t kCompressionLow = 0x03;   // ends a compressed run before a lower primary
constexpr uint8_t kCompressionHigh = 0xFF;  // ends a compressed run before a higher primary

// The blocks beyond ASCII whose characters may enter the table: Latin, Greek and Cyrillic
// letters, general punctuation, CJK symbols and punctuation, the CJK unified ideographs
// (extension A and the main block), the compatibility ideographs and the width forms. Only those
// whose keys fit stay (most Latin letters beyond ASCII carry accents on the secondary level, and
// the width forms differ from their plain forms on the tertiary level, so those do not).
struct Block {
  char16_t first;
  char16_t last;
};
constexpr Block kBlocks[] = {
    {0x0080, 0x024F}, {0x0370, 0x04FF}, {0x2000, 0x206F}, {0x3000, 0x303F},
    {0x3400, 0x4DBF}, {0x4E00, 0x9FFF}, {0xF900, 0xFAFF}, {0xFF00, 0xFFEF},
};

// The collator's key of a text, its final zero byte included; empty if ICU fails.
std::string KeyOf(const UCollator* collator, std::u16string_view text) {
  std::string key(text.size() * 8 + 32, '\0');
  for (;;) {
    int32_t length = ucol_getSortKey(
        collator, reinterpret_cast<const UChar*>(text.data()), static_cast<int32_t>(text.size()),
        reinterpret_cast<uint8_t*>(key.data()), static_cast<int32_t>(key.size()));
    if (length <= 0) return {};
    if (static_cast<size_t>(length) <= key.size()) {
      key.resize(static_cast<size_t>(length));
      return key;
    }
    key.resize(static_cast<size_t>(length));
  }
}

// The primary level of a key: its bytes before the first level separator.
std::string_view PrimaryOf(std::string_view key) {
  return key.substr(0, key.find(kLevelSeparator));
}

struct USetCloser {
  void operator()(USet* set) const { uset_close(set); }
};

bool IsUpperAscii(size_t c) { return c >= 'A' && c <= 'Z'; }

// The UTF-8 bytes of a code point below 0x10000.
void AppendUtf8(std::string& out, char16_t c) {
  char bytes[U8_MAX_LENGTH];
  int32_t length = 0;
  U8_APPEND_UNSAFE(bytes, length, c);
  out.append(bytes, static_cast<size_t>(length));
}

// Whether some text holds `a` and `b` overlapping (b starting `shift` characters into a).
bool Overlap(std::u16string_view a, std::u16string_view b, size_t shift) {
  for (size_t i = shift; i < a.size() && i - shift < b.size(); ++i) {
    if (a[i] != b[i - shift]) return false;
  }
  return true;
}

// Whether the contraction texts[index] folds to itself and no text can hold it overlapping with
// itself or with another of `texts`.
bool StandsApart(const std::vector<std::u16string>& texts, size_t index) {
  const std::u16string& text = texts[index];
  bool usable = true;
  for (const char16_t c : text) usable = usable && u_foldCase(c, U_FOLD_CASE_DEFAULT) == c;
  for (size_t shift = 1; shift < text.size() && usable; ++shift) {
    usable = !Overlap(text, text, shift);
  }
  for (size_t other = 0; other < texts.size() && usable; ++other) {
    if (other == index) continue;
    const std::u16string& t = texts[other];
    if (t.find_first_of(text) == std::u16string::npos) continue;
    for (size_t shift = 0; shift < text.size() && usable; ++shift) {
      usable = !Overlap(text, t, shift);
    }
    for (size_t shift = 1; shift < t.size() && usable; ++shift) {
      usable = !Overlap(t, text, shift);
    }
  }
  return usable;
}

}  // namespace

SortKeyTable::SortKeyTable(UCollator* collator, bool ascii_text, bool utf8)
    : collator_(collator), utf8_(utf8) {
  if (!ascii_text || !KeysFollowCharacters(collator)) return;
  const std::string common_levels = LearnAsciiCharacters();
  if (!LeaveOutAsciiContractions()) {
    entries_ = {};
    return;
  }
  LearnAsciiCompressibility();
  if (!LearnLevels(common_levels)) {
    entries_ = {};
    levels_start_.clear();
    return;
  }
  LeaveOutWrongAsciiPairs();
  for (size_t c = 'A'; c <= 'Z'; ++c) entries_[c] = entries_[c - 'A' + 'a'];
}

SortKeyTable::~SortKeyTable() = default;

bool SortKeyTable::KeysFollowCharacters(const UCollator* collator) {
  UErrorCode status = U_ZERO_ERROR;
  // The identical level appends the text itself; numeric collation weighs runs of digits.
  return ucol_getAttribute(collator, UCOL_STRENGTH, &status) != UCOL_IDENTICAL &&
         ucol_getAttribute(collator, UCOL_NUMERIC_COLLATION, &status) != UCOL_ON &&
         U_SUCCESS(status);
}

std::string_view SortKeyTable::OneElementPrimary(std::string_view key) {
  const std::string_view primary = PrimaryOf(key);
  if (primary.empty() || primary.size() > 4 || primary.size() == key.size()) return {};
  if (static_cast<uint8_t>(primary[0]) <= 0x02) return {};  // a separator's lead byte
  return primary;
}

SortKeyTable::Entry SortKeyTable::EntryOf(std::string_view primary) {
  Entry entry;
  for (size_t i = 0; i < 4; ++i) {
    const uint8_t byte = i < primary.size() ? static_cast<uint8_t>(primary[i]) : 0;
    entry.primary = (entry.primary << 8) | byte;
  }
  entry.tail_length = static_cast<uint8_t>(primary.size() - 1);
  std::memcpy(entry.tail, primary.data() + 1, entry.tail_length);
  return entry;
}

bool SortKeyTable::LearnCompressibility(std::string_view single, std::string_view doubled,
                                        Entry& entry) {
  // Compressed, the doubled primary writes the lead byte once: single + single without its lead.
  const size_t size = single.size();
  if (doubled.size() == 2 * size - 1 && doubled.starts_with(single) &&
      doubled.substr(size) == single.substr(1)) {
    entry.compressible = true;
    return true;
  }
  return doubled.size() == 2 * size && doubled.starts_with(single) &&
         doubled.substr(size) == single;
}

std::string SortKeyTable::LearnAsciiCharacters() {
  // Characters alone: a primary of one to four bytes and the levels after it.
  const UCollator* collator = collator_.get();
  std::array<std::string, 128> levels_of;
  std::map<std::string, int> level_counts;
  for (size_t c = 0; c < kAscii; ++c) {
    if (IsUpperAscii(c)) continue;  // folded text holds none
    const char16_t text[] = {static_cast<char16_t>(c)};
    const std::string key = KeyOf(collator, {text, 1});
    const std::string_view primary = OneElementPrimary(key);
    if (primary.empty()) continue;
    entries_[c] = EntryOf(primary);
    levels_of[c] = key.substr(primary.size());
    ++level_counts[levels_of[c]];
  }
  // The levels most characters share are those of one element with common weights.
  std::string common_levels;
  int most = 0;
  for (const auto& [levels, count] : level_counts) {
    if (count > most) {
      most = count;
      common_levels = levels;
    }
  }
  for (size_t c = 0; c < kAscii; ++c) {
    if (levels_of[c] != common_levels) entries_[c] = Entry{};
  }
  return common_levels;
}

bool SortKeyTable::LeaveOutAsciiContractions() {
  // Contractions and prefixes made of table characters only. The root collation has none made
  // of ASCII characters alone, so those a locale adds to it are all there are (a test watches
  // this): "ch" in Slovak, "aa" in Danish, "dzs" in Hungarian.
  UErrorCode status = U_ZERO_ERROR;
  std::unique_ptr<USet, USetCloser> contractions(ucol_getTailoredSet(collator_.get(), &status));
  if (U_FAILURE(status)) return false;
  const int32_t items = uset_getItemCount(contractions.get());
  for (int32_t item = 0; item < items; ++item) {
    UChar32 start, end;
    UChar text[64];
    status = U_ZERO_ERROR;
    const int32_t length = uset_getItem(contractions.get(), item, &start, &end, text, 64, &status);
    if (U_FAILURE(status) || length <= 0) continue;  // a range of single characters, or too long
    bool all_in_table = true;
    for (int32_t i = 0; i < length && all_in_table; ++i) {
      all_in_table = text[i] < 0x80 && entries_[text[i]].primary != 0;
    }
    if (all_in_table) {
      for (int32_t i = 0; i < length; ++i) entries_[text[i]] = Entry{};
    }
  }
  return true;
}

void SortKeyTable::LearnAsciiCompressibility() {
  // Doubled characters tell whether the lead byte is compressible.
  const UCollator* collator = collator_.get();
  for (size_t c = 0; c < kAscii; ++c) {
    Entry& entry = entries_[c];
    if (entry.primary == 0) continue;
    const char16_t text[] = {static_cast<char16_t>(c), static_cast<char16_t>(c)};
    const std::string doubled_key = KeyOf(collator, {text, 2});
    const std::string single_key = KeyOf(collator, {text, 1});
    if (!LearnCompressibility(PrimaryOf(single_key), PrimaryOf(doubled_key), entry)) {
      entry = Entry{};
    }
  }
}

bool SortKeyTable::LearnLevels(std::string_view common_levels) {
  // The levels after the primary for each length, from a repeated table character.
  size_t sample = 0;
  while (sample < kAscii && entries_[sample].primary == 0) ++sample;
  if (sample == kAscii) return false;
  std::u16string repeated;
  for (size_t length = 0; length <= kMaxLength; ++length) {
    const std::string key = KeyOf(collator_.get(), repeated);
    const size_t separator = key.find(kLevelSeparator);
    if (separator == std::string::npos) return false;
    levels_start_.push_back(static_cast<uint32_t>(levels_.size()));
    levels_.append(key, separator);
    repeated.push_back(static_cast<char16_t>(sample));
  }
  levels_start_.push_back(static_cast<uint32_t>(levels_.size()));
  return LevelsOf(1) == common_levels;
}

std::string_view SortKeyTable::LevelsOf(size_t characters) const {
  return std::string_view(levels_).substr(
      levels_start_[characters], levels_start_[characters + 1] - levels_start_[characters]);
}

void SortKeyTable::LeaveOutWrongAsciiPairs() {
  // Every pair of table characters must give the collator's key.
  std::array<bool, 128> wrong{};
  std::string model;
  uint8_t key[64];
  for (size_t a = 0; a < kAscii; ++a) {
    if (entries_[a].primary == 0) continue;
    for (size_t b = 0; b < kAscii; ++b) {
      if (entries_[b].primary == 0) continue;
      const UChar text[] = {static_cast<UChar>(a), static_cast<UChar>(b)};
      const char pair[] = {static_cast<char>(a), static_cast<char>(b)};
      model.clear();
      AppendKeyWith({pair, 2}, nullptr, model, Learning::kNo);
      const int32_t length = ucol_getSortKey(collator_.get(), text, 2, key, sizeof key);
      if (static_cast<size_t>(length) != model.size() ||
          std::memcmp(key, model.data(), model.size()) != 0) {
        wrong[a] = wrong[b] = true;
      }
    }
  }
  for (size_t c = 0; c < kAscii; ++c) {
    if (wrong[c]) entries_[c] = Entry{};
  }
}

void SortKeyTable::LearnBeyondAscii() const {
  if (!utf8_ || levels_start_.empty()) return;
  if (!FindContractions()) return;
  std::vector<Entry> entries(kCodePoints);
  const std::vector<char16_t> learnt = LearnCharactersBeyondAscii(entries);
  if (learnt.empty()) return;
  for (const Contraction& contraction : contractions_) entries[contraction.first].contextual = true;
  LeaveOutWrongCharacters(learnt, entries);
  LearnContractionElements(learnt, entries);
  ShareFoldedEntries(entries);
  DropContractionsOutsideTable(entries);

  size_t characters = 0;
  for (const Entry& entry : entries) characters += entry.primary != 0;
  if (characters == 0) return;
  beyond_ascii_ = std::move(entries);
  beyond_ascii_ready_.store(beyond_ascii_.data(), std::memory_order_release);
}

bool SortKeyTable::FindContractions() const {
  // Contractions and prefixes (the root's included) made of characters below 0x10000 with one
  // beyond ASCII at least are kept to be looked for; those made of ASCII alone took their
  // characters out of the table already. Expansions need no list: a character with more than
  // one element shows it on a level after the primary of its own key.
  std::vector<Contraction> contractions;
  UErrorCode status = U_ZERO_ERROR;
  std::unique_ptr<USet, USetCloser> contraction_set(uset_openEmpty());
  ucol_getContractionsAndExpansions(collator_.get(), contraction_set.get(), nullptr, true, &status);
  if (U_FAILURE(status)) return false;
  const int32_t contraction_items = uset_getItemCount(contraction_set.get());
  for (int32_t item = 0; item < contraction_items; ++item) {
    UChar32 start, end;
    UChar text[64];
    status = U_ZERO_ERROR;
    const int32_t length =
        uset_getItem(contraction_set.get(), item, &start, &end, text, 64, &status);
    if (U_FAILURE(status) || length == 0) {
      if (status == U_BUFFER_OVERFLOW_ERROR) return false;  // too long to read: learn nothing
      continue;
    }
    // Folded text holds no upper-case ASCII letter, nor any character above 0xFFFF the table
    // serves: a contraction with one never stands in a line the table keys.
    Contraction contraction;
    bool possible = true;
    for (int32_t i = 0; i < length; ++i) {
      possible = possible && !U16_IS_SURROGATE(text[i]) && !IsUpperAscii(text[i]);
      if (text[i] >= kAscii && contraction.first == 0) {
        contraction.first = text[i];
        contraction.offset = static_cast<uint8_t>(i);
      }
      AppendUtf8(contraction.text, text[i]);
    }
    if (possible && contraction.first != 0) contractions.push_back(std::move(contraction));
  }
  std::sort(contractions.begin(), contractions.end(),
            [](const Contraction& a, const Contraction& b) { return a.first < b.first; });
  contractions_ = std::move(contractions);
  return true;
}

std::vector<char16_t> SortKeyTable::LearnCharactersBeyondAscii(std::vector<Entry>& entries) const {
  // Characters alone and doubled, as for ASCII.
  const UCollator* collator = collator_.get();
  const std::string_view common_levels = LevelsOf(1);
  std::vector<char16_t> learnt;
  uint8_t key[64];
  uint8_t doubled_key[64];
  for (const Block& block : kBlocks) {
    for (char32_t code = block.first; code <= block.last; ++code) {
      const auto c = static_cast<char16_t>(code);
      // A combining mark may take part in a contraction of the characters around it.
      if (u_foldCase(c, U_FOLD_CASE_DEFAULT) != static_cast<UChar32>(c) ||
          u_getCombiningClass(c) != 0) {
        continue;
      }
      const UChar text[] = {c, c};
      int32_t length = ucol_getSortKey(collator, text, 1, key, sizeof key);
      if (length <= 0 || static_cast<size_t>(length) > sizeof key) continue;
      const std::string_view single(reinterpret_cast<const char*>(key),
                                    static_cast<size_t>(length));
      const std::string_view primary = OneElementPrimary(single);
      if (primary.empty() || single.substr(primary.size()) != common_levels) continue;
      Entry entry = EntryOf(primary);
      length = ucol_getSortKey(collator, text, 2, doubled_key, sizeof doubled_key);
      if (length <= 0 || static_cast<size_t>(length) > sizeof doubled_key) continue;
      const std::string_view doubled =
          PrimaryOf({reinterpret_cast<const char*>(doubled_key), static_cast<size_t>(length)});
      if (!LearnCompressibility(primary, doubled, entry)) continue;
      entries[c] = entry;
      learnt.push_back(c);
    }
  }
  return learnt;
}

char16_t SortKeyTable::FirstTableLetter() const {
  for (char16_t c = 'a'; c <= 'z'; ++c) {
    if (entries_[c].primary != 0) return c;
  }
  return 0;
}

bool SortKeyTable::KeyMatchesCollator(std::u16string_view text, const Entry* beyond_ascii) const {
  std::string utf8;
  for (const char16_t c : text) AppendUtf8(utf8, c);
  std::string model;
  return AppendKeyWith(utf8, beyond_ascii, model, Learning::kNo) &&
         model == KeyOf(collator_.get(), text);
}

void SortKeyTable::LeaveOutWrongCharacters(const std::vector<char16_t>& learnt,
                                           std::vector<Entry>& entries) const {
  // Each character in a short text against the collator: after an ASCII letter, doubled, and
  // before and after the next character learnt. A character whose text gives another key is left
  // out, with its neighbour (a text holding a contraction is the collator's, and tells nothing).
  const UCollator* collator = collator_.get();
  const char16_t letter = FirstTableLetter();
  std::vector<char16_t> wrong;
  std::string model;
  std::string utf8;
  uint8_t key[64];
  for (size_t i = 0; i < learnt.size(); ++i) {
    const char16_t c = learnt[i];
    const char16_t next = learnt[(i + 1) % learnt.size()];
    std::u16string text = {c, c, next, c};
    if (letter != 0) text.insert(text.begin(), letter);
    utf8.clear();
    for (const char16_t t : text) AppendUtf8(utf8, t);
    model.clear();
    if (!AppendKeyWith(utf8, entries.data(), model, Learning::kNo)) continue;
    const int32_t length = ucol_getSortKey(collator, reinterpret_cast<const UChar*>(text.data()),
                                           static_cast<int32_t>(text.size()), key, sizeof key);
    if (static_cast<size_t>(length) != model.size() ||
        std::memcmp(key, model.data(), model.size()) != 0) {
      wrong.push_back(c);
      wrong.push_back(next);
    }
  }
  for (const char16_t c : wrong) entries[c] = Entry{};
}

std::u16string SortKeyTable::Contraction::Characters() const {
  std::u16string characters;
  size_t i = 0;
  const auto* bytes = reinterpret_cast<const unsigned char*>(text.data());
  while (i < text.size()) {
    characters.push_back(static_cast<char16_t>(folding::NextUtf8(bytes, text.size(), i)));
  }
  return characters;
}

std::vector<bool> SortKeyTable::ContractionCharacters() const {
  std::vector<bool> in_contraction(kCodePoints);
  for (const Contraction& contraction : contractions_) {
    for (const char16_t c : contraction.Characters()) in_contraction[c] = true;
  }
  return in_contraction;
}

void SortKeyTable::LearnContractionElements(const std::vector<char16_t>& learnt,
                                            std::vector<Entry>& entries) const {
  // Contractions the table keys: those beginning with a character beyond ASCII that is in the
  // table, made of characters that fold to themselves, and that no text can hold overlapping with
  // itself or with another contraction; read from the collator's key of the contraction alone,
  // and tried after an ASCII letter, before one, doubled, and before and after a character of the
  // table.
  std::array<bool, 256> compressible_lead{};
  for (const Entry& entry : entries_) {
    if (entry.compressible) compressible_lead[entry.primary >> 24] = true;
  }
  for (const Entry& entry : entries) {
    if (entry.compressible) compressible_lead[entry.primary >> 24] = true;
  }
  std::vector<std::u16string> texts;
  for (const Contraction& contraction : contractions_) texts.push_back(contraction.Characters());
  const std::vector<bool> in_any_contraction = ContractionCharacters();
  const char16_t letter = FirstTableLetter();
  char16_t plain = 0;  // a table character of no contraction
  for (size_t i = 0; i < learnt.size() && plain == 0; ++i) {
    if (entries[learnt[i]].primary != 0 && !in_any_contraction[learnt[i]]) plain = learnt[i];
  }
  for (size_t index = 0; index < contractions_.size(); ++index) {
    Contraction& contraction = contractions_[index];
    const std::u16string& text = texts[index];
    if (contraction.offset != 0 || entries[contraction.first].primary == 0) continue;
    if (!StandsApart(texts, index)) continue;
    const std::string key = KeyOf(collator_.get(), text);
    const std::string_view primary = PrimaryOf(key);
    size_t elements = 0;
    for (size_t k = 1; k <= text.size() && elements == 0; ++k) {
      if (std::string_view(key).substr(primary.size()) == LevelsOf(k)) elements = k;
    }
    if (elements == 0 || primary.empty() || primary.size() > 4 * text.size() ||
        static_cast<uint8_t>(primary[0]) <= 0x02 ||
        compressible_lead[static_cast<uint8_t>(primary[0])]) {
      continue;
    }
    contraction.primaries = primary;
    contraction.elements = static_cast<uint8_t>(elements);
    std::vector<std::u16string> contexts = {text + text};
    if (letter != 0) {
      contexts.push_back(letter + text);
      contexts.push_back(text + letter);
    }
    if (plain != 0) {
      contexts.push_back(text + plain);
      contexts.push_back(plain + text);
    }
    for (const std::u16string& context : contexts) {
      if (!KeyMatchesCollator(context, entries.data())) {
        contraction.primaries.clear();
        contraction.elements = 0;
        break;
      }
    }
  }
}

void SortKeyTable::ShareFoldedEntries(std::vector<Entry>& entries) const {
  // Characters that fold to a table character share its entry, unless that character is part of
  // a contraction, which is looked for in the line's bytes.
  const std::vector<bool> in_contraction = ContractionCharacters();
  for (const Block& block : kBlocks) {
    for (char32_t code = block.first; code <= block.last; ++code) {
      const UChar32 folded = u_foldCase(static_cast<UChar32>(code), U_FOLD_CASE_DEFAULT);
      if (folded == static_cast<UChar32>(code) || folded >= static_cast<UChar32>(kCodePoints) ||
          in_contraction[static_cast<size_t>(folded)]) {
        continue;
      }
      entries[code] = folded < static_cast<UChar32>(kAscii) ? entries_[static_cast<size_t>(folded)]
                                                            : entries[static_cast<size_t>(folded)];
    }
  }
}

void SortKeyTable::DropContractionsOutsideTable(std::vector<Entry>& entries) const {
  // A contraction with a character outside the table never stands in a line the table keys: the
  // line is refused at that character, or before it.
  for (Entry& entry : entries) entry.contextual = false;
  std::erase_if(contractions_, [&](const Contraction& contraction) {
    for (const char16_t c : contraction.Characters()) {
      if ((c < kAscii ? entries_[c] : entries[c]).primary == 0) return true;
    }
    return false;
  });
  contractions_.shrink_to_fit();
  for (const Contraction& contraction : contractions_) entries[contraction.first].contextual = true;
}

const SortKeyTable::Entry* SortKeyTable::BeyondAscii(bool wait) const {
  if (!beyond_ascii_learnt_.load(std::memory_order_acquire)) {
    std::unique_lock<std::mutex> lock(learning_, std::defer_lock);
    if (wait) {
      lock.lock();
    } else if (!lock.try_lock()) {
      return nullptr;
    }
    if (!beyond_ascii_learnt_.load(std::memory_order_relaxed)) {
      LearnBeyondAscii();
      beyond_ascii_learnt_.store(true, std::memory_order_release);
    }
  }
  return beyond_ascii_ready_.load(std::memory_order_acquire);
}

namespace {

// Writes a primary weight as ICU's key writer does (see sort_key_table.h); `previous` is the last
// primary when its lead byte is compressible, else 0. Writes up to four bytes past what it keeps.
inline void WritePrimary(uint32_t primary, const uint8_t (&tail)[4], uint8_t tail_length,
                         bool compressible, uint8_t*& write, uint32_t& previous) {
  const auto lead = static_cast<uint8_t>(primary >> 24);
  if (!compressible || lead != (previous >> 24)) {
    if (previous != 0) *write++ = primary < previous ? kCompressionLow : kCompressionHigh;
    *write++ = lead;
    previous = compressible ? primary : 0;
  }
  std::memcpy(write, tail, sizeof tail);
  write += tail_length;
}

}  // namespace

bool SortKeyTable::AppendKey(std::string_view line, std::string& out) const {
  if (line.size() > kMaxLength || levels_start_.empty()) return false;
  // ASCII text (most lines) on its own path: one byte a character, no contraction to look for.
  uint8_t primaries[kMaxLength * 5 + 4];
  uint8_t* write = primaries;
  uint32_t previous = 0;
  for (const char byte : line) {
    const Entry& entry = entries_[static_cast<uint8_t>(byte)];
    if (entry.primary == 0) {
      if (static_cast<uint8_t>(byte) < 0x80) return false;
      return AppendKeyWith(line, beyond_ascii_ready_.load(std::memory_order_acquire), out,
                           Learning::kUnlessBusy);
    }
    WritePrimary(entry.primary, entry.tail, entry.tail_length, entry.compressible, write, previous);
  }
  FinishKey(primaries, write, line.size(), out);
  return true;
}

bool SortKeyTable::AppendKeyWith(std::string_view line, const Entry* beyond_ascii, std::string& out,
                                 Learning learning) const {
  if (line.size() > kMaxLength || levels_start_.empty()) return false;
  // At most five bytes a character (a run's end, a lead byte, three more), and room for the
  // four-byte copy of the last character's tail.
  uint8_t primaries[kMaxLength * 5 + 4];
  uint8_t* write = primaries;
  uint32_t previous = 0;
  const auto* s = reinterpret_cast<const uint8_t*>(line.data());
  const size_t n = line.size();
  // ASCII first, one byte a character (bytes from 0x80 on have no entry).
  size_t i = 0;
  for (; i < n; ++i) {
    const Entry& entry = entries_[s[i]];
    if (entry.primary == 0) {
      if (s[i] < 0x80) return false;
      break;
    }
    WritePrimary(entry.primary, entry.tail, entry.tail_length, entry.compressible, write, previous);
  }
  size_t characters = i;
  for (; i < n; ++characters) {
    const size_t position = i;
    const uint8_t b0 = s[i];
    const Entry* entry;
    if (b0 < 0x80) {
      entry = &entries_[b0];
      ++i;
    } else if (beyond_ascii == nullptr &&
               (learning == Learning::kNo ||
                (beyond_ascii = BeyondAscii(learning == Learning::kWait)) == nullptr)) {
      return false;
    } else if (b0 >= 0xE0 && b0 <= 0xEF && i + 2 < n && (s[i + 1] & 0xC0) == 0x80 &&
               (s[i + 2] & 0xC0) == 0x80) {
      const uint32_t c = ((b0 & 0x0Fu) << 12) | ((s[i + 1] & 0x3Fu) << 6) | (s[i + 2] & 0x3Fu);
      if (c < 0x800) return false;  // overlong: an undecodable byte (surrogates have no entry)
      entry = &beyond_ascii[c];
      i += 3;
    } else if (b0 >= 0xC2 && b0 <= 0xDF && i + 1 < n && (s[i + 1] & 0xC0) == 0x80) {
      entry = &beyond_ascii[((b0 & 0x1Fu) << 6) | (s[i + 1] & 0x3Fu)];
      i += 2;
    } else {
      return false;  // four bytes, or not UTF-8
    }
    if (entry->primary == 0) return false;
    if (entry->contextual) {
      const Contraction* contraction =
          ContractionAt(line, position, static_cast<char16_t>(entry - beyond_ascii));
      if (contraction != nullptr) {
        if (contraction->elements == 0) return false;
        // Its first lead byte is none of a compressible character's.
        const auto first = static_cast<uint8_t>(contraction->primaries[0]);
        if (previous != 0) *write++ = first < (previous >> 24) ? kCompressionLow : kCompressionHigh;
        std::memcpy(write, contraction->primaries.data(), contraction->primaries.size());
        write += contraction->primaries.size();
        previous = 0;
        characters += contraction->elements - 1;
        i = position + contraction->text.size();
        continue;
      }
    }
    WritePrimary(entry->primary, entry->tail, entry->tail_length, entry->compressible, write,
                 previous);
  }
  FinishKey(primaries, write, characters, out);
  return true;
}

const SortKeyTable::Contraction* SortKeyTable::ContractionAt(std::string_view line, size_t position,
                                                             char16_t c) const {
  auto it = std::lower_bound(contractions_.begin(), contractions_.end(), c,
                             [](const Contraction& a, char16_t first) { return a.first < first; });
  const Contraction* longest = nullptr;
  for (; it != contractions_.end() && it->first == c; ++it) {
    if (position < it->offset || line.size() - (position - it->offset) < it->text.size()) continue;
    const char* start = line.data() + position - it->offset;
    bool found = true;
    for (size_t i = 0; i < it->text.size() && found; ++i) {
      const char byte = start[i];
      found = (byte >= 'A' && byte <= 'Z' ? byte - 'A' + 'a' : byte) == it->text[i];
    }
    if (found && (longest == nullptr || it->text.size() > longest->text.size())) longest = &*it;
  }
  return longest;
}

void SortKeyTable::FinishKey(const uint8_t* primaries, const uint8_t* end, size_t characters,
                             std::string& out) const {
  const size_t levels_begin = levels_start_[characters];
  const size_t levels_length = levels_start_[characters + 1] - levels_begin;
  const auto primaries_length = static_cast<size_t>(end - primaries);
  const size_t start = out.size();
  out.resize(start + primaries_length + levels_length);
  std::memcpy(out.data() + start, primaries, primaries_length);
  std::memcpy(out.data() + start + primaries_length, levels_.data() + levels_begin, levels_length);
}

bool SortKeyTable::CoversAfterLearning(std::string_view line) const {
  std::string key;
  return AppendKeyWith(line, beyond_ascii_ready_.load(std::memory_order_acquire), key,
                       Learning::kWait);
}

}  // namespace tovrin
