#!/usr/bin/env python3
"""Checks the math probe image: our six float functions are in it and none of the C library's
float math is (sinf, cosf, atan2f, asinf, acosf, sqrtf and their double forms, __ieee754_*,
__kernel_*). Prints the size in bytes of our functions, their tables and the libgcc integer
helpers they call."""
import re
import subprocess
import sys

OURS = ["sqrtf", "sinf", "cosf", "atan2f", "asinf", "acosf"]
LIBM = re.compile(r"^(sin|cos|atan2|asin|acos|sqrt)[fl]?$|^__ieee754_|^__kernel_")
HELPERS = ("__aeabi_lmul", "__muldi3", "__clzsi2", "__clzdi2", "__aeabi_llsr", "__aeabi_llsl",
           "__aeabi_lasr", "__lshrdi3", "__ashldi3", "__ashrdi3")


def main():
    elf = sys.argv[1]
    out = subprocess.run(["arm-none-eabi-nm", "-S", "-C", elf], check=True, capture_output=True,
                         text=True).stdout
    code = data = helpers = 0
    names = set()
    libm = []
    for line in out.splitlines():
        parts = line.split(maxsplit=3)
        if len(parts) != 4:
            continue
        size, kind, name = int(parts[1], 16), parts[2], parts[3]
        bare = name.split("(")[0]
        if LIBM.match(bare):
            libm.append(name)
        if bare.startswith("fmath::"):
            names.add(bare)
            if kind in "tTwW":
                code += size
            else:
                data += size
        elif bare in HELPERS:
            helpers += size
    failures = [f"the image holds the C library's {name}" for name in libm]
    failures += [f"fmath::{f} is not in the image" for f in OURS if f"fmath::{f}" not in names]
    for f in failures:
        print("FAIL:", f)
    print(f"float math: {code} bytes of code, {data} bytes of tables, "
          f"{helpers} bytes of libgcc integer helpers")
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
