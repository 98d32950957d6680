"""What the scope writes: files written whole or not at all (tools/whole_file.py), the telemetry
and line-sensor CSV files and the image files."""
import csv
import os

from whole_file import WholeFile, write_whole

from .decoder import CCD_LINE_PIXELS
from .layout import float32_text

# The column of the receiving time, before the layout's fields.
TIME_COLUMN = "t_ms"


def _cell(value, is_float):
    return float32_text(value) if is_float else str(value)


class TelemetryCsv:
    """One row per telemetry frame: t_ms, then the layout's fields by name."""

    def __init__(self, path, layout):
        if TIME_COLUMN in layout.names:
            raise ValueError(f"the layout has a field named {TIME_COLUMN}, the time column's name")
        self._floats = [f.is_float for f in layout.fields]
        self._names = layout.names
        self._out = WholeFile(path)
        self._csv = csv.writer(self._out.file, lineterminator="\n")
        self._csv.writerow([TIME_COLUMN, *self._names])
        self.rows = 0

    def write(self, t_ms, values):
        self._csv.writerow([f"{t_ms:.3f}"] + [_cell(values[n], fl) for n, fl in
                                              zip(self._names, self._floats)])
        self.rows += 1

    def commit(self):
        self._out.commit()

    def abort(self):
        self._out.abort()


class CcdCsv:
    """One row per line of a line-sensor frame: t_ms, the line's index in its frame, pixels."""

    def __init__(self, path):
        self._out = WholeFile(path)
        self._csv = csv.writer(self._out.file, lineterminator="\n")
        self._csv.writerow([TIME_COLUMN, "line", *(f"p{k}" for k in range(CCD_LINE_PIXELS))])
        self.rows = 0

    def write(self, t_ms, profile):
        for k, line in enumerate(profile.lines):
            self._csv.writerow([f"{t_ms:.3f}", k, *line])
            self.rows += 1

    def commit(self):
        self._out.commit()

    def abort(self):
        self._out.abort()


class ImageDir:
    """Each image as DIR/image_NNNNNN.png, numbered from 1 in the order received."""

    def __init__(self, directory):
        self.directory = directory
        self.count = 0

    def write(self, image):
        self.count += 1
        write_whole(os.path.join(self.directory, f"image_{self.count:06d}.png"), image.png())
