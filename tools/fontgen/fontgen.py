#!/usr/bin/env python3
"""Writes the glyph tables and pictures of the display library and the panel drivers.

The art lives in text files beside this script. A file is a list of blocks; a block starts with
a line "@ <key> <description>" and is followed by the rows of its picture, top row first, one
character per pixel: '#' lit, '.' dark. Lines starting with ';' and empty lines are ignored. The
key of a glyph is its character code in decimal; a picture file holds one block.

    python3 tools/fontgen/fontgen.py            rewrite the tables in the source tree
    python3 tools/fontgen/fontgen.py --out DIR  write them under DIR instead (same relative paths)
    python3 tools/fontgen/fontgen.py --check    fail if the tables in the tree differ from the art

Only the standard library is used. The output is already in the tree's clang-format style.
"""

import argparse
import difflib
import pathlib
import sys
import tempfile

HERE = pathlib.Path(__file__).resolve().parent
ROOT = HERE.parents[1]
COMMAND = "python3 tools/fontgen/fontgen.py"
COLUMN_LIMIT = 100  # as in .clang-format


class ArtError(Exception):
    pass


class Art:
    """The blocks of one art file: key -> list of rows, each row a list of 0/1."""

    def __init__(self, name, width, height):
        self.path = HERE / name
        self.name = name
        self.width = width
        self.height = height
        self.blocks = {}
        self.descriptions = {}
        self._read()

    def _fail(self, line_no, message):
        raise ArtError(f"{self.path.relative_to(ROOT)}:{line_no}: {message}")

    def _read(self):
        key = None
        start = 0
        rows = []

        def close():
            if key is not None and len(rows) != self.height:
                self._fail(start, f"block {key} has {len(rows)} rows, expected {self.height}")

        for line_no, raw in enumerate(self.path.read_text(encoding="utf-8").splitlines(), 1):
            line = raw.rstrip()
            if not line or line.startswith(";"):
                continue
            if line.startswith("@"):
                close()
                fields = line[1:].split(None, 1)
                if not fields:
                    self._fail(line_no, "a block header needs a key")
                key = fields[0]
                if key.isdigit():
                    key = int(key)
                if key in self.blocks:
                    self._fail(line_no, f"block {key} is drawn twice")
                description = fields[1].strip() if len(fields) > 1 else ""
                if description.endswith("\\"):
                    self._fail(line_no, "a description may not end with a backslash")
                self.descriptions[key] = description
                self.blocks[key] = rows = []
                start = line_no
                continue
            if key is None:
                self._fail(line_no, "pixel row before the first block header")
            if len(line) != self.width or set(line) - set("#."):
                self._fail(line_no, f"a row is {self.width} characters of '#' and '.'")
            if len(rows) == self.height:
                self._fail(line_no, f"block {key} has more than {self.height} rows")
            rows.append([1 if c == "#" else 0 for c in line])
        close()

    def glyphs(self, first, last):
        missing = [code for code in range(first, last + 1) if code not in self.blocks]
        if missing:
            raise ArtError(f"{self.path.relative_to(ROOT)}: no glyph for codes {missing}")
        return [(code, self.blocks[code], self.descriptions[code])
                for code in range(first, last + 1)]

    def picture(self, key):
        if key not in self.blocks:
            raise ArtError(f"{self.path.relative_to(ROOT)}: no block {key}")
        return self.blocks[key]


def hexes(values):
    return ", ".join(f"0x{v:02X}" for v in values) + ","


def row_bytes(rows):
    """Library format: one byte per row, bit 7 the leftmost pixel."""
    out = []
    for row in rows:
        byte = 0
        for column, bit in enumerate(row):
            byte |= bit << (7 - column)
        out.append(byte)
    return out


def page_bytes(rows, page, columns):
    """Panel format: the column bytes of one page (8 rows), bit 0 the top row."""
    out = []
    for column in range(columns):
        byte = 0
        for bit in range(8):
            y = page * 8 + bit
            if y < len(rows) and column < len(rows[y]) and rows[y][column]:
                byte |= 1 << bit
        out.append(byte)
    return out


def header(sources, *notes):
    return [
        f"// Generated from tools/fontgen/{', '.join(sources)}; do not edit by hand.",
        f"// Change the art there and run: {COMMAND}",
        *notes,
        "",
    ]


def library_fonts(small, large):
    files = {}
    lines = header([small.name], "// 6 x 8 library font, codes 32..137: eight rows per glyph, "
                   "top row first, bit 7 leftmost.")
    lines += ['#include "TAVI_Fonts.h"', "", "const u8 _Font6x8[FONT6X8_GLYPHS * 8] = {"]
    for code, rows, description in small.glyphs(32, 137):
        lines.append(f"    {hexes(row_bytes(rows))}  // {code} {description}")
    lines.append("};")
    files["TAVI/src/Font/Font6x8_ASCII.cpp"] = lines

    lines = header([large.name], "// 8 x 10 library font, codes 32..126: ten rows per glyph, "
                   "top row first, bit 7 leftmost.")
    lines += ['#include "TAVI_Fonts.h"', "", "const u8 _Font8x10[FONT8X10_GLYPHS * 10] = {"]
    for code, rows, description in large.glyphs(32, 126):
        lines.append(f"    {hexes(row_bytes(rows))}  // {code} {description}")
    lines.append("};")
    files["TAVI/src/Font/Font8x10_ASCII.cpp"] = lines
    return files


# The 8 x 10 art sits in the 16-row cell of the panel's large font with this many blank rows
# above it (and the rest below).
LARGE_PANEL_TOP = 3


def panel_fonts(small, large):
    lines = header([small.name, large.name],
                   "// Panel fonts: column bytes, bit 0 the top row. F6x8 is the 6 x 8 library art,",
                   "// F8X16 the 8 x 10 art three rows down in a 16-row cell.")
    lines += ['#include "TAVI_Fonts.h"', "", "const u8 F6x8[92][6] = {"]
    for code, rows, description in small.glyphs(32, 123):
        values = ", ".join(f"0x{v:02X}" for v in page_bytes(rows, 0, 6))
        lines.append(f"    {{{values}}},  // {code} {description}")
    lines += ["};", "", "const u8 F8X16[1520] = {"]
    for code, rows, description in large.glyphs(32, 126):
        cell = [[0] * 8 for _ in range(LARGE_PANEL_TOP)] + rows
        cell += [[0] * 8 for _ in range(16 - len(cell))]
        lines.append(f"    {hexes(page_bytes(cell, 0, 8))}  // {code} {description}")
        lines.append(f"    {hexes(page_bytes(cell, 1, 8))}  //")
    lines.append("};")
    return {"TAVI/src/Font/OLED_Font.cpp": lines}


def picture_lines(rows, pages, columns, per_line):
    out = []
    for page in range(pages):
        data = page_bytes(rows, page, columns)
        for first in range(0, columns, per_line):
            chunk = data[first:first + per_line]
            last = first + len(chunk) - 1
            out.append(f"    {hexes(chunk)}  // page {page}, columns {first}..{last}")
    return out


def pictures(logo, startup):
    lines = header([logo.name, startup.name],
                   "// Pictures in the panel's format, page by page, each page its column bytes "
                   "(bit 0 on top).")
    lines += ['#include "PanelDriver.h"', "", "const u8 LIBLOGO60x58[480] = {"]
    lines += picture_lines(logo.picture("LIBLOGO60x58"), 8, 60, 10)
    lines += ["};", "", "// Pages 0..6; page 7 stays blank for the start-up text.",
              "const u8 tesk_logo[1024] = {"]
    lines += picture_lines(startup.picture("tesk_logo"), 8, 128, 8)
    lines.append("};")
    return {"TAVI/src/OLED_Pictures.cpp": lines}


# The colour LCD's 8 x 16 ASCII cell holds the same 8 x 10 art, this many rows down.
LCD_ASCII_TOP = 3


def lcd_fonts(large, hanzi):
    """Row format (bit 7 leftmost, two bytes per row for 16 pixels), eight bytes per line."""
    lines = header([large.name, hanzi.name],
                   "// Colour LCD fonts: rows from the top, bit 7 leftmost. The 8 x 16 ASCII cell",
                   "// holds the 8 x 10 art three rows down; the Chinese glyphs are 16 x 16, two",
                   "// bytes per row, sorted by GB2312 code.")
    lines += ['#include "ST7735S.h"', "", "const uint8 lcd_font8x16[] = {"]
    for code, rows, description in large.glyphs(32, 126):
        cell = [[0] * 8 for _ in range(LCD_ASCII_TOP)] + rows
        cell += [[0] * 8 for _ in range(16 - len(cell))]
        data = row_bytes(cell)
        lines.append(f"    {hexes(data[:8])}  // {code} {description}")
        lines.append(f"    {hexes(data[8:])}  //")
    lines += ["};", "static_assert(sizeof lcd_font8x16 == LCD_ASCII_GLYPHS * 16);", ""]
    glyphs = []
    for key, rows in hanzi.blocks.items():
        try:
            encoded = key.encode("gb2312")
        except (AttributeError, UnicodeEncodeError):
            raise ArtError(f"{hanzi.path.relative_to(ROOT)}: {key!r} is no GB2312 character")
        if len(encoded) != 2:
            raise ArtError(f"{hanzi.path.relative_to(ROOT)}: {key!r} is no two-byte character")
        if any(len(row) != 16 for row in rows):
            raise ArtError(f"{hanzi.path.relative_to(ROOT)}: {key} is not 16 pixels wide")
        glyphs.append((encoded[0] << 8 | encoded[1], key, hanzi.descriptions[key], rows))
    glyphs.sort()
    lines.append("const uint16 lcd_hanzi_codes[] = {")
    for code, key, description, _ in glyphs:
        lines.append(f"    0x{code:04X},  // {key} {description}")
    lines += ["};", "static_assert(sizeof lcd_hanzi_codes == sizeof(uint16) * LCD_HANZI_GLYPHS);",
              "", "const uint8 lcd_hanzi16x16[] = {"]
    for code, key, description, rows in glyphs:
        data = []
        for row in rows:
            data += row_bytes([row[:8], row[8:]])
        for first in range(0, 32, 8):
            note = f"{key} 0x{code:04X} {description}" if first == 0 else ""
            lines.append(f"    {hexes(data[first:first + 8])}  //{' ' + note if note else ''}")
    lines += ["};", "static_assert(sizeof lcd_hanzi16x16 == LCD_HANZI_GLYPHS * 32);"]
    return {"Board/src/ST7735S_font.cpp": lines}


def generate():
    small = Art("font6x8.txt", 6, 8)
    large = Art("font8x10.txt", 8, 10)
    logo = Art("liblogo60x58.txt", 60, 58)
    startup = Art("startup128x56.txt", 128, 56)
    hanzi = Art("hanzi16x16.txt", 16, 16)
    files = {}
    files.update(library_fonts(small, large))
    files.update(panel_fonts(small, large))
    files.update(pictures(logo, startup))
    files.update(lcd_fonts(large, hanzi))
    for path, lines in files.items():
        for line in lines:
            if len(line) > COLUMN_LIMIT:
                raise ArtError(f"{path}: line longer than {COLUMN_LIMIT} columns (shorten the "
                               f"description in the art): {line.strip()}")
    return {path: "\n".join(lines) + "\n" for path, lines in files.items()}


def write(files, out):
    for path, text in files.items():
        target = out / path
        target.parent.mkdir(parents=True, exist_ok=True)
        target.write_text(text, encoding="utf-8")


def check(files):
    """Regenerates into a scratch directory and compares with the tree."""
    stale = 0
    with tempfile.TemporaryDirectory() as scratch:
        write(files, pathlib.Path(scratch))
        for path in files:
            fresh = (pathlib.Path(scratch) / path).read_text(encoding="utf-8")
            committed_path = ROOT / path
            committed = committed_path.read_text(encoding="utf-8") if committed_path.exists() else ""
            if fresh != committed:
                stale += 1
                sys.stdout.writelines(difflib.unified_diff(
                    committed.splitlines(True), fresh.splitlines(True), f"a/{path}", f"b/{path}"))
    if stale:
        print(f"{stale} generated file(s) differ from their art; run: {COMMAND}")
        return 1
    print(f"{len(files)} generated files match their art")
    return 0


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    group = parser.add_mutually_exclusive_group()
    group.add_argument("--out", type=pathlib.Path, help="write under this directory")
    group.add_argument("--check", action="store_true", help="compare with the tree, write nothing")
    args = parser.parse_args()
    try:
        files = generate()
    except ArtError as error:
        print(f"error: {error}", file=sys.stderr)
        return 2
    if args.check:
        return check(files)
    write(files, args.out or ROOT)
    return 0


if __name__ == "__main__":
    sys.exit(main())
