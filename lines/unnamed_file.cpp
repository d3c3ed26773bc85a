/*
 * Creates a temporary file that has no name in a folder: an O_TMPFILE descriptor, or, where the
 * file system refuses one, a mkostemp file that is unlinked at once. Append writes at the tracked
 * size_, ReadAt loops until it has the requested count or reaches the end of the file, and Discard
 * punches holes without changing the size. Each failure goes through Fail, which throws a
 * FileError that names the folder.
 */
#include "unnamed_file.h"

#include <errno.h>
#include <fcntl.h>
#include <linux/falloc.h>
#include <stdlib.h>
#include <unistd.h>

#include <system_error>

#include "errors.h"

namespace tovrin {

std::string TemporaryFolder(const std::string& requested) {
  if (!requested.empty()) return requested;
  const char* tmpdir = ::getenv("TMPDIR");
  if (tmpdir != nullptr && *tmpdir != '\0') return tmpdir;
  return "/tmp";
}

UnnamedFile::UnnamedFile(const std::string& folder) : folder_(folder) {
  fd_ = FileDescriptor(::open(folder.c_str(), O_TMPFILE | O_RDWR | O_EXCL | O_CLOEXEC, 0600));
  if (fd_.IsOpen()) return;
  // These three errors make it fall back to a named file. Any other errno throws here, before any
  // named file is tried.
  if (errno != EOPNOTSUPP && errno != EISDIR && errno != EINVAL) Fail("create", errno);
  // No unnamed files on this file system: a named one, whose name goes at once.
  std::string name = folder + "/.tovrin-run-XXXXXX";
  fd_ = FileDescriptor(::mkostemp(name.data(), O_CLOEXEC));
  if (!fd_.IsOpen()) Fail("create", errno);
  if (::unlink(name.c_str()) != 0) Fail("create", errno);
}

void UnnamedFile::Fail(const char* what, int error) const {
  throw FileError::TemporaryFile(what, folder_, error);
}

void UnnamedFile::Append(std::string_view bytes) {
  // The write goes to size_ and not to the descriptor's offset, so ReadAt's positioned reads never
  // move where the next Append lands. size_ grows only after WriteAllAt reports no error.
  if (const int error = WriteAllAt(fd_.Get(), bytes, static_cast<off_t>(size_)); error != 0) {
    Fail("write", error);
  }
  size_ += bytes.size();
}

void UnnamedFile::Discard(uint64_t offset, uint64_t length) noexcept {
  ::fallocate(fd_.Get(), FALLOC_FL_PUNCH_HOLE | FALLOC_FL_KEEP_SIZE, static_cast<off_t>(offset),
              static_cast<off_t>(length));
}

size_t UnnamedFile::ReadAt(uint64_t offset, char* into, size_t size) const {
  size_t done = 0;
  while (done < size) {
    const ssize_t got =
        ReadSomeAt(fd_.Get(), into + done, size - done, static_cast<off_t>(offset + done));
    if (got < 0) Fail("read", errno);
    if (got == 0) break;
    done += static_cast<size_t>(got);
  }
  return done;
}

}  // namespace tovrin
