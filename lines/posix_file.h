// A file descriptor that closes itself, and the few system calls the library makes through it:
// reads and writes that resume after a signal and after a partial transfer, and whole-file locks.
#pragma once

#include <errno.h>
#include <sys/types.h>

#include <cstddef>
#include <string_view>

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

// Makes a read- or write-like call (bytes moved, or -1 with errno) again for as long as a signal
// interrupts it (EINTR). The library's one such loop.
template <typename Call>
ssize_t RepeatWhileInterrupted(Call&& call) {
  ssize_t result;
  do {
    result = call();
  } while (result < 0 && errno == EINTR);
  return result;
}

// Hands `size` bytes to `write`, a call with the contract of write(2) for the rest of the bytes
// (`write(data, size)`: bytes taken, or -1 with errno), until all are taken. A call that a signal
// interrupted is repeated; one that takes nothing counts as a full disk (ENOSPC). Gives 0 or the
// errno; `done` is how many bytes were taken, also after a failure.
template <typename Write>
int WriteAllWith(Write&& write, const char* data, size_t size, size_t& done) {
  done = 0;
  while (done < size) {
    const ssize_t taken = RepeatWhileInterrupted([&] { return write(data + done, size - done); });
    if (taken < 0) return errno;
    if (taken == 0) return ENOSPC;
    done += static_cast<size_t>(taken);
  }
  return 0;
}

// WriteAllWith over write(2) at the file offset, and over pwrite(2) from `offset`.
int WriteAll(int fd, std::string_view bytes) noexcept;
int WriteAllAt(int fd, std::string_view bytes, off_t offset) noexcept;

// read(2), repeated while a signal interrupts it: bytes read (0 at the end of the file) or -1.
ssize_t ReadSome(int fd, char* buffer, size_t size) noexcept;
ssize_t ReadSomeAt(int fd, char* buffer, size_t size, off_t offset) noexcept;

// Takes an open file description lock over the whole file without waiting: F_WRLCK or F_RDLCK.
// Gives 0, or the errno (EAGAIN when another description holds a conflicting lock).
int TryLockWholeFile(int fd, short lock_type) noexcept;

// Whether a lock failed because the file system takes no locks (NFS without a lock service, some
// FUSE file systems): ENOLCK, EOPNOTSUPP or EINVAL. Such a lock is done without.
bool LocksUnsupported(int error) noexcept;

}  // namespace tovrin
