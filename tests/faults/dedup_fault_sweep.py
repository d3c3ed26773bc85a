#!/usr/bin/env python3
"""Remove-duplicates under injected system-call failures: no failure loses the file.

usage: dedup_fault_sweep.py TOOL sweep [K/N]
                                         every call of every swept system call fails in turn
                                           (EIO, ENOSPC, SIGKILL), in each way of writing back;
                                           K/N sweeps only the K-th of N shares of those ways,
                                           so that the shares can run side by side
       dedup_fault_sweep.py TOOL order   the order of the write-back's calls in a clean run

After every injected run the file holds exactly its old or its new bytes (the new ones exactly
when a rename or exchange completed), its permission bits, owner and extended attributes are
those it had, the exit status is 0 exactly when the new bytes are in place, and the message names
the failure. A temporary file may stay behind only after a kill that struck while a temporary
name was linked in the folder (see KILL_WINDOW below), and it then holds exactly the old or the
new bytes.

On the rewrite in place (a file with a second hard link) a kill may leave the file part written,
but only after its old bytes are flushed to a recovery file, which then holds them; an error puts
the old bytes back and leaves no recovery file; and when putting them back fails as well, the
message names the recovery file.

One variant sorts in runs (a budget of one byte): its unnamed run files must never outlive the
run, whatever call fails or is killed while they are written, read and merged.

A recovery file takes its final name only once it is whole and flushed: a kill while it is copied
leaves at most a file named `….incomplete`, and every file under a final name holds the old bytes.

Two variants write the result of `extract` into its own input, which goes through the same
write-back: the same promises, with the result writer's messages ("I/O error 5") and no counts
printed before the file is replaced.
"""

import errno
import os
import sys

import faultlib as fl
import writeback_calls as wb

SWEPT_CALLS = ["openat", "newfstatat", "fcntl", "read", "write", "fsync", "fchown", "fchmod",
               "flistxattr", "fgetxattr", "fsetxattr", "linkat", "renameat2", "renameat",
               "close", "unlinkat", "mkdirat", "pwrite64", "ftruncate", "pread64"]
FAULTS = [("EIO", "error=EIO"), ("ENOSPC", "error=ENOSPC"), ("SIGKILL", "signal=SIGKILL")]

OLD = (b"pear\nApple\nbanana\r\napple\nCherry\npear\r\n\nBanana\n"
       b"\xe4\xb8\xad\xe6\x96\x87\n\xc6\xbb\xb9\xfb\nzebra")
FILE_MODE = 0o604  # an unusual mode, so a temporary file's default 0600 would show
XATTR = ("user.tovrin-origin", b"fault sweep")

# The roles at which a kill leaves a temporary name in the folder: after it was linked and before
# it was renamed over the target or unlinked. The old or the new bytes are then in the target and
# the other ones in the temporary file.
KILL_WINDOW = ["close-temp", "exchange", "check-swapped", "link-backup", "check-backup", "rename",
               "sync-folder-exchanged", "sync-folder-renamed", "unlink-old"]

INCOMPLETE = ".incomplete"  # the suffix of a recovery file still being copied

# The write-back's messages, as the result writer gives them when extract writes into its input.
WRITER_FOR = {wb.CANNOT_CREATE: "writer", wb.STREAM_WRITE: "writer"}


class Variant:
    """One way the write-back can go, and the fixture that makes it go that way."""

    def __init__(self, name, root_only=False, owner=None, xattr=False, inject=(), skip_calls=(),
                 hard_link=False, runs=False, extract=False):
        self.name = name
        self.extract = extract  # extract --contains a FILE FILE: the result replaces the input
        self.hard_link = hard_link  # a second name, so the file is rewritten in place
        self.runs = runs  # sorts in runs, in a temporary folder of its own
        self.root_only = root_only
        self.owner = owner
        self.xattr = xattr
        self.inject = list(inject)
        self.skip_calls = set(skip_calls)


def recovery_folder(env):
    return os.path.join(env["XDG_STATE_HOME"], "tovrin", "recovery")


def recovery_files(env):
    """The recovery files in the state folder and in the $TMPDIR fallback."""
    found = []
    for folder in (recovery_folder(env), env["TMPDIR"]):
        for top, _dirs, files in os.walk(folder):
            found += [os.path.join(top, f) for f in files]
    return sorted(found)


def second_name(path):
    return path + ".second"


def prepare(path, variant, env):
    folder = os.path.dirname(path)
    for leftover in fl.temporaries(folder):
        os.unlink(os.path.join(folder, leftover))
    for leftover in recovery_files(env):
        os.unlink(leftover)
    if os.path.lexists(second_name(path)):
        os.unlink(second_name(path))
    fl.write_bytes(path, OLD, FILE_MODE)
    if variant.hard_link:
        os.link(path, second_name(path))
    if variant.owner is not None:
        os.chown(path, *variant.owner)
    if variant.xattr:
        os.setxattr(path, XATTR[0], XATTR[1])


def identity(path):
    st = os.lstat(path)
    attrs = {}
    try:
        for name in os.listxattr(path):
            if name.startswith("user."):
                attrs[name] = os.getxattr(path, name)
    except OSError:
        pass
    return (oct(st.st_mode), st.st_uid, st.st_gid, attrs)


def variants(folder, checker):
    plain = Variant("exchange, same owner")
    result = [plain]
    probe = os.path.join(folder, "probe")
    fl.write_bytes(probe, b"")
    try:
        os.setxattr(probe, XATTR[0], XATTR[1])
        xattr_ok = True
    except OSError as e:
        xattr_ok = False
        checker.note("note: no user extended attributes in %s (%s); fsetxattr is not swept"
                     % (folder, e))
    os.unlink(probe)
    if fl.is_root():
        # Root writing back a file of another owner must hand the new file to that owner.
        result.append(Variant("exchange, other owner and attributes", owner=(65534, 65534),
                              xattr=xattr_ok))
    elif xattr_ok:
        result.append(Variant("exchange, attributes", xattr=True))
    else:
        checker.note("note: not root: fchown is not swept")
    # The two fallbacks: a filesystem without unnamed temporary files, one without exchange.
    result.append(Variant("named temporary file", inject=["openat:error=EOPNOTSUPP:when={tmpfile}"],
                          skip_calls=["openat"]))
    result.append(Variant("plain rename", inject=["renameat2:error=EINVAL:when=1"],
                          skip_calls=["renameat2"]))
    result.append(Variant("in place, hard link", hard_link=True))
    result.append(Variant("sorted runs", runs=True))
    result.append(Variant("extract into its input", extract=True))
    result.append(Variant("extract into its input in place", hard_link=True, extract=True))
    return result


def runs_folder(folder):
    return os.path.join(folder, "runs")


def command(tool, path, variant):
    if variant.extract:
        return [tool, "extract", "--contains", "a", path, path]
    if not variant.runs:
        return [tool, "dedup", path]
    return [tool, "dedup", "--memory", "1b", "--temporary-directory",
            runs_folder(os.path.dirname(path)), path]


def clean_run(tool, folder, path, variant, env):
    """A run with only the variant's own injections, resolved to concrete call numbers."""
    log = os.path.join(folder, "..", os.path.basename(folder) + ".clean.log")
    inject = [r.replace("when={tmpfile}", "when=1") for r in variant.inject]
    if any("{tmpfile}" in r for r in variant.inject):
        # Find which openat creates the unnamed temporary file.
        prepare(path, variant, env)
        _, calls = fl.run_traced(command(tool, path, variant), log, env=env, cwd=folder)
        openats = [c for c in calls if c.name == "openat"]
        number = next((i + 1 for i, c in enumerate(openats) if "O_TMPFILE" in c.args), 0)
        inject = [r.replace("{tmpfile}", str(number)) for r in variant.inject]
    prepare(path, variant, env)
    result, calls = fl.run_traced(command(tool, path, variant), log, inject=inject, env=env,
                                  cwd=folder)
    os.unlink(log)
    return inject, result, calls


def sweep_variant(tool, root, variant, checker, env, tally):
    folder = os.path.join(root, variant.name.replace(" ", "-").replace(",", ""))
    os.mkdir(folder)
    os.chmod(folder, 0o755)
    if variant.runs:
        os.mkdir(runs_folder(folder))
    name = "list.txt"
    path = os.path.join(folder, name)
    log = os.path.join(root, "run.log")

    base_inject, clean, calls = clean_run(tool, folder, path, variant, env)
    if not checker.check(clean.status == 0 and calls, "[%s] clean run succeeds" % variant.name,
                         clean):
        return
    new = fl.read_bytes(path)
    counts = clean.out
    before = None
    prepare(path, variant, env)
    before = identity(path)
    checker.check(new != OLD and new.endswith(b"\r\n"), "[%s] the clean run rewrote the file"
                  % variant.name, clean)
    per_call = {}
    for call in calls:
        per_call[call.name] = per_call.get(call.name, 0) + 1

    if variant.hard_link and not variant.extract:
        restore_fails_too(tool, root, variant, checker, env, calls, path, counts)

    for syscall in SWEPT_CALLS:
        if syscall in variant.skip_calls or syscall not in per_call:
            continue
        for fault, action in FAULTS:
            n = 0
            while True:
                n += 1
                prepare(path, variant, env)
                rule = "%s:%s:when=%d" % (syscall, action, n)
                result, run_calls = fl.run_traced(command(tool, path, variant), log,
                                                  inject=base_inject + [rule], env=env, cwd=folder)
                what = "[%s] %s at %s call %d" % (variant.name, fault, syscall, n)
                hit = find_hit(run_calls, syscall, fault, result)
                if hit is None:
                    # Past the last call: the run must simply succeed.
                    checker.check(result.status == 0 and fl.read_bytes(path) == new,
                                  what + ": no call left to fail, the run completes", result)
                    break
                if action.startswith("error") and fl.sanitizer_probe(run_calls, hit):
                    tally["sanitizer_probe"] += 1
                    continue
                tally["runs"] += 1
                check_run(checker, what, result, run_calls, hit, path, folder, before, new, counts,
                          fault, tally, tool, env, variant)
                if variant.runs:
                    left = os.listdir(runs_folder(folder))
                    checker.check(not left, what + ": no run file remains", result,
                                  "left: %r" % left)
                if n > per_call[syscall] + 5:
                    checker.check(False, what + ": more calls than in the clean run", result)
                    break
    fl.remove_tree(folder)


def restore_fails_too(tool, root, variant, checker, env, clean_calls, path, counts):
    """A rewrite in place whose every write, truncation or flush fails from some point on cannot
    put the old bytes back either: the message names the recovery file that holds them."""
    log = os.path.join(root, "run.log")
    for role in wb.IN_PLACE_WRITES:
        walked = list(wb.walk(clean_calls, path))
        call = next(c for c, r, _ in walked if r == role)
        number = sum(1 for c, _, _ in walked if c.name == call.name and c.index <= call.index)
        rule = "%s:error=EIO:when=%d+" % (call.name, number)
        prepare(path, variant, env)
        result, _ = fl.run_traced([tool, "dedup", path], log, inject=[rule], env=env,
                                  cwd=os.path.dirname(path))
        what = "[%s] EIO at every %s from the %s on" % (variant.name, call.name, role)
        recoveries = recovery_files(env)
        if not checker.check(len(recoveries) == 1, what + ": one recovery file stays", result,
                             "recovery files: %r" % recoveries):
            continue
        message = ("tovrin-lines: %s\n" % fl.named_error(
            "Stream write error: the old content of %s is kept in %s" % (path, recoveries[0]),
            errno.EIO)).encode()
        checker.check(result.status == 1 and result.out == counts, what + ": exit status 1",
                      result)
        checker.equal_bytes(message, result.err, what + ": the message names the recovery file",
                            result)
        checker.equal_bytes(OLD, fl.read_bytes(recoveries[0]),
                            what + ": the recovery file holds the old bytes", result)
        checker.check(fl.mode_bits(recoveries[0]) == 0o600 and
                      fl.mode_bits(os.path.dirname(recoveries[0])) == 0o700,
                      what + ": recovery file 0600 in a folder 0700", result)


def find_hit(calls, syscall, fault, result):
    if fault == "SIGKILL":
        if result.status != -9:
            return None
        killed = [c for c in calls if c.result.strip() == "?" and c.name == syscall]
        return killed[-1] if killed else None
    hits = [c for c in calls if c.injected and c.name == syscall]
    return hits[0] if hits else None


def error_line(expected, path, fault, variant=None):
    """The error line an entry of the expected outcomes gives for an injected fault."""
    reported = expected[2] if len(expected) > 2 else getattr(errno, fault)
    if variant is not None and variant.extract and expected[1] in WRITER_FOR:
        return fl.writer_error(path, fl.writer_message(reported), reported)
    return expected[1].format(path=path, reason=fl.reason(reported))


def check_run(checker, what, result, calls, hit, path, folder, before, new, counts, fault, tally,
              tool, env, variant):
    role, state = None, None
    for call, r, tracker in wb.walk(calls, path):
        if call.index == hit.index:
            role, state = r, tracker
            break
    what = "%s (%s: %s)" % (what, role, hit)
    tally["roles"].add(role)
    content = fl.read_bytes(path)
    recoveries = recovery_files(env)
    # Mid-way through a rewrite in place the file may hold anything, as long as the recovery
    # file holds the old bytes.
    mid_rewrite = (fault == "SIGKILL" and state.in_place_started and not state.in_place_done)
    checker.check(result.status is not None, what + ": the run ended", result)
    if mid_rewrite:
        checker.check(state.recovery_flushed and len(recoveries) == 1 and
                      not recoveries[0].endswith(INCOMPLETE),
                      what + ": the old bytes were flushed to one recovery file before the file "
                      "was written", result, "recovery files: %r" % recoveries)
        for recovery in recoveries:
            checker.equal_bytes(OLD, fl.read_bytes(recovery),
                                what + ": the recovery file holds the old bytes", result)
            checker.check(fl.mode_bits(recovery) == 0o600, what + ": recovery file mode 0600",
                          result)
    else:
        checker.check(content in (OLD, new), what + ": the file holds its old or its new bytes",
                      result, "old vs actual: " + fl.byte_diff(OLD, content))
    checker.check(identity(path) == before, what + ": mode, owner and attributes kept", result,
                  "before %r, after %r" % (before, identity(path)))
    if os.path.lexists(second_name(path)):
        checker.check(os.path.samefile(path, second_name(path)),
                      what + ": the second name is still the same file", result)
    leftovers = fl.temporaries(folder)
    for recovery in recoveries:
        # A recovery file outlives the run only after a kill or where removing it failed, and
        # then holds the old bytes; if the kill came while copying, the file is still old and the
        # copy says in its name that it is incomplete.
        data = fl.read_bytes(recovery)
        cut_copy = (fault == "SIGKILL" and content == OLD and OLD.startswith(data) and
                    recovery.endswith(INCOMPLETE))
        checker.check(data == OLD and not recovery.endswith(INCOMPLETE) or cut_copy,
                      what + ": a recovery file left holds the old bytes under its final name, "
                      "or part of them under an incomplete one", result,
                      "%s: %r" % (recovery, data[:80]))
    if fault != "SIGKILL" and role != "unlink-recovery":
        checker.check(not recoveries, what + ": no recovery file left after an error", result,
                      "left: %r" % recoveries)
    if recoveries:
        tally["recovery_leftovers"].add(role)

    if fault == "SIGKILL":
        if mid_rewrite:
            tally["kills"] += 1
            checker.check(not leftovers, what + ": no temporary file left", result)
            return
        if state.in_place_started or state.in_place_done:
            tally["kills"] += 1
            checker.equal_bytes(new if state.in_place_done else OLD, content,
                                what + ": after a kill the file holds the bytes of the rewrite",
                                result)
            return
        tally["kills"] += 1
        swapped = state.exchanged or state.renamed
        checker.equal_bytes(new if swapped else OLD, content,
                            what + ": after a kill the file holds the bytes of the last rename",
                            result)
        if state.temp_name is None:
            checker.check(not leftovers, what + ": no temporary file left", result,
                          "left: %r" % leftovers)
            return
        checker.check(role in KILL_WINDOW or state.named_temp,
                      what + ": a temporary name outside the known window", result)
        tally["kill_leftovers"].add(role)
        for leftover in leftovers:
            data = fl.read_bytes(os.path.join(folder, leftover))
            whole = data in (OLD, new)
            partial = state.named_temp and new.startswith(data)  # still being written
            checker.check(whole or partial,
                          what + ": the temporary file holds whole old or new bytes", result,
                          "temporary %s: %r" % (leftover, data[:80]))
        if leftovers and not variant.extract:
            # The next write-back in the folder removes what the killed one left.
            again = fl.run([tool, "dedup", path], env=env, cwd=folder)
            checker.check(again.status == 0 and not fl.temporaries(folder),
                          what + ": the next run removes the temporary file", again,
                          "left: %r" % fl.temporaries(folder))
        return

    tally["errors"] += 1
    checker.check(not leftovers, what + ": no temporary file left", result,
                  "left: %r" % leftovers)
    checker.check(result.status in (0, 1) or role == "startup",
                  what + ": exit status 0 or 1", result)
    expected = wb.EXPECTED_FOR_FAULT.get((role, fault), wb.EXPECTED.get(role, ("any",)))
    if variant.extract and role == "print-counts":
        # Extract prints its count once the file is replaced.
        expected = ("fail-new", wb.STDOUT)
    elif expected[0] == "fail-new":
        tally["known"].add(role)
    if expected[0] == "fail-new":
        message = ("tovrin-lines: " + error_line(expected, path, fault, variant) + "\n").encode()
        checker.check(result.status == 1, what + ": exit status 1", result)
        checker.equal_bytes(message, result.err, what + ": the message names the failure", result)
        checker.equal_bytes(new, content, what + ": the new bytes are in place", result)
        return
    if role == "startup" and b"Sanitizer" in result.err:
        # The sanitizer runtime reads its options from /proc/self/environ; when that read fails
        # it runs LeakSanitizer under ptrace and fails at exit, after the tool's work is done.
        tally["sanitizer_startup"] += 1
        return
    checker.check((result.status == 0) == (content == new),
                  what + ": exit status 0 exactly when the new bytes are in place", result,
                  "new vs actual: " + fl.byte_diff(new, content))
    if expected[0] == "ok":
        checker.check(result.status == 0 and result.err == b"" and result.out == counts,
                      what + ": the failure is harmless here and the run succeeds", result)
    elif expected[0] == "fail":
        message = ("tovrin-lines: " + error_line(expected, path, fault, variant) + "\n").encode()
        checker.check(result.status == 1, what + ": exit status 1", result)
        checker.equal_bytes(message, result.err, what + ": the message names the failure", result)
        checker.equal_bytes(OLD, content, what + ": the old bytes stay", result)
        if variant.extract:
            checker.equal_bytes(b"", result.out, what + ": no count printed", result)
        elif role not in ("open-input", "stat-input", "read-input", "print-counts"):
            checker.equal_bytes(counts, result.out, what + ": the counts were printed", result)


def state_env(root, env):
    """Recovery files go to folders of the test's own."""
    env["XDG_STATE_HOME"] = os.path.join(root, "state")
    env["TMPDIR"] = os.path.join(root, "tmp")
    os.makedirs(env["XDG_STATE_HOME"])
    os.makedirs(env["TMPDIR"])


def sweep(tool, share="1/1"):
    part, parts = (int(x) for x in share.split("/"))
    if not fl.strace_available():
        fl.skip("strace cannot trace here (no ptrace permission?)")
    checker = fl.Checker("dedup fault sweep")
    root = fl.make_test_dir("sweep")
    env = fl.tool_env(for_ptrace=True)
    tally = {"runs": 0, "errors": 0, "kills": 0, "roles": set(), "kill_leftovers": set(),
             "known": set(), "sanitizer_startup": 0, "sanitizer_probe": 0,
             "recovery_leftovers": set()}
    state_env(root, env)
    try:
        for i, variant in enumerate(variants(root, checker)):
            if i % parts == part - 1:
                sweep_variant(tool, root, variant, checker, env, tally)
    finally:
        fl.remove_tree(root)
    print("injected faults: %d (%d errors, %d kills)" % (tally["runs"], tally["errors"],
                                                        tally["kills"]))
    print("roles struck: %s" % ", ".join(sorted(r for r in tally["roles"] if r)))
    print("kills that left a temporary file: %s" % ", ".join(sorted(tally["kill_leftovers"])))
    print("runs that left a recovery file: %s" % ", ".join(sorted(tally["recovery_leftovers"])))
    for role in sorted(tally["known"]):
        print("KNOWN GAP at %s: %s" % (role, wb.KNOWN_GAPS[role]))
    return checker.report()


def order_points(checker, variant, result, points, sequence):
    """Checks that every step of `points` (name: index in sequence) happened, in that order."""
    listing = "calls: " + " ".join(sequence)
    missing = [k for k, v in points.items() if v is None]
    if not checker.check(not missing, "[%s] the write-back makes every step: missing %s"
                         % (variant.name, missing), result, listing):
        return False
    steps = list(points.items())
    for (a, ia), (b, ib) in zip(steps, steps[1:]):
        checker.check(ia < ib, "[%s] %s comes before %s" % (variant.name, a, b), result, listing)
    print("[%s] %s" % (variant.name, listing))
    return True


def order(tool):
    """In a clean run the new content reaches the disk before it replaces the file, and the
    folder is flushed after the replacement."""
    if not fl.strace_available():
        fl.skip("strace cannot trace here (no ptrace permission?)")
    checker = fl.Checker("dedup write-back order")
    root = fl.make_test_dir("order")
    env = fl.tool_env(for_ptrace=True)
    state_env(root, env)
    try:
        for variant in variants(root, checker):
            folder = os.path.join(root, variant.name.replace(" ", "-").replace(",", ""))
            os.mkdir(folder)
            if variant.runs:
                os.mkdir(runs_folder(folder))
            path = os.path.join(folder, "list.txt")
            _, result, calls = clean_run(tool, folder, path, variant, env)
            checker.check(result.status == 0, "[%s] clean run succeeds" % variant.name, result)
            roles = [(role, call) for call, role, _ in wb.walk(calls, path)]
            sequence = [r for r, _ in roles if r not in ("startup", "other")]

            def first(name, after=-1):
                return next((i for i, r in enumerate(sequence) if r == name and i > after), None)

            def last(name):
                hits = [i for i, r in enumerate(sequence) if r == name]
                return hits[-1] if hits else None

            swap = first("exchange") if first("exchange") is not None else first("rename")
            if variant.name == "plain rename":
                swap = first("rename")
            if variant.hard_link:
                points = {
                    "last write of the recovery file": last("write-recovery"),
                    "recovery file flushed": first("sync-recovery"),
                    "recovery file named": first("name-recovery"),
                    "its folder flushed": first("sync-recovery-folder"),
                    "first write of the file": first("write-in-place"),
                    "file cut to its new length": first("truncate-in-place"),
                    "file flushed": first("sync-in-place"),
                    "recovery file removed": first("unlink-recovery"),
                }
                order_points(checker, variant, result, points, sequence)
                continue
            points = {
                "last write of the temporary file": last("write-temp"),
                "permission bits given": first("chmod-temp"),
                "temporary file flushed": first("sync-temp"),
                "replacement": swap,
                "folder flushed": first("sync-folder-exchanged" if variant.name != "plain rename"
                                        else "sync-folder-renamed"),
            }
            if not order_points(checker, variant, result, points, sequence):
                continue
            listing = "calls: " + " ".join(sequence)
            unlink = first("unlink-old")
            checker.check(unlink is not None and unlink > points["folder flushed"],
                          "[%s] the old content is dropped only after the folder is flushed"
                          % variant.name, result, listing)
    finally:
        fl.remove_tree(root)
    return checker.report()


def main():
    tool, mode = fl.require_tool(sys.argv[1]), sys.argv[2]
    return {"sweep": sweep, "order": order}[mode](tool, *sys.argv[3:])


if __name__ == "__main__":
    sys.exit(main())
