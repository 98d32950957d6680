"""What the scope's tests share: the runner and the telemetry layout it prints, frames built byte
by byte, an independent finder of every frame in place in a stream, and runs of tools/scope."""
import functools
import os
import random
import subprocess
import sys

from tool_support import REPO_ROOT, TOOL_TIMEOUT_S, TOOLS

from scope_lib import Layout

# The runner of this build (the test's registration names it), else the preset's.
KEA_SIM = os.environ.get("KEA_SIM") or str(REPO_ROOT / "build" / "host" / "Sim" / "kea_sim")
SCOPE = TOOLS / "scope"
MARKER_BYTES = (0x01, 0x02, 0x03, 0xFC, 0xFD, 0xFE)


@functools.cache
def layout():
    """The firmware's telemetry layout, as the runner prints it."""
    return Layout.from_kea_sim(KEA_SIM)


def layout_file(directory):
    """The layout written to a file in `directory`, for --layout."""
    path = os.path.join(directory, "layout.json")
    with open(path, "w") as f:
        f.write(subprocess.run([KEA_SIM, "--telemetry-layout"], check=True, capture_output=True,
                               text=True, timeout=60).stdout)
    return path


def frame(command, payload):
    payload = bytes(payload)
    return bytes([command, 0xFF - command]) + payload + bytes([0xFF - command, command])


def record(**values):
    return layout().encode(values)


def telemetry(**values):
    return frame(0x03, record(**values))


def marker_heavy_bytes(rng, n, share=0.3):
    """n random bytes, `share` of them marker bytes, so that stray markers are common."""
    return bytes(rng.choice(MARKER_BYTES) if rng.random() < share else rng.randrange(256)
                 for _ in range(n))


def frames_in_place(stream, lengths):
    """Every offset where a frame of one of `lengths` ({command: payload length}) is in place:
    its start marker, then its end marker that many bytes later. Brute force, apart from the
    decoder, for the tests that need to know which frames a stream holds."""
    found = []
    for i in range(len(stream) - 3):
        command = stream[i]
        length = lengths.get(command)
        if length is None or stream[i + 1] != 0xFF - command:
            continue
        end = i + length + 4
        if end <= len(stream) and stream[end - 2] == 0xFF - command and stream[end - 1] == command:
            found.append(i)
    return found


def feeds(data, how, seed=0):
    """The stream cut into the pieces a decoder is fed: 'whole', 'bytes' (one at a time) or
    'random' (pieces of 1..200 bytes)."""
    if how == "whole":
        return [data]
    if how == "bytes":
        return [data[k:k + 1] for k in range(len(data))]
    rng = random.Random(seed)
    pieces, at = [], 0
    while at < len(data):
        step = rng.randint(1, 200)
        pieces.append(data[at:at + step])
        at += step
    return pieces


def run_scope(args, input=None, env=None):
    """tools/scope with Debian's Python; returns the finished process (bytes output)."""
    return subprocess.run([sys.executable, str(SCOPE), *args], input=input,
                          stdin=None if input is not None else subprocess.DEVNULL,
                          capture_output=True, timeout=TOOL_TIMEOUT_S, env=env)
