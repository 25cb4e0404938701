#!/usr/bin/env python3
"""Every CheckCrc delivery a kill cuts short is finished by the next run.

With CheckCrc on, two deliveries, each killed with SIGKILL just before every
call it makes from the creation of its TIC's mark to the mark's removal (the
calls of a run on a fresh copy, enumerated with strace; the kill is delivered
through strace, so each moment is met exactly), then followed by a run to
the end:

  - second copy: the inbound holds NAME, whose bytes do not match the TIC,
    and the mailer's second copy NAME.1, which does; the run takes NAME.1;
  - another arrives: an ordinary delivery of NAME, and between the kill and
    the next run the mailer stores another file of that name, at NAME when
    the inbound has none, else at NAME.1.

Each in an area whose list gets the entry appended and in one where it
replaces an old entry (the list rewritten), and with the inbound on the
areas' file system and on /dev/shm (tmpfs, so that the move is a copy) when
the temporary directory is on another one.

After the kill nothing is lost: the TIC's bytes are in the inbound or in
the area, the list holds its old bytes or those of a run that nothing
stopped, and the TIC is gone only when the delivery is done. After the run
to the end: the file is in its area once, with the TIC's bytes, its list is
as a run that nothing stopped leaves it (the entry once), the TIC and its
mark are gone, the file that does not match (or that arrived) is still in
the inbound, untouched, and no temporary file is left. A further run
changes nothing.

Needs strace; without a usable one it says so and exits with 77 (skipped).

Usage: crc_kill_test.py --binary PATH [--only TEXT]
"""

import os
import shutil
import subprocess
import sys
import time

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from crash_safety_test import TEMP_NAME, Failure, check, quiet_env, run_killed  # noqa: E402
from sync_trace_test import (TRACED, Shape, Tic, Tree, first_path, old_area, payload,  # noqa: E402
                             read_file, read_trace, scratch_dirs, script_arguments,
                             shape_second_copy, verdict, write_file)

SKIPPED = 77
# A kill may also come at a lock or a close.
KILLED_AT = TRACED + ",?flock,?close"


def shape_arrival(name):
    return Shape("another arrives", [Tic(b"00000001.TIC", b"AREA", "AREA", name,
                                         payload(name + b" good", 9000), b"The TIC's own file")],
                 {"AREA": old_area()}, check_crc=True)


ARRIVAL = payload(b"the next hatch of the same name", 5000)


def arrive(tree, name):
    """The mailer stores another file of `name`: as NAME when it is free, else
    as the first free NAME.N. Gives the name it took."""
    inbound = tree.inbound.encode()
    taken = set(os.listdir(inbound))
    stored = name
    n = 1
    while stored in taken:
        stored = name + b".%d" % n
        n += 1
    write_file(inbound + b"/" + stored, ARRIVAL)
    return stored


class Row:
    def __init__(self, make, name, inbound_base, files_base, local, label, binary):
        self.shape = make(name)
        self.name = name
        self.label = label
        self.tree = Tree(local, inbound_base, files_base)
        for d in (self.tree.local, os.path.dirname(self.tree.inbound), os.path.dirname(self.tree.files)):
            os.makedirs(d, exist_ok=True)
        self.tree.install(binary, True)
        self.t = self.shape.tics[0]
        self.old_list = self.shape.old_list("AREA")

    def lay(self):
        self.tree.lay(self.shape)
        if os.path.exists(self.tree.log):
            os.remove(self.tree.log)

    def reference(self):
        """The list a run that nothing stops leaves, and the calls it makes."""
        self.lay()
        trace = os.path.join(self.tree.local, "trace")
        r = subprocess.run(["strace", "-f", "-y", "-s", "256", "-o", trace, "-e",
                            "trace=" + KILLED_AT, self.tree.exe], cwd=self.tree.bin,
                           capture_output=True, timeout=60, env=quiet_env())
        check(r.returncode == 0, "%s: the traced run exited with %d" % (self.label, r.returncode))
        calls = read_trace(trace)
        os.remove(trace)
        self.new_list = self.tree.list_bytes(self.t)
        self.check_done(dict(self.shape.extra_inbound), "a run that nothing stopped")
        mark = self.tree.inbound.encode() + b"/" + self.t.tic_name + b".moved"
        first = last = None
        for i, (name, args, result) in enumerate(calls):
            if result < 0:
                continue
            if name.startswith("open") and first is None and first_path(name, args) == mark:
                first = i
            elif name in ("unlink", "unlinkat") and first_path(name, args) == mark:
                last = i
        check(first is not None and last is not None,
              "%s: the run made no mark or never removed it" % self.label)
        return calls, first, last

    def check_after_kill(self, moment):
        where = "%s, killed %s" % (self.label, moment)
        inbound = self.tree.inbound.encode()
        names = set(os.listdir(inbound))
        places = [inbound + b"/" + n for n in names if n.upper().startswith(self.name.upper())]
        places.append(self.tree.area_path(self.t, self.name))
        check(any(os.path.exists(p) and read_file(p) == self.t.content for p in places),
              "%s: the TIC's bytes are nowhere" % where)
        listed = self.tree.list_bytes(self.t)
        check(listed in (self.old_list, self.new_list), "%s: the list is half written: %r"
              % (where, listed))
        if self.t.tic_name not in names:
            check(read_file(self.tree.area_path(self.t, self.name)) == self.t.content
                  and listed == self.new_list, "%s: the TIC is gone, the delivery is not done" % where)

    def check_done(self, inbound_left, where):
        """The tree after a run to the end: delivered once, the rest left alone."""
        inbound = self.tree.inbound.encode()
        names = {n: read_file(inbound + b"/" + n) for n in os.listdir(inbound)}
        check(names == inbound_left, "%s: the inbound holds %s, not %s" % (
            where, sorted(names), sorted(inbound_left)))
        area = os.path.join(self.tree.files, "AREA").encode()
        in_area = sorted(os.listdir(area))
        temporary = [n for n in in_area if TEMP_NAME.match(n)]
        check(not temporary, "%s: temporary files are left: %s" % (where, temporary))
        expected = sorted(set(self.shape.areas["AREA"]) | {self.name})
        check(in_area == expected, "%s: the area holds %s" % (where, in_area))
        check(read_file(area + b"/" + self.name) == self.t.content,
              "%s: %s in the area is not the TIC's file" % (where, self.name.decode()))
        listed = self.tree.list_bytes(self.t)
        check(listed == self.new_list, "%s: the list is %r, not %r as a run that nothing "
              "stopped leaves it" % (where, listed, self.new_list))

    def run(self):
        calls, first, last = self.reference()
        failed = []
        kinds = {}
        for i, (name, args, _) in enumerate(calls):
            kinds[name] = kinds.get(name, 0) + 1
            if i < first or i > last:
                continue
            moment = "before %s call %d (%s)" % (name, kinds[name], ", ".join(
                a.decode(errors="replace") for a in args[:2])[:120])
            self.lay()
            try:
                check(run_killed(self.tree.local, ("strace", name, kinds[name], "")),
                      "%s: the run ended before it could be killed %s" % (self.label, moment))
                self.check_after_kill(moment)
                left = dict(self.shape.extra_inbound)
                if self.shape.label == "another arrives":
                    left[arrive(self.tree, self.name)] = ARRIVAL
                where = "%s, killed %s, then a run" % (self.label, moment)
                self.tree.run()
                self.check_done(left, where)
                self.tree.run()
                self.check_done(left, where + " and another")
            except Failure as e:
                # Every moment is tried, so that a failure shows all the moments it has.
                failed.append(str(e))
                print("  " + failed[-1], flush=True)
        check(not failed, "%s: %d of %d kills were not made good by the next run"
              % (self.label, len(failed), last - first + 1))
        return last - first + 1


def main():
    args = script_arguments(__doc__).parse_args()
    start = time.monotonic()
    base, shm = scratch_dirs("quarvel-crckill.")
    if base is None:
        return SKIPPED
    failed = []
    try:
        number = 0
        for make in (shape_second_copy, shape_arrival):
            for name, list_change in ((b"COPY.ZIP", "appended"), (b"REPL.ZIP", "replacing an entry")):
                for inbound_base, fs in ((base, "one file system"), (shm, "the inbound on tmpfs")):
                    if inbound_base is None:
                        continue
                    number += 1
                    label = "%s, %s, %s, %s" % (make(name).label, name.decode(), list_change, fs)
                    if args.only and args.only not in label:
                        continue
                    began = time.monotonic()
                    case = "row%d" % number
                    try:
                        row = Row(make, name, os.path.join(inbound_base, case), os.path.join(base, case),
                                  os.path.join(base, case), label, args.binary)
                        kills = row.run()
                    except Failure as e:
                        failed.append(label)
                        print("FAILED: %s" % e, flush=True)
                        continue
                    print("%s: killed before each of its %d calls from the mark to its removal, "
                          "each followed by a run [%.1f s]" % (label, kills, time.monotonic() - began),
                          flush=True)
    finally:
        if shm:
            shutil.rmtree(shm, ignore_errors=True)
    return verdict(base, failed, start)


if __name__ == "__main__":
    sys.exit(main())
