#!/usr/bin/python3
"""tools/whole_file.py, which every tool's output files go through: a write that fails keeps the
old file and leaves nothing beside it; a written file has the permissions the umask gives a new
file; a place that cannot be written is named. And the sweep's rows, table and plot, written
through it, with those permissions."""
import os
import stat
import tempfile
import unittest

from tool_support import FAKE_KEA_SIM, run_tool

import whole_file


def mode(path):
    return stat.S_IMODE(os.stat(path).st_mode)


class WholeFileTest(unittest.TestCase):
    def setUp(self):
        self.tmp = tempfile.TemporaryDirectory()
        self.addCleanup(self.tmp.cleanup)
        self.dir = self.tmp.name
        self.path = os.path.join(self.dir, "out.csv")
        old = os.umask(0o022)
        self.addCleanup(os.umask, old)

    def test_a_failed_write_keeps_the_old_file(self):
        whole_file.write_whole(self.path, b"old\n")
        # What fails: the writing, then the commit (the name has become a folder meanwhile).
        with self.assertRaises(RuntimeError):
            with whole_file.WholeFile(self.path) as out:
                out.file.write("new, half written")
                raise RuntimeError("the writer failed")
        with open(self.path) as f:
            self.assertEqual(f.read(), "old\n")
        self.assertEqual(os.listdir(self.dir), ["out.csv"])
        other = os.path.join(self.dir, "later")
        out = whole_file.WholeFile(other, binary=True)
        out.file.write(b"x")
        os.mkdir(other)
        open(os.path.join(other, "inside"), "w").close()
        with self.assertRaises(OSError):
            out.commit()
        self.assertEqual(sorted(os.listdir(self.dir)), ["later", "out.csv"])
        self.assertEqual(os.listdir(other), ["inside"])

    def test_a_written_file_has_the_permissions_of_the_umask(self):
        for mask, want in [(0o022, 0o644), (0o077, 0o600), (0o002, 0o664), (0o027, 0o640)]:
            with self.subTest(umask=oct(mask)):
                os.umask(mask)
                with whole_file.WholeFile(self.path) as out:
                    out.file.write("a,b\n")
                self.assertEqual(mode(self.path), want)
                with open(self.path) as f:
                    self.assertEqual(f.read(), "a,b\n")

    def test_places_that_cannot_be_written(self):
        locked = os.path.join(self.dir, "locked")
        os.mkdir(locked, 0o500)
        self.addCleanup(os.chmod, locked, 0o700)
        cases = [
            (self.path, None),
            (self.dir, f"{self.dir} is a folder"),
            (os.path.join(self.dir, "no", "x.csv"), f"no folder {self.dir}/no"),
        ]
        if os.geteuid() != 0:  # root writes any folder
            cases.append((os.path.join(locked, "x.csv"), f"the folder {locked} cannot be written"))
        for path, problem in cases:
            with self.subTest(path=path):
                self.assertEqual(whole_file.place_problem(path), problem)

    def test_the_sweeps_files_have_the_permissions_of_the_umask(self):
        os.umask(0o027)
        done = run_tool("sweep.py", ["--kea-sim", str(FAKE_KEA_SIM), "--set", "DirKp=1,2",
                                     "--out", "rows.csv", "--success", "laps>=1",
                                     "--table", "t.md", "--plot", "p.png", "--metric", "laps"],
                        cwd=self.dir)
        self.assertEqual(done.returncode, 0, done.stderr)
        self.assertEqual(sorted(os.listdir(self.dir)), ["p.png", "rows.csv", "t.md"])
        for name in ("p.png", "rows.csv", "t.md"):
            self.assertEqual(mode(os.path.join(self.dir, name)), 0o640, name)


if __name__ == "__main__":
    unittest.main()
