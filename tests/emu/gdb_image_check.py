#!/usr/bin/env python3
"""gdb-multiarch debugs the flash image on the emulated core as it would a board behind a probe.

Starts `kea_sim --image IMAGE --gdb 0` (any free port), attaches gdb-multiarch in batch mode,
breaks at main, reads the register block, steps, writes and reads back a register and memory,
detaches, and checks that the run then goes on to its end; then halts a control cycle of the car
standing in its world (--world) and reads the wire sensors there. Every wait is bounded.
"""
import re
import subprocess
import sys

KEA_SIM, IMAGE = sys.argv[1], sys.argv[2]
TIMEOUT = 60


def fail(message, *outputs):
    print("FAIL:", message)
    for text in outputs:
        print(text)
    sys.exit(1)


def debug(run_args, commands):
    """Runs kea_sim on the image with --gdb on a free port and gdb-multiarch's batch `commands`
    against it; returns gdb's output, the run's standard error and its status."""
    sim = subprocess.Popen([KEA_SIM, "--image", IMAGE, "--gdb", "0", "--flash", "none", *run_args],
                           stdout=subprocess.PIPE, stderr=subprocess.PIPE, text=True)
    try:
        said = ""
        match = None
        for _ in range(5):  # the port comes within the first lines, after any notes
            line = sim.stderr.readline()
            said += line
            match = re.search(r"listening on 127\.0\.0\.1:(\d+)", line)
            if match or not line:
                break
        if not match:
            sim.kill()
            fail("kea_sim did not report its gdb port", said)
        port = match.group(1)
        args = ["gdb-multiarch", "-nx", "-batch", "-ex", f"target remote 127.0.0.1:{port}"]
        for command in commands:
            args += ["-ex", command]
        gdb = subprocess.run(args + [IMAGE], capture_output=True, text=True, timeout=TIMEOUT)
        _, rest_err = sim.communicate(timeout=TIMEOUT)
    except subprocess.TimeoutExpired:
        sim.kill()
        fail("a step did not finish within its time")
    return gdb.stdout + gdb.stderr, rest_err, sim.returncode


out, rest_err, status = debug(
    ["--seconds", "0.2"],
    ["print/x $pc", "break main", "continue", "info registers", "stepi", "set var $r4 = 0x5eed",
     "print/x $r4", "set {unsigned int}0x20001000 = 0xcafef00d", "x/1xw 0x20001000", "detach"])

# Halted at the reset vector: the pc is Reset_Handler's entry, as the vector table says.
entry = subprocess.run(["arm-none-eabi-nm", IMAGE], capture_output=True, text=True).stdout
reset = re.search(r"^([0-9a-f]+) T Reset_Handler$", entry, re.M)
if reset is None or f"$1 = 0x{int(reset.group(1), 16) & ~1:x}" not in out:
    fail("gdb did not find the image halted at Reset_Handler", out)
if not re.search(r"Breakpoint 1, main \(\)", out):
    fail("the breakpoint at main was not reached", out)
for name in ["r0", "r7", "r12", "sp", "lr", "pc", "xpsr", "msp", "primask"]:
    if not re.search(rf"^{name}\s+0x[0-9a-f]+", out, re.M):
        fail(f"register {name} missing from the register block", out)
if not re.search(r"^pc\s+0x[0-9a-f]+\s+0x[0-9a-f]+ <main\(\)", out, re.M):
    fail("the pc does not point into main", out)
if not re.search(r"^sp\s+0x1fff[0-9a-f]{4}\s", out, re.M):
    fail("the stack pointer is not in SRAM below 0x20000000", out)
if "= 0x5eed" not in out or "0xcafef00d" not in out:
    fail("a register or memory write did not read back", out)
if "detached" not in out:
    fail("gdb did not detach", out)
if status != 0 or "stopped: time limit" not in rest_err:
    fail("after the detach the run did not go on to its end", rest_err)

# The same with the car in its world: a control cycle halted at its first step sees the guide-wire
# sensors read the wire under the car, and after the detach the run drives on to its end.
out, rest_err, status = debug(
    ["--world", "--seconds", "2"],
    ["break Dir_Control", "continue", "finish", "print adc_value", "delete", "detach"])
readings = re.search(r"= \{(\d+), (\d+), (\d+), (\d+)\}", out)
if not re.search(r"Breakpoint 1, .*Dir_Control", out) or readings is None:
    fail("the control cycle was not halted in the world", out)
if min(int(r) for r in readings.groups()) < 50:
    fail("the wire sensors did not read the world's wire under gdb", out)
if status != 0 or "world:" not in rest_err:
    fail("the world's run did not go on to its end after the detach", rest_err)
print("gdb-multiarch debugged the image: reset halt, break at main, registers, step, writes, "
      "detach; a control cycle halted while the car stands on its track")
