// CompareLines: the locale's collation with letter case ignored.
//
// Two lines are equal exactly when their decoded texts are identical after simple Unicode case
// folding. Otherwise the ICU collator of the locale orders the folded texts, and where it calls two
// different folded texts equal their code points decide. Decoding is lossless: a byte that does not
// decode in the code set stands for a code point of its own (U+DC80 + byte value), so lines whose
// bytes differ other than in letter case never compare equal. The result is a strict weak order
// over all byte strings.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace tovrin {

class Collation {
 public:
  // A collation for an ICU locale id ("" for root) over texts in the given code set.
  Collation(const std::string& icu_locale, const std::string& code_set);
  ~Collation();
  Collation(const Collation&) = delete;
  Collation& operator=(const Collation&) = delete;

  // The collation of the user's locale (see locale_env.h), built once per process.
  static const Collation& FromEnvironment();

  // -1, 0 or +1.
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

  const std::string& CodeSet() const noexcept { return code_set_; }
  bool IsUtf8() const noexcept { return utf8_; }

 private:
  struct Shared;
  std::string code_set_;
  bool utf8_ = true;
  std::unique_ptr<Shared> shared_;
  std::unique_ptr<KeyBuilder> own_;  // for Compare, which is not used concurrently
};

// CompareLines under the user's locale.
int CompareLines(std::string_view a, std::string_view b);

}  // namespace tovrin
