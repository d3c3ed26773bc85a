#include "temporary_file.h"

#include <dirent.h>
#include <errno.h>
#include <fcntl.h>
#include <sys/random.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <cstdint>
#include <string_view>
#include <vector>

namespace tovrin {
namespace {

constexpr std::string_view kTemporaryPrefix = ".tovrin-";
constexpr std::string_view kTemporarySuffix = ".tmp";
constexpr size_t kTemporaryRandomLength = 12;

// Each name draws its own 64 random bits from the system; no generator state is shared between
// threads or calls. Should the system give none, the clock and the process number stand in:
// a name taken already is passed over anyway.
std::string TemporaryName() {
  uint64_t random = 0;
  if (::getrandom(&random, sizeof random, GRND_NONBLOCK) != sizeof random) {
    struct timespec now {};
    ::clock_gettime(CLOCK_MONOTONIC, &now);
    random = (static_cast<uint64_t>(now.tv_sec) * 1000000000 + static_cast<uint64_t>(now.tv_nsec)) ^
             (static_cast<uint64_t>(::getpid()) << 40);
  }
  static constexpr char kDigits[] = "0123456789abcdefghijklmnopqrstuvwxyz";
  std::string name(kTemporaryPrefix);
  for (size_t i = 0; i < kTemporaryRandomLength; ++i, random /= 36) name += kDigits[random % 36];
  return name.append(kTemporarySuffix);
}

}  // namespace

bool IsTemporaryName(const std::string& name) {
  if (name.size() != kTemporaryPrefix.size() + kTemporaryRandomLength + kTemporarySuffix.size() ||
      !name.starts_with(kTemporaryPrefix) || !name.ends_with(kTemporarySuffix)) {
    return false;
  }
  std::string_view random =
      std::string_view(name).substr(kTemporaryPrefix.size(), kTemporaryRandomLength);
  return std::all_of(random.begin(), random.end(),
                     [](char c) { return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'z'); });
}

std::string LinkUnderNewName(const std::function<int(const std::string& name)>& link) {
  for (int attempt = 0; attempt < 100; ++attempt) {
    std::string name = TemporaryName();
    if (link(name) == 0) return name;
    if (errno != EEXIST) break;
  }
  return {};
}

void RemoveAbandonedTemporaries(int folder, const struct stat* target) {
  int listing = ::fcntl(folder, F_DUPFD_CLOEXEC, 0);
  if (listing < 0) return;
  DIR* entries = ::fdopendir(listing);
  if (entries == nullptr) {
    ::close(listing);
    return;
  }
  std::vector<std::string> abandoned;
  while (const dirent* entry = ::readdir(entries)) {
    if (IsTemporaryName(entry->d_name)) abandoned.emplace_back(entry->d_name);
  }
  ::closedir(entries);
  for (const std::string& name : abandoned) {
    FileDescriptor file(
        ::openat(folder, name.c_str(), O_WRONLY | O_CLOEXEC | O_NONBLOCK | O_NOFOLLOW | O_NOCTTY));
    struct stat st;
    if (!file.IsOpen() || ::fstat(file.Get(), &st) != 0 || !S_ISREG(st.st_mode)) continue;
    bool second_name =
        target != nullptr && st.st_dev == target->st_dev && st.st_ino == target->st_ino;
    if (second_name || TryLockWholeFile(file.Get(), F_WRLCK) == 0) {
      ::unlinkat(folder, name.c_str(), 0);
    }
  }
}

TemporaryFile::~TemporaryFile() {
  if (!temporary_name_.empty()) ::unlinkat(folder_, temporary_name_.c_str(), 0);
}

int TemporaryFile::Create(int folder) {
  folder_ = folder;
  file_ = FileDescriptor(::openat(folder, ".", O_TMPFILE | O_WRONLY | O_CLOEXEC, 0600));
  if (!file_.IsOpen()) {
    if (errno != EOPNOTSUPP && errno != EISDIR && errno != EINVAL) return errno;
    // No unnamed files here: a named one, removed again on failure.
    temporary_name_ = LinkUnderNewName([&](const std::string& name) {
      file_ = FileDescriptor(
          ::openat(folder, name.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600));
      return file_.IsOpen() ? 0 : -1;
    });
    if (temporary_name_.empty()) return errno;
  }
  // A live write-back keeps its temporary file locked, so that another run never takes it for
  // one that a killed process left behind. Where the file system takes no locks, it goes without.
  lock_holder_ = FileDescriptor(::fcntl(file_.Get(), F_DUPFD_CLOEXEC, 0));
  if (!lock_holder_.IsOpen()) return errno;
  const int error = TryLockWholeFile(lock_holder_.Get(), F_WRLCK);
  return LocksUnsupported(error) ? 0 : error;
}

bool TemporaryFile::Link() {
  if (!temporary_name_.empty()) return true;  // named from the start
  const std::string proc_path = "/proc/self/fd/" + std::to_string(file_.Get());
  temporary_name_ = LinkUnderNewName([&](const std::string& name) {
    int result = ::linkat(AT_FDCWD, proc_path.c_str(), folder_, name.c_str(), AT_SYMLINK_FOLLOW);
    if (result != 0 && errno == ENOENT) {
      result = ::linkat(file_.Get(), "", folder_, name.c_str(), AT_EMPTY_PATH);
    }
    return result;
  });
  return !temporary_name_.empty();
}

}  // namespace tovrin
