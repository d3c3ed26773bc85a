// A file descriptor that closes itself, and the few system calls the library makes through it.
#pragma once

#include <string>

namespace tovrin {

class FileDescriptor {
 public:
  FileDescriptor() = default;
  explicit FileDescriptor(int fd) noexcept : fd_(fd) {}
  ~FileDescriptor();  // closes, ignoring the result: use Close() where it matters
  FileDescriptor(FileDescriptor&& other) noexcept : fd_(other.Release()) {}
  FileDescriptor& operator=(FileDescriptor&& other) noexcept;
  FileDescriptor(const FileDescriptor&) = delete;
  FileDescriptor& operator=(const FileDescriptor&) = delete;

  int Get() const noexcept { return fd_; }
  bool IsOpen() const noexcept { return fd_ >= 0; }
  int Release() noexcept;
  // Closes and gives 0, or the errno of a failed close. The descriptor is gone either way.
  int Close() noexcept;

 private:
  int fd_ = -1;
};

// Takes an open file description lock over the whole file without waiting: F_WRLCK or F_RDLCK.
// Gives 0, or the errno (EAGAIN when another description holds a conflicting lock).
int TryLockWholeFile(int fd, short lock_type) noexcept;

}  // namespace tovrin
