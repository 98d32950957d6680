#!/usr/bin/python3
"""tools/plot_run.py: both figures from a run's files, with what they answer drawn and named:
the tilt estimate against the true tilt, the speed asked for against the speed driven (in the
firmware's unit), the lateral error, the roundabout states, the hand's hold and the falls in a
key, the path coloured by time with its start and end, and the run's figures and gains in the
titles."""
import csv
import json
import math
import os
import subprocess
import tempfile
import unittest

import numpy as np

from tool_support import KEA_SIM, pixels_of, png_size, run_tool

import plot_run

PATH_PX = tuple(int(v * plot_run.DPI) for v in plot_run.PATH_SIZE_IN)
SIGNALS_PX = tuple(int(v * plot_run.DPI) for v in plot_run.SIGNALS_SIZE_IN)

# Columns in an order of their own, under older names where the tool knows them (t_ms, right_cmd,
# left_cmd) and one the tool does not know: it must go by name.
COLUMNS = ["flag_run", "y_m", "t_ms", "unknown_col", "x_m", "tilt_deg", "bInCircle", "DirErr",
           "DirOut", "Balance_Out", "SpeedOut", "right_cmd", "left_cmd", "speed_mps",
           "SystemAttitude[0]", "ExpectSpeed", "lateral_error_m", "DirKp"]
# The runner's header without --world: the firmware's columns only.
FIRMWARE_COLUMNS = ["time_ms", "adc_value[0]", "adc_value[1]", "adc_value[2]", "adc_value[3]",
                    "DirErr", "DirOut", "SystemAttitude[0]", "Balance_Out", "SpeedOut",
                    "motor_command_right", "motor_command_left", "bInCircle", "flag_run",
                    "ExpectSpeed", "DirKp", "DirKd", "Balance_Kp", "Balance_Kd", "Speed_Kp",
                    "Speed_Ki"]
WORLD_COLUMNS = ["x_m", "y_m", "tilt_deg", "speed_mps", "lateral_error_m", "ring", "held",
                 "fallen"]
# One wheel turn per speed period: 64 mm x pi in 55 ms.
ONE_TURN_PER_PERIOD_MPS = math.pi * 0.064 / 0.055


def write_trace(path, ring=False, tilted=False, fallen=False, columns=COLUMNS, cycles=600,
                state=1):
    """A car driving east along y = 0 for 3 s; `ring` sets bInCircle to `state` over its middle
    third, `tilted` tips it past 45 deg in its last tenth, `fallen` sets the fallen flag there.
    It is held for its first tenth, on a ring (the world's) over its middle third, asked for 150
    pulses a period from 1 s, and its DirKp goes from 400 to 500 at 2 s."""
    with open(path, "w", newline="") as f:
        out = csv.writer(f)
        out.writerow(columns)
        for k in range(cycles):
            share = k / cycles
            end = share >= 0.9
            middle = 1 / 3 <= share < 2 / 3
            tilt = 80.0 if tilted and end else 3 * math.sin(30 * share)
            row = {"t_ms": 5 * k, "x_m": 3.0 * share, "y_m": 0.0, "tilt_deg": tilt,
                   "bInCircle": state if ring and middle else 0, "flag_run": 1,
                   "unknown_col": "x", "DirErr": 10 * share, "DirOut": 100 * share,
                   "Balance_Out": 10 * tilt, "SpeedOut": 50, "right_cmd": 300, "left_cmd": 280,
                   "speed_mps": ONE_TURN_PER_PERIOD_MPS, "fallen": int(fallen and end),
                   "SystemAttitude[0]": tilt + 0.5, "ExpectSpeed": 150 if share >= 1 / 3 else 0,
                   "lateral_error_m": 0.07, "DirKp": 500 if share >= 2 / 3 else 400,
                   "held": int(share < 0.1), "ring": 0 if middle else -1}
            row["time_ms"] = row["t_ms"]
            row["motor_command_right"], row["motor_command_left"] = 300, 280
            out.writerow([row.get(c, 1) for c in columns])


def write_wire(path):
    with open(path, "w") as f:
        f.write("piece,kind,x_m,y_m\n0,line,0,0\n0,line,3,0\n1,ring,3,0\n1,ring,3.5,0.5\n"
                "2,arc,3.5,0.5\n2,arc,3.6,0.8\n")


def write_summary(path, **fields):
    with open(path, "w") as f:
        json.dump(fields, f)


def panel(fig, title_start):
    """The signals figure's panel whose title starts so (its own axes, not a twin)."""
    return next(ax for ax in fig.axes if ax.get_title(loc="left").startswith(title_start))


def line(ax, label):
    return next(l for l in ax.get_lines() if l.get_label() == label)


def legend_texts(legend):
    return [t.get_text() for t in legend.get_texts()]


class PlotRunTest(unittest.TestCase):
    def setUp(self):
        self.tmp = tempfile.TemporaryDirectory(prefix="plot_run_test-")
        self.dir = self.tmp.name
        self.addCleanup(self.tmp.cleanup)
        self.wire = os.path.join(self.dir, "wire.csv")
        write_wire(self.wire)

    def plot(self, trace, *extra, wire=True):
        out = os.path.join(self.dir, "out")
        args = ["--trace", trace, "--out-dir", out, *(["--wire", self.wire] if wire else []),
                *extra]
        done = run_tool("plot_run.py", args)
        return done, os.path.join(out, "path.png"), os.path.join(out, "signals.png")

    def figures(self, columns=COLUMNS, summary=None, **trace_options):
        """Both figures in process, from a hand-made trace."""
        path = os.path.join(self.dir, "trace.csv")
        write_trace(path, columns=columns, **trace_options)
        trace = plot_run.read_trace(path)
        lines = plot_run.headline("hand-made", trace, summary)
        falls = plot_run.fall_times(trace, None, 45.0)
        path_fig = plot_run.path_figure(trace, plot_run.read_wire(self.wire), falls, lines)
        signals_fig = plot_run.signals_figure(trace, falls, lines)
        self.addCleanup(plot_run.plt.close, path_fig)
        self.addCleanup(plot_run.plt.close, signals_fig)
        return trace, path_fig, signals_fig

    def test_plots_a_run_of_the_runner(self):
        trace = os.path.join(self.dir, "run.csv")
        summary = os.path.join(self.dir, "run.json")
        subprocess.run([KEA_SIM, "--world", "--seconds", "2", "--flash", "none", "--trace", trace,
                        "--wire-csv", self.wire, "--summary-json", summary], check=True,
                       capture_output=True, timeout=120)
        done, path_png, signals_png = self.plot(trace, "--title", "runner's run", "--summary",
                                                summary)
        self.assertEqual(done.returncode, 0, done.stderr)
        for png, size in [(path_png, PATH_PX), (signals_png, SIGNALS_PX)]:
            with self.subTest(png=os.path.basename(png)):
                self.assertEqual(png_size(png), size)
                # A blank figure of this size compresses to a few kB; drawn ones are far larger.
                self.assertGreater(os.path.getsize(png), 30_000)
        # The runner's trace has every column the signals read.
        with open(trace, newline="") as f:
            header = next(csv.reader(f))
        wanted = {s.column for p in plot_run.PANELS for s in p.left + p.right}
        wanted -= set(plot_run.DERIVED) | {"g_real_speed"}  # computed here; not a host global
        self.assertEqual(wanted - set(header), set())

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
                    write_summary(summary, fell_at_s=fell_at_s, falls=int(fell_at_s is not None))
                    extra = ["--summary", summary]
                done, path_png, signals_png = self.plot(trace, *extra)
                self.assertEqual(done.returncode, 0, done.stderr)
                # The highlight runs along a third of the path: far more than its legend swatch.
                self.assertEqual(pixels_of(path_png, plot_run.RING_COLOR) > 500, want_ring)
                self.assertEqual(pixels_of(path_png, plot_run.FALL_COLOR) > 50, want_fall)
                self.assertEqual(pixels_of(signals_png, plot_run.FALL_COLOR) > 50, want_fall)

    def test_every_band_and_mark_is_named_in_a_key(self):
        columns = COLUMNS + ["held", "ring", "fallen"]
        for state in (1, 2):
            with self.subTest(state=state):
                _, path_fig, signals_fig = self.figures(columns, ring=True, tilted=True,
                                                        fallen=True, state=state)
                key = legend_texts(signals_fig.legends[0])
                state_label = f"roundabout state {state} (bInCircle = {state})"
                self.assertEqual(key[:3], [state_label, "held by the hand", "fallen"])
                self.assertEqual(key[3], "onto a ring (world)")
                self.assertRegex(key[4], r"^fell 2\.70 s$")
                # The path's key: the wire's kinds, the state's stretch, the path and its
                # direction, the marks.
                path_key = legend_texts(path_fig.axes[2].get_legend())
                for want in ["wire: line", "wire: ring", "wire: arc", state_label,
                             "car (axle midpoint), coloured by time", "direction of travel",
                             "roundabout state set", "onto a ring (world)", "start (0.00 s)",
                             "end (3.00 s)", "fell (2.70 s)"]:
                    self.assertIn(want, path_key)
                # Start and end markers differ, and their labels go opposite ways.
                ax = path_fig.axes[0]
                markers = {l.get_marker() for l in ax.get_lines() if len(l.get_xdata()) == 1}
                self.assertTrue({"o", "x"} <= markers, markers)
                notes = {a.get_text(): a for a in ax.texts}
                self.assertEqual(list(np.sign(notes["start"].xyann)), list(-np.sign(notes["end"].xyann)))
                # Arrows along the path, a colour bar for its time.
                arrows = [a for a in ax.texts if a.arrow_patch is not None]
                self.assertGreaterEqual(len(arrows), 10)
                self.assertEqual(path_fig.axes[1].get_xlabel(), "time [s]")

    def test_a_run_without_bands_has_no_key(self):
        _, _, signals_fig = self.figures()
        self.assertEqual(signals_fig.legends, [])

    def test_the_world_is_shown_in_the_firmwares_units(self):
        trace, _, fig = self.figures(COLUMNS)
        speed = panel(fig, "speed")
        world = line(speed, "speed_mps (world) x 317.5")
        # A wheel turn per period is the encoder's pulses per turn.
        np.testing.assert_allclose(world.get_ydata(), 512 * 68 / 30, rtol=1e-9)
        np.testing.assert_allclose(plot_run.pulses_to_mps(150), 150 / 317.5, rtol=1e-3)
        asked = line(speed, "ExpectSpeed (asked for)")
        self.assertEqual(asked.get_drawstyle(), "steps-post")
        self.assertEqual(set(asked.get_ydata()), {0.0, 150.0})
        # The m/s scale beside the pulses.
        self.assertEqual(len(speed.child_axes), 1)
        self.assertEqual(speed.child_axes[0].get_ylabel(), "m/s")
        lateral = line(panel(fig, "lateral error"), "lateral_error_m x 100")
        np.testing.assert_allclose(lateral.get_ydata(), 7.0)
        tilt = panel(fig, "tilt")
        error = line(tilt, "estimate - true").get_ydata()
        np.testing.assert_allclose(error, 0.5, atol=1e-12)
        np.testing.assert_array_equal(line(tilt, "tilt_deg (world, true)").get_ydata(),
                                      trace["tilt_deg"])
        np.testing.assert_array_equal(
            line(tilt, "SystemAttitude[0] (firmware's estimate)").get_ydata(),
            trace["SystemAttitude[0]"])

    def test_titles_carry_the_summary_and_the_gains(self):
        summary = {"laps": 1, "first_lap_s": 32.89, "max_lateral_error_m": 0.0712,
                   "tilt_rms_deg": 2.5524, "fell_at_s": None, "stood": True}
        _, path_fig, signals_fig = self.figures(COLUMNS, summary=summary)
        for fig in (path_fig, signals_fig):
            title = fig._suptitle.get_text().split("\n")
            self.assertEqual(title, [
                "hand-made",
                "1 lap, first lap 32.89 s, max lateral error 7.1 cm, tilt RMS 2.55 deg, stood",
                "DirKp 400 -> 500   ExpectSpeed 0 -> 150"])
        fell = dict(summary, laps=0, first_lap_s=None, fell_at_s=3.25, stood=False)
        self.assertEqual(plot_run.summary_line(fell),
                         "0 laps, max lateral error 7.1 cm, tilt RMS 2.55 deg, fell at 3.25 s")

    def test_a_trace_without_the_world_still_plots_the_firmwares_signals(self):
        trace = os.path.join(self.dir, "firmware.csv")
        write_trace(trace, ring=True, columns=FIRMWARE_COLUMNS)
        done, path_png, signals_png = self.plot(trace, wire=False)
        self.assertEqual(done.returncode, 0, done.stderr)
        self.assertIn("no x_m, y_m", done.stderr)
        self.assertFalse(os.path.exists(path_png))
        self.assertEqual(png_size(signals_png), SIGNALS_PX)
        # In process: the firmware's lines are there, the world's panel says it has nothing.
        fig = plot_run.signals_figure(plot_run.read_trace(trace), [], ["firmware only"])
        self.addCleanup(plot_run.plt.close, fig)
        self.assertEqual(legend_texts(panel(fig, "tilt").get_legend()),
                         ["SystemAttitude[0] (firmware's estimate)"])
        self.assertEqual(legend_texts(panel(fig, "speed").get_legend()),
                         ["ExpectSpeed (asked for)"])
        self.assertEqual([t.get_text() for t in panel(fig, "lateral error").texts],
                         ["not in the trace"])
        self.assertEqual(legend_texts(fig.legends[0]), ["roundabout state 1 (bInCircle = 1)"])

    def test_a_trace_with_only_the_pose_still_gives_both_figures(self):
        # The time's column under either of the names the runner has given it.
        for columns in (["t_ms", "x_m", "y_m"], ["time_ms", "x_m", "y_m"]):
            with self.subTest(columns=columns):
                trace = os.path.join(self.dir, "pose.csv")
                write_trace(trace, columns=columns)
                done, path_png, signals_png = self.plot(trace)
                self.assertEqual(done.returncode, 0, done.stderr)
                self.assertEqual(png_size(path_png), PATH_PX)
                self.assertEqual(png_size(signals_png), SIGNALS_PX)

    def test_bad_inputs_are_refused_by_name(self):
        trace = os.path.join(self.dir, "trace.csv")
        write_trace(trace)
        no_time = os.path.join(self.dir, "notime.csv")
        write_trace(no_time, columns=["x_m", "y_m", "tilt_deg"])
        bad_time = os.path.join(self.dir, "badtime.csv")
        with open(bad_time, "w") as f:
            f.write("time_ms,x_m,y_m\n0,0,0\ninf,1,0\n")
        bad_wire = os.path.join(self.dir, "badwire.csv")
        with open(bad_wire, "w") as f:
            f.write("piece,kind,x_m,y_m\n0,line,0,0\n0,line,nan,0\n")
        summaries = {}
        for name, text in [("text", '{"laps": "one"}'), ("nan", '{"tilt_rms_deg": NaN}'),
                           ("list", "[1, 2]"), ("broken", "{laps: ")]:
            summaries[name] = os.path.join(self.dir, f"{name}.json")
            with open(summaries[name], "w") as f:
                f.write(text)
        cases = [
            (["--trace", no_time], "no column time_ms"),
            (["--trace", bad_time], "badtime.csv:3: time_ms is not a finite number"),
            (["--trace", trace, "--wire", bad_wire], "badwire.csv:3: x_m and y_m"),
            (["--trace", trace, "--summary", summaries["text"]], "laps is 'one'"),
            (["--trace", trace, "--summary", summaries["nan"]], "tilt_rms_deg is nan"),
            (["--trace", trace, "--summary", summaries["list"]], "not a JSON object"),
            (["--trace", trace, "--summary", summaries["broken"]], "broken.json"),
            (["--trace", trace, "--fall-deg", "nan"], "--fall-deg nan"),
            (["--trace", trace, "--fall-deg", "-3"], "--fall-deg -3"),
        ]
        for args, message in cases:
            with self.subTest(args=args[2:] or args):
                out = os.path.join(self.dir, "refused")
                done = run_tool("plot_run.py", [*args, "--out-dir", out])
                self.assertEqual(done.returncode, 2, done.stderr)
                self.assertIn(message, done.stderr)
                self.assertFalse(os.path.exists(os.path.join(out, "signals.png")))
        # An output folder that is a file, or in a file.
        for out in (bad_wire, os.path.join(bad_wire, "plots")):
            with self.subTest(out_dir=out):
                done = run_tool("plot_run.py", ["--trace", trace, "--out-dir", out])
                self.assertEqual(done.returncode, 2, done.stderr)
                self.assertIn(f"--out-dir {out}", done.stderr)
                self.assertNotIn("Traceback", done.stderr)


if __name__ == "__main__":
    unittest.main()
