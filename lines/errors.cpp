#include "errors.h"

namespace tovrin {

FileError FileError::CannotOpen(const std::string& path) {
  return FileError("Cannot open file " + path);
}

FileError FileError::CannotCreate(const std::string& path) {
  return FileError("Cannot create file " + path);
}

FileError FileError::StreamWrite() { return FileError("Stream write error"); }

FileError FileError::StreamWriteOldContentIn(const std::string& path, const std::string& recovery) {
  return FileError("Stream write error: the old content of " + path + " is kept in " + recovery);
}

InOutError::InOutError(int code) : Error(MessageFor(code)), code_(code) {}

InOutError::InOutError(int code, const std::string& message) : Error(message), code_(code) {}

InOutError InOutError::Untranslated(int error) {
  return InOutError(error, "I/O error " + std::to_string(error));
}

std::string InOutError::MessageFor(int code) {
  switch (code) {
    case 2:
      return "File not found";
    case 3:
      return "Invalid filename";
    case 4:
      return "Too many open files";
    case 5:
      return "File access denied";
    case 100:
      return "Read beyond end of file";
    case 101:
      return "Disk full";
    case 106:
      return "Invalid numeric input";
    default:
      return "I/O error " + std::to_string(code);
  }
}

}  // namespace tovrin
