// The write-back's temporary files: created in the target's folder, unnamed where the file system
// allows it, held under a lock while in use, and removed by a later run when a killed one left
// them behind.
#pragma once

#include <sys/stat.h>

#include <functional>
#include <string>

#include "posix_file.h"

namespace tovrin {

// Whether `name` is one of our temporary names: ".tovrin-", 12 digits or lower-case letters,
// ".tmp".
bool IsTemporaryName(const std::string& name);

// Tries temporary names until `link(name)` (0, or -1 with errno) creates one; gives that name, or
// an empty one when a call fails otherwise than with EEXIST or no free name is found.
std::string LinkUnderNewName(const std::function<int(const std::string& name)>& link);

// Removes the temporary files in `folder` that runs killed part-way left: those with our naming
// pattern that no live process holds locked. Each holds the whole old or the whole new content of
// a file whose replacement was cut short, never the only copy of anything. `target` (null when
// the target does not exist) is locked by this run; a temporary name of it is a second name the
// plain-rename path gave the old content, and goes too.
void RemoveAbandonedTemporaries(int folder, const struct stat* target);

// One temporary file in a folder; the destructor removes its name if it has one.
class TemporaryFile {
 public:
  TemporaryFile() = default;
  ~TemporaryFile();
  TemporaryFile(const TemporaryFile&) = delete;
  TemporaryFile& operator=(const TemporaryFile&) = delete;

  // Creates the file in `folder` (mode 0600), unnamed where the file system allows it, and locks
  // it so that no other run takes it for an abandoned one. Gives 0 or the errno.
  int Create(int folder);
  // Gives the unnamed file a temporary name; false (errno set) when that fails.
  bool Link();
  // Closes the file, keeping its name; the lock stays until the destructor. 0 or the errno.
  int Close() noexcept { return file_.Close(); }

  int Fd() const noexcept { return file_.Get(); }
  // The temporary name linked in the folder, empty while there is none.
  std::string& Name() noexcept { return temporary_name_; }

 private:
  int folder_ = -1;
  FileDescriptor file_;
  FileDescriptor lock_holder_;  // a second descriptor, so the lock outlives Close()
  std::string temporary_name_;
};

}  // namespace tovrin
