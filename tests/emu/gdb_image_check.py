#!/usr/bin/env python3
"""gdb-multiarch debugs the flash image on the emulated core as it would a board behind a probe.

Starts `kea_sim --image IMAGE --gdb 0` (any free port), attaches gdb-multiarch in batch mode,
breaks at main, reads the register block, steps, writes and reads back a register and memory,
detaches, and checks that the run then goes on to its end. Every wait is bounded.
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


sim = subprocess.Popen(
    [KEA_SIM, "--image", IMAGE, "--seconds", "0.2", "--gdb", "0", "--flash", "none"],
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
        fail("kea_sim did not report its gdb port", said)
    port = match.group(1)
    gdb = subprocess.run(
        ["gdb-multiarch", "-nx", "-batch",
         "-ex", f"target remote 127.0.0.1:{port}",
         "-ex", "print/x $pc",
         "-ex", "break main",
         "-ex", "continue",
         "-ex", "info registers",
         "-ex", "stepi",
         "-ex", "set var $r4 = 0x5eed",
         "-ex", "print/x $r4",
         "-ex", "set {unsigned int}0x20001000 = 0xcafef00d",
         "-ex", "x/1xw 0x20001000",
         "-ex", "detach",
         IMAGE],
        capture_output=True, text=True, timeout=TIMEOUT)
    out = gdb.stdout + gdb.stderr
    rest_out, rest_err = sim.communicate(timeout=TIMEOUT)
except subprocess.TimeoutExpired:
    sim.kill()
    fail("a step did not finish within its time")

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
if sim.returncode != 0 or "stopped: time limit" not in rest_err:
    fail("after the detach the run did not go on to its end", rest_err)
print("gdb-multiarch debugged the image: reset halt, break at main, registers, step, writes, detach")
