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
    if (errno != ENOENT) throw InOutError::FromErrno(errno, path);
    fd = ::open(path.c_str(), kFlags | O_CREAT | O_EXCL, 0666);
    if (fd >= 0) {
      existed = false;
      return FileDescriptor(fd);
    }
    if (errno != EEXIST) throw InOutError::FromErrno(errno, path);
  }
  // Still EEXIST after ENOENT: a symbolic link whose target is missing. Create the target.
  int fd = ::open(path.c_str(), kFlags | O_CREAT, 0666);
  if (fd < 0) throw InOutError::FromErrno(errno, path);
  existed = false;
  return FileDescriptor(fd);
}

}  // namespace

LineWriter::~LineWriter() { Abandon(); }

void LineWriter::Abandon() noexcept {
  file_ = FileDescriptor();
  used_ = 0;
  source_ = nullptr;
}

void LineWriter::OpenNew(const std::string& path, const SourceCheck* source) {
  Abandon();
  per_line_ = false;
  if (!standard_output_name_.empty()) return OpenStandardOutput();
  path_ = path;

  bool existed = false;
  FileDescriptor file = OpenOrCreate(path, existed);

  struct stat st;
  if (::fstat(file.Get(), &st) != 0) throw InOutError::FromErrno(errno, path);
  const bool regular = S_ISREG(st.st_mode);
  if (!regular && !S_ISFIFO(st.st_mode) && !S_ISCHR(st.st_mode))
    throw InOutError::NotATextFile(path);
  // A file nobody may write is read-only, also for a caller whose privileges ignore that.
  if (existed && regular && (st.st_mode & 0222) == 0) throw InOutError::AccessDenied(path, EACCES);

  // The lock comes before the truncation, so a file another writer holds is never emptied.
  if (int error = TryLockWholeFile(file.Get(), F_WRLCK); error != 0 && !LocksUnsupported(error)) {
    if (error == EAGAIN) throw InOutError::SharingViolation(path, error);
    throw InOutError::FromErrno(error, path);
  }
  if (regular && ::ftruncate(file.Get(), 0) != 0) throw InOutError::FromErrno(errno, path);
  const int flags = ::fcntl(file.Get(), F_GETFL);
  if (flags < 0 || ::fcntl(file.Get(), F_SETFL, flags & ~O_NONBLOCK) != 0)
    throw InOutError::FromErrno(errno, path);

  per_line_ = S_ISCHR(st.st_mode);
  regular_ = regular;
  written_ = 0;
  whole_lines_ = 0;
  source_ = source;
  if (buffer_.size() != block_size_) buffer_.assign(block_size_, '\0');
  file_ = std::move(file);
}

void LineWriter::OpenStandardOutput() {
  path_ = standard_output_name_;
  // A descriptor of its own, so that closing the writer leaves the process's standard output open.
  FileDescriptor file(::fcntl(STDOUT_FILENO, F_DUPFD_CLOEXEC, 3));
  if (!file.IsOpen()) throw InOutError::FromErrno(errno, path_);
  per_line_ = ::isatty(file.Get()) == 1;
  regular_ = false;  // what stood in the file before is not ours to cut
  written_ = 0;
  if (buffer_.size() != block_size_) buffer_.assign(block_size_, '\0');
  file_ = std::move(file);
}

void LineWriter::WriteLine(std::string_view line) {
  if (!file_.IsOpen()) throw InOutError::NotOpen();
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
  if (!file_.IsOpen()) throw InOutError::NotOpen();
  size_t count = 0;
  ForEachLine(lines, [&](size_t offset, size_t length) {
    WriteLine(lines.substr(offset, length));
    ++count;
  });
  return count;
}

void LineWriter::Finish() {
  if (!file_.IsOpen()) throw InOutError::NotOpen();
  if (used_ > 0) Flush();  // on failure the writer stays open
  if (int error = file_.Close(); error != 0) throw InOutError::FromErrno(error, path_);
  source_ = nullptr;
}

void LineWriter::Flush() {
  const size_t size = used_;
  used_ = 0;  // the bytes are gone whether or not the write succeeds
  if (source_ != nullptr) {
    const size_t sound = source_->SoundPrefix(std::string_view(buffer_.data(), size));
    if (sound < size) {
      KeepWholeLines(sound);
      source_->Refuse();
    }
  }
  WriteBlock(size);
}

void LineWriter::KeepWholeLines(size_t sound) {
  // Every LF the writer puts out ends a line: lines hold none.
  const void* line_end = ::memrchr(buffer_.data(), '\n', sound);
  if (line_end != nullptr) {
    WriteBlock(static_cast<size_t>(static_cast<const char*>(line_end) - buffer_.data()) + 1);
  } else if (regular_ && written_ > whole_lines_ && ::ftruncate(file_.Get(), whole_lines_) == 0) {
    ::lseek(file_.Get(), whole_lines_, SEEK_SET);
    written_ = whole_lines_;
  }
}

void LineWriter::WriteBlock(size_t size) {
  const int fd = file_.Get();
  size_t done = 0;
  const int error =
      WriteAllWith([&](const char* data, size_t count) { return write_(fd, data, count); },
                   buffer_.data(), size, done);
  if (error != 0) {
    // Part of the block reached the file before the failure (a disk that filled in the middle of
    // it): cut the file back to the whole blocks before it, and write on from there.
    if (done > 0 && regular_ && ::ftruncate(fd, written_) == 0) ::lseek(fd, written_, SEEK_SET);
    throw InOutError::FromErrno(error, path_);
  }
  if (source_ != nullptr) {
    if (const void* line_end = ::memrchr(buffer_.data(), '\n', size)) {
      whole_lines_ = written_ + (static_cast<const char*>(line_end) - buffer_.data()) + 1;
    }
  }
  written_ += static_cast<off_t>(size);
}

ssize_t LineWriter::SystemWrite(int fd, const void* data, size_t size) {
  return ::write(fd, data, size);
}

}  // namespace tovrin
