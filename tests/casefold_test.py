#!/usr/bin/env python3
"""Deliveries onto a file system that ignores letter case: exFAT through FUSE.

An exFAT image on a loop device is mounted through FUSE (`mkfs.exfat`,
`losetup`, `mount.exfat-fuse`: Debian's exfatprogs and exfat-fuse). On it
`foo.zip` and `FOO.ZIP` are one file, while the two spellings are given
different inode numbers. The built executable is installed as a sysop
installs it (copied into a directory with its quarvel.cfg beside it) and run
over three layouts:

  - the file-area root on exFAT, the inbound on the temporary directory's
    file system (a move is a copy, a flush and a delete);
  - both on exFAT (a move is a rename);
  - the inbound on exFAT, the areas on the temporary directory's file system
    (which tells the two spellings apart).

In each the area AREA holds `foo.zip` (old bytes), listed as `foo.zip  Old`
beside another entry, and a TIC announces `FOO.ZIP` with new bytes. After a
run the area holds exactly one file of that name in any letter case, with
the new bytes, listed once under the TIC's spelling (the old entry replaced,
the other entry kept); the TIC, its mark and every temporary file are gone,
and the console echoed `FOO.ZIP ---> AREA`. A second run changes nothing.

The same delivery is then killed with SIGKILL just before each file-system
call it makes (the calls of a run on a fresh copy, enumerated with strace
from the first call on the inbound or the areas; the kill is delivered
through strace, so each moment is met exactly). After the kill nothing is
lost (the new bytes are in the inbound or the area, the list holds its old
bytes or its new bytes, and a TIC is gone only when its delivery is done);
after a complete run that follows, the tree is as after an uninterrupted run.

Where the inbound is on exFAT, the sweep of marks at the start of a run
keeps empty files that merely end in ".moved" (`notes.MOVED`, `flag.moved`)
and removes a mark whose TIC is gone; a TIC announcing the empty
`flag.moved` then delivers it.

Needs root, /dev/fuse, a free loop device, the tools above and strace;
without them it says why and exits with 77 (skipped). The file system is
unmounted and its loop device detached at the end, also on a failure or a
SIGTERM, SIGINT or SIGHUP.

Usage: casefold_test.py --binary PATH
"""

import argparse
import os
import re
import shutil
import signal
import subprocess
import sys
import tempfile
import time

# The tracer's checks and environment are the kill test's own.
sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from crash_safety_test import quiet_env, strace_usable  # noqa: E402

SKIPPED = 77
# The calls that open, change or let go of files; '?' skips a call the
# machine does not have.
TRACED = ",".join("?" + name for name in (
    "openat", "open", "creat", "write", "pwrite64", "rename", "renameat", "renameat2", "link",
    "linkat", "unlink", "unlinkat", "mkdir", "mkdirat", "ftruncate", "fdatasync", "fsync",
    "flock", "close"))
TEMP_NAME = re.compile(r"^\..+\.tmp$", re.IGNORECASE)

TIC_NAME = "4F1C0001.TIC"
MARK_NAME = TIC_NAME + ".moved"
OLD = b"old bytes of foo.zip\n"
NEW = b"new bytes of FOO.ZIP, announced by the TIC\n" * 3
README = b"a file beside it\n"
KEPT_ENTRY = b"readme.txt  Read me"
OLD_LIST = b"foo.zip  Old\r\n" + KEPT_ENTRY + b"\r\n"


class Failure(Exception):
    pass


class Skip(Exception):
    pass


class Stopped(Exception):
    """A signal asked the test to stop; the file system is still let go of."""


def check(condition, message):
    if not condition:
        raise Failure(message)


def tic_text(area, name, desc):
    return ("Area %s\r\nFile %s\r\nDesc %s\r\nOrigin 2:5020/1\r\nPath 2:5020/1\r\n"
            % (area, name, desc)).encode()


# --- The file system -----------------------------------------------------------

def require_tools():
    if os.geteuid() != 0:
        raise Skip("not root: a loop device and a FUSE mount need root")
    if not os.path.exists("/dev/fuse"):
        raise Skip("no /dev/fuse here")
    for tool, package in (("mkfs.exfat", "exfatprogs"), ("mount.exfat-fuse", "exfat-fuse"),
                          ("losetup", "mount"), ("umount", "mount")):
        if shutil.which(tool) is None:
            raise Skip("no %s (Debian package %s)" % (tool, package))
    if not strace_usable():
        raise Skip("strace is missing or cannot trace here, and the kills go through it")


def tool(args, what):
    """Runs a set-up tool; a refusal means this machine cannot host the test."""
    try:
        r = subprocess.run(args, capture_output=True, timeout=60)
    except (OSError, subprocess.TimeoutExpired) as e:
        raise Skip("%s failed: %s" % (what, e))
    if r.returncode != 0:
        raise Skip("%s failed (exit %d): %s" % (what, r.returncode,
                                                 r.stderr.decode(errors="replace").strip()))
    return r.stdout.decode().strip()


class LoopVolume:
    """An image file `image` on a loop device, mounted at `mnt` by set_up."""

    def __init__(self, base, name):
        self.image = os.path.join(base, name + ".img")
        self.mnt = os.path.join(base, name)
        self.loop = None
        self.mounted = False

    def tear_down(self):
        """Unmounts and detaches, whatever state set_up reached (a signal may
        have cut it short after a tool did its work); never raises."""
        problems = []
        if os.path.ismount(self.mnt):
            self.mounted = True
        if self.mounted:
            for attempt in range(10):
                r = subprocess.run(["umount", self.mnt], capture_output=True)
                if r.returncode == 0:
                    self.mounted = False
                    break
                # A run just killed may still hold a file there for a moment.
                time.sleep(0.2)
            if self.mounted:
                subprocess.run(["umount", "-l", self.mnt], capture_output=True)
                problems.append("%s was busy and is unmounted lazily" % self.mnt)
                self.mounted = False
        loops = {self.loop} if self.loop else set()
        if os.path.exists(self.image):
            r = subprocess.run(["losetup", "-n", "-O", "NAME", "-j", self.image], capture_output=True)
            loops |= set(r.stdout.decode().split())
        for loop in sorted(loops):
            r = subprocess.run(["losetup", "-d", loop], capture_output=True)
            if r.returncode != 0:
                problems.append("losetup -d %s: %s" % (loop, r.stderr.decode().strip()))
        self.loop = None
        for p in problems:
            print("cleanup: " + p, flush=True)


class ExfatVolume(LoopVolume):
    """A 64 MiB exFAT image, on a loop device, mounted through FUSE at `mnt`."""

    def __init__(self, base):
        super().__init__(base, "exfat")

    def set_up(self):
        with open(self.image, "wb") as f:
            f.truncate(64 << 20)
        tool(["mkfs.exfat", self.image], "mkfs.exfat")
        self.loop = tool(["losetup", "-f", "--show", self.image], "losetup")
        os.mkdir(self.mnt)
        tool(["mount.exfat-fuse", self.loop, self.mnt], "mount.exfat-fuse")
        self.mounted = True
        check(os.path.ismount(self.mnt), "mount.exfat-fuse succeeded but %s is no mount" % self.mnt)
        probe = os.path.join(self.mnt, "probe")
        with open(probe, "wb"):
            pass
        check(os.path.exists(os.path.join(self.mnt, "PROBE")),
              "the exFAT mount tells letter case apart; nothing here would be shown")
        os.remove(probe)


def file_system_type(path):
    r = subprocess.run(["findmnt", "-n", "-o", "FSTYPE", "--target", path], capture_output=True)
    return r.stdout.decode().strip() or "?"


# --- A layout and its installed program -------------------------------------------

class Layout:
    def __init__(self, base, volume, name, inbound_on_exfat, areas_on_exfat):
        local = os.path.join(base, name)
        on_exfat = os.path.join(volume.mnt, name)
        os.makedirs(local)
        os.makedirs(on_exfat)
        self.name = name
        self.inbound = os.path.join(on_exfat if inbound_on_exfat else local, "in")
        self.files = os.path.join(on_exfat if areas_on_exfat else local, "files")
        self.area = os.path.join(self.files, "AREA")
        self.inbound_on_exfat = inbound_on_exfat
        self.log = os.path.join(local, "quarvel.log")
        self.bin = os.path.join(local, "bin")
        self.exe = os.path.join(self.bin, "quarvel")
        local_type = file_system_type(base)
        self.label = "%s: inbound on %s, areas on %s" % (
            name, "exFAT" if inbound_on_exfat else local_type,
            "exFAT" if areas_on_exfat else local_type)

    def install(self, binary):
        os.makedirs(self.bin)
        shutil.copy2(binary, self.exe)
        with open(os.path.join(self.bin, "quarvel.cfg"), "wb") as f:
            f.write(("[QUARVEL]\r\nInbound=%s\r\nFileecho=%s\r\nLogfile=%s\r\nOnScreen=yes\r\n"
                     % (self.inbound, self.files, self.log)).encode())

    def lay(self, inbound, area):
        """Empties the tree and lays out these files (name -> bytes)."""
        for d in (self.inbound, self.files):
            if os.path.exists(d):
                shutil.rmtree(d)
        if os.path.exists(self.log):
            os.remove(self.log)
        os.makedirs(self.inbound)
        os.makedirs(self.area)
        for d, files in ((self.inbound, inbound), (self.area, area)):
            for name, data in files.items():
                with open(os.path.join(d, name), "wb") as f:
                    f.write(data)

    def lay_replacement(self):
        self.lay({TIC_NAME: tic_text("AREA", "FOO.ZIP", "New one"), "FOO.ZIP": NEW},
                 {"foo.zip": OLD, "readme.txt": README, "files.bbs": OLD_LIST})

    def run(self):
        """A complete run; its standard output."""
        r = subprocess.run([self.exe], cwd=self.bin, capture_output=True, timeout=60)
        check(r.returncode == 0, "%s: a run exited with %d: %r" % (self.name, r.returncode, r.stderr))
        check(r.stderr == b"", "%s: a run wrote to standard error: %r" % (self.name, r.stderr))
        return r.stdout

    def trace(self):
        """A complete run under strace: the name of every call it made, and
        whether it names the inbound or the areas."""
        trace = os.path.join(os.path.dirname(self.bin), "trace")
        r = subprocess.run(["strace", "-o", trace, "-y", "-s", "4096", "-e", "trace=" + TRACED,
                            self.exe], cwd=self.bin, capture_output=True, timeout=60, env=quiet_env())
        check(r.returncode == 0, "%s: the traced run exited with %d: %r"
              % (self.name, r.returncode, r.stderr))
        calls = []
        marks = (self.inbound.encode(), self.files.encode())
        with open(trace, "rb") as f:
            for line in f:
                m = re.match(rb"([a-z0-9_]+)\(", line)
                if m:
                    calls.append((m.group(1).decode(), any(p in line for p in marks), line.strip()))
        os.remove(trace)
        return calls, r.stdout

    def run_killed(self, name, nth):
        """Runs until just before the nth call `name`; True when it was killed there."""
        r = subprocess.run(["strace", "-o", os.devnull, "-e", "trace=" + name,
                            "-e", "inject=%s:signal=KILL:when=%d" % (name, nth), self.exe],
                           cwd=self.bin, capture_output=True, timeout=60, env=quiet_env())
        check(r.returncode in (0, -9, 137), "%s: a run to be killed exited with %d: %r"
              % (self.name, r.returncode, r.stderr))
        return r.returncode != 0


# --- Checking ---------------------------------------------------------------------------

def read(path):
    with open(path, "rb") as f:
        return f.read()


def spellings(directory, name):
    """The names in `directory` that are `name` in some letter case."""
    return [n for n in os.listdir(directory) if n.upper() == name.upper()]


def check_delivered(layout, expected_list=None):
    """The tree after a run to the end; gives the list's bytes."""
    where = layout.name
    names = sorted(os.listdir(layout.area))
    found = spellings(layout.area, "foo.zip")
    check(len(found) == 1, "%s: the area holds %d spellings of foo.zip: %s" % (where, len(found), names))
    check(read(os.path.join(layout.area, found[0])) == NEW,
          "%s: %s does not hold the new bytes" % (where, found[0]))
    temporary = [n for n in names if TEMP_NAME.match(n)]
    check(not temporary, "%s: temporary files left in the area: %s" % (where, temporary))
    check(sorted(n.upper() for n in names) == ["FILES.BBS", "FOO.ZIP", "README.TXT"],
          "%s: the area holds %s" % (where, names))
    check(read(os.path.join(layout.area, "readme.txt")) == README,
          "%s: the file beside it changed" % where)
    listed = read(os.path.join(layout.area, "files.bbs"))
    lines = listed.split(b"\r\n")
    check(listed.endswith(b"\r\n") and listed.count(b"\n") == listed.count(b"\r\n"),
          "%s: a line of the list does not end in CR LF: %r" % (where, listed))
    lines = lines[:-1]
    entries = [l for l in lines if l.split(b" ")[0].upper() == b"FOO.ZIP"]
    check(len(entries) == 1, "%s: the list holds %d entries of FOO.ZIP: %r" % (where, len(entries), listed))
    check(re.match(rb"^FOO\.ZIP +New one$", entries[0]),
          "%s: the entry is not the TIC's: %r" % (where, entries[0]))
    # The entries it does not replace stay, before the new one.
    check(lines == [KEPT_ENTRY, entries[0]], "%s: the list is %r" % (where, listed))
    check(expected_list is None or listed == expected_list,
          "%s: the list is %r, not %r as a run that nothing stopped left it" % (where, listed, expected_list))
    left = os.listdir(layout.inbound)
    check(not left, "%s: the inbound still holds %s" % (where, left))
    return listed


def check_after_kill(layout, new_list, moment):
    """Nothing lost and nothing half written, whatever the kill cut short."""
    where = "%s, killed %s" % (layout.name, moment)
    inbound = os.listdir(layout.inbound)
    places = [os.path.join(layout.inbound, n) for n in spellings(layout.inbound, "FOO.ZIP")]
    places += [os.path.join(layout.area, n) for n in spellings(layout.area, "FOO.ZIP")]
    check(any(read(p) == NEW for p in places), "%s: the new bytes are nowhere: %s" % (where, places))
    listed = read(os.path.join(layout.area, "files.bbs"))
    check(listed in (OLD_LIST, new_list), "%s: the list is half written: %r" % (where, listed))
    if TIC_NAME not in inbound:
        in_area = [n for n in spellings(layout.area, "FOO.ZIP")
                   if read(os.path.join(layout.area, n)) == NEW]
        check(in_area and listed == new_list,
              "%s: the TIC is gone, but the delivery is not done (area %s, list %r)"
              % (where, sorted(os.listdir(layout.area)), listed))


def echoed(stdout):
    return [l for l in stdout.decode(errors="replace").splitlines() if " ---> " in l]


# --- Rows -----------------------------------------------------------------------------

def replacement_row(layout):
    layout.lay_replacement()
    out = layout.run()
    listed = check_delivered(layout)
    check(echoed(out) == ["FOO.ZIP ---> AREA"], "%s: the run echoed %r" % (layout.name, echoed(out)))
    out = layout.run()
    check_delivered(layout, listed)
    check(echoed(out) == [], "%s: a second run echoed %r" % (layout.name, echoed(out)))
    return listed


def kill_rows(layout, new_list):
    """Kills the delivery before each of its calls; returns how many."""
    layout.lay_replacement()
    calls, out = layout.trace()
    check_delivered(layout, new_list)
    check(echoed(out) == ["FOO.ZIP ---> AREA"], "%s: the traced run echoed %r" % (layout.name, echoed(out)))
    first = next((i for i, (_, on_tree, _) in enumerate(calls) if on_tree), None)
    check(first is not None, "%s: strace saw no call on the inbound or the areas" % layout.name)
    kinds = {}
    failed = []
    for i, (name, _, line) in enumerate(calls):
        kinds[name] = kinds.get(name, 0) + 1
        if i < first:
            continue
        moment = "before call %d of the run, %s call %d: %s" % (
            i + 1, name, kinds[name], line.decode(errors="replace")[:160])
        layout.lay_replacement()
        check(layout.run_killed(name, kinds[name]),
              "%s: the run ended before it could be killed %s" % (layout.name, moment))
        check_after_kill(layout, new_list, moment)
        layout.run()
        # Every moment is tried, so that a failure shows all the moments it has.
        try:
            check_delivered(layout, new_list)
        except Failure as e:
            failed.append("after a kill %s and a complete run: %s" % (moment, e))
            print("  " + failed[-1], flush=True)
    check(not failed, "%s: %d of %d kills were not made good by the next run"
          % (layout.name, len(failed), len(calls) - first))
    return len(calls) - first


def sweep_row(layout):
    """Only marks are swept; an announced file ending in ".moved" is delivered."""
    where = layout.name
    layout.lay({"notes.MOVED": b"", "flag.moved": b"", "GONE.TIC.moved": b""},
               {"files.bbs": KEPT_ENTRY + b"\r\n"})
    out = layout.run()
    left = sorted(os.listdir(layout.inbound))
    check(left == ["flag.moved", "notes.MOVED"],
          "%s: after the sweep the inbound holds %s, not the two files that are no marks" % (where, left))
    check(all(read(os.path.join(layout.inbound, n)) == b"" for n in left), "%s: a kept file changed" % where)
    check(echoed(out) == [], "%s: the sweep run echoed %r" % (where, echoed(out)))
    with open(os.path.join(layout.inbound, "F1.TIC"), "wb") as f:
        f.write(tic_text("AREA", "flag.moved", "Flag"))
    out = layout.run()
    left = sorted(os.listdir(layout.inbound))
    check(left == ["notes.MOVED"], "%s: after delivering flag.moved the inbound holds %s" % (where, left))
    check(sorted(os.listdir(layout.area)) == ["files.bbs", "flag.moved"],
          "%s: the area holds %s" % (where, sorted(os.listdir(layout.area))))
    check(read(os.path.join(layout.area, "flag.moved")) == b"", "%s: flag.moved is not empty" % where)
    listed = read(os.path.join(layout.area, "files.bbs"))
    check(re.match(rb"^" + re.escape(KEPT_ENTRY) + rb"\r\nflag\.moved +Flag\r\n$", listed),
          "%s: the list is %r" % (where, listed))
    check(echoed(out) == ["flag.moved ---> AREA"], "%s: the run echoed %r" % (where, echoed(out)))


# --- Main ---------------------------------------------------------------------------------

def stop(signum, _frame):
    raise Stopped("signal %d" % signum)


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--binary", required=True)
    args = parser.parse_args()
    start = time.monotonic()
    base = tempfile.mkdtemp(prefix="quarvel-casefold.")
    volume = ExfatVolume(base)
    result = 1
    failed = False
    for signum in (signal.SIGTERM, signal.SIGINT, signal.SIGHUP):
        signal.signal(signum, stop)
    try:
        try:
            require_tools()
            volume.set_up()
        except Skip as e:
            print("SKIPPED: %s" % e, flush=True)
            result = SKIPPED
            return result
        layouts = [Layout(base, volume, "areas-on-exfat", False, True),
                   Layout(base, volume, "both-on-exfat", True, True),
                   Layout(base, volume, "inbound-on-exfat", True, False)]
        # Each layout is tried, so that a failure shows every layout it has.
        for layout in layouts:
            began = time.monotonic()
            try:
                layout.install(args.binary)
                new_list = replacement_row(layout)
                kills = kill_rows(layout, new_list)
                swept = layout.inbound_on_exfat
                if swept:
                    sweep_row(layout)
            except Failure as e:
                print("FAILED: %s" % e, flush=True)
                failed = True
                continue
            print("%s: FOO.ZIP over foo.zip delivered; killed before each of its %d calls, "
                  "each followed by a complete run%s [%.1f s]"
                  % (layout.label, kills, "; marks swept, flag.moved delivered" if swept else "",
                     time.monotonic() - began), flush=True)
        if failed:
            print("FAILED in %s (what lay on exFAT copied to exfat-copy)" % base, flush=True)
        else:
            print("passed in %.1f s" % (time.monotonic() - start))
            result = 0
    except Failure as e:
        print("FAILED in %s: %s" % (base, e), flush=True)
        failed = True
    except Stopped as e:
        print("stopped by %s" % e, flush=True)
    finally:
        # A second signal must not cut the unmount short.
        for signum in (signal.SIGTERM, signal.SIGINT, signal.SIGHUP):
            signal.signal(signum, signal.SIG_IGN)
        # A failure's tree stays to be examined: what lay on exFAT is copied out first.
        if failed and volume.mounted:
            shutil.copytree(volume.mnt, os.path.join(base, "exfat-copy"), dirs_exist_ok=True)
        volume.tear_down()
        if failed:
            if os.path.exists(volume.image):
                os.remove(volume.image)
        else:
            shutil.rmtree(base, ignore_errors=True)
    return result


if __name__ == "__main__":
    sys.exit(main())
