#!/usr/bin/python3
"""tools/plot_run.py: both figures from a run's files, with the roundabout stretches and the
falls drawn where the trace and the summary put them."""
import csv
import json
import math
import os
import subprocess
import tempfile
import unittest

import numpy as np
from matplotlib import colors, image

from tool_support import KEA_SIM, png_size, run_tool

import plot_run

# Columns in an order of their own and one the tool does not know: it must go by name.
COLUMNS = ["flag_run", "y_m", "t_ms", "unknown_col", "x_m", "tilt_deg", "bInCircle", "DirErr",
           "DirOut", "Balance_Out", "SpeedOut", "right_cmd", "left_cmd", "speed_mps"]


def write_trace(path, ring=False, tilted=False, fallen=False, columns=COLUMNS, cycles=600):
    """A car driving east along y = 0 for 3 s; `ring` sets bInCircle over its middle third,
    `tilted` tips it past 45 deg in its last tenth, `fallen` sets the fallen flag there."""
    with open(path, "w", newline="") as f:
        out = csv.writer(f)
        out.writerow(columns)
        for k in range(cycles):
            share = k / cycles
            end = share >= 0.9
            tilt = 80.0 if tilted and end else 3 * math.sin(30 * share)
            row = {"t_ms": 5 * k, "x_m": 3.0 * share, "y_m": 0.0, "tilt_deg": tilt,
                   "bInCircle": int(ring and 1 / 3 <= share < 2 / 3), "flag_run": 1,
                   "unknown_col": "x", "DirErr": 10 * share, "DirOut": 100 * share,
                   "Balance_Out": 10 * tilt, "SpeedOut": 50, "right_cmd": 300, "left_cmd": 280,
                   "speed_mps": 1.0, "fallen": int(fallen and end)}
            row["time_ms"] = row["t_ms"]
            out.writerow([row[c] for c in columns])


def write_wire(path):
    with open(path, "w") as f:
        f.write("piece,kind,x_m,y_m\n0,line,0,0\n0,line,3,0\n1,ring,3,0\n1,ring,3.5,0.5\n")


def pixels_of(png, color):
    """How many pixels of the image have exactly this colour (8-bit)."""
    rgb = (image.imread(png)[:, :, :3] * 255).round()
    want = np.array(colors.to_rgb(color)) * 255
    return int(np.all(np.abs(rgb - want) <= 1, axis=2).sum())


class PlotRunTest(unittest.TestCase):
    def setUp(self):
        self.tmp = tempfile.TemporaryDirectory(prefix="plot_run_test-")
        self.dir = self.tmp.name
        self.addCleanup(self.tmp.cleanup)
        self.wire = os.path.join(self.dir, "wire.csv")
        write_wire(self.wire)

    def plot(self, trace, *extra):
        out = os.path.join(self.dir, "out")
        done = run_tool("plot_run.py", ["--trace", trace, "--wire", self.wire, "--out-dir", out,
                                        *extra])
        return done, os.path.join(out, "path.png"), os.path.join(out, "signals.png")

    def test_plots_a_run_of_the_runner(self):
        trace = os.path.join(self.dir, "run.csv")
        subprocess.run([KEA_SIM, "--world", "--seconds", "2", "--flash", "none", "--trace", trace,
                        "--wire-csv", self.wire], check=True, capture_output=True, timeout=120)
        done, path_png, signals_png = self.plot(trace, "--title", "runner's run")
        self.assertEqual(done.returncode, 0, done.stderr)
        for png, (width, height) in [(path_png, (800, 800)), (signals_png, (1100, 1300))]:
            with self.subTest(png=os.path.basename(png)):
                self.assertEqual(png_size(png), (width, height))
                # A blank figure of this size compresses to a few kB; drawn ones are far larger.
                self.assertGreater(os.path.getsize(png), 30_000)

    def test_marks_roundabout_stretches_and_falls_where_the_run_has_them(self):
        # (bInCircle set in the trace, tilt past 45 deg, the trace's fallen flag (None: no such
        #  column), the summary's fell_at_s or no summary, the highlight drawn, the fall marked)
        cases = [
            (True, True, None, "no summary", True, True),
            (False, False, None, "no summary", False, False),
            (False, True, None, None, False, False),  # the summary says it stood: no fall marked
            (True, False, None, 1.0, True, True),  # the summary's fall, whatever the tilt
            (False, False, True, "no summary", False, True),  # the flag's fall, tilt or not
            (False, True, False, "no summary", False, False),  # the flag says it stood
        ]
        for ring, tilted, fallen, fell_at_s, want_ring, want_fall in cases:
            with self.subTest(ring=ring, tilted=tilted, fallen=fallen, fell_at_s=fell_at_s):
                trace = os.path.join(self.dir, "trace.csv")
                columns = COLUMNS if fallen is None else COLUMNS + ["fallen"]
                write_trace(trace, ring, tilted, bool(fallen), columns)
                extra = []
                if fell_at_s != "no summary":
                    summary = os.path.join(self.dir, "summary.json")
                    with open(summary, "w") as f:
                        json.dump({"fell_at_s": fell_at_s, "falls": int(fell_at_s is not None)}, f)
                    extra = ["--summary", summary]
                done, path_png, signals_png = self.plot(trace, *extra)
                self.assertEqual(done.returncode, 0, done.stderr)
                # The highlight runs along a third of the path: far more than its legend swatch.
                self.assertEqual(pixels_of(path_png, plot_run.RING_COLOR) > 500, want_ring)
                self.assertEqual(pixels_of(path_png, plot_run.FALL_COLOR) > 50, want_fall)
                self.assertEqual(pixels_of(signals_png, plot_run.FALL_COLOR) > 50, want_fall)

    def test_a_trace_with_only_the_pose_still_gives_both_figures(self):
        # The time's column under either of the names the runner has given it.
        for columns in (["t_ms", "x_m", "y_m"], ["time_ms", "x_m", "y_m"]):
            with self.subTest(columns=columns):
                trace = os.path.join(self.dir, "pose.csv")
                write_trace(trace, columns=columns)
                done, path_png, signals_png = self.plot(trace)
                self.assertEqual(done.returncode, 0, done.stderr)
                self.assertEqual(png_size(path_png), (800, 800))
                self.assertEqual(png_size(signals_png), (1100, 1300))

    def test_a_trace_without_the_pose_is_refused_by_name(self):
        trace = os.path.join(self.dir, "nopose.csv")
        write_trace(trace, ring=True, columns=["t_ms", "tilt_deg", "bInCircle"])
        done, path_png, _ = self.plot(trace)
        self.assertEqual(done.returncode, 2)
        self.assertIn("x_m, y_m", done.stderr)
        self.assertFalse(os.path.exists(path_png))


if __name__ == "__main__":
    unittest.main()
