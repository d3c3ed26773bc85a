// Where the user's locale comes from. The code set of file contents, condition texts and paths is
// named by LC_ALL, else LC_CTYPE, else LANG; the collation by LC_ALL, else LC_COLLATE, else LANG.
// The names are read from the variables themselves, so a locale the C library has not generated
// still works. Unset, "C" or "POSIX" mean UTF-8 and ICU's root collation.
#pragma once

#include <string>

namespace tovrin {

// The ICU converter name of the locale's code set: "UTF-8", "GB18030", "GBK", ...
std::string LocaleCodeSet();

// The ICU locale id for collation: "zh_CN", "en_US", or "" for the root collation.
std::string CollationLocaleId();

// Parses one locale name such as "zh_CN.GB18030@euro" (exposed for tests).
std::string CodeSetOfLocaleName(const std::string& name);
std::string CollationIdOfLocaleName(const std::string& name);

}  // namespace tovrin
