// The default error report. Event handlers catch nothing: every handler of the window runs through
// RunHandler, which takes whatever escapes it and shows it in one message box, after which the
// program goes on. Qt itself is built without exception support, so no exception may unwind
// through Qt's frames; the dispatcher stops it at the handler's edge.
#pragma once

#include <QString>
#include <exception>
#include <functional>

// The silent abort: an error that ends a handler without any message.
class EAbort : public std::exception {
 public:
  const char* what() const noexcept override { return "Operation aborted"; }
};

// The text the report shows for an error message: one "." is appended when the message is not
// empty and its last character sorts after "." (0x2E); otherwise the message is shown unchanged.
QString ErrorReportText(const QString& message);

// The message of an escaped error, decoded as QFile decodes file names (the core's messages name
// paths in that encoding); empty for a silent abort.
// Errors that are not std::exception get a fixed text.
QString EscapedErrorMessage(const std::exception_ptr& error, bool* silent);

// Runs an event handler and hands any error that escapes it to the application's error report.
void RunHandler(const std::function<void()>& handler);
