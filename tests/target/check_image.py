#!/usr/bin/env python3
"""Checks the fixed places of the flash image: the vector table at 0, the resident service table
at 0x1B0 and the flash configuration field at 0x400, against the image's own symbols; that the
.bin, .hex and .map outputs exist and end below the flash data area; and that the code copied to
RAM calls nothing (it runs while the flash cannot be read)."""
import os
import re
import struct
import subprocess
import sys

FLASH_SIZE = 128 * 1024
FLASH_DATA_AREA = 0x1EE00  # sectors 247 .. 252: the tuning record's log


def symbols(elf):
    out = subprocess.run(["arm-none-eabi-nm", "-C", elf], check=True, capture_output=True,
                         text=True).stdout
    table = {}
    for line in out.splitlines():
        parts = line.split(maxsplit=2)
        if len(parts) == 3:
            name = parts[2].split("(")[0]
            table.setdefault(name, int(parts[0], 16))
    return table


def main():
    elf = sys.argv[1]
    base = os.path.splitext(elf)[0]
    failures = []

    def check(condition, message):
        if not condition:
            failures.append(message)

    for ext in (".bin", ".hex", ".map"):
        check(os.path.exists(base + ext), f"missing output {base + ext}")
    image = open(base + ".bin", "rb").read()
    check(len(image) <= FLASH_SIZE, f"image of {len(image)} bytes exceeds the flash")
    check(len(image) <= FLASH_DATA_AREA,
          f"image of {len(image)} bytes reaches the flash data area at 0x{FLASH_DATA_AREA:X}")
    sym = symbols(elf)

    def word(address):
        return struct.unpack_from("<I", image, address)[0]

    def code(name):
        return sym[name] | 1  # Thumb entry point

    # Fixed places.
    for name, address in (("__VECTOR_TABLE", 0), ("resident_table", 0x1B0), ("flash_config", 0x400)):
        check(sym.get(name) == address, f"{name} at {sym.get(name)!r}, not 0x{address:X}")

    # Vector table: stack top, reset entry, fault and default handlers, the timer handlers once
    # the program has them.
    check(word(0) == sym["__StackTop"] == 0x20000000, f"initial stack pointer 0x{word(0):08X}")
    check(word(4) == code("Reset_Handler"), "vector 1 is not Reset_Handler")
    default = code("default_isr")
    for vector in (2, 3, 11, 14):
        check(word(4 * vector) == default, f"vector {vector} is not default_isr")
    check(word(4 * 15) == code("beep_tick_irq"), "vector 15 (SysTick) is not the buzzer's handler")
    for vector in range(4, 11):
        check(word(4 * vector) == 0, f"reserved vector {vector} is not 0")
    for irq in range(32):
        handler = {22: "pit0_irq", 23: "pit1_irq"}.get(irq)
        check(handler is None or handler in sym, f"no {handler} in the image")
        expected = code(handler) if handler in sym else default
        check(word(4 * (16 + irq)) == expected, f"interrupt {irq} has the wrong handler")

    # Resident service table: entry points of the component, erased words elsewhere.
    services = {0x1B0: "resident_printf", 0x1C8: "resident_memset", 0x1CC: "resident_strlen",
                0x1E0: "resident_flash_init", 0x1E8: "resident_flash_load",
                0x1EC: "resident_flash_save"}
    for address in range(0x1B0, 0x1F0, 4):
        name = services.get(address)
        expected = code(name) if name in sym else 0xFFFFFFFF
        if name is not None:
            check(name in sym, f"{name} is not in the image")
        check(word(address) == expected, f"resident table word 0x{address:X} is 0x{word(address):08X}")

    # Flash configuration field: backdoor key and reserved bytes erased, no protection,
    # unsecured with the backdoor disabled (FSEC at 0x40E).
    field = image[0x400:0x410]
    check(field == bytes([0xFF] * 13 + [0xFF, 0xFE, 0xFF]), f"flash configuration {field.hex()}")

    # RAM-resident code (the flash command wait, the delay loop) runs while the flash may be
    # busy: a call could only reach flash, so there must be none.
    listing = subprocess.run(["arm-none-eabi-objdump", "-d", "-j", ".ramfunc", elf], check=True,
                             capture_output=True, text=True).stdout
    check("launch_and_wait" in listing, "the flash command wait is not in .ramfunc")
    for line in listing.splitlines():
        if re.search(r"\t(bl|blx|svc)\s", line) or re.search(r"\tbx\s+r(?!14)\d", line):
            failures.append(f"RAM code calls out: {line.strip()}")

    for f in failures:
        print("FAIL:", f)
    if not failures:
        print("image layout as expected")
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
