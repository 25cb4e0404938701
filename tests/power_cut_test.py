#!/usr/bin/env python3
"""A power cut on a real ext4 loses nothing.

Each case makes an ext4 image on a loop device and lays a tree on it: the
inbound and the file areas (the program, its configuration and its log lie
outside). The areas' lists and files are synced; then the mailer's TICs and
files are written and not synced, as a mailer leaves them, and the built
executable runs at once. The power goes, as file-system test suites cut it:
the ioctl FS_IOC_SHUTDOWN with FS_GOING_DOWN_NOLOGFLUSH on the mount point
drops every change not yet on the disk, the journal's last transaction
included. It goes

  - after the run, at once and 6 s later (past ext4's 5 s journal commit);
  - with the run held (strace stops it with SIGSTOP right after the call
    before the chosen one, so it stops at that call's entry) at its first
    move of a file out of the inbound, at its first unlink of a TIC and,
    with many TICs, at the unlink of the middle one; at once and 6 s later;
    the held run is then killed.

Then the file system is unmounted, mounted again (the journal replayed) and
the program runs to the end. Every TIC must then be either delivered (its
file whole in its area, bytes compared, and its entry in the list once) or
still in the inbound with its file whole. No list holds a NUL byte or has
lost a line it held before, and no mark and no temporary file is left.

The shapes: a new area two levels deep, an entry appended to a list, an
entry replaced (the list rewritten), and 20 TICs into 4 areas. The cases run
four at a time, each on its own image.

Needs root, free loop devices, mkfs.ext4, losetup, mount and strace, and a
kernel whose ext4 takes the shutdown ioctl; without them it says why and
exits with 77 (skipped). Every file system is unmounted and its loop device
detached at the end, also on a failure or a SIGTERM, SIGINT or SIGHUP.

Usage: power_cut_test.py --binary PATH [--only TEXT] [--jobs N]
"""

import concurrent.futures
import ctypes
import fcntl
import os
import re
import shutil
import signal
import struct
import subprocess
import sys
import tempfile
import threading
import time

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from casefold_test import LoopVolume, Skip, Stopped, tool  # noqa: E402
from crash_safety_test import Failure, check, quiet_env, strace_usable  # noqa: E402
from sync_trace_test import (TRACED, Tree, entry_lines, first_path, read_file, read_trace,  # noqa: E402
                             script_arguments, shape_append, shape_many, shape_new_area, shape_replace)

SKIPPED = 77
FS_IOC_SHUTDOWN = 0x8004587D  # _IOR('X', 125, __u32)
FS_GOING_DOWN_NOLOGFLUSH = 2
JOURNAL_COMMIT = 6  # seconds: past ext4's default commit interval of 5 s
TEMP_NAME = re.compile(rb"^\..+\.tmp$")


def require_tools():
    if os.geteuid() != 0:
        raise Skip("not root: a loop device and a mount need root")
    for name, package in (("mkfs.ext4", "e2fsprogs"), ("losetup", "mount"), ("mount", "mount"),
                          ("umount", "mount")):
        if shutil.which(name) is None:
            raise Skip("no %s (Debian package %s)" % (name, package))
    if not strace_usable():
        raise Skip("strace is missing or cannot trace here, and it holds the runs")


def syncfs(path):
    fd = os.open(path, os.O_RDONLY | os.O_DIRECTORY)
    try:
        check(ctypes.CDLL(None, use_errno=True).syncfs(fd) == 0, "syncfs of %s failed" % path)
    finally:
        os.close(fd)


class Ext4Volume(LoopVolume):
    """A 64 MiB ext4 image on a loop device, mounted at `mnt`."""

    def set_up(self):
        with open(self.image, "wb") as f:
            f.truncate(64 << 20)
        tool(["mkfs.ext4", "-q", "-F", self.image], "mkfs.ext4")
        self.loop = tool(["losetup", "-f", "--show", self.image], "losetup")
        os.mkdir(self.mnt)
        self.mount()

    def mount(self):
        tool(["mount", "-t", "ext4", self.loop, self.mnt], "mount")
        self.mounted = True

    def cut_power(self):
        """Everything not yet on the disk is lost from here on."""
        fd = os.open(self.mnt, os.O_RDONLY | os.O_DIRECTORY)
        try:
            fcntl.ioctl(fd, FS_IOC_SHUTDOWN, struct.pack("I", FS_GOING_DOWN_NOLOGFLUSH))
        except OSError as e:
            raise Skip("the shutdown ioctl failed on ext4 here: %s" % e)
        finally:
            os.close(fd)

    def restart(self):
        """Unmounts the cut file system and mounts it again."""
        r = subprocess.run(["umount", self.mnt], capture_output=True)
        check(r.returncode == 0, "umount after the cut failed: %r" % r.stderr)
        self.mounted = False
        self.mount()


# --- Calibration: the calls of a run, to pick moments from ---------------------------

def calibrate(volume, shape, binary, work):
    """Runs the program over a copy of the tree on the image, under strace;
    gives its calls and each TIC's entry."""
    tree = Tree(os.path.join(work, "calibration"), os.path.join(volume.mnt, "calibration"),
                os.path.join(volume.mnt, "calibration"))
    tree.install(binary, shape.check_crc)
    tree.lay(shape)
    trace = os.path.join(work, "calibration.trace")
    r = subprocess.run(["strace", "-f", "-y", "-s", "256", "-o", trace, "-e", "trace=" + TRACED,
                        tree.exe], cwd=tree.bin, capture_output=True, timeout=120, env=quiet_env())
    check(r.returncode == 0, "the calibration run exited with %d: %r" % (r.returncode, r.stderr))
    calls = read_trace(trace)
    entries = {}
    for t in shape.tics:
        found = entry_lines(tree.list_bytes(t), t.name)
        check(len(found) == 1, "a run left alone wrote %d entries for %s" % (len(found), t.name))
        entries[t.tic_name] = found[0]
    shutil.rmtree(os.path.dirname(tree.inbound))
    return calls, entries, tree.inbound.encode()


def moments(shape, calls, inbound):
    """The moments to hold a run at: label -> index of the call at whose entry
    it is stopped."""
    tic_paths = {inbound + b"/" + t.tic_name for t in shape.tics}
    moves, forgets = [], []
    for i, (name, args, result) in enumerate(calls):
        if result < 0:
            continue
        if name.startswith("rename"):
            source = first_path(name, args)
            if source is not None and os.path.dirname(source) == inbound:
                moves.append(i)
        elif name in ("unlink", "unlinkat") and first_path(name, args) in tic_paths:
            forgets.append(i)
    check(moves and forgets, "the calibration run moved no file or unlinked no TIC")
    chosen = {"at its first move": moves[0], "at its first unlink of a TIC": forgets[0]}
    if len(forgets) > 2:
        chosen["at the unlink of TIC %d of %d" % (len(forgets) // 2 + 1, len(forgets))] = \
            forgets[len(forgets) // 2]
    return chosen


def stop_after(calls, index):
    """strace's name and count of the call just before call `index`."""
    check(index > 0, "no call comes before the first")
    name = calls[index - 1][0]
    return name, sum(1 for c in calls[:index] if c[0] == name)


# --- One case ---------------------------------------------------------------------------

def run_held(tree, name, nth, work):
    """Starts the run and returns once it is stopped just after call `name`
    number `nth`: (strace's process, the run's pid)."""
    out = os.path.join(work, "held.trace")
    p = subprocess.Popen(["strace", "-f", "-o", out, "-e", "trace=" + name, "-e",
                          "inject=%s:signal=STOP:when=%d" % (name, nth), tree.exe],
                         cwd=tree.bin, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL,
                         env=quiet_env())
    deadline = time.monotonic() + 120
    try:
        while True:
            text = read_file(out) if os.path.exists(out) else b""
            m = re.search(rb"^(\d+) +--- stopped by SIGSTOP", text, re.M)
            if m:
                return p, int(m.group(1))
            check(p.poll() is None, "the run ended before it could be held after %s call %d"
                  % (name, nth))
            check(time.monotonic() < deadline, "the run was not held after %s call %d" % (name, nth))
            # Waits for strace to report the stop; nothing is timed by this.
            time.sleep(0.01)
    except Failure:
        p.kill()
        p.wait(timeout=60)
        raise


def let_go(held):
    """Kills a held run, as the power cut would have."""
    process, pid = held
    try:
        os.kill(pid, signal.SIGKILL)
    except ProcessLookupError:
        pass
    process.wait(timeout=60)


def check_after(tree, shape, entries, what):
    """The tree after the power cut, the remount and a run to the end."""
    problems = []
    inbound_names = set(os.listdir(tree.inbound.encode()))
    delivered = waiting = 0
    for t in shape.tics:
        area_file = tree.area_path(t, t.name)
        in_area = read_file(area_file) if os.path.exists(area_file) else None
        listed = entry_lines(tree.list_bytes(t), t.name)
        if in_area == t.content and listed == [entries[t.tic_name]]:
            delivered += 1
            continue
        source = tree.inbound.encode() + b"/" + t.source
        if (t.tic_name in inbound_names and read_file(tree.inbound.encode() + b"/" + t.tic_name)
                == t.text() and os.path.exists(source) and read_file(source) == t.content):
            waiting += 1
            continue
        state = ("missing" if in_area is None else "whole" if in_area == t.content
                 else "%d bytes of %d%s" % (len(in_area), len(t.content), " (%d NUL)" % in_area.count(
                     b"\0") if b"\0" in in_area else ""))
        problems.append("%s (TIC %s) is lost: %s in %s, listed %d time(s), the TIC %s" % (
            t.name.decode(), t.tic_name.decode(), state, t.area_dir, len(listed),
            "still there" if t.tic_name in inbound_names else "gone"))
    for area_dir in sorted({t.area_dir for t in shape.tics}):
        t = next(t for t in shape.tics if t.area_dir == area_dir)
        listed = tree.list_bytes(t) or b""
        if b"\0" in listed:
            problems.append("the list of %s holds %d NUL bytes" % (area_dir, listed.count(b"\0")))
        names = {x.name.upper() for x in shape.tics if x.area_dir == area_dir}
        lines = set(re.split(rb"\r\n|\r|\n", listed))
        old = shape.old_list(area_dir) or b""
        lost = [l for l in re.split(rb"\r\n|\r|\n", old)
                if l and l.split(b" ")[0].upper() not in names and l not in lines]
        if lost:
            problems.append("the list of %s lost %d old line(s): %r" % (area_dir, len(lost), lost[:3]))
        directory = os.path.join(tree.files, area_dir).encode()
        temporary = [n for n in os.listdir(directory) if TEMP_NAME.match(n)] if os.path.isdir(
            directory) else []
        if temporary:
            problems.append("temporary files are left in %s: %s" % (area_dir, temporary))
    marks = sorted(n for n in inbound_names if n.endswith(b".moved"))
    if marks:
        problems.append("marks are left: %s" % marks[:5])
    check(not problems, "%s:\n    %s" % (what, "\n    ".join(problems)))
    return delivered, waiting


def describe(case):
    _, make, label, delay = case
    return "%s, power cut %s%s" % (make().label, label, " %d s later" % delay if delay else "")


def run_case(case, args, base, volumes, stopping):
    number, make, label, delay = case
    shape = make()
    work = os.path.join(base, "case%d" % number)
    os.makedirs(work)
    volume = Ext4Volume(work, "ext4")
    volumes.append(volume)
    held = None
    try:
        volume.set_up()
        calls, entries, calibration_inbound = calibrate(volume, shape, args.binary, work)
        tree = Tree(os.path.join(work, "run"), os.path.join(volume.mnt, "run"),
                    os.path.join(volume.mnt, "run"))
        tree.install(args.binary, shape.check_crc)
        tree.lay_areas(shape)
        syncfs(volume.mnt)
        if label != "after the run":
            index = moments(shape, calls, calibration_inbound)[label]
            name, nth = stop_after(calls, index)
        tree.lay_mailer(shape)
        if label == "after the run":
            tree.run()
        else:
            held = run_held(tree, name, nth, work)
        if delay:
            # The journal's commit interval is what this waits out.
            stopping.wait(delay)
        volume.cut_power()
        if held is not None:
            let_go(held)
            held = None
        volume.restart()
        tree.run()
        what = describe(case)
        delivered, waiting = check_after(tree, shape, entries, what)
        return "%s: %d delivered, %d waiting in the inbound" % (what, delivered, waiting)
    finally:
        if held is not None:
            let_go(held)
        volume.tear_down()
        # What a failure leaves is said in its message; of the case only the
        # logs are kept, not the image nor the copies of the program.
        if os.path.exists(volume.image):
            os.remove(volume.image)
        for bin_dir in ("calibration/bin", "run/bin"):
            shutil.rmtree(os.path.join(work, bin_dir), ignore_errors=True)


def cases():
    out = []
    shapes = [shape_new_area, shape_append, shape_replace, lambda: shape_many(20, 4)]
    for make in shapes:
        labels = ["after the run", "at its first move", "at its first unlink of a TIC"]
        if len(make().tics) > 2:
            count = len(make().tics)
            labels.append("at the unlink of TIC %d of %d" % (count // 2 + 1, count))
        for label in labels:
            for delay in (0, JOURNAL_COMMIT):
                out.append((len(out), make, label, delay))
    # The cases that wait for the journal first, so that the waits overlap.
    return sorted(out, key=lambda c: -c[3])


def stop(signum, _frame):
    raise Stopped("signal %d" % signum)


def main():
    parser = script_arguments(__doc__)
    parser.add_argument("--jobs", type=int, default=4, help="how many cases run at once")
    args = parser.parse_args()
    start = time.monotonic()
    try:
        require_tools()
    except Skip as e:
        print("SKIPPED: %s" % e)
        return SKIPPED
    base = tempfile.mkdtemp(prefix="quarvel-powercut.")
    volumes = []
    stopping = threading.Event()
    for signum in (signal.SIGTERM, signal.SIGINT, signal.SIGHUP):
        signal.signal(signum, stop)
    chosen = [c for c in cases() if not args.only or args.only in describe(c)]
    failed, skipped = [], []
    pool = concurrent.futures.ThreadPoolExecutor(max_workers=args.jobs)
    try:
        futures = [pool.submit(run_case, c, args, base, volumes, stopping) for c in chosen]
        for future in concurrent.futures.as_completed(futures):
            try:
                print(future.result(), flush=True)
            except Failure as e:
                failed.append(str(e))
                print("FAILED: %s" % e, flush=True)
            except Skip as e:
                skipped.append(str(e))
    except Stopped as e:
        print("stopped by %s" % e, flush=True)
        failed.append("stopped")
    finally:
        for signum in (signal.SIGTERM, signal.SIGINT, signal.SIGHUP):
            signal.signal(signum, signal.SIG_IGN)
        stopping.set()
        pool.shutdown(wait=True, cancel_futures=True)
        for volume in volumes:
            volume.tear_down()
    if skipped and not failed:
        print("SKIPPED: %s" % skipped[0])
        shutil.rmtree(base, ignore_errors=True)
        return SKIPPED
    if failed:
        print("FAILED: %d of %d cases lost something (their logs in %s)" % (len(failed), len(chosen), base))
        return 1
    shutil.rmtree(base, ignore_errors=True)
    print("%d cases passed in %.1f s" % (len(chosen), time.monotonic() - start))
    return 0


if __name__ == "__main__":
    sys.exit(main())
