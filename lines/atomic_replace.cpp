#include "atomic_replace.h"

#include <errno.h>
#include <fcntl.h>
#include <stdio.h>
#include <sys/stat.h>
#include <sys/xattr.h>
#include <unistd.h>

#include <random>
#include <vector>

#include "errors.h"
#include "paths.h"
#include "posix_file.h"

namespace tovrin {
namespace {

std::string TemporaryName() {
  static std::mt19937_64 random{std::random_device{}() ^ static_cast<uint64_t>(::getpid())};
  static const char kDigits[] = "0123456789abcdefghijklmnopqrstuvwxyz";
  std::string name = ".tovrin-";
  for (int i = 0; i < 12; ++i) name += kDigits[random() % 36];
  return name + ".tmp";
}

bool WriteAll(int fd, std::string_view bytes) {
  const char* p = bytes.data();
  size_t left = bytes.size();
  while (left > 0) {
    ssize_t written = ::write(fd, p, left);
    if (written < 0 && errno == EINTR) continue;
    if (written <= 0) return false;
    p += written;
    left -= static_cast<size_t>(written);
  }
  return true;
}

// Copies the extended attributes of `from` (ACLs among them) to `to`. Attributes of the security
// and trusted namespaces that an unprivileged process may not set are passed over.
bool CopyExtendedAttributes(int from, int to) {
  ssize_t size = ::flistxattr(from, nullptr, 0);
  if (size < 0) return errno == ENOTSUP;
  if (size == 0) return true;
  std::vector<char> names(static_cast<size_t>(size));
  size = ::flistxattr(from, names.data(), names.size());
  if (size < 0) return false;
  for (size_t at = 0; at < static_cast<size_t>(size);) {
    std::string name(names.data() + at);
    at += name.size() + 1;
    ssize_t length = ::fgetxattr(from, name.c_str(), nullptr, 0);
    if (length < 0) return false;
    std::vector<char> value(static_cast<size_t>(length));
    length = ::fgetxattr(from, name.c_str(), value.data(), value.size());
    if (length < 0) return false;
    if (::fsetxattr(to, name.c_str(), value.data(), static_cast<size_t>(length), 0) != 0) {
      bool optional = name.starts_with("security.") || name.starts_with("trusted.");
      if (!optional) return false;
    }
  }
  return true;
}

mode_t CurrentUmask() {
  mode_t mask = ::umask(022);
  ::umask(mask);
  return mask;
}

// One replacement in progress; the destructor removes whatever temporary name is still linked.
class Replacement {
 public:
  Replacement(const std::string& path, std::string_view bytes) : path_(path), bytes_(bytes) {}
  ~Replacement() {
    if (!linked_name_.empty()) ::unlinkat(folder_.Get(), linked_name_.c_str(), 0);
  }

  void Run() {
    CheckTarget();
    CreateTemporary();
    if (!WriteAll(temporary_.Get(), bytes_)) throw FileError::StreamWrite();
    CopyMetadata();
    if (::fsync(temporary_.Get()) != 0) throw FileError::StreamWrite();
    LinkTemporary();
    if (temporary_.Close() != 0) throw FileError::StreamWrite();
    SwapIntoPlace();
  }

 private:
  [[noreturn]] void CannotCreate() const { throw FileError::CannotCreate(path_); }

  // The target must be a regular file this process may write and that somebody may write at all.
  void CheckTarget() {
    if (!ResolveLinks(path_, target_)) CannotCreate();
    folder_ = FileDescriptor(::open(FolderOf(target_).c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (!folder_.IsOpen()) CannotCreate();
    name_ = NameOf(target_);
    struct stat st;
    if (::fstatat(folder_.Get(), name_.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0) {
      if (errno != ENOENT) CannotCreate();
      exists_ = false;
      return;
    }
    exists_ = true;
    old_ = st;
    if (!S_ISREG(st.st_mode) || (st.st_mode & 0222) == 0) CannotCreate();
    old_file_ = FileDescriptor(
        ::openat(folder_.Get(), name_.c_str(), O_WRONLY | O_CLOEXEC | O_NONBLOCK | O_NOCTTY));
    if (!old_file_.IsOpen()) CannotCreate();
    // A file that a writer holds is not replaced under it.
    if (TryLockWholeFile(old_file_.Get(), F_WRLCK) == EAGAIN) CannotCreate();
  }

  void CreateTemporary() {
    temporary_ =
        FileDescriptor(::openat(folder_.Get(), ".", O_TMPFILE | O_WRONLY | O_CLOEXEC, 0600));
    if (temporary_.IsOpen()) return;
    if (errno != EOPNOTSUPP && errno != EISDIR && errno != EINVAL) CannotCreate();
    // No unnamed files here: a named one, removed again on failure.
    for (int attempt = 0; attempt < 100 && !temporary_.IsOpen(); ++attempt) {
      std::string name = TemporaryName();
      temporary_ = FileDescriptor(
          ::openat(folder_.Get(), name.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600));
      if (temporary_.IsOpen()) {
        linked_name_ = name;
      } else if (errno != EEXIST) {
        CannotCreate();
      }
    }
    if (!temporary_.IsOpen()) CannotCreate();
  }

  void CopyMetadata() {
    int fd = temporary_.Get();
    if (!exists_) {
      if (::fchmod(fd, 0666 & ~CurrentUmask()) != 0) CannotCreate();
      return;
    }
    struct stat mine;
    if (::fstat(fd, &mine) != 0) CannotCreate();
    if ((mine.st_uid != old_.st_uid || mine.st_gid != old_.st_gid) &&
        ::fchown(fd, old_.st_uid, old_.st_gid) != 0) {
      CannotCreate();  // the owner could not be kept: leave the file as it is
    }
    if (::fchmod(fd, old_.st_mode & 07777) != 0) CannotCreate();
    if (!CopyExtendedAttributes(old_file_.Get(), fd)) CannotCreate();
  }

  void LinkTemporary() {
    if (!linked_name_.empty()) return;  // already named
    std::string proc_path = "/proc/self/fd/" + std::to_string(temporary_.Get());
    for (int attempt = 0; attempt < 100; ++attempt) {
      std::string name = TemporaryName();
      int result =
          ::linkat(AT_FDCWD, proc_path.c_str(), folder_.Get(), name.c_str(), AT_SYMLINK_FOLLOW);
      if (result != 0 && errno == ENOENT) {
        result = ::linkat(temporary_.Get(), "", folder_.Get(), name.c_str(), AT_EMPTY_PATH);
      }
      if (result == 0) {
        linked_name_ = name;
        return;
      }
      if (errno != EEXIST) CannotCreate();
    }
    CannotCreate();
  }

  // Exchanges the new file with the old one, flushes the folder, and only then drops the old
  // content. If the folder cannot be flushed the exchange is undone.
  void SwapIntoPlace() {
    int folder = folder_.Get();
    bool exchanged = false;
    if (exists_) {
      exchanged =
          ::renameat2(folder, linked_name_.c_str(), folder, name_.c_str(), RENAME_EXCHANGE) == 0;
      if (!exchanged && errno != EINVAL && errno != ENOSYS && errno != ENOTSUP) CannotCreate();
    }
    if (!exchanged) {
      if (::renameat(folder, linked_name_.c_str(), folder, name_.c_str()) != 0) CannotCreate();
      linked_name_.clear();
      if (::fsync(folder) != 0) throw FileError::StreamWrite();
      return;
    }
    // The temporary name now holds the old content.
    if (::fsync(folder) != 0) {
      if (::renameat2(folder, linked_name_.c_str(), folder, name_.c_str(), RENAME_EXCHANGE) != 0) {
        linked_name_.clear();  // keep the old content rather than lose it
      }
      throw FileError::StreamWrite();
    }
    if (::unlinkat(folder, linked_name_.c_str(), 0) == 0) {
      linked_name_.clear();
      ::fsync(folder);  // the old name's removal; the new content is already safe
    }
  }

  const std::string& path_;
  std::string_view bytes_;
  std::string target_;
  std::string name_;
  FileDescriptor folder_;
  FileDescriptor old_file_;
  FileDescriptor temporary_;
  std::string linked_name_;
  bool exists_ = false;
  struct stat old_ {};
};

}  // namespace

void ReplaceFileContents(const std::string& path, std::string_view bytes) {
  Replacement replacement(path, bytes);
  replacement.Run();
}

}  // namespace tovrin
