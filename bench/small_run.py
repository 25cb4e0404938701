#!/usr/bin/env python3
"""Times the small runs a node makes after a mail session, start-up included.

For N = 0, 1, 10 and 100 TICs (K areas whose lists hold L entries, as
run_bench.py lays them) every run lays the tree afresh and runs each
program once, in an order that turns round from run to run: quarvel, the
floor (bench/floor.c) and, with --baseline, another build of quarvel. The
whole run is timed by bench/spawn.c, so the dynamic linker, the reading of
the configuration, the log and the inbound listing all count. Printed are
the medians in milliseconds and each program's ratio to the floor, peak
memory, and with --strace the system calls of the empty run (N = 0).

Examples:
  taskset -c 2 bench/small_run.py --binary build-release/quarvel --runs 301
  bench/small_run.py --binary build-release/quarvel --baseline old/quarvel \\
      --work /dev/shm/qv-small --strace           # tree on tmpfs
"""

import argparse
import os
import shutil
import statistics
import subprocess
import tempfile

import run_bench


def main():
    p = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    p.add_argument("--binary", required=True)
    p.add_argument("--baseline", help="another quarvel build, timed alongside")
    p.add_argument("--counts", default="0,1,10,100", help="the values of N")
    p.add_argument("-k", type=int, default=10, help="areas")
    p.add_argument("-l", type=int, default=100, help="entries already in each list")
    p.add_argument("-s", type=int, default=1024, help="bytes per announced file")
    p.add_argument("--runs", type=int, default=101)
    p.add_argument("--work", default=None, help="where to lay the tree (default: a temp dir)")
    p.add_argument("--strace", action="store_true")
    p.add_argument("--links", action="store_true",
                   help="a [LINKS] section that lists the TICs' sender among ten links")
    args = p.parse_args()
    args.files_dir = None
    args.sync = False

    base = os.path.abspath(args.work or tempfile.mkdtemp(prefix="qv-small-"))
    os.makedirs(base, exist_ok=True)
    try:
        measure(args, base)
    finally:
        shutil.rmtree(base, ignore_errors=True)


def measure(args, base):
    work = os.path.join(base, "tree")
    spawn = run_bench.build_helper("spawn", base)
    programs = [("quarvel", os.path.abspath(args.binary)),
                ("floor", run_bench.build_helper("floor", base))]
    if args.baseline:
        programs.append(("baseline", os.path.abspath(args.baseline)))
    print("K=%d L=%d S=%d runs=%d; tree on %s" % (args.k, args.l, args.s, args.runs,
                                                run_bench.fs_type(base)))
    for n in [int(c) for c in args.counts.split(",")]:
        args.n = n
        times = {name: [] for name, _ in programs}
        kibs = {name: [] for name, _ in programs}
        for run in range(args.runs):
            turn = run % len(programs)
            for name, program in programs[turn:] + programs[:turn]:
                command, _ = run_bench.prepare(program, work, args)
                elapsed, kib, _ = run_bench.run_once(spawn, command, work)
                times[name].append(elapsed)
                kibs[name].append(kib)
        floor = statistics.median(times["floor"])
        cells = []
        for name, _ in programs:
            median = statistics.median(times[name])
            cell = "%s %.3f ms" % (name, median * 1e3)
            if name != "floor":
                cell += " (%.2f x floor)" % (median / floor)
            cells.append(cell + ", %d KiB" % statistics.median(kibs[name]))
        print("  N=%-4d %s" % (n, "; ".join(cells)))
    if args.strace and shutil.which("strace"):
        args.n = 0
        counts = []
        for name, program in programs:
            command, _ = run_bench.prepare(program, work, args)
            counts.append("%s %d" % (name, run_bench.count_syscalls(command, work)))
        print("  system calls of an empty run: " + ", ".join(counts))


if __name__ == "__main__":
    main()
