#!/usr/bin/env python3
"""The runner as a user's shell sees it: exit statuses, signals, and the user's files.

usage: runner_cli_check.py KEA_SIM IMAGE_DIR

- a bad input ends with status 2 and a message naming it, before any file is touched;
- a stripped image is refused (the runner reads the firmware's variables by name);
- Ctrl-C (SIGINT) and SIGTERM end a run with its summary, a whole trace and the flash file saved,
  status 128 + the signal;
- a trace that cannot be written fails the run (status 1);
- a second run on a flash file another run holds is refused.
Every wait is bounded.
"""
import os
import pathlib
import shutil
import signal
import subprocess
import sys
import tempfile
import time

KEA_SIM, IMAGE_DIR = sys.argv[1], sys.argv[2]
TIMEOUT = 120
FLASH_BYTES = 3072
failures = []


def check(ok, what, *outputs):
    if not ok:
        failures.append(what + "".join("\n  " + o for o in outputs))


def run(*args, **kw):
    return subprocess.run([KEA_SIM, *args], capture_output=True, text=True, timeout=TIMEOUT, **kw)


def wait_for_trace(trace):
    """Waits until the trace being written beside `trace` (its temporary file) has rows on disk
    (a first buffer of them, some fifty rows): the run is well under way however slowly this
    machine runs it."""
    deadline = time.monotonic() + TIMEOUT
    while time.monotonic() < deadline:
        for f in trace.parent.glob("." + trace.name + ".*"):
            try:
                if f.stat().st_size > 0:
                    return
            except FileNotFoundError:
                pass
        time.sleep(0.1)


def started(*args):
    return subprocess.Popen([KEA_SIM, *args], stdout=subprocess.DEVNULL, stderr=subprocess.PIPE,
                            text=True)


with tempfile.TemporaryDirectory() as scratch:
    d = pathlib.Path(scratch)

    # A bad input: status 2, the option named, the old trace untouched.
    trace = d / "trace.csv"
    trace.write_text("an earlier run's trace\n")
    r = run("--seconds", "nan", "--trace", str(trace))
    check(r.returncode == 2 and "--seconds" in r.stderr, "--seconds nan is not refused", r.stderr)
    r = run("--scenario", str(d), "--trace", str(trace), "--flash", "none")
    check(r.returncode == 2 and "not a regular file" in r.stderr,
          "a folder as scenario is not refused", r.stderr)
    check(trace.read_text() == "an earlier run's trace\n", "a refused run touched the trace")

    # A stripped image.
    stripped = d / "stripped.elf"
    shutil.copy(os.path.join(IMAGE_DIR, "firmware.elf"), stripped)
    subprocess.run(["arm-none-eabi-strip", str(stripped)], check=True, timeout=TIMEOUT)
    r = run("--image", str(stripped), "--seconds", "0.1", "--flash", "none")
    check(r.returncode == 2 and "no symbol for" in r.stderr, "a stripped image is not refused",
          r.stderr)

    # Signals end a run cleanly: summary, a whole trace, the flash file saved.
    for sig in (signal.SIGINT, signal.SIGTERM):
        flash = d / f"flash_{sig.name}.bin"
        out = d / f"trace_{sig.name}.csv"
        p = started("--seconds", "600", "--flash", str(flash), "--trace", str(out))
        wait_for_trace(out)
        p.send_signal(sig)
        try:
            _, err = p.communicate(timeout=TIMEOUT)
        except subprocess.TimeoutExpired:
            p.kill()
            check(False, f"{sig.name} did not end the run")
            continue
        check(p.returncode == 128 + sig, f"{sig.name}: status {p.returncode}", err)
        check("stopped: " in err and "control" in err, f"{sig.name}: no summary", err)
        check(flash.exists() and flash.stat().st_size == FLASH_BYTES,
              f"{sig.name}: the flash file was not saved", err)
        lines = out.read_text().splitlines() if out.exists() else []
        check(len(lines) > 10 and lines[-1].count(",") == lines[0].count(","),
              f"{sig.name}: the trace is not whole", err)

    # A trace that cannot be written fails the run.
    if os.path.exists("/dev/full"):
        r = run("--seconds", "0.5", "--flash", "none", "--trace", "/dev/full")
        check(r.returncode == 1 and "/dev/full" in r.stderr, "a failed trace write passed",
              r.stderr)

    # Two runs on one flash file: the second is refused while the first holds it.
    flash = d / "shared.bin"
    first = started("--seconds", "600", "--flash", str(flash), "--trace", str(d / "first.csv"))
    wait_for_trace(d / "first.csv")
    r = run("--seconds", "0.1", "--flash", str(flash))
    first.send_signal(signal.SIGINT)
    first.communicate(timeout=TIMEOUT)
    check(r.returncode == 2 and "in use by another run" in r.stderr,
          "a second run took a flash file in use", r.stderr)

if failures:
    print("FAIL:\n" + "\n".join(failures))
    sys.exit(1)
print("runner command line: statuses, signals and files as a user expects")
