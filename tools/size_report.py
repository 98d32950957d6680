#!/usr/bin/env python3
"""Prints how much of the KEA128's flash and RAM the firmware image uses, stack reserve included,
and fails when it does not fit. Reads the section table with the cross toolchain's objdump."""
import re
import subprocess
import sys

FLASH = (0x00000000, 128 * 1024)
RAM = (0x1FFFF000, 16 * 1024)


def sections(elf):
    out = subprocess.run(["arm-none-eabi-objdump", "-h", elf], check=True,
                         capture_output=True, text=True).stdout
    lines = out.splitlines()
    found = []
    for i, line in enumerate(lines):
        m = re.match(r"\s*\d+\s+(\S+)\s+([0-9a-f]+)\s+([0-9a-f]+)\s+([0-9a-f]+)", line)
        if not m:
            continue
        flags = lines[i + 1] if i + 1 < len(lines) else ""
        name, size, vma, lma = m.group(1), int(m.group(2), 16), int(m.group(3), 16), int(m.group(4), 16)
        if "ALLOC" not in flags or size == 0:
            continue
        found.append((name, size, vma, lma, "LOAD" in flags))
    return found


def inside(addr, region):
    return region[0] <= addr < region[0] + region[1]


def main():
    elf = sys.argv[1]
    flash_end = 0
    flash_bytes = 0
    ram_bytes = 0
    stack = 0
    for name, size, vma, lma, loaded in sections(elf):
        if loaded and inside(lma, FLASH):
            flash_bytes += size
            flash_end = max(flash_end, lma + size)
        if inside(vma, RAM):
            if name == ".stack":
                stack = size
            else:
                ram_bytes += size
    ram_total = ram_bytes + stack
    print(f"flash: {flash_bytes} bytes in sections, image ends at 0x{flash_end:05X} "
          f"({100.0 * flash_end / FLASH[1]:.1f}% of {FLASH[1] // 1024} KB)")
    print(f"RAM:   {ram_bytes} bytes of data, bss and RAM code + {stack} bytes stack reserve = "
          f"{ram_total} bytes ({100.0 * ram_total / RAM[1]:.1f}% of {RAM[1] // 1024} KB)")
    if flash_end > FLASH[1] or ram_total > RAM[1]:
        print("the image does not fit the KEA128", file=sys.stderr)
        return 1
    return 0


if __name__ == "__main__":
    sys.exit(main())
