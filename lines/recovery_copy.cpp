#include "recovery_copy.h"

#include <fcntl.h>
#include <stdio.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <memory>
#include <string_view>
#include <vector>

namespace tovrin {
namespace {

constexpr size_t kCopyBlock = size_t{1} << 20;
constexpr size_t kMaxNamePart = 180;  // leaves room for the time, the process and the suffix
constexpr std::string_view kIncompleteSuffix = ".incomplete";

std::string AbsoluteEnvironment(const char* name) {
  const char* value = ::getenv(name);
  return value != nullptr && value[0] == '/' ? std::string(value) : std::string();
}

// The folder that holds recovery folders under the user's home, or "" without a home.
std::string StateFolder() {
  if (std::string state = AbsoluteEnvironment("XDG_STATE_HOME"); !state.empty()) return state;
  std::string home = AbsoluteEnvironment("HOME");
  return home.empty() ? home : home + "/.local/state";
}

// Whether `folder` is a folder of this user's that nobody else may enter; a wider mode on a folder
// the user owns is narrowed.
bool IsPrivateFolder(int folder) {
  struct stat st;
  if (::fstat(folder, &st) != 0 || !S_ISDIR(st.st_mode) || st.st_uid != ::geteuid()) return false;
  return (st.st_mode & 077) == 0 || ::fchmod(folder, 0700) == 0;
}

// Opens the folder at the absolute `path`, making the missing ones along it with mode 0700 as
// mkdir -p does. The last one may not be a symbolic link.
FileDescriptor OpenMakingFolders(const std::string& path) {
  FileDescriptor current(::open("/", O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  size_t at = 0;
  while (current.IsOpen() && at < path.size()) {
    const size_t end = std::min(path.find('/', at), path.size());
    const std::string part = path.substr(at, end - at);
    at = end + 1;
    if (part.empty() || part == ".") continue;
    const int flags = O_RDONLY | O_DIRECTORY | O_CLOEXEC | (at >= path.size() ? O_NOFOLLOW : 0);
    int next = ::openat(current.Get(), part.c_str(), flags);
    if (next < 0 && errno == ENOENT &&
        (::mkdirat(current.Get(), part.c_str(), 0700) == 0 || errno == EEXIST)) {
      next = ::openat(current.Get(), part.c_str(), flags);
    }
    current = FileDescriptor(next);
  }
  return current;
}

std::string RecoveryName(const std::string& name, int attempt) {
  const time_t now = ::time(nullptr);
  struct tm utc {};
  ::gmtime_r(&now, &utc);
  char stamp[32];
  ::strftime(stamp, sizeof(stamp), "%Y-%m-%dT%H-%M-%SZ", &utc);
  std::string result(name, 0, kMaxNamePart);
  result.append(".").append(stamp).append(".").append(std::to_string(::getpid()));
  if (attempt > 0) result.append("-").append(std::to_string(attempt));
  return result;
}

}  // namespace

RecoveryCopy::~RecoveryCopy() {
  if (made_with_random_name_) {
    folder_ = FileDescriptor();
    ::rmdir(folder_path_.c_str());  // only once it is empty
  }
}

bool RecoveryCopy::OpenFolder() {
  if (std::string state = StateFolder(); !state.empty()) {
    folder_path_ = state + "/tovrin/recovery";
    folder_ = OpenMakingFolders(folder_path_);
    if (folder_.IsOpen() && IsPrivateFolder(folder_.Get())) return true;
  }
  // No usable home: a private folder among the temporary files.
  std::string base = AbsoluteEnvironment("TMPDIR");
  if (base.empty()) base = "/tmp";
  while (base.size() > 1 && base.ends_with('/')) base.pop_back();
  const std::string prefix = base + "/tovrin-recovery-" + std::to_string(::geteuid());
  folder_path_ = prefix;
  if (::mkdir(prefix.c_str(), 0700) == 0 || errno == EEXIST) {
    folder_ =
        FileDescriptor(::open(prefix.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC | O_NOFOLLOW));
    if (folder_.IsOpen() && IsPrivateFolder(folder_.Get())) return true;
  }
  // Somebody else placed a folder or a link under that name: one with a random suffix instead.
  std::vector<char> pattern(prefix.begin(), prefix.end());
  for (char c : std::string_view("-XXXXXX")) pattern.push_back(c);
  pattern.push_back('\0');
  if (::mkdtemp(pattern.data()) == nullptr) return false;
  folder_path_ = pattern.data();
  made_with_random_name_ = true;
  folder_ =
      FileDescriptor(::open(folder_path_.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC | O_NOFOLLOW));
  return folder_.IsOpen() && IsPrivateFolder(folder_.Get());
}

bool RecoveryCopy::Make(const std::string& name, int source) {
  if (!OpenFolder()) return false;
  std::string final_name;
  for (int attempt = 0; attempt < 100 && !file_.IsOpen(); ++attempt) {
    std::string candidate = RecoveryName(name, attempt);
    struct stat st;
    if (::fstatat(folder_.Get(), candidate.c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0) continue;
    const std::string incomplete = candidate + std::string(kIncompleteSuffix);
    file_ = FileDescriptor(::openat(folder_.Get(), incomplete.c_str(),
                                    O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, 0600));
    if (file_.IsOpen()) {
      name_ = incomplete;
      final_name = candidate;
    } else if (errno != EEXIST) {
      return false;
    }
  }
  if (!file_.IsOpen()) return false;
  if (!Copy(source) || ::fsync(file_.Get()) != 0 || !TakeName(final_name) ||
      ::fsync(folder_.Get()) != 0) {
    Remove();
    return false;
  }
  return true;
}

bool RecoveryCopy::TakeName(const std::string& final_name) {
  const int folder = folder_.Get();
  if (::renameat2(folder, name_.c_str(), folder, final_name.c_str(), RENAME_NOREPLACE) != 0) {
    if (errno != EINVAL && errno != ENOSYS && errno != ENOTSUP) return false;
    // No such rename here: a second name, then the first one goes.
    if (::linkat(folder, name_.c_str(), folder, final_name.c_str(), 0) != 0) return false;
    ::unlinkat(folder, name_.c_str(), 0);
  }
  name_ = final_name;
  return true;
}

bool RecoveryCopy::Copy(int source) {
  auto buffer = std::make_unique_for_overwrite<char[]>(kCopyBlock);
  length_ = 0;
  for (;;) {
    const ssize_t got = ReadSome(source, buffer.get(), kCopyBlock);
    if (got < 0) return false;
    if (got == 0) return true;
    if (WriteAll(file_.Get(), std::string_view(buffer.get(), static_cast<size_t>(got))) != 0) {
      return false;
    }
    length_ += got;
  }
}

bool RecoveryCopy::Restore(int target) const {
  auto buffer = std::make_unique_for_overwrite<char[]>(kCopyBlock);
  for (off_t at = 0; at < length_;) {
    const size_t want = static_cast<size_t>(std::min<off_t>(length_ - at, kCopyBlock));
    const ssize_t got = ReadSomeAt(file_.Get(), buffer.get(), want, at);
    if (got <= 0) return false;
    if (WriteAllAt(target, std::string_view(buffer.get(), static_cast<size_t>(got)), at) != 0) {
      return false;
    }
    at += got;
  }
  return ::ftruncate(target, length_) == 0 && ::fsync(target) == 0;
}

void RecoveryCopy::Remove() noexcept {
  file_ = FileDescriptor();
  if (!name_.empty()) ::unlinkat(folder_.Get(), name_.c_str(), 0);
  name_.clear();
}

}  // namespace tovrin
