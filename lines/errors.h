// The errors of the line-list subsystem. Every failure is an exception that carries the exact text
// the user is shown; nothing in this library catches its own errors.
#pragma once

#include <stdexcept>
#include <string>

namespace tovrin {

// Base of every error this library raises.
class Error : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// An error of a line list: the message names the path ("Cannot open file %s",
// "Cannot create file %s", "Stream write error", ...).
class FileError : public Error {
 public:
  using Error::Error;

  static FileError CannotOpen(const std::string& path);
  static FileError CannotCreate(const std::string& path);
  static FileError StreamWrite();
  // A rewrite in place failed and so did putting the old content back: it is kept in `recovery`.
  static FileError StreamWriteOldContentIn(const std::string& path, const std::string& recovery);
};

// An I/O error of a result writer: a numeric code and a fixed message chosen by the code. The
// message never names the file.
class InOutError : public Error {
 public:
  explicit InOutError(int code);
  // A system error number the table does not translate, shown as "I/O error %d" with the number
  // itself, also where the number coincides with one of the table's codes (EIO is 5, not "File
  // access denied"; EINTR is 4, not "Too many open files").
  static InOutError Untranslated(int error);
  int Code() const noexcept { return code_; }

  // The fixed text for a code: "File not found", "Invalid filename", ..., "I/O error %d".
  static std::string MessageFor(int code);

 private:
  InOutError(int code, const std::string& message);
  int code_;
};

// The writer's own codes.
inline constexpr int kFileNotOpen = 103;
inline constexpr int kNotATextFile = 105;

}  // namespace tovrin
