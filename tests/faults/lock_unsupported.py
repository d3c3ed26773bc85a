#!/usr/bin/env python3
"""Every command works on a file system that takes no locks.

usage: lock_unsupported.py TOOL

NFS without a lock service answers F_OFD_SETLK with ENOLCK; other file systems with EOPNOTSUPP or
EINVAL. Each lock the tool takes in a clean run is made to fail in turn with each of the three:
the run must still succeed with exactly the clean run's output and files, the lock being done
without.
"""

import os
import sys

import faultlib as fl

ERRORS = ["ENOLCK", "EOPNOTSUPP", "EINVAL"]
OLD = b"pear\nApple\napple\nbanana\n"
INPUT = b"keep 1\ndrop 2\nkeep 3\n"


def cases(folder):
    """(name, argv, files the run writes, set-up) for each command and way of writing back."""
    def path(name):
        return os.path.join(folder, name)

    def plain():
        fl.write_bytes(path("list.txt"), OLD)

    def linked():
        plain()
        if os.path.lexists(path("second.txt")):
            os.unlink(path("second.txt"))
        os.link(path("list.txt"), path("second.txt"))

    def inputs():
        fl.write_bytes(path("in.txt"), INPUT)
        for name in ("m.txt", "u.txt"):
            if os.path.exists(path(name)):
                os.unlink(path(name))

    return [
        ("dedup, exchange", ["dedup", path("list.txt")], [path("list.txt")], plain),
        ("dedup, in place", ["dedup", path("list.txt")], [path("list.txt"), path("second.txt")],
         linked),
        ("extract", ["extract", "--starts-with", "keep", path("in.txt"), path("m.txt")],
         [path("m.txt")], inputs),
        ("separate", ["separate", "--starts-with", "keep", path("in.txt"), path("m.txt"),
                      path("u.txt")], [path("m.txt"), path("u.txt")], inputs),
    ]


def main():
    tool = fl.require_tool(sys.argv[1])
    if not fl.strace_available():
        fl.skip("strace cannot trace here (no ptrace permission?)")
    checker = fl.Checker("locks unsupported")
    root = fl.make_test_dir("nolock")
    env = fl.tool_env({"XDG_STATE_HOME": os.path.join(root, "state"),
                       "TMPDIR": os.path.join(root, "tmp")}, for_ptrace=True)
    os.mkdir(env["TMPDIR"])
    log = os.path.join(root, "run.log")
    folder = os.path.join(root, "files")
    os.mkdir(folder)
    runs = 0
    try:
        for name, args, written, set_up in cases(folder):
            set_up()
            clean, calls = fl.run_traced([tool] + args, log, env=env, cwd=folder)
            if not checker.check(clean.status == 0, "[%s] clean run succeeds" % name, clean):
                continue
            expected = [fl.read_bytes(p) for p in written]
            fcntls = [c for c in calls if c.name == "fcntl"]
            locks = [i + 1 for i, c in enumerate(fcntls) if "F_OFD_SETLK" in c.args]
            checker.check(len(locks) >= 2, "[%s] the run takes its locks" % name, clean)
            for number in locks:
                for error in ERRORS:
                    set_up()
                    rule = "fcntl:error=%s:when=%d" % (error, number)
                    result, run_calls = fl.run_traced([tool] + args, log, inject=[rule], env=env,
                                                      cwd=folder)
                    hit = next((c for c in run_calls if c.injected), None)
                    what = "[%s] %s at lock %d (%s)" % (name, error, number, hit)
                    if not checker.check(hit is not None and "F_OFD_SETLK" in hit.args,
                                         what + ": the lock was struck", result):
                        continue
                    runs += 1
                    checker.check(result.status == 0 and result.err == b"" and
                                  result.out == clean.out, what + ": the run succeeds", result)
                    for path, data in zip(written, expected):
                        checker.equal_bytes(data, fl.read_bytes(path),
                                            what + ": " + os.path.basename(path), result)
                    checker.check(not fl.temporaries(folder), what + ": no temporary file left",
                                  result)
    finally:
        fl.remove_tree(root)
    print("locks failed: %d" % runs)
    return checker.report()


if __name__ == "__main__":
    sys.exit(main())
