#!/usr/bin/env python3
"""A run killed at any moment loses nothing and leaves nothing half written.

Each round builds a workload of a few hundred TICs over several areas
(description lists that already hold entries, in CR LF, in LF with blank and
continuation lines, ending in a DOS end-of-file mark, or not there yet; TICs
that replace existing entries, TICs whose file never arrived, inbound files
spelt in another letter case), starts the built executable on it and kills it
with SIGKILL at a chosen moment, sometimes kills the next run too, then runs
it to the end. After every run the tree must hold:

  - every announced file exactly once, in the inbound or in its area;
  - a TIC for every file still in the inbound (and for every missing file);
  - every description list complete: either its old bytes, or its old
    entries (less those replaced) followed by whole new entries in the order
    the TICs were taken, every line ending in CR LF;
  - an entry only for a file in its area (across file systems, also while
    its source is still in the inbound, with its TIC);
  - an entry for every file in its area whose TIC is gone: a file the kill
    cut short between its move and its entry keeps its TIC and its mark;
  - nothing else but marks beside their TICs (or, after a kill, a mark whose
    TIC was just deleted) and temporary files of the documented form.

After the run to the end, every delivery a kill cut short is finished: every
file that arrived is in its area with its entry, its TIC gone, and no mark
and no temporary file is left anywhere.

A TIC's entry is the one the program writes for it in a run over a second
copy of the workload that nothing stops: what is checked here is what a kill
does to the lists, not how an entry is laid out.

The last workload keeps its inbound on another file system (/dev/shm, where
that is one), so that its moves are copies: there a file may also be whole
in both places for as long as its TIC is there. With --beside a second copy
of the program runs over the same inbound while the first is killed (then
entries of the two copies may interleave, so their order is not checked).

A moment is "just before the n-th file-system call of the run" (open, write,
rename, unlink, mkdir, ...), drawn at random over all such calls of the same
run made on a copy of the tree, and the kill is delivered there through
strace, so a seed gives the same moments every time. Without a usable
strace the kill comes after a random share of the copy's running time.

With --check-crc every TIC carries its file's Size and Crc and CheckCrc is
on, so each file is read before it moves and checked while it is copied.

Usage: crash_safety_test.py --binary PATH [--seed N] [--rounds N] [--tics N] [--timer]
                            [--workloads N] [--beside] [--check-crc]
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

# The calls that open, change or let go of files; '?' skips a call the
# machine does not have.
TRACED = ",".join("?" + name for name in (
    "openat", "open", "creat", "write", "pwrite64", "rename", "renameat", "renameat2", "link",
    "linkat", "unlink", "unlinkat", "mkdir", "mkdirat", "ftruncate", "fdatasync", "fsync",
    "flock", "close"))
TEMP_NAME = re.compile(rb"^\..+\.tmp$")
MARK = b".moved"


class Failure(Exception):
    pass


def check(condition, message):
    if not condition:
        raise Failure(message)


# --- Reading lists ---------------------------------------------------------

def list_lines(b):
    """The non-blank lines a rewrite keeps of an old list, in order."""
    end = len(b)
    while end > 0 and b[end - 1] in b"\r\n\x1a":
        end -= 1
    if b"\x1a" in b[end:]:
        b = b[:end]
    return [line for line in re.split(rb"\r\n|\r|\n", b) if line]


def line_key(line):
    space = line.find(b" ")
    return None if space < 0 else line[:space].upper()


def all_lines_end_in_crlf(b):
    return b.endswith(b"\r\n") and b.count(b"\r") == b.count(b"\n") == b.count(b"\r\n")


# --- The workload --------------------------------------------------------------

class Area:
    def __init__(self, tic_area, dir_, list_name, old_list):
        self.tic_area = tic_area      # the AREA value TICs give
        self.dir = dir_               # where it lies, relative to the tree
        self.list_name = list_name    # the list's name as it is (or will be)
        self.old_list = old_list      # bytes, or None when there is no list yet


class Tic:
    def __init__(self, **kw):
        self.__dict__.update(kw)


WORDS = [b"nodelist", b"weekly", b"diff", b"tools", b"for", b"zone", b"DOS", b"update",
         b"archive", b"utility", b"\xd0\xbd\xd0\xbe\xd0\xb4\xd0\xbb\xd0\xb8\xd1\x81\xd1\x82",
         b"caf\xc3\xa9", b"v1.0", b"(c)", b"2:5020/1", b"beta_2", b"*NEW*", b"pack"]


def make_workload(root, rng, tic_count, binary, check_crc=False):
    os.makedirs(os.path.join(root, "bin"))
    shutil.copy2(binary, os.path.join(root, "bin", "quarvel"))
    with open(os.path.join(root, "bin", "quarvel.cfg"), "wb") as f:
        f.write(b"[QUARVEL]\r\nInbound=in\r\nFileecho=files\r\nLogfile=quarvel.log\r\n"
                b"OnScreen=no\r\n" + (b"CheckCrc=yes\r\n" if check_crc else b""))
    os.makedirs(os.path.join(root, "in"))
    os.makedirs(os.path.join(root, "files", "NODEDIFF"))
    os.makedirs(os.path.join(root, "files", "Utils"))
    os.makedirs(os.path.join(root, "files", "GAMES"))
    os.makedirs(os.path.join(root, "files", "PUB"))

    def old_entries(prefix, count, lower):
        names = [(prefix + b"%04d.ZIP" % k) for k in range(count)]
        lines = [(n.lower() if lower else n) + b"  " + b" " * (12 - len(n)) + b"Old " + n
                 for n in names]
        return names, lines

    areas = []
    names, lines = old_entries(b"OND", rng.randint(10, 40), lower=True)
    areas.append((Area(b"NODEDIFF", "files/NODEDIFF", "files.bbs",
                       b"; nodediff area\r\n" + b"".join(l + b"\r\n" for l in lines)), names))
    names, lines = old_entries(b"OUT", rng.randint(10, 40), lower=False)
    body = b""
    for k, line in enumerate(lines):
        body += line + b"\n" + (b" continued line\n" if k % 3 == 0 else b"") + (b"\n" if k % 4 == 0 else b"")
    areas.append((Area(b"UTILS", "files/Utils", "FILES.BBS", body), names))
    names, lines = old_entries(b"OGA", rng.randint(10, 40), lower=False)
    areas.append((Area(b"GAMES", "files/GAMES", "files.bbs",
                       b"".join(l + b"\r\n" for l in lines) + b"\x1a"), names))
    areas.append((Area(b"ZONE2\\POINTS", "files/ZONE2/POINTS", "files.bbs", None), []))
    areas.append((Area(b"pub/docs", "files/PUB/docs", "files.bbs", None), []))
    areas.append((Area(b"", "files", "files.bbs", None), []))
    for area, _ in areas:
        if area.old_list is not None:
            with open(os.path.join(root, area.dir, area.list_name), "wb") as f:
                f.write(area.old_list)

    tics = []
    used = set()
    weights = [30, 20, 20, 15, 10, 5]
    for i in range(tic_count):
        area, old_names = rng.choices(areas, weights)[0]
        replaces = bool(old_names) and rng.random() < 0.3
        if replaces:
            name = rng.choice(old_names)
            if (area.dir, name) in used:
                replaces = False
        if not replaces:
            name = b"F%04d%s.%s" % (i, bytes([rng.randint(65, 90)]),
                                     rng.choice([b"ZIP", b"ARJ", b"LZH", b"TXT"]))
        used.add((area.dir, name))
        inbound_name = name.lower() if rng.random() < 0.05 else name
        desc = b" ".join(rng.choice(WORDS) for _ in range(rng.randint(0, 5)))
        if rng.random() < 0.2:
            desc = b"  " + desc + b"  "
        content = b"announced file %d %d\n" % (i, rng.getrandbits(48)) * rng.randint(1, 40)
        missing = rng.random() < 0.05
        end = b"\n" if rng.random() < 0.2 else b"\r\n"
        tic_name = b"%08X.%s" % (rng.getrandbits(32), rng.choice([b"TIC", b"tic"]))
        lines = [b"Created by the crash test"]
        if area.tic_area or rng.random() < 0.5:
            lines.append(b"Area " + area.tic_area)
        lines += [b"File " + name, b"Desc " + desc, b"Origin 2:5020/1", b"Path 2:5020/1"]
        if check_crc:
            # Every file arrives whole: the kills are what is tested here.
            lines += [b"Size %d" % len(content), b"Crc %08X" % zlib.crc32(content)]
        body = end.join(lines) + end
        with open(os.path.join(root, "in").encode() + b"/" + tic_name, "wb") as f:
            f.write(body)
        if not missing:
            with open(os.path.join(root, "in").encode() + b"/" + inbound_name, "wb") as f:
                f.write(content)
        if replaces:
            with open(os.path.join(root, area.dir).encode() + b"/" + name, "wb") as f:
                f.write(b"old version of " + name + b"\n")
        tics.append(Tic(index=i, area=area, name=name, inbound_name=inbound_name,
                        tic_name=tic_name, content=content, missing=missing,
                        replaces=replaces))
    # The order a run takes them in: names upper-cased, then as they are.
    tics.sort(key=lambda t: (t.tic_name.upper(), t.tic_name))
    for order, t in enumerate(tics):
        t.order = order
    return [a for a, _ in areas], tics


# --- Running ---------------------------------------------------------------------

def other_file_system(base):
    """A new directory on a file system other than that of `base`, or None."""
    try:
        if os.stat("/dev/shm").st_dev != os.stat(base).st_dev:
            return tempfile.mkdtemp(prefix="quarvel-crash.", dir="/dev/shm")
    except OSError:
        pass
    return None


def strace_usable():
    if shutil.which("strace") is None:
        return False
    try:
        r = subprocess.run(["strace", "-o", os.devnull, "-e", "trace=none", "true"],
                           stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL, timeout=30)
    except (OSError, subprocess.TimeoutExpired):
        return False
    return r.returncode == 0


def quiet_env():
    env = dict(os.environ)
    # LeakSanitizer cannot run under a tracer; a killed run never gets that far anyway.
    asan = env.get("ASAN_OPTIONS", "")
    env["ASAN_OPTIONS"] = (asan + ":" if asan else "") + "detect_leaks=0"
    return env


def run_to_end(root):
    r = subprocess.run([os.path.join(root, "bin", "quarvel")], cwd=root, capture_output=True,
                       timeout=120)
    check(r.returncode == 0, "a run to the end exited with %d: %r" % (r.returncode, r.stderr))
    check(r.stderr == b"", "the run wrote to standard error: %r" % r.stderr)


def take_entries(root, areas, tics):
    """Runs the program to the end over `root`, another copy of the workload,
    and gives each TIC the entry that run wrote for it: the new line of its
    area's list that bears its file's name, or None for a file that never
    arrived (an old line of that name is no entry of the TIC's)."""
    run_to_end(root)
    for area in areas:
        path = os.path.join(root, area.dir, area.list_name)
        lines = list_lines(open(path, "rb").read()) if os.path.exists(path) else []
        old = set(list_lines(area.old_list or b""))
        new = [l for l in lines if l not in old]
        for t in tics:
            if t.area is area:
                found = [l for l in new if line_key(l) == t.name.upper()]
                check(len(found) == (0 if t.missing else 1),
                      "a run left alone wrote %d entries for %s" % (len(found), t.name.decode()))
                t.entry = found[0] if found else None


class Workload:
    """A generated tree, kept untouched, and the file-system calls one whole
    run over a copy of it makes, in order (with strace), or how long that
    run takes (without). A run is repeatable, so every copy of the tree
    makes the same calls, and a moment picked from that list is met exactly."""

    def __init__(self, base, number, args, use_strace, elsewhere):
        self.pristine = os.path.join(base, "workload%d" % number)
        seed = args.seed * 100 + number
        self.areas, self.tics = make_workload(self.pristine, random.Random(seed), args.tics,
                                              args.binary, args.check_crc)
        # The entry a TIC is to leave is the one a run that nothing stops
        # writes for it over the same workload, built again from the seed.
        # The inbound need not lie elsewhere for that: the entries are the same.
        reference = self.pristine + ".reference"
        make_workload(reference, random.Random(seed), args.tics, args.binary, args.check_crc)
        take_entries(reference, self.areas, self.tics)
        shutil.rmtree(reference)
        # With `elsewhere` (a directory on another file system) the inbound
        # lies there, reached through a link, so that every move is a copy,
        # a flush and a delete.
        self.elsewhere = elsewhere
        if elsewhere:
            self._move_inbound(self.pristine)
        self.calls = []  # (name, touches a description list)
        self.seconds = 0.0
        root = self.pristine + ".calibration"
        self.clone(root)
        exe = os.path.join(root, "bin", "quarvel")
        if use_strace:
            trace = root + ".trace"
            r = subprocess.run(["strace", "-o", trace, "-y", "-s", "0", "-e", "trace=" + TRACED,
                                exe], cwd=root, capture_output=True, timeout=120, env=quiet_env())
            check(r.returncode == 0, "the calibration run exited with %d" % r.returncode)
            with open(trace, "rb") as f:
                for line in f:
                    m = re.match(rb"([a-z0-9_]+)\(", line)
                    if m:
                        self.calls.append((m.group(1).decode(), b"files.bbs" in line.lower()))
            os.remove(trace)
            check(self.calls, "strace saw no calls")
        else:
            start = time.monotonic()
            run_to_end(root)
            self.seconds = time.monotonic() - start
        self.remove(root)

    def _move_inbound(self, root):
        link = os.path.join(root, "in")
        target = tempfile.mkdtemp(prefix="in.", dir=self.elsewhere)
        os.rmdir(target)
        shutil.move(link, target)
        os.symlink(target, link)

    def clone(self, root):
        """A fresh copy of the tree at `root` (the inbound copied too)."""
        shutil.copytree(self.pristine, root, symlinks=True)
        if self.elsewhere:
            link = os.path.join(root, "in")
            source = os.readlink(link)
            os.remove(link)
            shutil.copytree(source, link)
            self._move_inbound(root)

    def remove(self, root):
        link = os.path.join(root, "in")
        if os.path.islink(link):
            shutil.rmtree(os.readlink(link))
        shutil.rmtree(root)

    def plan(self, rng, share, exact):
        """A moment within the first `share` of a run: before call number n
        of a kind, or after some seconds. An exact plan (a run on a fresh
        copy of the tree) may aim at the calls on description lists; others
        only approximate the calls of a run that takes over from a killed one."""
        if self.calls:
            calls = self.calls[:max(1, int(len(self.calls) * share * (1 if exact else 0.95)))]
            # A third of the moments are drawn over all calls; a third over
            # the kinds of call first, so the rare ones (a flush, a link) are
            # met as often as the thousands of opens; a third, where the
            # calls are known exactly, among those on description lists and
            # their temporary files, so that rewrites are cut at every step.
            way = rng.randrange(3)
            on_lists = [i for i, (_, on_list) in enumerate(calls) if on_list]
            if way == 2 and exact and on_lists:
                pick = rng.choice(on_lists)
            elif way >= 1:
                kind = rng.choice(sorted({name for name, _ in calls}))
                pick = rng.choice([i for i, (name, _) in enumerate(calls) if name == kind])
            else:
                pick = rng.randrange(len(calls))
            name = calls[pick][0]
            nth = sum(1 for n, _ in calls[:pick + 1] if n == name)
            where = " (on a list)" if calls[pick][1] and exact else ""
            return ("strace", name, nth, where)
        return ("timer", rng.uniform(0, self.seconds * share))


def run_killed(root, plan):
    """Runs until the planned moment; False when the run ended before it."""
    exe = os.path.join(root, "bin", "quarvel")
    if plan[0] == "strace":
        _, name, nth, _ = plan
        r = subprocess.run(["strace", "-o", os.devnull, "-e", "trace=" + name,
                            "-e", "inject=%s:signal=KILL:when=%d" % (name, nth), exe],
                           cwd=root, capture_output=True, timeout=120, env=quiet_env())
        check(r.returncode in (0, -9, 137), "a run to be killed exited with %d: %r"
              % (r.returncode, r.stderr))
        return r.returncode != 0
    p = subprocess.Popen([exe], cwd=root, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    # Not a wait for anything: the moment of the kill is what is chosen here.
    time.sleep(plan[1])
    p.kill()
    return p.wait() != 0


# --- Checking ----------------------------------------------------------------------

def check_tree(root, areas, tics, finished, across, ordered=True):
    """Checks the invariants; returns the files cut short between move and entry."""
    by_content = {t.content: t for t in tics if not t.missing}
    found = {}
    inbound = os.path.join(root, "in")
    inbound_names = set(os.listdir(inbound.encode()))
    places = [(os.path.join(inbound.encode(), fn), "in/" + fn.decode()) for fn in inbound_names]
    for dirpath, _, filenames in os.walk(os.path.join(root, "files")):
        for fn in filenames:
            # A temporary file may hold a copy in the making; it is no place of the file.
            if not TEMP_NAME.match(fn.encode()):
                path = os.path.join(dirpath, fn)
                places.append((path.encode(), os.path.relpath(path, root)))
    for path, label in places:
        with open(path, "rb") as f:
            data = f.read()
        if data in by_content:
            found.setdefault(by_content[data].index, []).append(label)

    in_area = {}  # the file is in its area and nowhere else
    for t in tics:
        tic_there = t.tic_name in inbound_names
        label = "%s (TIC %s)" % (t.name.decode(), t.tic_name.decode())
        if t.missing:
            check(tic_there, "the TIC of the missing file %s is gone" % label)
            continue
        paths = sorted(found.get(t.index, []))
        at_inbound = "in/" + t.inbound_name.decode()
        at_area = t.area.dir + "/" + t.name.decode()
        check(paths and set(paths) <= {at_inbound, at_area}, "%s is at %s" % (label, paths))
        # Across file systems a move is a copy, then a delete of the source:
        # between the two the file is whole in both places, its TIC still there.
        check(len(paths) == 1 or (across and tic_there),
              "%s is found %d times: %s" % (label, len(paths), paths))
        in_area[t.index] = paths == [at_area]
        if at_inbound in paths:
            check(tic_there, "%s is still in the inbound but its TIC is gone" % label)
        if finished:
            check(in_area[t.index], "%s is still in the inbound after a whole run" % label)
            check(not tic_there, "the TIC of %s is still there after a whole run" % label)

    # Lists: the old bytes, or old entries then whole new entries in order.
    entered = set()
    for area in areas:
        in_this = [t for t in tics if t.area is area]
        by_entry = {t.entry: t for t in in_this if t.entry is not None}
        path = os.path.join(root, area.dir, area.list_name)
        data = open(path, "rb").read() if os.path.exists(path) else None
        where = "list %s/%s" % (area.dir, area.list_name)
        if data == area.old_list:
            continue
        check(data is not None, where + " has gone")
        check(all_lines_end_in_crlf(data), where + " has a line not ending in CR LF: %r" % data[-200:])
        lines = data[:-2].split(b"\r\n")
        new = [by_entry[l] for l in lines if l in by_entry]
        old = [l for l in lines if l not in by_entry]
        check(lines[:len(old)] == old, where + " has an old line after a new entry")
        check(len({t.index for t in new}) == len(new), where + " holds an entry twice")
        check(not ordered or [t.order for t in new] == sorted(t.order for t in new),
              where + " has its new entries out of order")
        replaced = {t.name.upper() for t in new}
        kept = [l for l in list_lines(area.old_list or b"") if line_key(l) not in replaced]
        check(old == kept, where + " lost or changed old lines:\n%r\nexpected\n%r" % (old, kept))
        for t in new:
            # Across file systems the source goes once the copy and its entry
            # are on the disk, just before the TIC.
            check(not t.missing and (in_area.get(t.index) or (across and t.tic_name in inbound_names)),
                  where + " has an entry for %s, which is not in the area" % t.name)
            # A kill between the entry and the TIC's deletion leaves both.
            check(not finished or t.tic_name not in inbound_names,
                  where + " has an entry for %s, whose TIC is still there" % t.name)
            entered.add(t.index)

    # A file in its area without its entry is a delivery cut short: its TIC
    # and its mark are still there, so the next run finishes it.
    interrupted = set()
    for t in tics:
        if not t.missing and in_area[t.index] and t.index not in entered:
            interrupted.add(t.index)
            check(t.tic_name in inbound_names and t.tic_name + MARK in inbound_names,
                  "%s is in its area without its entry, and its TIC or mark is gone" % t.name)

    # Nothing else: TICs, their marks and announced files in the inbound,
    # temporary files of the documented form in the areas. After a whole run
    # there is no mark and no temporary file.
    allowed_inbound = {t.tic_name for t in tics} | {t.inbound_name for t in tics}
    marks = {t.tic_name + MARK: t for t in tics}
    for fn in inbound_names:
        if fn in marks and not finished:
            check(os.path.getsize(os.path.join(inbound.encode(), fn)) == 0, "a mark that is not empty")
            continue
        check(fn in allowed_inbound, "unexpected file in the inbound: %r" % fn)
    area_dirs = set()
    for a in areas:
        d = a.dir
        while d:
            area_dirs.add(os.path.join(root, d))
            d = os.path.dirname(d)
    for dirpath, dirnames, filenames in os.walk(os.path.join(root, "files")):
        check(dirpath in area_dirs, "unexpected directory %s" % dirpath)
        names = {t.name for t in tics if os.path.join(root, t.area.dir) == dirpath}
        for fn in filenames:
            b = fn.encode()
            check(b in names or b.upper() == b"FILES.BBS" or (TEMP_NAME.match(b) and not finished),
                  "unexpected file %s/%s" % (dirpath, fn))
    # The log holds whole lines only; a finished run's record is complete.
    log_path = os.path.join(root, "quarvel.log")
    check(os.path.exists(log_path) or not finished, "a whole run left no log")
    log = open(log_path, "rb").read() if os.path.exists(log_path) else b""
    check(not log or all_lines_end_in_crlf(log), "the log holds a broken line")
    if finished:
        check(re.search(rb"=== End [^\r\n]*\r\n\r\n\r\n$", log), "the last run's record is cut short")
    return interrupted


def count_temporary(root):
    count = 0
    for _, _, filenames in os.walk(os.path.join(root, "files")):
        count += sum(1 for fn in filenames if TEMP_NAME.match(fn.encode()))
    return count


def start_beside(root):
    """A second copy of the program, with the same configuration, over the same tree."""
    second = os.path.join(root, "bin2")
    if not os.path.isdir(second):
        shutil.copytree(os.path.join(root, "bin"), second)
    return subprocess.Popen([os.path.join(second, "quarvel")], cwd=root, stdout=subprocess.DEVNULL,
                            stderr=subprocess.PIPE)


def end_beside(process):
    _, err = process.communicate(timeout=120)
    check(process.returncode == 0, "the copy beside exited with %d: %r" % (process.returncode, err))
    check(err == b"", "the copy beside wrote to standard error: %r" % err)


def run_round(base, number, args, workloads):
    rng = random.Random(args.seed * 1000 + number)
    workload = workloads[number % len(workloads)]
    areas, tics = workload.areas, workload.tics
    across = bool(workload.elsewhere)
    root = os.path.join(base, "round%02d" % number)
    workload.clone(root)
    kills = 0
    interrupted = set()
    moments = []
    ordered = not args.beside
    # Odd rounds kill the run that takes over from a killed one as well.
    for attempt in range(1 if number % 2 == 0 else 2):
        left = len([n for n in os.listdir(os.path.join(root, "in")) if n.lower().endswith(".tic")])
        plan = workload.plan(rng, left / len(tics), exact=attempt == 0)
        moment = ("before %s call %d%s" % plan[1:] if plan[0] == "strace"
                  else "after %.3f s" % plan[1])
        beside = start_beside(root) if args.beside else None
        if run_killed(root, plan):
            kills += 1
        else:
            moment += " (it ended first)"
        if beside is not None:
            end_beside(beside)
        moments.append(moment)
        interrupted |= check_tree(root, areas, tics, finished=False, across=across, ordered=ordered)
    temporary = count_temporary(root)
    run_to_end(root)
    check_tree(root, areas, tics, finished=True, across=across, ordered=ordered)
    # A later run changes nothing that is right, and trips over nothing left behind.
    run_to_end(root)
    check_tree(root, areas, tics, finished=True, across=across, ordered=ordered)
    workload.remove(root)
    return "round %d (workload %d%s): killed %s; %d delivery(ies) cut short and finished, %d temporary file(s) left and removed" % (
        number, number % len(workloads), ", inbound on another file system" if across else "",
        ", then ".join(moments), len(interrupted), temporary)


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--binary", required=True)
    parser.add_argument("--seed", type=int, default=1)
    parser.add_argument("--rounds", type=int, default=20)
    parser.add_argument("--workloads", type=int, default=4)
    parser.add_argument("--timer", action="store_true",
                        help="kill after a random share of the running time even where strace works")
    parser.add_argument("--tics", type=int, default=250)
    parser.add_argument("--check-crc", action="store_true",
                        help="TICs with Size and Crc lines, and CheckCrc on")
    parser.add_argument("--beside", action="store_true",
                        help="run a second copy over the same inbound while the first is killed")
    args = parser.parse_args()
    use_strace = not args.timer and strace_usable()
    print("kills through %s, seed %d" % ("strace" if use_strace else "a timer", args.seed))
    base = tempfile.mkdtemp(prefix="quarvel-crash.")
    start = time.monotonic()
    try:
        # The last workload keeps its inbound on another file system, where there is one.
        elsewhere = other_file_system(base)
        workloads = [Workload(base, k, args, use_strace,
                              elsewhere if k == args.workloads - 1 else None)
                     for k in range(args.workloads)]
        for number in range(args.rounds):
            began = time.monotonic()
            summary = run_round(base, number, args, workloads)
            print("%s [%.1f s]" % (summary, time.monotonic() - began), flush=True)
    except Failure as e:
        print("FAILED in %s: %s" % (base, e))
        return 1
    print("%d rounds in %.1f s" % (args.rounds, time.monotonic() - start))
    for w in workloads:
        w.remove(w.pristine)
    shutil.rmtree(base)
    if elsewhere:
        shutil.rmtree(elsewhere)
    return 0


if __name__ == "__main__":
    sys.exit(main())
