"""Helpers shared by the fault, permission and bad-input tests of tovrin-lines.

Every run of the tool goes through run_tool(), which puts it under `timeout`, so no input or
fault can hang a test. A check that fails records the command and the bytes that differ; a test
prints all of them at the end and exits 1. SKIP (77) is the exit status CTest reads as "skipped".
"""

import errno
import os
import re
import shutil
import stat
import subprocess
import sys
import tempfile

SKIP = 77
TIMEOUT = 60  # seconds for one run of the tool; the harness itself never waits longer


def is_root():
    return os.geteuid() == 0


def make_test_dir(tag):
    """A fresh folder under /tmp that the unprivileged user can traverse (mode 0755)."""
    path = tempfile.mkdtemp(prefix="tovrin-%s-" % tag, dir="/tmp")
    os.chmod(path, 0o755)
    return path


def remove_tree(path):
    """Removes a test folder, clearing immutable flags a failed test may have left."""
    if not os.path.lexists(path):
        return
    if shutil.which("chattr"):
        subprocess.run(["chattr", "-R", "-i", path], stdout=subprocess.DEVNULL,
                       stderr=subprocess.DEVNULL, check=False)
    for root, dirs, _files in os.walk(path):
        for d in dirs:
            try:
                os.chmod(os.path.join(root, d), 0o755)
            except OSError:
                pass
    shutil.rmtree(path, ignore_errors=True)


def tool_env(extra=None, for_ptrace=False):
    env = dict(os.environ)
    env.setdefault("LC_ALL", "en_US.UTF-8")
    env.setdefault("LANG", "en_US.UTF-8")
    if for_ptrace:
        # LeakSanitizer cannot run under ptrace; an ASan report still aborts the run.
        env["ASAN_OPTIONS"] = "detect_leaks=0:abort_on_error=1"
    if extra:
        env.update(extra)
    return env


class Result:
    def __init__(self, argv, status, out, err, timed_out=False):
        self.argv = argv
        self.status = status  # exit status, or -signal
        self.out = out
        self.err = err
        self.timed_out = timed_out

    def describe(self):
        return "command: %s\nstatus: %s%s\nstdout: %r\nstderr: %r" % (
            shell_quote(self.argv), self.status, " (timed out)" if self.timed_out else "",
            self.out, self.err)


def shell_quote(argv):
    out = []
    for a in argv:
        s = os.fsdecode(a) if isinstance(a, bytes) else str(a)
        if re.fullmatch(r"[A-Za-z0-9_./=:,+-]+", s):
            out.append(s)
        else:
            out.append("'" + s.replace("'", "'\\''") + "'")
    return " ".join(out)


def run(argv, env=None, cwd=None, timeout=TIMEOUT, stdin=subprocess.DEVNULL):
    """Runs argv (a list of str or bytes) under timeout(1); never raises for the child's status.
    The status is the exit status, -N for a process ended by signal N, or None when it hung."""
    full = ["timeout", "-k", "5", str(timeout)] + list(argv)
    try:
        proc = subprocess.run(full, env=env, cwd=cwd, stdin=stdin, stdout=subprocess.PIPE,
                              stderr=subprocess.PIPE, timeout=timeout + 30)
    except subprocess.TimeoutExpired as e:
        return Result(argv, None, e.stdout or b"", e.stderr or b"", timed_out=True)
    if proc.returncode == 124:
        return Result(argv, None, proc.stdout, proc.stderr, timed_out=True)
    return Result(argv, proc.returncode, proc.stdout, proc.stderr)


# The error lines of tovrin-lines: the window's message, and what it adds to it (the file and the
# system's reason), in the tool's two forms.

def reason(error):
    """The tool's reason for a system error number: the C library's text, or its own phrase."""
    if not error:
        return ""
    if error == errno.EAGAIN:
        return "locked by another program"
    return os.strerror(error)


def named_error(message, error):
    """The line for a message that names its file: "Cannot open file x: No such file ..."."""
    why = reason(error)
    return message + (": " + why if why else "")


def writer_message(error):
    """The result writer's text for a system error number."""
    if error in (errno.EACCES, errno.EPERM, errno.EISDIR, errno.EROFS, errno.ETXTBSY):
        return "File access denied"
    if error in (errno.EMFILE, errno.ENFILE):
        return "Too many open files"
    if error in (errno.ENOENT, errno.ENOTDIR):
        return "Invalid filename"
    return "I/O error %d" % error


def writer_error(path, message, error):
    """The line for a message without the file: "x: I/O error 28 (No space left on device)"."""
    why = reason(error)
    if message == "Invalid filename" and error == errno.ENOENT:
        why = "no such folder"
    return "%s: %s%s" % (path, message, " (%s)" % why if why else "")


def read_bytes(path):
    with open(path, "rb") as f:
        return f.read()


def write_bytes(path, data, mode=None):
    with open(path, "wb") as f:
        f.write(data)
    if mode is not None:
        os.chmod(path, mode)


def byte_diff(expected, actual, context=24):
    """A short description of where two byte strings part."""
    if expected == actual:
        return "identical"
    n = min(len(expected), len(actual))
    at = next((i for i in range(n) if expected[i] != actual[i]), n)
    lo = max(0, at - context)
    return ("differ at byte %d (expected %d bytes, got %d)\n  expected[%d:]: %r\n  actual[%d:]:   %r"
            % (at, len(expected), len(actual), lo, expected[lo:at + context], lo,
               actual[lo:at + context]))


class Checker:
    """Collects failed checks; report() prints them and gives the exit status."""

    def __init__(self, name):
        self.name = name
        self.failures = []
        self.checks = 0
        self.notes = []

    def check(self, condition, what, result=None, detail=""):
        self.checks += 1
        if not condition:
            text = "FAILED: " + what
            if result is not None:
                text += "\n" + result.describe()
            if detail:
                text += "\n" + detail
            self.failures.append(text)
            print(text, flush=True)
        return condition

    def equal_bytes(self, expected, actual, what, result=None):
        return self.check(expected == actual, what, result, byte_diff(expected, actual))

    def note(self, text):
        self.notes.append(text)
        print(text, flush=True)

    def report(self):
        print("%s: %d checks, %d failed" % (self.name, self.checks, len(self.failures)))
        return 1 if self.failures else 0


def temporaries(folder):
    """Names of the write-back's temporary files left in `folder`."""
    return sorted(n for n in os.listdir(folder) if n.startswith(".tovrin-"))


# --- strace logs -------------------------------------------------------------------------------

_CALL = re.compile(r"^(?:\[pid\s+)?(\d+)\]?\s+([a-z0-9_]+)\((.*)\)\s+=\s+(.*)$")


class Call:
    def __init__(self, index, pid, name, args, result):
        self.index = index
        self.pid = pid
        self.name = name
        self.args = args
        self.result = result
        self.injected = "(INJECTED)" in result

    def ret(self):
        m = re.match(r"(-?\d+)", self.result)
        return int(m.group(1)) if m else None

    def first_arg(self):
        return self.args.split(",", 1)[0].strip()

    def __str__(self):
        return "%s(%s) = %s" % (self.name, self.args, self.result)


def parse_strace(text):
    """The completed calls of an strace -f log, in order. A call cut short by a kill has the
    result '?'."""
    calls = []
    for line in text.splitlines():
        # A call another thread interrupted is logged in two pieces; a call a kill struck at its
        # entry is one line "name(args <unfinished ...>) = ?".
        line = line.replace(" <unfinished ...>)", ")")
        m = _CALL.match(line)
        if m:
            calls.append(Call(len(calls), m.group(1), m.group(2), m.group(3), m.group(4)))
    return calls


def sanitizer_probe(calls, hit):
    """Whether `hit` is a write of the sanitizer runtime's own: UndefinedBehaviorSanitizer tests
    whether memory is readable by writing it to a pipe it has just made, and an error injected
    there stops the runtime, not the tool. Such a write goes to a pipe made in the same process
    with no other use."""
    if hit.name != "write":
        return False
    fd = hit.first_arg()
    for call in calls[:hit.index]:
        if call.pid == hit.pid and call.name in ("pipe", "pipe2"):
            ends = re.findall(r"\d+", call.args.split("]", 1)[0])
            if fd in ends:
                return True
    return False


def strace_available():
    if not shutil.which("strace"):
        return False
    probe = subprocess.run(["strace", "-f", "-qq", "-o", "/dev/null", "true"],
                           stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL, check=False)
    return probe.returncode == 0


def run_traced(argv, log_path, inject=(), env=None, cwd=None):
    """Runs argv under strace -f with the given inject rules, logging every call to log_path.
    Gives the Result and the parsed calls."""
    cmd = ["strace", "-f", "-o", log_path]
    for rule in inject:
        cmd += ["-e", "inject=" + rule]
    result = run(cmd + list(argv), env=env, cwd=cwd)
    result.argv = cmd + list(argv)
    with open(log_path, "r", errors="replace") as f:
        calls = parse_strace(f.read())
    return result, calls


def mode_bits(path):
    return stat.S_IMODE(os.lstat(path).st_mode)


def require_tool(path):
    """Exits with a failure when the binary under test is missing."""
    if not (os.path.isfile(path) and os.access(path, os.X_OK)):
        print("FAILED: no executable tool at %s" % path, flush=True)
        sys.exit(1)
    return path


def skip(message):
    print("SKIPPED: " + message, flush=True)
    sys.exit(SKIP)
