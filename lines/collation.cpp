#include "collation.h"

#include <unicode/ucnv.h>
#include <unicode/ucol.h>
#include <unicode/uloc.h>

#include <string_view>

#include "errors.h"
#include "folding.h"
#include "locale_env.h"
#include "sort_key_table.h"

namespace tovrin {
namespace {

struct CollatorCloser {
  void operator()(UCollator* collator) const { ucol_close(collator); }
};
struct ConverterCloser {
  void operator()(UConverter* converter) const { ucnv_close(converter); }
};
using CollatorPtr = std::unique_ptr<UCollator, CollatorCloser>;
using ConverterPtr = std::unique_ptr<UConverter, ConverterCloser>;

// The script subtag of a locale id ("Latn" of "sr_Latn_RS"), or "" when it has none.
std::string ScriptOf(const char* locale) {
  char script[ULOC_SCRIPT_CAPACITY] = {};
  UErrorCode status = U_ZERO_ERROR;
  uloc_getScript(locale, script, ULOC_SCRIPT_CAPACITY, &status);
  return U_SUCCESS(status) ? script : "";
}

// The script a language is written in when nothing names one ("Cyrl" for "be").
std::string LikelyScriptOf(const char* locale) {
  char likely[ULOC_FULLNAME_CAPACITY] = {};
  UErrorCode status = U_ZERO_ERROR;
  uloc_addLikelySubtags(locale, likely, ULOC_FULLNAME_CAPACITY, &status);
  return U_SUCCESS(status) ? ScriptOf(likely) : "";
}

// Whether the collator for a locale id that names a script came from a tailoring of the bare
// language, which is written in another script by default: ICU falls back from be_Latn_BY to
// be, the Belarusian tailoring for the Cyrillic alphabet, where the language in another script
// has no tailoring of its own and takes the root collation.
bool TailoredForAnotherScript(const UCollator* collator, const std::string& locale) {
  const std::string script = ScriptOf(locale.c_str());
  if (script.empty()) return false;
  UErrorCode status = U_ZERO_ERROR;
  const char* actual = ucol_getLocaleByType(collator, ULOC_ACTUAL_LOCALE, &status);
  if (U_FAILURE(status) || actual == nullptr) return false;
  const std::string_view actual_id = actual;
  if (actual_id.empty() || actual_id == "root" || ScriptOf(actual) == script) return false;
  return LikelyScriptOf(actual) != script;
}

CollatorPtr OpenCollator(const std::string& locale) {
  UErrorCode status = U_ZERO_ERROR;
  CollatorPtr collator(ucol_open(locale.c_str(), &status));
  if (U_FAILURE(status) || TailoredForAnotherScript(collator.get(), locale)) {
    status = U_ZERO_ERROR;
    collator.reset(ucol_open("", &status));
  }
  if (U_FAILURE(status)) throw Error::CollationUnavailable(locale);
  return collator;
}

ConverterPtr OpenConverter(const std::string& code_set) {
  UErrorCode status = U_ZERO_ERROR;
  ConverterPtr converter(ucnv_open(code_set.c_str(), &status));
  if (U_FAILURE(status)) throw Error::CodeSetUnavailable(code_set);
  ucnv_setToUCallBack(converter.get(), folding::EscapeUndecodableBytes, nullptr, nullptr, nullptr,
                      &status);
  if (U_FAILURE(status)) throw Error::CodeSetUnavailable(code_set);
  return converter;
}

// Whether a line of bytes below 0x80 decodes in the code set to the same code points: true for
// UTF-8, the ISO-8859 and Windows code sets, GB2312, GBK, GB18030, Big5 and EUC; false for
// stateful ones (ISO-2022, HZ, UTF-7) and EBCDIC.
bool DecodesAsciiAsItself(const std::string& code_set) {
  UErrorCode status = U_ZERO_ERROR;
  ConverterPtr converter(ucnv_open(code_set.c_str(), &status));
  if (U_FAILURE(status)) return false;
  switch (ucnv_getType(converter.get())) {
    case UCNV_SBCS:
    case UCNV_DBCS:
    case UCNV_MBCS:
    case UCNV_LATIN_1:
    case UCNV_UTF8:
    case UCNV_US_ASCII:
      break;
    default:
      return false;
  }
  char ascii[127];
  for (int i = 0; i < 127; ++i) ascii[i] = static_cast<char>(i + 1);
  UChar decoded[256];
  const int32_t length = ucnv_toUChars(converter.get(), decoded, 256, ascii, 127, &status);
  if (U_FAILURE(status) || length != 127) return false;
  for (int i = 0; i < 127; ++i) {
    if (decoded[i] != i + 1) return false;
  }
  return true;
}

}  // namespace

struct Collation::KeyBuilder::Impl {
  const Collation& collation;
  CollatorPtr collator;
  ConverterPtr converter;  // null for UTF-8, which is decoded here
  const SortKeyTable* table = nullptr;
  std::u16string folded;

  explicit Impl(const Collation& c) : collation(c) {
    if (!c.utf8_) converter = OpenConverter(c.code_set_);
  }

  // The collator, opened on first use: a worker that only folds never needs one.
  UCollator* Collator() {
    if (!collator) collator = OpenCollator(collation.locale_);
    return collator.get();
  }

  void FoldInto(std::string_view line, std::u16string& out) {
    out.clear();
    if (!converter) {
      folding::FoldUtf8(line, out);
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
    folding::FoldUtf16(out);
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
  if (impl_->table == nullptr) impl_->table = &impl_->collation.Table();
  if (impl_->table->AppendKey(line, out)) return;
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
    : locale_(icu_locale),
      code_set_(code_set),
      utf8_(ucnv_compareNames(code_set.c_str(), "UTF-8") == 0),
      ascii_compatible_(utf8_ || DecodesAsciiAsItself(code_set)) {
  compare_worker_ = std::make_unique<KeyBuilder>(*this);
}

Collation::~Collation() = default;

const Collation& Collation::FromEnvironment() {
  static const Collation collation(CollationLocaleId(), LocaleCodeSet());
  return collation;
}

const SortKeyTable& Collation::Table() const {
  std::call_once(table_built_, [this] {
    CollatorPtr collator = OpenCollator(locale_);
    table_ = std::make_unique<SortKeyTable>(collator.release(), ascii_compatible_, utf8_);
  });
  return *table_;
}

bool Collation::KeyFromTable(std::string_view line) const {
  return Table().CoversAfterLearning(line);
}

int Collation::CompareFolded(std::string_view a, std::string_view b) const {
  if (utf8_) return folding::CompareFoldedUtf8(a, b);
  KeyBuilder folder(*this);
  const std::u16string folded_a = folder.Fold(a);
  return folding::CompareCodePoints(folded_a, folder.Fold(b));
}

int Collation::Compare(std::string_view a, std::string_view b) const {
  // The same keys every sort uses, so that inserting by bisection and sorting give one order:
  // the collator's incremental comparison disagrees with its own keys in some locales (Thai).
  std::lock_guard<std::mutex> lock(compare_mutex_);
  compare_keys_[0].clear();
  compare_keys_[1].clear();
  compare_worker_->AppendSortKey(a, compare_keys_[0]);
  compare_worker_->AppendSortKey(b, compare_keys_[1]);
  const int order = compare_keys_[0].compare(compare_keys_[1]);
  if (order != 0) return order < 0 ? -1 : 1;
  if (a == b) return 0;
  int folded = 0;
  if (utf8_) {
    folded = folding::CompareFoldedUtf8(a, b);
  } else {
    const std::u16string folded_a = compare_worker_->Fold(a);
    folded = folding::CompareCodePoints(folded_a, compare_worker_->Fold(b));
  }
  return (folded > 0) - (folded < 0);
}

int CompareLines(std::string_view a, std::string_view b) {
  return Collation::FromEnvironment().Compare(a, b);
}

}  // namespace tovrin
