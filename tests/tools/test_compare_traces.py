#!/usr/bin/python3
"""tools/compare_traces.py on small traces written here: equal traces and differences within the
tolerances pass; a column beyond its tolerance, a NaN in one trace or in both, and a held row that
differs fail naming the column and the row; a value that is not a number is a usage error."""
import csv
import os
import tempfile
import unittest

from tool_support import run_tool

import compare_traces

COLUMNS = ["time_ms", "held", *compare_traces.TOLERANCES, *compare_traces.STATES]
ROWS = 6
HELD_ROWS = 2


def trace(changes=()):
    """Rows of a quiet trace, with (row, column, text) changes applied."""
    rows = []
    for i in range(ROWS):
        row = {name: "0" for name in COLUMNS}
        row["time_ms"] = str(5 * i)
        row["held"] = "1" if i < HELD_ROWS else "0"
        rows.append(row)
    for i, name, text in changes:
        rows[i][name] = text
    return rows


class CompareTracesTest(unittest.TestCase):
    def setUp(self):
        self.dir = tempfile.TemporaryDirectory()
        self.addCleanup(self.dir.cleanup)

    def run_compare(self, first, second):
        paths = []
        for name, rows in (("first.csv", first), ("second.csv", second)):
            path = os.path.join(self.dir.name, name)
            with open(path, "w", newline="") as f:
                w = csv.DictWriter(f, fieldnames=COLUMNS)
                w.writeheader()
                w.writerows(rows)
            paths.append(path)
        return run_tool("compare_traces.py", paths)

    def test_cases(self):
        # (what, changes in the first trace, changes in the second, exit status, lines wanted)
        cases = [
            ("equal", [], [], 0, []),
            ("within tolerance", [(3, "x_m", "0.004")], [(3, "x_m", "-0.004")], 0,
             ["x_m              largest difference 0.008 "]),
            ("beyond tolerance", [(4, "tilt_deg", "0.5")], [], 1,
             ["tilt_deg         largest difference 0.5 (allowed 0.3)  EXCEEDED from row 4"]),
            ("NaN in one trace", [(3, "speed_mps", "nan")], [], 1,
             ["speed_mps        largest difference nan (allowed 0.02)  EXCEEDED from row 3"
              "  NOT A NUMBER from row 3 (nan against 0)"]),
            ("NaN after a larger difference", [(2, "y_m", "0.5"), (4, "y_m", "nan")], [], 1,
             ["y_m              largest difference nan (allowed 0.01)  EXCEEDED from row 2"
              "  NOT A NUMBER from row 4 (nan against 0)"]),
            ("NaN in both traces", [(5, "x_m", "nan")], [(5, "x_m", "nan")], 1,
             ["EXCEEDED from row 5  NOT A NUMBER from row 5 (nan against nan)"]),
            ("infinities that cancel", [(3, "heading_deg", "inf")], [(3, "heading_deg", "inf")], 1,
             ["heading_deg      largest difference nan (allowed 4.0)  EXCEEDED from row 3"
              "  NOT A NUMBER from row 3 (inf against inf)"]),
            ("held row differs", [(1, "bInCircle", "1"), (2, "bInCircle", "0")], [], 1,
             ["while held (rows 0..1) row 1 differs"]),
        ]
        for what, first, second, status, lines in cases:
            with self.subTest(what):
                done = self.run_compare(trace(first), trace(second))
                self.assertEqual(done.returncode, status, done.stdout + done.stderr)
                for line in lines:
                    self.assertIn(line, done.stdout)
                self.assertEqual(done.stderr, "")

    def test_value_that_is_not_a_number(self):
        done = self.run_compare(trace([(3, "x_m", "abc")]), trace())
        self.assertEqual(done.returncode, 2)
        self.assertIn("first trace: row 3 column x_m: 'abc' is not a number", done.stderr)


if __name__ == "__main__":
    unittest.main()
