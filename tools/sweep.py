#!/usr/bin/python3
"""Runs the simulated car (kea_sim --world) over a grid of settings and writes one CSV row of
metrics per run: the fields of the run's summary JSON in the runner's order, then the grid's
settings, an error column that is empty when the run succeeded and the command that repeats the
run.

The grid is the product of every axis given, in this order: each --set (in command-line order),
each --push, each --dropout, then --seeds; the last axis varies fastest. Rows come out in grid
order whatever order the runs finish in. A --set axis's column is the global's name; --push and
--dropout columns (push, push_2, ..., dropout, ...) hold the option's value each run got, as 5:0.2.
Without --seeds (and no --seed after --) every run has seed 1, the first seed of --seeds.

  sweep.py --set DirKp=20,30 --set DirKd=0,5 --seeds 3 --jobs 2 --out runs.csv -- --seconds 30

A summary field that holds a list of objects (the runner's "rings") becomes one column per item
and key in its place, as rings.0.side, rings.0.entered, ... The command column is the kea_sim
command line of the run, shell-quoted, with every argument it got but the summary file's.

With --plot FILE.png the sweep draws --metric over the grid: over two keys (--plot-x, --plot-y;
by default the first two grid columns other than the seed) a heat map whose cells hold the mean
over the runs that share the two values, with the runs counted and the cells where runs fell
hatched; over one key a line of the means with the band from the smallest to the largest. Each
key names a grid column or one colon-separated field of its values, counted from 1 (push:1 is
the time, push:2 the impulse).

  sweep.py --set DirKp=300,400 --set DirKd=200,250 --seeds 3 --plot laps.png --metric laps \
      --out runs.csv -- --laps 1 --seconds 60

With --keep DIR each run's trace, summary JSON, wire and standard error stay in DIR, under a
name made from the run's settings (DirKp=300_DirKd=200_seed=1.trace.csv, .summary.json,
.wire.csv, .stderr.txt); the kept column names it. Each file appears whole: the runner writes
it into a hidden folder in DIR and it is renamed into place once the run ended.

Runs go to local processes (--jobs), to a Dask cluster that already runs (--scheduler), or to a
Dask cluster started here for the sweep (--local-cluster). With --scheduler every worker runs
kea_sim by the same absolute path this machine uses, so the workers need a shared or identical
checkout with the same build there (start them as `dask scheduler` and `dask worker ADDRESS`);
a --keep DIR is then written by the workers, at the same absolute path. While the runs go,
standard error shows how many are done of the total, how many failed, the time so far and an
estimate of the time left.

With --table the sweep also writes a Markdown table of the share of runs that meet --success
(every condition of it, FIELD OP VALUE with OP one of >= <= > < == !=; a failed run never
does), one cell per value of --table-rows and --table-cols, keys as for the plot:

  sweep.py --push 20,45:0,0.5 --seeds 10 --success "laps>=3 falls==0" --table share.md \
      --table-rows push:1 --table-cols push:2 --out runs.csv -- --laps 3 --seconds 200

Exits 0 when every run succeeded, 1 when some failed (their rows carry the error), 2 when it
could not run at all (a usage error, no runner, no Dask cluster to reach) or could not draw the
plot.
"""
import argparse
import csv
import hashlib
import itertools
import json
import logging
import math
import os
import re
import shlex
import shutil
import subprocess
import sys
import tempfile
import time
from concurrent.futures import ThreadPoolExecutor, as_completed
from pathlib import Path

from whole_file import WholeFile, place_problem

REPO_ROOT = Path(__file__).resolve().parent.parent
DEFAULT_KEA_SIM = REPO_ROOT / "build" / "host" / "Sim" / "kea_sim"

# The runner's summary fields in its own order (Sim/world/lap_meter.cpp), less its list of rings,
# whose items' columns stand where the list stands. The columns follow the runs' own summaries;
# these give the order when no run succeeded and are the fields --success and --metric know.
SUMMARY_FIELDS = ["laps", "first_lap_s", "seconds", "driven_s", "distance_m",
                  "max_lateral_error_m", "tilt_rms_deg", "max_speed_mps", "roundabout_entries",
                  "roundabout_exits", "roundabout_elsewhere", "rings_driven", "falls", "fell_at_s",
                  "stood", "followed", "engine"]
# Fields whose values are words, not numbers: no mean to plot. A ring's key goes by its last part.
WORD_FIELDS = {"engine", "side"}
# The sweep's own columns, after the summary's and the grid's.
ERROR_COLUMN = "error"
COMMAND_COLUMN = "command"
KEPT_COLUMN = "kept"
# The files --keep leaves per run: what each holds, the runner's option that writes it (None: the
# sweep writes it) and the suffix after the run's name.
KEPT_FILES = [("trace", "--trace", ".trace.csv"), ("summary", "--summary-json", ".summary.json"),
              ("wire", "--wire-csv", ".wire.csv"), ("stderr", None, ".stderr.txt")]
# A kept run's name from its settings: these characters stay, any other becomes '-'; a longer name
# is cut and given a hash of the whole, so it stays unique and within any file system's limit.
NAME_CHARACTERS = re.compile(r"[^A-Za-z0-9._+=-]")
NAME_MAX_CHARS = 120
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


def fixed_arguments(extra, seeded, keep):
    """The arguments after `--`, completed so the runs are closed-loop world runs that do not share
    the default flash file (parallel runs would load and save it over each other) and name their
    seed (1 when the grid has none), so each row's command says every setting of its run."""
    named = ["--summary-json"] + ([option for _, option, _ in KEPT_FILES if option] if keep else [])
    for option in named:
        if option in extra:
            raise UsageError(f"the sweep names each run's {option} itself")
    if seeded and "--seed" in extra:
        raise UsageError("--seeds and a --seed after -- exclude each other")
    fixed = list(extra)
    if "--world" not in fixed:
        fixed.insert(0, "--world")
    if "--flash" not in fixed:
        fixed += ["--flash", "none"]
    if not seeded and "--seed" not in fixed:
        fixed += ["--seed", "1"]
    return fixed


def command_line(kea_sim, args):
    """The run's kea_sim command, shell-quoted: pasted into a shell it runs the same run."""
    return shlex.join([kea_sim, *args])


def kept_names(runs):
    """Each run's file name stem for --keep, from its settings in grid order: NAME=VALUE joined
    by '_' (seed=3 without --set); unique among the runs, a repeat gets _2, _3, ..."""
    stems = []
    for params, _ in runs:
        stem = "_".join(NAME_CHARACTERS.sub("-", f"{column}={value}")
                        for column, value in params.items()) or "run"
        if len(stem) > NAME_MAX_CHARS:
            digest = hashlib.sha1(stem.encode()).hexdigest()[:12]
            stem = f"{stem[:NAME_MAX_CHARS - 13]}_{digest}"
        stems.append(stem)
    taken, used, unique = set(stems), set(), []
    for stem in stems:
        name = stem
        if name in used:
            n = 2
            while f"{stem}_{n}" in taken:
                n += 1
            name = f"{stem}_{n}"
            taken.add(name)
        used.add(name)
        unique.append(name)
    return unique


# ---- one run --------------------------------------------------------------------------------

def one_line(text):
    return " ".join(text.split())[-STDERR_TAIL_CHARS:]


def run_one(kea_sim, args, timeout_s, keep=None):
    """Runs kea_sim once and returns {"summary": dict or None, "error": "" or why it failed}.
    With keep (DIR/NAME) the run's files stay in DIR as NAME.trace.csv and the others of
    KEPT_FILES, each renamed into place from a hidden folder in DIR once the run ended; an old
    file of that name that this run did not write goes, so the files of a name are one run's.
    Self-contained so a Dask worker can run it without this file."""
    folder = os.path.dirname(keep) if keep else None
    try:
        if folder:
            os.makedirs(folder, exist_ok=True)
        tmp = tempfile.mkdtemp(prefix=".sweep-" if folder else "sweep-", dir=folder)
    except OSError as e:
        return {"summary": None, "error": f"cannot make a folder for the run's files in "
                                          f"{folder or tempfile.gettempdir()}: {e.strerror}"}
    try:
        paths = {what: os.path.join(tmp, "run" + suffix) for what, _, suffix in KEPT_FILES}
        outputs = [arg for what, option, _ in KEPT_FILES
                   if option and (keep or what == "summary") for arg in (option, paths[what])]
        result, stderr, stopped = run_in(kea_sim, [*args, *outputs], timeout_s, paths["summary"])
        if keep:
            try:
                with open(paths["stderr"], "w") as f:
                    f.write(stderr)
                for what, _, suffix in KEPT_FILES:
                    # A run stopped in its course may have left its files half written.
                    if os.path.exists(paths[what]) and (what == "stderr" or not stopped):
                        os.replace(paths[what], keep + suffix)
                    elif os.path.exists(keep + suffix):
                        os.remove(keep + suffix)
            except OSError as e:
                error = f"cannot keep the run as {keep}: {e.strerror}"
                result = {**result, "error": result["error"] or error}
        return result
    finally:
        shutil.rmtree(tmp, ignore_errors=True)


def run_in(kea_sim, command_args, timeout_s, summary_path):
    """One kea_sim run: (the result as run_one returns it, the run's standard error, whether it
    was stopped for its time)."""
    command = [kea_sim, *command_args]
    try:
        done = subprocess.run(command, stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL,
                              stderr=subprocess.PIPE, text=True, errors="replace",
                              timeout=timeout_s)
    except subprocess.TimeoutExpired as e:
        # What the run wrote before it was stopped; undecoded on some platforms.
        stderr = e.stderr or ""
        if isinstance(stderr, bytes):
            stderr = stderr.decode(errors="replace")
        return {"summary": None, "error": f"timed out after {timeout_s:g} s"}, stderr, True
    except OSError as e:
        return {"summary": None, "error": f"cannot run {kea_sim}: {e.strerror}"}, "", False
    error = ""
    if done.returncode != 0:
        error = f"exit {done.returncode}: {one_line(done.stderr)}".rstrip(": ")
    try:
        with open(summary_path) as f:
            summary = json.load(f)
    except FileNotFoundError:
        why = f"no summary JSON: {one_line(done.stderr)}".rstrip(": ")
        return {"summary": None, "error": error or why}, done.stderr, False
    except ValueError as e:
        return {"summary": None, "error": error or f"bad summary JSON: {e}"}, done.stderr, False
    if not isinstance(summary, dict):
        error = error or "summary JSON is not an object"
        return {"summary": None, "error": error}, done.stderr, False
    return {"summary": summary, "error": error}, done.stderr, False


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


def dask_option_problem(scheduler, connect_timeout):
    """What is wrong with --scheduler and --connect-timeout as Dask would take them, or None."""
    try:
        from dask.utils import parse_timedelta
        from distributed.comm.addressing import parse_address, parse_host_port
        from distributed.comm.registry import get_backend
    except ImportError as e:
        return f"--scheduler wants Dask (python3-distributed): {e}"
    try:
        seconds = parse_timedelta(connect_timeout)
    except (KeyError, ValueError, OverflowError, TypeError):
        seconds = None
    if seconds is None or not math.isfinite(seconds) or seconds <= 0:
        return (f"--connect-timeout {connect_timeout}: wants a Dask time above 0, as 30s or "
                "2min")
    try:
        scheme, location = parse_address(scheduler)
        get_backend(scheme)
        if scheme in ("tcp", "tls"):
            _, port = parse_host_port(location)
            if not 0 < port < 65536:
                raise ValueError(f"port {port} out of 1..65535")
    except (ValueError, TypeError) as e:
        return f"--scheduler {scheduler}: wants a scheduler's address as tcp://HOST:PORT ({e})"
    return None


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
    except ValueError as e:  # what the checks in parse() did not foresee of Dask's
        options = "--scheduler or --connect-timeout" if opts.scheduler else "--local-cluster"
        print(f"sweep: no Dask cluster: {options}: {e}", file=sys.stderr)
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


def merge_order(order, keys):
    """Adds the keys that order lacks, each right after the key before it in keys (first when it
    leads): the columns of runs whose summaries differ keep each summary's own order."""
    have = set(order)
    for n, key in enumerate(keys):
        if key not in have:
            order.insert(order.index(keys[n - 1]) + 1 if n else 0, key)
            have.add(key)
    return order


def summary_columns(results):
    """The summary's columns: the runs' own keys in the runner's order, a list's items in its
    place, and every field of SUMMARY_FIELDS even when no run reported it."""
    order = []
    for result in results:
        if result["summary"]:
            merge_order(order, list(result["summary"]))
    return merge_order(order, SUMMARY_FIELDS)


def table(runs, results, commands, kept):
    """(the CSV's columns, one {column: cell} per run in grid order): the summary's fields, the
    grid's settings, the error, the command and, with --keep, the kept files' name."""
    fields = summary_columns(results)
    params = list(runs[0][0]) if runs else []
    columns = fields + params + [ERROR_COLUMN, COMMAND_COLUMN] + ([KEPT_COLUMN] if kept else [])
    rows = []
    for i, ((values, _), result) in enumerate(zip(runs, results)):
        summary = result["summary"] or {}
        row = {field: cell(summary.get(field)) for field in fields}
        row.update(values)
        row.update({ERROR_COLUMN: result["error"], COMMAND_COLUMN: commands[i]})
        if kept:
            row[KEPT_COLUMN] = kept[i]
        rows.append(row)
    return columns, rows


def write_rows(out, columns, rows):
    writer = csv.writer(out, lineterminator="\n")
    writer.writerow(columns)
    for row in rows:
        writer.writerow([row[c] for c in columns])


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


def key_name(key):
    """A key as the options write it: push, push:2."""
    return "" if not key else f"{key[0]}:{key[1]}" if key[1] else key[0]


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

    corner = " / ".join(n for n in (key_name(rows_key), key_name(cols_key)) if n) or "runs"
    head = [corner] + [c or success_text for c in col_values]
    lines = ["| " + " | ".join(head) + " |", "|" + "---|" * len(head)]
    for r in row_values:
        cells = []
        for c in col_values:
            done, total = counts.get((r, c), (0, 0))
            cells.append(f"{100 * done / total:.0f} % ({done}/{total})" if total else "")
        lines.append("| " + " | ".join([r or "all"] + cells) + " |")
    return "\n".join(lines) + "\n"


# ---- the plot -------------------------------------------------------------------------------

PLOT_DPI = 100
HEATMAP_SIZE_IN = (9, 7)
LINE_SIZE_IN = (9, 6)
PLOT_FORMATS = (".png", ".svg", ".pdf")
FELL_COLOR = "#d62728"
FELL_HATCH = "/"
NO_VALUE_COLOR = "#d9d9d9"
BAND_COLOR = "C0"


class PlotError(Exception):
    pass


def pyplot():
    """Matplotlib for files only, imported when a plot is asked for."""
    import matplotlib
    matplotlib.use("Agg")
    matplotlib.rcParams["hatch.linewidth"] = 2.0
    import matplotlib.pyplot as plt
    return plt


def parse_metric(text):
    """--metric: a numeric field of the runner's summary (booleans count as 0 and 1)."""
    if text not in SUMMARY_FIELDS and not ITEM.match(text):
        raise UsageError(f"--metric: no field '{text}' (one of the summary's "
                         f"{', '.join(SUMMARY_FIELDS)} or a ring's, as rings.0.driven)")
    if text.split(".")[-1] in WORD_FIELDS:
        raise UsageError(f"--metric {text}: its values are words, not numbers")
    return text


def plot_keys(opts, columns):
    """The plot's x and y keys (y None: a line over x). Without --plot-x and --plot-y, the first
    two grid columns other than the seed, or the seed alone when the grid has nothing else."""
    if opts.plot_y and not opts.plot_x:
        raise UsageError("--plot-y wants --plot-x")
    if opts.plot_x:
        x = parse_key(opts.plot_x, columns)
        y = parse_key(opts.plot_y, columns) if opts.plot_y else None
        if x == y:
            raise UsageError(f"--plot-x and --plot-y are both '{opts.plot_x}'")
        return x, y
    settings = [c for c in columns if c != "seed"] or columns
    if not settings:
        raise UsageError("--plot wants a grid to draw over (--set, --push, --dropout or --seeds)")
    return (settings[0], 0), ((settings[1], 0) if len(settings) > 1 else None)


def metric_value(row, metric, n):
    """A row's metric as a float; None when the run has none (it failed, or the field is null)."""
    if row[ERROR_COLUMN]:
        return None
    text = row.get(metric, "")
    if text == "":
        return None
    if text in ("true", "false"):
        return float(text == "true")
    value = as_number(text)
    if value is None:
        raise PlotError(f"--metric {metric}: run {n} has '{text}', not a number")
    return value


class Cell:
    """The runs that share a value of each of the plot's keys."""

    def __init__(self):
        self.runs = self.failed = 0
        self.values, self.fell_values = [], []
        self.fell = 0

    def mean(self):
        return sum(self.values) / len(self.values) if self.values else math.nan

    def count_line(self):
        return f"n={len(self.values)}" + (f" of {self.runs}" if len(self.values) < self.runs
                                          else "")

    def fell_line(self):
        return f"{self.fell} of {self.runs} fell"


def collect(rows, metric, x_key, y_key):
    """(x values, y values, {(x, y): Cell}), the values in grid order; a run fell when its
    summary counts a fall."""
    xs, ys, cells = [], [], {}
    for n, row in enumerate(rows, start=1):
        x = key_value(row, x_key)
        y = key_value(row, y_key) if y_key else ""
        if x not in xs:
            xs.append(x)
        if y not in ys:
            ys.append(y)
        c = cells.setdefault((x, y), Cell())
        c.runs += 1
        c.failed += bool(row[ERROR_COLUMN])
        value = metric_value(row, metric, n)
        fell = not row[ERROR_COLUMN] and (as_number(row.get("falls")) or 0) > 0
        c.fell += fell
        if value is not None:
            c.values.append(value)
            if fell:
                c.fell_values.append(value)
    return xs, ys, cells


def colour_scale(means):
    """The heat map's scale: from the smallest mean to the largest; means all alike sit in the
    middle of a scale a tenth of their size either side (1 either side of 0)."""
    from matplotlib.colors import Normalize
    if not means.size:
        return Normalize(0, 1)
    low, high = float(means.min()), float(means.max())
    if low == high:
        span = abs(low) / 10 or 1.0
        low, high = low - span, high + span
    return Normalize(low, high)


def heatmap_figure(rows, metric, x_key, y_key, lines):
    """The metric's mean per cell of x and y, coloured on colour_scale; in each cell the mean, the
    runs it counts, the smallest and largest value, the runs that failed, and, hatched and in red,
    the runs that fell."""
    plt = pyplot()
    import numpy as np
    from matplotlib.patches import Patch, Rectangle
    xs, ys, cells = collect(rows, metric, x_key, y_key)
    means = np.array([[cells[(x, y)].mean() if (x, y) in cells else math.nan for x in xs]
                      for y in ys])
    norm = colour_scale(means[np.isfinite(means)])
    cmap = plt.get_cmap("viridis").copy()
    cmap.set_bad(NO_VALUE_COLOR)
    fig, ax = plt.subplots(figsize=HEATMAP_SIZE_IN, dpi=PLOT_DPI, layout="constrained")
    image = ax.imshow(np.ma.masked_invalid(means), cmap=cmap, norm=norm, origin="lower",
                      interpolation="nearest", aspect="auto")
    fig.colorbar(image, ax=ax, label=f"{metric} (mean of the cell's runs)")
    for j, y in enumerate(ys):
        for i, x in enumerate(xs):
            c = cells.get((x, y))
            if c is None:
                ax.text(i, j, "no run", ha="center", va="center")
                continue
            mean = c.mean()
            shade = cmap(norm(mean)) if math.isfinite(mean) else cmap.get_bad()
            ink = "black" if 0.299 * shade[0] + 0.587 * shade[1] + 0.114 * shade[2] > 0.5 \
                else "white"
            text = [f"{mean:.4g}" if math.isfinite(mean) else "no value", c.count_line()]
            if len(set(c.values)) > 1:
                text.append(f"{min(c.values):.4g} to {max(c.values):.4g}")
            if c.failed:
                text.append(f"{c.failed} failed")
            # Over a hatched cell the figures sit on a patch of its colour.
            box = {"boxstyle": "round", "facecolor": shade, "edgecolor": "none"} if c.fell \
                else None
            ax.text(i, j + 0.08, "\n".join(text), ha="center", va="center", color=ink,
                    fontsize=12, bbox=box)
            if c.fell:
                ax.add_patch(Rectangle((i - 0.5, j - 0.5), 1, 1, fill=False, hatch=FELL_HATCH,
                                       edgecolor=FELL_COLOR, linewidth=3))
                ax.text(i, j - 0.3, c.fell_line(), ha="center", va="center",
                        color=FELL_COLOR, fontsize=12, fontweight="bold",
                        bbox={"boxstyle": "round", "facecolor": "white", "edgecolor": FELL_COLOR})
    ax.set_xticks(range(len(xs)), xs)
    ax.set_yticks(range(len(ys)), ys)
    ax.set_xlabel(key_name(x_key))
    ax.set_ylabel(key_name(y_key))
    if any(c.fell for c in cells.values()):
        ax.legend(handles=[Patch(facecolor="white", edgecolor=FELL_COLOR, hatch=FELL_HATCH,
                                 label="runs fell in the cell (how many in red)")],
                  loc="upper center", bbox_to_anchor=(0.5, -0.1), frameon=False)
    fig.suptitle("\n".join(lines))
    return fig


def line_figure(rows, metric, x_key, lines):
    """The metric's mean over x with the band from the smallest value to the largest; the runs
    that fell as red crosses at their values; under each value of x its count."""
    plt = pyplot()
    import numpy as np
    xs, _, cells = collect(rows, metric, x_key, None)
    numeric = all(as_number(x) is not None for x in xs)
    at = [float(x) for x in xs] if numeric else list(range(len(xs)))
    order = sorted(range(len(xs)), key=lambda i: at[i])
    cs = [cells[(xs[i], "")] for i in order]
    pos = np.array([at[i] for i in order])
    mean = np.array([c.mean() for c in cs])
    low = np.array([min(c.values) if c.values else math.nan for c in cs])
    high = np.array([max(c.values) if c.values else math.nan for c in cs])
    fig, ax = plt.subplots(figsize=LINE_SIZE_IN, dpi=PLOT_DPI, layout="constrained")
    ax.fill_between(pos, low, high, color=BAND_COLOR, alpha=0.25, linewidth=0,
                    label="smallest to largest")
    ax.plot(pos, mean, "o-", color=BAND_COLOR, label="mean")
    fell = [(p, v) for p, c in zip(pos, cs) for v in c.fell_values]
    if fell:
        ax.plot(*zip(*fell), "X", color=FELL_COLOR, markersize=11, linestyle="none",
                label="a run that fell")
    labels = []
    for i, c in zip(order, cs):
        label = [xs[i], c.count_line()]
        if c.fell:
            label.append(c.fell_line())
        if c.failed:
            label.append(f"{c.failed} failed")
        labels.append("\n".join(label))
    ax.set_xticks(pos, labels)
    ax.set_xlabel(key_name(x_key))
    ax.set_ylabel(metric)
    ax.grid(alpha=0.3)
    ax.legend()
    fig.suptitle("\n".join(lines))
    return fig


def plot_lines(metric, x_key, y_key, columns, runs, fixed):
    """The plot's title: what it shows, what each cell or point averages over, the runs' fixed
    arguments."""
    keys = [k for k in (x_key, y_key) if k]
    other = [c for c in columns if all(k != (c, 0) for k in keys)]
    what, each = ((f"{metric}: the mean of the runs in each cell", "cell") if y_key else
                  (f"{metric}: the mean of the runs at each value, with the smallest and the "
                   "largest", "value"))
    places = {tuple(key_value(params, k) for k in keys) for params, _ in runs}
    over = f"{len(runs)} runs"
    if other:
        over += f", {len(runs) / max(len(places), 1):g} a {each} over {', '.join(other)}"
    return [what, over, "kea_sim " + shlex.join(fixed)]


def save_plot(fig, path):
    """The figure written whole (tools/whole_file.py), in the format its name ends in."""
    plt = pyplot()
    try:
        with WholeFile(path, binary=True) as out:
            fig.savefig(out.file, format=os.path.splitext(path)[1].lower()[1:])
    finally:
        plt.close(fig)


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
    p.add_argument("--plot", metavar="FILE.png",
                   help="draw --metric over the grid there (.png, .svg or .pdf)")
    p.add_argument("--metric", metavar="FIELD",
                   help="the summary field the plot shows, as laps or max_lateral_error_m")
    p.add_argument("--plot-x", metavar="COLUMN[:N]",
                   help="the plot's x by this (default: the first grid column but the seed)")
    p.add_argument("--plot-y", metavar="COLUMN[:N]",
                   help="the heat map's y by this (default with no --plot-x: the second such "
                        "column); with --plot-x alone, a line over x")
    p.add_argument("--keep", metavar="DIR",
                   help="keep each run's trace, summary JSON, wire and standard error in DIR")
    opts = p.parse_args(own)
    if (opts.table is None) != (opts.success is None):
        p.error("--table and --success go together")
    if (opts.table_rows or opts.table_cols) and not opts.table:
        p.error("--table-rows and --table-cols want --table")
    if opts.scheduler and opts.local_cluster:
        p.error("--scheduler and --local-cluster exclude each other")
    if opts.jobs < 1:
        p.error(f"--jobs {opts.jobs}: wants a count of at least 1")
    for option, count in (("--local-cluster", opts.local_cluster), ("--seeds", opts.seeds)):
        if count < 0:
            p.error(f"{option} {count}: wants a count of 0 (none) or more")
    if opts.scheduler:
        problem = dask_option_problem(opts.scheduler, opts.connect_timeout)
        if problem:
            p.error(problem)
    if not math.isfinite(opts.timeout) or opts.timeout <= 0:
        p.error(f"--timeout {opts.timeout:g}: wants seconds above 0")
    if (opts.plot is None) != (opts.metric is None):
        p.error("--plot and --metric go together")
    if (opts.plot_x or opts.plot_y) and not opts.plot:
        p.error("--plot-x and --plot-y want --plot")
    if opts.plot and os.path.splitext(opts.plot)[1].lower() not in PLOT_FORMATS:
        p.error(f"--plot {opts.plot}: wants a file ending in {', '.join(PLOT_FORMATS)}")
    for option, path in [("--out", opts.out), ("--table", opts.table), ("--plot", opts.plot)]:
        problem = place_problem(path) if path else None
        if problem:
            p.error(f"{option} {path}: {problem}")
    if opts.keep is not None and os.path.exists(opts.keep) and not os.path.isdir(opts.keep):
        p.error(f"--keep {opts.keep}: not a folder")
    return p, opts, extra


def main(argv):
    parser, opts, extra = parse(argv)
    try:
        axes = build_axes(opts)
        runs = grid(axes)
        fixed = fixed_arguments(extra, seeded=bool(opts.seeds), keep=opts.keep is not None)
        columns = [column for column, _ in axes]
        keys = []
        if opts.table:
            conditions = parse_success(opts.success, columns)
            rows_key = parse_key(opts.table_rows, columns) if opts.table_rows else None
            cols_key = parse_key(opts.table_cols, columns) if opts.table_cols else None
            keys += [rows_key, cols_key]
        if opts.plot:
            metric = parse_metric(opts.metric)
            x_key, y_key = plot_keys(opts, columns)
            keys += [x_key, y_key]
        for params, _ in runs:
            for key in keys:
                if key:
                    key_value(params, key)
    except UsageError as e:
        parser.error(str(e))
    if opts.plot:
        try:
            pyplot()
        except ImportError as e:
            parser.error(f"--plot wants matplotlib (python3-matplotlib): {e}")
    kea_sim = os.path.abspath(opts.kea_sim)
    # Remote workers look the path up themselves; here a missing runner is a usage error.
    if not opts.scheduler and not os.access(kea_sim, os.X_OK):
        parser.error(f"no runnable kea_sim at {kea_sim} (build it with `make host`)")
    kept = None
    if opts.keep is not None:
        try:
            os.makedirs(opts.keep, exist_ok=True)
        except OSError as e:
            parser.error(f"--keep {opts.keep}: {e.strerror}")
        kept = [os.path.join(opts.keep, name) for name in kept_names(runs)]
    run_args = [fixed + args for _, args in runs]
    calls = [(kea_sim, a, opts.timeout, os.path.abspath(kept[i]) if kept else None)
             for i, a in enumerate(run_args)]
    results = execute(opts, calls)
    columns_out, rows = table(runs, results, [command_line(kea_sim, a) for a in run_args], kept)
    try:
        if opts.out:
            with WholeFile(opts.out) as out:
                write_rows(out.file, columns_out, rows)
        else:
            write_rows(sys.stdout, columns_out, rows)
        if opts.table:
            with WholeFile(opts.table) as out:
                out.file.write(share_table(runs, results, conditions, rows_key, cols_key,
                                           opts.success))
    except OSError as e:
        print(f"sweep: {e}", file=sys.stderr)
        return 2
    if opts.plot:
        lines = plot_lines(metric, x_key, y_key, columns, runs, fixed)
        try:
            fig = (heatmap_figure(rows, metric, x_key, y_key, lines) if y_key
                   else line_figure(rows, metric, x_key, lines))
            save_plot(fig, opts.plot)
        except (PlotError, OSError) as e:
            print(f"sweep: no plot: {e}", file=sys.stderr)
            return 2
    return 1 if any(r["error"] for r in results) else 0


if __name__ == "__main__":
    sys.exit(main(sys.argv[1:]))
