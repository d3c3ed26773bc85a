// What a file was when an operation finished reading it, so that the write-back can make sure the
// file it replaces is still that very file, unchanged: no other program's save or append is
// overwritten without a word.
//
// A file is the same when its device and inode match; unchanged when, besides, its size is the
// number of bytes that were read and its modification and change times are those it showed when
// the reading ended, to the nanosecond. Exchanging a file's name changes its change time, so a
// file just swapped out is compared without it.
#pragma once

#include <sys/stat.h>
#include <sys/types.h>
#include <time.h>

#include <cstdint>

namespace tovrin {

struct FileIdentity {
  dev_t device = 0;
  ino_t inode = 0;
  off_t size = 0;  // the bytes that were read
  timespec modified{};
  timespec changed{};
};

// The identity of the file open as `fd`, of which `bytes_read` bytes were read from its start to
// its end. False (errno set) when its status cannot be read. A file that grew or was cut after
// the last read shows another size than the bytes read, and so never counts as unchanged.
bool IdentityAfterReading(int fd, uint64_t bytes_read, FileIdentity& identity);

// Whether `now` is the file `read`, unchanged; `with_change_time` false leaves the change time out.
bool IsUnchanged(const FileIdentity& read, const struct stat& now, bool with_change_time = true);

// Whether `now` is the same file (device and inode) as `read`.
bool IsSameFile(const FileIdentity& read, const struct stat& now);

}  // namespace tovrin
