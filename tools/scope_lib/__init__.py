"""The decoder of the car's serial frames (UART0, 115200 baud 8N1), as a library.

    from scope_lib import FrameDecoder, Layout
    decoder = FrameDecoder(Layout.load("build/host/telemetry_layout.json"), ccd_lines=1,
                           image_size=None)
    for item in decoder.feed(data, t_ms):   # item.kind: telemetry, ccd, image or text; t_ms:
        ...                                 # the time of the piece its last byte came in
        ...
    decoder.finish()                        # at the end of the stream
    decoder.counters                        # bytes_in, frames, skipped_bytes, bad_end_markers, ...

framing: the frames on the wire (Framer); layout: the telemetry record's description; decoder:
typed frames; sources: ports, files, standard input; outputs: CSV and PNG files written whole;
live_plot: the matplotlib window; cli: tools/scope itself.
"""
from .decoder import CCD_LINE_PIXELS, CcdProfile, FrameDecoder, Image, Telemetry
from .framing import Counters, Framer, RawFrame, Text
from .layout import Layout, LayoutError

__all__ = ["CCD_LINE_PIXELS", "CcdProfile", "Counters", "FrameDecoder", "Framer", "Image",
           "Layout", "LayoutError", "RawFrame", "Telemetry", "Text"]
