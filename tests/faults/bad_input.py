#!/usr/bin/env python3
"""A catalogue of bad input, each with its exact outcome on dedup, extract and separate.

usage: bad_input.py TOOL GROUP
  text      empty file, UTF-16, byte-order marks, invalid UTF-8, GBK, every kind of line end
  special   a folder, a FIFO, a socket and a device node as input (and as result file)
  paths     a path of 1,000 bytes, Chinese and GBK file names
  large     one line of 100 MB, and 5,000,000 empty lines

For a text input the table gives the lines it splits into; from them follow exactly what extract
writes (every line, in file order, each ending in CR LF), what separate writes, and the counts.
dedup's exact result is given by hand, and dedup gives it also when it sorts in runs in temporary
files (a tiny memory budget), leaving none behind. Every run is under timeout: none may hang.
"""

import errno
import os
import socket
import stat
import sys

import faultlib as fl

ZERO_BYTE = "Cannot load file {path}: it contains a zero byte (UTF-16 or binary data)"


class Case:
    def __init__(self, name, data, lines=None, dedup=None, refused=None, separate_text="a",
                 refused_in_runs=None):
        self.name = name
        self.data = data
        self.lines = lines  # the lines the input splits into, or None when it is refused
        self.dedup = dedup  # the surviving lines in their order
        self.refused = refused  # the message when the input is refused
        self.separate_text = separate_text
        self.refused_in_runs = refused_in_runs  # the message when dedup within runs_budget is


def crlf(lines):
    return b"".join(line + b"\r\n" for line in lines)


TEXT_CASES = [
    Case("zero-byte file", b"", [], []),
    Case("UTF-16 as Python writes it", "b\r\na\r\n".encode("utf-16"), refused=ZERO_BYTE),
    Case("UTF-16LE with a byte-order mark", b"\xff\xfeb\x00\r\x00\n\x00a\x00", refused=ZERO_BYTE),
    Case("UTF-16BE with a byte-order mark", b"\xfe\xff\x00b\x00\n\x00a", refused=ZERO_BYTE),
    Case("one zero byte at the very end", b"a\nb\n\x00", refused=ZERO_BYTE),
    # The mark stays part of the first line; collation ignores it, so "zeta" sorts after "alpha".
    Case("UTF-8 byte-order mark", b"\xef\xbb\xbfzeta\nalpha\n", [b"\xef\xbb\xbfzeta", b"alpha"],
         [b"alpha", b"\xef\xbb\xbfzeta"], separate_text="zeta"),
    Case("UTF-8 byte-order mark alone", b"\xef\xbb\xbf", [b"\xef\xbb\xbf"], [b"\xef\xbb\xbf"]),
    Case("invalid UTF-8",
         b"a overlong \xc0\xaf\nb overlong \xe0\x80\xaf\nc high surrogate \xed\xa0\x80\n"
         b"d low surrogate \xed\xb0\x80\ne truncated \xe4\xb8\nf stray \x80\xbf\n"
         b"g invalid \xff\xfe\nh truncated at the end \xf0\x9f\x98",
         [b"a overlong \xc0\xaf", b"b overlong \xe0\x80\xaf", b"c high surrogate \xed\xa0\x80",
          b"d low surrogate \xed\xb0\x80", b"e truncated \xe4\xb8", b"f stray \x80\xbf",
          b"g invalid \xff\xfe", b"h truncated at the end \xf0\x9f\x98"],
         [b"a overlong \xc0\xaf", b"b overlong \xe0\x80\xaf", b"c high surrogate \xed\xa0\x80",
          b"d low surrogate \xed\xb0\x80", b"e truncated \xe4\xb8", b"f stray \x80\xbf",
          b"g invalid \xff\xfe", b"h truncated at the end \xf0\x9f\x98"],
         separate_text="\xc0"),
    # Lines that differ only in undecodable bytes are different lines; letter case alone is not.
    Case("invalid UTF-8 that differs only in one byte",
         b"x\xc0\nx\xc1\nX\xc0\nx\xc0\xaf\nx\xc0\n",
         [b"x\xc0", b"x\xc1", b"X\xc0", b"x\xc0\xaf", b"x\xc0"],
         [b"x\xc0", b"x\xc0\xaf", b"x\xc1"], separate_text="\xc0"),
    Case("GBK text under a UTF-8 locale",
         b"a \xc6\xbb\xb9\xfb\nb \xd6\xd0\xce\xc4\nA \xc6\xbb\xb9\xfb\nc \xc6\xbb\xb9\xfb\xd6\xad\n"
         b"b \xd6\xd0\xce\xc4 ",
         [b"a \xc6\xbb\xb9\xfb", b"b \xd6\xd0\xce\xc4", b"A \xc6\xbb\xb9\xfb",
          b"c \xc6\xbb\xb9\xfb\xd6\xad", b"b \xd6\xd0\xce\xc4 "],
         [b"a \xc6\xbb\xb9\xfb", b"b \xd6\xd0\xce\xc4", b"b \xd6\xd0\xce\xc4 ",
          b"c \xc6\xbb\xb9\xfb\xd6\xad"], separate_text="\xb9\xfb"),
    Case("CR line ends", b"b\ra\rc\r", [b"b", b"a", b"c"], [b"a", b"b", b"c"]),
    Case("LF line ends", b"b\na\nc\n", [b"b", b"a", b"c"], [b"a", b"b", b"c"]),
    Case("CR LF line ends", b"b\r\na\r\nc\r\n", [b"b", b"a", b"c"], [b"a", b"b", b"c"]),
    Case("mixed line ends, LF CR is two",
         b"cr1\rcr2\rlf1\nlf2\ncrlf1\r\ncrlf2\r\nlfcr\n\rend",
         [b"cr1", b"cr2", b"lf1", b"lf2", b"crlf1", b"crlf2", b"lfcr", b"", b"end"],
         [b"", b"cr1", b"cr2", b"crlf1", b"crlf2", b"end", b"lf1", b"lf2", b"lfcr"],
         separate_text="cr"),
    Case("CR CR LF", b"a\r\r\nb", [b"a", b"", b"b"], [b"", b"a", b"b"]),
    Case("empty lines only", b"\n\r\n\r\n\n", [b"", b"", b"", b""], [b""]),
    Case("one line break alone", b"\r\n", [b""], [b""]),
    Case("no final line break", b"one\ntwo", [b"one", b"two"], [b"one", b"two"],
         separate_text="w"),
    Case("control bytes and DEL are ordinary bytes", b"\x01a\x1b[0m\x7f\nb\t\x0c\n",
         [b"\x01a\x1b[0m\x7f", b"b\t\x0c"], [b"\x01a\x1b[0m\x7f", b"b\t\x0c"]),
]


class Runner:
    def __init__(self, tool, checker, folder):
        self.tool = tool
        self.checker = checker
        self.folder = folder
        self.env = fl.tool_env()

    def run(self, *args):
        return fl.run([self.tool] + list(args), env=self.env, cwd=self.folder)

    def expect(self, what, result, status, out, err=b""):
        ok = self.checker.check(result.status == status, what + ": exit status %d" % status,
                                result)
        ok &= self.checker.equal_bytes(out, result.out, what + ": standard output", result)
        ok &= self.checker.equal_bytes(err, result.err, what + ": standard error", result)
        return ok

    def expect_refused(self, what, result, message):
        return self.expect(what, result, 1, b"", ("tovrin-lines: %s\n" % message).encode())

    def all_commands(self, case, path, out_folder=None, runs_budget="1b"):
        """Runs dedup, extract and separate on `path` and checks the case's exact outcome; dedup
        also within `runs_budget`, in runs."""
        out_folder = out_folder or self.folder
        runs = os.path.join(self.folder, "runs")
        os.makedirs(runs, exist_ok=True)
        in_runs = ["--memory", runs_budget, "--temporary-directory", runs]
        matched, unmatched = (os.path.join(out_folder, n) for n in ("m.txt", "u.txt"))
        for p in (matched, unmatched):
            if os.path.lexists(p):
                os.unlink(p)
        name = "[%s]" % case.name
        text = case.separate_text.encode("latin-1")
        fl.write_bytes(path, case.data)

        result = self.run("extract", "--starts-with", "", path, matched)
        if case.refused:
            message = case.refused.format(path=os.fsdecode(path))
            self.expect_refused(name + " extract", result, message)
            result = self.run("separate", "--contains", case.separate_text, path, matched,
                              unmatched)
            self.expect_refused(name + " separate", result, message)
            self.checker.check(not os.path.exists(matched) and not os.path.exists(unmatched),
                               name + " no result file is created for a refused input", result)
            for options in ([], in_runs):
                result = self.run("dedup", *options, path)
                self.expect_refused(name + " dedup " + " ".join(options[:2]), result, message)
                self.checker.equal_bytes(case.data, fl.read_bytes(path),
                                         name + " dedup leaves a refused file as it was", result)
            self.checker.check(os.listdir(runs) == [], name + " no run file remains", result)
            return
        self.expect(name + " extract, every line", result, 0, b"%d\n" % len(case.lines))
        self.checker.equal_bytes(crlf(case.lines), fl.read_bytes(matched),
                                 name + " extract writes every line, none lost or merged", result)

        hits = [line for line in case.lines if text and text in line]
        rest = [line for line in case.lines if not (text and text in line)]
        result = self.run("separate", "--contains", os.fsdecode(text), path, matched, unmatched)
        self.expect(name + " separate", result, 0, b"%d %d\n" % (len(hits), len(rest)))
        self.checker.equal_bytes(crlf(hits), fl.read_bytes(matched),
                                 name + " separate: the matching lines", result)
        self.checker.equal_bytes(crlf(rest), fl.read_bytes(unmatched),
                                 name + " separate: the other lines", result)
        self.checker.equal_bytes(case.data, fl.read_bytes(path),
                                 name + " extract and separate leave the input alone", result)

        for options in ([], in_runs):
            fl.write_bytes(path, case.data)
            what = name + " dedup " + " ".join(options[:2])
            result = self.run("dedup", *options, path)
            if options and case.refused_in_runs:
                self.expect_refused(what, result, case.refused_in_runs.format(path=path))
                self.checker.equal_bytes(case.data, fl.read_bytes(path),
                                         what + " leaves the file as it was", result)
                continue
            self.expect(what, result, 0, b"%d %d\n" % (len(case.lines), len(case.dedup)))
            self.checker.equal_bytes(crlf(case.dedup), fl.read_bytes(path), what + " result",
                                     result)
        self.checker.check(os.listdir(runs) == [], name + " no run file remains", result)


def text_group(r):
    for i, case in enumerate(TEXT_CASES):
        r.all_commands(case, os.path.join(r.folder, "input-%d.txt" % i))
    return len(TEXT_CASES)


def special_group(r):
    folder = r.folder
    specials = {}
    os.mkdir(os.path.join(folder, "a-folder"))
    specials["folder"] = os.path.join(folder, "a-folder")
    os.mkfifo(os.path.join(folder, "fifo"))
    specials["FIFO"] = os.path.join(folder, "fifo")
    sock = socket.socket(socket.AF_UNIX, socket.SOCK_STREAM)
    sock.bind(os.path.join(folder, "socket"))
    specials["socket"] = os.path.join(folder, "socket")
    try:
        os.mknod(os.path.join(folder, "null-device"), 0o666 | stat.S_IFCHR, os.makedev(1, 3))
        specials["device node"] = os.path.join(folder, "null-device")
    except OSError as e:
        r.checker.note("note: no device node can be made here (%s); that row is left out" % e)
    inp = os.path.join(folder, "in.txt")
    fl.write_bytes(inp, b"keep\ndrop\n")
    matched = os.path.join(folder, "m.txt")
    try:
        # A folder and a socket have the system's reason; a FIFO and a device node are refused
        # by the tool itself, with the window's message alone.
        input_errors = {"folder": errno.EISDIR, "socket": errno.ENXIO}
        for kind, path in specials.items():
            message = fl.named_error("Cannot open file " + path, input_errors.get(kind, 0))
            r.expect_refused("[%s as input] dedup" % kind, r.run("dedup", path), message)
            r.expect_refused("[%s as input] extract" % kind,
                             r.run("extract", "--contains", "a", path, matched), message)
            r.expect_refused("[%s as input] separate" % kind,
                             r.run("separate", "--contains", "a", path, matched,
                                   os.path.join(folder, "u.txt")), message)
            r.checker.check(not os.path.exists(matched), "[%s as input] no result file" % kind)
        # As a result file: a folder is refused, a FIFO without a reader or a socket cannot be
        # opened (ENXIO), and a character device takes the lines.
        outcomes = {"folder": (1, b"", ("File access denied", errno.EISDIR)),
                    "FIFO": (1, b"", ("I/O error 6", errno.ENXIO)),
                    "socket": (1, b"", ("I/O error 6", errno.ENXIO)),
                    "device node": (0, b"1\n", None)}
        for kind, path in specials.items():
            status, out, error = outcomes[kind]
            err = b""
            if error:
                err = ("tovrin-lines: %s\n" % fl.writer_error(path, *error)).encode()
            before = os.lstat(path)
            r.expect("[%s as result file] extract" % kind,
                     r.run("extract", "--starts-with", "keep", inp, path), status, out, err)
            after = os.lstat(path)
            r.checker.check((before.st_ino, before.st_mode) == (after.st_ino, after.st_mode),
                            "[%s as result file] it stays what it was" % kind)
    finally:
        sock.close()
    return 2 * len(specials)


def paths_group(r):
    # A path of at least 1,000 bytes through nested folders of 100-byte names.
    deep = r.folder
    level = 0
    while len(deep) + 101 < 1000 - 30:
        deep = os.path.join(deep, ("%02d" % level) + "d" * 98)
        level += 1
    os.makedirs(deep)
    long_path = os.path.join(deep, "x" * (1000 - len(deep) - 1))
    r.checker.check(len(long_path.encode()) == 1000, "the long path has 1,000 bytes",
                    detail=str(len(long_path.encode())))
    case = Case("1,000-byte path", b"b\nA\na\n", [b"b", b"A", b"a"], [b"A", b"b"])
    r.all_commands(case, long_path, out_folder=deep)
    missing = os.path.join(deep, "y" * (1000 - len(deep) - 1))
    r.expect_refused("[1,000-byte path] a missing file is named in full",
                     r.run("dedup", missing),
                     fl.named_error("Cannot open file " + missing, errno.ENOENT))

    chinese = os.path.join(r.folder, "中文名")
    os.mkdir(chinese)
    case = Case("Chinese file name", "苹果\n香蕉\n苹果\n".encode(), ["苹果".encode(), "香蕉".encode(),
                                                               "苹果".encode()],
                ["苹果".encode(), "香蕉".encode()], separate_text="\xe9")
    r.all_commands(case, os.path.join(chinese, "数据文件.txt"), out_folder=chinese)
    missing = os.path.join(chinese, "不存在的文件.txt")
    r.expect_refused("[Chinese file name] a missing file is named byte for byte",
                     r.run("extract", "--contains", "a", missing, os.path.join(chinese, "结果.txt")),
                     fl.named_error("Cannot open file " + missing, errno.ENOENT))

    # A file name in GBK bytes, which are not UTF-8: passed and reported byte for byte.
    gbk_name = os.path.join(os.fsencode(r.folder), b"\xca\xfd\xbe\xdd.txt")
    case = Case("GBK file name", b"z\ny\n", [b"z", b"y"], [b"y", b"z"])
    r.all_commands(case, gbk_name)
    missing = os.path.join(os.fsencode(r.folder), b"\xb2\xbb\xb4\xe6\xd4\xda.txt")
    result = fl.run([r.tool, "dedup", missing], env=r.env, cwd=r.folder)
    r.expect("[GBK file name] a missing file is named byte for byte", result, 1, b"",
             b"tovrin-lines: Cannot open file " + missing + b": No such file or directory\n")
    return 3


def large_group(r):
    """Made once per run: one 100 MB line and five million empty lines."""
    line = b"0123456789" * 10_000_000
    cases = [
        # A budget of 1 MiB takes no line of 100 MB.
        Case("one line of 100 MB, no line break", line, [line], [line], separate_text="x",
             refused_in_runs="Out of memory: a line of file {path} is too long for the memory "
                             "budget"),
        Case("5,000,000 empty lines", b"\n" * 5_000_000, [b""] * 5_000_000, [b""]),
    ]
    for i, case in enumerate(cases):
        r.all_commands(case, os.path.join(r.folder, "large-%d.txt" % i), runs_budget="1M")
        case.data = case.lines = case.dedup = None  # let the memory go
    return len(cases)


GROUPS = {"text": text_group, "special": special_group, "paths": paths_group,
          "large": large_group}


def main():
    tool, group = fl.require_tool(sys.argv[1]), sys.argv[2]
    checker = fl.Checker("bad input: " + group)
    folder = fl.make_test_dir("input-" + group)
    try:
        count = GROUPS[group](Runner(tool, checker, folder))
    finally:
        fl.remove_tree(folder)
    print("bad inputs: %d, each on dedup, extract and separate" % count)
    return checker.report()


if __name__ == "__main__":
    sys.exit(main())
