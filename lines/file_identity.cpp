/*
 * Captures what a file was after reading and compares a later stat against it. The device, inode
 * and both times come from fstat, but the size is the count of bytes the reader consumed.
 * IsUnchanged needs the same device and inode, that size, and equal times to the nanosecond.
 */
#include "file_identity.h"

namespace tovrin {
namespace {

// timespec has no equality operator, so seconds and nanoseconds are compared one by one.
bool SameTime(const timespec& a, const timespec& b) {
  return a.tv_sec == b.tv_sec && a.tv_nsec == b.tv_nsec;
}

}  // namespace

bool IdentityAfterReading(int fd, uint64_t bytes_read, FileIdentity& identity) {
  struct stat st;
  if (::fstat(fd, &st) != 0) return false;
  identity.device = st.st_dev;
  identity.inode = st.st_ino;
  identity.size = static_cast<off_t>(bytes_read);
  identity.modified = st.st_mtim;
  identity.changed = st.st_ctim;
  return true;
}

bool IsSameFile(const FileIdentity& read, const struct stat& now) {
  return now.st_dev == read.device && now.st_ino == read.inode;
}

bool IsUnchanged(const FileIdentity& read, const struct stat& now, bool with_change_time) {
  return IsSameFile(read, now) && now.st_size == read.size &&
         SameTime(now.st_mtim, read.modified) &&
         (!with_change_time || SameTime(now.st_ctim, read.changed));
}

}  // namespace tovrin
