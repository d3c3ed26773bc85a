// A copy of a file's old bytes, kept in a private folder of the user's while the file is
// rewritten in place, so that a failure or a kill at any moment leaves the old bytes somewhere.
//
// The folder is $XDG_STATE_HOME/tovrin/recovery, else ~/.local/state/tovrin/recovery; without a
// usable home, tovrin-recovery-UID in $TMPDIR or /tmp. It is made with mode 0700 and used only if
// it is a folder (not a link) the user owns that nobody else may enter; a folder of that name that
// fails the test is passed over for a new one with a random suffix, as mkdtemp makes them. The copy
// is named after the file and the time (`list.txt.20260102-030405.1234`), has mode 0600, and is on
// disk, its folder entry included, before Make returns.
#pragma once

#include <sys/types.h>

#include <string>

#include "posix_file.h"

namespace tovrin {

class RecoveryCopy {
 public:
  RecoveryCopy() = default;
  ~RecoveryCopy();  // removes the folder if this run made it with a random name and it is empty
  RecoveryCopy(const RecoveryCopy&) = delete;
  RecoveryCopy& operator=(const RecoveryCopy&) = delete;

  // Copies everything `source` holds from its start to a new recovery file for a file named
  // `name`, and flushes it. False when that fails; no recovery file is left then.
  bool Make(const std::string& name, int source);
  // Writes the saved bytes back over `target` from its start, cuts it to their length and flushes
  // it. False when that fails; the recovery file stays.
  bool Restore(int target) const;
  // Removes the recovery file.
  void Remove() noexcept;

  // The recovery file's full path.
  std::string Path() const { return folder_path_ + "/" + name_; }

 private:
  bool OpenFolder();
  bool Copy(int source);

  std::string folder_path_;
  FileDescriptor folder_;
  bool made_with_random_name_ = false;
  std::string name_;  // the recovery file's name in the folder, empty while there is none
  FileDescriptor file_;
  off_t length_ = 0;
};

}  // namespace tovrin
