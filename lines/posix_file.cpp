/*
 * FileDescriptor owns one descriptor and closes it on destruction, on move assignment or on Close.
 * Close gives back the errno of a failed close; Release hands the descriptor over without closing
 * it. The write helpers pass write(2) or pwrite(2) to WriteAllWith, which retries partial and
 * interrupted transfers. The read helpers retry only after EINTR. The lock helpers take
 * non-blocking open file description locks over the whole file.
 */
#include "posix_file.h"

#include <fcntl.h>
#include <unistd.h>

namespace tovrin {

FileDescriptor::~FileDescriptor() {
  if (fd_ >= 0) ::close(fd_);
}

FileDescriptor& FileDescriptor::operator=(FileDescriptor&& other) noexcept {
  if (this != &other) {
    // The descriptor already held is closed before the other's is taken, so nothing leaks; a
    // self-move is skipped entirely.
    if (fd_ >= 0) ::close(fd_);
    fd_ = other.Release();
  }
  return *this;
}

int FileDescriptor::Release() noexcept {
  int fd = fd_;
  fd_ = -1;
  return fd;
}

int FileDescriptor::Close() noexcept {
  if (fd_ < 0) return 0;
  int fd = Release();
  // Linux releases the descriptor even when close reports an error; never retry.
  return ::close(fd) == 0 ? 0 : errno;
}

int WriteAll(int fd, std::string_view bytes) noexcept {
  size_t done = 0;
  return WriteAllWith([fd](const char* data, size_t size) { return ::write(fd, data, size); },
                      bytes.data(), bytes.size(), done);
}

int WriteAllAt(int fd, std::string_view bytes, off_t offset) noexcept {
  size_t done = 0;
  return WriteAllWith(
      [&](const char* data, size_t size) {
        // The offset moves forward as `data` moves through `bytes`: after 100 bytes are taken, the
        // next pwrite starts at offset + 100.
        return ::pwrite(fd, data, size, offset + static_cast<off_t>(data - bytes.data()));
      },
      bytes.data(), bytes.size(), done);
}

ssize_t ReadSome(int fd, char* buffer, size_t size) noexcept {
  return RepeatWhileInterrupted([&] { return ::read(fd, buffer, size); });
}

ssize_t ReadSomeAt(int fd, char* buffer, size_t size, off_t offset) noexcept {
  return RepeatWhileInterrupted([&] { return ::pread(fd, buffer, size, offset); });
}

int TryLockWholeFile(int fd, short lock_type) noexcept {
  struct flock lock {};
  lock.l_type = lock_type;
  lock.l_whence = SEEK_SET;
  lock.l_start = 0;
  // A length of 0 reaches to the end of the file, however far it grows.
  lock.l_len = 0;
  lock.l_pid = 0;
  if (::fcntl(fd, F_OFD_SETLK, &lock) == 0) return 0;
  // A conflicting lock can be reported as EACCES or as EAGAIN, so callers only ever see EAGAIN.
  return errno == EACCES ? EAGAIN : errno;
}

bool LocksUnsupported(int error) noexcept {
  return error == ENOLCK || error == EOPNOTSUPP || error == EINVAL;
}

}  // namespace tovrin
