// Texts between the window and the core. The core's texts (condition bytes, error messages) are
// byte strings in the code set of the user's locale; paths are bytes as QFile encodes file names.
#pragma once

#include <QString>
#include <string>
#include <string_view>

// The text in the locale's code set; a character the code set lacks becomes its substitute.
std::string ToLocaleBytes(const QString& text);

// Bytes in the locale's code set as text; a byte sequence that does not decode becomes U+FFFD.
QString FromLocaleBytes(std::string_view bytes);

// A path from a dialog as the byte string the core opens.
std::string PathBytes(const QString& path);
