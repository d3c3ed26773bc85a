// Where the user's locale comes from. The code set of file contents, condition texts and paths is
// that of the locale LC_ALL, else LC_CTYPE, else LANG names, as the C library defines it
// (`zh_CN` is GB2312, `de_DE` ISO-8859-1); a name the C library has not generated is read by its
// ".codeset" part. Unset, "C", "POSIX" and an ungenerated name without a code set mean UTF-8. The
// collation is named by LC_ALL, else LC_COLLATE, else LANG; unset, "C" or "POSIX" mean ICU's root
// collation. A modifier chooses the script or the variant of the collation: "sr_RS.UTF-8@latin" is
// ICU's sr_Latn_RS (Serbian in the Latin alphabet), "ca_ES@valencia" ca_ES_VALENCIA; "@euro" names
// a currency and changes nothing.
#pragma once

#include <string>

namespace tovrin {

// The ICU converter name of the locale's code set: "UTF-8", "GB18030", "GB2312", "ISO-8859-1" ...
std::string LocaleCodeSet();

// The ICU locale id for collation: "zh_CN", "en_US", "sr_Latn_RS", or "" for the root collation.
std::string CollationLocaleId();

// The code set of one locale name (exposed for tests): the C library's when it knows the locale,
// else the one the name spells.
std::string CodeSetOfLocale(const std::string& name);

// Parses one locale name such as "zh_CN.GB18030@euro" without asking the C library.
std::string CodeSetOfLocaleName(const std::string& name);
std::string CollationIdOfLocaleName(const std::string& name);

}  // namespace tovrin
