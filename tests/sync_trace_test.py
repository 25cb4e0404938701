#!/usr/bin/env python3
"""Every delivery is on the disk before anything that lets it be forgotten.

The built executable is installed as a sysop installs it and run under
strace, which records every call that changes a file or a directory (write,
pwrite, ftruncate, fallocate, copy_file_range, sendfile, an open that
creates or truncates, rename, link, unlink, mkdir) and every call that makes
changes durable (fsync, fdatasync, syncfs, sync). The record is replayed
against the rule a power cut follows: a new name, a rename, an unlink or a
new directory is on the disk only after an fsync of its directory, a syncfs
of its file system or a sync; a file's data and size only after an fsync or
fdatasync of the file, a syncfs or a sync. The mailer's files in the inbound
start the run unsynced, as a mailer leaves them.

Each unlink of a TIC, and of a source copied from an inbound on another file
system, lets the delivery be forgotten: by then the delivered file's data
and its name in its area (every directory level the run made on the way)
and its list's data (and the list's name, where the list was linked or
renamed into place) must be durable. And a file renamed out of the inbound
must be durable there, with its TIC's mark, before the rename: else a power
cut could keep the rename alone, and a later run would finish the delivery
of bytes that never reached the disk. Every call that comes too early is a
violation; the test fails on any.

The shapes: a new area two levels deep, an entry appended to a list, an
entry replaced (the list rewritten), CheckCrc with the mailer's second copy
NAME.1 taken while a NAME that does not match lies beside it, 10 TICs into
3 areas and 200 TICs into 10 areas; on one file system, and with the
inbound or the areas on /dev/shm (tmpfs) when the temporary directory is on
another file system. For each run the number of sync calls per file system
is printed, and more than 3 on any file system the run wrote fails the test:
the syncs are to be paid once per run, not per TIC. Only a list rewritten in
place of the old one (a replaced entry, a list whose lines are re-ended) is
flushed on its own, before it takes the old list's name; any other file
flushed one by one fails the test.

Needs strace; without a usable one it says so and exits with 77 (skipped).

Usage: sync_trace_test.py --binary PATH [--only TEXT]
"""

import argparse
import os
import random
import re
import shutil
import subprocess
import sys
import tempfile
import time
import zlib

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from crash_safety_test import (Failure, check, other_file_system, quiet_env,  # noqa: E402
                               strace_usable)

SKIPPED = 77
SYNC_BAR = 3
# The temporary file a list is rewritten into (".files.bbs.tmp").
TEMP_LIST = re.compile(rb"^\..+\.tmp$")
TRACED = ",".join("?" + name for name in (
    "open", "openat", "openat2", "creat", "write", "writev", "pwrite64", "pwritev", "pwritev2",
    "ftruncate", "truncate", "fallocate", "copy_file_range", "sendfile", "rename", "renameat",
    "renameat2", "link", "linkat", "unlink", "unlinkat", "mkdir", "mkdirat", "rmdir", "fsync",
    "fdatasync", "syncfs", "sync"))


# --- Shapes: what the mailer left and what the areas hold ---------------------------------

class Tic:
    """One TIC: its file's bytes, where the mailer put them, and where they go."""

    def __init__(self, tic_name, area, area_dir, name, content, desc, source=None):
        self.tic_name = tic_name  # in the inbound
        self.area = area          # the AREA value
        self.area_dir = area_dir  # below the file-area root, as it lies
        self.name = name          # the FILE value
        self.source = source or name  # the inbound file it is to take
        self.content = content
        self.desc = desc

    def text(self):
        lines = [b"Created by the durability tests"]
        if self.area:
            lines.append(b"Area " + self.area)
        lines += [b"File " + self.name, b"Desc " + self.desc, b"Origin 2:5020/1",
                  b"Path 2:5020/1", b"Size %d" % len(self.content),
                  b"Crc %08X" % zlib.crc32(self.content)]
        return b"\r\n".join(lines) + b"\r\n"


class Shape:
    """A run's starting point: the areas (directory -> {file name: bytes}, the
    list among them), the mailer's TICs and files, other inbound files."""

    def __init__(self, label, tics, areas=None, extra_inbound=None, check_crc=False):
        self.label = label
        self.tics = tics
        self.areas = areas or {}
        self.extra_inbound = extra_inbound or {}
        self.check_crc = check_crc

    def old_list(self, area_dir):
        return self.areas.get(area_dir, {}).get(b"files.bbs")


def payload(label, size):
    line = b"%s: bytes the mailer received\n" % label
    return (line * (size // len(line) + 1))[:size]


def old_area(replaced=b"REPL.ZIP"):
    """An area whose list holds entries, one of them for `replaced`."""
    listed = (b"; the area's list\r\nOLD.ZIP       Old file\r\n" + replaced.ljust(14) +
              b"Old version\r\n              its continuation\r\nKEEP.ZIP      Kept\r\n")
    return {b"files.bbs": listed, b"OLD.ZIP": b"old file\n", replaced: b"old version\n",
            b"KEEP.ZIP": b"kept\n"}


def shape_new_area():
    return Shape("new area", [Tic(b"00000001.TIC", b"NEW\\SUB", "NEW/SUB", b"NEWFILE.ZIP",
                                  payload(b"NEWFILE", 9000), b"A file in a new area")])


def shape_append():
    return Shape("append", [Tic(b"00000001.TIC", b"AREA", "AREA", b"APPEND.ZIP",
                                payload(b"APPEND", 9000), b"Appended to the list")],
                 {"AREA": old_area()})


def shape_replace():
    return Shape("replaced entry", [Tic(b"00000001.TIC", b"AREA", "AREA", b"REPL.ZIP",
                                        payload(b"REPL", 9000), b"The new version")],
                 {"AREA": old_area()})


def shape_second_copy(name=b"COPY.ZIP"):
    """CheckCrc: NAME does not match its TIC, the mailer's second copy NAME.1
    does. REPL.ZIP replaces an entry of the area's list; another name is
    appended."""
    good = payload(name + b" good", 9000)
    return Shape("second copy", [Tic(b"00000001.TIC", b"AREA", "AREA", name, good,
                                     b"Taken from the second copy", source=name + b".1")],
                 {"AREA": old_area()}, {name: payload(name + b" other", 7000)}, check_crc=True)


def shape_many(count, area_count, seed=1):
    """`count` TICs into `area_count` areas: half hold a list (some entries
    replaced), half are new."""
    rng = random.Random(seed)
    areas = {}
    dirs = []
    for k in range(area_count):
        d = "AREA%02d" % k if k % 2 == 0 else "NEW%02d/SUB" % k
        dirs.append(d)
        if k % 2 == 0:
            areas[d] = old_area(b"R%04d.ZIP" % k)
    tics = []
    replaced = set()
    for i in range(count):
        d = dirs[i % area_count]
        name = b"F%04d.ZIP" % i
        if d in areas and d not in replaced and rng.random() < 0.5:
            name = b"R%04d.ZIP" % (i % area_count)
            replaced.add(d)
        tics.append(Tic(b"%08X.TIC" % (i + 1), d.replace("/", "\\").encode(), d, name,
                        payload(name + b" %d" % i, rng.randint(1000, 20000)),
                        b"File number %d" % i))
    return Shape("%d TICs into %d areas" % (count, area_count), tics, areas)


# --- A tree and its installed program --------------------------------------------------

class Tree:
    """The program installed under `local` (with its log), the inbound under
    `inbound_base`, the file-area root under `files_base`."""

    def __init__(self, local, inbound_base, files_base):
        self.local = os.path.realpath(local)
        self.inbound = os.path.join(os.path.realpath(inbound_base), "in")
        self.files = os.path.join(os.path.realpath(files_base), "files")
        self.bin = os.path.join(self.local, "bin")
        self.exe = os.path.join(self.bin, "quarvel")
        self.log = os.path.join(self.local, "quarvel.log")

    def install(self, binary, check_crc):
        os.makedirs(self.bin, exist_ok=True)
        shutil.copy2(binary, self.exe)
        with open(os.path.join(self.bin, "quarvel.cfg"), "wb") as f:
            f.write(("[QUARVEL]\r\nInbound=%s\r\nFileecho=%s\r\nLogfile=%s\r\nOnScreen=no\r\n"
                     "CheckCrc=%s\r\n" % (self.inbound, self.files, self.log,
                                         "yes" if check_crc else "no")).encode())

    def lay_areas(self, shape):
        for d in (self.inbound, self.files):
            if os.path.exists(d):
                shutil.rmtree(d)
        os.makedirs(self.inbound)
        os.makedirs(self.files)
        for area_dir, files in shape.areas.items():
            os.makedirs(os.path.join(self.files, area_dir))
            for name, data in files.items():
                write_file(os.path.join(self.files, area_dir).encode() + b"/" + name, data)

    def lay_mailer(self, shape):
        """What the mailer received, written and not synced."""
        for t in shape.tics:
            write_file(self.inbound.encode() + b"/" + t.source, t.content)
            write_file(self.inbound.encode() + b"/" + t.tic_name, t.text())
        for name, data in shape.extra_inbound.items():
            write_file(self.inbound.encode() + b"/" + name, data)

    def lay(self, shape):
        self.lay_areas(shape)
        self.lay_mailer(shape)

    def run(self, timeout=300):
        r = subprocess.run([self.exe], cwd=self.bin, capture_output=True, timeout=timeout)
        check(r.returncode == 0, "a run exited with %d: %r" % (r.returncode, r.stderr[-2000:]))
        check(r.stderr == b"", "a run wrote to standard error: %r" % r.stderr[-2000:])
        return r.stdout

    def area_path(self, t, name):
        return os.path.join(self.files, t.area_dir).encode() + b"/" + name

    def list_bytes(self, t):
        path = self.area_path(t, b"files.bbs")
        return read_file(path) if os.path.exists(path) else None


def write_file(path, data):
    with open(path, "wb") as f:
        f.write(data)


def read_file(path):
    with open(path, "rb") as f:
        return f.read()


def entry_lines(listed, name):
    """The lines of a list that are entries of `name` (letter case ignored)."""
    key = name.upper()
    return [l for l in re.split(rb"\r\n|\r|\n", listed or b"")
            if l[:1] not in (b" ", b"\t", b"") and l.split(b" ")[0].upper() == key]


def check_delivered(tree, shape, what):
    """Every TIC delivered as a run that nothing stops delivers it."""
    left = sorted(n for n in os.listdir(tree.inbound.encode()) if n not in shape.extra_inbound)
    check(not left, "%s: the inbound still holds %s" % (what, left))
    for t in shape.tics:
        path = tree.area_path(t, t.name)
        check(os.path.exists(path) and read_file(path) == t.content,
              "%s: %s is not whole in %s" % (what, t.name.decode(), t.area_dir))
        check(len(entry_lines(tree.list_bytes(t), t.name)) == 1,
              "%s: the list of %s does not hold one entry of %s" % (what, t.area_dir, t.name.decode()))
    for name, data in shape.extra_inbound.items():
        check(read_file(tree.inbound.encode() + b"/" + name) == data,
              "%s: the inbound's %s changed" % (what, name.decode()))


# --- Reading strace's record ------------------------------------------------------------

CALL = re.compile(rb"^(\d+) +([a-z0-9_]+)\((.*)\) += (-?\d+)")
UNFINISHED = re.compile(rb"^(\d+) +(.*) <unfinished \.\.\.>$")
RESUMED = re.compile(rb"^(\d+) +<\.\.\. [a-z0-9_]+ resumed>(.*)$")
ESCAPES = {b"n": b"\n", b"t": b"\t", b"r": b"\r", b"v": b"\v", b"f": b"\f", b"\\": b"\\",
           b'"': b'"'}


def split_args(text):
    """The top-level arguments of a call as strace prints them."""
    args, depth, start, i, quoted = [], 0, 0, 0, False
    while i < len(text):
        c = text[i:i + 1]
        if quoted:
            if c == b"\\":
                i += 1
            elif c == b'"':
                quoted = False
        elif c == b'"':
            quoted = True
        elif c in b"([{<":
            depth += 1
        elif c in b")]}>":
            depth -= 1
        elif c == b"," and depth == 0:
            args.append(text[start:i].strip())
            start = i + 1
        i += 1
    args.append(text[start:].strip())
    return args


def c_string(arg):
    """The bytes of a quoted string argument ("..." possibly followed by ...)."""
    m = re.match(rb'^"((?:[^"\\]|\\.)*)"', arg)
    if not m:
        return None
    out, body, i = b"", m.group(1), 0
    while i < len(body):
        c = body[i:i + 1]
        if c != b"\\":
            out += c
            i += 1
            continue
        nxt = body[i + 1:i + 2]
        if nxt == b"x":
            out += bytes([int(body[i + 2:i + 4], 16)])
            i += 4
        elif nxt.isdigit():
            m2 = re.match(rb"[0-7]{1,3}", body[i + 1:])
            out += bytes([int(m2.group(0), 8)])
            i += 1 + len(m2.group(0))
        else:
            out += ESCAPES.get(nxt, nxt)
            i += 2
    return out


def fd_path(arg):
    """The path strace -y gives a descriptor (`3</a/b>`, `AT_FDCWD</cwd>`)."""
    m = re.match(rb"^[^<]*<(.*)>$", arg)
    if not m:
        return None
    path = m.group(1)
    return None if path.endswith(b" (deleted)") else path


def at_path(dir_arg, name_arg):
    name = c_string(name_arg)
    if name is None:
        return None
    if name.startswith(b"/"):
        return os.path.normpath(name)
    base = fd_path(dir_arg)
    return None if base is None else os.path.normpath(base + b"/" + name)


AT_CALLS = ("openat", "openat2", "unlinkat", "mkdirat", "renameat", "renameat2", "linkat")


def first_path(name, args):
    """The path a call names first (the old name of a rename or a link), or None."""
    if name in AT_CALLS:
        return at_path(args[0], args[1])
    return at_path(b"AT_FDCWD<>", args[0])


def second_path(name, args):
    """The new name of a rename or a link."""
    if name in AT_CALLS:
        return at_path(args[2], args[3])
    return at_path(b"AT_FDCWD<>", args[1])


def read_trace(path):
    """The calls in order, failed ones too: (name, [arguments], result)."""
    calls, pending = [], {}
    with open(path, "rb") as f:
        for line in f:
            line = line.rstrip(b"\n")
            m = UNFINISHED.match(line)
            if m:
                pending[m.group(1)] = m.group(2)
                continue
            m = RESUMED.match(line)
            if m and m.group(1) in pending:
                line = m.group(1) + b" " + pending.pop(m.group(1)) + m.group(2)
            m = CALL.match(line)
            if m:
                calls.append((m.group(2).decode(), split_args(m.group(3)), int(m.group(4))))
    return calls


# --- The durability rule ----------------------------------------------------------------

class Inode:
    def __init__(self, fs, dirty):
        self.fs = fs
        self.dirty = dirty  # data or size not yet durable


class Model:
    """What a power cut would keep, call by call. `fs_of` names the file
    system a path lies on. The tree starts durable, but for the files in
    `unsynced` (the mailer's), whose data and names are not."""

    def __init__(self, fs_of, existing, directories, unsynced):
        self.fs_of = fs_of
        self.inodes = {p: Inode(fs_of(p), p in unsynced) for p in existing}
        self.dirs = set(directories)
        self.pending = {}  # directory -> names whose change is not durable yet
        self.syncs = {}  # file system -> sync calls
        self.flushes = []  # the files flushed one by one
        self.written = set()  # file systems the run changed
        for p in unsynced:
            self.pending.setdefault(os.path.dirname(p), set()).add(os.path.basename(p))

    def _touch(self, path):
        self.pending.setdefault(os.path.dirname(path), set()).add(os.path.basename(path))
        self.written.add(self.fs_of(path))

    def _count_sync(self, fs):
        self.syncs[fs] = self.syncs.get(fs, 0) + 1

    def _data(self, path):
        if path is not None and path in self.inodes:
            self.inodes[path].dirty = True
            self.written.add(self.fs_of(path))

    def _sync_fs(self, fs):
        for inode in self.inodes.values():
            if fs is None or inode.fs == fs:
                inode.dirty = False
        for d in list(self.pending):
            if fs is None or self.fs_of(d) == fs:
                del self.pending[d]

    def _new_name(self, path, inode):
        self.inodes[path] = inode
        self._touch(path)

    def _drop_name(self, path):
        self.inodes.pop(path, None)
        self.dirs.discard(path)
        self._touch(path)

    def apply(self, name, args, result):
        if name in ("open", "openat", "openat2", "creat"):
            path = first_path(name, args)
            flags = (args[1] if name == "open" else b"O_CREAT|O_TRUNC" if name == "creat"
                     else args[2] if len(args) > 2 else b"")
            if path is None:
                return
            if b"O_CREAT" in flags and path not in self.inodes and path not in self.dirs:
                self._new_name(path, Inode(self.fs_of(path), False))
            if b"O_TRUNC" in flags:
                self._data(path)
        elif name in ("write", "writev", "pwrite64", "pwritev", "pwritev2", "ftruncate",
                      "fallocate"):
            self._data(fd_path(args[0]))
        elif name == "truncate":
            self._data(first_path(name, args))
        elif name == "copy_file_range":
            self._data(fd_path(args[2]))
        elif name == "sendfile":
            self._data(fd_path(args[0]))
        elif name in ("rename", "renameat", "renameat2", "link", "linkat"):
            old, new = first_path(name, args), second_path(name, args)
            if old is None or new is None:
                return
            inode = self.inodes.get(old)
            if name.startswith("rename"):
                self._drop_name(old)
            if inode is not None:
                self._new_name(new, inode)
            else:
                self._touch(new)
        elif name in ("unlink", "unlinkat", "rmdir"):
            path = first_path(name, args)
            if path is not None:
                self._drop_name(path)
        elif name in ("mkdir", "mkdirat"):
            path = first_path(name, args)
            if path is not None:
                self.dirs.add(path)
                self._touch(path)
        elif name in ("fsync", "fdatasync"):
            path = fd_path(args[0])
            if path is None:
                return
            if path in self.dirs:
                self._count_sync(self.fs_of(path))
                self.pending.pop(path, None)
            else:
                self.flushes.append(path)
                if path in self.inodes:
                    self.inodes[path].dirty = False
        elif name == "syncfs":
            path = fd_path(args[0])
            # A descriptor strace cannot name syncs no file system known here.
            fs = self.fs_of(path) if path is not None else "an unnamed file system"
            self._count_sync(fs)
            self._sync_fs(fs)
        elif name == "sync":
            self._count_sync("every file system")
            self._sync_fs(None)

    def not_durable(self, path):
        """Why `path` (a file) would not be found whole after a power cut now, or None."""
        if path not in self.inodes:
            return "it is not there"
        if self.inodes[path].dirty:
            return "its data is not synced"
        p = path
        while p != os.path.dirname(p):
            parent = os.path.dirname(p)
            if os.path.basename(p) in self.pending.get(parent, ()):
                return "the name %s in %s is not synced" % (
                    os.path.basename(p).decode(errors="replace"), parent.decode(errors="replace"))
            p = parent
        return None


# --- One traced run -------------------------------------------------------------------

def file_systems(roots):
    """A function naming the file system of a path: that of the root (a
    directory -> label) it lies below, or "elsewhere"."""
    named = sorted(((os.path.realpath(root).encode() + b"/", label) for root, label in roots.items()),
                   key=lambda n: -len(n[0]))

    def fs_of(path):
        for prefix, label in named:
            if (path + b"/").startswith(prefix):
                return label
        return "elsewhere"
    return fs_of


def fs_type(path):
    r = subprocess.run(["findmnt", "-n", "-o", "FSTYPE", "--target", path], capture_output=True)
    return (r.stdout.decode().split() or ["?"])[0]


def listing(root):
    files, dirs = set(), set()
    for dirpath, dirnames, filenames in os.walk(root.encode()):
        dirs.add(os.path.normpath(dirpath))
        files |= {os.path.normpath(os.path.join(dirpath, n)) for n in filenames}
    return files, dirs


def trace_run(tree, shape, fs_of, trace_path):
    """Runs the program under strace over a fresh tree; gives the model after
    the run and a list of violations."""
    tree.lay(shape)
    before_files, before_dirs = set(), set()
    for root in (tree.inbound, tree.files, tree.local):
        files, dirs = listing(root)
        before_files |= files
        before_dirs |= dirs
    inbound = tree.inbound.encode()
    unsynced = {p for p in before_files if os.path.dirname(p) == inbound}
    r = subprocess.run(["strace", "-f", "-y", "-s", "4096", "-o", trace_path, "-e",
                        "trace=" + TRACED, tree.exe], cwd=tree.bin, capture_output=True,
                       timeout=300, env=quiet_env())
    check(r.returncode == 0, "the traced run exited with %d: %r" % (r.returncode, r.stderr[-2000:]))
    calls = read_trace(trace_path)
    os.remove(trace_path)
    check_delivered(tree, shape, shape.label)
    # What each unlink lets be forgotten: a TIC's delivery, or a copied source's.
    forgets = {}
    for t in shape.tics:
        targets = (os.path.normpath(tree.area_path(t, t.name)),
                   os.path.normpath(tree.area_path(t, b"files.bbs")))
        forgets[inbound + b"/" + t.tic_name] = ("the TIC " + t.tic_name.decode(), targets)
        forgets[inbound + b"/" + t.source] = ("the source " + t.source.decode(), targets)
    # A file renamed out of the inbound must be whole on the disk, and its
    # TIC's mark there, before the rename: a power cut could otherwise keep
    # the rename alone, and a later run would finish the delivery of bytes
    # that never reached the disk (or, without the mark, never finish it).
    moves = {inbound + b"/" + t.source: t for t in shape.tics}
    model = Model(fs_of, before_files, before_dirs, unsynced)
    violations = []
    for name, args, result in calls:
        if result < 0:
            continue
        if name.startswith("rename"):
            path = first_path(name, args)
            t = moves.get(path)
            if t is not None:
                for target, what in ((path, "its data"),
                                     (inbound + b"/" + t.tic_name + b".moved", "its TIC's mark")):
                    why = model.not_durable(target)
                    if why:
                        violations.append("%s is moved out of the inbound before %s is durable: %s"
                                          % (t.source.decode(), what, why))
        if name in ("unlink", "unlinkat"):
            path = first_path(name, args)
            if path in forgets:
                what, targets = forgets[path]
                for target in targets:
                    why = model.not_durable(target)
                    if why:
                        violations.append("%s is unlinked while %s is not durable: %s" % (
                            what, os.path.relpath(target, tree.files.encode()).decode(), why))
        model.apply(name, args, result)
    return model, violations


CASES = [  # (shape, where the inbound and where the areas lie: "local" or "tmpfs")
    (shape_new_area, "local", "local"),
    (shape_append, "local", "local"),
    (shape_replace, "local", "local"),
    (shape_second_copy, "local", "local"),
    (shape_new_area, "tmpfs", "local"),
    (shape_replace, "local", "tmpfs"),
    (shape_second_copy, "tmpfs", "local"),
    (lambda: shape_many(10, 3), "local", "local"),
    (lambda: shape_many(200, 10), "local", "local"),
    (lambda: shape_many(200, 10), "tmpfs", "local"),
]


def script_arguments(doc):
    """The arguments these scripts take: the program, and which cases to run."""
    parser = argparse.ArgumentParser(description=doc.splitlines()[0])
    parser.add_argument("--binary", required=True)
    parser.add_argument("--only", help="run only the cases whose description holds this")
    return parser


def scratch_dirs(prefix):
    """A new temporary directory, and a new one on /dev/shm when that is
    another file system (else None); None for both when strace cannot trace
    here, which is said."""
    if not strace_usable():
        print("SKIPPED: strace is missing or cannot trace here")
        return None, None
    base = tempfile.mkdtemp(prefix=prefix)
    return base, other_file_system(base)


def verdict(base, failed, start):
    """The exit status for these failures; the temporary directory stays
    to be examined when there are some."""
    if failed:
        print("FAILED in %s:\n  %s" % (base, "\n  ".join(failed)))
        return 1
    shutil.rmtree(base)
    print("passed in %.1f s" % (time.monotonic() - start))
    return 0


def main():
    args = script_arguments(__doc__).parse_args()
    start = time.monotonic()
    base, shm = scratch_dirs("quarvel-synctrace.")
    if base is None:
        return SKIPPED
    failed = []
    try:
        for number, (make, inbound_on, areas_on) in enumerate(CASES):
            shape = make()
            if (inbound_on == "tmpfs" or areas_on == "tmpfs") and shm is None:
                print("%s: not run, /dev/shm is no other file system here" % shape.label)
                continue
            where = {"local": base, "tmpfs": shm}
            label = "%s, inbound on %s, areas on %s" % (shape.label, fs_type(where[inbound_on]),
                                                        fs_type(where[areas_on]))
            if args.only and args.only not in label:
                continue
            local = os.path.join(base, "case%d" % number)
            tree = Tree(local, os.path.join(where[inbound_on], "case%d" % number),
                        os.path.join(where[areas_on], "case%d" % number))
            os.makedirs(local, exist_ok=True)
            os.makedirs(os.path.dirname(tree.inbound), exist_ok=True)
            os.makedirs(os.path.dirname(tree.files), exist_ok=True)
            tree.install(args.binary, shape.check_crc)
            fs_of = file_systems({base: "%s (the temporary directory)" % fs_type(base),
                                  shm: "tmpfs (/dev/shm)"} if shm else {base: fs_type(base)})
            try:
                model, violations = trace_run(tree, shape, fs_of, os.path.join(base, "trace"))
            except Failure as e:
                failed.append("%s: %s" % (label, e))
                print("FAILED: " + failed[-1], flush=True)
                continue
            written = sorted(fs for fs in model.written if fs != "elsewhere")
            counts = ", ".join("%s on %s" % (model.syncs.get(fs, 0), fs) for fs in written)
            elsewhere = {fs: n for fs, n in model.syncs.items() if fs not in written}
            if elsewhere:
                counts += "; " + ", ".join("%d on %s" % (n, fs) for fs, n in elsewhere.items())
            # A list rewritten to replace an entry flushes its new bytes before
            # they take the old list's name, so a power cut keeps one or the
            # other; nothing else is flushed file by file.
            rewrites = [f for f in model.flushes if TEMP_LIST.match(os.path.basename(f))]
            others = [f for f in model.flushes if f not in rewrites]
            print("%s: %d TIC(s), syncs %s, %d list rewrite(s) flushed; %d call(s) too early" % (
                label, len(shape.tics), counts, len(rewrites), len(violations)), flush=True)
            if others:
                failed.append("%s: files flushed one by one: %s" % (label, sorted(set(others))[:5]))
            for v in violations[:5]:
                print("  " + v)
            if len(violations) > 5:
                print("  ... and %d more" % (len(violations) - 5))
            over = {fs: model.syncs.get(fs, 0) + model.syncs.get("every file system", 0)
                    for fs in written}
            over = {fs: n for fs, n in over.items() if n > SYNC_BAR}
            if violations:
                failed.append("%s: %d call(s) before what they rely on was durable" % (label, len(violations)))
            if over:
                failed.append("%s: more than %d syncs on %s" % (label, SYNC_BAR, ", ".join(
                    "%s (%d)" % (fs, n) for fs, n in over.items())))
            shutil.rmtree(local)
            for d in (os.path.dirname(tree.inbound), os.path.dirname(tree.files)):
                shutil.rmtree(d, ignore_errors=True)
    finally:
        if shm:
            shutil.rmtree(shm, ignore_errors=True)
    return verdict(base, failed, start)


if __name__ == "__main__":
    sys.exit(main())
