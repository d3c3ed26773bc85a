#include "sort_key_table.h"

#include <unicode/uset.h>

#include <cstring>
#include <map>
#include <memory>

namespace tovrin {
namespace {

constexpr size_t kAscii = 128;
constexpr char kLevelSeparator = '\x01';
constexpr uint8_t kCompressionLow = 0x03;   // ends a compressed run before a lower primary
constexpr uint8_t kCompressionHigh = 0xFF;  // ends a compressed run before a higher primary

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

}  // namespace

SortKeyTable::SortKeyTable(const UCollator* collator, bool ascii_text) {
  if (!ascii_text) return;
  UErrorCode status = U_ZERO_ERROR;
  // The identical level appends the text itself; numeric collation weighs runs of digits.
  if (ucol_getAttribute(collator, UCOL_STRENGTH, &status) == UCOL_IDENTICAL ||
      ucol_getAttribute(collator, UCOL_NUMERIC_COLLATION, &status) == UCOL_ON ||
      U_FAILURE(status)) {
    return;
  }

  // Characters alone: a primary of one to four bytes and the levels after it.
  std::array<std::string, 128> levels_of;
  std::map<std::string, int> level_counts;
  for (size_t c = 0; c < kAscii; ++c) {
    if (IsUpperAscii(c)) continue;  // folded text holds none
    const char16_t text[] = {static_cast<char16_t>(c)};
    const std::string key = KeyOf(collator, {text, 1});
    const std::string_view primary = PrimaryOf(key);
    if (primary.empty() || primary.size() > 4 || primary.size() == key.size()) continue;
    if (static_cast<uint8_t>(primary[0]) <= 0x02) continue;  // a separator's lead byte
    Entry& entry = entries_[c];
    for (size_t i = 0; i < 4; ++i) {
      const uint8_t byte = i < primary.size() ? static_cast<uint8_t>(primary[i]) : 0;
      entry.primary = (entry.primary << 8) | byte;
      if (i > 0 && i < primary.size()) entry.tail[i - 1] = byte;
    }
    entry.tail_length = static_cast<uint8_t>(primary.size() - 1);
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

  // Contractions and prefixes made of table characters only. The root collation has none made
  // of ASCII characters alone, so those a locale adds to it are all there are (a test watches
  // this): "ch" in Slovak, "aa" in Danish, "dzs" in Hungarian.
  std::unique_ptr<USet, USetCloser> contractions(ucol_getTailoredSet(collator, &status));
  if (U_FAILURE(status)) {
    entries_ = {};
    return;
  }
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

  // Doubled characters tell whether the lead byte is compressible.
  for (size_t c = 0; c < kAscii; ++c) {
    Entry& entry = entries_[c];
    if (entry.primary == 0) continue;
    const char16_t text[] = {static_cast<char16_t>(c), static_cast<char16_t>(c)};
    const std::string key = KeyOf(collator, {text, 2});
    const std::string_view doubled = PrimaryOf(key);
    const std::string tail(reinterpret_cast<const char*>(entry.tail), entry.tail_length);
    const std::string single = static_cast<char>(entry.primary >> 24) + tail;
    if (doubled == single + tail) {
      entry.compressible = true;
    } else if (doubled != single + single) {
      entry = Entry{};
    }
  }

  // The levels after the primary for each length, from a repeated table character.
  size_t sample = 0;
  while (sample < kAscii && entries_[sample].primary == 0) ++sample;
  if (sample == kAscii) return;
  std::u16string repeated;
  for (size_t length = 0; length <= kMaxLength; ++length) {
    const std::string key = KeyOf(collator, repeated);
    const size_t separator = key.find(kLevelSeparator);
    if (separator == std::string::npos) {
      entries_ = {};
      levels_start_.clear();
      return;
    }
    levels_start_.push_back(static_cast<uint32_t>(levels_.size()));
    levels_.append(key, separator);
    repeated.push_back(static_cast<char16_t>(sample));
  }
  levels_start_.push_back(static_cast<uint32_t>(levels_.size()));
  if (levels_.compare(levels_start_[1], levels_start_[2] - levels_start_[1], common_levels) != 0) {
    entries_ = {};
    levels_start_.clear();
    return;
  }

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
      AppendKey({pair, 2}, model);
      const int32_t length = ucol_getSortKey(collator, text, 2, key, sizeof key);
      if (static_cast<size_t>(length) != model.size() ||
          std::memcmp(key, model.data(), model.size()) != 0) {
        wrong[a] = wrong[b] = true;
      }
    }
  }
  for (size_t c = 0; c < kAscii; ++c) {
    if (wrong[c]) entries_[c] = Entry{};
  }
  for (size_t c = 'A'; c <= 'Z'; ++c) entries_[c] = entries_[c - 'A' + 'a'];
}

bool SortKeyTable::AppendKey(std::string_view line, std::string& out) const {
  if (line.size() > kMaxLength || levels_start_.empty()) return false;
  // At most five bytes a character (a run's end, a lead byte, three more), and room for the
  // four-byte copy of the last character's tail.
  uint8_t primaries[kMaxLength * 5 + 1];
  uint8_t* write = primaries;
  uint32_t previous = 0;  // the last primary when its lead byte is compressible, else 0
  for (const char byte : line) {
    const Entry& entry = entries_[static_cast<uint8_t>(byte)];
    if (entry.primary == 0) return false;
    const auto lead = static_cast<uint8_t>(entry.primary >> 24);
    if (!entry.compressible || lead != (previous >> 24)) {
      if (previous != 0) *write++ = entry.primary < previous ? kCompressionLow : kCompressionHigh;
      *write++ = lead;
      previous = entry.compressible ? entry.primary : 0;
    }
    std::memcpy(write, entry.tail, sizeof entry.tail);
    write += entry.tail_length;
  }
  const size_t levels_begin = levels_start_[line.size()];
  const size_t levels_length = levels_start_[line.size() + 1] - levels_begin;
  const auto primaries_length = static_cast<size_t>(write - primaries);
  const size_t start = out.size();
  out.resize(start + primaries_length + levels_length);
  std::memcpy(out.data() + start, primaries, primaries_length);
  std::memcpy(out.data() + start + primaries_length, levels_.data() + levels_begin, levels_length);
  return true;
}

bool SortKeyTable::Covers(std::string_view line) const {
  std::string key;
  return AppendKey(line, key);
}

}  // namespace tovrin
