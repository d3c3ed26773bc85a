#include "app/error_report.h"

#include <QFile>

#include "app/application.h"

QString ErrorReportText(const QString& message) {
  if (!message.isEmpty() && message.back().unicode() > u'.') return message + u'.';
  return message;
}

QString EscapedErrorMessage(const std::exception_ptr& error, bool* silent) {
  *silent = false;
  try {
    std::rethrow_exception(error);
  } catch (const EAbort&) {
    *silent = true;
    return {};
  } catch (const std::exception& e) {
    // The core's messages are ASCII text around a path, and a path reaches the core as
    // QFile::encodeName made it: decoded the same way, it reads as the user chose it under any
    // locale.
    return QFile::decodeName(e.what());
  } catch (...) {
    return QStringLiteral("Unknown error");
  }
}

void RunHandler(const std::function<void()>& handler) {
  std::exception_ptr escaped;
  try {
    handler();
  } catch (...) {
    escaped = std::current_exception();
  }
  if (escaped) TApplication::HandleException(escaped);
}
