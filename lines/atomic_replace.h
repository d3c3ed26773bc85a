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
#pragma once

#include <functional>
#include <string>
#include <string_view>

namespace tovrin {

// Throws FileError "Cannot create file %s" (%s: `path` as given) when the target cannot be
// written, is not a regular file, grants write access to nobody (even for root), is held by
// another program, or does not exist in a folder that cannot take a new entry; "Stream write
// error" when writing or flushing the new content fails. After any error the target is unchanged
// and no temporary or recovery file is left, except when a rewrite in place fails and putting the
// old bytes back fails too: the message then names the recovery file that holds them.
void ReplaceFileContents(const std::string& path, std::string_view bytes);

// The same, for content made piece by piece: `produce` hands the new bytes, in order, to the sink
// it is given. The sink throws "Stream write error" when a piece cannot be written; whatever
// `produce` throws ends the replacement with the target unchanged. `produce` must not read the
// target: a rewrite in place changes it while `produce` runs.
using ContentSink = std::function<void(std::string_view piece)>;
using ContentProducer = std::function<void(const ContentSink& write)>;
void ReplaceFileContents(const std::string& path, const ContentProducer& produce);

}  // namespace tovrin
