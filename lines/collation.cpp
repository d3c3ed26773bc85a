#include "collation.h"

#include <unicode/uchar.h>
#include <unicode/ucnv.h>
#include <unicode/ucnv_cb.h>
#include <unicode/ucnv_err.h>
#include <unicode/ucol.h>
#include <unicode/ustring.h>
#include <unicode/utf16.h>

#include <cstring>
#include <mutex>

#include "errors.h"
#include "locale_env.h"

namespace tovrin {
namespace {

// A byte that does not decode stands for U+DC80 + its value: a lone surrogate, which no valid
// text decodes to, so decoding never merges two different lines.
constexpr char16_t kEscapeBase = 0xDC00;

struct CollatorCloser {
  void operator()(UCollator* collator) const { ucol_close(collator); }
};
struct ConverterCloser {
  void operator()(UConverter* converter) const { ucnv_close(converter); }
};
using CollatorPtr = std::unique_ptr<UCollator, CollatorCloser>;
using ConverterPtr = std::unique_ptr<UConverter, ConverterCloser>;

CollatorPtr OpenCollator(const std::string& locale) {
  UErrorCode status = U_ZERO_ERROR;
  CollatorPtr collator(ucol_open(locale.c_str(), &status));
  if (U_FAILURE(status)) {
    status = U_ZERO_ERROR;
    collator.reset(ucol_open("", &status));
  }
  if (U_FAILURE(status)) throw Error::CollationUnavailable(locale);
  return collator;
}

// Writes one escape per undecodable byte instead of a substitution character.
void EscapeInvalidBytes(const void*, UConverterToUnicodeArgs* args, const char* bytes,
                        int32_t length, UConverterCallbackReason reason, UErrorCode* status) {
  if (reason > UCNV_IRREGULAR) return;  // reset, close, clone: nothing to write
  *status = U_ZERO_ERROR;
  for (int32_t i = 0; i < length; ++i) {
    UChar escaped = static_cast<UChar>(kEscapeBase + static_cast<unsigned char>(bytes[i]));
    ucnv_cbToUWriteUChars(args, &escaped, 1, 0, status);
  }
}

ConverterPtr OpenConverter(const std::string& code_set) {
  UErrorCode status = U_ZERO_ERROR;
  ConverterPtr converter(ucnv_open(code_set.c_str(), &status));
  if (U_FAILURE(status)) throw Error::CodeSetUnavailable(code_set);
  ucnv_setToUCallBack(converter.get(), EscapeInvalidBytes, nullptr, nullptr, nullptr, &status);
  if (U_FAILURE(status)) throw Error::CodeSetUnavailable(code_set);
  return converter;
}

void AppendCodePoint(std::u16string& out, UChar32 c) {
  if (c <= 0xFFFF) {
    out.push_back(static_cast<char16_t>(c));
  } else {
    out.push_back(static_cast<char16_t>(U16_LEAD(c)));
    out.push_back(static_cast<char16_t>(U16_TRAIL(c)));
  }
}

// Decodes one UTF-8 sequence starting at s[i] (i < n). Gives the code point and advances i, or
// gives -1 and advances i by one byte when the sequence is invalid (overlong, surrogate, beyond
// U+10FFFF, truncated, or a stray continuation byte).
UChar32 NextUtf8(const unsigned char* s, size_t n, size_t& i) {
  unsigned char b0 = s[i];
  if (b0 < 0x80) {
    ++i;
    return b0;
  }
  auto cont = [&](size_t k) { return i + k < n && (s[i + k] & 0xC0) == 0x80; };
  if (b0 >= 0xC2 && b0 <= 0xDF && cont(1)) {
    UChar32 c = ((b0 & 0x1F) << 6) | (s[i + 1] & 0x3F);
    i += 2;
    return c;
  }
  if (b0 >= 0xE0 && b0 <= 0xEF && cont(1) && cont(2)) {
    UChar32 c = ((b0 & 0x0F) << 12) | ((s[i + 1] & 0x3F) << 6) | (s[i + 2] & 0x3F);
    if (c >= 0x800 && (c < 0xD800 || c > 0xDFFF)) {
      i += 3;
      return c;
    }
  }
  if (b0 >= 0xF0 && b0 <= 0xF4 && cont(1) && cont(2) && cont(3)) {
    UChar32 c = ((b0 & 0x07) << 18) | ((s[i + 1] & 0x3F) << 12) | ((s[i + 2] & 0x3F) << 6) |
                (s[i + 3] & 0x3F);
    if (c >= 0x10000 && c <= 0x10FFFF) {
      i += 4;
      return c;
    }
  }
  ++i;
  return -1;
}

void FoldUtf8(std::string_view line, std::u16string& out) {
  const auto* s = reinterpret_cast<const unsigned char*>(line.data());
  const size_t n = line.size();
  size_t i = 0;
  while (i < n) {
    unsigned char b = s[i];
    if (b < 0x80) {
      out.push_back(static_cast<char16_t>(b >= 'A' && b <= 'Z' ? b + ('a' - 'A') : b));
      ++i;
      continue;
    }
    UChar32 c = NextUtf8(s, n, i);
    if (c < 0) {
      out.push_back(static_cast<char16_t>(kEscapeBase + b));
    } else {
      AppendCodePoint(out, u_foldCase(c, U_FOLD_CASE_DEFAULT));
    }
  }
}

// Folds UTF-16 in place, code point by code point; lone surrogates (escapes) stay as they are.
void FoldUtf16(std::u16string& text) {
  std::u16string folded;
  folded.reserve(text.size());
  int32_t i = 0;
  const int32_t n = static_cast<int32_t>(text.size());
  while (i < n) {
    UChar32 c;
    U16_NEXT(text.data(), i, n, c);
    AppendCodePoint(folded, U_IS_SURROGATE(c) ? c : u_foldCase(c, U_FOLD_CASE_DEFAULT));
  }
  text.swap(folded);
}

// Code point order of two UTF-16 texts (lone surrogates by their own value).
int CompareCodePoints(const std::u16string& a, const std::u16string& b) {
  int32_t result =
      u_strCompare(reinterpret_cast<const UChar*>(a.data()), static_cast<int32_t>(a.size()),
                   reinterpret_cast<const UChar*>(b.data()), static_cast<int32_t>(b.size()), true);
  return (result > 0) - (result < 0);
}

}  // namespace

struct Collation::Shared {
  std::string locale;
};

struct Collation::KeyBuilder::Impl {
  const Collation& collation;
  CollatorPtr collator;
  ConverterPtr converter;  // null for UTF-8, which is decoded here
  std::u16string folded;
  std::u16string decoded;

  explicit Impl(const Collation& c) : collation(c) {
    if (!c.utf8_) converter = OpenConverter(c.code_set_);
  }

  // The collator, opened on first use: a worker that only folds never needs one.
  UCollator* Collator() {
    if (!collator) collator = OpenCollator(collation.shared_->locale);
    return collator.get();
  }

  void FoldInto(std::string_view line, std::u16string& out) {
    out.clear();
    if (!converter) {
      FoldUtf8(line, out);
      return;
    }
    ucnv_resetToUnicode(converter.get());
    out.resize(line.size() * 2 + 16);
    UErrorCode status = U_ZERO_ERROR;
    int32_t length = ucnv_toUChars(converter.get(), reinterpret_cast<UChar*>(out.data()),
                                   static_cast<int32_t>(out.size()), line.data(),
                                   static_cast<int32_t>(line.size()), &status);
    if (status == U_BUFFER_OVERFLOW_ERROR) {
      status = U_ZERO_ERROR;
      out.resize(static_cast<size_t>(length) + 1);
      ucnv_resetToUnicode(converter.get());
      length = ucnv_toUChars(converter.get(), reinterpret_cast<UChar*>(out.data()),
                             static_cast<int32_t>(out.size()), line.data(),
                             static_cast<int32_t>(line.size()), &status);
    }
    if (U_FAILURE(status)) throw Error::UndecodableLine(collation.code_set_);
    out.resize(static_cast<size_t>(length));
    FoldUtf16(out);
  }
};

Collation::KeyBuilder::KeyBuilder(const Collation& collation)
    : impl_(std::make_unique<Impl>(collation)) {}
Collation::KeyBuilder::~KeyBuilder() = default;

const std::u16string& Collation::KeyBuilder::Fold(std::string_view line) {
  impl_->FoldInto(line, impl_->folded);
  return impl_->folded;
}

void Collation::KeyBuilder::AppendSortKey(std::string_view line, std::string& out) {
  const std::u16string& folded = Fold(line);
  const auto* text = reinterpret_cast<const UChar*>(folded.data());
  const auto length = static_cast<int32_t>(folded.size());
  size_t start = out.size();
  size_t room = folded.size() * 3 + 32;
  for (;;) {
    out.resize(start + room);
    int32_t needed =
        ucol_getSortKey(impl_->Collator(), text, length,
                        reinterpret_cast<uint8_t*>(out.data() + start), static_cast<int32_t>(room));
    if (needed <= 0) throw Error::CollationKeyFailed();
    if (static_cast<size_t>(needed) <= room) {
      out.resize(start + static_cast<size_t>(needed));
      return;
    }
    room = static_cast<size_t>(needed);
  }
}

Collation::Collation(const std::string& icu_locale, const std::string& code_set)
    : code_set_(code_set), shared_(std::make_unique<Shared>()) {
  shared_->locale = icu_locale;
  utf8_ = ucnv_compareNames(code_set.c_str(), "UTF-8") == 0;
  own_ = std::make_unique<KeyBuilder>(*this);
}

Collation::~Collation() = default;

const Collation& Collation::FromEnvironment() {
  static const Collation collation(CollationLocaleId(), LocaleCodeSet());
  return collation;
}

int Collation::CompareFolded(std::string_view a, std::string_view b) const {
  if (utf8_) {
    // Decode both lazily and compare code point by code point.
    const auto* sa = reinterpret_cast<const unsigned char*>(a.data());
    const auto* sb = reinterpret_cast<const unsigned char*>(b.data());
    size_t i = 0, j = 0;
    auto next = [](const unsigned char* s, size_t n, size_t& k) -> UChar32 {
      unsigned char byte = s[k];
      UChar32 c = NextUtf8(s, n, k);
      if (c < 0) return kEscapeBase + byte;
      return c < 0x80 ? (c >= 'A' && c <= 'Z' ? c + ('a' - 'A') : c)
                      : static_cast<UChar32>(u_foldCase(c, U_FOLD_CASE_DEFAULT));
    };
    while (i < a.size() && j < b.size()) {
      UChar32 ca = next(sa, a.size(), i);
      UChar32 cb = next(sb, b.size(), j);
      if (ca != cb) return ca < cb ? -1 : 1;
    }
    if (i < a.size()) return 1;
    if (j < b.size()) return -1;
    return 0;
  }
  KeyBuilder folder(*this);
  const std::u16string folded_a = folder.Fold(a);
  return CompareCodePoints(folded_a, folder.Fold(b));
}

int Collation::Compare(std::string_view a, std::string_view b) const {
  static std::mutex mutex;
  std::lock_guard<std::mutex> lock(mutex);
  std::u16string folded_a = own_->Fold(a);
  const std::u16string& folded_b = own_->Fold(b);
  UCollationResult result = ucol_strcoll(
      own_->impl_->Collator(), reinterpret_cast<const UChar*>(folded_a.data()),
      static_cast<int32_t>(folded_a.size()), reinterpret_cast<const UChar*>(folded_b.data()),
      static_cast<int32_t>(folded_b.size()));
  if (result == UCOL_LESS) return -1;
  if (result == UCOL_GREATER) return 1;
  return CompareCodePoints(folded_a, folded_b);
}

int CompareLines(std::string_view a, std::string_view b) {
  return Collation::FromEnvironment().Compare(a, b);
}

}  // namespace tovrin
