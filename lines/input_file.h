// Reading the file an operation works on: a regular file, opened without blocking and refused
// while a writer holds it, read whole or a piece at a time.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <utility>

#include "file_identity.h"
#include "posix_file.h"

namespace tovrin {

class InputFile {
 public:
  // Opens the regular file at `path`. Throws FileError "Cannot open file %s" when it cannot be
  // opened, is not a regular file, or a writer holds it.
  explicit InputFile(const std::string& path);
  // The process's standard input as it is given: a pipe, a terminal or a file, read from where it
  // stands, without a lock; `name` stands for it in messages. Its size is 0 unless it is a
  // regular file.
  static InputFile StandardInput(const std::string& name);

  const std::string& Path() const noexcept { return path_; }

  // The size when it was opened; the file may still grow while it is read.
  uint64_t SizeAtOpening() const noexcept { return size_at_opening_; }

  // Reads up to `size` bytes into `into` and gives how many: 0 only at the end of the file.
  // Throws FileError "Cannot open file %s" when reading fails.
  size_t Read(char* into, size_t size);
  // Its size now, for a file that may have grown or shrunk since. Throws as Read does.
  uint64_t CurrentSize() const;
  int Descriptor() const noexcept { return fd_.Get(); }

 private:
  InputFile(std::string path, FileDescriptor fd, uint64_t size)
      : path_(std::move(path)), fd_(std::move(fd)), size_at_opening_(size) {}

  std::string path_;
  FileDescriptor fd_;
  uint64_t size_at_opening_ = 0;
};

// A whole file's bytes. `capacity` bytes are allocated, at least one more than `size`.
struct WholeFile {
  std::unique_ptr<char[]> bytes;
  size_t size = 0;
  size_t capacity = 0;
};

// Reads the whole regular file at `path`, following a file that grows while it is read. The
// errors of InputFile. `read_as`, when given, receives what the file was when the reading ended.
WholeFile ReadWholeFile(const std::string& path, FileIdentity* read_as = nullptr);

}  // namespace tovrin
