#include "locale_env.h"

#include <langinfo.h>
#include <locale.h>
#include <unicode/ucnv.h>

#include <cctype>
#include <cstdlib>

namespace tovrin {
namespace {

// The first of the variables that is set and not empty.
std::string FirstSet(std::initializer_list<const char*> names) {
  for (const char* name : names) {
    const char* value = std::getenv(name);
    if (value != nullptr && *value != '\0') return value;
  }
  return {};
}

bool IsPlainC(const std::string& name) { return name.empty() || name == "C" || name == "POSIX"; }

std::string WithoutModifier(const std::string& name) { return name.substr(0, name.find('@')); }

bool ConverterExists(const std::string& name) {
  UErrorCode status = U_ZERO_ERROR;
  UConverter* converter = ucnv_open(name.c_str(), &status);
  if (converter != nullptr) ucnv_close(converter);
  return U_SUCCESS(status);
}

// The C library's code set of a generated locale, as a name ICU's converters know, or "" when the
// C library does not know the locale. ICU knows nearly all of the C library's code set names
// under the same spelling or an alias (GB2312 is EUC-CN in both, ANSI_X3.4-1968 is US-ASCII); a
// code set ICU has no converter for (ARMSCII-8, GEORGIAN-PS, KOI8-T, PT154, RK1048) is read as
// UTF-8.
std::string CodeSetOfGeneratedLocale(const std::string& name) {
  locale_t locale = ::newlocale(LC_CTYPE_MASK, name.c_str(), static_cast<locale_t>(nullptr));
  if (locale == static_cast<locale_t>(nullptr)) return {};
  const char* code_set = ::nl_langinfo_l(CODESET, locale);
  std::string result = code_set != nullptr ? code_set : "";
  ::freelocale(locale);
  if (result == "UTF-8" || result.empty() || !ConverterExists(result)) return "UTF-8";
  return result;
}

}  // namespace

std::string CodeSetOfLocale(const std::string& name) {
  if (IsPlainC(WithoutModifier(name))) return "UTF-8";
  std::string generated = CodeSetOfGeneratedLocale(name);
  return generated.empty() ? CodeSetOfLocaleName(name) : generated;
}

std::string CodeSetOfLocaleName(const std::string& name) {
  std::string plain = WithoutModifier(name);
  if (IsPlainC(plain)) return "UTF-8";
  size_t dot = plain.find('.');
  if (dot == std::string::npos) return "UTF-8";
  std::string code_set = plain.substr(dot + 1);
  std::string folded;
  for (char c : code_set) {
    if (c != '-' && c != '_')
      folded += static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  }
  if (folded == "utf8") return "UTF-8";
  if (folded == "gb18030") return "GB18030";
  if (folded == "gbk" || folded == "cp936") return "GBK";
  if (folded == "gb2312" || folded == "euccn") return "GB2312";
  return ConverterExists(code_set) ? code_set : "UTF-8";
}

std::string CollationIdOfLocaleName(const std::string& name) {
  std::string plain = WithoutModifier(name);
  if (IsPlainC(plain) || plain.starts_with("C.")) return "";
  return plain.substr(0, plain.find('.'));
}

std::string LocaleCodeSet() { return CodeSetOfLocale(FirstSet({"LC_ALL", "LC_CTYPE", "LANG"})); }

std::string CollationLocaleId() {
  return CollationIdOfLocaleName(FirstSet({"LC_ALL", "LC_COLLATE", "LANG"}));
}

}  // namespace tovrin
