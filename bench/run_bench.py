#!/usr/bin/env python3
"""Times whole runs of the built quarvel binary on a generated workload.

The workload is N TICs over K areas whose description lists already hold L
entries each, with announced files of S bytes. It is deterministic: the same
arguments give the same tree byte for byte. For every run the tree is laid
anew, the binary (copied beside its quarvel.cfg) is run once, and its wall
time and peak memory (the child's own rusage) are taken. The figures printed
are medians over --runs runs.

With --strace the workload is run once more under `strace -c -f` (when strace
is installed) and the system calls per TIC are printed.

Examples:
  bench/run_bench.py --binary build/quarvel -n 1000 -k 10 -l 100
  bench/run_bench.py --binary build/quarvel -n 4 -k 1 -l 0 -s 268435456 \
      --files-dir /dev/shm/qv-bench     # files moved across file systems
"""

import argparse
import os
import shutil
import statistics
import subprocess
import sys
import tempfile
import time


def write(path, data):
    with open(path, "wb") as f:
        f.write(data)


def lay_tree(root, n, k, l, size, inbound_dir):
    """Lays the configuration, the areas with their lists and the inbound."""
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
    chunk = (b"quarvel benchmark payload " * 64)[:4096]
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


def prepare(binary, work, args):
    if os.path.exists(work):
        shutil.rmtree(work)
    os.makedirs(work)
    inbound = args.files_dir if args.files_dir else os.path.join(work, "inbound")
    if args.files_dir and os.path.exists(inbound):
        shutil.rmtree(inbound)
    lay_tree(work, args.n, args.k, args.l, args.s, inbound)
    exe = os.path.join(work, "quarvel")
    shutil.copy2(binary, exe)
    cfg = ("[QUARVEL]\r\nInbound=%s\r\nFileecho=%s\r\nLogfile=%s\r\nOnScreen=no\r\n"
           % (inbound, os.path.join(work, "files"), os.path.join(work, "quarvel.log")))
    write(os.path.join(work, "quarvel.cfg"), cfg.encode("ascii"))
    return exe, inbound


def run_once(exe, cwd):
    start = time.perf_counter()
    proc = subprocess.Popen([exe], cwd=cwd, stdout=subprocess.DEVNULL)
    _, status, usage = os.wait4(proc.pid, 0)
    elapsed = time.perf_counter() - start
    if status != 0:
        sys.exit("quarvel exited with status %d" % status)
    return elapsed, usage.ru_maxrss


def count_syscalls(exe, cwd):
    if shutil.which("strace") is None:
        return None
    report = os.path.join(cwd, "strace.txt")
    subprocess.run(["strace", "-c", "-f", "-o", report, exe], cwd=cwd,
                   stdout=subprocess.DEVNULL, check=True)
    with open(report) as f:
        for line in f:
            parts = line.split()
            if parts and parts[-1] == "total":
                return int(parts[3])
    return None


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
    p.add_argument("--strace", action="store_true")
    args = p.parse_args()

    binary = os.path.abspath(args.binary)
    base = args.work or tempfile.mkdtemp(prefix="qv-bench-")
    work = os.path.join(base, "tree")
    times, rss = [], []
    for _ in range(args.runs):
        exe, _ = prepare(binary, work, args)
        elapsed, maxrss = run_once(exe, work)
        times.append(elapsed)
        rss.append(maxrss)
        left = [e for e in os.listdir(os.path.join(work, "inbound" if not args.files_dir
                                                   else args.files_dir))]
        if left:
            sys.exit("the run left %d entries in the inbound" % len(left))
    med = statistics.median(times)
    print("N=%d K=%d L=%d S=%d runs=%d" % (args.n, args.k, args.l, args.s, args.runs))
    print("  wall per run (median): %.3f s" % med)
    print("  per TIC (median):      %.1f us" % (med * 1e6 / args.n))
    print("  peak memory (median):  %d KiB" % statistics.median(rss))
    if args.strace:
        exe, _ = prepare(binary, work, args)
        calls = count_syscalls(exe, work)
        if calls is None:
            print("  system calls:          strace not installed")
        else:
            print("  system calls per TIC:  %.1f (%d in all)" % (calls / args.n, calls))
    if not args.work:
        shutil.rmtree(base)
    if args.files_dir and os.path.exists(args.files_dir):
        shutil.rmtree(args.files_dir)


if __name__ == "__main__":
    main()
