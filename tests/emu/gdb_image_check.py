#!/usr/bin/env python3
"""gdb-multiarch debugs the flash image on the emulated core as it would a board behind a probe.

Starts `kea_sim --image IMAGE --gdb 0` (any free port), attaches gdb-multiarch in batch mode,
breaks at main, reads the register block, steps, writes and reads back a register and memory,
detaches, and checks that the run then goes on to its end; then halts a control cycle of the car
standing in its world (--world) and reads the wire sensors there; then, in one run of the car in
its world, debugs it as through a probe: the memory map, hardware watchpoints (two, as the M0+
has; a third refused), a write watchpoint that stops at the store in Dir_Control, a second and a
third attach after detaching, `monitor reset halt`, and `load` of a changed image that the next
start-up runs. Every wait is bounded.
"""
import os
import re
import struct
import subprocess
import sys
import tempfile

KEA_SIM, IMAGE = sys.argv[1], sys.argv[2]
TIMEOUT = 60


def fail(message, *outputs):
    print("FAIL:", message)
    for text in outputs:
        print(text)
    sys.exit(1)


def start_sim(run_args):
    """Starts kea_sim on the image with --gdb on a free port; returns the process and the port."""
    sim = subprocess.Popen([KEA_SIM, "--image", IMAGE, "--gdb", "0", "--flash", "none", *run_args],
                           stdout=subprocess.PIPE, stderr=subprocess.PIPE, text=True)
    said = ""
    for _ in range(5):  # the port comes within the first lines, after any notes
        line = sim.stderr.readline()
        said += line
        match = re.search(r"listening on 127\.0\.0\.1:(\d+)", line)
        if match:
            return sim, match.group(1)
        if not line:
            break
    sim.kill()
    fail("kea_sim did not report its gdb port", said)


def attach(sim, port, commands):
    """gdb-multiarch's batch `commands` against the server on `port`; returns gdb's output."""
    args = ["gdb-multiarch", "-nx", "-batch", "-ex", f"target remote 127.0.0.1:{port}"]
    for command in commands:
        args += ["-ex", command]
    try:
        gdb = subprocess.run(args + [IMAGE], capture_output=True, text=True, timeout=TIMEOUT)
    except subprocess.TimeoutExpired:
        sim.kill()
        fail("gdb did not finish within its time", " ".join(commands))
    return gdb.stdout + gdb.stderr


def finish(sim):
    """Waits for the run's end; returns its standard error and status."""
    try:
        _, rest_err = sim.communicate(timeout=TIMEOUT)
    except subprocess.TimeoutExpired:
        sim.kill()
        fail("the run did not end within its time")
    return rest_err, sim.returncode


def debug(run_args, commands):
    """One gdb session on a run of its own: gdb's output, the run's standard error and status."""
    sim, port = start_sim(run_args)
    out = attach(sim, port, commands)
    return (out, *finish(sim))


out, rest_err, status = debug(
    ["--seconds", "0.2"],
    ["print/x $pc", "break main", "continue", "info registers", "stepi", "set var $r4 = 0x5eed",
     "print/x $r4", "set {unsigned int}0x20001000 = 0xcafef00d", "x/1xw 0x20001000", "detach"])

# Halted at the reset vector: the pc is Reset_Handler's entry, as the vector table says.
symbols = subprocess.run(["arm-none-eabi-nm", IMAGE], capture_output=True, text=True).stdout
reset = re.search(r"^([0-9a-f]+) T Reset_Handler$", symbols, re.M)
RESET_PC = f"0x{int(reset.group(1), 16) & ~1:x}" if reset else None
if RESET_PC is None or f"$1 = {RESET_PC}" not in out:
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


def changed_image(directory, name, value):
    """A copy of the image whose start-up gives the int `name` the initial `value`: its word in
    the .data section's load image (what the start-up copies into SRAM) rewritten."""
    headers = subprocess.run(["arm-none-eabi-objdump", "-h", IMAGE], capture_output=True,
                             text=True).stdout
    data = re.search(r"^\s*\d+ \.data\s+([0-9a-f]+)\s+([0-9a-f]+)\s+[0-9a-f]+\s+([0-9a-f]+)",
                     headers, re.M)
    symbol = re.search(rf"^([0-9a-f]+) [dD] {name}$", symbols, re.M)
    if data is None or symbol is None:
        fail(f"the image has no .data section or no {name} in it", headers)
    size, address, offset = (int(field, 16) for field in data.groups())
    at = int(symbol.group(1), 16) - address
    if not 0 <= at <= size - 4:
        fail(f"{name} is not in .data")
    with open(IMAGE, "rb") as original:
        elf = bytearray(original.read())
    elf[offset + at:offset + at + 4] = struct.pack("<i", value)
    path = os.path.join(directory, "changed.elf")
    with open(path, "wb") as changed:
        changed.write(elf)
    return path


# One run of the car in its world, debugged through three gdb sessions one after the other.
with tempfile.TemporaryDirectory() as scratch:
    changed = changed_image(scratch, "cicle_value", 77)
    sim, port = start_sim(["--world", "--seconds", "30"])
    first = attach(sim, port, [
        "info mem", "break main", "continue", "delete", "watch DirErr", "rwatch flag_run",
        "awatch bInCircle", "continue", "delete 4", "continue", "x/i $pc-2", "delete", "detach"])
    second = attach(sim, port, ["info breakpoints", "break Dir_Control", "continue", "delete",
                                "detach"])
    third = attach(sim, port, [
        "monitor help", "monitor reset halt", "maintenance flush register-cache", "print/x $pc",
        "break main", "continue", "print cicle_value", f"load {changed}", "monitor reset halt",
        "continue", "print cicle_value", "kill"])
    rest_err, status = finish(sim)

# The memory map: flash in sectors, SRAM and the I/O regions read and written.
for region in [r"0x00000000 0x00020000 flash blocksize 0x200", r"0x1ffff000 0x20003000 rw",
               r"0x40000000 0x40100000 rw", r"0xe000e000 0xe000f000 rw"]:
    if not re.search(region, first):
        fail(f"info mem does not show {region}", first)
# Two comparators: the third watchpoint is refused as gdb expects of a probe, the two go in.
if "You may have requested too many hardware breakpoints/watchpoints" not in first:
    fail("a third hardware watchpoint was not refused", first)
# The write watchpoint stops right after the store to DirErr, in Dir_Control.
stop = re.search(r"Hardware watchpoint 2: DirErr\s+Old value = \S+\s+New value = \S+\s+"
                 r"Dir_Control \(\) at .*steering\.cpp", first)
if stop is None or not re.search(r"^\s*0x[0-9a-f]+ <\w*Dir_Control\w*\+\d+>:\s+str", first, re.M):
    fail("the watchpoint on DirErr did not stop at the store in Dir_Control", first)
if "detached" not in first:
    fail("the first session did not detach", first)
# A second client after the detach: the run went on, no breakpoint was left, it halts again.
if "No breakpoints or watchpoints." not in second or \
        not re.search(r"Breakpoint 1, .*Dir_Control", second) or "detached" not in second:
    fail("the second attach did not debug the running image", second)
# monitor reset halt: the core at its reset vector (gdb reads its registers anew once told to).
if "the chip is reset" not in third or f"= {RESET_PC}" not in third:
    fail("monitor reset halt did not return to the reset vector", third)
# load: the changed image is programmed into the flash and the next start-up copies its data.
values = re.findall(r"^\$\d+ = (\d+)$", third, re.M)
if "Start address" not in third or values != ["100", "77"]:
    fail("the loaded image did not take effect after the reset", third)
if "killed" not in third or "the debugger ended the session" not in rest_err:
    fail("kill did not end the run", third, rest_err)
print("gdb-multiarch debugged the image: reset halt, break at main, registers, step, writes, "
      "detach; a control cycle halted while the car stands on its track; the memory map, two "
      "hardware watchpoints, a stop at the store to DirErr, three attaches, monitor reset halt, "
      "load")
