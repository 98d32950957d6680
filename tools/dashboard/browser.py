"""Debian's headless Chromium driven by Selenium, for the dashboard's browser test and its
screenshots: never a browser of its own download, a fresh profile every time, nothing that
reaches out to the network by itself; the sandbox is left off only when running as root (which
Chromium refuses it for)."""
import os
import re
import subprocess
import tempfile
import time

from selenium import webdriver
from selenium.webdriver.chrome.service import Service

CHROMIUM = "/usr/bin/chromium"
CHROMEDRIVER = "/usr/bin/chromedriver"


def chromium(width=1500, height=1200):
    """A headless Chromium through chromedriver; the caller quits it (its profile goes with the
    temporary folder it returns)."""
    profile = tempfile.TemporaryDirectory(prefix="kea-dashboard-profile-")
    options = webdriver.ChromeOptions()
    options.binary_location = CHROMIUM
    for flag in ("--headless", "--disable-gpu", "--disable-quic", "--no-first-run",
                 "--disable-background-networking", "--disable-component-update",
                 "--disable-sync", "--disable-default-apps", "--disable-extensions",
                 f"--user-data-dir={profile.name}", f"--window-size={width},{height}"):
        options.add_argument(flag)
    if os.geteuid() == 0:
        options.add_argument("--no-sandbox")
    options.set_capability("goog:loggingPrefs", {"browser": "ALL"})
    driver = webdriver.Chrome(service=Service(CHROMEDRIVER), options=options)
    return driver, profile


def start_kea_sim(kea_sim, args, log_path, port=0):
    """kea_sim --web PORT with `args`; returns the process and the dashboard's port, read from
    what it prints on standard error (into its log file)."""
    with open(log_path, "w") as log:
        process = subprocess.Popen([kea_sim, "--web", str(port), *args], stdin=subprocess.DEVNULL,
                                   stdout=subprocess.DEVNULL, stderr=log)
    deadline = time.monotonic() + 20
    while time.monotonic() < deadline:
        with open(log_path) as f:
            found = re.search(r"dashboard: http://127\.0\.0\.1:(\d+)/", f.read())
        if found:
            return process, int(found.group(1))
        if process.poll() is not None:
            break
        time.sleep(0.05)
    process.kill()
    with open(log_path) as f:
        raise RuntimeError(f"kea_sim printed no dashboard address:\n{f.read()}")


def wait_for(predicate, timeout, what):
    """Polls `predicate` until it returns a true value, which it returns; fails naming `what`."""
    deadline = time.monotonic() + timeout
    while True:
        value = predicate()
        if value:
            return value
        if time.monotonic() > deadline:
            raise AssertionError(f"timed out after {timeout} s waiting for {what}")
        time.sleep(0.05)
