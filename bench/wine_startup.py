#!/usr/bin/env python3
"""Start-up of the Windows build under Wine, beside a program that does nothing.

    bench/wine_startup.py [--runs N] QUARVEL.EXE [OTHER.EXE ...]

Each quarvel.exe named runs from a directory of its own on drive C: of a
throw-away Wine prefix, with a quarvel.cfg beside it and an empty inbound.
Beside them run an empty program and one that only calls user32's
CharToOemA, both built here with MinGW-w64. Every round starts each
program once, in a new random order; the Wine server is kept running
throughout, so every run is warm. Prints the median wall time of each
program and its ratio to the empty one."""
import argparse
import os
import random
import shutil
import statistics
import subprocess
import tempfile
import time

WINE = "/usr/lib/wine/wine64"
WINESERVER = "/usr/lib/wine/wineserver64"
EMPTY = "int main(void) { return 0; }\n"
USER32 = """#include <windows.h>
int main(void) { char out[2]; return CharToOemA("a", out) ? 0 : 1; }
"""
CONFIG = "[QUARVEL]\r\nInbound=C:\\{d}\\IN\r\nFileecho=C:\\{d}\\FILES\r\n" \
         "Logfile=C:\\{d}\\LOG\\QUARVEL.LOG\r\n[LINKS]\r\n"


def build(source, exe, work):
    c = os.path.join(work, os.path.basename(exe) + ".c")
    with open(c, "w") as f:
        f.write(source)
    subprocess.run(["x86_64-w64-mingw32-gcc", "-O2", "-static", "-o", exe, c], check=True)


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--runs", type=int, default=101)
    parser.add_argument("programs", nargs="+")
    args = parser.parse_args()
    wine = WINE if os.access(WINE, os.X_OK) else shutil.which("wine64") or shutil.which("wine")
    server = WINESERVER if os.access(WINESERVER, os.X_OK) else shutil.which("wineserver")
    work = tempfile.mkdtemp(prefix="wine-startup-")
    env = dict(os.environ, WINEPREFIX=os.path.join(work, "prefix"), WINEDEBUG="-all",
               WINEDLLOVERRIDES="mscoree=;mshtml=", LC_ALL="C.UTF-8")
    try:
        subprocess.run([wine, "wineboot", "--init"], env=env, check=True,
                       stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        drive_c = os.path.join(env["WINEPREFIX"], "drive_c")
        runs = []  # (label, Windows path)
        for label, source in (("empty program", EMPTY), ("empty program + user32", USER32)):
            name = "E%d.EXE" % len(runs)
            build(source, os.path.join(drive_c, name), work)
            runs.append((label, "C:\\" + name))
        for i, program in enumerate(args.programs):
            d = "QV%d" % i
            for sub in ("IN", "FILES", "LOG"):
                os.makedirs(os.path.join(drive_c, d, sub))
            shutil.copy(program, os.path.join(drive_c, d, "quarvel.exe"))
            with open(os.path.join(drive_c, d, "quarvel.cfg"), "w", newline="") as f:
                f.write(CONFIG.format(d=d))
            runs.append((program, "C:\\%s\\quarvel.exe" % d))
        subprocess.run([server, "-w"], env=env)  # the one wineboot left ends first
        subprocess.run([server, "-p"], env=env, check=True)
        times = {label: [] for label, _ in runs}
        for r in range(args.runs + 3):  # the first three rounds warm up
            order = runs[:]
            random.shuffle(order)
            for label, path in order:
                start = time.perf_counter_ns()
                done = subprocess.run([wine, path], env=env, cwd=drive_c,
                                      stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
                elapsed = time.perf_counter_ns() - start
                if done.returncode != 0:
                    raise SystemExit("%s exited with %d" % (label, done.returncode))
                if r >= 3:
                    times[label].append(elapsed / 1e6)
        base = statistics.median(times[runs[0][0]])
        print("%d interleaved rounds, medians:" % args.runs)
        for label, _ in runs:
            m = statistics.median(times[label])
            print("  %7.1f ms  %.2fx  %s" % (m, m / base, label))
    finally:
        subprocess.run([server, "-k"], env=env, stderr=subprocess.DEVNULL)
        shutil.rmtree(work, ignore_errors=True)


if __name__ == "__main__":
    main()
