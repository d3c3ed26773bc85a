#include "locale_env.h"

#include <langinfo.h>
#include <locale.h>
#include <unicode/uchar.h>
#include <unicode/ucnv.h>
#include <unicode/uscript.h>

#include <cctype>
#include <cstdlib>
#include <string_view>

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

// What a modifier (the part after "@") asks of the collation: a script, a variant, or nothing.
struct Modifier {
  std::string script;   // an ISO 15924 code: "Latn", "Cyrl"
  std::string variant;  // an ICU variant: "VALENCIA"
};

// Modifiers that name no script by Unicode's script names, or that ask nothing of the order.
struct KnownModifier {
  std::string_view name;
  std::string_view script;
};
constexpr KnownModifier kKnownModifiers[] = {
    {"iqtelif", "Latn"},  // Tatar in the Latin alphabet of that name
    {"euro", ""},         // the currency only
};

// A modifier that names a script by one of Unicode's script names ("latin", "cyrillic",
// "devanagari") gives that script, as do the few in the table; any other one made of letters
// and digits ("valencia") is a variant, which ICU reads as a tailoring of the language where it
// has one and passes over otherwise. Anything else is dropped: it cannot be a locale's variant,
// and ICU's "@key=value" keywords could change what counts as equal.
Modifier ModifierOf(const std::string& name) {
  const size_t at = name.find('@');
  if (at == std::string::npos) return {};
  std::string modifier = name.substr(at + 1);
  for (char& c : modifier) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  for (const KnownModifier& known : kKnownModifiers) {
    if (modifier == known.name) return {std::string(known.script), {}};
  }
  if (modifier.empty()) return {};
  for (char c : modifier) {
    if (!std::isalnum(static_cast<unsigned char>(c))) return {};
  }
  const int script = u_getPropertyValueEnum(UCHAR_SCRIPT, modifier.c_str());
  if (script != UCHAR_INVALID_CODE && script != USCRIPT_COMMON && script != USCRIPT_INHERITED &&
      script != USCRIPT_UNKNOWN) {
    return {uscript_getShortName(static_cast<UScriptCode>(script)), {}};
  }
  for (char& c : modifier) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  return {{}, modifier};
}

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
  plain = plain.substr(0, plain.find('.'));
  const Modifier modifier = ModifierOf(name);
  // language[_territory] becomes language[_Script][_TERRITORY][_VARIANT], as ICU spells it.
  const size_t underscore = plain.find('_');
  std::string id = plain.substr(0, underscore);
  if (!modifier.script.empty()) id += "_" + modifier.script;
  const std::string territory = underscore == std::string::npos ? "" : plain.substr(underscore);
  if (!modifier.variant.empty())
    return id + (territory.empty() ? "_" : territory) + "_" + modifier.variant;
  return id + territory;
}

std::string LocaleCodeSet() { return CodeSetOfLocale(FirstSet({"LC_ALL", "LC_CTYPE", "LANG"})); }

std::string CollationLocaleId() {
  return CollationIdOfLocaleName(FirstSet({"LC_ALL", "LC_COLLATE", "LANG"}));
}

}  // namespace tovrin
