#!/usr/bin/python3
"""Runs the simulated car (kea_sim --world) over a grid of settings and writes one CSV row of
metrics per run: the grid's parameters, then the fields of the run's summary JSON, then an error
column that is empty when the run succeeded.

The grid is the product of every axis given, in this order: each --set (in command-line order),
each --push, each --dropout, then --seeds; the last axis varies fastest. Rows come out in grid
order whatever order the runs finish in. A --set axis's column is the global's name; --push and
--dropout columns (push, push_2, ..., dropout, ...) hold the option's value each run got, as 5:0.2.

  sweep.py --set DirKp=20,30 --set DirKd=0,5 --seeds 3 --jobs 2 --out runs.csv -- --seconds 30

Runs go to local processes (--jobs), to a Dask cluster that already runs (--scheduler), or to a
Dask cluster started here for the sweep (--local-cluster). With --scheduler every worker runs
kea_sim by the same absolute path this machine uses, so the workers need a shared or identical
checkout with the same build there (start them as `dask scheduler` and `dask worker ADDRESS`).
While the runs go, standard error shows how many are done of the total, how many failed, the time
so far and an estimate of the time left.

Exits 0 when every run succeeded, 1 when some failed (their rows carry the error), 2 when it
could not run at all (a usage error, no runner, no Dask cluster to reach).
"""
import argparse
import csv
import itertools
import json
import logging
import os
import subprocess
import sys
import tempfile
import time
from concurrent.futures import ThreadPoolExecutor, as_completed
from pathlib import Path

REPO_ROOT = Path(__file__).resolve().parent.parent
DEFAULT_KEA_SIM = REPO_ROOT / "build" / "host" / "Sim" / "kea_sim"

# The runner's summary fields in its own order; a run that failed leaves them empty, and fields a
# newer runner adds follow them.
SUMMARY_FIELDS = ["laps", "first_lap_s", "seconds", "distance_m", "max_lateral_error_m",
                  "tilt_rms_deg", "roundabout_entries", "roundabout_exits", "falls", "fell_at_s",
                  "stood", "followed", "engine"]
ERROR_COLUMN = "error"
# How much of a failing run's standard error its row keeps.
STDERR_TAIL_CHARS = 200


class UsageError(Exception):
    pass


# ---- the grid -------------------------------------------------------------------------------

def expand_fields(text):
    """'5:0.2,0.5:0,all' -> ['5:0.2:0', '5:0.2:all', '5:0.5:0', '5:0.5:all']: each colon-separated
    field may list values with commas, and the option stands for every combination."""
    fields = [field.split(",") for field in text.split(":")]
    if any(value == "" for field in fields for value in field):
        raise UsageError(f"empty value in '{text}'")
    return [":".join(combo) for combo in itertools.product(*fields)]


def set_axis(text):
    name, equals, values = text.partition("=")
    if not name or not equals or not values:
        raise UsageError(f"--set wants NAME=V1,V2,...: '{text}'")
    if any(value == "" for value in values.split(",")):
        raise UsageError(f"empty value in '{text}'")
    return name, [(value, ["--set", f"{name}={value}"]) for value in values.split(",")]


def option_axes(option, texts, fields):
    """Axes for --push or --dropout; the column is the option's name, numbered from the second
    one on (push, push_2, ...), and holds the whole value that kea_sim got."""
    axes = []
    for n, text in enumerate(texts, start=1):
        values = expand_fields(text)
        if any(len(value.split(":")) != fields for value in values):
            raise UsageError(f"--{option} wants {fields} colon-separated fields: '{text}'")
        column = option if n == 1 else f"{option}_{n}"
        axes.append((column, [(value, [f"--{option}", value]) for value in values]))
    return axes


def build_axes(opts):
    """Every axis as (column name, [(value, kea_sim arguments), ...]), slowest first."""
    axes = [set_axis(text) for text in opts.set]
    axes += option_axes("push", opts.push, 2)
    axes += option_axes("dropout", opts.dropout, 3)
    if opts.seeds:
        axes.append(("seed", [(str(s), ["--seed", str(s)]) for s in range(1, opts.seeds + 1)]))
    columns = [column for column, _ in axes]
    repeated = {c for c in columns if columns.count(c) > 1}
    if repeated:
        raise UsageError(f"the same setting twice in the grid: {', '.join(sorted(repeated))}")
    return axes


def grid(axes):
    """The runs in grid order, each as (parameters {column: value}, kea_sim arguments)."""
    runs = []
    for combo in itertools.product(*(values for _, values in axes)):
        params = {column: value for (column, _), (value, _) in zip(axes, combo)}
        args = [arg for _, value_args in combo for arg in value_args]
        runs.append((params, args))
    return runs


def fixed_arguments(extra):
    """The arguments after `--`, completed so the runs are closed-loop world runs that do not share
    the default flash file (parallel runs would load and save it over each other)."""
    if "--summary-json" in extra:
        raise UsageError("the sweep names each run's --summary-json itself")
    fixed = list(extra)
    if "--world" not in fixed:
        fixed.insert(0, "--world")
    if "--flash" not in fixed:
        fixed += ["--flash", "none"]
    return fixed


# ---- one run --------------------------------------------------------------------------------

def one_line(text):
    return " ".join(text.split())[-STDERR_TAIL_CHARS:]


def run_one(kea_sim, args, timeout_s):
    """Runs kea_sim once and returns {"summary": dict or None, "error": "" or why it failed}.
    Self-contained so a Dask worker can run it without this file."""
    with tempfile.TemporaryDirectory(prefix="sweep-") as tmp:
        summary_path = os.path.join(tmp, "summary.json")
        command = [kea_sim, *args, "--summary-json", summary_path]
        try:
            done = subprocess.run(command, stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL,
                                  stderr=subprocess.PIPE, text=True, errors="replace",
                                  timeout=timeout_s)
        except subprocess.TimeoutExpired:
            return {"summary": None, "error": f"timed out after {timeout_s:g} s"}
        except OSError as e:
            return {"summary": None, "error": f"cannot run {kea_sim}: {e.strerror}"}
        error = ""
        if done.returncode != 0:
            error = f"exit {done.returncode}: {one_line(done.stderr)}".rstrip(": ")
        try:
            with open(summary_path) as f:
                summary = json.load(f)
        except FileNotFoundError:
            why = f"no summary JSON: {one_line(done.stderr)}".rstrip(": ")
            return {"summary": None, "error": error or why}
        except ValueError as e:
            return {"summary": None, "error": error or f"bad summary JSON: {e}"}
        if not isinstance(summary, dict):
            return {"summary": None, "error": error or "summary JSON is not an object"}
        return {"summary": summary, "error": error}


# ---- progress -------------------------------------------------------------------------------

def format_duration(seconds):
    if seconds < 10:
        return f"{seconds:.1f} s"
    seconds = int(round(seconds))
    if seconds < 60:
        return f"{seconds} s"
    if seconds < 3600:
        return f"{seconds // 60} min {seconds % 60:02d} s"
    return f"{seconds // 3600} h {seconds % 3600 // 60:02d} min"


class Progress:
    """One status line on standard error: runs done of the total, failures, time so far and the
    time still to go at the rate so far. On a terminal the line is redrawn in place; in a log
    each update is its own line."""

    def __init__(self, total, stream=sys.stderr, clock=time.monotonic):
        self.total, self.stream, self.clock = total, stream, clock
        self.start = clock()
        self.done = self.failed = 0
        self.in_place = stream.isatty()

    def line(self):
        elapsed = self.clock() - self.start
        text = (f"sweep: {self.done}/{self.total} done, {self.failed} failed, "
                f"{format_duration(elapsed)} elapsed")
        if 0 < self.done < self.total:
            text += f", ETA {format_duration(elapsed / self.done * (self.total - self.done))}"
        return text

    def update(self, failed):
        self.done += 1
        self.failed += bool(failed)
        if self.in_place:
            end = "\n" if self.done == self.total else ""
            self.stream.write("\r\033[K" + self.line() + end)
        else:
            self.stream.write(self.line() + "\n")
        self.stream.flush()


# ---- executors: each yields (run index, result) as runs finish ------------------------------

def run_local(calls, jobs):
    with ThreadPoolExecutor(max_workers=jobs) as pool:
        futures = {pool.submit(run_one, *call): i for i, call in enumerate(calls)}
        for future in as_completed(futures):
            yield futures[future], future.result()


def run_dask(calls, client):
    from distributed import as_completed as dask_completed
    futures = client.map(run_one, *zip(*calls), pure=False)
    index = {future.key: i for i, future in enumerate(futures)}
    for future in dask_completed(futures):
        try:
            result = future.result()
        except Exception as e:  # a worker lost or the task broken: the row says so
            result = {"summary": None, "error": f"task failed: {one_line(repr(e))}"}
        yield index[future.key], result


def dask_client(opts):
    from distributed import Client, LocalCluster
    if opts.scheduler:
        return Client(opts.scheduler, timeout=opts.connect_timeout), None
    # One thread per worker process: each thread runs one kea_sim at a time. No dashboard: its
    # port would clash with another sweep's on the same machine.
    cluster = LocalCluster(n_workers=opts.local_cluster, threads_per_worker=1, processes=True,
                           dashboard_address=None, silence_logs=logging.ERROR)
    return Client(cluster), cluster


def gather(finished, total):
    """Every run's result in grid order, with the progress shown as they finish."""
    results = [None] * total
    progress = Progress(total)
    for i, result in finished:
        results[i] = result
        progress.update(result["error"])
    return results


def execute(opts, calls):
    if not (opts.scheduler or opts.local_cluster):
        return gather(run_local(calls, opts.jobs), len(calls))
    # The progress clock starts once the cluster is there, so its start-up does not skew the ETA.
    try:
        client, cluster = dask_client(opts)
    except OSError as e:
        print(f"sweep: no Dask cluster: {e}", file=sys.stderr)
        sys.exit(2)
    try:
        return gather(run_dask(calls, client), len(calls))
    finally:
        client.close()
        if cluster is not None:
            cluster.close()


# ---- output ---------------------------------------------------------------------------------

def cell(value):
    """JSON values as CSV cells: null empty, booleans as JSON writes them."""
    if value is None:
        return ""
    if isinstance(value, bool):
        return "true" if value else "false"
    return str(value)


def write_rows(out, runs, results):
    extra = sorted({key for r in results if r["summary"] for key in r["summary"]}
                   - set(SUMMARY_FIELDS))
    params = list(runs[0][0]) if runs else []
    fields = SUMMARY_FIELDS + extra
    writer = csv.writer(out, lineterminator="\n")
    writer.writerow(params + fields + [ERROR_COLUMN])
    for (values, _), result in zip(runs, results):
        summary = result["summary"] or {}
        writer.writerow([values[p] for p in params] + [cell(summary.get(f)) for f in fields]
                        + [result["error"]])


# ---- command line ---------------------------------------------------------------------------

def parse(argv):
    own, extra = (argv[:argv.index("--")], argv[argv.index("--") + 1:]) if "--" in argv \
        else (argv, [])
    p = argparse.ArgumentParser(
        description=__doc__,
        epilog="Arguments after -- go to every run of kea_sim unchanged; --world and --flash none\n"
               "are added unless given there (runs at once must not share one flash file).",
        formatter_class=argparse.RawDescriptionHelpFormatter)
    p.add_argument("--set", action="append", default=[], metavar="NAME=V1,V2,...",
                   help="a firmware global over these values (repeatable)")
    p.add_argument("--push", action="append", default=[], metavar="T_S:I1,I2,...",
                   help="a forward impulse in N*s at T_S; either field may list values")
    p.add_argument("--dropout", action="append", default=[], metavar="T_S:DUR_S:SENSOR",
                   help="a sensor reading 0 for DUR_S from T_S; any field may list values")
    p.add_argument("--seeds", type=int, default=0, metavar="N", help="each run with seeds 1..N")
    p.add_argument("--jobs", type=int, default=os.cpu_count() or 1, metavar="N",
                   help="local runs at once (default: the number of CPUs)")
    p.add_argument("--scheduler", metavar="tcp://HOST:PORT",
                   help="run on this Dask cluster (dask-scheduler and dask-worker) instead")
    p.add_argument("--local-cluster", type=int, default=0, metavar="N",
                   help="start a Dask cluster of N worker processes here and run on it")
    p.add_argument("--connect-timeout", default="30s", metavar="TIME",
                   help="how long to wait for --scheduler (Dask time, default 30s)")
    p.add_argument("--timeout", type=float, default=900.0, metavar="S",
                   help="a run still going after S wall seconds is stopped and fails (900)")
    p.add_argument("--kea-sim", default=str(DEFAULT_KEA_SIM), metavar="PATH",
                   help="the runner (default: build/host/Sim/kea_sim of this checkout)")
    p.add_argument("--out", metavar="FILE.csv", help="the rows' file (default: standard output)")
    opts = p.parse_args(own)
    if opts.scheduler and opts.local_cluster:
        p.error("--scheduler and --local-cluster exclude each other")
    if opts.jobs < 1 or opts.local_cluster < 0 or opts.seeds < 0:
        p.error("--jobs, --local-cluster and --seeds want a positive count")
    return p, opts, extra


def main(argv):
    parser, opts, extra = parse(argv)
    try:
        runs = grid(build_axes(opts))
        fixed = fixed_arguments(extra)
    except UsageError as e:
        parser.error(str(e))
    kea_sim = os.path.abspath(opts.kea_sim)
    # Remote workers look the path up themselves; here a missing runner is a usage error.
    if not opts.scheduler and not os.access(kea_sim, os.X_OK):
        parser.error(f"no runnable kea_sim at {kea_sim} (build it with `make host`)")
    calls = [(kea_sim, fixed + args, opts.timeout) for _, args in runs]
    results = execute(opts, calls)
    if opts.out:
        with open(opts.out, "w", newline="") as out:
            write_rows(out, runs, results)
    else:
        write_rows(sys.stdout, runs, results)
    return 1 if any(r["error"] for r in results) else 0


if __name__ == "__main__":
    sys.exit(main(sys.argv[1:]))
