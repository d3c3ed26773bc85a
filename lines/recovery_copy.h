// A copy of a file's old bytes, kept in a private folder of the user's while the file is
// rewritten in place, so that a failure or a kill at any moment leaves the old bytes somewhere.
//
// The folder is $XDG_STATE_HOME/tovrin/recovery, else ~/.local/state/tovrin/recovery; without a
// usable home, tovrin-recovery-UID in $TMPDIR or /tmp. It is made with mode 0700 and used only if
// it is a folder (not a link) the user owns that nobody else may enter; a folder of that name that
// fails the test is passed over for a new one with a random suffix, as mkdtemp makes them. The copy
// is named after the file (its first 180 bytes), the time in UTC and the process
// (`list.txt.2026-01-02T03-04-05Z.1234`, with `-1`, `-2` ... added while that name is taken) and
// has mode 0600. It is written under that name with `.incomplete` added and takes its own name
// only once it is whole and flushed: a kill while it is made leaves at most a `.incomplete` file.
// It is on disk, its folder entry included, before Make returns.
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
  // Gives the whole, flushed copy its final name, which no other file holds.
  bool TakeName(const std::string& final_name);

  std::string folder_path_;
  FileDescriptor folder_;
  bool made_with_random_name_ = false;
  // The recovery file's name in the folder (with `.incomplete` until it is whole), empty while
  // there is none.
  std::string name_;
  FileDescriptor file_;
  off_t length_ = 0;
};

}  // namespace tovrin
