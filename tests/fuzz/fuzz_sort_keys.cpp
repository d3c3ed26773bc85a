// Fuzz target: the keys KeyBuilder::AppendSortKey gives, from its table of single-character keys
// or from the collator, are byte for byte the collator's own keys of the folded lines.
//
// Input: one byte picks the locale and code set, and whether the other bytes are mapped onto
// printable ASCII (the text the table serves) or kept as they are; the rest is lines split at
// LF. Every line's key is appended after the previous ones and compared with ICU's key of the
// line's folded text.
#include <unicode/ucol.h>

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

#include "fuzz_require.h"
#include "lines/collation.h"

namespace {

struct Locale {
  const char* name;
  const char* code_set;
};

// Plain locales, tailored ones (contractions in sk, da and traditional Spanish, the Turkish i,
// upper case first in da), and one code set other than UTF-8.
constexpr Locale kLocales[] = {
    {"en_US", "UTF-8"}, {"", "UTF-8"},   {"zh_CN", "UTF-8"}, {"zh_CN", "GB18030"},
    {"sk", "UTF-8"},    {"da", "UTF-8"}, {"tr", "UTF-8"},    {"es@collation=traditional", "UTF-8"},
};
constexpr size_t kLocaleCount = sizeof kLocales / sizeof kLocales[0];

struct Checker {
  tovrin::Collation collation;
  tovrin::Collation::KeyBuilder builder;
  tovrin::Collation::KeyBuilder folder;
  UCollator* collator;

  explicit Checker(const Locale& locale)
      : collation(locale.name, locale.code_set), builder(collation), folder(collation) {
    UErrorCode status = U_ZERO_ERROR;
    collator = ucol_open(locale.name, &status);
    REQUIRE(U_SUCCESS(status));
  }

  std::string IcuKey(std::string_view line) {
    const std::u16string& folded = folder.Fold(line);
    std::string key(folded.size() * 8 + 64, '\0');
    const int32_t length =
        ucol_getSortKey(collator, reinterpret_cast<const UChar*>(folded.data()),
                        static_cast<int32_t>(folded.size()), reinterpret_cast<uint8_t*>(key.data()),
                        static_cast<int32_t>(key.size()));
    REQUIRE(length > 0 && static_cast<size_t>(length) <= key.size());
    key.resize(static_cast<size_t>(length));
    return key;
  }
};

Checker& CheckerFor(size_t index) {
  static Checker* checkers[kLocaleCount] = {};
  if (checkers[index] == nullptr) checkers[index] = new Checker(kLocales[index]);
  return *checkers[index];
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size == 0) return 0;
  Checker& checker = CheckerFor(data[0] % kLocaleCount);
  const bool printable = (data[0] & 0x80) != 0;
  std::string text(reinterpret_cast<const char*>(data + 1), size - 1);
  if (printable) {
    for (char& c : text) {
      if (c != '\n') c = static_cast<char>(' ' + static_cast<uint8_t>(c) % 95);
    }
  }
  std::string keys;
  size_t start = 0;
  while (start <= text.size()) {
    size_t end = text.find('\n', start);
    if (end == std::string::npos) end = text.size();
    const std::string_view line(text.data() + start, end - start);
    const size_t before = keys.size();
    checker.builder.AppendSortKey(line, keys);
    REQUIRE(keys.compare(before, std::string::npos, checker.IcuKey(line)) == 0);
    start = end + 1;
  }
  return 0;
}
