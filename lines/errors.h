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
};

// An I/O error of a result writer: a numeric code and a fixed message chosen by the code. The
// message never names the file.
class InOutError : public Error {
 public:
  explicit InOutError(int code);
  int Code() const noexcept { return code_; }

  // The fixed text for a code: "File not found", "Invalid filename", ..., "I/O error %d".
  static std::string MessageFor(int code);

 private:
  int code_;
};

// The writer's own codes.
inline constexpr int kFileNotOpen = 103;
inline constexpr int kNotATextFile = 105;

}  // namespace tovrin
