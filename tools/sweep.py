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

A summary field that holds a list of objects (the runner's "rings") becomes one column per item
and key, as rings.0.driven.

With --table the sweep also writes a Markdown table of the share of runs that meet --success
(every condition of it, FIELD OP VALUE with OP one of >= <= > < == !=; a failed run never
does), one cell per value of --table-rows and --table-cols. Each of those names a grid column,
or one colon-separated field of its values, counted from 1 (push:1 is the time, push:2 the
impulse):

  sweep.py --push 20,45:0,0.5 --seeds 10 --success "laps>=3 falls==0" --table share.md \
      --table-rows push:1 --table-cols push:2 --out runs.csv -- --laps 3 --seconds 200

Exits 0 when every run succeeded, 1 when some failed (their rows carry the error), 2 when it
could not run at all (a usage error, no runner, no Dask cluster to reach).
"""
import argparse
import csv
import itertools
import json
import logging
import os
import re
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
                  "tilt_rms_deg", "roundabout_entries", "roundabout_exits", "roundabout_elsewhere",
                  "rings_driven", "falls", "fell_at_s", "stood", "followed", "engine"]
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
        if result["summary"]:
            result = {**result, "summary": flat(result["summary"])}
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


def flat(summary):
    """The summary with every list of objects spread into one key per item and key."""
    out = {}
    for key, value in summary.items():
        if isinstance(value, list) and all(isinstance(item, dict) for item in value):
            for i, item in enumerate(value):
                for name, v in item.items():
                    out[f"{key}.{i}.{name}"] = v
        else:
            out[key] = value
    return out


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


# ---- the share table ------------------------------------------------------------------------

CONDITION = re.compile(r"^([A-Za-z_][A-Za-z0-9_.]*)(>=|<=|==|!=|>|<)([^<>=!]+)$")
ITEM = re.compile(r"^[A-Za-z_][A-Za-z0-9_]*\.[0-9]+\.[A-Za-z_][A-Za-z0-9_]*$")
COMPARE = {">=": lambda a, b: a >= b, "<=": lambda a, b: a <= b, ">": lambda a, b: a > b,
           "<": lambda a, b: a < b, "==": lambda a, b: a == b, "!=": lambda a, b: a != b}


def parse_success(text, columns):
    """'laps>=3 falls==0' -> [(field, op, value), ...]; a field is a summary field of the runner,
    a list item's (rings.0.driven) or a grid column, the value a number (compared as one) or a
    word (== and != only)."""
    conditions = []
    for word in text.replace(",", " ").split():
        m = CONDITION.match(word)
        if not m:
            raise UsageError(f"--success wants FIELD OP VALUE conditions: '{word}'")
        field, op, value = m.groups()
        if field not in SUMMARY_FIELDS and field not in columns and not ITEM.match(field):
            raise UsageError(f"--success: no field '{field}' (one of the summary's "
                             f"{', '.join(SUMMARY_FIELDS)} or a grid column)")
        number = as_number(value)
        if number is None and op not in ("==", "!="):
            raise UsageError(f"--success: {op} wants a number, not '{value}'")
        conditions.append((field, op, value if number is None else number))
    if not conditions:
        raise UsageError("--success wants at least one condition")
    return conditions


def as_number(value):
    try:
        number = float(value)
    except (TypeError, ValueError):
        return None
    return number if number == number and abs(number) != float("inf") else None


def meets(params, result, conditions):
    if result["error"] or not result["summary"]:
        return False
    for field, op, want in conditions:
        got = params[field] if field in params else result["summary"].get(field)
        if isinstance(want, float):
            got = as_number(got) if not isinstance(got, bool) else None
            if got is None or not COMPARE[op](got, want):
                return False
        elif not COMPARE[op](cell(got), want):
            return False
    return True


def parse_key(text, columns):
    """'push:2' -> ('push', 2): a grid column, or one colon field of its values counted from 1."""
    column, colon, index = text.partition(":")
    if column not in columns:
        raise UsageError(f"no grid column '{column}' for the table (the grid has "
                         f"{', '.join(columns) or 'none'})")
    if not colon:
        return column, 0
    if not index.isdigit() or int(index) < 1:
        raise UsageError(f"the table's '{text}' wants a field number from 1")
    return column, int(index)


def key_value(params, key):
    column, index = key
    value = params[column]
    if index == 0:
        return value
    fields = value.split(":")
    if index > len(fields):
        raise UsageError(f"the values of '{column}' have no field {index}: '{value}'")
    return fields[index - 1]


def share_table(runs, results, conditions, rows_key, cols_key, success_text):
    """Markdown: one row per value of rows_key, one column per value of cols_key (in the grid's
    order), each cell the share of those runs that meet the conditions."""
    row_values, col_values, counts = [], [], {}
    for (params, _), result in zip(runs, results):
        r = key_value(params, rows_key) if rows_key else ""
        c = key_value(params, cols_key) if cols_key else ""
        if r not in row_values:
            row_values.append(r)
        if c not in col_values:
            col_values.append(c)
        done, total = counts.get((r, c), (0, 0))
        counts[(r, c)] = (done + meets(params, result, conditions), total + 1)

    def name(key):
        return "" if not key else f"{key[0]}:{key[1]}" if key[1] else key[0]

    corner = " / ".join(n for n in (name(rows_key), name(cols_key)) if n) or "runs"
    head = [corner] + [c or success_text for c in col_values]
    lines = ["| " + " | ".join(head) + " |", "|" + "---|" * len(head)]
    for r in row_values:
        cells = []
        for c in col_values:
            done, total = counts.get((r, c), (0, 0))
            cells.append(f"{100 * done / total:.0f} % ({done}/{total})" if total else "")
        lines.append("| " + " | ".join([r or "all"] + cells) + " |")
    return "\n".join(lines) + "\n"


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
    p.add_argument("--success", metavar="CONDITIONS",
                   help="what a run must meet for the table, as \"laps>=3 falls==0\"")
    p.add_argument("--table", metavar="FILE.md",
                   help="write the share of runs that meet --success there, as Markdown")
    p.add_argument("--table-rows", metavar="COLUMN[:N]", help="the table's rows by this")
    p.add_argument("--table-cols", metavar="COLUMN[:N]", help="the table's columns by this")
    opts = p.parse_args(own)
    if (opts.table is None) != (opts.success is None):
        p.error("--table and --success go together")
    if (opts.table_rows or opts.table_cols) and not opts.table:
        p.error("--table-rows and --table-cols want --table")
    if opts.scheduler and opts.local_cluster:
        p.error("--scheduler and --local-cluster exclude each other")
    if opts.jobs < 1 or opts.local_cluster < 0 or opts.seeds < 0:
        p.error("--jobs, --local-cluster and --seeds want a positive count")
    return p, opts, extra


def main(argv):
    parser, opts, extra = parse(argv)
    try:
        axes = build_axes(opts)
        runs = grid(axes)
        fixed = fixed_arguments(extra)
        columns = [column for column, _ in axes]
        if opts.table:
            conditions = parse_success(opts.success, columns)
            rows_key = parse_key(opts.table_rows, columns) if opts.table_rows else None
            cols_key = parse_key(opts.table_cols, columns) if opts.table_cols else None
            for params, _ in runs:
                for key in (rows_key, cols_key):
                    if key:
                        key_value(params, key)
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
    if opts.table:
        with open(opts.table, "w") as out:
            out.write(share_table(runs, results, conditions, rows_key, cols_key, opts.success))
    return 1 if any(r["error"] for r in results) else 0


if __name__ == "__main__":
    sys.exit(main(sys.argv[1:]))
