#!/usr/bin/python3
"""tools/sweep.py on the stand-in runner: the grid's rows in grid order with each run's own
metrics, failing runs as error rows, usage errors before any run, the heat map and the line of a
metric over the grid, each run's files kept, and the same rows from local processes, a Dask
cluster started for the sweep and a Dask cluster that already runs. On the runner itself (when
the build gives one, KEA_SIM_WORLD): each row's command repeats its run, and the columns follow
the runner's summary."""
import io
import json
import math
import os
import re
import shlex
import signal
import subprocess
import tempfile
import time
import unittest

import numpy as np
from matplotlib.patches import Rectangle

from fake_kea_sim import TRACE_COLUMNS
from tool_support import (FAKE_KEA_SIM, KEA_SIM, TOOL_TIMEOUT_S, csv_rows, pixels_of, png_size,
                          run_tool)

import sweep

# The stand-in's one ring, its keys as columns in the summary's order.
RING_COLUMNS = ["rings.0.side", "rings.0.entered", "rings.0.left", "rings.0.driven"]
# The stand-in's summary as columns: the runner's fields with its ring in the list's place, then
# the one field of its own.
FAKE_SUMMARY_COLUMNS = (sweep.SUMMARY_FIELDS[:sweep.SUMMARY_FIELDS.index("rings_driven") + 1]
                        + RING_COLUMNS
                        + sweep.SUMMARY_FIELDS[sweep.SUMMARY_FIELDS.index("rings_driven") + 1:]
                        + ["args"])
HEATMAP_PX = tuple(int(v * sweep.PLOT_DPI) for v in sweep.HEATMAP_SIZE_IN)
LINE_PX = tuple(int(v * sweep.PLOT_DPI) for v in sweep.LINE_SIZE_IN)
SUFFIXES = [suffix for _, _, suffix in sweep.KEPT_FILES]

# The kea_sim option that each kind of grid column becomes.
OPTION_OF_COLUMN = {"push": "--push", "dropout": "--dropout", "seed": "--seed"}


def expected_fragment(column, value):
    option = OPTION_OF_COLUMN.get(column.split("_")[0])
    return f"{option} {value}" if option else f"--set {column}={value}"


def flat_cells(summary):
    """A summary JSON as the row's cells: a list's items spread out, values as the CSV has them."""
    return {key: sweep.cell(value) for key, value in sweep.flat(summary).items()}


def cell_means(rows, metric, x, y):
    """{(x value, y value): (mean, the values, runs, runs that fell)} from the CSV's rows, the way
    the plot is to count them: a failed run has no value and does not fall; true is 1."""
    cells = {}
    for row in rows:
        values, runs, fell = cells.setdefault((row[x], row[y]), ([], [0], [0]))
        runs[0] += 1
        if row["error"]:
            continue
        fell[0] += int(row["falls"]) > 0
        if row[metric] in ("true", "false"):
            values.append(float(row[metric] == "true"))
        elif row[metric] != "":
            values.append(float(row[metric]))
    return {key: (sum(v) / len(v) if v else math.nan, v, runs[0], fell[0])
            for key, (v, runs, fell) in cells.items()}


class SweepTest(unittest.TestCase):
    def setUp(self):
        self.tmp = tempfile.TemporaryDirectory(prefix="sweep_test-")
        self.dir = self.tmp.name
        # Registered first, so it runs after the cleanups that stop what a test started there.
        self.addCleanup(self.tmp.cleanup)

    def sweep(self, *args):
        # Run from the scratch directory: Dask leaves its worker space in the working directory.
        return run_tool("sweep.py", ["--kea-sim", str(FAKE_KEA_SIM), *args], cwd=self.dir)

    def test_rows_come_in_grid_order_with_their_own_runs_metrics(self):
        # (sweep arguments, the grid's columns, the rows' parameters in grid order)
        cases = [
            # The 300 ms runs finish after the next quick one: completion order is not grid order.
            (["--set", "DirKp=1,2", "--set", "FakeSleepMs=300,0"], ["DirKp", "FakeSleepMs"],
             [("1", "300"), ("1", "0"), ("2", "300"), ("2", "0")]),
            (["--push", "1,2:0.1", "--seeds", "2"], ["push", "seed"],
             [("1:0.1", "1"), ("1:0.1", "2"), ("2:0.1", "1"), ("2:0.1", "2")]),
            (["--dropout", "2:0.5:0,all", "--push", "3:-0.1,0.4", "--set", "DirKp=3"],
             ["DirKp", "push", "dropout"],
             [("3", "3:-0.1", "2:0.5:0"), ("3", "3:-0.1", "2:0.5:all"),
              ("3", "3:0.4", "2:0.5:0"), ("3", "3:0.4", "2:0.5:all")]),
            (["--push", "1:0.1", "--push", "2:0.2,0.3"], ["push", "push_2"],
             [("1:0.1", "2:0.2"), ("1:0.1", "2:0.3")]),
        ]
        for args, columns, rows in cases:
            with self.subTest(args=args):
                out = os.path.join(self.dir, "rows.csv")
                done = self.sweep(*args, "--jobs", "2", "--out", out, "--", "--seconds", "2")
                self.assertEqual(done.returncode, 0, done.stderr)
                with open(out) as f:
                    text = f.read()
                # The summary's fields in its order, a list's items in its place, then the
                # grid's settings and the sweep's own columns.
                self.assertEqual(text.splitlines()[0].split(","),
                                 FAKE_SUMMARY_COLUMNS + columns + ["error", "command"])
                got = csv_rows(text)
                self.assertEqual([tuple(row[c] for c in columns) for row in got], rows)
                for row in got:
                    self.check_run(row, columns)

    def check_run(self, row, columns):
        """The row's metrics are the ones its own run reported."""
        self.assertEqual(row["error"], "")
        args = f" {row['args']} "
        # Without --seeds every run has seed 1, named in its command.
        fixed = ["--world", "--seconds 2", "--flash none"] + ([] if "seed" in columns
                                                              else ["--seed 1"])
        for fragment in fixed + [expected_fragment(c, row[c]) for c in columns]:
            self.assertIn(f" {fragment} ", args)
        # The command is the runner's path and what the run got, less the summary's file.
        self.assertEqual(shlex.split(row["command"]), [str(FAKE_KEA_SIM), *row["args"].split()])
        seed = float(row.get("seed", 1))
        pushes = sum(float(row[c].split(":")[1]) for c in columns if c.startswith("push"))
        self.assertAlmostEqual(float(row["distance_m"]), 10 * float(row.get("DirKp", 0)) + seed)
        self.assertAlmostEqual(float(row["max_lateral_error_m"]), 0.001 * seed + pushes)
        self.assertEqual(row["seconds"], "2.0")
        # The ring's counts, spread from the summary's list, are the seed's.
        self.assertEqual([row[c] for c in RING_COLUMNS], ["left"] + [str(int(seed))] * 3)
        self.assertEqual((row["stood"], row["first_lap_s"]), ("true", ""))

    def test_failing_runs_give_error_rows_and_the_others_their_metrics(self):
        done = self.sweep("--set", "FakeMode=ok,exit3,nojson,badjson,hang", "--timeout", "1.5",
                          "--jobs", "2")
        self.assertEqual(done.returncode, 1, done.stderr)
        rows = {row["FakeMode"]: row for row in csv_rows(done.stdout)}
        self.assertEqual(rows["ok"]["error"], "")
        self.assertEqual(rows["ok"]["engine"], "host")
        # (mode, the start of its row's error)
        for mode, error in [("exit3", "exit 3: kea_sim: the car program stopped"),
                            ("nojson", "no summary JSON"), ("badjson", "bad summary JSON: "),
                            ("hang", "timed out after 1.5 s")]:
            with self.subTest(mode=mode):
                self.assertTrue(rows[mode]["error"].startswith(error), rows[mode]["error"])
                self.assertEqual([rows[mode][f] for f in sweep.SUMMARY_FIELDS],
                                 [""] * len(sweep.SUMMARY_FIELDS))
        progress = done.stderr.splitlines()
        self.assertEqual(len(progress), 5)
        self.assertTrue(progress[-1].startswith("sweep: 5/5 done, 4 failed, "), progress[-1])
        self.assertIn("ETA", progress[0])

    def test_the_table_gives_the_share_of_runs_that_meet_the_condition(self):
        # The stand-in's lateral error is the pushes' sum plus a thousandth of the seed: a push
        # of 0.5 never meets the condition, and a run that fails never does.
        table = os.path.join(self.dir, "share.md")
        done = self.sweep("--set", "FakeMode=ok,exit3", "--push", "1,2:0,0.5", "--seeds", "2",
                          "--success", "max_lateral_error_m<0.3 rings.0.driven>=1 stood==true",
                          "--table", table, "--table-rows", "push:1", "--table-cols", "push:2",
                          "--jobs", "2")
        self.assertEqual(done.returncode, 1, done.stderr)
        with open(table) as f:
            self.assertEqual(f.read(),
                             "| push:1 / push:2 | 0 | 0.5 |\n|---|---|---|\n"
                             "| 1 | 50 % (2/4) | 0 % (0/4) |\n| 2 | 50 % (2/4) | 0 % (0/4) |\n")
        # Without rows and columns, one cell for the whole grid; seed 1 only meets driven>=2.
        done = self.sweep("--seeds", "3", "--success", "rings.0.driven>=2", "--table", table)
        self.assertEqual(done.returncode, 0, done.stderr)
        with open(table) as f:
            self.assertEqual(f.read(), "| runs | rings.0.driven>=2 |\n|---|---|\n"
                                       "| all | 67 % (2/3) |\n")

    def test_usage_errors_stop_the_sweep_before_any_run(self):
        # (sweep arguments, what the message names)
        cases = [
            (["--set", "DirKp"], "NAME=V1,V2"),
            (["--set", "DirKp=1,,2"], "empty value"),
            (["--push", "1"], "2 colon-separated fields"),
            (["--dropout", "1:0.5"], "3 colon-separated fields"),
            (["--set", "DirKp=1", "--set", "DirKp=2"], "the same setting twice"),
            (["--scheduler", "tcp://127.0.0.1:1", "--local-cluster", "2"], "exclude each other"),
            (["--scheduler", "tcp://127.0.0.1:1", "--connect-timeout", "soon"],
             "--connect-timeout soon: wants a Dask time above 0"),
            (["--scheduler", "tcp://127.0.0.1:1", "--connect-timeout", "0"],
             "--connect-timeout 0: wants a Dask time above 0"),
            (["--scheduler", "127.0.0.1"], "--scheduler 127.0.0.1: wants a scheduler's address"),
            (["--scheduler", "tcp://127.0.0.1:70000"], "--scheduler tcp://127.0.0.1:70000"),
            (["--scheduler", "udp://127.0.0.1:1"], "--scheduler udp://127.0.0.1:1"),
            (["--jobs", "0"], "--jobs 0: wants a count of at least 1"),
            (["--seeds", "-1"], "--seeds -1: wants a count of 0 (none) or more"),
            (["--local-cluster", "-1"], "--local-cluster -1: wants a count of 0 (none) or more"),
            (["--set", "DirKp=1", "--", "--summary-json", "x.json"], "--summary-json"),
            (["--kea-sim", "/nonexistent/kea_sim"], "no runnable kea_sim"),
            (["--table", "t.md"], "--table and --success go together"),
            (["--table-rows", "seed", "--seeds", "2"], "want --table"),
            (["--success", "laps>>3", "--table", "t.md"], "FIELD OP VALUE"),
            (["--success", "laps>=", "--table", "t.md"], "FIELD OP VALUE"),
            (["--success", "lapz>=3", "--table", "t.md"], "no field 'lapz'"),
            (["--success", "laps>=three", "--table", "t.md"], "wants a number"),
            (["--success", "laps>=nan", "--table", "t.md"], "wants a number"),
            (["--success", "laps>=3", "--table", "t.md", "--table-rows", "push"],
             "no grid column 'push'"),
            (["--push", "1:0", "--success", "laps>=3", "--table", "t.md", "--table-cols",
              "push:3"], "no field 3"),
            (["--push", "1:0", "--success", "laps>=3", "--table", "t.md", "--table-cols",
              "push:0"], "field number from 1"),
            (["--seeds", "2", "--", "--seed", "3"], "exclude each other"),
            (["--timeout", "nan"], "--timeout nan"),
            (["--timeout", "0"], "--timeout 0"),
            (["--set", "DirKp=1", "--plot", "p.png"], "--plot and --metric go together"),
            (["--set", "DirKp=1", "--metric", "laps"], "--plot and --metric go together"),
            (["--set", "DirKp=1", "--plot-x", "DirKp"], "want --plot"),
            (["--set", "DirKp=1", "--plot", "p.gif", "--metric", "laps"], "ending in .png"),
            (["--set", "DirKp=1", "--plot", "no/such/p.png", "--metric", "laps"], "no folder"),
            (["--set", "DirKp=1", "--out", "no/such/rows.csv"], "no folder"),
            (["--set", "DirKp=1", "--out", "."], "--out .: . is a folder"),
            (["--set", "DirKp=1", "--success", "laps>=1", "--table", "."],
             "--table .: . is a folder"),
            (["--set", "DirKp=1", "--plot", "p.png", "--metric", "lapz"], "no field 'lapz'"),
            (["--set", "DirKp=1", "--plot", "p.png", "--metric", "engine"], "words"),
            (["--set", "DirKp=1", "--plot", "p.png", "--metric", "rings.0.side"], "words"),
            (["--plot", "p.png", "--metric", "laps"], "wants a grid"),
            (["--set", "DirKp=1", "--plot", "p.png", "--metric", "laps", "--plot-y", "DirKp"],
             "--plot-y wants --plot-x"),
            (["--set", "DirKp=1", "--plot", "p.png", "--metric", "laps", "--plot-x", "DirKp",
              "--plot-y", "DirKp"], "both 'DirKp'"),
            (["--set", "DirKp=1", "--plot", "p.png", "--metric", "laps", "--plot-x", "seed"],
             "no grid column 'seed'"),
            (["--set", "DirKp=1", "--keep", "k", "--", "--trace", "t.csv"], "--trace itself"),
            (["--set", "DirKp=1", "--keep", "k", "--", "--wire-csv", "w.csv"], "--wire-csv"),
            (["--set", "DirKp=1", "--keep", "afile"], "not a folder"),
        ]
        with open(os.path.join(self.dir, "afile"), "w"):
            pass
        for args, message in cases:
            with self.subTest(args=args):
                done = run_tool("sweep.py", ["--kea-sim", str(FAKE_KEA_SIM), *args], cwd=self.dir)
                self.assertEqual(done.returncode, 2)
                self.assertIn(message, done.stderr)
                self.assertEqual(done.stdout, "")
                # Nothing was made: no plot, no folder of kept runs.
                self.assertEqual(sorted(os.listdir(self.dir)), ["afile"])


    # ---- the plot ---------------------------------------------------------------------------

    def test_the_heat_map_shows_each_cells_mean_and_count_and_marks_the_falls(self):
        # The stand-in's distance is ten times DirKp plus the seed, and a run whose seed is below
        # DirKd falls: with DirKd 2 one run of three falls in each cell, with DirKd 1 none.
        # (sweep arguments, the plot's keys as given, metric, its x and y columns, runs fell)
        cases = [
            (["--set", "DirKp=1,2", "--set", "DirKd=0,2", "--seeds", "3"], [], "distance_m",
             "DirKp", "DirKd", True),
            # The gains' order as given; a boolean's mean is the share of runs.
            (["--set", "DirKd=1,3", "--set", "DirKp=2,1", "--seeds", "3"],
             ["--plot-x", "DirKp", "--plot-y", "DirKd"], "stood", "DirKp", "DirKd", True),
            (["--set", "DirKp=1,2,4", "--set", "DirKd=0,1", "--seeds", "2"], [], "distance_m",
             "DirKp", "DirKd", False),
            # A cell of failed runs has no value: grey, its runs counted as failed.
            (["--set", "DirKp=1,2", "--set", "FakeMode=ok,exit3", "--seeds", "2"], [],
             "max_lateral_error_m", "DirKp", "FakeMode", False),
        ]
        for args, keys, metric, x, y, fell in cases:
            with self.subTest(args=args, metric=metric):
                out, png = os.path.join(self.dir, "rows.csv"), os.path.join(self.dir, "heat.png")
                done = self.sweep(*args, *keys, "--plot", png, "--metric", metric, "--out", out,
                                  "--jobs", "4", "--", "--seconds", "1")
                failed = "FakeMode=ok,exit3" in args
                self.assertEqual(done.returncode, 1 if failed else 0, done.stderr)
                self.assertEqual(png_size(png), HEATMAP_PX)
                with open(out) as f:
                    rows = csv_rows(f.read())
                want = cell_means(rows, metric, x, y)
                xs = list(dict.fromkeys(row[x] for row in rows))
                ys = list(dict.fromkeys(row[y] for row in rows))
                # In process from the CSV's rows, the figure the sweep saved: its cells hold the
                # means of the CSV's runs, the count, the failures and the falls.
                fig = sweep.heatmap_figure(rows, metric, (x, 0), (y, 0), ["t"])
                self.addCleanup(sweep.pyplot().close, fig)
                ax = fig.axes[0]
                grid_image = ax.get_images()[0].get_array()
                np.testing.assert_allclose(
                    np.ma.filled(grid_image, math.nan),
                    [[want[(xv, yv)][0] for xv in xs] for yv in ys])
                self.assertEqual([t.get_text() for t in ax.get_xticklabels()], xs)
                self.assertEqual([t.get_text() for t in ax.get_yticklabels()], ys)
                texts = {(round(t.get_position()[0]), round(t.get_position()[1])): t.get_text()
                         for t in ax.texts if not t.get_text().endswith(" fell")}
                falls = {(round(t.get_position()[0]), round(t.get_position()[1])): t.get_text()
                         for t in ax.texts if t.get_text().endswith(" fell")}
                hatched = {(round(p.get_x() + 0.5), round(p.get_y() + 0.5))
                           for p in ax.patches if isinstance(p, Rectangle) and p.get_hatch()}
                for j, yv in enumerate(ys):
                    for i, xv in enumerate(xs):
                        mean, values, runs, fallen = want[(xv, yv)]
                        lines = texts[(i, j)].split("\n")
                        if values:
                            # The mean, the count, the spread when the runs differ.
                            self.assertAlmostEqual(float(lines[0]), mean, places=3)
                            self.assertEqual(lines[1], f"n={len(values)}")
                            spread = [f"{min(values):.4g} to {max(values):.4g}"]
                            self.assertEqual(lines[2:], spread if len(set(values)) > 1 else [])
                        else:
                            self.assertEqual(lines, ["no value", f"n=0 of {runs}",
                                                     f"{runs} failed"])
                        self.assertEqual(falls.get((i, j)),
                                         f"{fallen} of {runs} fell" if fallen else None)
                        self.assertEqual((i, j) in hatched, fallen > 0)
                self.assertEqual(bool(hatched), fell)
                # The picture: each cell's colour on the scale from the smallest mean to the
                # largest (means all alike in its middle) covers most of the cell; the falls' red
                # only where runs fell.
                finite = [m for m, *_ in want.values() if not math.isnan(m)]
                low, high = min(finite), max(finite)
                for mean in finite:
                    at = 0.5 if low == high else (mean - low) / (high - low)
                    shade = sweep.pyplot().get_cmap("viridis")(at)
                    self.assertGreater(pixels_of(png, shade), 5000, mean)
                if failed:
                    self.assertGreater(pixels_of(png, sweep.NO_VALUE_COLOR), 5000)
                self.assertEqual(pixels_of(png, sweep.FELL_COLOR) > 2000, fell)
                self.assertEqual(pixels_of(png, sweep.FELL_COLOR) == 0, not fell)

    def test_over_one_key_the_plot_is_a_line_of_means_in_its_band(self):
        # DirKd 2 over seeds 1..3: seed 1 falls at each DirKp; the distance spans DirKp's tenfold
        # plus one to three.
        png, out = os.path.join(self.dir, "line.png"), os.path.join(self.dir, "rows.csv")
        done = self.sweep("--set", "DirKp=4,1,2", "--set", "DirKd=2", "--seeds", "3", "--plot",
                          png, "--metric", "distance_m", "--plot-x", "DirKp", "--out", out,
                          "--", "--seconds", "1")
        self.assertEqual(done.returncode, 0, done.stderr)
        self.assertEqual(png_size(png), LINE_PX)
        self.assertGreater(pixels_of(png, sweep.FELL_COLOR), 100)
        with open(out) as f:
            rows = csv_rows(f.read())
        fig = sweep.line_figure(rows, "distance_m", ("DirKp", 0), ["t"])
        self.addCleanup(sweep.pyplot().close, fig)
        ax = fig.axes[0]
        mean = next(l for l in ax.get_lines() if l.get_label() == "mean")
        # Numeric values in their order on the axis, whatever the grid's order.
        np.testing.assert_allclose(mean.get_xdata(), [1, 2, 4])
        np.testing.assert_allclose(mean.get_ydata(), [12, 22, 42])
        band = ax.collections[0].get_paths()[0].vertices
        for x, low, high in [(1, 11, 13), (2, 21, 23), (4, 41, 43)]:
            at = band[np.isclose(band[:, 0], x), 1]
            self.assertEqual((at.min(), at.max()), (low, high))
        fell = next(l for l in ax.get_lines() if l.get_label() == "a run that fell")
        self.assertEqual(sorted(zip(fell.get_xdata(), fell.get_ydata())),
                         [(1, 11), (2, 21), (4, 41)])
        self.assertEqual([t.get_text() for t in ax.get_xticklabels()],
                         [f"{v}\nn=3\n1 of 3 fell" for v in (1, 2, 4)])

    # ---- kept runs --------------------------------------------------------------------------

    def test_keep_leaves_each_runs_files_whole_under_a_unique_name_of_its_settings(self):
        keep = os.path.join(self.dir, "kept")
        os.makedirs(keep)
        # A file of an earlier run of the same name that this run does not write goes.
        stale = os.path.join(keep, "cicle_value=exit3-1_FakeMode=exit3.summary.json")
        with open(stale, "w") as f:
            f.write("{}")
        out = os.path.join(self.dir, "rows.csv")
        # Values that differ only in characters a file name does not keep, a long one, and runs
        # that fail: exit3 writes nothing, writehang its files and is stopped.
        long_value = "x" * 300
        done = self.sweep("--set", f"cicle_value=a:b,a/b,a b,a-b,{long_value},exit3-1",
                          "--set", "FakeMode=ok,exit3,writehang", "--timeout", "3", "--keep",
                          keep, "--out", out, "--jobs", "6", "--", "--seconds", "1")
        self.assertEqual(done.returncode, 1, done.stderr)
        with open(out) as f:
            rows = csv_rows(f.read())
        names = [os.path.basename(row["kept"]) for row in rows]
        self.assertEqual(len(set(names)), len(rows))
        self.assertEqual([n for n in names if not re.fullmatch(r"[A-Za-z0-9._+=-]+", n)], [])
        # The four values alike in a file name: the first keeps it, the others in grid order
        # get _2, _3, _4.
        self.assertEqual(names[:12], [f"cicle_value=a-b_FakeMode={mode}{repeat}"
                                      for repeat in ("", "_2", "_3", "_4")
                                      for mode in ("ok", "exit3", "writehang")])
        self.assertLessEqual(max(len(n + s) for n in names for s in SUFFIXES), 140)
        files = set(os.listdir(keep))
        # Nothing half done is left: no hidden working folder, no file of no run.
        self.assertEqual(files, {n + s for n, row in zip(names, rows) for s in SUFFIXES
                                 if row["FakeMode"] == "ok" or s == ".stderr.txt"})
        for name, row in zip(names, rows):
            with self.subTest(name=name):
                self.assertEqual(row["kept"], os.path.join(keep, name))
                base = os.path.join(keep, name)
                with open(base + ".stderr.txt") as f:
                    stderr = f.read()
                if row["FakeMode"] != "ok":
                    want = ("kea_sim: the car program stopped" if row["FakeMode"] == "exit3"
                            else "")
                    self.assertEqual(stderr.strip(), want)
                    continue
                # The summary is the row's; the trace has every row of its second.
                with open(base + ".summary.json") as f:
                    summary = flat_cells(json.load(f))
                self.assertEqual({k: row[k] for k in summary}, summary)
                self.assertIn(f"--set cicle_value={row['cicle_value']} ", row["args"] + " ")
                with open(base + ".trace.csv") as f:
                    lines = f.read().splitlines()
                self.assertEqual(lines[0].split(","), TRACE_COLUMNS)
                self.assertEqual(len(lines), 1 + 200)
                self.assertEqual(len(lines[-1].split(",")), len(TRACE_COLUMNS))
                with open(base + ".wire.csv") as f:
                    self.assertEqual(len(f.read().splitlines()), 1 + 73)

    # ---- on the runner ----------------------------------------------------------------------

    def runner_sweep(self, *args):
        """A short sweep on the runner: DirKp over two values, two seeds, 7 s (the car is let go
        at 4.6 s and drives on)."""
        out = os.path.join(self.dir, "runner.csv")
        done = run_tool("sweep.py", ["--kea-sim", KEA_SIM, "--set", "DirKp=300,400", "--seeds",
                                     "2", "--jobs", "4", "--out", out, *args, "--",
                                     "--seconds", "7"], cwd=self.dir)
        self.assertEqual(done.returncode, 0, done.stderr)
        with open(out) as f:
            text = f.read()
        return text.splitlines()[0].split(","), csv_rows(text)

    def test_each_rows_command_repeats_its_run(self):
        keep = os.path.join(self.dir, "kept")
        _, rows = self.runner_sweep("--keep", keep)
        self.assertEqual(len(rows), 4)
        for row in rows:
            with self.subTest(command=row["command"]):
                command = shlex.split(row["command"])
                self.assertEqual(command[0], os.path.abspath(KEA_SIM))
                args = " ".join(command[1:])
                for fragment in ["--world", "--flash none", f"--set DirKp={row['DirKp']}",
                                 f"--seed {row['seed']}", "--seconds 7"]:
                    self.assertIn(fragment, args)
                again = os.path.join(self.dir, "again.json")
                subprocess.run([*command, "--summary-json", again], check=True,
                               stdin=subprocess.DEVNULL, capture_output=True, cwd=self.dir,
                               timeout=TOOL_TIMEOUT_S)
                with open(again) as f:
                    summary = flat_cells(json.load(f))
                # The same summary as the row's, which is the one kept beside its trace (the
                # stand-in's own field of its arguments names the kept files too).
                summary.pop("args", None)
                self.assertEqual({k: row[k] for k in summary}, summary)
                with open(row["kept"] + ".summary.json") as f:
                    kept = flat_cells(json.load(f))
                kept.pop("args", None)
                self.assertEqual(kept, summary)
                # A run that drove: the figures say something.
                self.assertGreater(float(summary["distance_m"]), 0.5)

    def test_the_columns_follow_the_runners_summary(self):
        header, _ = self.runner_sweep()
        summary_json = os.path.join(self.dir, "one.json")
        subprocess.run([KEA_SIM, "--world", "--seconds", "1", "--flash", "none", "--summary-json",
                        summary_json], check=True, stdin=subprocess.DEVNULL, capture_output=True,
                       cwd=self.dir, timeout=TOOL_TIMEOUT_S)
        with open(summary_json) as f:
            keys = list(sweep.flat(json.load(f)))
        self.assertEqual(header, keys + ["DirKp", "seed", "error", "command"])
        # Every field the sweep knows of the runner, in its order.
        self.assertEqual([k for k in keys if k in sweep.SUMMARY_FIELDS], sweep.SUMMARY_FIELDS)

    GRID = ["--set", "DirKp=1,2", "--set", "FakeMode=ok,exit3", "--set", "FakeSleepMs=200,0"]

    def test_a_dask_cluster_started_for_the_sweep_gives_the_same_rows(self):
        local = self.sweep(*self.GRID, "--jobs", "2")
        dask = self.sweep(*self.GRID, "--local-cluster", "2")
        self.assertEqual((dask.returncode, local.returncode), (1, 1), dask.stderr)
        self.assertEqual(len(csv_rows(local.stdout)), 8)
        self.assertEqual(dask.stdout, local.stdout)
        self.assertTrue(dask.stderr.splitlines()[-1].startswith("sweep: 8/8 done, 4 failed, "))

    def test_a_running_dask_cluster_gives_the_same_rows(self):
        address = self.start_dask_cluster()
        local = self.sweep(*self.GRID, "--jobs", "2")
        dask = self.sweep(*self.GRID, "--scheduler", address)
        self.assertEqual(dask.returncode, 1, dask.stderr)
        self.assertEqual(dask.stdout, local.stdout)

    def start_dask_cluster(self):
        """A scheduler on a free port and one worker of two threads, as a user starts them; both
        are stopped when the test ends. Returns the scheduler's address."""
        info = os.path.join(self.dir, "scheduler.json")
        for command in (["scheduler", "--host", "127.0.0.1", "--port", "0", "--no-dashboard",
                         "--scheduler-file", info],
                        ["worker", "--nthreads", "2", "--no-dashboard", "--scheduler-file", info]):
            process = subprocess.Popen(["dask", *command], cwd=self.dir, start_new_session=True,
                                       stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
            self.addCleanup(self.stop, process)
            if command[0] == "scheduler":
                self.wait_for(info)
        with open(info) as f:
            return json.load(f)["address"]

    def wait_for(self, path):
        deadline = time.monotonic() + TOOL_TIMEOUT_S
        while not os.path.exists(path) or os.path.getsize(path) == 0:
            self.assertLess(time.monotonic(), deadline, "the Dask scheduler did not start")
            time.sleep(0.1)

    @staticmethod
    def stop(process):
        # The worker's nanny has a child of its own: the whole session started for it goes.
        os.killpg(process.pid, signal.SIGTERM)
        try:
            process.wait(timeout=20)
        except subprocess.TimeoutExpired:
            os.killpg(process.pid, signal.SIGKILL)
            process.wait()


class ProgressTest(unittest.TestCase):
    def test_the_line_counts_runs_and_failures_and_estimates_the_rest(self):
        now = [100.0]
        stream = io.StringIO()
        progress = sweep.Progress(4, stream=stream, clock=lambda: now[0])
        # (time of the update, whether that run failed, the line it writes)
        for t, failed, line in [
            (106.0, False, "sweep: 1/4 done, 0 failed, 6.0 s elapsed, ETA 18 s"),
            (130.0, True, "sweep: 2/4 done, 1 failed, 30 s elapsed, ETA 30 s"),
            (190.0, False, "sweep: 3/4 done, 1 failed, 1 min 30 s elapsed, ETA 30 s"),
            (4000.0, True, "sweep: 4/4 done, 2 failed, 1 h 05 min elapsed"),
        ]:
            now[0] = t
            progress.update(failed)
            self.assertEqual(stream.getvalue().splitlines()[-1], line)

    def test_on_a_terminal_the_line_is_redrawn_in_place(self):
        class Terminal(io.StringIO):
            def isatty(self):
                return True

        stream = Terminal()
        progress = sweep.Progress(3, stream=stream, clock=lambda: 0.0)
        for _ in range(3):
            progress.update(False)
        # Each update goes back to the line's start and clears it; only the last ends the line.
        self.assertEqual(stream.getvalue().count("\r\033[K"), 3)
        self.assertEqual(stream.getvalue().count("\n"), 1)
        self.assertTrue(stream.getvalue().endswith("sweep: 3/3 done, 0 failed, 0.0 s elapsed\n"))


if __name__ == "__main__":
    unittest.main()
