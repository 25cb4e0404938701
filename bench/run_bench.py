#!/usr/bin/env python3
"""Times whole runs of the built quarvel binary on a generated workload.

The workload is N TICs over K areas whose description lists already hold L
entries each, with announced files of S bytes. It is deterministic: the same
arguments give the same tree byte for byte. For every run the tree is laid
anew (with --sync also flushed to disk, so that the run works on files that
are on the disk already, as files that arrived a while ago are), the
binary (copied beside its quarvel.cfg) is run once, and its wall time and
peak memory are taken by a small C launcher (bench/spawn.c; a child of this
script would report the interpreter's own size as its peak). The figures
printed are medians over --runs runs.

With --floor the same workload is also run, alternately with quarvel, by
bench/floor.c: a minimal program that makes only the system calls the work
needs. Its time per TIC is the floor quarvel is compared with.

With --baseline another build of quarvel (an older one, say) is timed in
the same turns, against the same floor.

With --strace the workload is run once more under `strace -c -f` and the
system calls per TIC are printed: those of the whole run, and those beyond
the start-up and end (a run over an empty inbound), divided by N.

Examples:
  bench/run_bench.py --binary build-release/quarvel -n 1000 -k 10 -l 100 --floor --strace
  bench/run_bench.py --binary build-release/quarvel -n 4 -k 1 -l 0 -s 268435456 \\
      --files-dir /dev/shm/qv-bench     # files moved across file systems
"""

import argparse
import os
import shutil
import statistics
import subprocess
import sys
import tempfile

HERE = os.path.dirname(os.path.abspath(__file__))


def write(path, data):
    with open(path, "wb") as f:
        f.write(data)


def lay_tree(root, n, k, l, size, inbound_dir):
    """Lays the areas with their lists and the inbound."""
    files = os.path.join(root, "files")
    os.makedirs(files)
    os.makedirs(inbound_dir, exist_ok=True)
    for a in range(k):
        area = os.path.join(files, "AREA%03d" % a)
        os.makedirs(area)
        lines = []
        for e in range(l):
            name = "OLD%05d.ZIP" % e
            lines.append("%-12s  Existing file number %d of area %d\r\n" % (name, e, a))
        write(os.path.join(area, "files.bbs"), "".join(lines).encode("ascii"))
    chunk = (b"quarvel benchmark payload " * 40330)[:1 << 20]
    for i in range(n):
        name = "F%07d.ZIP" % i
        area = "AREA%03d" % (i % k)
        tic = ("Area %s\r\nOrigin 2:5020/1\r\nFrom 2:5020/1\r\nFile %s\r\n"
               "Desc Benchmark file number %d\r\nSize %d\r\nCrc 00000000\r\n"
               "Path 2:5020/1 1700000000\r\nSeenby 2:5020/1\r\nPw secret\r\n"
               % (area, name, i, size))
        write(os.path.join(inbound_dir, "T%07d.TIC" % i), tic.encode("ascii"))
        with open(os.path.join(inbound_dir, name), "wb") as f:
            left = size
            while left > 0:
                piece = chunk[:min(left, len(chunk))]
                f.write(piece)
                left -= len(piece)
    return files


def prepare(binary, work, args, n=None):
    """Lays a fresh tree in `work`; returns the command to run there."""
    n = args.n if n is None else n
    if os.path.exists(work):
        shutil.rmtree(work)
    os.makedirs(work)
    inbound = args.files_dir if args.files_dir else os.path.join(work, "inbound")
    if args.files_dir and os.path.exists(inbound):
        shutil.rmtree(inbound)
    files = lay_tree(work, n, args.k, args.l, args.s, inbound)
    log = os.path.join(work, "quarvel.log")
    if args.sync:
        os.sync()
    if binary.endswith("floor"):
        return [binary, inbound, files, log], inbound
    exe = os.path.join(work, "quarvel")
    shutil.copy2(binary, exe)
    cfg = ("[QUARVEL]\r\nInbound=%s\r\nFileecho=%s\r\nLogfile=%s\r\nOnScreen=no\r\n"
           % (inbound, files, log))
    if args.links:
        # The TICs' sender among ten links, with the password they carry.
        cfg += "Address=2:5020/1042\r\n[LINKS]\r\n" + "".join(
            "2:5020/%d=secret%s\r\n" % (node, "" if node == 1 else node) for node in range(1, 11))
    write(os.path.join(work, "quarvel.cfg"), cfg.encode("ascii"))
    return [exe], inbound


def build_helper(name, out_dir):
    out = os.path.join(out_dir, name)
    subprocess.run(["cc", "-O2", "-o", out, os.path.join(HERE, name + ".c")], check=True)
    return out


def run_once(spawn, command, cwd):
    """Wall seconds, peak KiB and CPU seconds of one run of `command` from `cwd`."""
    out = subprocess.run([spawn, cwd] + command, check=True, stdout=subprocess.PIPE,
                         text=True).stdout.split()
    ns, kib, status, cpu_us = int(out[0]), int(out[1]), int(out[2]), int(out[3])
    if status != 0:
        sys.exit("%s exited with status %d" % (command[0], status))
    return ns / 1e9, kib, cpu_us / 1e6


def count_syscalls(command, cwd):
    report = os.path.join(cwd, "..", "strace.txt")
    subprocess.run(["strace", "-c", "-f", "-o", report] + command, cwd=cwd,
                   stdout=subprocess.DEVNULL, check=True)
    with open(report) as f:
        for line in f:
            parts = line.split()
            if parts and parts[-1] == "total":
                return int(parts[3])
    return None


def fs_type(path):
    return subprocess.run(["stat", "-f", "-c", "%T", path], stdout=subprocess.PIPE,
                          text=True).stdout.strip()


def main():
    p = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    p.add_argument("--binary", required=True)
    p.add_argument("-n", type=int, default=1000, help="TICs")
    p.add_argument("-k", type=int, default=10, help="areas")
    p.add_argument("-l", type=int, default=100, help="entries already in each list")
    p.add_argument("-s", type=int, default=1024, help="bytes per announced file")
    p.add_argument("--runs", type=int, default=5)
    p.add_argument("--work", default=None, help="where to lay the tree (default: a temp dir)")
    p.add_argument("--files-dir", default=None,
                   help="put the inbound here (e.g. on another file system)")
    p.add_argument("--floor", action="store_true", help="also time bench/floor.c")
    p.add_argument("--baseline", help="another quarvel build, timed in turn with the others")
    p.add_argument("--sync", action="store_true",
                   help="flush the laid tree to disk before each run, as files that arrived "
                        "a while ago are")
    p.add_argument("--strace", action="store_true")
    p.add_argument("--links", action="store_true",
                   help="a [LINKS] section that lists the TICs' sender among ten links")
    args = p.parse_args()

    binary = os.path.abspath(args.binary)
    base = os.path.abspath(args.work or tempfile.mkdtemp(prefix="qv-bench-"))
    os.makedirs(base, exist_ok=True)
    try:
        measure(args, binary, base)
    finally:
        # A failed run leaves nothing behind either.
        if not args.work:
            shutil.rmtree(base, ignore_errors=True)
        if args.files_dir and os.path.exists(args.files_dir):
            shutil.rmtree(args.files_dir, ignore_errors=True)


def measure(args, binary, base):
    work = os.path.join(base, "tree")
    spawn = build_helper("spawn", base)
    programs = [("quarvel", binary)]
    if args.floor:
        programs.append(("floor", build_helper("floor", base)))
    if args.baseline:
        programs.append(("baseline", os.path.abspath(args.baseline)))
    results = {name: ([], [], []) for name, _ in programs}
    for run in range(args.runs):
        # The order turns round, so no program always runs right after the
        # same other one's tree was removed.
        turn = run % len(programs)
        for name, program in programs[turn:] + programs[:turn]:
            command, inbound = prepare(program, work, args)
            elapsed, kib, cpu = run_once(spawn, command, work)
            results[name][0].append(elapsed)
            results[name][1].append(kib)
            results[name][2].append(cpu)
            if os.listdir(inbound):
                sys.exit("%s left %d entries in the inbound" % (name, len(os.listdir(inbound))))

    inbound_fs = fs_type(args.files_dir) if args.files_dir else None
    print("N=%d K=%d L=%d S=%d runs=%d%s; tree on %s%s" % (
        args.n, args.k, args.l, args.s, args.runs, ", synced" if args.sync else "", fs_type(base),
        ", inbound on %s" % inbound_fs if inbound_fs else ""))
    medians = {}
    for name, _ in programs:
        times, kibs, cpus = results[name]
        medians[name] = statistics.median(times)
        per_tic = 1e6 / max(args.n, 1)
        print("  %-8s per TIC %.1f us wall (min %.1f, max %.1f), %.1f us CPU; "
              "per run %.4f s; peak memory %d KiB"
              % (name, medians[name] * per_tic, min(times) * per_tic, max(times) * per_tic,
                 statistics.median(cpus) * per_tic, medians[name], statistics.median(kibs)))
    if args.floor:
        for name in [n for n, _ in programs if n != "floor"]:
            print("  %s / floor: %.2f" % (name, medians[name] / medians["floor"]))
    if args.strace:
        if shutil.which("strace") is None:
            print("  system calls: strace not installed")
        else:
            for name, program in programs:
                command, _ = prepare(program, work, args)
                calls = count_syscalls(command, work)
                command, _ = prepare(program, work, args, n=0)
                idle = count_syscalls(command, work)
                print("  %-8s system calls %d in all, %.1f per TIC; %.1f per TIC beyond "
                      "start-up and end (%d)" % (name, calls, calls / max(args.n, 1),
                                                  (calls - idle) / max(args.n, 1), idle))


if __name__ == "__main__":
    main()
