"""Typed frames from the car's byte stream: the telemetry record by its layout, line-sensor
profiles, images and text lines, with the framer's counters. This is the decoder a program reads
a car with (tools/scope, a dashboard's server):

    decoder = FrameDecoder(Layout.load("build/host/telemetry_layout.json"))
    for item in decoder.feed(chunk, t_ms):      # as bytes arrive (t_ms: when); finish() at the end
        if item.kind == "telemetry": print(item.values["tilt"])
    decoder.counters                            # bytes in, frames, skipped, bad end markers
"""
from dataclasses import dataclass

from . import framing, png
from .framing import Text

# Pixels of one line-sensor line: the firmware's TSL1401_PIXELS (Board/Inc/TSL1401.h). The
# firmware keeps each sensor's line in a buffer of its own, so a line-sensor frame holds one line
# (zelt_sendccd of one buffer), or both, left then right, when a program copies them together.
CCD_LINE_PIXELS = 128
CCD_MAX_LINES = 2


@dataclass(frozen=True)
class Telemetry:
    values: dict  # {field name: number}, in the layout's order
    payload: bytes  # the record as it came
    offset: int
    end: int
    t_ms: float | None
    kind = "telemetry"


@dataclass(frozen=True)
class CcdProfile:
    lines: tuple  # one bytes object of CCD_LINE_PIXELS brightness values per line
    offset: int
    end: int
    t_ms: float | None
    kind = "ccd"


@dataclass(frozen=True)
class Image:
    width: int
    height: int
    pixels: bytes  # row by row, one brightness byte a pixel
    offset: int
    end: int
    t_ms: float | None
    kind = "image"

    def png(self):
        return png.grey(self.width, self.height, self.pixels)


class FrameDecoder:
    """layout: the telemetry record's Layout (variable-data frames of its size are taken);
    ccd_lines: lines per line-sensor frame (1 or 2; None: line-sensor frames not taken);
    image_size: (width, height) of image frames (None: image frames not taken)."""

    def __init__(self, layout, ccd_lines=1, image_size=None):
        self.layout = layout
        self.ccd_lines = ccd_lines
        self.image_size = image_size
        lengths = {framing.VARIABLES: layout.size}
        if ccd_lines is not None:
            if not 1 <= ccd_lines <= CCD_MAX_LINES:
                raise ValueError(f"{ccd_lines} lines per line-sensor frame (1 or 2)")
            lengths[framing.CCD] = ccd_lines * CCD_LINE_PIXELS
        if image_size is not None:
            width, height = image_size
            if width < 1 or height < 1:
                raise ValueError(f"image size {width}x{height}")
            lengths[framing.IMAGE] = width * height
        self._framer = framing.Framer(lengths)

    @property
    def counters(self):
        return self._framer.counters

    @property
    def kinds(self):
        """The kinds of frame taken: 'telemetry', then 'ccd' and 'image' when asked for."""
        return tuple(k for k, command in _COMMANDS.items() if command in self.counters.frames)

    def frames(self, kind):
        """Frames of one kind taken so far."""
        return self.counters.frames.get(_COMMANDS[kind], 0)

    def feed(self, data, t_ms=None):
        return [self._typed(item) for item in self._framer.feed(data, t_ms)]

    def finish(self):
        return [self._typed(item) for item in self._framer.finish()]

    def _typed(self, item):
        if isinstance(item, Text):
            return item
        where = dict(offset=item.offset, end=item.end, t_ms=item.t_ms)
        if item.command == framing.VARIABLES:
            return Telemetry(self.layout.decode(item.payload), item.payload, **where)
        if item.command == framing.CCD:
            p = item.payload
            lines = tuple(p[k:k + CCD_LINE_PIXELS] for k in range(0, len(p), CCD_LINE_PIXELS))
            return CcdProfile(lines, **where)
        width, height = self.image_size
        return Image(width, height, item.payload, **where)


_COMMANDS = {"telemetry": framing.VARIABLES, "ccd": framing.CCD, "image": framing.IMAGE}
