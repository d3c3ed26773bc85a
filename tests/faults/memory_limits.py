"""Remove duplicates inside a real memory limit, and with a budget beyond it.

Each dedup runs in a memory cgroup of its own (a child of this process's memory cgroup, v1 or v2)
of LIMIT bytes, with no option: the tool finds its budget there (three quarters of the limit less
16 MiB). Whatever the lines are (one letter, empty, all equal, all different, very long), the run
must finish with the right result and a peak (maximum resident set) within the budget and 32 MiB;
a line too long for the budget is refused with a message that names the file, which stays as it
was; a --memory beyond the limit is cut to the default budget with a note. Without a way to make a
memory cgroup (not root, no memory controller) the test is skipped.
"""

import os
import random
import signal
import sys

import faultlib as fl

MiB = 1024 * 1024
LIMIT = 96 * MiB
BUDGET = LIMIT * 3 // 4 - 16 * MiB
PEAK = BUDGET + 32 * MiB


def own_memory_cgroup():
    """This process's memory cgroup folder and its limit file name, or None."""
    with open("/proc/self/cgroup") as f:
        lines = [line.rstrip("\n").split(":", 2) for line in f]
    for _id, controllers, path in lines:
        if "memory" in controllers.split(",") and os.path.isdir("/sys/fs/cgroup/memory"):
            return "/sys/fs/cgroup/memory" + path.rstrip("/"), "memory.limit_in_bytes"
    for ident, controllers, path in lines:
        if ident == "0" and controllers == "" and os.path.isfile("/sys/fs/cgroup/cgroup.controllers"):
            return "/sys/fs/cgroup" + path.rstrip("/"), "memory.max"
    return None


class Cgroup:
    """A child memory cgroup of LIMIT bytes, or None where none can be made."""

    @staticmethod
    def make():
        if not fl.is_root():
            return None
        own = own_memory_cgroup()
        if own is None:
            return None
        parent, limit_file = own
        folder = os.path.join(parent, "tovrin-memory-test-%d" % os.getpid())
        try:
            os.mkdir(folder)
            with open(os.path.join(folder, limit_file), "w") as f:
                f.write(str(LIMIT))
        except OSError:
            try:
                os.rmdir(folder)
            except OSError:
                pass
            return None
        return Cgroup(folder)

    def __init__(self, folder):
        self.folder = folder

    def run(self, argv, env, peak_file):
        """Runs argv inside the cgroup: a shell moves itself in, then becomes the command. Gives
        the Result (status 137 when the kernel killed it) and its peak resident set in bytes, as
        GNU time measures it from outside the cgroup."""
        procs = os.path.join(self.folder, "cgroup.procs")
        result = fl.run(["/usr/bin/time", "-q", "-f", "%M", "-o", peak_file, "sh", "-c",
                         'echo $$ > "$0" && exec "$@"', procs] + list(argv), env=env)
        with open(peak_file) as f:
            peak = int(f.read().split()[-1]) * 1024
        os.unlink(peak_file)
        return result, peak

    def remove(self):
        try:
            os.rmdir(self.folder)
        except OSError:
            pass


def crlf(lines):
    return b"".join(line + b"\r\n" for line in lines)


LETTERS = bytes(b"abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ"[i % 52] for i in range(256))


def letters_line(rng, size):
    return rng.randbytes(size).translate(LETTERS)


def main():
    tool = fl.require_tool(sys.argv[1])
    cgroup = Cgroup.make()
    if cgroup is None:
        print("SKIP: no memory cgroup can be made here (needs root and a memory controller)")
        return fl.SKIP
    checker = fl.Checker("dedup within a memory cgroup of %d MiB" % (LIMIT // MiB))
    folder = fl.make_test_dir("memory")
    env = fl.tool_env()
    rng = random.Random(18)
    try:
        path = os.path.join(folder, "list.txt")

        def dedup(what, data, options=()):
            fl.write_bytes(path, data)
            result, peak = cgroup.run([tool, "dedup"] + list(options) + [path], env,
                                      os.path.join(folder, "peak"))
            checker.check(result.status != 128 + signal.SIGKILL,
                          what + ": not killed by the memory limit", result)
            checker.check(peak <= PEAK, what + ": peak %.1f MiB within the budget of %.1f MiB "
                          "and 32 MiB" % (peak / MiB, BUDGET / MiB), result)
            print("%s: %.1f MiB" % (what, peak / MiB))
            return result

        def expect_done(what, data, before, after, options=(), err=b""):
            result = dedup(what, data, options)
            checker.check(result.status == 0, what + ": exit status 0", result)
            checker.equal_bytes(b"%d %d\n" % (before, len(after)), result.out,
                                what + ": counts", result)
            checker.equal_bytes(err, result.err, what + ": standard error", result)
            checker.equal_bytes(crlf(after), fl.read_bytes(path), what + ": result", result)

        # Many short lines: each stretch takes the room its lines fill, and the repeat
        # detection's memory for lines that are all alike stays small.
        count = 12_000_000
        expect_done("one-letter lines", b"a\n" * count, count, [b"a"])
        expect_done("empty lines", b"\n" * 22_000_000, 22_000_000, [b""])
        expect_done("all lines equal", b"The Same Line\n" * 3_000_000, 3_000_000,
                    [b"The Same Line"])
        numbers = [b"%012d" % n for n in rng.sample(range(10**12), 1_000_000)]
        expect_done("all lines different", b"".join(n + b"\n" for n in numbers), len(numbers),
                    sorted(numbers))

        # Long lines: the stretch counts their keys and the reader's grown buffer.
        base = letters_line(rng, MiB)
        long_lines = [base[i * 7919:] + base[:i * 7919] for i in range(40)]
        result = dedup("40 lines of 1 MiB", b"".join(line + b"\n" for line in long_lines))
        checker.check(result.status == 0 and result.out == b"40 40\n",
                      "40 lines of 1 MiB: all kept", result)
        checker.check(sorted(fl.read_bytes(path).split(b"\r\n")[:-1]) == sorted(long_lines),
                      "40 lines of 1 MiB: the same lines", result)
        line = b"a" + letters_line(rng, BUDGET // 20)
        expect_done("a line of a twentieth of the budget", line + b"\nshort\n" + line + b"\n", 3,
                    [line, b"short"])

        # A line too long for the budget: refused before anything is written.
        data = b"x" * (BUDGET // 4) + b"\nshort\n"
        result = dedup("a line of a quarter of the budget", data)
        checker.check(result.status == 1, "too long a line: exit status 1", result)
        checker.equal_bytes(("tovrin-lines: Out of memory: a line of file %s is too long for the "
                             "memory budget\n" % path).encode(), result.err,
                            "too long a line: the message", result)
        checker.equal_bytes(data, fl.read_bytes(path), "too long a line: the file as it was",
                            result)

        # A budget beyond the limit is cut to the default one, with a note.
        asked = b"--memory 2048 MiB is more than this process may use"
        result = dedup("--memory 2G", b"a\n" * 3_000_000, ["--memory", "2G"])
        checker.check(result.status == 0 and result.out == b"3000000 1\n",
                      "--memory 2G: done", result)
        checker.check(result.err.startswith(b"tovrin-lines: " + asked) and
                      result.err.endswith(b"; using the default budget of %d MiB\n" %
                                          round(BUDGET / MiB)),
                      "--memory 2G: the note on standard error", result)
        checker.equal_bytes(b"a\r\n", fl.read_bytes(path), "--memory 2G: result", result)
    finally:
        fl.remove_tree(folder)
        cgroup.remove()
    return checker.report()


if __name__ == "__main__":
    sys.exit(main())
