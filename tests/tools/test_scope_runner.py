#!/usr/bin/python3
"""tools/scope on the runner's UART0: live on its pseudo-terminal with Switch1 on, and on a
recording of it that is then corrupted (bytes flipped, pieces cut out, noise put in)."""
import csv
import os
import random
import re
import subprocess
import tempfile
import threading
import unittest

from tool_support import TOOL_TIMEOUT_S
from scope_support import KEA_SIM, feeds, layout, layout_file, run_scope

from scope_lib import FrameDecoder

WIRES = (300, 400, 500, 600)
# Switch1 on from the start: the firmware sends a telemetry frame after its control cycles.
SCENARIO = f"""at 0 wire {' '.join(map(str, WIRES))}
at 0 switch 1 on
at 1500 tilt 2
at {{change_ms}} wire 600 500 400 300
{{extra}}at {{end_ms}} end
"""
# Readings whose bytes are frame markers: 1020 is FC 03 (the telemetry frame's end marker), 510
# FE 01 (an image frame's).
MARKER_WIRES = "1020 510 1020 510"
ASSERTION = b"Assertion failed in App/steering.cpp at line 88\n"


def write_scenario(directory, change_ms, end_ms, extra=""):
    path = os.path.join(directory, "switch1.scn")
    with open(path, "w") as f:
        f.write(SCENARIO.format(change_ms=change_ms, end_ms=end_ms, extra=extra))
    return path


def record_uart0(directory, seconds):
    """The runner's UART0 with Switch1 on (its standard output without --pty), the wire readings
    changed twice, the second time to marker bytes; the frames a decoder finds in it."""
    end_ms = seconds * 1000
    scenario = write_scenario(directory, end_ms // 2, end_ms,
                              f"at {end_ms * 3 // 4} wire {MARKER_WIRES}\n")
    clean = subprocess.run([KEA_SIM, "--flash", "none", "--scenario", scenario],
                           stdin=subprocess.DEVNULL, capture_output=True, check=True,
                           timeout=TOOL_TIMEOUT_S).stdout
    decoder = FrameDecoder(layout())
    return clean, decoder.feed(clean) + decoder.finish(), decoder.counters


class ScopeOnTheRunnerTest(unittest.TestCase):
    def setUp(self):
        self.tmp = tempfile.TemporaryDirectory(prefix="scope_runner_test-")
        self.dir = self.tmp.name
        self.addCleanup(self.tmp.cleanup)

    def test_records_the_runners_pseudo_terminal(self):
        """Four seconds of a run paced to real time, read live from its pseudo-terminal until
        the run ends and closes it, recorded with the tree's layout. The scope opens the
        terminal some time after the run started: the wire readings change late enough for it
        to see both."""
        scenario = write_scenario(self.dir, 3000, 4000)
        csv_path = os.path.join(self.dir, "live.csv")
        with subprocess.Popen([KEA_SIM, "--pty", "--flash", "none", "--scenario", scenario],
                              stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL,
                              stderr=subprocess.PIPE, text=True) as runner:
            watchdog = threading.Timer(TOOL_TIMEOUT_S, runner.kill)
            watchdog.start()
            try:
                first = runner.stderr.readline()
                pty = re.search(r"UART0 is on (\S+)", first)
                self.assertIsNotNone(pty, first)
                scope = run_scope(["--port", pty.group(1), "--csv", csv_path])
                runner_err = runner.stderr.read()
                self.assertEqual(runner.wait(), 0, runner_err)
            finally:
                watchdog.cancel()
                runner.kill()
        self.assertEqual(scope.returncode, 0, scope.stderr)
        self.assertIn(b"stopped: the port closed", scope.stderr)
        with open(csv_path, newline="") as f:
            rows = list(csv.DictReader(f))
        # Start-up takes about 0.9 s of the 4: some 600 control cycles are left, most reported
        # (the scope sees those after it opened the terminal).
        self.assertGreater(len(rows), 100)
        seqs = [int(r["seq"]) for r in rows]
        gaps = {b - a for a, b in zip(seqs, seqs[1:])}
        self.assertTrue(gaps <= {1, 2, 3}, f"gaps between sequence numbers: {sorted(gaps)}")
        # The readings the scenario sets, first at 0 s and then from 3 s on, in that order.
        wires = [tuple(int(r[f"wire{k}"]) for k in range(4)) for r in rows]
        changed = wires.index(WIRES[::-1])
        self.assertEqual(wires, [WIRES] * changed + [WIRES[::-1]] * (len(rows) - changed))
        self.assertGreater(changed, 0)
        for row in rows:
            self.assertEqual((row["run"], row["in_circle"], row["reserved"]), ("0", "0", "0"))
        times = [float(r["t_ms"]) for r in rows]
        self.assertEqual(times, sorted(times))

    def test_recovers_every_untouched_frame_of_a_corrupted_recording(self):
        """The runner's UART0 (standard output without --pty) for 4 s, then: some frames get a
        marker byte flipped (lost), a payload byte flipped (still in place: without a checksum
        it is reported changed), a piece cut out or their tail cut off (lost), and noise, stray
        start markers and text go between frames. Exactly the frames still in place come out,
        from the library fed in random pieces and from tools/scope --file --csv."""
        clean, frames, counters = record_uart0(self.dir, 4)
        self.assertGreater(len(frames), 400)
        self.assertEqual(counters.bad_end_markers, 0)
        self.assertEqual(frames[0].offset, 0)
        self.assertTrue(all(a.end == b.offset for a, b in zip(frames, frames[1:])))
        self.assertLess(len(clean) - frames[-1].end, 52)  # the last one may be cut by the end
        self.assertIn(tuple(map(int, MARKER_WIRES.split())),
                      {tuple(f.values[f"wire{k}"] for k in range(4)) for f in frames})

        rng = random.Random(5)
        stream, want, plan = bytearray(), [], {}
        for f in frames:
            raw = bytearray(clean[f.offset:f.end])
            action = rng.choices(["keep", "marker", "payload", "cut out", "tail", "noise"],
                                 [60, 8, 8, 8, 8, 8])[0]
            plan[action] = plan.get(action, 0) + 1
            if action == "marker":
                k = rng.choice([0, 1, len(raw) - 2, len(raw) - 1])
                raw[k] ^= rng.randrange(1, 256)
            elif action == "payload":
                raw[rng.randrange(2, len(raw) - 2)] ^= rng.randrange(1, 256)
            elif action == "cut out":
                a = rng.randrange(1, len(raw) - 1)
                del raw[a:rng.randrange(a + 1, len(raw))]
            elif action == "tail":
                del raw[rng.randrange(2, len(raw) - 1):]
            if action in ("keep", "payload", "noise"):
                want.append((len(stream), bytes(raw[2:-2])))
            stream += raw
            if action == "noise":
                noise = rng.choice([ASSERTION, b"\x03\xfc", b"\x02\xfd\x00"])
                noise += bytes(rng.choice([0x00, 0x55, 0xAA, 0xFF, rng.randrange(4, 0xFC)])
                               for _ in range(rng.randrange(0, 60)))
                stream += noise
        self.assertTrue(all(plan.get(a, 0) >= 20 for a in ("marker", "payload", "cut out",
                                                           "tail", "noise")), plan)
        stream = bytes(stream)

        decoder = FrameDecoder(layout())
        items = []
        for piece in feeds(stream, "random", seed=5):
            items += decoder.feed(piece)
        items += decoder.finish()
        got = [(i.offset, i.payload) for i in items if i.kind == "telemetry"]
        self.assertEqual(got, want)
        self.assertEqual(decoder.counters.text_lines, sum(1 for i in items if i.kind == "text"))
        self.assertGreater(decoder.counters.text_lines, 0)

        recording = os.path.join(self.dir, "corrupted.bin")
        with open(recording, "wb") as f:
            f.write(stream)
        csv_path = os.path.join(self.dir, "corrupted.csv")
        done = run_scope(["--layout", layout_file(self.dir), "--file", recording,
                          "--csv", csv_path])
        self.assertEqual(done.returncode, 0, done.stderr)
        with open(csv_path, newline="") as f:
            seqs = [int(r["seq"]) for r in csv.DictReader(f)]
        self.assertEqual(seqs, [layout().decode(p)["seq"] for _, p in want])


    def test_joins_the_stream_at_any_byte(self):
        """A scope opened while the car sends starts somewhere inside a frame: from any byte of
        the first two frames on, it finds exactly the frames that start there or later."""
        clean, frames, _ = record_uart0(self.dir, 2)
        for start in range(2 * 52 + 1):
            decoder = FrameDecoder(layout(), image_size=(80, 60))
            items = decoder.feed(clean[start:]) + decoder.finish()
            with self.subTest(start=start):
                self.assertEqual([(start + i.offset, i.payload) for i in items],
                                 [(f.offset, f.payload) for f in frames if f.offset >= start])


if __name__ == "__main__":
    unittest.main()
