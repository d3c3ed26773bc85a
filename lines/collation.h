// CompareLines: the locale's collation with letter case ignored.
//
// Two lines are equal exactly when their decoded texts are identical after simple Unicode case
// folding (see folding.h: decoding is lossless, so lines whose bytes differ other than in letter
// case never compare equal). Otherwise the ICU collator of the locale orders the folded texts, and
// where it calls two different folded texts equal their code points decide. The result is a
// strict weak order over all byte strings.
#pragma once

#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>

namespace tovrin {

class SortKeyTable;

class Collation {
 public:
  // A collation for an ICU locale id ("" for root) over texts in the given code set.
  Collation(const std::string& icu_locale, const std::string& code_set);
  ~Collation();
  Collation(const Collation&) = delete;
  Collation& operator=(const Collation&) = delete;

  // The collation of the user's locale (see locale_env.h), built once per process.
  static const Collation& FromEnvironment();

  // -1, 0 or +1: the order of the lines' keys (see KeyBuilder), where they tie the order of the
  // folded code points. Safe to call from several threads at once: the calls share one worker
  // of this collation (an ICU collator and converter, which keep state while they work), one at
  // a time.
  int Compare(std::string_view a, std::string_view b) const;

  // A worker that turns lines into keys. Each thread uses its own worker.
  class KeyBuilder {
   public:
    explicit KeyBuilder(const Collation& collation);
    ~KeyBuilder();
    KeyBuilder(const KeyBuilder&) = delete;
    KeyBuilder& operator=(const KeyBuilder&) = delete;

    // Appends the collator's sort key of the folded line (ending in a zero byte) to `out`.
    void AppendSortKey(std::string_view line, std::string& out);
    // The folded text as UTF-16, decoded losslessly.
    const std::u16string& Fold(std::string_view line);

   private:
    friend class Collation;
    struct Impl;
    std::unique_ptr<Impl> impl_;
  };

  // Compares the folded code points of two lines: the tie-break after equal sort keys.
  // Thread-safe on a shared Collation (it keeps no state).
  int CompareFolded(std::string_view a, std::string_view b) const;

  // Whether the texts are UTF-8.
  bool Utf8() const noexcept { return utf8_; }
  // Whether the code set decodes every byte below 0x80 as that ASCII character (not so in EBCDIC
  // or in stateful code sets such as HZ and ISO-2022-JP).
  bool AsciiCompatible() const noexcept { return ascii_compatible_; }

  // Whether the key of this line comes from the table of single-character keys rather than from
  // the collator (exposed for tests and benchmarks).
  bool KeyFromTable(std::string_view line) const;

 private:
  // The table of keys for short text, built on first use (see sort_key_table.h).
  const SortKeyTable& Table() const;

  std::string locale_;
  std::string code_set_;
  bool utf8_ = true;
  bool ascii_compatible_ = true;  // bytes below 0x80 decode to themselves
  mutable std::once_flag table_built_;
  mutable std::unique_ptr<SortKeyTable> table_;
  mutable std::mutex compare_mutex_;
  std::unique_ptr<KeyBuilder> compare_worker_;  // Compare's worker, used under compare_mutex_
  mutable std::string compare_keys_[2];         // Compare's keys, used under compare_mutex_
};

// CompareLines under the user's locale.
int CompareLines(std::string_view a, std::string_view b);

}  // namespace tovrin
