#include "line_writer.h"

#include <errno.h>
#include <fcntl.h>
#include <string.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>

#include "errors.h"
#include "line_splitter.h"
#include "posix_file.h"

namespace tovrin {
namespace {

constexpr std::string_view kLineBreak = "\r\n";

// The writer's code for a system error number, or 0 for a number the table leaves as it is.
int TranslatedCode(int error) {
  switch (error) {
    case ENOENT:  // only creating gives it: a folder in the path is missing
    case ENOTDIR:
      return 3;
    case EMFILE:
    case ENFILE:
      return 4;
    case EACCES:
    case EPERM:
    case EISDIR:
    case EROFS:
    case ETXTBSY:
      return 5;
    default:
      return 0;
  }
}

[[noreturn]] void ThrowSystemError(int error) {
  if (const int code = TranslatedCode(error); code != 0) throw InOutError(code);
  throw InOutError::Untranslated(error);
}

// Opens `path` for writing without emptying it, creating it if it does not exist. `existed` tells
// which. O_NONBLOCK keeps a FIFO without a reader from hanging the caller (it fails with ENXIO).
FileDescriptor OpenOrCreate(const std::string& path, bool& existed) {
  constexpr int kFlags = O_WRONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK;
  // Another program may create or remove the file between the two calls; try again then.
  for (int attempt = 0; attempt < 8; ++attempt) {
    int fd = ::open(path.c_str(), kFlags);
    if (fd >= 0) {
      existed = true;
      return FileDescriptor(fd);
    }
    if (errno != ENOENT) ThrowSystemError(errno);
    fd = ::open(path.c_str(), kFlags | O_CREAT | O_EXCL, 0666);
    if (fd >= 0) {
      existed = false;
      return FileDescriptor(fd);
    }
    if (errno != EEXIST) ThrowSystemError(errno);
  }
  // Still EEXIST after ENOENT: a symbolic link whose target is missing. Create the target.
  int fd = ::open(path.c_str(), kFlags | O_CREAT, 0666);
  if (fd < 0) ThrowSystemError(errno);
  existed = false;
  return FileDescriptor(fd);
}

}  // namespace

LineWriter::~LineWriter() { Abandon(); }

void LineWriter::Abandon() noexcept {
  if (fd_ >= 0) ::close(fd_);
  fd_ = -1;
  used_ = 0;
}

void LineWriter::OpenNew(const std::string& path) {
  Abandon();
  per_line_ = false;
  path_ = path;

  bool existed = false;
  FileDescriptor file = OpenOrCreate(path, existed);

  struct stat st;
  if (::fstat(file.Get(), &st) != 0) ThrowSystemError(errno);
  const bool regular = S_ISREG(st.st_mode);
  if (!regular && !S_ISFIFO(st.st_mode) && !S_ISCHR(st.st_mode)) throw InOutError(kNotATextFile);
  // A file nobody may write is read-only, also for a caller whose privileges ignore that.
  if (existed && regular && (st.st_mode & 0222) == 0) throw InOutError(5);

  // The lock comes before the truncation, so a file another writer holds is never emptied.
  if (int error = TryLockWholeFile(file.Get(), F_WRLCK); error != 0) {
    if (error == EAGAIN) throw InOutError(EAGAIN);
    ThrowSystemError(error);
  }
  if (regular && ::ftruncate(file.Get(), 0) != 0) ThrowSystemError(errno);
  const int flags = ::fcntl(file.Get(), F_GETFL);
  if (flags < 0 || ::fcntl(file.Get(), F_SETFL, flags & ~O_NONBLOCK) != 0) ThrowSystemError(errno);

  per_line_ = S_ISCHR(st.st_mode);
  if (buffer_.size() != block_size_) buffer_.assign(block_size_, '\0');
  fd_ = file.Release();
}

void LineWriter::WriteLine(std::string_view line) {
  if (fd_ < 0) throw InOutError(kFileNotOpen);
  if (buffer_.size() - used_ > line.size() + kLineBreak.size() && !per_line_) {
    char* out = buffer_.data() + used_;
    if (!line.empty()) ::memcpy(out, line.data(), line.size());
    ::memcpy(out + line.size(), kLineBreak.data(), kLineBreak.size());
    used_ += line.size() + kLineBreak.size();
    return;
  }
  for (std::string_view bytes : {line, kLineBreak}) {
    while (!bytes.empty()) {
      const size_t count = std::min(buffer_.size() - used_, bytes.size());
      ::memcpy(buffer_.data() + used_, bytes.data(), count);
      used_ += count;
      bytes.remove_prefix(count);
      if (used_ == buffer_.size()) Flush();
    }
  }
  if (per_line_ && used_ > 0) Flush();
}

size_t LineWriter::WriteLines(std::string_view lines) {
  if (fd_ < 0) throw InOutError(kFileNotOpen);
  size_t count = 0;
  ForEachLine(lines, [&](size_t offset, size_t length) {
    WriteLine(lines.substr(offset, length));
    ++count;
  });
  return count;
}

void LineWriter::Finish() {
  if (fd_ < 0) throw InOutError(kFileNotOpen);
  if (used_ > 0) Flush();  // on failure the writer stays open
  const int fd = fd_;
  fd_ = -1;
  // Linux releases the descriptor even when close reports an error: never close twice.
  if (::close(fd) != 0) ThrowSystemError(errno);
}

void LineWriter::Flush() {
  const char* data = buffer_.data();
  size_t size = used_;
  used_ = 0;  // the bytes are gone whether or not the write succeeds
  while (size > 0) {
    const ssize_t written = write_(fd_, data, size);
    if (written < 0) {
      if (errno == EINTR) continue;
      ThrowSystemError(errno);
    }
    if (written == 0) ThrowSystemError(ENOSPC);  // nothing taken: no room left
    data += written;
    size -= static_cast<size_t>(written);
  }
}

ssize_t LineWriter::SystemWrite(int fd, const void* data, size_t size) {
  return ::write(fd, data, size);
}

}  // namespace tovrin
