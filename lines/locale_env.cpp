#include "locale_env.h"

#include <unicode/ucnv.h>

#include <algorithm>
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

}  // namespace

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

std::string LocaleCodeSet() {
  return CodeSetOfLocaleName(FirstSet({"LC_ALL", "LC_CTYPE", "LANG"}));
}

std::string CollationLocaleId() {
  return CollationIdOfLocaleName(FirstSet({"LC_ALL", "LC_COLLATE", "LANG"}));
}

}  // namespace tovrin
