#!/usr/bin/python3
"""Plots one run of the simulated car from the runner's files:

  kea_sim --world --trace run.csv --wire-csv wire.csv --summary-json run.json
  plot_run.py --trace run.csv --wire wire.csv --summary run.json --out-dir plots/

writes plots/path.png (the wire as its lines, arcs and rings; the car's path over it coloured by
time with arrows in the direction of travel; start, end, where the roundabout state was set, where
the car went onto a ring, falls) and plots/signals.png (over time: the firmware's tilt estimate
against the world's true tilt, the speed asked for against the speed driven, the lateral error,
the steering, the balance and speed loops, the wheel commands, the flags; the roundabout states,
the hand's hold and the falls shaded or marked in every panel). Both titles carry the summary's
figures (laps, first lap, largest lateral error, tilt RMS) and the gains the trace records.

Trace columns are read by name; columns it does not know are ignored and optional ones it misses
are left out. A trace without the world's columns (kea_sim without --world) still gives
signals.png with the firmware's signals; path.png needs the pose (x_m, y_m).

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
from typing import NamedTuple

import matplotlib

matplotlib.use("Agg")  # files only: no display needed
import matplotlib.pyplot as plt  # noqa: E402
import numpy as np  # noqa: E402
from matplotlib.collections import LineCollection  # noqa: E402
from matplotlib.colors import ListedColormap  # noqa: E402
from matplotlib.lines import Line2D  # noqa: E402
from matplotlib.patches import Patch  # noqa: E402
from whole_file import WholeFile  # noqa: E402

TIME = "time_ms"
POSE = ("x_m", "y_m")
# Other names traces have given the columns read here (older runners, the tools' stand-in), read
# when the runner's own name is missing.
ALIASES = {"time_ms": ["t_ms"], "motor_command_right": ["right_cmd"],
           "motor_command_left": ["left_cmd"]}

# ---- The car's figures, to put the world's speed in the firmware's unit ------------------------
# The firmware counts speed in encoder pulses per speed period: 11 control cycles of 5 ms, 55 ms
# (App/Inc/speed.h). The car (Sim/world/car_body.h): a 512-line encoder on a 30-tooth gear driven
# by the 68-tooth wheel gear, 512 x 68 / 30 = 1160.5 pulses per wheel turn, on 64 mm wheels. So
# 1 m/s is 0.055 s x 1160.5 / (pi x 0.064 m) = 317.5 pulses per period (ExpectSpeed 150 is
# 0.47 m/s). The world's speed is the axle's over the ground; the encoders count the wheels' turn
# against the body, so the two part by the tilt rate's share while the car rocks.
SPEED_PERIOD_S = 0.055
PULSES_PER_WHEEL_TURN = 512 * 68 / 30
WHEEL_DIAMETER_M = 0.064
PULSES_PER_PERIOD_PER_MPS = SPEED_PERIOD_S * PULSES_PER_WHEEL_TURN / (math.pi * WHEEL_DIAMETER_M)


def mps_to_pulses(v):
    return np.asarray(v) * PULSES_PER_PERIOD_PER_MPS


def pulses_to_mps(p):
    return np.asarray(p) / PULSES_PER_PERIOD_PER_MPS


# Columns computed from the trace's: name -> (the columns it needs, how).
DERIVED = {
    "tilt_error_deg": (("SystemAttitude[0]", "tilt_deg"),
                       lambda t: t["SystemAttitude[0]"] - t["tilt_deg"]),
    "speed_pulses": (("speed_mps",), lambda t: mps_to_pulses(t["speed_mps"])),
    "lateral_error_cm": (("lateral_error_m",), lambda t: 100.0 * t["lateral_error_m"]),
}

# The gains the titles name, as the trace's columns have them.
GAINS = ["DirKp", "DirKd", "Balance_Kp", "Balance_Kd", "Speed_Kp", "Speed_Ki", "ExpectSpeed"]

DPI = 100
PATH_SIZE_IN = (9, 9.5)
SIGNALS_SIZE_IN = (11, 18)
# The path's colour: time, viridis without its last pale yellows, which the white background
# would swallow.
PATH_CMAP = ListedColormap(plt.get_cmap("viridis")(np.linspace(0.0, 0.85, 256)))
# The firmware's roundabout state (bInCircle): 1 and 2 are the two mirror-image ways round.
STATE_COLORS = {1: "#ff7f0e", 2: "#e377c2"}
RING_COLOR = STATE_COLORS[1]
HELD_COLOR = "#7f7f7f"
FALL_COLOR = "#d62728"
ONTO_RING_COLOR = "#17becf"  # the world's: the car's axle went onto a ring
START_COLOR = "#2ca02c"
END_COLOR = "black"
WIRE_STYLES = {"line": ("black", "-"), "arc": ("#8c564b", "-"), "ring": ("#7f7f7f", "--")}
DUTY = "duty [‰]"  # wheel commands and loop outputs are in thousandths of full duty


class Series(NamedTuple):
    column: str
    label: str
    color: str
    step: bool = False
    lw: float = 1.0


class Panel(NamedTuple):
    title: str
    ylabel: str
    left: list
    right: list = []
    right_label: str = ""
    # A second scale for the left axis: (label, from the left's unit, back to it).
    secondary: tuple = None


PANELS = [
    Panel("tilt: the firmware's estimate against the world's true tilt", "tilt [deg]",
          [Series("SystemAttitude[0]", "SystemAttitude[0] (firmware's estimate)", "C0"),
           Series("tilt_deg", "tilt_deg (world, true)", "C1"),
           Series("tilt_error_deg", "estimate - true", "C7", lw=0.8)]),
    Panel("speed: asked for and driven", "pulses per 55 ms",
          [Series("ExpectSpeed", "ExpectSpeed (asked for)", "black", step=True, lw=1.5),
           Series("g_real_speed", "g_real_speed (encoders)", "C0", step=True),
           Series("speed_pulses", f"speed_mps (world) x {PULSES_PER_PERIOD_PER_MPS:.1f}", "C1")],
          secondary=("m/s", pulses_to_mps, mps_to_pulses)),
    Panel("lateral error: the axle's midpoint to the nearest wire", "lateral error [cm]",
          [Series("lateral_error_cm", "lateral_error_m x 100", "C2")]),
    Panel("steering", "DirErr [sensor units]", [Series("DirErr", "DirErr", "C0")],
          [Series("DirOut", "DirOut", "C4")], "DirOut " + DUTY),
    Panel("balance and speed loops", DUTY,
          [Series("Balance_Out", "Balance_Out", "C0"), Series("SpeedOut", "SpeedOut", "C1")]),
    Panel("wheel commands", DUTY,
          [Series("motor_command_right", "motor_command_right", "C0"),
           Series("motor_command_left", "motor_command_left", "C1")]),
    Panel("flags", "flag", [Series("bInCircle", "bInCircle", "C0", step=True),
                            Series("flag_run", "flag_run", "C1", step=True)]),
]


class InputError(Exception):
    pass


def number(text):
    """A cell as a float; NaN for anything that is not a finite number (an empty cell is a
    global the engine did not have; a short row's missing cell is None)."""
    try:
        v = float(text)
    except (TypeError, ValueError):
        return math.nan
    return v if math.isfinite(v) else math.nan


def source(name, names):
    """The column a name is read from: itself, or the first of its aliases the trace has."""
    return name if name in names else next(o for o in ALIASES.get(name, []) if o in names)


def read_trace(path):
    """The trace as {column: float array}, with the derived columns its columns allow. Every row
    needs a finite time."""
    with open(path, newline="") as f:
        reader = csv.DictReader(f)
        rows = list(reader)
        header = reader.fieldnames or []
    names = header + [name for name, others in ALIASES.items()
                      if name not in header and any(other in header for other in others)]
    if TIME not in names:
        raise InputError(f"{path}: no column {TIME}")
    if not rows:
        raise InputError(f"{path}: no rows")
    trace = {name: np.array([number(row.get(source(name, header))) for row in rows])
             for name in names}
    bad = np.flatnonzero(np.isnan(trace[TIME]))
    if bad.size:
        raise InputError(f"{path}:{bad[0] + 2}: {TIME} is not a finite number")
    for name, (needs, how) in DERIVED.items():
        if all(n in trace for n in needs):
            trace[name] = how(trace)
    return trace


def read_wire(path):
    """The wire as [(kind, x array, y array)], one polyline per piece in file order."""
    with open(path, newline="") as f:
        reader = csv.DictReader(f)
        rows = list(reader)
        fields = set(reader.fieldnames or [])
    if not {"piece", "kind", "x_m", "y_m"} <= fields:
        raise InputError(f"{path}: wants columns piece,kind,x_m,y_m")
    for line, row in enumerate(rows, start=2):
        if math.isnan(number(row["x_m"])) or math.isnan(number(row["y_m"])):
            raise InputError(f"{path}:{line}: x_m and y_m must be finite numbers")
    pieces = []
    for _, group in groupby(rows, key=lambda row: row["piece"]):
        group = list(group)
        pieces.append((group[0]["kind"], np.array([number(r["x_m"]) for r in group]),
                       np.array([number(r["y_m"]) for r in group])))
    return pieces


def read_summary(path):
    with open(path) as f:
        try:
            summary = json.load(f)
        except ValueError as e:
            raise InputError(f"{path}: {e}")
    if not isinstance(summary, dict):
        raise InputError(f"{path}: not a JSON object")
    for key in ("laps", "first_lap_s", "max_lateral_error_m", "tilt_rms_deg", "fell_at_s"):
        v = summary.get(key)
        if v is not None and (isinstance(v, bool) or not isinstance(v, (int, float))
                              or not math.isfinite(v)):
            raise InputError(f"{path}: {key} is {v!r}, not a finite number or null")
    return summary


def rising_edges(flags):
    return np.flatnonzero(flags & ~np.concatenate(([False], flags[:-1])))


def flag_set(trace, name):
    if name not in trace:
        return np.zeros(len(trace[TIME]), dtype=bool)
    return np.nan_to_num(trace[name]) != 0


def fall_times(trace, summary, fall_deg):
    """Times in seconds at which the car fell: the summary's, else where the trace's fallen flag
    rises, else where the tilt's size reaches fall_deg."""
    if summary is not None:
        return [] if summary.get("fell_at_s") is None else [float(summary["fell_at_s"])]
    if "fallen" in trace:
        starts = rising_edges(flag_set(trace, "fallen"))
    elif "tilt_deg" in trace:
        starts = rising_edges(np.abs(np.nan_to_num(trace["tilt_deg"])) >= fall_deg)
    else:
        return []
    return list(trace[TIME][starts] / 1000.0)


def state_rows(trace, state):
    return np.nan_to_num(trace["bInCircle"]) == state if "bInCircle" in trace else None


def onto_ring_rows(trace):
    """Rows at which the world puts the car's axle onto a ring (its ring column leaves -1)."""
    if "ring" not in trace:
        return np.array([], dtype=int)
    on = np.nan_to_num(trace["ring"], nan=-1) >= 0
    return rising_edges(on)[1:] if on[0] else rising_edges(on)


def bands(trace):
    """The spans shaded in every panel: [(legend label, colour, alpha, rows where set)], those the
    trace has."""
    out = []
    for state, color in STATE_COLORS.items():
        rows = state_rows(trace, state)
        if rows is not None and rows.any():
            out.append((f"roundabout state {state} (bInCircle = {state})", color, 0.18, rows))
    if "held" in trace and flag_set(trace, "held").any():
        out.append(("held by the hand", HELD_COLOR, 0.18, flag_set(trace, "held")))
    if "fallen" in trace and flag_set(trace, "fallen").any():
        out.append(("fallen", FALL_COLOR, 0.12, flag_set(trace, "fallen")))
    return out


# ---- Titles ---------------------------------------------------------------------------------
def short(v):
    return f"{v:.4g}"


def gains_line(trace):
    """The gains the trace records: each one's value, or its values in turn when it changed
    (first -> last, with ... when it went through others)."""
    parts = []
    for name in GAINS:
        if name not in trace:
            continue
        values = trace[name][~np.isnan(trace[name])]
        if values.size == 0:
            continue
        changes = values[np.concatenate(([True], values[1:] != values[:-1]))]
        text = short(changes[0])
        if changes.size > 1:
            text += (" -> ... -> " if changes.size > 2 else " -> ") + short(changes[-1])
        parts.append(f"{name} {text}")
    return "   ".join(parts)


def summary_line(summary):
    if summary is None:
        return ""
    parts = []
    if summary.get("laps") is not None:
        laps = int(summary["laps"])
        parts.append(f"{laps} lap{'' if laps == 1 else 's'}")
    if summary.get("first_lap_s") is not None:
        parts.append(f"first lap {summary['first_lap_s']:.2f} s")
    if summary.get("max_lateral_error_m") is not None:
        parts.append(f"max lateral error {100 * summary['max_lateral_error_m']:.1f} cm")
    if summary.get("tilt_rms_deg") is not None:
        parts.append(f"tilt RMS {summary['tilt_rms_deg']:.2f} deg")
    if summary.get("fell_at_s") is not None:
        parts.append(f"fell at {summary['fell_at_s']:.2f} s")
    elif summary.get("stood") is True:
        parts.append("stood")
    return ", ".join(parts)


def headline(title, trace, summary):
    """The figures' title lines: the title, the summary's figures, the gains."""
    return [line for line in (title, summary_line(summary), gains_line(trace)) if line]


def put_title(fig, lines):
    fig.suptitle(lines[0] + "".join("\n" + line for line in lines[1:]), fontsize="medium")


# ---- The path -------------------------------------------------------------------------------
def direction_arrows(ax, x, y, t_s, norm, cmap, count=14):
    """Arrows along the path in the direction of travel, evenly spaced by distance, each in the
    path's colour there."""
    step = np.hypot(np.diff(x), np.diff(y))
    dist = np.concatenate(([0.0], np.cumsum(np.nan_to_num(step))))
    total = dist[-1]
    if total <= 0:
        return
    for target in np.linspace(0, total, count + 2)[1:-1]:
        i = int(np.searchsorted(dist, target))
        j = int(np.searchsorted(dist, target + max(total / 200, 0.03)))
        if j >= len(x) or not np.isfinite([x[i], y[i], x[j], y[j]]).all():
            continue
        ax.annotate("", xy=(x[j], y[j]), xytext=(x[i], y[i]), zorder=4,
                    arrowprops=dict(arrowstyle="-|>", color=cmap(norm(t_s[i])), lw=1.5,
                                    mutation_scale=16, shrinkA=0, shrinkB=0))


def path_figure(trace, wire, falls, lines):
    fig = plt.figure(figsize=PATH_SIZE_IN, dpi=DPI)
    grid = fig.add_gridspec(3, 1, height_ratios=[20, 0.6, 2.4], hspace=0.25)
    ax, bar_ax, key_ax = (fig.add_subplot(g) for g in grid)
    handles = []
    shown = set()
    for kind, wx, wy in wire:
        color, style = WIRE_STYLES.get(kind, ("black", "-"))
        ax.plot(wx, wy, color=color, ls=style, lw=3, alpha=0.5, solid_capstyle="butt", zorder=1)
        if kind not in shown:
            shown.add(kind)
            handles.append(Line2D([], [], color=color, ls=style, lw=3, alpha=0.5,
                                  label=f"wire: {kind}"))
    x, y, t_s = trace["x_m"], trace["y_m"], trace[TIME] / 1000.0
    for state, color in STATE_COLORS.items():
        rows = state_rows(trace, state)
        if rows is not None and rows.any():
            # NaN breaks the line: only the stretches in this state are drawn, under the path.
            ax.plot(np.where(rows, x, np.nan), np.where(rows, y, np.nan), color=color, lw=7,
                    solid_capstyle="butt", zorder=2)
            handles.append(Line2D([], [], color=color, lw=7,
                                  label=f"roundabout state {state} (bInCircle = {state})"))
    cmap = PATH_CMAP
    norm = plt.Normalize(t_s[0], max(t_s[-1], t_s[0] + 1e-3))
    points = np.column_stack([x, y])
    path = LineCollection(np.stack([points[:-1], points[1:]], axis=1), cmap=cmap, norm=norm,
                          lw=1.8, zorder=3)
    path.set_array(t_s[:-1])
    ax.add_collection(path)
    direction_arrows(ax, x, y, t_s, norm, cmap)
    handles.append(Line2D([], [], color=cmap(0.5), lw=1.8,
                          label="car (axle midpoint), coloured by time"))
    handles.append(Line2D([], [], color=cmap(0.5), ls="none", marker=r"$\rightarrow$", ms=14,
                          label="direction of travel"))
    fig.colorbar(path, cax=bar_ax, orientation="horizontal", label="time [s]")

    def mark(rows, marker, color, label, size, **style):
        if len(rows):
            ax.plot(x[rows], y[rows], ls="none", marker=marker, color=color, ms=size, zorder=6,
                    **style)
            handles.append(Line2D([], [], ls="none", marker=marker, color=color, ms=size,
                                  label=label, **style))

    entered = rising_edges(np.nan_to_num(trace["bInCircle"]) != 0) if "bInCircle" in trace else []
    mark(entered, "D", "white", "roundabout state set", 8, mec="black", mew=1.5)
    mark(onto_ring_rows(trace), "^", ONTO_RING_COLOR, "onto a ring (world)", 9, mec="black",
         mew=0.8)
    mark([0], "o", START_COLOR, f"start ({t_s[0]:.2f} s)", 11, mec="black", mew=0.8)
    mark([len(x) - 1], "x", END_COLOR, f"end ({t_s[-1]:.2f} s)", 12, mew=3)
    # The labels beside the markers go opposite ways, so that they stay apart when the car ends
    # where it started (a lap).
    ax.annotate("start", (x[0], y[0]), xytext=(-10, 10), textcoords="offset points", ha="right",
                va="bottom", color=START_COLOR, fontweight="bold", zorder=7)
    ax.annotate("end", (x[-1], y[-1]), xytext=(10, -10), textcoords="offset points", ha="left",
                va="top", fontweight="bold", zorder=7)
    for n, t in enumerate(falls):
        ax.plot(np.interp(t, t_s, x), np.interp(t, t_s, y), "X", color=FALL_COLOR, ms=14,
                zorder=8)
        if n == 0:
            handles.append(Line2D([], [], ls="none", marker="X", color=FALL_COLOR, ms=14,
                                  label=f"fell ({t:.2f} s)"))
    ax.autoscale_view()
    ax.set_aspect("equal", adjustable="datalim")
    ax.set_xlabel("x (east) [m]")
    ax.set_ylabel("y (north) [m]")
    ax.grid(True, alpha=0.3)
    key_ax.axis("off")
    key_ax.legend(handles=handles, loc="center", ncol=3, fontsize="small", frameon=False)
    put_title(fig, lines)
    return fig


# ---- The signals ----------------------------------------------------------------------------
def draw_series(ax, trace, t_s, series):
    drawn = []
    for s in series:
        if s.column in trace:
            if s.step:
                drawn += ax.step(t_s, trace[s.column], where="post", color=s.color, lw=s.lw,
                                 label=s.label)
            else:
                drawn += ax.plot(t_s, trace[s.column], color=s.color, lw=s.lw, label=s.label)
    return drawn


def signals_figure(trace, falls, lines):
    t_s = trace[TIME] / 1000.0
    fig, axes = plt.subplots(len(PANELS), 1, figsize=SIGNALS_SIZE_IN, dpi=DPI, sharex=True)
    spans = bands(trace)
    onto_ring = t_s[onto_ring_rows(trace)]
    for ax, panel in zip(axes, PANELS):
        drawn = draw_series(ax, trace, t_s, panel.left)
        if panel.right and any(s.column in trace for s in panel.right):
            twin = ax.twinx()
            drawn += draw_series(twin, trace, t_s, panel.right)
            twin.set_ylabel(panel.right_label)
        elif panel.secondary:
            label, there, back = panel.secondary
            ax.secondary_yaxis("right", functions=(there, back)).set_ylabel(label)
        if drawn:
            ax.legend(drawn, [line.get_label() for line in drawn], loc="upper right",
                      fontsize="small")
        else:
            ax.text(0.5, 0.5, "not in the trace", transform=ax.transAxes, ha="center")
        # The same spans and marks in every panel, to line the signals up with them.
        for _, color, alpha, rows in spans:
            ax.fill_between(t_s, 0, 1, where=rows, color=color, alpha=alpha, step="post",
                            transform=ax.get_xaxis_transform(), linewidth=0)
        for t in onto_ring:
            ax.axvline(t, color=ONTO_RING_COLOR, ls=":", lw=1.5)
        for t in falls:
            ax.axvline(t, color=FALL_COLOR, ls="--", lw=1)
        ax.set_title(panel.title, fontsize="medium", loc="left")
        ax.set_ylabel(panel.ylabel)
        ax.grid(True, alpha=0.3)
    axes[-1].set_xlabel("time [s]")
    axes[-1].set_xlim(t_s[0], t_s[-1] if t_s[-1] > t_s[0] else t_s[0] + 1e-3)
    key = [Patch(color=color, alpha=alpha, label=label) for label, color, alpha, _ in spans]
    if len(onto_ring):
        key.append(Line2D([], [], color=ONTO_RING_COLOR, ls=":", lw=1.5,
                          label="onto a ring (world)"))
    if falls:
        key.append(Line2D([], [], color=FALL_COLOR, ls="--", lw=1,
                          label="fell" + "".join(f" {t:.2f} s" for t in falls[:3])))
    put_title(fig, lines)
    # The key right under the title lines, the panels under the key.
    below_title = 1 - (0.2 + 0.2 * len(lines)) / SIGNALS_SIZE_IN[1]
    if key:
        fig.legend(handles=key, loc="upper center", ncol=min(len(key), 5), fontsize="small",
                   frameon=False, bbox_to_anchor=(0.5, below_title))
    fig.tight_layout()
    # tight_layout makes room for the title as if it were one line and knows nothing of the
    # key: the top is set here, leaving a line for the first panel's title.
    fig.subplots_adjust(top=below_title - ((0.3 if key else 0) + 0.3) / SIGNALS_SIZE_IN[1])
    return fig


def parse(argv):
    p = argparse.ArgumentParser(description=__doc__.split("\n\n")[0],
                                formatter_class=argparse.RawDescriptionHelpFormatter)
    p.add_argument("--trace", required=True, metavar="T.csv", help="kea_sim --trace output")
    p.add_argument("--wire", metavar="W.csv", help="kea_sim --wire-csv output (for path.png)")
    p.add_argument("--out-dir", required=True, metavar="DIR", help="where the PNGs go")
    p.add_argument("--title", help="the figures' title (default: the trace's file name)")
    p.add_argument("--summary", metavar="S.json",
                   help="kea_sim --summary-json output: its figures go in the titles, its "
                        "fell_at_s marks the fall")
    p.add_argument("--fall-deg", type=float, default=45.0, metavar="DEG",
                   help="without --summary, a tilt this large marks a fall (default 45)")
    opts = p.parse_args(argv)
    if not (math.isfinite(opts.fall_deg) and 0 < opts.fall_deg <= 180):
        p.error(f"--fall-deg {opts.fall_deg}: wants degrees above 0, at most 180")
    if os.path.exists(opts.out_dir) and not os.path.isdir(opts.out_dir):
        p.error(f"--out-dir {opts.out_dir}: not a folder")
    return opts


def save(fig, path):
    """The figure written whole as a PNG (tools/whole_file.py): a failed write keeps the old one."""
    try:
        with WholeFile(path, binary=True) as out:
            fig.savefig(out.file, format="png")
    finally:
        plt.close(fig)


def main(argv):
    opts = parse(argv)
    try:
        trace = read_trace(opts.trace)
        wire = read_wire(opts.wire) if opts.wire else []
        summary = read_summary(opts.summary) if opts.summary else None
    except (OSError, ValueError, InputError) as e:
        print(f"plot_run: {e}", file=sys.stderr)
        return 2
    lines = headline(opts.title or os.path.basename(opts.trace), trace, summary)
    falls = fall_times(trace, summary, opts.fall_deg)
    try:
        os.makedirs(opts.out_dir, exist_ok=True)
        if all(name in trace for name in POSE):
            save(path_figure(trace, wire, falls, lines), os.path.join(opts.out_dir, "path.png"))
        else:
            print(f"plot_run: {opts.trace} has no {', '.join(POSE)} (a run without --world): "
                  "no path.png", file=sys.stderr)
        save(signals_figure(trace, falls, lines), os.path.join(opts.out_dir, "signals.png"))
    except OSError as e:
        print(f"plot_run: --out-dir {opts.out_dir}: {e}", file=sys.stderr)
        return 2
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv[1:]))
