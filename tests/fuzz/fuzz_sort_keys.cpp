// Fuzz target: the keys KeyBuilder::AppendSortKey gives, from its table of single-character keys
// or from the collator, are byte for byte the collator's own keys of the folded lines.
//
// Input: the first byte picks the locale and code set (its low six bits) and how the other bytes
// become text (its top two bits): kept as they are, mapped onto printable ASCII (the text the
// ASCII table serves), or read as a mix of Chinese characters, ASCII, CJK and general
// punctuation, width forms and Latin, Greek and Cyrillic letters, written in UTF-8 (the text the
// table beyond ASCII serves). The text is lines split at LF. Every line's key is appended after
// the previous ones and compared with ICU's key of the line's folded text.
#include <unicode/ucol.h>
#include <unicode/utf8.h>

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
// upper case first in da, Chinese characters in pinyin, stroke and zhuyin order, Japanese and
// Korean with their scripts reordered first), and one code set other than UTF-8.
constexpr Locale kLocales[] = {
    {"en_US", "UTF-8"},
    {"", "UTF-8"},
    {"zh_CN", "UTF-8"},
    {"zh_CN", "GB18030"},
    {"sk", "UTF-8"},
    {"da", "UTF-8"},
    {"tr", "UTF-8"},
    {"es@collation=traditional", "UTF-8"},
    {"zh_TW", "UTF-8"},
    {"zh@collation=stroke", "UTF-8"},
    {"zh@collation=zhuyin", "UTF-8"},
    {"ja", "UTF-8"},
    {"ko", "UTF-8"},
    {"ru", "UTF-8"},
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

void AppendUtf8(std::string& out, uint32_t c) {
  char bytes[U8_MAX_LENGTH];
  int32_t length = 0;
  U8_APPEND_UNSAFE(bytes, length, c);
  out.append(bytes, static_cast<size_t>(length));
}

constexpr const char* kContractionPieces[] = {"\xE6\xB2\x88",
                                              "\xE9\x98\xB3",
                                              "\xE9\x87\x8D",
                                              "\xE5\xBA\x86",
                                              "\xE8\x97\x8F",
                                              "\xE6\x96\x87",
                                              "\xE6\xB2\x88\xE9\x98\xB3",
                                              "\xE9\x87\x8D\xE5\xBA\x86",
                                              "\xE8\x97\x8F\xE6\x96\x87",
                                              "l\xC2\xB7",
                                              "\xC2\xB7"};
constexpr size_t kContractionPieceCount = sizeof kContractionPieces / sizeof kContractionPieces[0];

// Reads bytes as characters of the blocks the table serves: a byte picks the kind (LF stays a
// line break) and the bytes after it the character; a few kinds repeat their character, which
// makes runs of one lead byte, and one adds pieces of contractions.
std::string MixedText(const uint8_t* data, size_t size) {
  std::string text;
  size_t i = 0;
  auto next = [&]() -> uint32_t { return i < size ? data[i++] : 0; };
  while (i < size) {
    const uint8_t kind = data[i++];
    if (kind == '\n') {
      text.push_back('\n');
      continue;
    }
    const uint32_t high = next();
    auto word = [&] { return high << 8 | next(); };
    uint32_t c;
    switch (kind % 10) {
      case 0:
      case 1:
      case 2:
        c = 0x4E00 + word() % 0x5200;  // CJK unified ideographs
        break;
      case 3:
        c = 0x4E00 + (kind >> 4 << 8 | high) % 0x5200;  // from a few hundred: shared lead bytes
        break;
      case 4:
        c = high % 4 == 0 ? 0xF900 + word() % 0x200 : 0x3400 + word() % 0x19C0;  // extension A
        break;
      case 5:
        c = ' ' + high % 95;
        break;
      case 6:
        c = high % 2 == 0 ? 0x3000 + word() % 0x40 : 0x2000 + word() % 0x70;  // punctuation
        break;
      case 7:
        c = 0xFF00 + word() % 0xF0;  // width forms
        break;
      case 8:
        c = high % 2 == 0 ? 0x80 + word() % 0x1D0
                          : 0x370 + word() % 0x190;  // Latin, Greek, Cyrillic
        break;
      default:
        if (high % 4 != 0) {
          c = 'a' + high % 26;
          break;
        }
        // Characters of contractions: 沈阳, 重庆 and 藏文 in pinyin order, the root's "l·".
        text += kContractionPieces[high / 4 % kContractionPieceCount];
        continue;
    }
    const size_t repeat = kind >= 0xF0 ? 1 + kind % 4 : 1;
    for (size_t r = 0; r < repeat; ++r) AppendUtf8(text, c);
  }
  return text;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size == 0) return 0;
  Checker& checker = CheckerFor((data[0] & 0x3F) % kLocaleCount);
  const int mode = data[0] >> 6;
  std::string text;
  if (mode == 3) {
    text = MixedText(data + 1, size - 1);
  } else {
    text.assign(reinterpret_cast<const char*>(data + 1), size - 1);
  }
  if (mode == 2) {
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
