#!/usr/bin/env python3
"""Two copies of the program at once, tossing into the same areas.

Copy A and copy B are two executables in two directories, each with its own
quarvel.cfg naming its own inbound, and both naming the same file-area root
and the same log. Their TICs go to the same areas: lists that already hold
entries (in CR LF and in LF), and an area that does not exist yet, whose
directory and list both copies make at once.

The overlap is made certain, not left to timing: the test holds the list of
the area GATE, where the first TIC of each copy goes. A starts, opens the
log and marks its TICs, then waits for the list of GATE before it moves its
first file there; the test sees A's first mark, starts B, sees B's first
mark (B has found the log held by then), and lets go of the list. From
there both run freely.

Afterwards:
  - both exited with 0 and left their inbounds empty; every file is in its area;
  - every list holds its old lines, then every entry of both copies exactly
    once, each copy's entries in the order it took its TICs, every line
    ending in CR LF; an entry is what the copy writes for that TIC when it
    runs alone, A and then B, over a duplicate of the tree;
  - the log holds exactly one run's record, A's: one start, A's transfer
    lines in order, one end; nothing of B, which ran without a log;
  - each copy echoed its own transfers on its console.

Usage: concurrency_test.py --binary PATH [--seed N] [--rounds N] [--tics N]
"""

import argparse
import ctypes
import fcntl
import os
import random
import re
import select
import shutil
import subprocess
import sys
import tempfile
import time

IN_CREATE = 0x100
IN_MOVED_TO = 0x80


class Failure(Exception):
    pass


def check(condition, message):
    if not condition:
        raise Failure(message)


def wait_for_file(path, process, timeout=60):
    """Returns once `path` exists, woken by inotify on its directory."""
    libc = ctypes.CDLL(None, use_errno=True)
    fd = libc.inotify_init1(os.O_CLOEXEC | os.O_NONBLOCK)
    check(fd >= 0, "inotify_init1 failed: errno %d" % ctypes.get_errno())
    try:
        wd = libc.inotify_add_watch(fd, os.path.dirname(path).encode(), IN_CREATE | IN_MOVED_TO)
        check(wd >= 0, "inotify_add_watch failed: errno %d" % ctypes.get_errno())
        deadline = time.monotonic() + timeout
        while not os.path.exists(path):
            check(process.poll() is None, "the copy ended before %s appeared" % path)
            left = deadline - time.monotonic()
            check(left > 0, "%s did not appear" % path)
            # The bound only lets the loop notice a copy that ended.
            readable, _, _ = select.select([fd], [], [], min(left, 1.0))
            if readable:
                try:
                    os.read(fd, 65536)
                except BlockingIOError:
                    pass
    finally:
        os.close(fd)


AREAS = [  # (AREA value, directory, list name, old list or None)
    (b"GATE", "GATE", "files.bbs", b"GATE0001.ZIP  Gate entry\r\n"),
    (b"NODEDIFF", "NODEDIFF", "files.bbs",
     b"; old list\r\nNODE0001.A01  Old diff\r\nNODE0002.A02  Older diff\r\n"),
    (b"UTILS", "UTILS", "files.bbs", b"UTIL0001.ZIP  Tool\n continued\n\nUTIL0002.ZIP  Tool 2\n"),
    (b"ZONE2\\POINTS", "ZONE2/POINTS", "files.bbs", None),
]


def build(root, rng, tics_per_copy, binary):
    files = os.path.join(root, "files")
    os.makedirs(files)
    for _, dir_, list_name, old in AREAS:
        if old is not None:
            os.makedirs(os.path.join(files, dir_))
            with open(os.path.join(files, dir_, list_name), "wb") as f:
                f.write(old)
    copies = {}
    for copy in ("A", "B"):
        bin_dir = os.path.join(root, copy, "bin")
        inbound = os.path.join(root, copy, "in")
        os.makedirs(bin_dir)
        os.makedirs(inbound)
        shutil.copy2(binary, os.path.join(bin_dir, "quarvel"))
        with open(os.path.join(bin_dir, "quarvel.cfg"), "w") as f:
            f.write("[QUARVEL]\nInbound=%s\nFileecho=%s\nLogfile=%s\nOnScreen=yes\n"
                    % (inbound, files, os.path.join(root, "quarvel.log")))
        tics = []
        for i in range(tics_per_copy + 1):
            area = AREAS[0] if i == 0 else rng.choice(AREAS)
            name = b"%sFIRST.ZIP" % copy.encode() if i == 0 else b"%s%04d.ZIP" % (copy.encode(), i)
            desc = b"from copy %s number %d" % (copy.encode(), i)
            tic_name = b"00000000.TIC" if i == 0 else b"%08X.TIC" % rng.getrandbits(32)
            with open(os.path.join(inbound.encode(), tic_name), "wb") as f:
                f.write(b"Area %s\r\nFile %s\r\nDesc %s\r\n" % (area[0], name, desc))
            with open(os.path.join(inbound.encode(), name), "wb") as f:
                f.write(b"%s of copy %s\n" % (name, copy.encode()))
            tics.append({"tic": tic_name, "name": name, "area": area, "desc": desc})
        tics.sort(key=lambda t: (t["tic"].upper(), t["tic"]))
        copies[copy] = {"exe": os.path.join(bin_dir, "quarvel"), "inbound": inbound, "tics": tics}
    return copies


def take_entries(root, seed, args, copies):
    """Gives each TIC of `copies` the entry the program writes for it with
    nothing running beside it: the line bearing its file's name in its area's
    list, after copy A's run and then copy B's over a duplicate of the tree
    built at `root` from the same seed."""
    # One after the other over one tree, not each over a tree of its own: so
    # each copy writes into lists that hold the other's entries, and B extends
    # the list A made in the new area, as they do when they run at once.
    reference = build(root, random.Random(seed), args.tics, args.binary)
    for copy in ("A", "B"):
        r = subprocess.run([reference[copy]["exe"]], cwd=root, capture_output=True, timeout=120)
        check(r.returncode == 0 and r.stderr == b"", "copy %s alone exited with %d: %r"
              % (copy, r.returncode, r.stderr))
    lists = {}
    for _, dir_, list_name, _ in AREAS:
        path = os.path.join(root, "files", dir_, list_name)
        lists[dir_] = re.split(rb"\r\n|\n", open(path, "rb").read()) if os.path.exists(path) else []
    for copy, c in copies.items():
        for t in c["tics"]:
            name = t["name"].upper()
            found = [l for l in lists[t["area"][1]] if l.split(b" ")[0].upper() == name]
            check(len(found) == 1, "copy %s alone wrote %d entries for %s"
                  % (copy, len(found), t["name"].decode()))
            t["entry"] = found[0]
    shutil.rmtree(root)


def run_round(base, number, args):
    seed = args.seed * 1000 + number
    root = os.path.join(base, "round%d" % number)
    copies = build(root, random.Random(seed), args.tics, args.binary)
    take_entries(os.path.join(base, "reference%d" % number), seed, args, copies)
    gate = os.path.join(root, "files", "GATE")
    held = os.open(os.path.join(gate, "files.bbs"), os.O_RDWR)
    fcntl.flock(held, fcntl.LOCK_EX)
    procs = {}
    try:
        for copy in ("A", "B"):
            procs[copy] = subprocess.Popen([copies[copy]["exe"]], cwd=root, stdout=subprocess.PIPE,
                                           stderr=subprocess.PIPE)
            wait_for_file(os.path.join(copies[copy]["inbound"], "00000000.TIC.moved"), procs[copy])
    finally:
        os.close(held)  # lets go of the list: both copies run on from here
    out = {}
    for copy, p in procs.items():
        stdout, stderr = p.communicate(timeout=120)
        check(p.returncode == 0, "copy %s exited with %d" % (copy, p.returncode))
        check(stderr == b"", "copy %s wrote to standard error: %r" % (copy, stderr))
        out[copy] = stdout

    files = os.path.join(root, "files")
    switches = 0  # how often a list's new entries change from one copy to the other
    for copy, c in copies.items():
        check(os.listdir(c["inbound"]) == [], "copy %s left %s" % (copy, os.listdir(c["inbound"])))
        for t in c["tics"]:
            check(os.path.exists(os.path.join(files, t["area"][1]).encode() + b"/" + t["name"]),
                  "%r is not in its area" % t["name"])
        echoes = [l for l in out[copy].split(b"\n") if b" ---> " in l]
        check(echoes == [t["name"] + b" ---> " + t["area"][0] for t in c["tics"]],
              "copy %s echoed other transfers than its own" % copy)

    for area, dir_, list_name, old in AREAS:
        where = "list of %s" % dir_
        expected = sum(1 for c in copies.values() for t in c["tics"] if t["area"][1] == dir_)
        path = os.path.join(files, dir_, list_name)
        if expected == 0:  # no TIC named the area: its list is as it was, or still none
            check((open(path, "rb").read() if os.path.exists(path) else None) == old,
                  where + " changed with no TIC for it")
            continue
        data = open(path, "rb").read()
        check(data.endswith(b"\r\n") and data.count(b"\r") == data.count(b"\n") == data.count(b"\r\n"),
              where + " has a line not ending in CR LF")
        lines = data[:-2].split(b"\r\n")
        old_lines = [l for l in re.split(rb"\r\n|\n", old or b"") if l]
        check(lines[:len(old_lines)] == old_lines, where + " lost its old lines")
        new = lines[len(old_lines):]
        for copy, c in copies.items():
            mine = [t["entry"] for t in c["tics"] if t["area"][1] == dir_]
            got = [l for l in new if l in set(mine)]
            check(got == mine, where + ": the entries of copy %s are %d of %d, or out of order"
                  % (copy, len(got), len(mine)))
        check(len(new) == expected, where + " holds %d new lines, not %d" % (len(new), expected))
        owners = [l[:1] for l in new]
        switches += sum(1 for x, y in zip(owners, owners[1:]) if x != y)

    log = open(os.path.join(root, "quarvel.log"), "rb").read()
    lines = log.split(b"\r\n")
    check(sum(1 for l in lines if l.startswith(b"=== Start")) == 1, "the log holds more than one run")
    check(sum(1 for l in lines if l.startswith(b"=== End")) == 1, "the log holds more than one end")
    transfers = [l for l in lines if b" ---> " in l]
    a = copies["A"]["tics"]
    check(transfers == [t["name"] + b" ---> " + t["area"][0] + b" (" + t["desc"] + b")"
                        for t in a],
          "the log's transfer lines are not exactly those of copy A")
    shutil.rmtree(root)
    return ("round %d: %d + %d TICs into %d areas, every entry there, the copies taking turns "
            "%d times; log held by A only" % (number, len(a), len(copies["B"]["tics"]), len(AREAS),
                                               switches))


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--binary", required=True)
    parser.add_argument("--seed", type=int, default=1)
    parser.add_argument("--rounds", type=int, default=8)
    parser.add_argument("--tics", type=int, default=200)
    args = parser.parse_args()
    base = tempfile.mkdtemp(prefix="quarvel-concurrency.")
    start = time.monotonic()
    try:
        for number in range(args.rounds):
            print(run_round(base, number, args), flush=True)
    except Failure as e:
        print("FAILED in %s: %s" % (base, e))
        return 1
    print("%d rounds in %.1f s" % (args.rounds, time.monotonic() - start))
    shutil.rmtree(base)
    return 0


if __name__ == "__main__":
    sys.exit(main())
