#!/usr/bin/python3
"""tools/scope: the frame decoder on byte streams built here (clean, noisy, cut, with marker bytes
in payloads, wrong lengths, every kind mixed, random), and the tool's options and files."""
import csv
import os
import random
import re
import signal
import struct
import subprocess
import sys
import tempfile
import unittest
from dataclasses import dataclass

from matplotlib import image as mpimage

from tool_support import REPO_ROOT, TOOL_TIMEOUT_S, png_size
from scope_support import (SCOPE, feeds, frame, frames_in_place, layout, layout_file,
                           marker_heavy_bytes, record, run_scope, telemetry)

from scope_lib import CCD_LINE_PIXELS, FrameDecoder, Layout, LayoutError
from scope_lib.cli import parser as scope_parser
from scope_lib.framing import TEXT_MAX_CHARS

IMAGE_SIZE = (8, 4)


def float_of(raw):
    """The float32 whose bytes (little-endian) are `raw`."""
    return struct.unpack("<f", bytes(raw))[0]


@dataclass
class F:
    """A piece of a stream that is a frame the decoder must report."""
    data: bytes


@dataclass
class N:
    """A piece of a stream that the decoder must skip."""
    data: bytes


def ccd(*lines):
    return frame(0x02, b"".join(bytes(line) for line in lines))


def image(seed):
    rng = random.Random(seed)
    return frame(0x01, bytes(rng.randrange(256) for _ in range(IMAGE_SIZE[0] * IMAGE_SIZE[1])))


LINE_A = [(7 * k) % 256 for k in range(CCD_LINE_PIXELS)]
LINE_B = [255 - v for v in LINE_A]
# A record full of marker bytes: its floats hold 03 FC and FC 03 (and the other kinds' markers),
# a wire reading of 1020 is FC 03, of 510 is FE 01.
MARKED = dict(seq=0x03FC, tilt=float_of(b"\x03\xfc\xfc\x03"),
              tilt_rate=float_of(b"\xfc\x03\x03\xfc"), dir_err=float_of(b"\x02\xfd\x01\xfe"),
              dir_out=float_of(b"\xfd\x02\xfe\x01"),
              wire0=1020, wire1=510, wire2=0x03FC, wire3=0xFC03)
PLAIN = dict(seq=7, tilt=1.5, dir_err=-0.25, wire0=420, wire1=500, wire2=505, wire3=415)
# A record whose wire0 reading, 1020, is FC 03 at payload offset 36: a stray start marker 12 bytes
# before such a frame (a frame cut after 12 bytes) has its end marker in place 52 bytes on.
OVERLAP_CUT = 48 - 36
ASSERTION = b"Assertion failed in Board/src/TSL1401.cpp at line 41\n"

# (name, pieces, start markers without their end marker, frames dropped for an overlapping one,
#  frames cut off by the end, text lines, decoder options)
CASES = [
    ("clean frames back to back", [F(telemetry(seq=k, tilt=k / 3)) for k in range(3)],
     0, 0, 0, [], {}),
    ("noise before, between and after frames",
     [N(b"\x00\xff\x55\xaa"), F(telemetry(**PLAIN)), N(bytes(range(0x10, 0x40))),
      F(telemetry(seq=8)), N(b"\xfc\x03\xfd")], 0, 0, 0, [], {}),
    ("stray start markers in the noise",
     [N(b"\x03\xfc\x01\xfe\x02\xfd"), F(telemetry(**PLAIN)), F(telemetry(seq=8))],
     2, 0, 1, [], {"image_size": IMAGE_SIZE}),
    ("a frame cut midway, then a good one",
     [N(telemetry(seq=1)[:30]), F(telemetry(seq=2)), F(telemetry(seq=3))], 1, 0, 0, [], {}),
    # Cut after 51 bytes, the frame lacks only its last byte, which the next frame's first byte
    # supplies: in place, but overlapping the next frame, which ends the stream.
    *[(f"a frame cut after {k} bytes, then a good one",
       [N(telemetry(**PLAIN)[:k]), F(telemetry(seq=9, tilt=-2.0))], int(2 <= k < 51),
       int(k == 51), 0, [], {}) for k in range(1, 52)],
    ("the last frame cut", [F(telemetry(seq=1)), N(telemetry(seq=2)[:40])], 0, 0, 1, [], {}),
    ("marker bytes inside payloads", [F(telemetry(**MARKED)) for _ in range(3)], 0, 0, 0, [], {}),
    ("marker bytes inside payloads after noise",
     [N(b"\x03\xfc\xfe"), F(telemetry(**MARKED)), F(telemetry(**MARKED)), N(b"\x01"),
      F(telemetry(**MARKED))], 1, 0, 0, [], {"image_size": IMAGE_SIZE}),
    ("payloads of the wrong length",
     [N(frame(0x03, bytes(47))), F(telemetry(seq=1)), N(frame(0x03, bytes(49))),
      F(telemetry(seq=2)), N(frame(0x02, bytes(127))), F(ccd(LINE_A))], 3, 0, 0, [], {}),
    ("every kind interleaved",
     [F(telemetry(seq=1)), F(ccd(LINE_A)), F(image(1)), N(b"\x00\x00"), F(telemetry(**MARKED)),
      F(image(2)), F(ccd(LINE_B)), F(telemetry(seq=3))], 0, 0, 0, [], {"image_size": IMAGE_SIZE}),
    ("image frames not asked for are noise",
     [F(telemetry(seq=1)), N(image(1)), F(telemetry(seq=2))], 0, 0, 0, [], {}),
    ("two lines a line-sensor frame",
     [F(ccd(LINE_A, LINE_B)), N(ccd(LINE_A)), F(telemetry(seq=1))], 0, 0, 1, [],
     {"ccd_lines": 2}),
    ("no line-sensor frames", [N(ccd(LINE_A)), F(telemetry(seq=1))], 0, 0, 0, [],
     {"ccd_lines": None}),
    ("an assertion message between frames",
     [F(telemetry(seq=1)), N(ASSERTION), N(b"ok\r\n"), N(b"\x00x\n"), F(telemetry(seq=2)),
      N(b"line without its end")], 0, 0, 0, [ASSERTION[:-1].decode()], {}),
    ("a text line longer than the decoder keeps, between frames",
     [F(telemetry(seq=1)), N(b"x" * 300 + b"\n"), F(telemetry(seq=2)), N(b"y" * 1000)],
     0, 0, 0, ["x" * TEXT_MAX_CHARS], {}),
    ("a frame cut where its end marker meets FC 03 of the next frame",
     [N(telemetry(**PLAIN)[:OVERLAP_CUT]), F(telemetry(seq=1, wire0=1020)),
      F(telemetry(seq=2, wire0=1020))], 0, 1, 0, [], {}),
    ("the same at the end of the stream",
     [N(telemetry(**PLAIN)[:OVERLAP_CUT]), F(telemetry(seq=1, wire0=1020))], 0, 1, 0, [], {}),
    ("a frame after noise holding a frame in place that a next frame follows: the first kept",
     [N(b"\x00"), F(telemetry(tilt=float_of(b"\xfc\x03\x03\xfc"))),
      F(telemetry(tilt=float_of(b"\xfc\x03\x03\xfc"))), F(telemetry(seq=5))], 0, 0, 0, [], {}),
    ("a frame holding another in place, neither followed by a next frame: the first taken",
     [F(telemetry(seq=1)), F(telemetry(tilt=float_of(b"\xfc\x03\x03\xfc"))),
      N(bytes(6) + b"\xfc\x03\x00\x00")], 0, 0, 0, [], {}),
    ("a frame cut short right after another, its end meeting FC 03 of the next frame",
     [F(telemetry(seq=0)), N(telemetry(**PLAIN)[:OVERLAP_CUT]), F(telemetry(seq=1, wire0=1020)),
      F(telemetry(seq=2, wire0=1020))], 0, 1, 0, [], {}),
]


def decode(data, how, options):
    """Decodes the stream fed in pieces, the k-th at time k; checks that each item has the time
    of the piece its last byte came in."""
    decoder = FrameDecoder(layout(), **options)
    items, ends = [], []
    for k, piece in enumerate(feeds(data, how)):
        items += decoder.feed(piece, t_ms=k)
        ends.append((ends[-1] if ends else 0) + len(piece))
    items += decoder.finish()
    for item in items:
        last_piece = next(k for k, end in enumerate(ends) if end >= item.end)
        assert item.t_ms == last_piece, f"{item.kind} at {item.offset}: time {item.t_ms}"
    return decoder, items


def described(item):
    """An item as comparable data: its kind, where it is, and what it holds."""
    if item.kind == "telemetry":
        return ("telemetry", item.offset, item.payload)
    if item.kind == "ccd":
        return ("ccd", item.offset, b"".join(item.lines))
    if item.kind == "image":
        return ("image", item.offset, item.pixels)
    return ("text", item.offset, item.text)


class DecoderTest(unittest.TestCase):
    def test_streams(self):
        kinds = {0x01: "image", 0x02: "ccd", 0x03: "telemetry"}
        for name, pieces, bad_ends, overlapped, incomplete, texts, options in CASES:
            stream, want, skipped = b"", [], 0
            for piece in pieces:
                if isinstance(piece, F):
                    want.append((kinds[piece.data[0]], len(stream), piece.data[2:-2]))
                else:
                    skipped += len(piece.data)
                stream += piece.data
            for how in ("whole", "bytes", "random"):
                with self.subTest(name, fed=how):
                    decoder, items = decode(stream, how, options)
                    got = [described(i) for i in items]
                    self.assertEqual([g for g in got if g[0] != "text"], want)
                    self.assertEqual([g[2] for g in got if g[0] == "text"], texts)
                    c = decoder.counters
                    self.assertEqual((c.skipped_bytes, c.bad_end_markers, c.overlapped,
                                      c.incomplete, c.text_lines),
                                     (skipped, bad_ends, overlapped, incomplete, len(texts)))
                    self.assertEqual((c.bytes_in, c.pending()), (len(stream), 0))

    def test_fields_by_the_layout(self):
        values = dict(seq=65535, in_circle=2, run=1, tilt=-12.5, motor_right=-1000,
                      motor_left=1000, wire3=1023, speed=-32768)
        _, items = decode(telemetry(**values), "whole", {})
        self.assertEqual(len(items), 1)
        got = items[0].values
        self.assertEqual(list(got), layout().names)
        self.assertEqual({k: got[k] for k in values}, values)
        self.assertTrue(all(got[k] == 0 for k in got if k not in values))

    def test_a_frame_is_reported_once_the_bytes_after_it_decide(self):
        """The byte after a frame (its own last byte could start another); with marker bytes in
        its payload, the next frame's start marker."""
        for values, decided_by in ((PLAIN, 1), (MARKED, 2)):
            with self.subTest(values=values):
                decoder = FrameDecoder(layout())
                self.assertEqual(decoder.feed(telemetry(**values)), [])
                following = telemetry(seq=1)
                for k in range(decided_by - 1):
                    self.assertEqual(decoder.feed(following[k:k + 1]), [])
                items = decoder.feed(following[decided_by - 1:decided_by])
                self.assertEqual([i.payload for i in items], [record(**values)])

    def test_ccd_lines_are_split_left_then_right(self):
        _, items = decode(ccd(LINE_A, LINE_B), "whole", {"ccd_lines": 2})
        self.assertEqual(items[0].lines, (bytes(LINE_A), bytes(LINE_B)))

    def test_random_streams(self):
        """Frames of every kind with marker-heavy payloads, between noise, cut frames, frames of
        wrong lengths and text, fed in random pieces: exactly the frames put in whole are found.
        A piece that would put a frame in place where none was put (a false frame: a start
        marker and an end marker at a frame's length) is drawn again: no rule tells such a frame
        from a true one."""
        lengths = {0x03: layout().size, 0x02: CCD_LINE_PIXELS,
                   0x01: IMAGE_SIZE[0] * IMAGE_SIZE[1]}
        reach = max(lengths.values()) + 4
        for seed in range(12):
            with self.subTest(seed=seed):
                rng = random.Random(seed)
                stream, want, redrawn = bytearray(), [], 0
                while len(want) < 150:
                    command = rng.choice(list(lengths))
                    whole = frame(command, marker_heavy_bytes(rng, lengths[command]))
                    kind = rng.random()
                    if kind < 0.5:
                        piece, is_frame = whole, True
                    elif kind < 0.7:
                        piece, is_frame = marker_heavy_bytes(rng, rng.randint(1, 80)), False
                    elif kind < 0.85:
                        piece, is_frame = whole[:rng.randint(1, len(whole) - 1)], False
                    elif kind < 0.95:
                        wrong = lengths[command] + rng.choice([-3, -2, -1, 1, 2, 5])
                        piece, is_frame = frame(command, marker_heavy_bytes(rng, wrong)), False
                    else:
                        piece, is_frame = b"text %d\n" % rng.randrange(1000), False
                    at = len(stream)
                    stream += piece
                    expected = {offset for _, offset, _ in want} | ({at} if is_frame else set())
                    window = bytes(stream[max(0, at - reach):])
                    base = max(0, at - reach)
                    if any(base + k not in expected for k in frames_in_place(window, lengths)):
                        del stream[at:]
                        redrawn += 1
                        continue
                    if is_frame:
                        want.append((command, at, bytes(piece[2:-2])))
                self.assertLess(redrawn, 150, "the generator mostly makes false frames")
                framed = {0x03: "telemetry", 0x02: "ccd", 0x01: "image"}
                want = [(framed[c], offset, payload) for c, offset, payload in want]
                decoder, items = decode(bytes(stream), "random",
                                        {"image_size": IMAGE_SIZE})
                got = [described(i) for i in items if i.kind != "text"]
                self.assertEqual(got, want)
                c = decoder.counters
                self.assertEqual(c.skipped_bytes,
                                 len(stream) - sum(len(p) + 4 for _, _, p in want))
                self.assertEqual(c.overlapped, 0)

    def test_the_line_length_is_the_firmwares(self):
        header = (REPO_ROOT / "Board" / "Inc" / "TSL1401.h").read_text()
        pixels = re.search(r"constexpr uint32 TSL1401_PIXELS = (\d+);", header)
        self.assertIsNotNone(pixels, "TSL1401_PIXELS not found in TSL1401.h")
        self.assertEqual(int(pixels.group(1)), CCD_LINE_PIXELS)


class LayoutTest(unittest.TestCase):
    def test_bad_layouts_are_refused(self):
        good = layout().description

        def changed(**top):
            d = dict(good, **top)
            return d

        def field(k, **f):
            fields = [dict(x) for x in good["fields"]]
            fields[k].update(f)
            return dict(good, fields=fields)

        cases = [
            ("not an object", [1, 2], "not a JSON object"),
            ("no size", changed(size=None), "size"),
            ("size 0", changed(size=0), "size"),
            ("size a float", changed(size=48.0), "size"),
            ("another frame's command", changed(command=2), "command"),
            ("big endian unknown order", changed(byte_order="middle"), "byte_order"),
            ("no fields", changed(fields=[]), "no fields"),
            ("unknown type", field(3, type="float64"), "type"),
            ("size not the type's", field(3, size=2), "size"),
            ("outside the record", field(17, offset=47), "offset"),
            ("negative offset", field(0, offset=-1), "offset"),
            ("overlapping fields", field(4, offset=6), "overlaps"),
            ("a name twice", field(1, name="seq"), "second field"),
            ("a name that is no identifier", field(1, name="in circle"), "identifier"),
        ]
        for name, description, words in cases:
            with self.subTest(name):
                with self.assertRaisesRegex(LayoutError, words):
                    Layout(description)
        with self.assertRaisesRegex(LayoutError, "not JSON"):
            Layout.from_json("{", "x.json")

    def test_encode_then_decode(self):
        values = {f.name: (0.5 if f.is_float else 1) for f in layout().fields}
        self.assertEqual(layout().decode(layout().encode(values)), values)


class ScopeCliTest(unittest.TestCase):
    def setUp(self):
        self.tmp = tempfile.TemporaryDirectory(prefix="scope_test-")
        self.dir = self.tmp.name
        self.addCleanup(self.tmp.cleanup)
        self.layout = layout_file(self.dir)
        self.out = os.path.join(self.dir, "out")
        os.mkdir(self.out)

    def path(self, name):
        return os.path.join(self.out, name)

    def stream_file(self, data):
        path = os.path.join(self.dir, "stream.bin")
        with open(path, "wb") as f:
            f.write(data)
        return path

    def test_refused_options(self):
        stream = self.stream_file(telemetry(seq=1))
        old = self.path("old.csv")
        with open(old, "w") as f:
            f.write("old\n")
        bad_layout = os.path.join(self.dir, "bad.json")
        with open(bad_layout, "w") as f:
            f.write('{"size": 48}')
        fifo = os.path.join(self.dir, "fifo")
        os.mkfifo(fifo)
        cases = [
            ("--baud", ["--baud", "0"]), ("--baud", ["--baud", "fast"]),
            ("--baud", ["--baud", "1e5"]), ("--baud", ["--baud", "5000000"]),
            ("--window", ["--plot-png", self.path("p.png"), "--window", "nan"]),
            ("--window", ["--plot-png", self.path("p.png"), "--window", "inf"]),
            ("--window", ["--plot-png", self.path("p.png"), "--window", "0"]),
            ("--window", ["--window", "5"]),
            ("--seconds", ["--seconds", "-1"]), ("--seconds", ["--seconds", "nan"]),
            ("--seconds", ["--seconds", "3"]),  # with a file
            ("--count", ["--count", "0"]), ("--count", ["--count", "2.5"]),
            ("--ccd-lines", ["--ccd-lines", "3"]),
            ("--image", ["--image", "80"]), ("--image", ["--image", "0x60"]),
            ("--image", ["--image", "80xnan"]), ("--image", ["--image", "4096x4096"]),
            ("--image-dir", ["--image-dir", self.out]),
            ("--image-dir", ["--image", "8x4", "--image-dir", self.path("none")]),
            ("--ccd-csv", ["--ccd-lines", "0", "--ccd-csv", self.path("c.csv")]),
            ("--channels", ["--plot-png", self.path("p.png"), "--channels", "tilt,nope"]),
            ("--channels", ["--plot-png", self.path("p.png"), "--channels", "tilt,,seq"]),
            ("--channels", ["--plot-png", self.path("p.png"), "--channels", "tilt,tilt"]),
            ("--channels", ["--plot-png", self.path("p.png"), "--channels", "image"]),
            ("--channels", ["--channels", "tilt"]),
            ("--csv", ["--csv", os.path.join(self.dir, "no", "x.csv")]),
            ("--csv", ["--csv", self.out]),
            ("--ccd-csv", ["--csv", self.path("same.csv"), "--ccd-csv", self.path("same.csv")]),
            ("--layout", ["--layout", os.path.join(self.dir, "missing.json")]),
            ("--layout", ["--layout", bad_layout]),
            ("--csv", ["--csv", old, "--csv", old]),
            ("--port", ["--port", "/dev/scope-test-no-such-port"]),
            ("--port", ["--port", "/dev/null", "--file", stream]),
            ("--file", ["--file", os.path.join(self.dir, "missing.bin")]),
            ("--file", ["--file", self.dir]),
            ("--file", ["--file", fifo]),  # opening it would wait for a writer
            ("--file", ["--file", "/dev/null"]),
            ("--nope", ["--nope"]),
        ]
        for option, args in cases:
            if "--layout" not in args:
                args = ["--layout", self.layout] + args
            if "--file" not in args and "--port" not in args:
                args = args + ["--file", stream]
            with self.subTest(args=args):
                done = run_scope(args + ["--csv", old] if "--csv" not in args else args)
                self.assertEqual(done.returncode, 2, done.stderr)
                self.assertRegex(done.stderr.decode(), rf"error: (argument )?[^\n]*{option}")
                self.assertEqual(os.listdir(self.out), ["old.csv"])
                with open(old) as f:
                    self.assertEqual(f.read(), "old\n")

    def test_plot_without_a_display_is_refused(self):
        env = {k: v for k, v in os.environ.items()
               if k not in ("DISPLAY", "WAYLAND_DISPLAY", "MPLBACKEND")}
        done = run_scope(["--layout", self.layout, "--plot", "--file",
                          self.stream_file(telemetry())], env=env)
        self.assertEqual(done.returncode, 2, done.stderr)
        self.assertIn("argument --plot: no display", done.stderr.decode())

    def test_records_every_kind_from_a_file(self):
        records = [dict(PLAIN, seq=k, tilt=k * 0.1) for k in range(20)] + [MARKED]
        pieces = [b"\x55" * 10]
        for k, values in enumerate(records):
            pieces.append(telemetry(**values))
            if k % 5 == 0:
                pieces += [ccd(LINE_A, LINE_B), image(k), ASSERTION]
        stream = b"".join(pieces)
        args = ["--layout", self.layout, "--file", self.stream_file(stream),
                "--csv", self.path("t.csv"), "--ccd-lines", "2", "--ccd-csv", self.path("c.csv"),
                "--image", "8x4", "--image-dir", self.out, "--plot-png", self.path("plot.png"),
                "--channels", "tilt,wire0,ccd,image", "--baud", "57600"]
        done = run_scope(args)
        self.assertEqual(done.returncode, 0, done.stderr)
        self.assertIn("text from the car: " + ASSERTION[:-1].decode(), done.stderr.decode())
        with open(self.path("t.csv"), newline="") as f:
            rows = list(csv.DictReader(f))
        self.assertEqual(list(rows[0]), ["t_ms"] + layout().names)
        self.assertEqual(len(rows), len(records))
        for row, values, end in zip(rows, records, frame_ends(stream, 0x03)):
            want = layout().decode(layout().encode(values))
            for name, value in want.items():
                # Floats are written as the shortest text that reads back as the same float32.
                self.assertEqual(struct.pack("<f", float(row[name])), struct.pack("<f", value),
                                 f"{name}: {row[name]} is not {value}")
            # A file's time is its bytes' time on the line: 10 bits a byte at --baud.
            self.assertAlmostEqual(float(row["t_ms"]), end * 10 * 1000 / 57600, delta=0.0006)
        with open(self.path("c.csv"), newline="") as f:
            lines = list(csv.reader(f))
        self.assertEqual(lines[0][:3], ["t_ms", "line", "p0"])
        self.assertEqual(len(lines), 1 + 2 * 5)
        self.assertEqual([int(v) for v in lines[1][2:]], LINE_A)
        self.assertEqual([int(v) for v in lines[2][2:]], LINE_B)
        pngs = sorted(p for p in os.listdir(self.out) if p.startswith("image_"))
        self.assertEqual(pngs, [f"image_{k:06d}.png" for k in range(1, 6)])
        pixels = (mpimage.imread(os.path.join(self.out, pngs[1])) * 255).round().astype(int)
        self.assertEqual(pixels.shape, (IMAGE_SIZE[1], IMAGE_SIZE[0]))
        self.assertEqual(bytes(pixels.flatten().tolist()), image(5)[2:-2])
        self.assertEqual(png_size(self.path("plot.png"))[0], 1000)
        self.assertFalse([p for p in os.listdir(self.out) if p.endswith(".tmp")])

    def test_count_stops_after_that_many_records(self):
        stream = b"".join(telemetry(seq=k) for k in range(10))
        done = run_scope(["--layout", self.layout, "--file", self.stream_file(stream), "--count",
                          "4", "--csv", self.path("t.csv")])
        self.assertEqual(done.returncode, 0, done.stderr)
        with open(self.path("t.csv"), newline="") as f:
            self.assertEqual([r["seq"] for r in csv.DictReader(f)], ["0", "1", "2", "3"])

    def test_default_layout_is_the_builds(self):
        done = run_scope(["--file", self.stream_file(telemetry(seq=3)), "--print"])
        self.assertEqual(done.returncode, 0, done.stderr)
        self.assertRegex(done.stdout.decode(), r"^telemetry t_ms=[\d.]+ seq=3 in_circle=0 ")

    def test_interrupted_from_standard_input_writes_whole_files(self):
        """Ctrl-C ends the reading of a pipe with every record so far in the CSV file."""
        csv_path = self.path("t.csv")
        with subprocess.Popen([sys.executable, str(SCOPE), "--layout", self.layout, "--print",
                               "--csv", csv_path], stdin=subprocess.PIPE,
                              stdout=subprocess.PIPE, stderr=subprocess.PIPE) as scope:
            try:
                scope.stdin.write(b"\xaa" + b"".join(telemetry(seq=k) for k in range(5))
                                  + telemetry(seq=5)[:20])
                scope.stdin.flush()
                for k in range(5):
                    self.assertIn(f" seq={k} ".encode(), scope.stdout.readline())
                self.assertNotIn("t.csv", os.listdir(self.out))
                scope.send_signal(signal.SIGINT)
                scope.wait(timeout=TOOL_TIMEOUT_S)  # standard input still open: no end of input
                err = scope.stderr.read()
            finally:
                scope.kill()
        self.assertEqual(scope.returncode, 128 + signal.SIGINT, err)
        self.assertIn(b"stopped: signal SIGINT", err)
        with open(csv_path, newline="") as f:
            self.assertEqual([r["seq"] for r in csv.DictReader(f)], [str(k) for k in range(5)])
        self.assertEqual(os.listdir(self.out), ["t.csv"])

    def test_readme_names_every_option(self):
        readme = (REPO_ROOT / "README.md").read_text()
        section = readme[readme.index("## The serial scope"):]
        section = section[:section.index("\n## ", 1)]
        for action in scope_parser()._actions:
            for option in action.option_strings:
                if option not in ("-h", "--help"):
                    with self.subTest(option=option):
                        self.assertIn(f"`{option}", section)


def frame_ends(stream, command):
    """The end offsets of the frames of one command that a clean decode finds (for times)."""
    decoder = FrameDecoder(layout(), ccd_lines=2, image_size=IMAGE_SIZE)
    items = decoder.feed(stream) + decoder.finish()
    kind = {0x03: "telemetry", 0x02: "ccd", 0x01: "image"}[command]
    return [i.end for i in items if i.kind == kind]


if __name__ == "__main__":
    unittest.main()
