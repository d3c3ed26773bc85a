#include "atomic_replace.h"

#include <dirent.h>
#include <errno.h>
#include <fcntl.h>
#include <stdio.h>
#include <sys/stat.h>
#include <sys/xattr.h>
#include <unistd.h>

#include <algorithm>
#include <random>
#include <string_view>
#include <vector>

#include "errors.h"
#include "paths.h"
#include "posix_file.h"

namespace tovrin {
namespace {

constexpr std::string_view kTemporaryPrefix = ".tovrin-";
constexpr std::string_view kTemporarySuffix = ".tmp";
constexpr size_t kTemporaryRandomLength = 12;

// Whether `name` is one of our temporary names: the prefix, 12 digits or lower-case letters, and
// the suffix.
bool IsTemporaryName(std::string_view name) {
  if (name.size() != kTemporaryPrefix.size() + kTemporaryRandomLength + kTemporarySuffix.size() ||
      !name.starts_with(kTemporaryPrefix) || !name.ends_with(kTemporarySuffix)) {
    return false;
  }
  std::string_view random = name.substr(kTemporaryPrefix.size(), kTemporaryRandomLength);
  return std::all_of(random.begin(), random.end(),
                     [](char c) { return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'z'); });
}

std::string TemporaryName() {
  static std::mt19937_64 random{std::random_device{}() ^ static_cast<uint64_t>(::getpid())};
  static const char kDigits[] = "0123456789abcdefghijklmnopqrstuvwxyz";
  std::string name(kTemporaryPrefix);
  for (size_t i = 0; i < kTemporaryRandomLength; ++i) name += kDigits[random() % 36];
  return name.append(kTemporarySuffix);
}

// Writes all of `bytes`; false with errno set when that fails.
bool WriteAll(int fd, std::string_view bytes) {
  const char* p = bytes.data();
  size_t left = bytes.size();
  while (left > 0) {
    ssize_t written = ::write(fd, p, left);
    if (written < 0 && errno == EINTR) continue;
    if (written == 0) errno = ENOSPC;  // nothing taken: no room left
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
  Replacement(const std::string& path, const ContentProducer& produce)
      : path_(path), produce_(produce) {}
  ~Replacement() {
    if (!linked_name_.empty()) ::unlinkat(folder_.Get(), linked_name_.c_str(), 0);
    if (!backup_name_.empty()) ::unlinkat(folder_.Get(), backup_name_.c_str(), 0);
  }

  void Run() {
    CheckTarget();
    RemoveAbandonedTemporaries();
    CreateTemporary();
    const int fd = temporary_.Get();
    produce_([this, fd](std::string_view piece) {
      if (!WriteAll(fd, piece)) StreamWriteError();
    });
    CopyMetadata();
    if (::fsync(temporary_.Get()) != 0) StreamWriteError();
    LinkTemporary();
    // The lock stays with the open file after this close, through the second descriptor.
    if (const int error = temporary_.Close(); error != 0) StreamWriteError(error);
    SwapIntoPlace();
  }

 private:
  [[noreturn]] void CannotCreate(int error = errno) const {
    throw FileError::CannotCreate(path_, error);
  }
  [[noreturn]] void StreamWriteError(int error = errno) const {
    throw FileError::StreamWrite(path_, error);
  }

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
    if (!S_ISREG(st.st_mode)) CannotCreate(S_ISDIR(st.st_mode) ? EISDIR : 0);
    if ((st.st_mode & 0222) == 0) CannotCreate(EACCES);
    old_file_ = FileDescriptor(
        ::openat(folder_.Get(), name_.c_str(), O_WRONLY | O_CLOEXEC | O_NONBLOCK | O_NOCTTY));
    if (!old_file_.IsOpen()) CannotCreate();
    // A file that a writer holds is not replaced under it.
    if (TryLockWholeFile(old_file_.Get(), F_WRLCK) == EAGAIN) CannotCreate(EAGAIN);
  }

  void CreateTemporary() {
    OpenTemporary();
    // A live write-back keeps its temporary file locked, so that another run never takes it for
    // one that a killed process left behind.
    lock_holder_ = FileDescriptor(::fcntl(temporary_.Get(), F_DUPFD_CLOEXEC, 0));
    if (!lock_holder_.IsOpen()) CannotCreate();
    if (const int error = TryLockWholeFile(lock_holder_.Get(), F_WRLCK); error != 0) {
      CannotCreate(error);
    }
  }

  // Removes the temporary files that runs killed part-way left in the folder: those with our
  // naming pattern that no live process holds locked. Each holds the whole old or the whole new
  // content of a file whose replacement was cut short, never the only copy of anything.
  void RemoveAbandonedTemporaries() {
    int listing = ::fcntl(folder_.Get(), F_DUPFD_CLOEXEC, 0);
    if (listing < 0) return;
    DIR* folder = ::fdopendir(listing);
    if (folder == nullptr) {
      ::close(listing);
      return;
    }
    std::vector<std::string> abandoned;
    while (const dirent* entry = ::readdir(folder)) {
      if (IsTemporaryName(entry->d_name)) abandoned.emplace_back(entry->d_name);
    }
    ::closedir(folder);
    for (const std::string& name : abandoned) {
      FileDescriptor file(::openat(folder_.Get(), name.c_str(),
                                   O_WRONLY | O_CLOEXEC | O_NONBLOCK | O_NOFOLLOW | O_NOCTTY));
      struct stat st;
      if (!file.IsOpen() || ::fstat(file.Get(), &st) != 0 || !S_ISREG(st.st_mode)) continue;
      // A second name of the target itself is locked by this run; it holds nothing else.
      bool second_name = exists_ && st.st_dev == old_.st_dev && st.st_ino == old_.st_ino;
      if (second_name || TryLockWholeFile(file.Get(), F_WRLCK) == 0) {
        ::unlinkat(folder_.Get(), name.c_str(), 0);
      }
    }
  }

  void OpenTemporary() {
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
    linked_name_ = LinkNewName([&](const std::string& name) {
      int result =
          ::linkat(AT_FDCWD, proc_path.c_str(), folder_.Get(), name.c_str(), AT_SYMLINK_FOLLOW);
      if (result != 0 && errno == ENOENT) {
        result = ::linkat(temporary_.Get(), "", folder_.Get(), name.c_str(), AT_EMPTY_PATH);
      }
      return result;
    });
  }

  // Gives a new temporary name that `link(name)` (0 or -1 with errno) succeeded in creating.
  template <typename Link>
  std::string LinkNewName(Link link) {
    for (int attempt = 0; attempt < 100; ++attempt) {
      std::string name = TemporaryName();
      if (link(name) == 0) return name;
      if (errno != EEXIST) break;
    }
    CannotCreate();
  }

  // Exchanges the new file with the old one, flushes the folder, and only then drops the old
  // content. If the folder cannot be flushed the exchange is undone. Where the file system cannot
  // exchange two names, the old file keeps a second name until the folder is flushed.
  void SwapIntoPlace() {
    int folder = folder_.Get();
    if (!exists_) {
      if (::renameat(folder, linked_name_.c_str(), folder, name_.c_str()) != 0) CannotCreate();
      linked_name_.clear();
      if (::fsync(folder) != 0) {
        const int error = errno;
        ::unlinkat(folder, name_.c_str(), 0);  // there was no file before
        StreamWriteError(error);
      }
      return;
    }
    if (::renameat2(folder, linked_name_.c_str(), folder, name_.c_str(), RENAME_EXCHANGE) == 0) {
      // The temporary name now holds the old content.
      FlushOrRestore(linked_name_);
      return;
    }
    if (errno != EINVAL && errno != ENOSYS && errno != ENOTSUP) CannotCreate();
    std::string backup = LinkNewName([&](const std::string& name) {
      return ::linkat(folder, name_.c_str(), folder, name.c_str(), 0);
    });
    backup_name_ = backup;
    if (::renameat(folder, linked_name_.c_str(), folder, name_.c_str()) != 0) CannotCreate();
    linked_name_.clear();
    FlushOrRestore(backup_name_);
  }

  // After the new file took the target's name and `old_name` holds the old content: flushes the
  // folder, or else puts the old content back under the target's name.
  void FlushOrRestore(std::string& old_name) {
    int folder = folder_.Get();
    if (::fsync(folder) != 0) {
      const int error = errno;
      // Should putting it back fail too, the old content stays under its second name.
      ::renameat(folder, old_name.c_str(), folder, name_.c_str());
      old_name.clear();
      StreamWriteError(error);
    }
    if (::unlinkat(folder, old_name.c_str(), 0) == 0) {
      old_name.clear();
      ::fsync(folder);  // the old name's removal; the new content is already safe
    }
  }

  const std::string& path_;
  const ContentProducer& produce_;
  std::string target_;
  std::string name_;
  FileDescriptor folder_;
  FileDescriptor old_file_;
  FileDescriptor temporary_;
  FileDescriptor lock_holder_;
  std::string linked_name_;
  std::string backup_name_;
  bool exists_ = false;
  struct stat old_ {};
};

}  // namespace

void ReplaceFileContents(const std::string& path, const ContentProducer& produce) {
  Replacement replacement(path, produce);
  replacement.Run();
}

void ReplaceFileContents(const std::string& path, std::string_view bytes) {
  ReplaceFileContents(path, [bytes](const ContentSink& write) { write(bytes); });
}

}  // namespace tovrin
