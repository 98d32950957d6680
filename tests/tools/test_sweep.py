#!/usr/bin/python3
"""tools/sweep.py on the stand-in runner: the grid's rows in grid order with each run's own
metrics, failing runs as error rows, usage errors before any run, and the same rows from local
processes, a Dask cluster started for the sweep and a Dask cluster that already runs."""
import io
import json
import os
import signal
import subprocess
import tempfile
import time
import unittest

from tool_support import FAKE_KEA_SIM, TOOL_TIMEOUT_S, csv_rows, run_tool

import sweep

# The stand-in's one ring, its counts as columns.
RING_COLUMNS = ["rings.0.driven", "rings.0.entered", "rings.0.left", "rings.0.side"]

# The kea_sim option that each kind of grid column becomes.
OPTION_OF_COLUMN = {"push": "--push", "dropout": "--dropout", "seed": "--seed"}


def expected_fragment(column, value):
    option = OPTION_OF_COLUMN.get(column.split("_")[0])
    return f"{option} {value}" if option else f"--set {column}={value}"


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
                # The runner's fields, then the others sorted, a list's items spread out.
                self.assertEqual(text.splitlines()[0].split(","),
                                 columns + sweep.SUMMARY_FIELDS + ["args"] + RING_COLUMNS
                                 + ["error"])
                got = csv_rows(text)
                self.assertEqual([tuple(row[c] for c in columns) for row in got], rows)
                for row in got:
                    self.check_run(row, columns)

    def check_run(self, row, columns):
        """The row's metrics are the ones its own run reported."""
        self.assertEqual(row["error"], "")
        args = f" {row['args']} "
        fixed = ["--world", "--seconds 2", "--flash none"]
        for fragment in fixed + [expected_fragment(c, row[c]) for c in columns]:
            self.assertIn(f" {fragment} ", args)
        seed = float(row.get("seed", 0))
        pushes = sum(float(row[c].split(":")[1]) for c in columns if c.startswith("push"))
        self.assertAlmostEqual(float(row["distance_m"]), 10 * float(row.get("DirKp", 0)) + seed)
        self.assertAlmostEqual(float(row["max_lateral_error_m"]), 0.001 * seed + pushes)
        self.assertEqual(row["seconds"], "2.0")
        # The ring's counts, spread from the summary's list, are the seed's.
        self.assertEqual([row[c] for c in RING_COLUMNS], [str(int(seed))] * 3 + ["left"])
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
        ]
        for args, message in cases:
            with self.subTest(args=args):
                done = run_tool("sweep.py", ["--kea-sim", str(FAKE_KEA_SIM), *args], cwd=self.dir)
                self.assertEqual(done.returncode, 2)
                self.assertIn(message, done.stderr)
                self.assertEqual(done.stdout, "")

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
