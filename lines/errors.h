// The errors of the line-list subsystem, with every message text and code in one place. Every
// failure is an exception whose what() is the exact text the user is shown in the window; nothing
// in this library catches its own errors. Beyond that text an error may know the file it concerns
// and the system's error number, for front ends that can show more than the window does.
#pragma once

#include <memory>
#include <stdexcept>
#include <string>

namespace tovrin {

// Base of every error this library raises.
class Error : public std::runtime_error {
 public:
  explicit Error(const std::string& message);

  // The file the error concerns, as the caller named it; empty when it concerns no file.
  const std::string& Path() const noexcept;
  // The system's error number (errno) behind the failure; 0 when the system reported none.
  int SystemError() const noexcept;
  // Whether what() names Path() itself ("Cannot open file %s") rather than leaving it out
  // ("Stream write error", "Invalid filename").
  bool MessageNamesPath() const noexcept;

  // Messages of errors that concern no file.
  static Error CollationUnavailable(const std::string& locale);
  static Error CodeSetUnavailable(const std::string& code_set);
  static Error UndecodableLine(const std::string& code_set);
  static Error CollationKeyFailed();
  static Error ListFull();
  static Error TooManyLinesToSort();
  static Error TemporaryFileChanged();

 protected:
  Error(const std::string& message, const std::string& path, int system_error,
        bool message_names_path);

 private:
  struct Context {
    std::string path;
    int system_error = 0;
    bool message_names_path = false;
  };
  // Shared, so that copying an error never throws.
  std::shared_ptr<const Context> context_;
};

// An error of a line list or of the write-back. Every message but "Stream write error" names the
// path as the caller gave it.
class FileError : public Error {
 public:
  using Error::Error;

  static FileError CannotOpen(const std::string& path, int system_error = 0);
  static FileError CannotCreate(const std::string& path, int system_error = 0);
  static FileError StreamWrite(const std::string& path = {}, int system_error = 0);
  // A rewrite in place failed and so did putting the old content back: it is kept in `recovery`.
  static FileError StreamWriteOldContentIn(const std::string& path, const std::string& recovery,
                                           int system_error = 0);
  // "Cannot load file %s: ...": a file that holds a zero byte, or more lines than a list takes.
  static FileError ZeroByte(const std::string& path);
  static FileError TooManyLines(const std::string& path);
  // "Cannot load file %s: it became shorter while it was read": another program cut it under
  // lines already read.
  static FileError Shortened(const std::string& path);
  // "Cannot replace file %s: another program changed it while it was being processed": the file
  // was replaced, moved, written or removed between its reading and its write-back, which then
  // leaves it as the other program left it.
  static FileError ChangedByAnotherProgram(const std::string& path);
  // "Out of memory: ...": a line of the file is too long to be sorted within the memory budget.
  static FileError LineTooLong(const std::string& path);
  // "Cannot %s a temporary file in %s: %s": creating, writing or reading a sorted run failed; the
  // message names the folder and the system's reason.
  static FileError TemporaryFile(const std::string& action, const std::string& folder,
                                 int system_error);
};

// The codes of a result writer's I/O errors. Codes 2 to 5 and 11 are also the system's numbers;
// 103 and 105 are the writer's own; 100, 101 and 106 stand in the table but no writer gives them.
inline constexpr int kFileNotFound = 2;
inline constexpr int kInvalidFilename = 3;
inline constexpr int kTooManyOpenFiles = 4;
inline constexpr int kFileAccessDenied = 5;
inline constexpr int kSharingViolation = 11;  // the system's EAGAIN: a lock another holds
inline constexpr int kReadBeyondEndOfFile = 100;
inline constexpr int kDiskFull = 101;
inline constexpr int kFileNotOpen = 103;
inline constexpr int kNotATextFile = 105;
inline constexpr int kInvalidNumericInput = 106;

// An I/O error of a result writer: a numeric code and a fixed message chosen by the code. The
// message never names the file; Path() does.
class InOutError : public Error {
 public:
  explicit InOutError(int code);

  // The error for a system error number: the table's code where it translates the number
  // (ENOENT and ENOTDIR: "Invalid filename"; EACCES, EPERM, EISDIR, EROFS, ETXTBSY: "File access
  // denied"; EMFILE, ENFILE: "Too many open files"), else "I/O error %d" with the number itself,
  // also where the number coincides with one of the table's codes (EIO is 5, not "File access
  // denied"; EINTR is 4, not "Too many open files").
  static InOutError FromErrno(int error, const std::string& path = {});
  // "I/O error 11": the file is held by another writer (`system_error` as the lock reported it).
  static InOutError SharingViolation(const std::string& path, int system_error);
  // "I/O error 11" for one file chosen as both results of an operation, refused before a second
  // writer would meet the first one's lock. SystemError() is 0: no other program is involved.
  static InOutError NamedTwice(const std::string& path);
  // "File access denied" (code 5).
  static InOutError AccessDenied(const std::string& path, int system_error);
  // "I/O error 105": a file of a kind that cannot be written as text.
  static InOutError NotATextFile(const std::string& path);
  // "I/O error 103": a write or finish on a writer that is not open.
  static InOutError NotOpen();

  int Code() const noexcept { return code_; }

  // The fixed text for a code: "File not found", "Invalid filename", ..., "I/O error %d".
  static std::string MessageFor(int code);

 private:
  InOutError(int code, const std::string& message, const std::string& path, int system_error);
  int code_;
};

// The operation stopped because its progress callback asked it to.
class OperationStopped : public Error {
 public:
  OperationStopped();
};

}  // namespace tovrin
