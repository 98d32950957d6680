"""The car's serial frames, byte by byte: command byte C, its complement 0xFF - C, the payload,
the complement again and C. There is no length field and no checksum, and a payload is sent as it
is in memory, so it may hold marker bytes itself.

A `Framer` is configured with the payload length of each command it accepts. It takes a frame
only when the start marker, that many payload bytes and the end marker are all in place; at any
other byte it skips one byte and looks again, which is how it finds its way back after noise, a
cut frame or a wrong length (for the rare frame in place that overlaps another, see `Framer`).
Skipped printable text that ends in a newline (the firmware's assertion messages go out on the
same line) comes out as `Text`.
"""
import collections
from dataclasses import dataclass, field

# The commands of the frames (the firmware's PC assistant senders).
IMAGE = 0x01  # zelt_sendimg
CCD = 0x02  # zelt_sendccd
VARIABLES = 0x03  # zelt_sendware: the telemetry record
# Bytes of a frame besides its payload: two marker bytes at each end.
OVERHEAD = 4

# A skipped run of at least this many printable characters ended by a newline is a text line.
# Shorter runs are what random noise makes between two of its newline bytes.
TEXT_MIN_CHARS = 3
# A text line keeps at most this many characters, the rest up to its newline dropped: a stream of
# printable bytes without a newline (a wrong baud rate, a binary dump) holds no more than this.
TEXT_MAX_CHARS = 256
_PRINTABLE = frozenset(range(0x20, 0x7F)) | {0x09, 0x0D}


def complement(command):
    return 0xFF - command


@dataclass(frozen=True)
class RawFrame:
    """One frame: its command, its payload, where it starts in the stream (`offset`, bytes since
    the first byte fed) and the time given with the piece of the stream its last byte came in
    (it may be reported later, when bytes after it decide)."""

    command: int
    payload: bytes
    offset: int
    t_ms: float | None

    @property
    def end(self):
        """The stream offset just past the frame."""
        return self.offset + len(self.payload) + OVERHEAD


@dataclass(frozen=True)
class Text:
    """A line of text between frames (without its newline and carriage returns, its first
    TEXT_MAX_CHARS characters), from `offset` to `end` (just past its newline), timed by its
    newline."""

    text: str
    offset: int
    end: int
    t_ms: float | None
    kind = "text"


@dataclass
class Counters:
    bytes_in: int = 0  # bytes fed
    frames: dict = field(default_factory=dict)  # command -> frames taken
    frame_bytes: int = 0  # bytes inside the frames taken, markers included
    skipped_bytes: int = 0  # bytes that belong to no frame taken (text lines included)
    bad_end_markers: int = 0  # start markers whose end marker was not in place
    overlapped: int = 0  # frames in place dropped for another that overlaps them (see Framer)
    incomplete: int = 0  # start markers still waiting for their frame's end at finish()
    text_lines: int = 0

    def pending(self):
        """Bytes fed that are neither in a frame nor skipped yet (waiting for more)."""
        return self.bytes_in - self.frame_bytes - self.skipped_bytes


# What a look at one position found (besides the end offset of a frame that is in place).
_NONE = "none"  # no start marker there
_WAIT = "wait"  # more bytes decide
_BAD_END = "bad end"  # a start marker, but not its end marker where the length puts it
_CUT = "cut"  # a start marker, and the stream ended before its frame could


class Framer:
    """Finds frames in a byte stream fed in pieces of any size.

    lengths: {command: payload length} of the frames to accept; other commands are noise.
    feed(data, t_ms) returns the RawFrame and Text items that `data` completed or decided, in
    stream order, each timed by the t_ms of the piece that held its last byte; finish() ends the
    stream: a frame still missing bytes is given up (counted as incomplete) and the bytes after
    its start are looked through as usual.

    A frame in place could also be the chance meeting of a stray start marker (noise, or a
    frame cut short by lost bytes) and payload bytes of the true frame after it that look like
    an end marker (a wire reading of 1020 is FC 03). So a frame in place is taken at once when no
    other frame in place (or still to be decided) starts inside it; when one does, it is taken if
    the start marker of a next frame follows it (or the stream ends with it), or if none of the
    others is followed so; else it is dropped for that other frame. A frame's own last byte
    could be the start of such another frame, so a frame is decided once the byte after it has
    come (the two of a start marker when others start inside it), or at finish().
    """

    def __init__(self, lengths):
        self.lengths = dict(lengths)
        for command, length in self.lengths.items():
            if not 0 < command < 0x80:
                raise ValueError(f"command {command} is not a frame command")
            if length < 0:
                raise ValueError(f"payload length {length} of command {command} is negative")
        self.counters = Counters(frames={command: 0 for command in self.lengths})
        self._buf = bytearray()
        self._base = 0  # stream offset of _buf[0]
        self._times = collections.deque()  # (stream offset just past a piece fed, its t_ms)
        self._text = bytearray()  # printable bytes skipped since the last other byte
        self._text_offset = 0

    def feed(self, data, t_ms=None):
        self._buf += data
        self.counters.bytes_in += len(data)
        if data:
            self._times.append((self.counters.bytes_in, t_ms))
        return self._scan(final=False)

    def finish(self):
        out = self._scan(final=True)
        self._text.clear()  # a line without its newline is not taken
        return out

    def _time_of(self, offset):
        """The t_ms of the piece that held the byte at this stream offset."""
        times = self._times
        while times[0][0] <= offset:
            times.popleft()
        return times[0][1]

    def _look(self, i, final):
        """What is at _buf[i]: _NONE, _WAIT, _BAD_END, _CUT, or the end offset of a frame."""
        buf, n = self._buf, len(self._buf)
        command = buf[i]
        length = self.lengths.get(command)
        if length is None:
            return _NONE
        if i + 1 >= n:
            return _NONE if final else _WAIT
        if buf[i + 1] != complement(command):
            return _NONE
        end = i + length + OVERHEAD
        if end > n:
            return _CUT if final else _WAIT
        if buf[end - 2] == complement(command) and buf[end - 1] == command:
            return end
        return _BAD_END

    def _followed(self, end, final):
        """Whether a frame ending at `end` is followed by a start marker (or ends the stream)."""
        buf, n = self._buf, len(self._buf)
        if end >= n:
            return True if final else _WAIT
        command = buf[end]
        if command not in self.lengths:
            return False
        if end + 1 >= n:
            return False if final else _WAIT
        return buf[end + 1] == complement(command)

    def _overlapped(self, i, end, final):
        """For a frame in place at i: whether to drop it for another that overlaps it."""
        others, undecided = [], False
        for j in range(i + 1, end):
            other = self._look(j, final)
            if other is _WAIT:
                undecided = True
            elif isinstance(other, int):
                others.append(other)
        if not others and not undecided:
            return False
        followed = self._followed(end, final)
        if followed is not False:
            return _WAIT if followed is _WAIT else False
        if undecided:
            return _WAIT
        for other in others:
            followed = self._followed(other, final)
            if followed is not False:
                return followed
        return False

    def _scan(self, final):
        out = []
        buf, counters = self._buf, self.counters
        i, n = 0, len(buf)
        while i < n:
            found = self._look(i, final)
            if found is _WAIT:
                break
            if isinstance(found, int):
                drop = self._overlapped(i, found, final)
                if drop is _WAIT:
                    break
                if not drop:
                    self._text.clear()
                    command = buf[i]
                    out.append(RawFrame(command, bytes(buf[i + 2:found - 2]), self._base + i,
                                        self._time_of(self._base + found - 1)))
                    counters.frames[command] += 1
                    counters.frame_bytes += found - i
                    i = found
                    continue
                counters.overlapped += 1
            elif found is _BAD_END:
                counters.bad_end_markers += 1
            elif found is _CUT:
                counters.incomplete += 1
            self._skip(buf[i], self._base + i, out)
            i += 1
        del buf[:i]
        self._base += i
        return out

    def _skip(self, byte, offset, out):
        self.counters.skipped_bytes += 1
        if byte == 0x0A:
            line = self._text.replace(b"\r", b"")
            if len(line) >= TEXT_MIN_CHARS:
                out.append(Text(line.decode("ascii"), self._text_offset, offset + 1,
                                self._time_of(offset)))
                self.counters.text_lines += 1
            self._text.clear()
        elif byte in _PRINTABLE:
            if not self._text:
                self._text_offset = offset
            if len(self._text) < TEXT_MAX_CHARS:
                self._text.append(byte)
        else:
            self._text.clear()
