#!/usr/bin/env python3
"""Writes the runner's table of options into README.md, between its two markers.

The table comes from the runner itself (kea_sim --help-markdown), which makes it from the one
table it parses its options by; a test fails when the README's copy differs.

usage: tools/readme_options.py [KEA_SIM]   (default build/host/Sim/kea_sim)
"""
import pathlib
import subprocess
import sys

BEGIN = "<!-- options: made by kea_sim --help-markdown -->\n"
END = "<!-- end of options -->"

root = pathlib.Path(__file__).resolve().parent.parent
kea_sim = sys.argv[1] if len(sys.argv) > 1 else str(root / "build/host/Sim/kea_sim")
table = subprocess.run([kea_sim, "--help-markdown"], check=True, capture_output=True,
                       text=True).stdout
readme = root / "README.md"
text = readme.read_text()
start, end = text.index(BEGIN) + len(BEGIN), text.index(END)
readme.write_text(text[:start] + table + text[end:])
print(f"README.md: {table.count(chr(10)) - 2} rows of options")
