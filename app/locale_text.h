// Texts between the window and the core. The condition is a byte string in the code set of the
// user's locale; paths are bytes as QFile encodes file names.
#pragma once

#include <QString>
#include <string>

// The text in the locale's code set; a character the code set lacks becomes its substitute.
std::string ToLocaleBytes(const QString& text);

// A path from a dialog as the byte string the core opens.
std::string PathBytes(const QString& path);
