#include "atomic_replace.h"

#include <errno.h>
#include <fcntl.h>
#include <stdio.h>
#include <sys/stat.h>
#include <sys/xattr.h>
#include <unistd.h>

#include <string_view>
#include <vector>

#include "errors.h"
#include "paths.h"
#include "posix_file.h"
#include "recovery_copy.h"
#include "temporary_file.h"

namespace tovrin {
namespace {

// The file a replacement writes: where its links lead, its folder, and, when it exists, what it
// is and a descriptor that holds it under a write lock until the replacement ends.
class ReplaceTarget {
 public:
  // Throws "Cannot create file %s" unless the target is a regular file this process may write and
  // that somebody may write at all, or a missing file in a folder that exists, and no writer or
  // reader holds it; FileError::ChangedByAnotherProgram when the options give the file as it was
  // read and the name no longer holds it unchanged.
  ReplaceTarget(const std::string& path, const ReplaceOptions& options);

  [[noreturn]] void CannotCreate(int error = errno) const {
    if (options_.raise) options_.raise(ReplaceFailure::kCannotCreate, error);
    throw FileError::CannotCreate(path_, error);
  }
  [[noreturn]] void StreamWriteError(int error = errno) const {
    if (options_.raise) options_.raise(ReplaceFailure::kStreamWrite, error);
    throw FileError::StreamWrite(path_, error);
  }
  [[noreturn]] void Changed() const { throw FileError::ChangedByAnotherProgram(path_); }

  const std::string& Path() const noexcept { return path_; }
  int Folder() const noexcept { return folder_.Get(); }
  const std::string& Name() const noexcept { return name_; }
  bool Exists() const noexcept { return exists_; }
  const struct stat& Stat() const noexcept { return target_stat_; }
  int File() const noexcept { return file_.Get(); }  // open for writing, without truncation
  // Reads the file's status again, through its descriptor, after this run removed a second name
  // of it: only its link count and change time may differ.
  void Refresh() {
    struct stat before = target_stat_;
    if (::fstat(file_.Get(), &target_stat_) != 0) CannotCreate();
    if (read_as_ != nullptr && !IsUnchanged(Identity(before), target_stat_, false)) Changed();
  }

  // Throws Changed() unless `now` is the target as it was when the replacement began;
  // `with_change_time` false for a file whose name was just exchanged.
  void CheckUnchanged(const struct stat& now, bool with_change_time) const {
    if (read_as_ != nullptr && !IsUnchanged(Identity(target_stat_), now, with_change_time)) {
      Changed();
    }
  }
  // Whether the replacement guards against changes by other programs.
  bool Guarded() const noexcept { return read_as_ != nullptr; }

 private:
  static FileIdentity Identity(const struct stat& st) {
    return FileIdentity{st.st_dev, st.st_ino, st.st_size, st.st_mtim, st.st_ctim};
  }

  const std::string& path_;  // as the caller gave it, for messages
  const ReplaceOptions& options_;
  const FileIdentity* read_as_;
  std::string resolved_path_;
  std::string name_;
  FileDescriptor folder_;
  FileDescriptor file_;
  bool exists_ = false;
  struct stat target_stat_ {};
};

ReplaceTarget::ReplaceTarget(const std::string& path, const ReplaceOptions& options)
    : path_(path), options_(options), read_as_(options.read_as) {
  if (!ResolveLinks(path_, resolved_path_)) CannotCreate();
  folder_ =
      FileDescriptor(::open(FolderOf(resolved_path_).c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  if (!folder_.IsOpen()) CannotCreate();
  name_ = NameOf(resolved_path_);
  if (::fstatat(folder_.Get(), name_.c_str(), &target_stat_, AT_SYMLINK_NOFOLLOW) != 0) {
    if (errno != ENOENT) CannotCreate();
    if (read_as_ != nullptr) Changed();  // removed or renamed away since it was read
    return;
  }
  exists_ = true;
  if (!S_ISREG(target_stat_.st_mode)) CannotCreate(S_ISDIR(target_stat_.st_mode) ? EISDIR : 0);
  if ((target_stat_.st_mode & 0222) == 0) CannotCreate(EACCES);
  file_ = FileDescriptor(
      ::openat(folder_.Get(), name_.c_str(), O_WRONLY | O_CLOEXEC | O_NONBLOCK | O_NOCTTY));
  if (!file_.IsOpen()) CannotCreate();
  // A file that another program holds is not replaced under it; only a conflicting lock refuses.
  if (TryLockWholeFile(file_.Get(), F_WRLCK) == EAGAIN) CannotCreate(EAGAIN);
  if (read_as_ != nullptr) {
    // The file just opened, which may not be the one looked at above, must be the one read.
    if (::fstat(file_.Get(), &target_stat_) != 0) CannotCreate();
    if (!IsUnchanged(*read_as_, target_stat_)) Changed();
  }
}

// --- Metadata ------------------------------------------------------------------------------------

// Gives the file `fd` the owner and group of `target`; false (errno set) where that is not allowed.
bool KeepOwner(int fd, const struct stat& target) {
  struct stat mine;
  if (::fstat(fd, &mine) != 0) return false;
  if (mine.st_uid == target.st_uid && mine.st_gid == target.st_gid) return true;
  return ::fchown(fd, target.st_uid, target.st_gid) == 0;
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

// Removes from the new file `to` the extended attributes that the target `from` lacks: the access
// list a default ACL of the folder gives every new file, among others. Attributes of the security
// and trusted namespaces that cannot be removed are passed over.
bool DropAttributesNotIn(int from, int to) {
  const auto names_of = [](int fd, std::vector<char>& names) {
    for (;;) {
      const ssize_t size = ::flistxattr(fd, nullptr, 0);
      if (size < 0) return errno == ENOTSUP;
      names.resize(static_cast<size_t>(size));
      if (size == 0) return true;
      const ssize_t got = ::flistxattr(fd, names.data(), names.size());
      if (got >= 0) {
        names.resize(static_cast<size_t>(got));
        return true;
      }
      if (errno != ERANGE) return false;  // grew in between: ask again
    }
  };
  std::vector<char> mine, theirs;
  if (!names_of(to, mine) || !names_of(from, theirs)) return false;
  const auto listed = [](const std::vector<char>& names, std::string_view name) {
    for (size_t at = 0; at < names.size();) {
      const std::string_view entry(names.data() + at);
      if (entry == name) return true;
      at += entry.size() + 1;
    }
    return false;
  };
  for (size_t at = 0; at < mine.size();) {
    const std::string name(mine.data() + at);
    at += name.size() + 1;
    if (listed(theirs, name)) continue;
    if (::fremovexattr(to, name.c_str()) != 0 && errno != ENODATA) {
      const bool optional = name.starts_with("security.") || name.starts_with("trusted.");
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

// Gives `fd` the permission bits and extended attributes of the target, or those of a newly
// created file when there is no target. After the content is written, since writing clears the
// set-user-ID and set-group-ID bits. What the folder handed the new file goes before its mode is
// widened: until then its mode, 0600, masks any inherited entry.
bool CopyPermissions(const ReplaceTarget& target, int fd) {
  if (!target.Exists()) return ::fchmod(fd, 0666 & ~CurrentUmask()) == 0;
  return DropAttributesNotIn(target.File(), fd) &&
         ::fchmod(fd, target.Stat().st_mode & 07777) == 0 &&
         CopyExtendedAttributes(target.File(), fd);
}

// --- The exchange ------------------------------------------------------------------------------

// The new content goes to a temporary file in the target's folder, which is flushed, given the
// target's metadata and then exchanged with the target in one step; the folder is flushed before
// the old content is dropped. At every moment the target's name holds the old or the new file.
class Exchange {
 public:
  Exchange(const ReplaceTarget& target, TemporaryFile& temporary)
      : target_(target), temporary_(temporary) {}
  ~Exchange() {
    if (!backup_name_.empty()) ::unlinkat(target_.Folder(), backup_name_.c_str(), 0);
  }

  void Run(const ContentProducer& produce) {
    const int fd = temporary_.Fd();
    produce([this, fd](std::string_view piece) {
      if (const int error = WriteAll(fd, piece); error != 0) target_.StreamWriteError(error);
    });
    if (!CopyPermissions(target_, fd)) target_.CannotCreate();
    if (::fsync(fd) != 0) target_.StreamWriteError();
    if (!temporary_.Link()) target_.CannotCreate();
    // The lock stays with the open file after this close, through the temporary's second
    // descriptor.
    if (const int error = temporary_.Close(); error != 0) target_.StreamWriteError(error);
    SwapIntoPlace();
  }

 private:
  // Exchanges the new file with the old one, flushes the folder, and only then drops the old
  // content. If the folder cannot be flushed the exchange is undone. Where the file system cannot
  // exchange two names, the old file keeps a second name until the folder is flushed.
  void SwapIntoPlace() {
    const int folder = target_.Folder();
    const char* name = target_.Name().c_str();
    std::string& temporary_name = temporary_.Name();
    if (!target_.Exists()) {
      if (::renameat(folder, temporary_name.c_str(), folder, name) != 0) target_.CannotCreate();
      temporary_name.clear();
      if (::fsync(folder) != 0) {
        const int error = errno;
        ::unlinkat(folder, name, 0);  // there was no file before
        target_.StreamWriteError(error);
      }
      return;
    }
    if (::renameat2(folder, temporary_name.c_str(), folder, name, RENAME_EXCHANGE) == 0) {
      // The temporary name now holds the old content, unless another program's file took the
      // name just before the exchange: that one goes back.
      CheckSwappedOut(temporary_name);
      FlushOrRestore(temporary_name);
      return;
    }
    if (errno != EINVAL && errno != ENOSYS && errno != ENOTSUP) target_.CannotCreate();
    backup_name_ = LinkUnderNewName([&](const std::string& backup) {
      return ::linkat(folder, name, folder, backup.c_str(), 0);
    });
    if (backup_name_.empty()) target_.CannotCreate();
    if (target_.Guarded()) {
      // What the second name holds is what the rename will replace, but for a rename by another
      // program in the moment between the two calls.
      struct stat backup;
      if (::fstatat(folder, backup_name_.c_str(), &backup, AT_SYMLINK_NOFOLLOW) != 0) {
        target_.CannotCreate();
      }
      target_.CheckUnchanged(backup, false);
    }
    if (::renameat(folder, temporary_name.c_str(), folder, name) != 0) target_.CannotCreate();
    temporary_name.clear();
    FlushOrRestore(backup_name_);
  }

  // After the exchange: throws Changed() unless the file that `swapped_out` now names is the
  // target as it was read, having put it back under the target's name first. Should that fail,
  // the other program's file stays under the temporary name rather than be removed.
  void CheckSwappedOut(std::string& swapped_out) {
    if (!target_.Guarded()) return;
    const int folder = target_.Folder();
    struct stat st;
    const bool found = ::fstatat(folder, swapped_out.c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0;
    const int error = errno;
    try {
      if (!found) target_.CannotCreate(error);
      target_.CheckUnchanged(st, false);
    } catch (...) {
      if (::renameat2(folder, swapped_out.c_str(), folder, target_.Name().c_str(),
                      RENAME_EXCHANGE) != 0) {
        swapped_out.clear();
      }
      throw;
    }
  }

  // After the new file took the target's name and `old_name` holds the old content: flushes the
  // folder, or else puts the old content back under the target's name.
  void FlushOrRestore(std::string& old_name) {
    const int folder = target_.Folder();
    if (::fsync(folder) != 0) {
      const int error = errno;
      // Should putting it back fail too, the old content stays under its second name.
      ::renameat(folder, old_name.c_str(), folder, target_.Name().c_str());
      old_name.clear();
      target_.StreamWriteError(error);
    }
    if (::unlinkat(folder, old_name.c_str(), 0) == 0) {
      old_name.clear();
      ::fsync(folder);  // the old name's removal; the new content is already safe
    }
  }

  const ReplaceTarget& target_;
  TemporaryFile& temporary_;
  std::string backup_name_;  // the old file's second name, on the plain-rename path
};

// --- The rewrite in place ----------------------------------------------------------------------

// For a target the exchange cannot keep whole: the old bytes are copied to a recovery file and
// flushed; the target is then written from its start through the descriptor that holds its write
// lock, cut to the new length and flushed; the recovery file goes last. A failure on the way
// writes the old bytes back from the recovery file; if even that fails, the message names it.
void RewriteInPlace(const ReplaceTarget& target, const ContentProducer& produce) {
  RecoveryCopy recovery;
  {
    FileDescriptor reader(::openat(target.Folder(), target.Name().c_str(),
                                   O_RDONLY | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY));
    struct stat st;
    if (!reader.IsOpen() || ::fstat(reader.Get(), &st) != 0 || st.st_dev != target.Stat().st_dev ||
        st.st_ino != target.Stat().st_ino || !recovery.Make(target.Name(), reader.Get())) {
      target.CannotCreate();
    }
  }
  const int fd = target.File();
  if (target.Guarded()) {
    // Just before the first write: the name still holds the file, and nothing wrote to it since
    // it was read (nor while its copy was made).
    struct stat by_name, opened;
    if (::fstatat(target.Folder(), target.Name().c_str(), &by_name, AT_SYMLINK_NOFOLLOW) != 0 ||
        ::fstat(fd, &opened) != 0) {
      const int error = errno;
      recovery.Remove();
      if (error == ENOENT) target.Changed();
      target.CannotCreate(error);
    }
    if (by_name.st_dev != opened.st_dev || by_name.st_ino != opened.st_ino) {
      recovery.Remove();
      target.Changed();
    }
    try {
      target.CheckUnchanged(opened, true);
    } catch (...) {
      recovery.Remove();
      throw;
    }
  }
  off_t length = 0;
  try {
    produce([&target, fd, &length](std::string_view piece) {
      if (const int error = WriteAllAt(fd, piece, length); error != 0) {
        target.StreamWriteError(error);
      }
      length += static_cast<off_t>(piece.size());
    });
    if (::ftruncate(fd, length) != 0 || ::fsync(fd) != 0) target.StreamWriteError();
  } catch (...) {
    if (!recovery.Restore(fd)) {
      throw FileError::StreamWriteOldContentIn(target.Path(), recovery.Path(), errno);
    }
    recovery.Remove();
    throw;
  }
  recovery.Remove();
}

// --- Choosing the way ----------------------------------------------------------------------------

// Errors of creating a file that say the folder takes no new entry for this process.
bool FolderTakesNoEntry(int error) {
  return error == EACCES || error == EPERM || error == ENOSPC || error == EDQUOT;
}

// Whether the exchange can keep everything the target is: its one inode (a file with several
// names is rewritten in place), a temporary file in its folder, and its owner. Creates the
// temporary file and gives it the owner where it can.
bool ExchangeKeepsTarget(const ReplaceTarget& target, TemporaryFile& temporary) {
  if (target.Exists() && target.Stat().st_nlink > 1) return false;
  if (const int error = temporary.Create(target.Folder()); error != 0) {
    if (target.Exists() && FolderTakesNoEntry(error)) return false;
    target.CannotCreate();
  }
  if (target.Exists() && !KeepOwner(temporary.Fd(), target.Stat())) {
    if (errno == EPERM || errno == EINVAL) return false;  // EINVAL: an owner unmapped here
    target.CannotCreate();
  }
  return true;
}

}  // namespace

void ReplaceFileContents(const std::string& path, const ReplaceOptions& options,
                         const ContentProducer& produce) {
  ReplaceTarget target(path, options);
  RemoveAbandonedTemporaries(target.Folder(), target.Exists() ? &target.Stat() : nullptr);
  // The sweep may have removed a second name of the target.
  if (target.Exists()) target.Refresh();
  {
    TemporaryFile temporary;
    if (ExchangeKeepsTarget(target, temporary)) {
      Exchange(target, temporary).Run(produce);
      return;
    }
  }  // a temporary file that could not be given the owner is removed first
  RewriteInPlace(target, produce);
}

void ReplaceFileContents(const std::string& path, const ContentProducer& produce) {
  ReplaceFileContents(path, ReplaceOptions{}, produce);
}

}  // namespace tovrin
