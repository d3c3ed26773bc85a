#!/usr/bin/env python3
"""Extract and separate under injected system-call failures.

usage: writer_fault_sweep.py TOOL

Every call of every swept system call fails in turn with EIO, ENOSPC and SIGKILL. After each run
the input file holds its bytes and permission bits, nothing hung or crashed, and an injected error
gives exit status 1 with the message the writer's error table has for it, after the result file
and before the system's reason ("m.txt: I/O error 28 (No space left on device)" for a full disk),
or the load's "Cannot open file %s: Input/output error" while the input is read.
A failure that cannot matter (a failed close of the input after reading it) lets the run
succeed with the exact result files.
"""

import errno
import os
import re
import sys

import faultlib as fl

SWEPT_CALLS = ["openat", "newfstatat", "fcntl", "read", "write", "ftruncate", "close"]
FAULTS = [("EIO", "error=EIO", errno.EIO), ("ENOSPC", "error=ENOSPC", errno.ENOSPC),
          ("SIGKILL", "signal=SIGKILL", None)]

# Long enough that each result file takes several 128-byte writes and a short last one.
INPUT = b"".join(b"%s line %03d \xe4\xb8\xad\xe6\x96\x87 %s\n" % (b"keep" if i % 3 else b"drop",
                                                                  i, b"x" * (i % 17))
                 for i in range(40)) + b"keep\r\nlast line without a break"
INPUT_MODE = 0o444


def quoted(args, position):
    strings = re.findall(r'"((?:[^"\\]|\\.)*)"', args)
    return strings[position] if len(strings) > position else None


def fd_of(args):
    m = re.match(r"^\s*(-?\d+|AT_FDCWD)", args)
    return m.group(1) if m else None


def roles(calls, input_path, outputs):
    """(call, role, result file) for each call: startup, the load of the input, the writers'
    calls (with the result file they concern), the counts, and 'other' for calls whose failure
    the operation may ignore."""
    phase = "startup"
    fds = {}
    for call in calls:
        fd = fd_of(call.args)
        path = quoted(call.args, 0) if call.name == "openat" else None
        role = "other"
        target = None  # the result file of a writer's call
        if phase == "startup" and path != input_path:
            role = "startup"
        elif call.name == "openat" and path == input_path:
            role = "open-input"
        elif fds.get(fd) == "input":
            role = {"newfstatat": "stat-input", "fcntl": "lock-input", "read": "read-input",
                    "close": "close-input"}.get(call.name, "other")
        elif call.name == "openat" and path in outputs:
            role = "open-output"
            target = path
        elif fds.get(fd, "").startswith("output:"):
            role = "output"
            target = fds[fd][len("output:"):]
        elif call.name == "newfstatat" and fd == "1":
            role = "stat-stdout"
        elif call.name == "write" and fd == "1":
            role = "print-counts"
        yield call, role, target
        if call.result.strip() == "?":
            continue
        ret = call.ret()
        if role == "open-input":
            phase = "load"
            if ret is not None and ret >= 0:
                fds[str(ret)] = "input"
        elif role == "open-output" and ret is not None and ret >= 0:
            fds[str(ret)] = "output:" + target
        elif call.name == "close" and role in ("close-input", "output"):
            fds.pop(fd, None)


def expected_results(tool, folder, command, flag, text, names, env):
    """The result files and counts of a clean run."""
    paths = [os.path.join(folder, n) for n in names]
    result = fl.run([tool, command, flag, text] + paths, env=env, cwd=folder)
    return result, [fl.read_bytes(p) for p in paths[1:]]


def sweep_command(tool, root, command, checker, env, tally):
    folder = os.path.join(root, command)
    os.mkdir(folder)
    names = ["in.txt", "matched.txt"] + (["unmatched.txt"] if command == "separate" else [])
    paths = [os.path.join(folder, n) for n in names]
    input_path, outputs = paths[0], paths[1:]
    fl.write_bytes(input_path, INPUT, INPUT_MODE)
    argv = [tool, command, "--starts-with", "keep"] + paths
    log = os.path.join(root, "run.log")

    clean, clean_calls = fl.run_traced(argv, log, env=env, cwd=folder)
    if not checker.check(clean.status == 0, "[%s] clean run succeeds" % command, clean):
        return
    results = [fl.read_bytes(p) for p in outputs]
    checker.check(all(results), "[%s] the clean run wrote every result file" % command, clean)
    per_call = {}
    for call in clean_calls:
        per_call[call.name] = per_call.get(call.name, 0) + 1

    for syscall in SWEPT_CALLS:
        for fault, action, error in FAULTS:
            n = 0
            while True:
                n += 1
                for p in outputs:
                    if os.path.exists(p):
                        os.unlink(p)
                rule = "%s:%s:when=%d" % (syscall, action, n)
                result, calls = fl.run_traced(argv, log, inject=[rule], env=env, cwd=folder)
                what = "[%s] %s at %s call %d" % (command, fault, syscall, n)
                if error is None:
                    killed = [c for c in calls if c.result.strip() == "?" and c.name == syscall]
                    hit = killed[-1] if result.status == -9 and killed else None
                else:
                    hit = next((c for c in calls if c.injected and c.name == syscall), None)
                if hit is None:
                    checker.check(result.status == 0 and result.out == clean.out,
                                  what + ": no call left to fail, the run completes", result)
                    break
                if error is not None and fl.sanitizer_probe(calls, hit):
                    tally["sanitizer_probe"] += 1
                    continue
                tally["runs"] += 1
                role, target = next((r, t) for c, r, t in roles(calls, input_path, outputs)
                                    if c.index == hit.index)
                tally["roles"].add(role)
                check_run(checker, "%s (%s: %s)" % (what, role, hit), result, role, target, error,
                          input_path, outputs, results, clean)
                if n > per_call.get(syscall, 0) + 5:
                    checker.check(False, what + ": more calls than in the clean run", result)
                    break


def check_run(checker, what, result, role, target, error, input_path, outputs, results, clean):
    checker.check(result.status is not None, what + ": the run ended (no hang)", result)
    checker.equal_bytes(INPUT, fl.read_bytes(input_path), what + ": the input is untouched",
                        result)
    checker.check(fl.mode_bits(input_path) == INPUT_MODE, what + ": the input's mode is kept",
                  result)
    if error is None:
        checker.check(result.status == -9, what + ": the kill ended the run", result)
        return
    if role == "startup":
        # The loader or the runtime failed: any orderly end will do, but no crash.
        checker.check(result.status is not None and result.status >= 0,
                      what + ": no crash at start-up", result)
        return
    if role in ("open-input", "stat-input", "read-input"):
        expected = fl.named_error("Cannot open file %s" % input_path, error)
    elif role in ("open-output", "output"):
        expected = fl.writer_error(target, fl.writer_message(error), error)
    elif role == "print-counts":
        expected = fl.named_error("Cannot write to standard output", error)
    else:
        # lock-input, close-input, stat-stdout and the calls that compare the two result paths:
        # a failure there changes nothing.
        checker.check(result.status == 0 and result.err == b"" and result.out == clean.out,
                      what + ": the failure is harmless and the run succeeds", result)
        for path, data in zip(outputs, results):
            checker.equal_bytes(data, fl.read_bytes(path), what + ": result file " + path, result)
        return
    checker.check(result.status == 1, what + ": exit status 1", result)
    checker.equal_bytes(("tovrin-lines: %s\n" % expected).encode(), result.err,
                        what + ": the message names the failure", result)
    if role != "print-counts":
        checker.equal_bytes(b"", result.out, what + ": no counts printed", result)


def main():
    tool = fl.require_tool(sys.argv[1])
    if not fl.strace_available():
        fl.skip("strace cannot trace here (no ptrace permission?)")
    checker = fl.Checker("extract and separate fault sweep")
    root = fl.make_test_dir("writer-sweep")
    env = fl.tool_env(for_ptrace=True)
    tally = {"runs": 0, "roles": set(), "sanitizer_probe": 0}
    try:
        for command in ("extract", "separate"):
            sweep_command(tool, root, command, checker, env, tally)
    finally:
        fl.remove_tree(root)
    print("injected faults: %d" % tally["runs"])
    print("roles struck: %s" % ", ".join(sorted(tally["roles"])))
    return checker.report()


if __name__ == "__main__":
    sys.exit(main())
