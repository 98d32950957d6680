"""What the tools' tests share: where the tools and the runner are, running a tool, and reading
the PNG and CSV files they write (their sizes, their pixels of a colour)."""
import csv
import io
import os
import struct
import subprocess
import sys
from pathlib import Path

HERE = Path(__file__).resolve().parent
REPO_ROOT = HERE.parent.parent
TOOLS = REPO_ROOT / "tools"
FAKE_KEA_SIM = HERE / "fake_kea_sim.py"
# The runner whose files the plot is tested on: a kea_sim that has --world when the build gives
# one (KEA_SIM_WORLD), else the stand-in that writes the same files.
KEA_SIM = os.environ.get("KEA_SIM_WORLD") or str(FAKE_KEA_SIM)
# Every tool run is bounded, so a test that goes wrong fails instead of hanging.
TOOL_TIMEOUT_S = 120

sys.path.insert(0, str(TOOLS))


def run_tool(name, args, cwd=None):
    """Runs tools/<name> with Debian's Python; returns the finished process (text output)."""
    return subprocess.run([sys.executable, str(TOOLS / name), *args], cwd=cwd,
                          stdin=subprocess.DEVNULL, capture_output=True, text=True,
                          timeout=TOOL_TIMEOUT_S)


def csv_rows(text):
    return list(csv.DictReader(io.StringIO(text)))


def png_size(path):
    """(width, height) of a PNG file; fails the caller's test on anything that is not one."""
    with open(path, "rb") as f:
        head = f.read(24)
    if head[:8] != b"\x89PNG\r\n\x1a\n" or head[12:16] != b"IHDR":
        raise AssertionError(f"{path} is not a PNG")
    return struct.unpack(">II", head[16:24])


def pixels_of(png, color):
    """How many pixels of the image have this colour (8-bit, within one step either way: the
    PNG's anti-aliasing and rounding move a colour by one)."""
    import numpy as np
    from matplotlib import colors, image

    rgb = (image.imread(png)[:, :, :3] * 255).round()
    want = np.array(colors.to_rgb(color)) * 255
    return int(np.all(np.abs(rgb - want) <= 1, axis=2).sum())
