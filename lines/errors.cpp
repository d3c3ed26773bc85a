/*
 * Builds every error of the subsystem. Each factory composes the exact window text and, through
 * the protected constructor, records the file, the system's error number and whether the text
 * names that file. Error keeps those three in one immutable Context behind a shared pointer, so a
 * copy shares the record rather than duplicating the strings. InOutError adds a numeric code; its
 * text comes from MessageFor, or from "I/O error %d" when FromErrno meets a number it does not
 * translate.
 */
#include "errors.h"

#include <errno.h>

#include <system_error>

namespace tovrin {

// Ties the writer's code 11 to the platform's EAGAIN, so a lock failure reported with its own
// errno and one built from kSharingViolation carry the same number; where EAGAIN differs the build
// fails.
static_assert(kSharingViolation == EAGAIN, "the sharing violation is the system's own code");

// A plain error concerns no file: empty path, system error 0, and a message that cannot name a
// path.
Error::Error(const std::string& message) : Error(message, {}, 0, false) {}

Error::Error(const std::string& message, const std::string& path, int system_error,
             bool message_names_path)
    : std::runtime_error(message),
      context_(std::make_shared<const Context>(Context{path, system_error, message_names_path})) {}

const std::string& Error::Path() const noexcept { return context_->path; }
int Error::SystemError() const noexcept { return context_->system_error; }
bool Error::MessageNamesPath() const noexcept { return context_->message_names_path; }

Error Error::CollationUnavailable(const std::string& locale) {
  return Error("Cannot open the collation for locale " + locale);
}

Error Error::CodeSetUnavailable(const std::string& code_set) {
  return Error("Cannot open the code set " + code_set);
}

Error Error::UndecodableLine(const std::string& code_set) {
  return Error("Cannot decode a line in code set " + code_set);
}

Error Error::CollationKeyFailed() { return Error("Cannot build a collation key"); }

Error Error::ListFull() {
  return Error("Cannot add a line: the list already holds 2147483647 lines");
}

Error Error::TooManyLinesToSort() { return Error("Too many lines to sort"); }

Error Error::TemporaryFileChanged() {
  return Error("A temporary file was changed while it was in use");
}

FileError FileError::CannotOpen(const std::string& path, int system_error) {
  return FileError("Cannot open file " + path, path, system_error, true);
}

FileError FileError::CannotCreate(const std::string& path, int system_error) {
  return FileError("Cannot create file " + path, path, system_error, true);
}

// The path is kept for front ends, but the text leaves it out, so the flag is false.
FileError FileError::StreamWrite(const std::string& path, int system_error) {
  return FileError("Stream write error", path, system_error, false);
}

FileError FileError::StreamWriteOldContentIn(const std::string& path, const std::string& recovery,
                                             int system_error) {
  return FileError("Stream write error: the old content of " + path + " is kept in " + recovery,
                   path, system_error, true);
}

// The system's reason is spelled into the text and the recorded number is 0, so a front end that
// appends SystemError() repeats nothing. Path() here is the folder. For example, action "create"
// with folder "/tmp" gives "Cannot create a temporary file in /tmp: " followed by the system's
// text for the number.
FileError FileError::TemporaryFile(const std::string& action, const std::string& folder,
                                   int system_error) {
  // The reason is part of the message, which the window shows too; front ends add nothing.
  return FileError("Cannot " + action + " a temporary file in " + folder + ": " +
                       std::generic_category().message(system_error),
                   folder, 0, true);
}

FileError FileError::ZeroByte(const std::string& path) {
  return FileError("Cannot load file " + path + ": it contains a zero byte (UTF-16 or binary data)",
                   path, 0, true);
}

FileError FileError::TooManyLines(const std::string& path) {
  return FileError("Cannot load file " + path + ": it holds more than 2147483647 lines", path, 0,
                   true);
}

FileError FileError::Shortened(const std::string& path) {
  return FileError("Cannot load file " + path + ": it became shorter while it was read", path, 0,
                   true);
}

FileError FileError::ChangedByAnotherProgram(const std::string& path) {
  return FileError(
      "Cannot replace file " + path + ": another program changed it while it was being processed",
      path, 0, true);
}

FileError FileError::LineTooLong(const std::string& path) {
  return FileError("Out of memory: a line of file " + path + " is too long for the memory budget",
                   path, 0, true);
}

// No path and no system number; the text is the table's text for `code`.
InOutError::InOutError(int code) : InOutError(code, MessageFor(code), {}, 0) {}

InOutError::InOutError(int code, const std::string& message, const std::string& path,
                       int system_error)
    : Error(message, path, system_error, false), code_(code) {}

// Only the listed numbers map to table codes, and they keep `error` as SystemError(). For example,
// EACCES becomes code 5 "File access denied". Every other number becomes both the code and the
// text, so EIO, which is 5 on this platform, reads "I/O error 5", not "File access denied".
InOutError InOutError::FromErrno(int error, const std::string& path) {
  switch (error) {
    case ENOENT:  // only creating gives it: a folder in the path is missing
    case ENOTDIR:
      return InOutError(kInvalidFilename, MessageFor(kInvalidFilename), path, error);
    case EMFILE:
    case ENFILE:
      return InOutError(kTooManyOpenFiles, MessageFor(kTooManyOpenFiles), path, error);
    case EACCES:
    case EPERM:
    case EISDIR:
    case EROFS:
    case ETXTBSY:
      return AccessDenied(path, error);
    default:
      return InOutError(error, "I/O error " + std::to_string(error), path, error);
  }
}

InOutError InOutError::SharingViolation(const std::string& path, int system_error) {
  return InOutError(kSharingViolation, MessageFor(kSharingViolation), path, system_error);
}

// The same code and text as a lock held by another writer, but with system error 0.
InOutError InOutError::NamedTwice(const std::string& path) { return SharingViolation(path, 0); }

InOutError InOutError::AccessDenied(const std::string& path, int system_error) {
  return InOutError(kFileAccessDenied, MessageFor(kFileAccessDenied), path, system_error);
}

InOutError InOutError::NotATextFile(const std::string& path) {
  return InOutError(kNotATextFile, MessageFor(kNotATextFile), path, 0);
}

InOutError InOutError::NotOpen() { return InOutError(kFileNotOpen); }

// Codes without a case, including 11, 103 and 105, fall to the default. For example, 105 gives
// "I/O error 105".
std::string InOutError::MessageFor(int code) {
  switch (code) {
    case kFileNotFound:
      return "File not found";
    case kInvalidFilename:
      return "Invalid filename";
    case kTooManyOpenFiles:
      return "Too many open files";
    case kFileAccessDenied:
      return "File access denied";
    case kReadBeyondEndOfFile:
      return "Read beyond end of file";
    case kDiskFull:
      return "Disk full";
    case kInvalidNumericInput:
      return "Invalid numeric input";
    default:
      return "I/O error " + std::to_string(code);
  }
}

// A stop concerns no file: empty path, number 0.
OperationStopped::OperationStopped() : Error("Operation stopped") {}

}  // namespace tovrin
