/*
 * Splits paths at their last slash, follows chains of symbolic links step by step with lstat and
 * readlink, and decides whether two paths name one file. Paths that both exist are compared by
 * device and inode. Two missing paths are compared by a canonical spelling: ResolveLinks follows
 * any dangling links, then realpath resolves the folder and the last name is put back.
 */
#include "paths.h"

#include <errno.h>
#include <limits.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <memory>
#include <vector>

namespace tovrin {

std::string FolderOf(const std::string& path) {
  size_t slash = path.rfind('/');
  if (slash == std::string::npos) return ".";
  // For a path like "/x" the slash is at index 0, so its folder is the root rather than an empty
  // string.
  if (slash == 0) return "/";
  return path.substr(0, slash);
}

std::string NameOf(const std::string& path) {
  size_t slash = path.rfind('/');
  return slash == std::string::npos ? path : path.substr(slash + 1);
}

bool ResolveLinks(const std::string& path, std::string& resolved) {
  constexpr int kMaxLinkHops = 40;
  std::string current = path;
  for (int hop = 0; hop < kMaxLinkHops; ++hop) {
    struct stat st;
    if (::lstat(current.c_str(), &st) != 0) {
      resolved = current;
      // If the chain ends at a missing path, it still counts as resolved; any other lstat error
      // fails.
      return errno == ENOENT;
    }
    if (!S_ISLNK(st.st_mode)) {
      resolved = current;
      return true;
    }
    // A link's st_size is the length of its target; when it reports 0, 255 bytes are tried. The
    // two spare bytes let a full buffer reveal a truncated read.
    std::vector<char> target(static_cast<size_t>(st.st_size > 0 ? st.st_size : 255) + 2);
    ssize_t length = ::readlink(current.c_str(), target.data(), target.size());
    if (length < 0 || static_cast<size_t>(length) >= target.size()) return false;
    std::string next(target.data(), static_cast<size_t>(length));
    // A relative target is taken from the link's own folder: link "/a/b" pointing to "c" leads to
    // "/a/c".
    current = next.starts_with('/') ? next : FolderOf(current) + "/" + next;
  }
  return false;
}

std::string CanonicalMissingPath(std::string path) {
  std::string resolved;
  if (ResolveLinks(path, resolved)) path = resolved;
  std::unique_ptr<char, decltype(&::free)> folder(::realpath(FolderOf(path).c_str(), nullptr),
                                                  &::free);
  if (!folder) return path;
  return std::string(folder.get()) + "/" + NameOf(path);
}

bool SameFile(const std::string& first, const std::string& second) {
  struct stat a, b;
  const bool first_exists = ::stat(first.c_str(), &a) == 0;
  const bool second_exists = ::stat(second.c_str(), &b) == 0;
  if (first_exists && second_exists) return a.st_dev == b.st_dev && a.st_ino == b.st_ino;
  // One existing and one missing path cannot be the same file.
  if (first_exists != second_exists) return false;
  return CanonicalMissingPath(first) == CanonicalMissingPath(second);
}

}  // namespace tovrin
