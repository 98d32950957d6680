"""tools/scope: the car's serial frames read from a port, a file or standard input, decoded, and
recorded, printed or plotted. Every option is checked before anything is opened or written; a
refused one ends with status 2 and a message naming it."""
import argparse
import math
import os
import signal
import sys
import time
from pathlib import Path

from whole_file import place_problem

from .decoder import CCD_LINE_PIXELS, CCD_MAX_LINES, FrameDecoder
from .layout import Layout, LayoutError, float32_text
from .live_plot import CCD_CHANNEL, IMAGE_CHANNEL, LivePlot, PlotError
from .outputs import TIME_COLUMN, CcdCsv, ImageDir, TelemetryCsv
from .sources import EndOfInput, FileSource, PortSource, SourceError, StdinSource

REPO_ROOT = Path(__file__).resolve().parent.parent.parent
DEFAULT_LAYOUT = REPO_ROOT / "build" / "host" / "telemetry_layout.json"
DEFAULT_KEA_SIM = REPO_ROOT / "build" / "host" / "Sim" / "kea_sim"
# UART0's line: 8 data bits, no parity, 1 stop bit, so 10 bits a byte.
BITS_PER_BYTE = 10
DEFAULT_BAUD = 115200
DEFAULT_WINDOW_S = 10.0
MAX_IMAGE_SIDE = 4096
MAX_IMAGE_BYTES = 1 << 20

DESCRIPTION = __doc__.split("\n\n")[0] + f"""

Frames are found by their markers and lengths: a variable-data frame (command 3) of the telemetry
layout's size holds one telemetry record, a line-sensor frame (command 2) --ccd-lines lines of
{CCD_LINE_PIXELS} pixels, an image frame (command 1) the --image size. Bytes in no such frame are skipped and
counted; text lines among them (the firmware's assertion messages) are shown.

Times (the t_ms column): for a port or standard input, milliseconds of the host's clock since
the scope started when the frame's last byte arrived; for a file, the time its bytes up to the
frame's end take on the line at --baud.

  scope --port /dev/ttyUSB0 --csv run.csv --plot --channels tilt,dir_err,balance_out
  kea_sim --pty ...   then   scope --port /dev/pts/N --csv run.csv
  kea_sim --scenario s.scn > uart.bin; scope --file uart.bin --csv run.csv
  scope --port /dev/ttyUSB0 --web 8080     (then http://127.0.0.1:8080/ in a browser)

Exit status: 0 at the end of the input (or --count, --seconds, the plot window closed), 128 + the
signal after Ctrl-C, SIGTERM or SIGHUP (the files are written all the same), 1 when an output
could not be written, 2 when an option is refused."""


class UsageError(Exception):
    def __init__(self, option, text):
        super().__init__(f"argument {option}: {text}")


class Once(argparse.Action):
    """An option that may be given once: a second value would silently replace the first."""

    def __call__(self, parser, namespace, values, option_string=None):
        if getattr(namespace, f"_seen_{self.dest}", False):
            parser.error(f"argument {option_string}: given twice")
        setattr(namespace, f"_seen_{self.dest}", True)
        setattr(namespace, self.dest, True if self.nargs == 0 else values)


def whole(low, high):
    def parse(text):
        try:
            value = int(text, 10)
        except ValueError:
            raise argparse.ArgumentTypeError(f"{text!r} is not a whole number") from None
        if not low <= value <= high:
            raise argparse.ArgumentTypeError(f"{value} is not in {low}..{high}")
        return value

    return parse


def number(low, high, low_open=False):
    def parse(text):
        try:
            value = float(text)
        except ValueError:
            raise argparse.ArgumentTypeError(f"{text!r} is not a number") from None
        if not math.isfinite(value):
            raise argparse.ArgumentTypeError(f"{text!r} is not a finite number")
        if value < low or (low_open and value == low) or value > high:
            raise argparse.ArgumentTypeError(
                f"{text} is not in {low}{' (excluded)' if low_open else ''}..{high}")
        return value

    return parse


def image_size(text):
    parts = text.lower().split("x")
    if len(parts) != 2:
        raise argparse.ArgumentTypeError(f"{text!r} is not WxH (as 80x60)")
    side = whole(1, MAX_IMAGE_SIDE)
    width, height = side(parts[0]), side(parts[1])
    if width * height > MAX_IMAGE_BYTES:
        raise argparse.ArgumentTypeError(f"{width}x{height} is more than {MAX_IMAGE_BYTES} bytes")
    return width, height


def channel_list(text):
    names = [n.strip() for n in text.split(",")]
    if not all(names):
        raise argparse.ArgumentTypeError(f"{text!r} has an empty name")
    if len(set(names)) != len(names):
        raise argparse.ArgumentTypeError(f"{text!r} names a channel twice")
    return names


def parser():
    p = argparse.ArgumentParser(prog="scope", description=DESCRIPTION,
                                formatter_class=argparse.RawDescriptionHelpFormatter)
    src = p.add_argument_group("the bytes (standard input when neither is given)")
    src.add_argument("--port", action=Once, metavar="DEV",
                     help="a serial port: a USB serial adapter (/dev/ttyUSB0) or the path "
                          "kea_sim --pty prints")
    src.add_argument("--file", action=Once, metavar="FILE",
                     help="a recorded byte stream ('-': standard input)")
    src.add_argument("--baud", action=Once, type=whole(50, 4_000_000), default=DEFAULT_BAUD,
                     metavar="N", help="the port's bit rate, 50..4000000; for a file, the rate "
                                       "its times are counted at (default 115200)")
    frames = p.add_argument_group("the frames")
    frames.add_argument("--layout", action=Once, metavar="FILE",
                        help="the telemetry record's layout (default build/host/"
                             "telemetry_layout.json of the tree, else what build/host/Sim/kea_sim "
                             "--telemetry-layout prints)")
    frames.add_argument("--ccd-lines", action=Once, type=whole(0, CCD_MAX_LINES), default=1,
                        metavar="N", help=f"{CCD_LINE_PIXELS}-pixel lines in a line-sensor "
                                          "frame: 1 (one sensor's buffer, the default), 2 (left "
                                          "then right), 0 (no line-sensor frames)")
    frames.add_argument("--image", action=Once, type=image_size, metavar="WxH",
                        help=f"take image frames of W x H bytes (a byte a pixel, row by row; "
                             f"1..{MAX_IMAGE_SIDE} a side, at most {MAX_IMAGE_BYTES} bytes)")
    out = p.add_argument_group("outputs")
    out.add_argument("--csv", action=Once, metavar="FILE",
                     help=f"a row per telemetry frame: {TIME_COLUMN}, then the layout's fields")
    out.add_argument("--ccd-csv", action=Once, metavar="FILE",
                     help=f"a row per line-sensor line: {TIME_COLUMN}, line, "
                          f"p0..p{CCD_LINE_PIXELS - 1}")
    out.add_argument("--image-dir", action=Once, metavar="DIR",
                     help="each image as DIR/image_NNNNNN.png (needs --image)")
    out.add_argument("--print", action=Once, nargs=0, default=False,
                     help="each frame and text line as a line on standard output")
    out.add_argument("--plot", action=Once, nargs=0, default=False,
                     help="plot live: the newest --window seconds of the --channels")
    out.add_argument("--plot-png", action=Once, metavar="FILE",
                     help="the plot as it stands at the end, as a PNG (no display needed)")
    out.add_argument("--channels", action=Once, type=channel_list, metavar="A,B,...",
                     help=f"what the plot shows: telemetry fields, '{CCD_CHANNEL}' (the newest "
                          f"line-sensor frame), '{IMAGE_CHANNEL}' (the newest image) (default: "
                          "the layout's float fields)")
    out.add_argument("--web", action=Once, type=whole(0, 65535), metavar="PORT",
                     help="the dashboard's page on http://127.0.0.1:PORT/ (0: any free port), "
                          "the telemetry plotted live; it stays up after the input ends, until "
                          "Ctrl-C")
    out.add_argument("--window", action=Once, type=number(0.1, 3600), metavar="S",
                     help=f"seconds of the plot's time axis, 0.1..3600 (default "
                          f"{DEFAULT_WINDOW_S:g})")
    stop = p.add_argument_group("stopping (else at the end of the input or on Ctrl-C)")
    stop.add_argument("--count", action=Once, type=whole(1, 10**9), metavar="N",
                      help="stop after N telemetry frames (1..10^9)")
    stop.add_argument("--seconds", action=Once, type=number(0, 10**6, low_open=True),
                      metavar="S", help="stop after S seconds of the host's clock, 0 < S <= "
                                        "10^6 (a port or standard input)")
    return p


def load_layout(opts):
    try:
        if opts.layout is not None:
            return Layout.load(opts.layout)
        if DEFAULT_LAYOUT.is_file():
            return Layout.load(DEFAULT_LAYOUT)
        if DEFAULT_KEA_SIM.is_file():
            return Layout.from_kea_sim(DEFAULT_KEA_SIM)
    except LayoutError as e:
        raise UsageError("--layout", str(e)) from None
    raise UsageError("--layout", f"no layout: neither {DEFAULT_LAYOUT} nor {DEFAULT_KEA_SIM} "
                                 "is there (build the host: cmake --build --preset host), and "
                                 "no --layout FILE was given")


def check_output_place(option, path):
    problem = place_problem(path)
    if problem:
        raise UsageError(option, problem)


def check(opts, layout):
    """The checks between options, and those of the files named, before anything is opened."""
    if opts.port is not None and opts.file is not None:
        raise UsageError("--port", "give --port or --file, not both")
    live = opts.file is None or opts.file == "-"
    if opts.seconds is not None and not live:
        raise UsageError("--seconds", "a file is read at once: --count N stops after N frames")
    if opts.image_dir is not None:
        if opts.image is None:
            raise UsageError("--image-dir", "needs --image WxH, the size of the image frames")
        if not os.path.isdir(opts.image_dir):
            raise UsageError("--image-dir", f"{opts.image_dir} is not a directory")
        if not os.access(opts.image_dir, os.W_OK):
            raise UsageError("--image-dir", f"{opts.image_dir} cannot be written")
    if opts.ccd_csv is not None and opts.ccd_lines == 0:
        raise UsageError("--ccd-csv", "--ccd-lines 0 takes no line-sensor frames")
    for option, path in (("--csv", opts.csv), ("--ccd-csv", opts.ccd_csv),
                         ("--plot-png", opts.plot_png)):
        if path is not None:
            check_output_place(option, path)
    named = [(o, p) for o, p in (("--csv", opts.csv), ("--ccd-csv", opts.ccd_csv),
                                 ("--plot-png", opts.plot_png)) if p is not None]
    for k, (option, path) in enumerate(named):
        for other, other_path in named[:k]:
            if os.path.abspath(path) == os.path.abspath(other_path):
                raise UsageError(option, f"{path} is also {other}'s file")
    if opts.csv is not None and TIME_COLUMN in layout.names:
        raise UsageError("--csv", f"the layout has a field named {TIME_COLUMN}, the time column")
    plotting = opts.plot or opts.plot_png is not None
    for option, value in (("--channels", opts.channels), ("--window", opts.window)):
        if value is not None and not plotting:
            raise UsageError(option, "needs --plot or --plot-png")
    if opts.channels is None:
        opts.channels = [f.name for f in layout.fields if f.is_float] or layout.names[:1]
    for name in opts.channels:
        if name == CCD_CHANNEL and opts.ccd_lines == 0:
            raise UsageError("--channels", f"'{CCD_CHANNEL}' with --ccd-lines 0")
        if name == IMAGE_CHANNEL and opts.image is None:
            raise UsageError("--channels", f"'{IMAGE_CHANNEL}' needs --image WxH")
        if name in (CCD_CHANNEL, IMAGE_CHANNEL):
            if name in layout.names:
                raise UsageError("--channels", f"'{name}' is both a field and a picture")
            continue
        if name not in layout.names:
            raise UsageError("--channels", f"no field {name!r} in the layout (fields: "
                                           f"{', '.join(layout.names)})")
    if opts.window is None:
        opts.window = DEFAULT_WINDOW_S
    return live


def open_source(opts):
    try:
        if opts.port is not None:
            return PortSource(opts.port, opts.baud)
        if opts.file is not None and opts.file != "-":
            return FileSource(opts.file)
    except SourceError as e:
        raise UsageError("--port" if opts.port is not None else "--file", str(e)) from None
    if opts.file is None and os.isatty(0):
        raise UsageError("--port", "no --port or --file, and standard input is a terminal")
    return StdinSource()


class Signals:
    """Ctrl-C, SIGTERM and SIGHUP end the reading at the next poll, outputs written."""

    def __init__(self):
        self.signum = 0
        for s in (signal.SIGINT, signal.SIGTERM, signal.SIGHUP):
            signal.signal(s, self._caught)

    def _caught(self, signum, frame):
        self.signum = signum


class SeqCounter:
    """How many control cycles the telemetry's sequence numbers spanned (modulo 65536)."""

    def __init__(self):
        self.first = self.last = None
        self.cycles = 0

    def add(self, seq):
        if self.first is None:
            self.first, self.cycles = seq, 1
        else:
            self.cycles += (seq - self.last) % 65536
        self.last = seq


def describe(item, t_ms):
    if item.kind == "telemetry":
        return f"telemetry {TIME_COLUMN}={t_ms:.3f} " + " ".join(
            f"{k}={float32_text(v) if isinstance(v, float) else v}"
            for k, v in item.values.items())
    if item.kind == "ccd":
        lines = " ".join(f"line{k}=min:{min(line)},max:{max(line)},mean:"
                         f"{sum(line) / len(line):.1f}" for k, line in enumerate(item.lines))
        return f"ccd {TIME_COLUMN}={t_ms:.3f} {lines}"
    if item.kind == "image":
        return f"image {TIME_COLUMN}={t_ms:.3f} {item.width}x{item.height}"
    return f"text {item.text}"


def run(opts, layout, live, source, signals):
    decoder = FrameDecoder(layout, opts.ccd_lines or None, opts.image)
    outputs, plot = [], None

    def refuse(option, text):
        for o in outputs:
            o.abort()
        source.close()
        raise UsageError(option, text)

    def opened(option, make):
        try:
            outputs.append(make())
        except OSError as e:
            refuse(option, f"cannot write: {e}")
        return outputs[-1]

    csv_out = opened("--csv", lambda: TelemetryCsv(opts.csv, layout)) if opts.csv else None
    ccd_out = opened("--ccd-csv", lambda: CcdCsv(opts.ccd_csv)) if opts.ccd_csv else None
    images = ImageDir(opts.image_dir) if opts.image_dir else None
    if opts.plot or opts.plot_png:
        try:
            plot = LivePlot(layout, opts.channels, opts.window, opts.plot, f"scope: {source.name}")
        except PlotError as e:
            refuse("--plot", str(e))

    web = None
    if opts.web is not None:
        try:  # only the dashboard needs the WebSocket library
            from .web import WebDashboard, WebError
        except ImportError as e:
            refuse("--web", f"needs python3-websockets ({e}; make deps installs it)")
        web = WebDashboard(opts.web, layout.description, source.name)
        try:
            port = web.start()
        except WebError as e:
            refuse("--web", str(e))
        print(f"scope: dashboard: http://127.0.0.1:{port}/", file=sys.stderr, flush=True)

    seq = SeqCounter() if "seq" in layout.names else None
    rows = 0
    start = time.monotonic()
    elapsed_ms = lambda: (time.monotonic() - start) * 1000.0  # noqa: E731
    byte_ms = BITS_PER_BYTE * 1000.0 / opts.baud
    reason, counted_out, stdout_closed = None, False, False

    def take(items):
        nonlocal rows, counted_out, stdout_closed
        for item in items:
            t_ms = (item.t_ms if live else item.end * byte_ms) if item.kind != "text" else 0.0
            if item.kind == "telemetry":
                if counted_out:
                    continue
                rows += 1
                if csv_out:
                    csv_out.write(t_ms, item.values)
                if plot:
                    plot.add(t_ms / 1000.0, item.values)
                if web:
                    web.publish(t_ms, item.values)
                if seq:
                    seq.add(item.values["seq"])
                counted_out = opts.count is not None and rows >= opts.count
            elif item.kind == "ccd":
                if ccd_out:
                    ccd_out.write(t_ms, item)
                if plot:
                    plot.add_profile(item)
            elif item.kind == "image":
                if images:
                    images.write(item)
                if plot:
                    plot.add_image(item)
            if opts.print and not stdout_closed:
                try:
                    print(describe(item, t_ms), flush=live)
                except BrokenPipeError:  # the reader went away (scope --print | head)
                    os.dup2(os.open(os.devnull, os.O_WRONLY), sys.stdout.fileno())
                    stdout_closed = True
            elif item.kind == "text":
                print(f"scope: text from the car: {item.text}", file=sys.stderr, flush=True)

    try:
        while True:
            if signals.signum:
                reason = f"signal {signal.Signals(signals.signum).name}"
                break
            try:
                data = source.read()
            except EndOfInput as e:
                reason = e.reason
                break
            take(decoder.feed(data, elapsed_ms()))
            if counted_out:
                reason = f"{opts.count} telemetry frames"
                break
            if stdout_closed:
                reason = "standard output was closed"
                break
            if opts.seconds is not None and elapsed_ms() >= opts.seconds * 1000.0:
                reason = f"{opts.seconds:g} s"
                break
            if plot and not plot.update():
                reason = "the plot window was closed"
                break
        if not counted_out:
            take(decoder.finish())
        for o in outputs:
            o.commit()
        if opts.plot_png:
            plot.save(opts.plot_png)
    except OSError as e:
        for o in outputs:
            o.abort()
        print(f"scope: cannot write: {e}", file=sys.stderr)
        return 1
    except BaseException:
        for o in outputs:
            o.abort()
        raise
    finally:
        source.close()

    summary(decoder, source, reason, elapsed_ms() / 1000.0, rows, seq, opts)
    if web:
        web.end(reason)
        if not signals.signum:
            print("scope: the input ended; the dashboard stays up until Ctrl-C", file=sys.stderr,
                  flush=True)
            while not signals.signum:
                time.sleep(0.1)
        web.close()
    if plot and opts.plot and not signals.signum and reason != "the plot window was closed":
        signal.signal(signal.SIGINT, signal.SIG_DFL)  # the files are written: Ctrl-C just quits
        plot.keep_open()
    return 128 + signals.signum if signals.signum else 0


def summary(decoder, source, reason, seconds, rows, seq, opts):
    c = decoder.counters
    names = {"telemetry": "telemetry", "ccd": "line-sensor", "image": "image"}
    frames = ", ".join(f"{decoder.frames(kind)} {names[kind]}" for kind in decoder.kinds)
    lines = [f"scope: {c.bytes_in} bytes from {source.name} in {seconds:.2f} s; stopped: {reason}",
             f"  frames: {frames}; {c.text_lines} text lines",
             f"  skipped {c.skipped_bytes} bytes; {c.bad_end_markers} start markers without "
             f"their end marker, {c.overlapped} frames dropped for one overlapping them, "
             f"{c.incomplete} cut off by the end"]
    recorded = f"  {rows} telemetry records"
    if opts.csv:
        recorded += f" in {opts.csv}"
    if seq and seq.first is not None:
        recorded += f"; seq {seq.first}..{seq.last}: {rows} records over {seq.cycles} cycles"
    lines.append(recorded)
    print("\n".join(lines), file=sys.stderr)


def main(argv=None):
    p = parser()
    opts = p.parse_args(argv)
    signals = Signals()
    try:
        layout = load_layout(opts)
        live = check(opts, layout)
        source = open_source(opts)
        return run(opts, layout, live, source, signals)
    except UsageError as e:
        p.print_usage(sys.stderr)
        print(f"scope: error: {e}", file=sys.stderr)
        return 2
