"""What each system call of a `tovrin-lines dedup` run is for, read from its strace log.

The tool runs in four phases: start-up (the loader and the runtime, before the input is opened),
the two loads of the input, printing the counts, and the write-back. Within the write-back the
descriptors of the folder, the target and the temporary file are followed, so every call gets a
role such as "write-temp" or "exchange"; on the rewrite in place, also those of the recovery
folder, the recovery file and the descriptor that reads the old bytes. The sweep uses the role to
know what an injected failure at that call must do.
"""

import errno
import os
import re

# The outcome an injected error (not a kill) must have at each role.
#   ("ok",)            the run succeeds: new bytes in place, exit 0
#   ("fail", message)  exit 1 with exactly this message, old bytes in place
#   ("fail-new", msg)  exit 1 with this message although the new bytes are in place (KNOWN_GAPS)
#   ("any",)           start-up: only the invariants (no loss, exit 0 exactly when new bytes)
# A message's {reason} is the tool's reason for the injected error, or for the error number that
# follows the message in the entry.
CANNOT_OPEN = "Cannot open file {path}: {reason}"
CANNOT_CREATE = "Cannot create file {path}: {reason}"
STREAM_WRITE = "{path}: Stream write error ({reason})"
STDOUT = "Cannot write to standard output: {reason}"

EXPECTED = {
    "startup": ("any",),
    "open-input": ("fail", CANNOT_OPEN),
    "stat-input": ("fail", CANNOT_OPEN),
    "lock-input": ("ok",),  # only a conflicting lock refuses the load
    "read-input": ("fail", CANNOT_OPEN),
    # An injected close fails without releasing the descriptor (the kernel always releases it),
    # so the load's read lock stays held and the write-back finds the file locked.
    "close-input": ("fail", CANNOT_CREATE, errno.EAGAIN),
    "stat-stdout": ("ok",),
    "print-counts": ("fail", STDOUT),
    "resolve": ("fail", CANNOT_CREATE),
    "open-folder": ("fail", CANNOT_CREATE),
    "stat-target": ("fail", CANNOT_CREATE),
    "open-target": ("fail", CANNOT_CREATE),
    "lock-target": ("ok",),  # only a conflicting lock refuses the write-back
    "create-temp": ("fail", CANNOT_CREATE),
    "create-temp-named": ("fail", CANNOT_CREATE),
    "write-temp": ("fail", STREAM_WRITE),
    "stat-temp": ("fail", CANNOT_CREATE),
    "list-xattr-temp": ("fail", CANNOT_CREATE),  # what the folder gave the new file goes
    "chown-temp": ("fail", CANNOT_CREATE),
    "chmod-temp": ("fail", CANNOT_CREATE),
    "list-xattr": ("fail", CANNOT_CREATE),
    "get-xattr": ("fail", CANNOT_CREATE),
    "set-xattr": ("fail", CANNOT_CREATE),
    "sync-temp": ("fail", STREAM_WRITE),
    "link-temp": ("fail", CANNOT_CREATE),
    "close-temp": ("fail", STREAM_WRITE),
    "exchange": ("fail", CANNOT_CREATE),
    # After the exchange, the file swapped out must be the one read: unless it can be looked at,
    # it is swapped back.
    "check-swapped": ("fail", CANNOT_CREATE),
    "rename": ("fail", CANNOT_CREATE),
    "sync-folder-exchanged": ("fail", STREAM_WRITE),  # exchanged back: the old bytes return
    # Without an exchange the old file keeps a second name until the folder is flushed.
    "link-backup": ("fail", CANNOT_CREATE),
    "check-backup": ("fail", CANNOT_CREATE),
    "sync-folder-renamed": ("fail", STREAM_WRITE),  # renamed back: the old bytes return
    "unlink-old": ("ok",),  # retried on the way out
    "sync-folder-final": ("ok",),  # the new content is already safe
    "close-target": ("ok",),
    "close-folder": ("ok",),
    # The rewrite in place (a file with several names; a folder that takes no new entry; an owner
    # the new file could not be given).
    "refresh-target": ("fail", CANNOT_CREATE),
    "open-reader": ("fail", CANNOT_CREATE),
    "stat-reader": ("fail", CANNOT_CREATE),
    "read-old": ("fail", CANNOT_CREATE),
    "close-reader": ("ok",),
    # Where the recovery folder cannot be made in the state folder, one in $TMPDIR is used: a
    # failure there may be harmless or refuse the run.
    "recovery-folder": ("any",),
    "create-recovery": ("fail", CANNOT_CREATE),
    "write-recovery": ("fail", CANNOT_CREATE),
    "sync-recovery": ("fail", CANNOT_CREATE),
    "name-recovery": ("fail", CANNOT_CREATE),  # the whole copy takes its final name
    "sync-recovery-folder": ("fail", CANNOT_CREATE),
    "write-in-place": ("fail", STREAM_WRITE),  # the old bytes are written back
    "truncate-in-place": ("fail", STREAM_WRITE),
    "sync-in-place": ("fail", STREAM_WRITE),
    "close-recovery": ("ok",),
    "unlink-recovery": ("ok",),  # the file is new; the recovery file stays behind
    "other": ("any",),
}

# Where the fault itself decides: no room for a temporary file sends the write-back in place.
EXPECTED_FOR_FAULT = {
    ("create-temp", "ENOSPC"): ("ok",),
    ("create-temp-named", "ENOSPC"): ("ok",),
}

# The roles before which a kill leaves the old bytes in the file, and after which the new ones;
# in between the recovery file holds the old bytes.
IN_PLACE_WRITES = ("write-in-place", "truncate-in-place", "sync-in-place")

KNOWN_GAPS = {}


def _string_arg(args, position):
    """The position-th quoted string argument of a call, or None."""
    strings = re.findall(r'"((?:[^"\\]|\\.)*)"', args)
    return strings[position] if len(strings) > position else None


def _fd_arg(args, position=0):
    parts = [p.strip() for p in args.split(",")]
    if len(parts) <= position:
        return None
    m = re.match(r"^(-?\d+|AT_FDCWD)", parts[position])
    return m.group(1) if m else None


class Tracker:
    """Walks a log and names the role of each call, keeping the state the write-back reached."""

    def __init__(self, target_path):
        self.target_path = target_path
        self.phase = "startup"
        self.fds = {}
        self.temp_name = None  # the temporary name currently linked in the folder
        self.exchanged = False  # the target name holds the new content
        self.renamed = False
        self.unlinked = False
        self.named_temp = False  # the temporary file had a name from its creation
        self.backup_name = None  # the old file's second name, on the plain-rename path
        self.folder_path = os.path.dirname(target_path)
        self.recovery_name = None  # the recovery file's name while it exists
        self.recovery_flushed = False  # its folder entry is on disk
        self.in_place_started = False  # a write to the target began
        self.in_place_done = False  # the target holds the new bytes, flushed

    def role(self, call):
        """The role of `call`, given the calls seen so far (call itself not yet applied)."""
        name, args = call.name, call.args
        fd = _fd_arg(args)
        what = self.fds.get(fd)
        if self.phase == "startup":
            if name == "openat" and _string_arg(args, 0) == self.target_path:
                return "open-input"
            return "startup"
        if self.phase == "load":
            if name == "openat" and _string_arg(args, 0) == self.target_path:
                return "open-input"
            if what == "input":
                return {"newfstatat": "stat-input", "fcntl": "lock-input", "read": "read-input",
                        "close": "close-input"}.get(name, "other")
            if name == "newfstatat" and fd == "1":
                return "stat-stdout"
            if name == "write" and fd == "1":
                return "print-counts"
            if not self.writeback_begins(call):
                return "other"  # sorted runs in temporary files, among others
        if self.phase == "write-back" and name == "write" and fd == "1":
            return "print-counts"  # after a merge, once the counts are known
        # write-back
        if name == "newfstatat" and fd == "AT_FDCWD":
            return "resolve"
        if name == "openat":
            if "O_DIRECTORY" in args:
                path = _string_arg(args, 0)
                if fd == "AT_FDCWD" and path == self.folder_path:
                    return "open-folder"
                return "recovery-folder"
            if what == "recovery-folder" and "O_CREAT" in args:
                return "create-recovery"
            if what == "folder" and "O_RDONLY" in args:
                return "open-reader"
            if "O_TMPFILE" in args:
                return "create-temp"
            if ".tovrin-" in args and "O_CREAT" in args:
                return "create-temp-named"
            if "O_WRONLY" in args:
                return "open-target"
            return "other"
        if what == "temp":
            return {"write": "write-temp", "newfstatat": "stat-temp", "fchown": "chown-temp",
                    "flistxattr": "list-xattr-temp",
                    "fchmod": "chmod-temp", "fsetxattr": "set-xattr", "fsync": "sync-temp",
                    "close": "close-temp"}.get(name, "other")
        if name == "mkdirat":
            return "recovery-folder"
        if what == "recovery-folder":
            return {"fsync": "sync-recovery-folder", "unlinkat": "unlink-recovery",
                    "renameat2": "name-recovery", "newfstatat": "recovery-folder",
                    "fchmod": "recovery-folder"}.get(name, "other")
        if what == "reader":
            return {"newfstatat": "stat-reader", "read": "read-old",
                    "close": "close-reader"}.get(name, "other")
        if what == "recovery":
            return {"write": "write-recovery", "fsync": "sync-recovery",
                    "close": "close-recovery"}.get(name, "other")
        if what == "target":
            if name in ("pwrite64", "ftruncate", "fsync") and self.in_place_done:
                return "other"
            return {"fcntl": "lock-target", "flistxattr": "list-xattr", "fgetxattr": "get-xattr",
                    "close": "close-target", "newfstatat": "refresh-target",
                    "pwrite64": "write-in-place", "ftruncate": "truncate-in-place",
                    "fsync": "sync-in-place"}.get(name, "other")
        if what == "folder":
            if name == "newfstatat":
                if self.exchanged:
                    return "check-swapped"
                if self.backup_name is not None and not self.renamed:
                    return "check-backup"
                return "stat-target"
            if name == "fsync":
                if self.unlinked:
                    return "sync-folder-final"
                return "sync-folder-exchanged" if self.exchanged else "sync-folder-renamed"
            if name == "close":
                return "close-folder"
            if name == "unlinkat":
                return "unlink-old"
            if name == "renameat2":
                return "exchange"
            if name == "renameat":
                return "rename"
            if name == "linkat" and _string_arg(args, 0) == os.path.basename(self.target_path):
                # Where names cannot be exchanged, the old file gets a second name first.
                return "link-backup"
            return "other"
        if name == "linkat":
            return "link-temp"
        return "other"

    def writeback_begins(self, call):
        """Whether `call` starts the write-back before the counts were printed: a file sorted in
        runs is merged into the write-back, and its counts are printed at the merge's end."""
        if "input" in self.fds.values():
            return False
        fd = _fd_arg(call.args)
        return ((call.name == "newfstatat" and fd == "AT_FDCWD") or
                (call.name == "openat" and "O_DIRECTORY" in call.args))

    def apply(self, call, role):
        """Updates the state with a call that completed (call.result is not '?')."""
        ok = call.ret() is not None and call.ret() >= 0
        if self.phase == "load" and role in ("resolve", "open-folder"):
            self.phase = "write-back"
        if role == "open-input":
            self.phase = "load"
            if ok:
                self.fds[str(call.ret())] = "input"
        elif role == "close-input":
            self.fds.pop(_fd_arg(call.args), None)
        elif role == "print-counts" and ok:
            self.phase = "write-back"
        elif ok and role == "recovery-folder" and call.name == "openat":
            self.fds[str(call.ret())] = "recovery-folder"
        elif ok and role == "create-recovery":
            self.fds[str(call.ret())] = "recovery"
            self.recovery_name = _string_arg(call.args, 0)
        elif ok and role == "sync-recovery-folder":
            self.recovery_flushed = True
        elif role in ("close-reader", "close-recovery") or (
                call.name == "close" and self.fds.get(_fd_arg(call.args)) == "recovery-folder"):
            self.fds.pop(_fd_arg(call.args), None)
        elif role in IN_PLACE_WRITES:
            self.in_place_started = True
            if ok and role == "sync-in-place":
                self.in_place_done = True
        elif ok and role == "unlink-recovery":
            self.recovery_name = None
        elif ok and role == "name-recovery":
            self.recovery_name = _string_arg(call.args, 1)
        elif ok and role in ("open-folder", "open-target", "create-temp", "create-temp-named",
                             "open-reader"):
            kind = {"open-folder": "folder", "open-target": "target",
                    "open-reader": "reader"}.get(role, "temp")
            self.fds[str(call.ret())] = kind
            if role == "create-temp-named":
                self.named_temp = True
                self.temp_name = _string_arg(call.args, 0)
        elif ok and role == "link-temp":
            self.temp_name = _string_arg(call.args, 1)
        elif role == "close-temp":
            self.fds.pop(_fd_arg(call.args), None)
        elif ok and role == "exchange":
            self.exchanged = not self.exchanged
        elif ok and role == "link-backup":
            self.backup_name = _string_arg(call.args, 1)
        elif ok and role == "rename":
            self.renamed = True
            self.temp_name = self.backup_name  # the old content's second name is left
        elif ok and role == "unlink-old":
            self.unlinked = True
            self.temp_name = None


def walk(calls, target_path):
    """Yields (call, role, tracker) for each call; the tracker shows the state before the call."""
    tracker = Tracker(target_path)
    for call in calls:
        role = tracker.role(call)
        yield call, role, tracker
        if call.result.strip() != "?":
            tracker.apply(call, role)
