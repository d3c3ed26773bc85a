#!/usr/bin/env python3
"""Real exhaustion, permissions, locks and links: every refusal leaves the user's files as they
were and names the failure.

usage: real_faults.py TOOL SCENARIO
  full-disk        a small tmpfs with no room (or no inode) left, in a private mount namespace
  read-only        a tmpfs remounted read-only, in a private mount namespace
  immutable        a file and a folder made immutable with chattr +i
  unprivileged     the unprivileged user on files and folders it cannot write (setpriv)
  locked           a file another process holds with an open file description lock
  links            a symbolic link (followed, and kept), a dangling link and a link loop
  size-limit       a file size limit inside a block: a short write, then EFBIG
  acl              a folder's default access list, read as the unprivileged user
  kills            kills and Ctrl-C at many moments of extract into its own input, and kills
                   while the recovery copy of a rewrite in place is made
  changed          another program saves over the file or appends to it while dedup writes
                   back, in memory and in runs
"""

import errno
import fcntl
import os
import shutil
import struct
import signal
import subprocess
import sys
import time

import faultlib as fl

F_OFD_SETLK = 37
NOBODY = 65534

OLD = b"pear\nApple\napple\nbanana\n"
NEW = b"Apple\r\nbanana\r\npear\r\n"
COUNTS = b"4 3\n"
INPUT = b"keep 1\ndrop 2\nkeep 3\n"
MATCHED = b"keep 1\r\nkeep 3\r\n"
UNMATCHED = b"drop 2\r\n"


class Scenario:
    def __init__(self, tool, checker, folder, env, prefix=()):
        self.tool = tool
        self.checker = checker
        self.folder = folder
        self.env = env
        self.prefix = list(prefix)  # e.g. setpriv ... --

    def path(self, *parts):
        return os.path.join(self.folder, *parts)

    def run(self, *args, env=None):
        return fl.run(self.prefix + [self.tool] + list(args), env=dict(self.env, **(env or {})),
                      cwd=self.folder)

    def expect_dedup_refused(self, what, path, message, counts=COUNTS, content=OLD, options=(),
                             env=None):
        """dedup fails with `message`; the file (or the file a link names) keeps its bytes and
        its mode, and its folder gets no temporary file."""
        real = os.path.realpath(path)
        mode = fl.mode_bits(real) if os.path.exists(real) else None
        result = self.run("dedup", *options, path, env=env)
        self.expect_failure(what, result, message, counts)
        if os.path.exists(real):
            self.checker.equal_bytes(content, fl.read_bytes(real), what + ": the file is unchanged",
                                     result)
            self.checker.check(fl.mode_bits(real) == mode, what + ": the mode is kept", result)
        folder = os.path.dirname(real)
        if os.path.isdir(folder) and os.access(folder, os.R_OK):
            self.checker.check(not fl.temporaries(folder), what + ": no temporary file left",
                               result, "left: %r" % fl.temporaries(folder))
        return result

    def expect_dedup_done(self, what, path, new=NEW, counts=COUNTS, options=()):
        result = self.run("dedup", *options, path)
        self.checker.check(result.status == 0 and result.out == counts and result.err == b"",
                           what + ": dedup succeeds", result)
        self.checker.equal_bytes(new, fl.read_bytes(os.path.realpath(path)),
                                 what + ": the new bytes are in place", result)
        self.checker.check(not self.recovery_files(), what + ": no recovery file left", result,
                           "left: %r" % self.recovery_files())
        return result

    def expect_rewritten_in_place(self, what, path, owner, new=NEW):
        """dedup succeeds and the file keeps its inode, owner and mode."""
        real = os.path.realpath(path)
        st = os.lstat(real)
        result = self.expect_dedup_done(what, path, new)
        after = os.lstat(real)
        self.checker.check((after.st_ino, after.st_uid, after.st_gid, after.st_mode) ==
                           (st.st_ino, owner[0], owner[1], st.st_mode),
                           what + ": the same file, with its owner and mode", result)
        folder = os.path.dirname(real)
        if os.access(folder, os.R_OK):
            self.checker.check(not fl.temporaries(folder), what + ": no temporary file left",
                               result)
        return result

    def recovery_files(self):
        found = []
        for folder in (self.env["XDG_STATE_HOME"], self.env["TMPDIR"]):
            for top, _dirs, files in os.walk(folder):
                found += [os.path.join(top, f) for f in files]
        return found

    def expect_failure(self, what, result, message, out=b""):
        self.checker.check(result.status == 1, what + ": exit status 1", result)
        self.checker.equal_bytes(("tovrin-lines: %s\n" % message).encode(), result.err,
                                 what + ": the message names the failure", result)
        self.checker.equal_bytes(out, result.out, what + ": standard output", result)


def write(path, data=OLD, mode=0o644):
    fl.write_bytes(path, data, mode)
    return path


# --- full disk and read-only filesystem (inside a private mount namespace) ----------------------

def in_namespace(tool, scenario):
    """Runs this script again in a private mount namespace; the mounts vanish with it."""
    if not fl.is_root() or not shutil.which("unshare"):
        fl.skip("mounting a tmpfs needs root and unshare")
    probe = subprocess.run(["unshare", "-m", "--propagation", "private", "true"],
                           stdout=subprocess.DEVNULL, stderr=subprocess.PIPE, check=False)
    if probe.returncode != 0:
        fl.skip("no private mount namespace here: %s" % probe.stderr.decode(errors="replace"))
    cmd = ["unshare", "-m", "--propagation", "private", sys.executable, os.path.abspath(__file__),
           tool, scenario + "-inside"]
    return subprocess.run(cmd, check=False).returncode


def mount_tmpfs(where, options):
    os.makedirs(where, exist_ok=True)
    subprocess.run(["mount", "-t", "tmpfs", "-o", options, "tmpfs", where], check=True)


def unmount_all(folder):
    """Unmounts every mount under `folder`, deepest first, so that the folder can be removed."""
    with open("/proc/self/mounts") as f:
        points = [line.split()[1] for line in f]
    for point in sorted((p for p in points if p.startswith(folder + "/")), key=len, reverse=True):
        subprocess.run(["umount", "-l", point], check=False)


def fill(folder):
    """Fills a filesystem to the last byte."""
    fd = os.open(os.path.join(folder, "filler"), os.O_WRONLY | os.O_CREAT, 0o644)
    try:
        while os.write(fd, b"\0" * 4096) > 0:
            pass
    except OSError as e:
        if e.errno != errno.ENOSPC:
            raise
    finally:
        os.close(fd)


def full_disk(s):
    # No room for the new content: the temporary file cannot be written.
    mount_tmpfs(s.path("small"), "size=64k")
    def numbered(count, end):
        return b"".join(b"line %05d%s" % (i, end) for i in range(count))

    # 37,400 bytes, and 40,800 once saved: together more than the 64 KiB there are.
    path = write(s.path("small", "list.txt"), numbered(3400, b"\n"))
    s.expect_dedup_refused("dedup, no room for the new content", path,
                           fl.writer_error(path, "Stream write error", errno.ENOSPC),
                           counts=b"3400 3400\n", content=numbered(3400, b"\n"))
    os.unlink(path)
    path = write(s.path("small", "list.txt"), numbered(2000, b"\n"))
    s.expect_dedup_done("dedup, room enough once the file is smaller", path,
                        numbered(2000, b"\r\n"), counts=b"2000 2000\n")

    # A file larger than its memory budget, sorted in runs in a temporary folder that fills up:
    # the error names the folder and the reason, the file keeps its bytes, and the folder is as
    # empty as before (run files have no name). Named by the option or by $TMPDIR.
    mount_tmpfs(s.path("small-tmp"), "size=64k")
    content = numbered(20000, b"\n")  # 220,000 bytes
    path = write(s.path("big.txt"), content)
    tmp = s.path("small-tmp")
    full = "Cannot write a temporary file in %s: No space left on device" % tmp
    s.expect_dedup_refused("dedup, the temporary folder fills up", path, full, counts=b"",
                           content=content, options=["--memory", "16K", "--temporary-directory",
                                                     tmp])
    s.expect_dedup_refused("dedup, $TMPDIR fills up", path, full, counts=b"", content=content,
                           options=["--memory", "16K"], env={"TMPDIR": tmp})
    s.checker.check(os.listdir(tmp) == [] and os.statvfs(tmp).f_bfree == os.statvfs(tmp).f_blocks,
                    "nothing remains in the temporary folder", None)
    mount_tmpfs(s.path("no-inode-tmp"), "size=64k,nr_inodes=1")
    tmp = s.path("no-inode-tmp")
    s.expect_dedup_refused("dedup, no inode in the temporary folder", path,
                           "Cannot create a temporary file in %s: No space left on device" % tmp,
                           counts=b"", content=content, options=["--memory", "16K"],
                           env={"TMPDIR": tmp})
    s.expect_dedup_done("dedup, in runs with room in the temporary folder", path,
                        numbered(20000, b"\r\n"), counts=b"20000 20000\n",
                        options=["--memory", "16K", "--temporary-directory", s.folder])

    # No inode left for a temporary file: the file is rewritten in place, its old bytes kept in a
    # recovery file on another filesystem meanwhile.
    mount_tmpfs(s.path("one-inode"), "size=64k,nr_inodes=2")
    path = write(s.path("one-inode", "list.txt"))
    s.expect_rewritten_in_place("dedup, no inode left", path, (0, 0))
    s.checker.check(os.listdir(s.path("one-inode")) == ["list.txt"],
                    "the full filesystem gained no entry")

    # Result files on a full disk: "I/O error 28", the input untouched.
    inp = write(s.path("in.txt"), INPUT * 100)
    mount_tmpfs(s.path("full"), "size=64k")
    fill(s.path("full"))
    for command, outs in (("extract", ["full/m.txt"]), ("separate", ["m.txt", "full/u.txt"])):
        what = "%s onto a full disk" % command
        result = s.run(command, "--starts-with", "keep", inp, *[s.path(o) for o in outs])
        s.expect_failure(what, result,
                         fl.writer_error(s.path(outs[-1]), "I/O error 28", errno.ENOSPC))
        s.checker.equal_bytes(INPUT * 100, fl.read_bytes(inp), what + ": input untouched", result)
    mount_tmpfs(s.path("no-inode"), "size=64k,nr_inodes=1")
    result = s.run("extract", "--contains", "keep", inp, s.path("no-inode", "m.txt"))
    s.expect_failure("extract, no inode for the result file", result,
                     fl.writer_error(s.path("no-inode", "m.txt"), "I/O error 28", errno.ENOSPC))

    # A result file that is the input, on a disk without room for the result: the input keeps
    # every line, and the writer's message says why.
    content = numbered(3400, b"\n")
    path = write(s.path("small", "list.txt"), content)
    for command, outs in (("extract", [path]), ("separate", [path, s.path("u.txt")])):
        what = "%s into its own input on a full disk" % command
        result = s.run(command, "--contains", "line", path, *outs)
        s.expect_failure(what, result, fl.writer_error(path, "I/O error 28", errno.ENOSPC))
        s.checker.equal_bytes(content, fl.read_bytes(path), what + ": the input keeps every line",
                              result)
        s.checker.check(not fl.temporaries(s.path("small")), what + ": no temporary file left",
                        result)

    # A disk that fills while a result file is written: it keeps the whole blocks written before.
    mount_tmpfs(s.path("some-room"), "size=64k")
    big = write(s.path("big.txt"), INPUT * 5000)
    result = s.run("extract", "--starts-with", "keep", big, s.path("some-room", "m.txt"))
    s.expect_failure("extract onto a disk that fills", result,
                     fl.writer_error(s.path("some-room", "m.txt"), "I/O error 28", errno.ENOSPC))
    partial = fl.read_bytes(s.path("some-room", "m.txt"))
    s.checker.check(partial and len(partial) % 128 == 0 and (MATCHED * 5000).startswith(partial),
                    "the result file holds whole 128-byte blocks of the result", result,
                    "%d bytes" % len(partial))


def read_only(s):
    mount_tmpfs(s.path("ro"), "size=64k")
    path = write(s.path("ro", "list.txt"))
    inp = write(s.path("ro", "in.txt"), INPUT)
    existing = write(s.path("ro", "old-result.txt"), b"earlier result\r\n")
    subprocess.run(["mount", "-o", "remount,ro", s.path("ro")], check=True)

    s.expect_dedup_refused("dedup on a read-only filesystem", path,
                           fl.named_error("Cannot create file " + path, errno.EROFS))
    for outs in (["ro/new.txt"], ["ro/old-result.txt"], ["u.txt", "ro/new.txt"]):
        command = "extract" if len(outs) == 1 else "separate"
        what = "%s into %s on a read-only filesystem" % (command, outs[-1])
        result = s.run(command, "--starts-with", "keep", inp, *[s.path(o) for o in outs])
        s.expect_failure(what, result,
                         fl.writer_error(s.path(outs[-1]), "File access denied", errno.EROFS))
    s.checker.equal_bytes(b"earlier result\r\n", fl.read_bytes(existing),
                          "a result file on a read-only filesystem is not emptied")
    # Reading from a read-only filesystem is fine.
    result = s.run("extract", "--starts-with", "keep", inp, s.path("out.txt"))
    s.checker.check(result.status == 0 and fl.read_bytes(s.path("out.txt")) == MATCHED,
                    "extract reads its input from a read-only filesystem", result)


# --- chattr +i ----------------------------------------------------------------------------------

def chattr(flag, path):
    return subprocess.run(["chattr", flag, path], stdout=subprocess.DEVNULL,
                          stderr=subprocess.PIPE, check=False)


def immutable(s):
    if not fl.is_root() or not shutil.which("chattr"):
        fl.skip("chattr +i needs root and chattr")
    probe = write(s.path("probe"), b"")
    attempt = chattr("+i", probe)
    if attempt.returncode != 0:
        fl.skip("this filesystem (%s) refuses chattr +i: %s"
                % (s.folder, attempt.stderr.decode(errors="replace").strip()))
    chattr("-i", probe)
    os.unlink(probe)
    locked_file = write(s.path("frozen.txt"))
    os.mkdir(s.path("frozen-folder"))
    in_frozen = write(s.path("frozen-folder", "list.txt"))
    result_in_frozen = write(s.path("frozen-folder", "result.txt"), b"earlier\r\n")
    inp = write(s.path("in.txt"), INPUT)
    try:
        chattr("+i", locked_file)
        chattr("+i", s.path("frozen-folder"))
        s.expect_dedup_refused("dedup of an immutable file", locked_file,
                               fl.named_error("Cannot create file " + locked_file, errno.EPERM))
        s.expect_rewritten_in_place("dedup in an immutable folder", in_frozen, (0, 0))
        result = s.run("extract", "--starts-with", "keep", inp, locked_file)
        s.expect_failure("extract onto an immutable file", result,
                         fl.writer_error(locked_file, "File access denied", errno.EPERM))
        s.checker.equal_bytes(OLD, fl.read_bytes(locked_file), "the immutable file is unchanged")
        new_in_frozen = s.path("frozen-folder", "new.txt")
        result = s.run("extract", "--starts-with", "keep", inp, new_in_frozen)
        s.expect_failure("extract creating a file in an immutable folder", result,
                         fl.writer_error(new_in_frozen, "File access denied", errno.EPERM))
        # An existing file in an immutable folder can still be rewritten in place.
        result = s.run("separate", "--starts-with", "keep", inp, result_in_frozen,
                       s.path("u.txt"))
        s.checker.check(result.status == 0 and result.out == b"2 1\n",
                        "separate into an existing file of an immutable folder succeeds", result)
        s.checker.equal_bytes(MATCHED, fl.read_bytes(result_in_frozen),
                              "separate rewrote the file in the immutable folder", result)
        s.checker.check(sorted(os.listdir(s.path("frozen-folder"))) == ["list.txt", "result.txt"],
                        "the immutable folder gained no entry")
        s.checker.equal_bytes(OLD, fl.read_bytes(locked_file), "the immutable file is unchanged")
    finally:
        chattr("-i", locked_file)
        chattr("-i", s.path("frozen-folder"))


# --- the unprivileged user ----------------------------------------------------------------------

def unprivileged(s):
    if not fl.is_root() or not shutil.which("setpriv"):
        fl.skip("switching to the unprivileged user needs root and setpriv")
    probe = subprocess.run(["setpriv", "--reuid=%d" % NOBODY, "--regid=%d" % NOBODY,
                            "--clear-groups", "--", "true"], stderr=subprocess.PIPE, check=False)
    if probe.returncode != 0:
        fl.skip("setpriv cannot switch users here: %s" % probe.stderr.decode(errors="replace"))
    # A copy of the tool the unprivileged user can surely reach and run.
    tool = s.path("tovrin-lines")
    shutil.copy(s.tool, tool)
    os.chmod(tool, 0o755)
    s.tool = tool
    s.prefix = ["setpriv", "--reuid=%d" % NOBODY, "--regid=%d" % NOBODY, "--clear-groups", "--"]
    # The leak checker's suppressions file may lie where the unprivileged user cannot read it;
    # the tool needs none.
    s.env = {k: v for k, v in s.env.items() if k != "LSAN_OPTIONS"}

    own = s.path("own")
    os.mkdir(own)
    os.chown(own, NOBODY, NOBODY)
    mine = write(os.path.join(own, "list.txt"))
    os.chown(mine, NOBODY, NOBODY)
    s.expect_dedup_done("the user's own file in the user's own folder", mine)

    theirs = write(s.path("root-file.txt"), mode=0o644)
    s.expect_dedup_refused("dedup of a file the user may only read", theirs,
                           fl.named_error("Cannot create file " + theirs, errno.EACCES))
    # Where the new file could not keep the owner, or the folder takes no new entry, or the file
    # has other names, it is rewritten in place. With no usable home, the recovery file goes to
    # a private folder in $TMPDIR; one that somebody else placed there is passed over.
    squatted = os.path.join(s.env["TMPDIR"], "tovrin-recovery-%d" % NOBODY)
    os.mkdir(squatted, 0o777)
    open_file = write(s.path("open-file.txt"), mode=0o666)
    s.expect_rewritten_in_place("a writable file in a folder the user cannot write", open_file,
                                (0, 0))
    s.checker.check(os.listdir(s.env["TMPDIR"]) == [os.path.basename(squatted)]
                    and not os.listdir(squatted),
                    "the folder another user placed in $TMPDIR is left alone, and the one the "
                    "run made instead is gone", detail="%r" % os.listdir(s.env["TMPDIR"]))
    os.rmdir(squatted)
    os.mkdir(s.path("sticky"))
    os.chmod(s.path("sticky"), 0o1777)
    sticky = write(s.path("sticky", "shared.txt"), mode=0o646)
    s.expect_rewritten_in_place("another user's writable file in a sticky folder", sticky, (0, 0))
    ours = os.path.join(s.env["TMPDIR"], "tovrin-recovery-%d" % NOBODY)
    st = os.lstat(ours)
    s.checker.check(st.st_uid == NOBODY and fl.mode_bits(ours) == 0o700 and not os.listdir(ours),
                    "the recovery folder in $TMPDIR is the user's, private, and empty")
    group_file = write(os.path.join(own, "group.txt"), mode=0o664)
    os.chown(group_file, NOBODY, 0)  # a group the user is not in
    s.expect_rewritten_in_place("the user's file of another group", group_file, (NOBODY, 0))
    linked = write(os.path.join(own, "linked.txt"))
    os.chown(linked, NOBODY, NOBODY)
    os.link(linked, os.path.join(own, "other-name.txt"))
    s.expect_rewritten_in_place("a file with two names", linked, (NOBODY, NOBODY))
    s.checker.equal_bytes(NEW, fl.read_bytes(os.path.join(own, "other-name.txt")),
                          "its other name has the new bytes as well")
    locked_folder = s.path("locked-folder")
    os.mkdir(locked_folder, 0o755)
    nobodys = write(os.path.join(locked_folder, "list.txt"))
    os.chown(nobodys, NOBODY, NOBODY)
    s.expect_rewritten_in_place("the user's file in a folder the user cannot write", nobodys,
                                (NOBODY, NOBODY))
    secret = write(s.path("secret.txt"), mode=0o600)
    s.expect_dedup_refused("dedup of a file the user cannot read", secret,
                           fl.named_error("Cannot open file " + secret, errno.EACCES), counts=b"")

    # Sorting in runs with $TMPDIR missing, or a folder the user cannot write: refused with the
    # folder and the reason, the user's own file unchanged.
    for tmp, reason in ((s.path("no-such-folder"), "No such file or directory"),
                        (s.folder, "Permission denied")):
        s.expect_dedup_refused("dedup in runs, $TMPDIR %s" % reason.lower(), mine,
                               "Cannot create a temporary file in %s: %s" % (tmp, reason),
                               counts=b"", content=NEW, options=["--memory", "1b"],
                               env={"TMPDIR": tmp})

    inp = write(s.path("in.txt"), INPUT)
    result = s.run("extract", "--starts-with", "keep", inp, theirs)
    s.expect_failure("extract onto a file the user may only read", result,
                     fl.writer_error(theirs, "File access denied", errno.EACCES))
    s.checker.equal_bytes(OLD, fl.read_bytes(theirs), "that file is not emptied", result)
    result = s.run("separate", "--starts-with", "keep", inp, os.path.join(own, "m.txt"),
                   s.path("new.txt"))
    s.expect_failure("separate creating a file in a folder the user cannot write", result,
                     fl.writer_error(s.path("new.txt"), "File access denied", errno.EACCES))
    s.checker.check(not os.path.exists(s.path("new.txt")), "no file was created there", result)
    result = s.run("extract", "--starts-with", "keep", secret, os.path.join(own, "m.txt"))
    s.expect_failure("extract from a file the user cannot read", result,
                     fl.named_error("Cannot open file " + secret, errno.EACCES))


# --- another process holds the file ------------------------------------------------------------

def hold(path, lock_type, flags=os.O_RDWR):
    """Opens `path` and takes an open file description lock over all of it; gives the fd."""
    fd = os.open(path, flags)
    fcntl.fcntl(fd, F_OFD_SETLK, struct.pack("hhqqi4x", lock_type, os.SEEK_SET, 0, 0, 0))
    return fd


def locked(s):
    path = write(s.path("list.txt"))
    fd = hold(path, fcntl.F_WRLCK)
    try:
        s.expect_dedup_refused("dedup of a file a writer holds", path,
                               fl.named_error("Cannot open file " + path, errno.EAGAIN),
                               counts=b"")
    finally:
        os.close(fd)
    fd = hold(path, fcntl.F_RDLCK, os.O_RDONLY)
    try:
        s.expect_dedup_refused("dedup of a file a reader holds", path,
                               fl.named_error("Cannot create file " + path, errno.EAGAIN))
    finally:
        os.close(fd)
    s.expect_dedup_done("dedup once the lock is released", path)

    inp = write(s.path("in.txt"), INPUT)
    held = write(s.path("held.txt"), b"another program's data\r\n")
    fd = hold(held, fcntl.F_WRLCK)
    try:
        for command, outs in (("extract", [held]), ("separate", [s.path("m.txt"), held])):
            result = s.run(command, "--starts-with", "keep", inp, *outs)
            s.expect_failure(command + " into a file a writer holds", result,
                             fl.writer_error(held, "I/O error 11", errno.EAGAIN))
            s.checker.equal_bytes(b"another program's data\r\n", fl.read_bytes(held),
                                  command + ": the held file is not emptied", result)
        result = s.run("extract", "--starts-with", "keep", held, s.path("m2.txt"))
        s.expect_failure("extract from a file a writer holds", result,
                         fl.named_error("Cannot open file " + held, errno.EAGAIN))
        s.checker.check(not os.path.exists(s.path("m2.txt")), "no result file was created",
                        result)
    finally:
        os.close(fd)


# --- a write cut short --------------------------------------------------------------------------

# Runs a command with SIGXFSZ ignored (an ignored signal stays ignored across exec), so that a write
# past the file size limit fails with EFBIG instead of ending the process.
IGNORE_XFSZ = ("import os, signal, sys; signal.signal(signal.SIGXFSZ, signal.SIG_IGN); "
               "os.execvp(sys.argv[1], sys.argv[1:])")


def size_limit(s):
    if not shutil.which("prlimit"):
        fl.skip("prlimit is missing")
    # The command line writes 64 KiB blocks: the limit lies inside the second one, so the write
    # that crosses it is cut short.
    block = 64 * 1024
    limit = block + 1000
    s.prefix = [sys.executable, "-c", IGNORE_XFSZ, "prlimit", "--fsize=%d" % limit, "--"]
    inp = write(s.path("in.txt"), INPUT * 20000)
    for command, outs in (("extract", ["m.txt"]), ("separate", ["m.txt", "u.txt"])):
        what = "%s past a file size limit" % command
        result = s.run(command, "--starts-with", "keep", inp, *[s.path(o) for o in outs])
        s.expect_failure(what, result,
                         fl.writer_error(s.path("m.txt"), "I/O error %d" % errno.EFBIG, errno.EFBIG))
        s.checker.equal_bytes((MATCHED * 20000)[:limit // block * block],
                              fl.read_bytes(s.path("m.txt")),
                              what + ": the result keeps the whole blocks before the limit",
                              result)


# --- symbolic links -----------------------------------------------------------------------------

def links(s):
    os.mkdir(s.path("data"))
    os.mkdir(s.path("links"))
    target = write(s.path("data", "list.txt"), mode=0o640)
    link = s.path("links", "list-link")
    os.symlink("../data/list.txt", link)
    chain = s.path("links", "chain")
    os.symlink("list-link", chain)
    s.expect_dedup_done("dedup through a relative link", link)
    s.checker.check(os.path.islink(link) and os.readlink(link) == "../data/list.txt",
                    "the link survives, naming the same target")
    s.checker.check(fl.mode_bits(target) == 0o640, "the target's mode is kept")
    s.checker.check(not fl.temporaries(s.path("data")) and not fl.temporaries(s.path("links")),
                    "no temporary file in either folder")
    write(target)
    s.expect_dedup_done("dedup through a chain of two links", chain)
    s.checker.check(os.path.islink(chain) and os.path.islink(link), "both links survive")

    dangling = s.path("links", "dangling")
    os.symlink("../data/missing.txt", dangling)
    s.expect_dedup_refused("dedup of a dangling link", dangling,
                           fl.named_error("Cannot open file " + dangling, errno.ENOENT),
                           counts=b"")
    s.checker.check(not os.path.exists(s.path("data", "missing.txt")),
                    "the dangling link's target is not created")

    loop_a, loop_b = s.path("links", "loop-a"), s.path("links", "loop-b")
    os.symlink("loop-b", loop_a)
    os.symlink("loop-a", loop_b)
    s.expect_dedup_refused("dedup of a link loop", loop_a,
                           fl.named_error("Cannot open file " + loop_a, errno.ELOOP), counts=b"")
    inp = write(s.path("in.txt"), INPUT)
    result = s.run("extract", "--starts-with", "keep", loop_a, s.path("m.txt"))
    s.expect_failure("extract from a link loop", result,
                     fl.named_error("Cannot open file " + loop_a, errno.ELOOP))
    result = s.run("extract", "--starts-with", "keep", inp, loop_a)
    s.expect_failure("extract onto a link loop", result,
                     fl.writer_error(loop_a, "I/O error %d" % errno.ELOOP, errno.ELOOP))
    s.checker.check(os.readlink(loop_a) == "loop-b", "the loop is left as it was", result)

    # A result written through a dangling link creates the file it names; the link stays.
    result = s.run("separate", "--starts-with", "keep", inp, dangling, s.path("u.txt"))
    s.checker.check(result.status == 0 and result.out == b"2 1\n",
                    "separate through a dangling link succeeds", result)
    s.checker.equal_bytes(MATCHED, fl.read_bytes(s.path("data", "missing.txt")),
                          "the dangling link's target now holds the result", result)
    s.checker.check(os.path.islink(dangling), "the link stays a link", result)


# --- a folder's default access list ------------------------------------------------------------

def acl(s):
    """A file without an access list, in a folder whose default list lets the unprivileged user
    in, gets none from the write-back, in both of its ways (and when extract writes into its own
    input); a file with a list of its own keeps exactly that one."""
    if not fl.is_root() or not shutil.which("setfacl") or not shutil.which("runuser"):
        fl.skip("access lists as another user need root, setfacl and runuser")
    folder = s.path("shared")
    os.mkdir(folder, 0o755)
    granted = subprocess.run(["setfacl", "-d", "-m", "u:nobody:rwx", folder],
                             stderr=subprocess.PIPE, check=False)
    if granted.returncode != 0:
        fl.skip("this filesystem takes no access lists: %s"
                % granted.stderr.decode(errors="replace").strip())

    def reads_as_nobody(path):
        return subprocess.run(["runuser", "-u", "nobody", "--", "cat", path],
                              stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL,
                              check=False).returncode == 0

    def access_list(path):
        return subprocess.run(["getfacl", "-cp", path], stdout=subprocess.PIPE,
                              check=True).stdout

    # The reader must reach the folder at all: a folder on its path closed to others (a chroot
    # made by mktemp, a private home) leaves nothing to tell apart.
    probe = write(os.path.join(folder, "probe.txt"), mode=0o644)
    reachable = reads_as_nobody(probe)
    os.unlink(probe)
    if not reachable:
        fl.skip("the unprivileged user cannot reach %s (a folder on its path is closed)" % folder)

    cases = [("dedup, exchanged", ["dedup"], False), ("dedup, rewritten in place", ["dedup"], True),
             ("extract into its input", ["extract", "--contains", "a"], False),
             ("extract into its input, in place", ["extract", "--contains", "a"], True)]
    for what, args, hard_link in cases:
        for own_list in (False, True):
            label = what + (", with a list of its own" if own_list else "")
            path = write(os.path.join(folder, "list.txt"), mode=0o640)
            # A file made before the folder got its list, as an existing file is.
            subprocess.run(["setfacl", "-b", path], check=True)
            if own_list:
                subprocess.run(["setfacl", "-m", "u:nobody:r", path], check=True)
            os.chmod(path, 0o640)
            if hard_link:
                os.link(path, os.path.join(folder, "second.txt"))
            before = access_list(path)
            s.checker.check(reads_as_nobody(path) == own_list,
                            label + ": the fixture gives the reader access exactly with a list")
            argv = args + [path] + ([path] if args[0] == "extract" else [])
            result = s.run(*argv)
            s.checker.check(result.status == 0 and result.err == b"", label + ": succeeds",
                            result)
            s.checker.check(reads_as_nobody(path) == own_list,
                            label + ": the unprivileged user reads the file exactly when its own "
                            "list lets it", result)
            s.checker.equal_bytes(before, access_list(path), label + ": the same access list",
                                  result)
            s.checker.check(fl.mode_bits(path) == 0o640, label + ": mode 0640 kept", result)
            for name in os.listdir(folder):
                os.unlink(os.path.join(folder, name))


# --- kills -------------------------------------------------------------------------------------

def traced_env(s):
    """The scenario's environment for a run under strace, where LeakSanitizer cannot work."""
    return dict(s.env, ASAN_OPTIONS="detect_leaks=0:abort_on_error=1")


def kills(s):
    """A result file that is the input holds its old or its whole new content after a kill or a
    Ctrl-C at any moment; a kill while a recovery copy is made leaves it under a name that says it
    is incomplete."""
    lines = [b"line %07d %s" % (i, b"keep" if i % 3 else b"drop") for i in range(600000)]
    old = b"\n".join(lines) + b"\n"
    new = b"".join(l + b"\r\n" for l in lines if l.endswith(b"keep"))
    path = s.path("list.txt")

    def recoveries():
        return [f for f in s.recovery_files() if os.path.basename(f).startswith("list.txt")]

    def argv():
        return [s.tool, "extract", "--contains", "keep", path, path]

    write(path, old)
    started = time.monotonic()
    clean = s.run(*argv()[1:])
    took = time.monotonic() - started
    s.checker.check(clean.status == 0 and fl.read_bytes(path) == new, "extract into its input",
                    clean)
    outcomes = {"old": 0, "new": 0}
    for hard_link in (False, True):
        for i in range(12):
            write(path, old)
            second = s.path("second.txt")
            if os.path.lexists(second):
                os.unlink(second)
            if hard_link:
                os.link(path, second)
            sig = signal.SIGINT if i % 3 == 2 else signal.SIGKILL
            what = "%s after %d%% of a run%s" % (signal.Signals(sig).name, 8 * i + 4,
                                                   " in place" if hard_link else "")
            proc = subprocess.Popen(argv(), env=s.env, cwd=s.folder, stdout=subprocess.DEVNULL,
                                    stderr=subprocess.DEVNULL)
            time.sleep(took * (8 * i + 4) / 100)
            proc.send_signal(sig)
            proc.wait(timeout=fl.TIMEOUT)
            content = fl.read_bytes(path)
            whole = content in (old, new)
            if whole:
                outcomes["old" if content == old else "new"] += 1
            kept = [f for f in recoveries() if fl.read_bytes(f) == old
                    and not f.endswith(".incomplete")]
            s.checker.check(whole or (hard_link and kept),
                            what + ": the input holds its old or its new lines, or a recovery "
                            "file its old ones", detail=fl.byte_diff(old, content))
            for f in recoveries():
                os.unlink(f)
            for leftover in fl.temporaries(s.folder):
                data = fl.read_bytes(os.path.join(s.folder, leftover))
                s.checker.check(data in (old, new), what + ": a temporary file holds whole "
                                "old or new bytes")
                os.unlink(os.path.join(s.folder, leftover))
    print("kills and Ctrl-C: %d left the old lines, %d the new ones" % (outcomes["old"],
                                                                      outcomes["new"]))

    # Kills at writes of the recovery copy (1 MiB each) of a file with two names: every copy
    # that has a final name holds all the old bytes.
    if not fl.strace_available():
        fl.skip("strace cannot trace here (no ptrace permission?)")
    big = old[:6 << 20]
    log = s.path("run.log")
    write(path, big)
    if not os.path.lexists(s.path("second.txt")):
        os.link(path, s.path("second.txt"))
    _, calls = fl.run_traced([s.tool, "dedup", path], log, env=traced_env(s))
    writes = [i + 1 for i, c in enumerate(c for c in calls if c.name == "write")]
    cut = 0
    for n in writes[::2]:
        write(path, big)
        for f in recoveries():
            os.unlink(f)
        result, _ = fl.run_traced([s.tool, "dedup", path], log,
                                  inject=["write:signal=SIGKILL:when=%d" % n],
                                  env=traced_env(s))
        for f in recoveries():
            data = fl.read_bytes(f)
            if f.endswith(".incomplete"):
                cut += 1
                s.checker.check(big.startswith(data) and fl.read_bytes(path) == big,
                                "kill at write %d: an incomplete copy is part of the old bytes, "
                                "the file untouched" % n, result)
            else:
                s.checker.equal_bytes(big, data, "kill at write %d: a recovery file under its "
                                      "final name holds all the old bytes" % n, result)
    s.checker.check(cut > 0, "some kill struck while the copy was made")
    print("kills during the recovery copy: %d left an incomplete copy" % cut)


# --- another program changes the file ----------------------------------------------------------

def tool_pid(tracer, tool):
    """The process of `tool` that strace started, once it runs the tool."""
    deadline = time.monotonic() + fl.TIMEOUT
    while time.monotonic() < deadline and tracer.poll() is None:
        pending = [tracer.pid]
        while pending:
            pid = pending.pop()
            try:
                with open("/proc/%d/cmdline" % pid, "rb") as f:
                    if f.read().split(b"\0")[0] == os.fsencode(tool) and pid != tracer.pid:
                        return pid
                for task in os.listdir("/proc/%d/task" % pid):
                    with open("/proc/%d/task/%s/children" % (pid, task)) as f:
                        pending += [int(c) for c in f.read().split()]
            except OSError:
                pass
        time.sleep(0.002)
    return None


def holds_new_content(pid, folder):
    """Whether the process has the write-back's new file in `folder` open."""
    try:
        for fd in os.listdir("/proc/%d/fd" % pid):
            target = os.readlink("/proc/%d/fd/%s" % (pid, fd))
            name = target[len(folder) + 1:] if target.startswith(folder + "/") else "/"
            if "/" not in name and (name.startswith("#") or name.startswith(".tovrin-")):
                return True
    except OSError:
        pass
    return False


def changed(s):
    """The new content is written, and its flush held back for a while: another program saves
    over the file or appends a line meanwhile. The command fails with its message and leaves the
    other program's version as it is."""
    if not fl.strace_available():
        fl.skip("strace cannot trace here (no ptrace permission?)")
    old = b"".join(b"name %06d\n" % (i * 7919 % 100000) for i in range(100000))
    path = s.path("list.txt")
    os.mkdir(s.path("runs"))
    message = ("tovrin-lines: Cannot replace file %s: another program changed it while it was "
               "being processed\n" % path).encode()
    for way, options in (("in memory", []),
                         ("in runs", ["--memory", "200K", "--temporary-directory",
                                      s.path("runs")])):
        for change in ("save", "append"):
            what = "dedup %s, %s while it writes back" % (way, change)
            write(path, old)
            argv = ["strace", "-f", "-qq", "-o", "/dev/null", "-e",
                    "inject=fsync:delay_enter=1500000", s.tool, "dedup"] + options + [path]
            tracer = subprocess.Popen(argv, env=traced_env(s), cwd=s.folder,
                                      stdout=subprocess.PIPE, stderr=subprocess.PIPE)
            pid = tool_pid(tracer, s.tool)
            deadline = time.monotonic() + fl.TIMEOUT
            while (pid is not None and tracer.poll() is None and time.monotonic() < deadline
                   and not holds_new_content(pid, s.folder)):
                time.sleep(0.002)
            if change == "save":
                write(path + ".new", b"saved by an editor\n")
                os.rename(path + ".new", path)
                expected = b"saved by an editor\n"
            else:
                with open(path, "ab") as f:
                    f.write(b"appended\n")
                expected = old + b"appended\n"
            out, err = tracer.communicate(timeout=fl.TIMEOUT)
            result = fl.Result(argv, tracer.returncode, out, err)
            s.checker.check(result.status == 1, what + ": exit status 1", result)
            s.checker.equal_bytes(message, result.err, what + ": the message says so", result)
            s.checker.equal_bytes(expected, fl.read_bytes(path),
                                  what + ": the other program's version stays", result)
            s.checker.check(not fl.temporaries(s.folder), what + ": no temporary file left",
                            result)


SCENARIOS = {"immutable": immutable, "acl": acl, "kills": kills, "changed": changed, "unprivileged": unprivileged, "locked": locked,
             "links": links, "size-limit": size_limit, "full-disk-inside": full_disk,
             "read-only-inside": read_only}


def main():
    tool, scenario = fl.require_tool(sys.argv[1]), sys.argv[2]
    if scenario in ("full-disk", "read-only"):
        return in_namespace(tool, scenario)
    checker = fl.Checker(scenario)
    folder = fl.make_test_dir(scenario.replace("-inside", ""))
    # Recovery files go to the test's own folders: a state folder only its owner may write, and
    # a temporary folder anyone may, sticky as /tmp is.
    env = fl.tool_env({"XDG_STATE_HOME": os.path.join(folder, "state"),
                       "TMPDIR": os.path.join(folder, "tmp")})
    os.mkdir(env["XDG_STATE_HOME"], 0o755)
    os.mkdir(env["TMPDIR"])
    os.chmod(env["TMPDIR"], 0o1777)
    try:
        SCENARIOS[scenario](Scenario(tool, checker, folder, env))
    finally:
        if scenario.endswith("-inside"):
            unmount_all(folder)
        fl.remove_tree(folder)
    return checker.report()


if __name__ == "__main__":
    sys.exit(main())
