"""The telemetry record's layout, as the host build describes it (build/host/telemetry_layout.json,
or `kea_sim --telemetry-layout`): its size, the frame command it travels in, and each field's
name, type, offset and unit. The record is defined once in the firmware (App/Inc/telemetry.h);
everything here is read from the description, nothing about the record is assumed."""
import json
import math
import re
import struct
import subprocess
from dataclasses import dataclass

from . import framing

# The description's type names and their struct codes.
TYPES = {"float32": "f", "int8": "b", "uint8": "B", "int16": "h", "uint16": "H", "int32": "i",
         "uint32": "I"}
_BYTE_ORDERS = {"little": "<", "big": ">"}
_NAME = re.compile(r"[A-Za-z_][A-Za-z0-9_]*\Z")
# A record larger than this cannot be a telemetry record of a 16 KB-RAM controller.
MAX_SIZE = 4096


class LayoutError(ValueError):
    pass


@dataclass(frozen=True)
class Field:
    name: str
    type: str
    offset: int
    size: int
    unit: str
    meaning: str

    @property
    def is_float(self):
        return self.type.startswith("float")


class Layout:
    """A checked layout. `decode(payload)` gives {name: number} in the fields' order."""

    def __init__(self, description, source="the layout"):
        self.description = description  # as read: what a dashboard's hello message carries
        self.source = source

        def fail(what):
            raise LayoutError(f"{source}: {what}")

        if not isinstance(description, dict):
            fail("not a JSON object")
        size = description.get("size")
        if not _whole(size) or not 0 < size <= MAX_SIZE:
            fail(f"size {size!r} is not a whole number of bytes from 1 to {MAX_SIZE}")
        if description.get("command") != framing.VARIABLES:
            fail(f"command {description.get('command')!r} is not the variable-data frame's "
                 f"({framing.VARIABLES})")
        order = description.get("byte_order")
        if order not in _BYTE_ORDERS:
            fail(f"byte_order {order!r} is not one of {', '.join(_BYTE_ORDERS)}")
        fields = description.get("fields")
        if not isinstance(fields, list) or not fields:
            fail("no fields")
        self.size = size
        self.command = framing.VARIABLES
        self.fields = []
        taken = bytearray(size)
        for k, f in enumerate(fields):
            if not isinstance(f, dict):
                fail(f"field {k} is not an object")
            name, kind, offset, width = f.get("name"), f.get("type"), f.get("offset"), f.get("size")
            where = f"field {k} ({name!r})"
            if not isinstance(name, str) or not _NAME.match(name):
                fail(f"{where}: the name is not an identifier")
            if kind not in TYPES:
                fail(f"{where}: type {kind!r} is not one of {', '.join(TYPES)}")
            if width != struct.calcsize(TYPES[kind]):
                fail(f"{where}: size {width!r} is not the size of a {kind}")
            if not _whole(offset) or not 0 <= offset <= size - width:
                fail(f"{where}: offset {offset!r} does not put it inside the {size} bytes")
            if any(taken[offset:offset + width]):
                fail(f"{where}: overlaps another field")
            if name in self.names:
                fail(f"{where}: a second field of that name")
            taken[offset:offset + width] = b"\x01" * width
            unit, meaning = f.get("unit", ""), f.get("meaning", "")
            if not isinstance(unit, str) or not isinstance(meaning, str):
                fail(f"{where}: unit and meaning must be text")
            self.fields.append(Field(name, kind, offset, width, unit, meaning))
        # One struct over the whole record, the fields in offset order, gaps as pad bytes.
        by_offset = sorted(range(len(self.fields)), key=lambda k: self.fields[k].offset)
        codes, at = [_BYTE_ORDERS[order]], 0
        for k in by_offset:
            f = self.fields[k]
            codes.append(f"{f.offset - at}x" if f.offset > at else "")
            codes.append(TYPES[f.type])
            at = f.offset + f.size
        codes.append(f"{size - at}x" if size > at else "")
        self._struct = struct.Struct("".join(codes))
        self._order = by_offset

    @property
    def names(self):
        return [f.name for f in self.fields]

    def field(self, name):
        for f in self.fields:
            if f.name == name:
                return f
        raise KeyError(name)

    def decode(self, payload):
        if len(payload) != self.size:
            raise ValueError(f"a record is {self.size} bytes, not {len(payload)}")
        values = [None] * len(self.fields)
        for k, value in zip(self._order, self._struct.unpack(payload)):
            values[k] = value
        return dict(zip(self.names, values))

    def encode(self, values):
        """The record's bytes from {name: number}; missing fields are 0 (for tests and tools)."""
        ordered = [values.get(self.fields[k].name, 0) for k in self._order]
        return self._struct.pack(*ordered)

    @classmethod
    def from_json(cls, text, source="the layout"):
        try:
            description = json.loads(text)
        except (json.JSONDecodeError, UnicodeDecodeError) as e:
            raise LayoutError(f"{source}: not JSON ({e})") from None
        return cls(description, source)

    @classmethod
    def load(cls, path):
        try:
            with open(path, "rb") as f:
                text = f.read(1 << 20)
        except OSError as e:
            raise LayoutError(f"{path}: {e.strerror}") from None
        return cls.from_json(text, str(path))

    @classmethod
    def from_kea_sim(cls, kea_sim):
        """The layout the runner prints (kea_sim --telemetry-layout)."""
        try:
            done = subprocess.run([str(kea_sim), "--telemetry-layout"], capture_output=True,
                                  timeout=60, stdin=subprocess.DEVNULL)
        except (OSError, subprocess.TimeoutExpired) as e:
            raise LayoutError(f"{kea_sim} --telemetry-layout: {e}") from None
        if done.returncode != 0:
            raise LayoutError(f"{kea_sim} --telemetry-layout: exit status {done.returncode}")
        return cls.from_json(done.stdout, f"{kea_sim} --telemetry-layout")


def _whole(value):
    return isinstance(value, int) and not isinstance(value, bool)


def float32_text(value):
    """The shortest decimal text that reads back as the same float32, written as Python writes
    numbers (300.0, 0.1, 1e-05; 'nan', 'inf' as such)."""
    if not math.isfinite(value):
        return repr(value)
    for digits in range(1, 10):
        text = f"{value:.{digits}g}"
        try:
            if struct.unpack("<f", struct.pack("<f", float(text)))[0] == value:
                return repr(float(text))
        except OverflowError:  # rounded past the largest float32
            pass
    return repr(value)
