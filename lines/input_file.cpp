#include "input_file.h"

#include <errno.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstring>

#include "errors.h"

namespace tovrin {

InputFile::InputFile(const std::string& path) : path_(path) {
  // Non-blocking, so that a FIFO can never hang the caller; only regular files are read.
  fd_ = FileDescriptor(::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOCTTY));
  if (!fd_.IsOpen()) throw FileError::CannotOpen(path, errno);
  struct stat st;
  if (::fstat(fd_.Get(), &st) != 0) throw FileError::CannotOpen(path, errno);
  if (!S_ISREG(st.st_mode)) throw FileError::CannotOpen(path, S_ISDIR(st.st_mode) ? EISDIR : 0);
  // A file that one of our writers (or another program's) holds for writing cannot be loaded.
  if (TryLockWholeFile(fd_.Get(), F_RDLCK) == EAGAIN) throw FileError::CannotOpen(path, EAGAIN);
  size_at_opening_ = static_cast<uint64_t>(st.st_size);
}

InputFile InputFile::StandardInput(const std::string& name) {
  // A descriptor of its own, so that closing the reader leaves the process's standard input open.
  FileDescriptor fd(::fcntl(STDIN_FILENO, F_DUPFD_CLOEXEC, 3));
  if (!fd.IsOpen()) throw FileError::CannotOpen(name, errno);
  struct stat st;
  if (::fstat(fd.Get(), &st) != 0) throw FileError::CannotOpen(name, errno);
  if (S_ISDIR(st.st_mode)) throw FileError::CannotOpen(name, EISDIR);
  const uint64_t size = S_ISREG(st.st_mode) ? static_cast<uint64_t>(st.st_size) : 0;
  return InputFile(name, std::move(fd), size);
}

size_t InputFile::Read(char* into, size_t size) {
  // One read() call returns at most about 2 GiB.
  const ssize_t got = ReadSome(fd_.Get(), into, std::min(size, size_t{1} << 30));
  if (got < 0) throw FileError::CannotOpen(path_, errno);
  return static_cast<size_t>(got);
}

uint64_t InputFile::CurrentSize() const {
  struct stat st;
  if (::fstat(fd_.Get(), &st) != 0) throw FileError::CannotOpen(path_, errno);
  return static_cast<uint64_t>(st.st_size);
}

WholeFile ReadWholeFile(const std::string& path, FileIdentity* read_as) {
  InputFile input(path);
  WholeFile file;
  file.capacity = static_cast<size_t>(input.SizeAtOpening()) + 1;
  file.bytes = std::make_unique_for_overwrite<char[]>(file.capacity);
  for (;;) {
    if (file.size == file.capacity) {
      size_t larger = file.capacity + file.capacity / 2 + 4096;
      auto grown = std::make_unique_for_overwrite<char[]>(larger);
      std::memcpy(grown.get(), file.bytes.get(), file.size);
      file.bytes = std::move(grown);
      file.capacity = larger;
    }
    size_t got = input.Read(file.bytes.get() + file.size, file.capacity - file.size);
    if (got == 0) break;
    file.size += got;
  }
  if (read_as != nullptr && !IdentityAfterReading(input.Descriptor(), file.size, *read_as)) {
    throw FileError::CannotOpen(path, errno);
  }
  return file;
}

}  // namespace tovrin
