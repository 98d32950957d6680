#!/usr/bin/python3
"""Compares two traces of the car in its world (kea_sim --world --trace), typically the host
build's and the flash image's on the emulated core, row by row.

The two engines start the control timer at the same bus cycle and the world moves on a grid of
bus cycles, so while the hand holds the car the rows are the same bit for bit in every column but
the time (the time of a row is when the cycle's handler returned, and the two engines' code takes
its own time): that is checked. Once the car is let go they part: within a control cycle the two
engines' code reaches the motors' duty registers at different moments (the host build charges
the arithmetic's measured time, the image takes what its soft-float operands make it take), and
the drive train takes the duties at the points of its 0.25 ms grid, so a command can reach the
wheels one step earlier on one engine than on the other. In the closed loop that difference
stays small but does not vanish: the rows must stay within the tolerances below. Prints the
largest difference of each column checked and exits non-zero when the row counts differ, a held
row differs, or a column differs by more than its tolerance or by what is not a number (a NaN
in either trace); a file that cannot be read or a value that is not a number exits with 2.
"""
import argparse
import csv
import math
import sys

# Column: largest difference allowed between the two engines once the car is let go. On the
# default lap (38 s, both rings) the engines part by at most 0.45 ms in a row's time (the
# handlers' own code time), 5 mm in position, 2 degrees in heading (on a ring, where the car turns
# fastest), 0.16 degrees in tilt, 9 mm/s in speed and 2 mm in the distance from the wire; the
# tolerances are about twice that.
TOLERANCES = {
    "time_ms": 0.6,
    "x_m": 0.01,
    "y_m": 0.01,
    "heading_deg": 4.0,
    "tilt_deg": 0.3,
    "speed_mps": 0.02,
    "lateral_error_m": 0.005,
}
# States that change at a threshold: a change one engine sees a cycle before the other is no
# fault, so the two must go through the same changes, each within this many rows (5 ms each) of
# the other's (on the default lap: one row at most).
STATES = {"bInCircle": 2, "flag_run": 2}


def read(path):
    with open(path, newline="") as f:
        return list(csv.DictReader(f))


def changes(rows, name):
    """(row, new value) at every change of a column."""
    out = []
    for i in range(1, len(rows)):
        if rows[i][name] != rows[i - 1][name]:
            out.append((i, rows[i][name]))
    return out


def held_rows(a, b):
    """The rows before the car is let go in either trace (all of them without a held column)."""
    for i, (ra, rb) in enumerate(zip(a, b)):
        if ra.get("held", "1") != "1" or rb.get("held", "1") != "1":
            return i
    return min(len(a), len(b))


def number(row, name, i, which):
    """A row's value in a column, or ValueError naming the trace, the column and the row."""
    text = row.get(name)
    if text is None:
        raise ValueError(f"{which} trace: row {i} has no column {name}")
    try:
        return float(text)
    except ValueError:
        raise ValueError(f"{which} trace: row {i} column {name}: {text!r} is not a number") from None


def compare(a, b):
    """The largest difference per column, the first row where each was exceeded, and the first
    row where a column's difference is not a number (a NaN on either side, or infinities that
    cancel), which is a failure and the column's worst difference."""
    worst = {name: 0.0 for name in TOLERANCES}
    first_bad = {}
    not_a_number = {}
    for i, (ra, rb) in enumerate(zip(a, b)):
        for name, allowed in TOLERANCES.items():
            d = abs(number(ra, name, i, "first") - number(rb, name, i, "second"))
            if math.isnan(d):
                if name not in not_a_number:
                    not_a_number[name] = (i, ra[name], rb[name])
                    worst[name] = d
                first_bad.setdefault(name, i)
                continue
            if not math.isnan(worst[name]):
                worst[name] = max(worst[name], d)
            if d > allowed and name not in first_bad:
                first_bad[name] = i
    for name, rows in STATES.items():
        ca, cb = changes(a, name), changes(b, name)
        same = len(ca) == len(cb) and all(
            va == vb and abs(ia - ib) <= rows for (ia, va), (ib, vb) in zip(ca, cb))
        worst[name] = max((abs(ia - ib) for (ia, _), (ib, _) in zip(ca, cb)), default=0)
        if not same:
            first_bad[name] = next((ia for (ia, va), (ib, vb) in zip(ca, cb)
                                    if va != vb or abs(ia - ib) > rows), min(len(ca), len(cb)))
    return worst, first_bad, not_a_number


def main(argv):
    p = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    p.add_argument("first")
    p.add_argument("second")
    args = p.parse_args(argv)
    try:
        a, b = read(args.first), read(args.second)
    except (OSError, UnicodeDecodeError, csv.Error) as e:
        print(f"cannot read a trace: {e}", file=sys.stderr)
        return 2
    if len(a) != len(b) or not a:
        print(f"rows: {len(a)} against {len(b)}")
        return 1
    try:
        worst, first_bad, not_a_number = compare(a, b)
    except ValueError as e:
        print(e, file=sys.stderr)
        return 2
    identical = sum(1 for ra, rb in zip(a, b) if list(ra.values())[1:] == list(rb.values())[1:])
    print(f"{len(a)} rows, {identical} equal in every column after the time")
    held = held_rows(a, b)
    same_held = next((i for i in range(held) if list(a[i].values())[1:] != list(b[i].values())[1:]),
                     None)
    if same_held is not None:
        print(f"  while held (rows 0..{held - 1}) row {same_held} differs")
        first_bad["held"] = same_held
    else:
        print(f"  while held (rows 0..{held - 1}) every row equal")
    for name, d in worst.items():
        note = f"  EXCEEDED from row {first_bad[name]}" if name in first_bad else ""
        if name in not_a_number:
            row, va, vb = not_a_number[name]
            note += f"  NOT A NUMBER from row {row} ({va} against {vb})"
        if name in STATES:
            print(f"  {name:16} same changes, {d} rows apart at most (allowed {STATES[name]}){note}")
        else:
            print(f"  {name:16} largest difference {d:.6g} (allowed {TOLERANCES[name]}){note}")
    return 1 if first_bad else 0


if __name__ == "__main__":
    sys.exit(main(sys.argv[1:]))
