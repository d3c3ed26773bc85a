// Replacing a file's content so that no failure and no kill loses it.
//
// The new bytes go to a temporary file in the same folder, which is flushed to disk, given the
// target's owner, permission bits and extended attributes (so its ACLs), and then exchanged with
// the target in one step; the folder is flushed after. At every moment the target holds either
// its old or its new content. A symbolic link is followed: the file it names gets the new content
// and the link stays.
//
// Where that exchange cannot keep the file whole (a file of another owner that this process may
// write, a file with several hard links) or the folder takes no new entry (no write permission,
// immutable, no free inode), the file is rewritten in place instead: its old bytes are first
// copied to a flushed recovery file in a private folder of the user's (see recovery_copy.h), then
// the file is written, cut to its new length and flushed, and the recovery file is removed. A kill
// then leaves the file old or new, or the old bytes in the recovery file.
//
// The new file gets exactly the access the old one gave: its owner, permission bits, its own
// access list or none (not the one a default ACL of the folder hands every new file), and its
// other extended attributes; until then it is open to its owner only.
//
// Given the file as it was read, the replacement makes sure that its name still holds that very
// file, unchanged, before the new content takes its place, and leaves a file another program
// changed in the meantime as that program left it. Locks are advisory: a program that writes
// through a descriptor it kept open across the exchange can still lose its change.
#pragma once

#include <functional>
#include <string>
#include <string_view>

#include "file_identity.h"

namespace tovrin {

enum class ReplaceFailure {
  kCannotCreate,  // the target or its new file cannot be made, opened or given its metadata
  kStreamWrite,   // writing or flushing the new content failed
};

struct ReplaceOptions {
  // The file as it was read. When set, the replacement goes ahead only while the target's name
  // holds that file unchanged: checked when it begins, right after the exchange (a file swapped
  // out that is not the one read is swapped back) and, on the rewrite in place, just before the
  // first write. Otherwise FileError::ChangedByAnotherProgram, with the file as the other program
  // left it. A target that no longer exists counts as changed.
  const FileIdentity* read_as = nullptr;
  // Throws the error to report for a failure, given the system's error number (0 when there is
  // none). Unset, or where it returns: FileError "Cannot create file %s" or "Stream write error".
  std::function<void(ReplaceFailure failure, int system_error)> raise{};
};

// Throws FileError "Cannot create file %s" (%s: `path` as given) when the target cannot be
// written, is not a regular file, grants write access to nobody (even for root), is held by
// another program, or does not exist in a folder that cannot take a new entry; "Stream write
// error" when writing or flushing the new content fails. After any error the target is unchanged
// and no temporary or recovery file is left, except when a rewrite in place fails and putting the
// old bytes back fails too: the message then names the recovery file that holds them.
//
// The content is made piece by piece: `produce` hands the new bytes, in order, to the sink it is
// given. The sink throws "Stream write error" when a piece cannot be written; whatever
// `produce` throws ends the replacement with the target unchanged. `produce` must not read the
// target: a rewrite in place changes it while `produce` runs.
using ContentSink = std::function<void(std::string_view piece)>;
using ContentProducer = std::function<void(const ContentSink& write)>;
void ReplaceFileContents(const std::string& path, const ContentProducer& produce);
void ReplaceFileContents(const std::string& path, const ReplaceOptions& options,
                         const ContentProducer& produce);

}  // namespace tovrin
