#!/usr/bin/env python3
"""Prints what each source unit of a linked image takes in flash and RAM, from the linker's map,
for the units whose path contains one of the given filters (all units without filters), and the
sum. Usage: unit_sizes.py IMAGE.map [PATH_FILTER...]"""
import re
import sys
from collections import defaultdict

RAM_START = 0x1FFFF000
# Output sections that hold no bytes of the image: debugging information and notes.
NOT_LOADED = (".debug", ".comment", ".ARM.attributes", ".stab")


def unit_sizes(map_text):
    """{source path: [flash bytes, ram bytes]} of the input sections kept in the image."""
    sizes = defaultdict(lambda: [0, 0])
    body = map_text.split("Linker script and memory map", 1)[1]
    output = None  # the output section the input sections below belong to
    pending = None  # an input section name whose address and size are on the next line
    for line in body.splitlines():
        out = re.match(r"^(\.\S+)\s+0x([0-9a-f]+)\s+0x([0-9a-f]+)", line)
        if out:
            output = out.group(1)
            pending = None
            continue
        name_only = re.match(r"^ (\.\S+|COMMON)\s*$", line)
        if name_only:
            pending = name_only.group(1)
            continue
        entry = re.match(r"^ (?:(\.\S+|COMMON)\s+)?\s*0x([0-9a-f]+)\s+0x([0-9a-f]+)\s+(\S+\.obj)", line)
        if entry and output is not None and not output.startswith(NOT_LOADED):
            address, size = int(entry.group(2), 16), int(entry.group(3), 16)
            source = re.sub(r".*?CMakeFiles/[^/]+\.dir/", "", entry.group(4))
            source = re.sub(r"^(\.\./|__/)+", "", source).removesuffix(".obj")
            if size and address:
                in_ram = address >= RAM_START
                loaded = not output.startswith(".bss") and not output.startswith(".noinit")
                if in_ram:
                    sizes[source][1] += size
                if loaded:  # code, constants and the initial values of data live in flash
                    sizes[source][0] += size
        pending = None
    return sizes


def main():
    if len(sys.argv) < 2:
        print(__doc__, file=sys.stderr)
        return 2
    with open(sys.argv[1]) as f:
        sizes = unit_sizes(f.read())
    filters = sys.argv[2:]
    rows = sorted((src, s) for src, s in sizes.items()
                  if not filters or any(f in src for f in filters))
    width = max([len(src) for src, _ in rows] + [4])
    print(f"{'unit':<{width}}  {'flash':>6}  {'RAM':>5}")
    for src, (flash, ram) in rows:
        print(f"{src:<{width}}  {flash:>6}  {ram:>5}")
    print(f"{'sum':<{width}}  {sum(s[0] for _, s in rows):>6}  {sum(s[1] for _, s in rows):>5}")
    return 0


if __name__ == "__main__":
    sys.exit(main())
