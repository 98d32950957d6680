#!/usr/bin/python3
"""Plots one closed-loop run of the simulated car from the runner's files:

  kea_sim --world --trace run.csv --wire-csv wire.csv --summary-json run.json
  plot_run.py --trace run.csv --wire wire.csv --summary run.json --out-dir plots/

writes plots/path.png (the wire and the car's path over it: start, end, the stretches in the
roundabout, falls) and plots/signals.png (the control signals over time). Trace columns are read
by name; columns it does not know are ignored and optional ones it misses are left out.

Falls come from the summary's fell_at_s when --summary is given; without it, from the trace's
fallen column where it has one, else where the tilt's size first reaches --fall-deg.
"""
import argparse
import csv
import json
import math
import os
import sys
from itertools import groupby

import matplotlib

matplotlib.use("Agg")  # files only: no display needed
import matplotlib.pyplot as plt  # noqa: E402
import numpy as np  # noqa: E402

REQUIRED = ("t_ms", "x_m", "y_m")
# Other names the runner's trace has used for the columns plotted here, read when the first name
# is missing.
ALIASES = {"t_ms": ["time_ms"], "right_cmd": ["motor_command_right"],
           "left_cmd": ["motor_command_left"]}
DPI = 100
PATH_COLOR = "#1f77b4"
RING_COLOR = "#ff7f0e"  # where bInCircle is set: the car's roundabout state
FALL_COLOR = "#d62728"
START_COLOR = "#2ca02c"
WIRE_COLORS = {"line": "black", "arc": "black", "ring": "#7f7f7f"}
DUTY = "duty [‰]"  # wheel commands and loop outputs are in thousandths of full duty

# The signals figure, one panel per entry: (title, y label, columns on the left axis,
# columns on a right axis of their own, whether they are step signals).
PANELS = [
    ("tilt", "tilt [deg]", ["tilt_deg"], [], False),
    ("steering", "DirErr [sensor units]", ["DirErr"], ["DirOut"], False),
    ("balance and speed loops", DUTY, ["Balance_Out", "SpeedOut"], [], False),
    ("wheel commands", DUTY, ["right_cmd", "left_cmd"], [], False),
    ("flags", "flag", ["bInCircle", "flag_run"], [], True),
]
RIGHT_LABELS = {"DirOut": "DirOut " + DUTY}


class InputError(Exception):
    pass


def number(text):
    try:
        return float(text)
    except (TypeError, ValueError):  # TypeError: a short row's missing cell
        return math.nan


def read_trace(path):
    """The trace as {column: float array}; cells that are not numbers read as NaN."""
    with open(path, newline="") as f:
        reader = csv.DictReader(f)
        rows = list(reader)
        names = reader.fieldnames or []
    names = names + [name for name, others in ALIASES.items()
                     if name not in names and any(other in names for other in others)]
    missing = [name for name in REQUIRED if name not in names]
    if missing:
        raise InputError(f"{path}: no column {', '.join(missing)}")
    if not rows:
        raise InputError(f"{path}: no rows")
    return {name: np.array([number(row[source(name, rows[0])]) for row in rows]) for name in names}


def source(name, row):
    """The column a name is read from: itself, or the first of its aliases the trace has."""
    return name if name in row else next(o for o in ALIASES.get(name, []) if o in row)


def read_wire(path):
    """The wire as [(kind, x array, y array)], one polyline per piece in file order."""
    with open(path, newline="") as f:
        rows = list(csv.DictReader(f))
    if rows and not {"piece", "kind", "x_m", "y_m"} <= rows[0].keys():
        raise InputError(f"{path}: wants columns piece,kind,x_m,y_m")
    pieces = []
    for _, group in groupby(rows, key=lambda row: row["piece"]):
        group = list(group)
        pieces.append((group[0]["kind"], np.array([number(r["x_m"]) for r in group]),
                       np.array([number(r["y_m"]) for r in group])))
    return pieces


def rising_edges(flags):
    return np.flatnonzero(flags & ~np.concatenate(([False], flags[:-1])))


def fall_times(trace, summary, fall_deg):
    """Times in seconds at which the car fell: the summary's, else where the trace's fallen flag
    rises, else where the tilt's size reaches fall_deg."""
    if summary is not None:
        return [] if summary.get("fell_at_s") is None else [float(summary["fell_at_s"])]
    if "fallen" in trace:
        starts = rising_edges(flag_set(trace, "fallen"))
    elif "tilt_deg" in trace:
        starts = rising_edges(np.abs(trace["tilt_deg"]) >= fall_deg)
    else:
        return []
    return list(trace["t_ms"][starts] / 1000.0)


def flag_set(trace, name):
    if name not in trace:
        return np.zeros(len(trace["t_ms"]), dtype=bool)
    return np.nan_to_num(trace[name]) != 0


def plot_path(trace, wire, falls, title, out):
    fig, ax = plt.subplots(figsize=(8, 8), dpi=DPI)
    shown = set()
    for kind, x, y in wire:
        label = None if kind in shown else f"wire ({kind})"
        shown.add(kind)
        ax.plot(x, y, color=WIRE_COLORS.get(kind, "black"), lw=3, alpha=0.5,
                ls="--" if kind == "ring" else "-", label=label)
    x, y, t_s = trace["x_m"], trace["y_m"], trace["t_ms"] / 1000.0
    ax.plot(x, y, color=PATH_COLOR, lw=1.5, label="car (axle midpoint)")
    ring = flag_set(trace, "bInCircle")
    if ring.any():
        # NaN breaks the line, so only the stretches with the flag set are drawn over the path.
        ax.plot(np.where(ring, x, np.nan), np.where(ring, y, np.nan), color=RING_COLOR, lw=5,
                solid_capstyle="butt", label="bInCircle set")
    ax.plot(x[0], y[0], "o", color=START_COLOR, ms=10, label="start")
    ax.plot(x[-1], y[-1], "s", color=PATH_COLOR, ms=8, label="end")
    for n, t in enumerate(falls):
        ax.plot(np.interp(t, t_s, x), np.interp(t, t_s, y), "X", color=FALL_COLOR, ms=14,
                label=f"fell ({t:.2f} s)" if n == 0 else None)
    ax.set_aspect("equal", adjustable="datalim")
    ax.set_xlabel("x (east) [m]")
    ax.set_ylabel("y (north) [m]")
    ax.set_title(title)
    ax.grid(True, alpha=0.3)
    ax.legend(loc="best", fontsize="small")
    fig.tight_layout()
    fig.savefig(out)
    plt.close(fig)


def draw_series(ax, trace, t_s, names, step, colors):
    drawn = []
    for name, color in zip(names, colors):
        if name in trace:
            draw = ax.step if step else ax.plot
            kwargs = {"where": "post"} if step else {}
            drawn += draw(t_s, trace[name], color=color, lw=1, label=name, **kwargs)
    return drawn


def plot_signals(trace, falls, title, out):
    t_s = trace["t_ms"] / 1000.0
    fig, axes = plt.subplots(len(PANELS), 1, figsize=(11, 13), dpi=DPI, sharex=True)
    ring = flag_set(trace, "bInCircle")
    for ax, (name, ylabel, left, right, step) in zip(axes, PANELS):
        lines = draw_series(ax, trace, t_s, left, step, ["C0", "C1"])
        if right and any(n in trace for n in right):
            twin = ax.twinx()
            lines += draw_series(twin, trace, t_s, right, step, ["C4"])
            twin.set_ylabel(" / ".join(RIGHT_LABELS.get(n, n) for n in right))
        if not lines:
            ax.text(0.5, 0.5, "not in the trace", transform=ax.transAxes, ha="center")
        else:
            ax.legend(lines, [line.get_label() for line in lines], loc="upper right",
                      fontsize="small")
        # The roundabout stretches shaded and the falls marked in every panel, to line them up.
        ax.fill_between(t_s, 0, 1, where=ring, color=RING_COLOR, alpha=0.15, step="post",
                        transform=ax.get_xaxis_transform(), linewidth=0)
        for t in falls:
            ax.axvline(t, color=FALL_COLOR, ls="--", lw=1)
        ax.set_title(name, fontsize="medium", loc="left")
        ax.set_ylabel(ylabel)
        ax.grid(True, alpha=0.3)
    axes[-1].set_xlabel("time [s]")
    fig.suptitle(title)
    fig.tight_layout()
    fig.savefig(out)
    plt.close(fig)


def parse(argv):
    p = argparse.ArgumentParser(description=__doc__.split("\n\n")[0],
                                formatter_class=argparse.RawDescriptionHelpFormatter)
    p.add_argument("--trace", required=True, metavar="T.csv", help="kea_sim --trace output")
    p.add_argument("--wire", required=True, metavar="W.csv", help="kea_sim --wire-csv output")
    p.add_argument("--out-dir", required=True, metavar="DIR", help="where the PNGs go")
    p.add_argument("--title", help="the figures' title (default: the trace's file name)")
    p.add_argument("--summary", metavar="S.json",
                   help="kea_sim --summary-json output: its fell_at_s marks the fall")
    p.add_argument("--fall-deg", type=float, default=45.0, metavar="DEG",
                   help="without --summary, a tilt this large marks a fall (default 45)")
    return p.parse_args(argv)


def main(argv):
    opts = parse(argv)
    try:
        trace = read_trace(opts.trace)
        wire = read_wire(opts.wire)
        summary = None
        if opts.summary:
            with open(opts.summary) as f:
                summary = json.load(f)
    except (OSError, ValueError, InputError) as e:
        print(f"plot_run: {e}", file=sys.stderr)
        return 2
    title = opts.title or os.path.basename(opts.trace)
    falls = fall_times(trace, summary, opts.fall_deg)
    os.makedirs(opts.out_dir, exist_ok=True)
    plot_path(trace, wire, falls, title, os.path.join(opts.out_dir, "path.png"))
    plot_signals(trace, falls, title, os.path.join(opts.out_dir, "signals.png"))
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv[1:]))
