#!/usr/bin/env python3
"""An input that another program cuts shorter while extract or separate reads it: no byte the file
did not hold reaches a result, each result holds whole lines of the input in order, and the run
either ends early with success (the cut lay past everything read) or fails with the message that
the file became shorter while it was read.

usage: input_cut.py TOOL

The input is large enough to be mapped. The tool runs in a cgroup that gives it a sliver of one
core, so that the cut (a truncate from this script, once the first result block is written) lands
while the tool is in the middle of the file, every time. Needs root and the cgroup cpu controller
(v1 or v2); skipped elsewhere.
"""

import os
import subprocess
import sys
import time

import faultlib as fl

LINES = 1_200_000  # about 25 MB, above the size from which input files are mapped


def make_cpu_cgroup():
    """A cgroup whose tasks get 1 ms of CPU time every 100 ms, or None where none can be made."""
    name = "tovrin-cut-%d" % os.getpid()
    for root, setting, value in (("/sys/fs/cgroup/cpu", "cpu.cfs_quota_us", "1000"),
                                 ("/sys/fs/cgroup", "cpu.max", "1000 100000")):
        if not os.path.isfile(os.path.join(root, "cgroup.procs")):
            continue
        folder = os.path.join(root, name)
        try:
            os.mkdir(folder)
            if root.endswith("/cpu"):
                with open(os.path.join(folder, "cpu.cfs_period_us"), "w") as f:
                    f.write("100000")
            with open(os.path.join(folder, setting), "w") as f:
                f.write(value)
            return folder
        except OSError:
            try:
                os.rmdir(folder)
            except OSError:
                pass
    return None


def expected_results(data, command, text):
    """What the command gives on `data`, whose last line may have no line end."""
    lines = data.split(b"\n")
    if not lines[-1]:
        lines.pop()
    matched = [l for l in lines if text in l]
    if command == "extract":
        return [b"".join(l + b"\r\n" for l in matched)]
    others = [l for l in lines if text not in l]
    return [b"".join(l + b"\r\n" for l in matched), b"".join(l + b"\r\n" for l in others)]


def cut_once(checker, tool, cgroup, folder, data, command, text, cut_at):
    """Runs the command in the cgroup, cuts the input `cut_at(first_block_size)` bytes long once
    the first result block is on disk, and checks what the results hold. Gives the exit status."""
    inp = os.path.join(folder, "in.txt")
    fl.write_bytes(inp, data)
    outs = [os.path.join(folder, n) for n in (["m.txt"] if command == "extract"
                                               else ["m.txt", "u.txt"])]
    for out in outs:
        if os.path.exists(out):
            os.remove(out)
    procs = os.path.join(cgroup, "cgroup.procs")
    argv = ["sh", "-c", 'echo $$ > %s && exec "$@"' % procs, "sh", tool, command, "--contains",
            text, inp] + outs
    proc = subprocess.Popen(argv, env=fl.tool_env(), stdout=subprocess.PIPE,
                            stderr=subprocess.PIPE)
    deadline = time.monotonic() + fl.TIMEOUT
    written = 0
    while time.monotonic() < deadline and proc.poll() is None:
        written = max((os.path.getsize(o) if os.path.exists(o) else 0) for o in outs)
        if written > 0:
            break
        time.sleep(0.001)
    cut = cut_at(written)
    os.truncate(inp, cut)
    try:
        out, err = proc.communicate(timeout=fl.TIMEOUT)
    except subprocess.TimeoutExpired:
        proc.kill()
        out, err = proc.communicate()
    result = fl.Result([tool, command, "--contains", text, inp] + outs, proc.returncode, out, err)
    what = "%s --contains %r, input cut to %d bytes after %d bytes of results" % (
        command, text, cut, written)

    shortened = "tovrin-lines: Cannot load file %s: it became shorter while it was read\n" % inp
    checker.check(proc.returncode == 0 or (proc.returncode == 1 and err == shortened.encode()),
                  what + ": success, or the message that the input became shorter", result)
    full = expected_results(data, command, text.encode())
    as_cut = expected_results(data[:cut], command, text.encode())
    # Every line that lies wholly before the cut was read before it, and is written.
    before = expected_results(data[:data.rfind(b"\n", 0, cut) + 1], command, text.encode())
    for out_path, expected, cut_short, at_least in zip(outs, full, as_cut, before):
        got = fl.read_bytes(out_path) if os.path.exists(out_path) else b""
        checker.check(b"\0" not in got, what + ": no zero byte in " + out_path, result,
                      "first zero byte at %d of %d" % (got.find(b"\0"), len(got)))
        if proc.returncode == 0:
            checker.check(got in (cut_short, expected),
                          what + ": " + out_path + " holds the result of the file as it was cut",
                          result, fl.byte_diff(cut_short, got))
            continue
        checker.check(expected.startswith(got) and (not got or got.endswith(b"\r\n")),
                      what + ": " + out_path + " holds the first whole lines of its result",
                      result, fl.byte_diff(expected[:len(got)], got))
        checker.check(len(got) >= len(at_least),
                      what + ": " + out_path + " holds every line before the cut", result,
                      "%d bytes, %d expected at least" % (len(got), len(at_least)))
    return proc.returncode


def main():
    tool = fl.require_tool(sys.argv[1])
    if not fl.is_root():
        fl.skip("not root: no cgroup to slow the tool down")
    cgroup = make_cpu_cgroup()
    if cgroup is None:
        fl.skip("no cgroup cpu controller")
    checker = fl.Checker("input cut while it is read")
    folder = fl.make_test_dir("cut")
    data = b"".join(b"line %07d of the list\n" % i for i in range(LINES))
    failures = 0
    try:
        # Cuts to nothing, into the line being written, and some way past it: under the block
        # being searched, or past what was read.
        cuts = [lambda done: 0, lambda done: done + 5, lambda done: done + (100 << 10),
                lambda done: done + (300 << 10)]
        for command, text in (("extract", "line"), ("separate", "7")):
            for cut_at in cuts:
                if cut_once(checker, tool, cgroup, folder, data, command, text, cut_at) == 1:
                    failures += 1
        checker.check(failures > 0, "at least one cut landed under lines read already")
    finally:
        fl.remove_tree(folder)
        os.rmdir(cgroup)
    return checker.report()


if __name__ == "__main__":
    sys.exit(main())
