#!/usr/bin/python3
"""Screenshots of the dashboard for the README, from a real run: kea_sim --web with the car on
the default track (the lap scenario), Switch1 turned on from the page so that the telemetry plots
fill, the run as fast as it goes until the car has driven a while; then the whole page and its
left column (track and panel) as PNG files.

usage: tools/dashboard/screenshot.py [--kea-sim PATH] [--seconds S] [--out-dir DIR]
       (defaults build/host/Sim/kea_sim, 30 s of virtual time, docs/dashboard)"""
import argparse
import os
import sys
import tempfile
import time
from pathlib import Path

from selenium.webdriver.common.by import By

sys.path.insert(0, str(Path(__file__).resolve().parent))
from browser import chromium, start_kea_sim, wait_for  # noqa: E402

ROOT = Path(__file__).resolve().parent.parent.parent


def save_in_place(path, save):
    """`save(name)` writes a PNG to name: to a file beside `path` first, then renamed to it, so
    that a failed or interrupted shot leaves the picture that was there whole."""
    fd, partial = tempfile.mkstemp(prefix=".", suffix=".png", dir=os.path.dirname(path))
    os.close(fd)
    try:
        if not save(partial):
            raise RuntimeError(f"the browser did not write {path}")
        umask = os.umask(0)
        os.umask(umask)
        os.chmod(partial, 0o666 & ~umask)  # as a plain new file's, not mkstemp's 0600
        os.replace(partial, path)
    except BaseException:
        os.unlink(partial)
        raise


def main():
    parser = argparse.ArgumentParser(description=__doc__.split("\n\n")[0])
    parser.add_argument("--kea-sim", default=str(ROOT / "build/host/Sim/kea_sim"))
    parser.add_argument("--seconds", type=float, default=30.0)
    parser.add_argument("--out-dir", default=str(ROOT / "docs/dashboard"))
    args = parser.parse_args()
    if not 5 <= args.seconds <= 600:
        parser.error("--seconds: 5 <= S <= 600")
    os.makedirs(args.out_dir, exist_ok=True)
    with tempfile.TemporaryDirectory() as tmp:
        sim, port = start_kea_sim(args.kea_sim, ["--world", "--flash", "none"],
                                  os.path.join(tmp, "kea_sim.log"))
        driver, profile = chromium(1500, 2250)
        try:
            driver.get(f"http://127.0.0.1:{port}/")
            js = driver.execute_script
            wait_for(lambda: js("return window.dashboard.status") == "live", 10, "the page")
            wait_for(lambda: js("return window.dashboard.state.t_ms") > 500, 10, "start-up")
            driver.find_element(By.CSS_SELECTOR, '#switches button[data-switch="1"]').click()
            driver.find_element(By.CSS_SELECTOR, '#speeds button[data-speed="max"]').click()
            wait_for(lambda: js("return window.dashboard.state.t_ms") > args.seconds * 1000,
                     args.seconds, "the car to drive")
            driver.find_element(By.CSS_SELECTOR, '#speeds button[data-speed="real"]').click()
            time.sleep(1.0)  # the plots redrawn with the newest data
            whole = os.path.join(args.out_dir, "dashboard.png")
            save_in_place(whole, driver.save_screenshot)
            left = os.path.join(args.out_dir, "track_and_panel.png")
            save_in_place(left, driver.find_element(By.CSS_SELECTOR, ".column.left").screenshot)
            print(f"{whole}\n{left}")
        finally:
            driver.quit()
            profile.cleanup()
            sim.terminate()
            sim.wait(timeout=20)


if __name__ == "__main__":
    main()
