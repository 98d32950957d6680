#!/usr/bin/env python3
"""The programs that drive the menu from the keyboard, in a real terminal (tmux) as a person
types at them.

usage: terminal_check.py KEA_SIM TAVI_DEMO

- kea_sim --interactive --world in an 80 x 24 terminal: the screen is the panel's frame on the
  top line, 16 lines of Braille cells, the status, the gains, the world, UART0 and the keys'
  help, nothing scrolled away and no line wrapped; x does nothing, q quits with status 0 and the
  summary says so.
- tavi_demo on the keyboard: keys are read as kea_sim reads them: x does nothing, s is down, a
  lone Esc is back, q quits with status 0.
Each program runs in a tmux server of this check's own (its own socket), which the check ends.
Every wait is bounded.
"""
import itertools
import os
import subprocess
import sys
import time

KEA_SIM, TAVI_DEMO = sys.argv[1], sys.argv[2]
# One tmux server (its own socket, never used again) for each program.
sockets = []
socket_names = (f"kea_terminal_check_{os.getpid()}_{n}" for n in itertools.count())
WAIT_S = 60
failures = []
# tmux keeps UTF-8 (the Braille cells) only when told the terminal takes it.
ENV = dict(os.environ, LANG="C.UTF-8", LC_ALL="C.UTF-8")


def check(ok, what, screen=""):
    if not ok:
        failures.append(what + ("\n" + screen if screen else ""))


def tmux(*args, socket=None):
    return subprocess.run(["tmux", "-u", "-L", socket or sockets[-1], *args], capture_output=True,
                          text=True, env=ENV, timeout=WAIT_S)


def start(command, columns, lines):
    """A program in a new detached terminal of columns x lines; after it ends, its status."""
    sockets.append(next(socket_names))
    made = tmux("new-session", "-d", "-s", "check", "-x", str(columns), "-y", str(lines),
                f"{command}; echo EXIT=$?; sleep {WAIT_S}")
    check(made.returncode == 0, f"tmux new-session: status {made.returncode}", made.stderr)


def screen(history=False):
    args = ["capture-pane", "-p", "-t", "check"] + (["-S", "-200"] if history else [])
    shot = tmux(*args)
    return shot.stdout if shot.returncode == 0 else f"(tmux capture-pane: {shot.stderr.strip()})"


def wait_for(predicate, history=False):
    deadline = time.monotonic() + WAIT_S
    while time.monotonic() < deadline:
        text = screen(history)
        if predicate(text):
            return text
        time.sleep(0.1)
    return None


def keys(*names):
    tmux("send-keys", "-t", "check", *names)


def stop():
    """Ends the tmux servers started, and the programs in them."""
    while sockets:
        tmux("kill-server", socket=sockets.pop())


RULE = "+" + "-" * 64 + "+"
BRAILLE = range(0x2800, 0x2900)

try:
    # ---- kea_sim --interactive --world at 80 x 24 ----
    start(f"'{KEA_SIM}' --interactive --world --flash none --seconds 600", 80, 24)
    shown = wait_for(lambda s: "world x " in s and "t 1." in s)
    check(shown is not None, "kea_sim: no screen with the world's line", screen())
    if shown is not None:
        rows = shown.split("\n")
        check(rows[0] == RULE and rows[17] == RULE, "kea_sim: the panel's frame is not on lines "
              "1 and 18 (scrolled or wrapped)", shown)
        check(all(len(r) == 66 and r[0] == r[-1] == "|" and all(ord(c) in BRAILLE for c in r[1:-1])
                  for r in rows[1:17]), "kea_sim: the panel is not 16 lines of 64 Braille cells",
              shown)
        check(rows[18].startswith("t ") and rows[19].startswith("DirKp ")
              and rows[20].startswith("world x ") and rows[21].startswith("UART0:")
              and rows[22].startswith("keys:") and "q quit" in rows[22],
              "kea_sim: the lines under the panel are not status, gains, world, UART0, keys", shown)
        check(all(len(r) <= 80 for r in rows), "kea_sim: a line wider than 80", shown)
        keys("x")
        time.sleep(0.5)
        check("EXIT=" not in screen(), "kea_sim: x ended the run", screen())
        keys("q")
        ended = wait_for(lambda s: "EXIT=" in s, history=True)
        check(ended is not None and "EXIT=0" in ended and "stopped: quit" in ended,
              "kea_sim: q did not quit with status 0", ended or screen(True))
    stop()

    # ---- tavi_demo on the keyboard (its panel is 130 columns wide: a wide terminal) ----
    start(f"'{TAVI_DEMO}'", 140, 50)
    ready = wait_for(lambda s: "cycle 0 key none" in s and "q quit" in s)
    check(ready is not None, "tavi_demo: no first screen with the keys' help", screen())
    if ready is not None:
        keys("x")
        keys("s")
        down = wait_for(lambda s: "cycle 1 " in s)
        check(down is not None and "cycle 1 key down" in down,
              "tavi_demo: x was taken for a key, or s for another than down", down or screen())
        keys("Escape")
        back = wait_for(lambda s: "cycle 2 " in s)
        check(back is not None and "cycle 2 key back" in back, "tavi_demo: Esc is not back",
              back or screen())
        keys("q")
        ended = wait_for(lambda s: "EXIT=" in s)
        check(ended is not None and "EXIT=0" in ended and "cycle 3" not in ended,
              "tavi_demo: q did not quit with status 0", ended or screen())
finally:
    stop()

if failures:
    print("FAIL:\n" + "\n".join(failures))
    sys.exit(1)
print("terminal: kea_sim fits 80 x 24, both programs take the same keys, q quits both")
