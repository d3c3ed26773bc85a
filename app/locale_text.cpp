/*
 * Converts Qt text for the core with ICU. A converter for the locale's code set is opened on each
 * call and closed by the unique_ptr deleter. Paths skip ICU and use QFile's file name encoding
 * instead.
 */
#include "app/locale_text.h"

#include <unicode/ucnv.h>

#include <QFile>
#include <memory>

#include "lines/locale_env.h"

namespace {

struct ConverterCloser {
  void operator()(UConverter* converter) const { ucnv_close(converter); }
};
using Converter = std::unique_ptr<UConverter, ConverterCloser>;

Converter OpenLocaleConverter() {
  UErrorCode status = U_ZERO_ERROR;
  Converter converter(ucnv_open(tovrin::LocaleCodeSet().c_str(), &status));
  if (U_FAILURE(status)) {
    status = U_ZERO_ERROR;
    // ICU does not know the locale's code set name, so UTF-8 is used instead.
    converter.reset(ucnv_open("UTF-8", &status));
  }
  return converter;
}

}  // namespace

std::string ToLocaleBytes(const QString& text) {
  if (text.isEmpty()) return {};
  const Converter converter = OpenLocaleConverter();
  const auto* source = reinterpret_cast<const UChar*>(text.utf16());
  const auto length = static_cast<int32_t>(text.size());
  // The buffer is sized for the worst case of each UTF-16 unit, so a single conversion call always
  // has room.
  std::string bytes(static_cast<size_t>(UCNV_GET_MAX_BYTES_FOR_STRING(
                        length, ucnv_getMaxCharSize(converter.get()))),
                    '\0');
  UErrorCode status = U_ZERO_ERROR;
  const int32_t written = ucnv_fromUChars(
      converter.get(), bytes.data(), static_cast<int32_t>(bytes.size()), source, length, &status);
  // A failed conversion returns an empty string, never part of the text.
  bytes.resize(U_SUCCESS(status) ? static_cast<size_t>(written) : 0);
  return bytes;
}

std::string PathBytes(const QString& path) { return QFile::encodeName(path).toStdString(); }
