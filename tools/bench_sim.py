#!/usr/bin/env python3
"""The simulator's speed: virtual time over wall time of whole runs of kea_sim, for each engine
and scenario, best of three runs, and the top functions of a profile of the host build's lap.

Rows:
  lap      the default lap with the world (the car set going, one lap, as `make run` drives it)
  held     the default scenario: the car held over the wire and moved by hand, no world
  idle     a firmware idling between its interrupts (the probe image; the host build has only the
           car's program, so that row is the image's alone)
  gdb      the image under gdb-multiarch, running between breakpoints (a breakpoint in the
           menu cycle, hit every 100 ms: gdb stops the run and goes on, 50 times;
           the row fails unless gdb exits 0 having stopped there each time)

Prints a Markdown table; with --profile (perf from linux-perf must be installed) the five
functions of the host build's lap that take the most time (where perf is refused, its
error after the table, and exit status 1). Numbers depend on the machine: run it
on an otherwise idle one.
"""
import argparse
import os
import re
import shlex
import shutil
import subprocess
import sys
import tempfile
import time

ROOT = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
RAN = re.compile(r"ran ([0-9.]+) s of virtual time in ([0-9.]+) s")

LAP = ["--world", "--laps", "1", "--seconds", "90", "--flash", "none"]
HELD = ["--seconds", "20", "--flash", "none"]
IDLE = ["--seconds", "600", "--flash", "none"]
# The gdb row: stops at the breakpoint in the menu cycle, which comes every MENU_PERIOD_S.
STOPS = 50
MENU_PERIOD_S = 0.1


def ran(stderr, what):
    m = RAN.search(stderr)
    if m is None:
        sys.exit(f"bench_sim: {what}: no 'ran ... of virtual time' in its summary:\n{stderr}")
    return float(m.group(1)), float(m.group(2))


def timed(kea_sim, args, what):
    """Virtual and wall seconds of one run, wall timed from outside (the process's whole life)."""
    start = time.monotonic()
    r = subprocess.run([kea_sim, *args], capture_output=True, text=True, timeout=3600)
    wall = time.monotonic() - start
    if r.returncode != 0:
        sys.exit(f"bench_sim: {what} failed ({r.returncode}):\n{r.stderr}")
    virtual, _ = ran(r.stderr, what)
    return virtual, wall


def under_gdb(kea_sim, image, what):
    """The image's run with gdb attached and stopping it at a breakpoint 50 times."""
    sim = subprocess.Popen([kea_sim, "--image", image, "--gdb", "0", *LAP],
                           stdout=subprocess.DEVNULL, stderr=subprocess.PIPE, text=True)
    port = None
    for _ in range(5):
        m = re.search(r"listening on 127\.0\.0\.1:(\d+)", sim.stderr.readline())
        if m:
            port = m.group(1)
            break
    if port is None:
        sim.kill()
        sys.exit(f"bench_sim: {what}: kea_sim reported no gdb port")
    commands = ["target remote 127.0.0.1:" + port, "break pit1_irq"]
    commands += ["continue"] * STOPS + ["delete", "detach"]
    args = ["gdb-multiarch", "-nx", "-batch"]
    for c in commands:
        args += ["-ex", c]
    start = time.monotonic()
    try:
        r = subprocess.run(args + [image], capture_output=True, text=True, timeout=3600)
    except subprocess.TimeoutExpired:
        r = None
    wall = time.monotonic() - start
    sim.kill()  # the rest of the lap runs without gdb: not part of this row
    sim.communicate()
    if r is None:
        sys.exit(f"bench_sim: {what}: gdb did not finish within an hour")
    # Each stop at the breakpoint is a line "Breakpoint 1, pit1_irq () at ...": the row's
    # virtual time is only what it says if gdb stopped there every time.
    hits = sum(1 for line in r.stdout.splitlines() if line.startswith("Breakpoint 1,"))
    if r.returncode != 0 or hits != STOPS:
        tail = "\n".join(r.stdout.splitlines()[-20:])
        sys.exit(f"bench_sim: {what}: gdb exited with {r.returncode} after {hits} stops at the "
                 f"breakpoint (wanted 0 and {STOPS}); its output's end:\n{tail}\n{r.stderr}")
    return STOPS * MENU_PERIOD_S, wall


def best_of(n, measure):
    runs = [measure() for _ in range(n)]
    return min(runs, key=lambda r: r[1] / max(r[0], 1e-9))


def profile(kea_sim, top):
    """The top functions of the host lap, or None when perf failed (its error printed: perf is
    refused where perf_event_paranoid forbids it, or in a container)."""
    with tempfile.TemporaryDirectory() as scratch:
        data = os.path.join(scratch, "perf.data")
        try:
            subprocess.run(["perf", "record", "-F", "999", "-o", data, kea_sim, *LAP],
                           capture_output=True, text=True, check=True, timeout=3600)
            report = subprocess.run(["perf", "report", "-i", data, "--no-children", "--stdio",
                                     "--sort", "symbol"], capture_output=True, text=True,
                                    check=True, timeout=3600).stdout
        except subprocess.CalledProcessError as e:
            print(f"bench_sim: no profile: {shlex.join(e.cmd[:2])} exited with {e.returncode}:\n"
                  f"{e.stderr}", file=sys.stderr)
            return None
        except subprocess.TimeoutExpired as e:
            print(f"bench_sim: no profile: {shlex.join(e.cmd[:2])} did not finish within an hour",
                  file=sys.stderr)
            return None
    rows = []
    for line in report.splitlines():
        m = re.match(r"\s+([0-9.]+)%\s+\[\.\]\s+(.+?)(\s{2,}|$)", line)
        if m:
            rows.append((float(m.group(1)), m.group(2)))
        if len(rows) == top:
            break
    return rows


def main(argv):
    p = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    p.add_argument("--kea-sim", default=os.path.join(ROOT, "build/host/Sim/kea_sim"))
    p.add_argument("--image", default=os.path.join(ROOT, "build/target/firmware.elf"))
    p.add_argument("--idle-image", default=os.path.join(ROOT, "build/target/emu_probe.elf"))
    p.add_argument("--runs", type=int, default=3, help="runs of each row; the best counts")
    p.add_argument("--profile", action="store_true", help="the host lap's top five functions")
    p.add_argument("--no-gdb", action="store_true", help="leave out the row under gdb")
    args = p.parse_args(argv)
    if args.runs < 1:
        p.error("--runs must be at least 1")
    for path in (args.kea_sim, args.image, args.idle_image):
        if not os.path.isfile(path):
            sys.exit(f"bench_sim: {path} is missing: build the host and the target first")

    rows = []

    def row(engine, scenario, measure):
        virtual, wall = best_of(args.runs, measure)
        rows.append((engine, scenario, virtual, wall))

    image = ["--image", args.image]
    row("host", "lap", lambda: timed(args.kea_sim, LAP, "host lap"))
    row("host", "held", lambda: timed(args.kea_sim, HELD, "host held"))
    row("image", "lap", lambda: timed(args.kea_sim, image + LAP, "image lap"))
    row("image", "held", lambda: timed(args.kea_sim, image + HELD, "image held"))
    row("image", "idle",
        lambda: timed(args.kea_sim, ["--image", args.idle_image] + IDLE, "idle image"))
    if not args.no_gdb:
        if shutil.which("gdb-multiarch") is None:
            sys.exit("bench_sim: gdb-multiarch is missing (Debian's gdb-multiarch), or --no-gdb")
        row("image", "gdb", lambda: under_gdb(args.kea_sim, args.image, "image under gdb"))

    print("| engine | scenario | virtual s | wall s | virtual / wall |")
    print("|---|---|---:|---:|---:|")
    for engine, scenario, virtual, wall in rows:
        print(f"| {engine} | {scenario} | {virtual:.2f} | {wall:.3f} | {virtual / wall:.1f} |")
    if args.profile:
        if shutil.which("perf") is None:
            sys.exit("bench_sim: perf is missing (Debian's linux-perf)")
        top = profile(args.kea_sim, 5)
        if top is None:
            return 1
        print("\nhost lap, most time (perf):")
        for share, name in top:
            print(f"  {share:5.1f} %  {name}")
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv[1:]))
