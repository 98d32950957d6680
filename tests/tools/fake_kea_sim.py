#!/usr/bin/python3
"""A stand-in for `kea_sim --world` with the same command line and output files, so the tools'
tests run quickly and know exactly what each run should report.

Its summary is a fixed function of the options (see summary()), so a test can tell from a row's
metrics which run produced them; it also carries one field the runner does not have, "args": the
command line it got (less the summary file's name). Two names that the firmware does not have
steer the stand-in itself, for the tests of failing runs and of completion order:
  --set FakeMode=ok|exit3|nojson|badjson|hang|writehang
                                                how the run ends (writehang: writes its files,
                                                then hangs)
  --set FakeSleepMs=N                           wall time to take before ending (completion order)
Any other --set name outside the firmware's globals ends the run with status 2, as a misspelt
name should.
"""
import argparse
import json
import math
import sys
import time

GLOBALS = {"DirKp", "DirKd", "Balance_Kp", "Balance_Kd", "Speed_Kp", "Speed_Ki", "ExpectSpeed",
           "angle_offset", "cicle_value"}
FAKE_KNOBS = {"FakeMode", "FakeSleepMs"}

# The runner's trace header with --world: the firmware's columns (Sim/runner/trace.cpp), then the
# world's (Sim/runner/world_run.cpp).
TRACE_COLUMNS = ["time_ms", "adc_value[0]", "adc_value[1]", "adc_value[2]", "adc_value[3]",
                 "DirErr", "DirOut", "SystemAttitude[0]", "Balance_Out", "SpeedOut",
                 "motor_command_right", "motor_command_left", "bInCircle", "flag_run",
                 "ExpectSpeed", "DirKp", "DirKd", "Balance_Kp", "Balance_Kd", "Speed_Kp",
                 "Speed_Ki", "x_m", "y_m", "heading_deg", "tilt_deg", "tilt_rate_dps", "speed_mps",
                 "yaw_rate_dps", "lateral_error_m", "ring", "held", "fallen"]
RADIUS_M = 1.0
CYCLE_MS = 5


def parse(argv):
    p = argparse.ArgumentParser()
    p.add_argument("--world", action="store_true")
    p.add_argument("--track")
    p.add_argument("--seconds", type=float, default=3.0)
    p.add_argument("--laps", type=int)
    p.add_argument("--set", action="append", default=[])
    p.add_argument("--push", action="append", default=[])
    p.add_argument("--dropout", action="append", default=[])
    p.add_argument("--seed", type=int, default=1)
    p.add_argument("--imu-noise", type=float, default=1.0)
    p.add_argument("--summary-json")
    p.add_argument("--trace")
    p.add_argument("--wire-csv")
    p.add_argument("--no-scenario", action="store_true")
    p.add_argument("--flash")
    return p.parse_args(argv)


def settings(pairs):
    values = {}
    for pair in pairs:
        name, _, value = pair.partition("=")
        if name not in GLOBALS | FAKE_KNOBS:
            sys.exit(f"kea_sim: no global named {name}")
        values[name] = value
    return values


def summary(opts, values, argv):
    """Metrics that encode the run's options, so a row can be traced back to its run; the keys
    are the runner's in its order (Sim/world/lap_meter.cpp). A run whose seed is below DirKd
    falls (once, at nine tenths of its time)."""
    dir_kp = float(values.get("DirKp", "0"))
    fell = opts.seed < float(values.get("DirKd", "0"))
    pushes = sum(float(p.split(":")[1]) for p in opts.push)
    return {
        "laps": opts.laps or 0,
        "first_lap_s": None,
        "seconds": opts.seconds,
        "driven_s": opts.seconds,
        "distance_m": 10.0 * dir_kp + opts.seed,
        "max_lateral_error_m": 0.001 * opts.seed + pushes,
        "tilt_rms_deg": float(len(opts.dropout)),
        "max_speed_mps": 1.0,
        "roundabout_entries": 0,
        "roundabout_exits": 0,
        "roundabout_elsewhere": 0,
        "rings_driven": opts.seed,
        "rings": [{"side": "left", "entered": opts.seed, "left": opts.seed,
                   "driven": opts.seed}],
        "falls": int(fell),
        "fell_at_s": 0.9 * opts.seconds if fell else None,
        "stood": not fell,
        "followed": dir_kp > 0 and not fell,
        "engine": "host",
        "args": " ".join(a for a in argv if a not in ("--summary-json", opts.summary_json)),
    }


def write_wire(path):
    """One ring of radius RADIUS_M around the origin, as the runner writes a closed wire."""
    with open(path, "w") as f:
        f.write("piece,kind,x_m,y_m\n")
        for i in range(73):
            a = 2 * math.pi * i / 72
            f.write(f"0,ring,{RADIUS_M * math.cos(a):.4f},{RADIUS_M * math.sin(a):.4f}\n")


def write_trace(path, seconds, values):
    """The car circling on the wire, in the roundabout for the middle third of the run, then
    falling forward in the last tenth."""
    cycles = int(seconds * 1000 / CYCLE_MS)
    gains = [float(values.get(name, default)) for name, default in
             (("ExpectSpeed", 150), ("DirKp", 400), ("DirKd", 250), ("Balance_Kp", 75),
              ("Balance_Kd", 3), ("Speed_Kp", 2.5), ("Speed_Ki", 0.5))]
    with open(path, "w") as f:
        f.write(",".join(TRACE_COLUMNS) + "\n")
        for k in range(cycles):
            share = k / cycles
            a = 2 * math.pi * share
            tilt = 2 * math.sin(20 * a) if share < 0.9 else 10 + 800 * (share - 0.9)
            ring = 1 if 1 / 3 <= share < 2 / 3 else 0
            fallen = int(abs(tilt) >= 60)
            row = [k * CYCLE_MS, 500, 400, 400, 500, 30 * math.sin(3 * a), 100 * math.sin(3 * a),
                   tilt + 0.3, 50 * tilt, 20, 0, 0, ring, 1 if share < 0.9 else 0, *gains,
                   RADIUS_M * math.cos(a), RADIUS_M * math.sin(a), math.degrees(a) + 90, tilt,
                   0.0, 1.0, 57.3, 0.01 * abs(math.sin(5 * a)), 0 if ring else -1, 0, fallen]
            f.write(",".join(f"{v:.4f}" if isinstance(v, float) else str(v) for v in row) + "\n")


def main():
    opts = parse(sys.argv[1:])
    values = settings(opts.set)
    time.sleep(float(values.get("FakeSleepMs", "0")) / 1000)
    mode = values.get("FakeMode", "ok")
    if mode == "hang":
        time.sleep(3600)
    if mode == "exit3":
        print("kea_sim: the car program stopped", file=sys.stderr)
        return 3
    if opts.wire_csv:
        write_wire(opts.wire_csv)
    if opts.trace:
        write_trace(opts.trace, opts.seconds, values)
    if opts.summary_json and mode != "nojson":
        with open(opts.summary_json, "w") as f:
            text = json.dumps(summary(opts, values, sys.argv[1:]))
            f.write("{laps: " if mode == "badjson" else text)
    if mode == "writehang":
        time.sleep(3600)
    return 0


if __name__ == "__main__":
    sys.exit(main())
