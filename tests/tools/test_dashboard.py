#!/usr/bin/python3
"""The dashboard (kea_sim --web) in a real browser: Debian's headless Chromium, driven by Selenium,
on a run of the car in its world with no scenario of keys, so that the page's own buttons set
"run" in the menu. One run, in order: the panel changes; Switch1 from the page turns telemetry
on and the page's keys set "run"; at ten times real time up to the letting go, the car then moves
on the track view; the plots get the telemetry and the world's truth; a gain is set and one out
of range refused; pause stops virtual time, step and resume move it; as fast as it goes the car
reaches the roundabout and the page marks it; a connection the server drops, one that hangs, and
a server that starts again are each followed by a reconnection; nothing came from elsewhere.
And the same page on a serial source, tools/scope --web reading the telemetry frames kea_sim
sends on UART0 with Switch1 on: telemetry only."""
import json
import os
import signal
import subprocess
import sys
import tempfile
import time
import unittest
from pathlib import Path

from selenium.webdriver.common.action_chains import ActionChains
from selenium.webdriver.common.by import By
from selenium.webdriver.common.keys import Keys

HERE = Path(__file__).resolve().parent
sys.path.insert(0, str(HERE.parent.parent / "tools" / "dashboard"))
from browser import chromium, start_kea_sim, wait_for  # noqa: E402

KEA_SIM = os.environ.get("KEA_SIM", str(HERE.parent.parent / "build/host/Sim/kea_sim"))
# No scenario: the page's keys do what lap.scn's presses do; the options give the speed and the
# hand's letting go, late enough for the page to have set "run" by then (the page then moves the
# run there at ten times real time).
RELEASE_MS = 20000
RUN_ARGS = ["--world", "--flash", "none", "--no-scenario", "--seconds", "600",
            "--event", f"{RELEASE_MS - 100} set ExpectSpeed 150",
            "--event", f"{RELEASE_MS} release"]
# The menu's keys for "run": six times down to its row, OK, up from 0 to 1, OK.
RUN_KEYS = ["down"] * 6 + ["ok", "up", "ok"]


class DashboardInBrowser(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.tmp = tempfile.TemporaryDirectory(prefix="kea-dashboard-test-")
        cls.log = os.path.join(cls.tmp.name, "kea_sim.log")
        cls.sim, cls.port = start_kea_sim(KEA_SIM, RUN_ARGS, cls.log)
        cls.driver, cls.profile = chromium()
        cls.driver.set_script_timeout(10)

    @classmethod
    def tearDownClass(cls):
        cls.driver.quit()
        cls.profile.cleanup()
        if cls.sim.poll() is None:
            cls.sim.send_signal(signal.SIGCONT)
            cls.sim.terminate()
            cls.sim.wait(timeout=20)
        cls.tmp.cleanup()

    def js(self, expression):
        return self.driver.execute_script(f"return {expression};")

    def t_ms(self):
        return self.js("window.dashboard.state ? window.dashboard.state.t_ms : -1")

    def click_key(self, name):
        button = self.driver.find_element(By.CSS_SELECTOR, f'#keys button[data-key="{name}"]')
        ActionChains(self.driver).click_and_hold(button).pause(0.05).release(button).perform()

    def click_switch(self, n, on):
        self.driver.find_element(By.CSS_SELECTOR, f'#switches button[data-switch="{n}"]').click()
        wait_for(lambda: self.js(f"window.dashboard.pins.switches[{n - 1}]") == on, 5,
                 f"switch {n} {'on' if on else 'off'}")

    def test_dashboard(self):
        try:
            self.check_dashboard()
        except BaseException:
            # What the page showed, for the failure's report.
            shot = os.path.join(os.environ.get("KEA_DASHBOARD_FAILURE_DIR", tempfile.gettempdir()),
                                "dashboard_failure.png")
            self.driver.save_screenshot(shot)
            print(f"the page at the failure: {shot}; counts {self.js('window.dashboard.counts')}",
                  file=sys.stderr)
            raise

    def check_dashboard(self):
        d = self.driver
        d.get(f"http://127.0.0.1:{self.port}/")
        wait_for(lambda: self.js("window.dashboard.status") == "live", 10, "the page to connect")
        hello = self.js("window.dashboard.hello")
        self.assertEqual(hello["source"], "sim")
        self.assertTrue(hello["world"])
        self.assertFalse(d.find_element(By.ID, "track-box").get_attribute("hidden"))

        # The panel: start-up's logo, then the menu.
        first = wait_for(lambda: self.js("window.dashboard.panel"), 10, "a panel picture")
        wait_for(lambda: self.t_ms() > 1200, 10, "start-up to end")
        wait_for(lambda: self.js("window.dashboard.panel") != first, 10, "the panel to change")

        # Switch1 on: the firmware sends its telemetry frames.
        self.click_switch(1, True)
        # "run" set from the page's keys, one press every 400 ms of virtual time as a driver
        # does (a key is held 200 ms; the key scan samples every 100 ms).
        for key in RUN_KEYS:
            clicked = self.t_ms()
            self.click_key(key)
            wait_for(lambda: self.t_ms() > clicked + 400, 5, f"400 ms after {key}")
        newest_run = ("(p => p.data[1 + p.fields.indexOf('run')].slice(-1)[0])"
                      "(window.dashboard.plots.find(p => p.fields.includes('run')))")
        wait_for(lambda: self.js(newest_run) == 1, 5, "flag_run 1 in the telemetry")

        # Ten times real time up to the letting go (Switch1 off meanwhile: the firmware's busy
        # sending slows the simulation); the car drives: its pose moves on the track view.
        self.click_switch(1, False)
        start = self.js("window.dashboard.world")
        d.find_element(By.CSS_SELECTOR, '#speeds button[data-speed="10x"]').click()
        wait_for(lambda: self.js("window.dashboard.state.speed") == "10x", 5, "the pace 10x")
        wait_for(lambda: self.js("window.dashboard.state.ratio") > 3, 5, "a ratio above 3")
        wait_for(lambda: self.t_ms() > RELEASE_MS, 10, "the car to be let go")
        d.find_element(By.CSS_SELECTOR, '#speeds button[data-speed="real"]').click()
        self.click_switch(1, True)

        def moved():
            w = self.js("window.dashboard.world")
            return ((w["x"] - start["x"]) ** 2 + (w["y"] - start["y"]) ** 2) ** 0.5 > 0.3
        wait_for(moved, 10, "the car to move 0.3 m")
        self.assertGreater(self.js("window.dashboard.trail.length"), 20)
        # The plots get data: telemetry (Switch1) and the world's truth.
        for source in ("telemetry", "truth"):
            wait_for(lambda: self.js(f"Math.min(...window.dashboard.plots.filter("
                                     f"p => p.source == '{source}').map(p => p.data[0].length))")
                     > 50, 5, f"{source} in every plot")

        # A gain by name, and one out of the menu's range, refused with the reason shown.
        field = d.find_element(By.ID, "gain-DirKp")
        field.clear()
        field.send_keys("410", Keys.ENTER)
        wait_for(lambda: d.find_element(By.ID, "gain-now-DirKp").text == "now 410", 5, "DirKp 410")
        field = d.find_element(By.ID, "gain-Speed_Kp")
        field.clear()
        field.send_keys("500", Keys.ENTER)
        wait_for(lambda: "out of the menu's range" in d.find_element(By.ID, "error").text, 5,
                 "the refusal of Speed_Kp 500")

        # Pause: virtual time stands; a step moves it by one control cycle; resume goes on.
        d.find_element(By.ID, "pause").click()
        wait_for(lambda: self.js("window.dashboard.state.paused"), 5, "the pause")
        paused_at = self.t_ms()
        time.sleep(1.0)
        self.assertEqual(self.t_ms(), paused_at)
        d.find_element(By.ID, "step").click()
        wait_for(lambda: self.t_ms() > paused_at, 5, "a step")
        self.assertLess(self.t_ms() - paused_at, 20)
        self.assertTrue(self.js("window.dashboard.state.paused"))
        d.find_element(By.ID, "resume").click()
        wait_for(lambda: self.t_ms() > paused_at + 300, 5, "virtual time after resume")

        # As fast as it goes, until the car has reached the roundabout.
        d.find_element(By.CSS_SELECTOR, '#speeds button[data-speed="max"]').click()
        wait_for(lambda: self.js("window.dashboard.state.speed") == "max", 5, "the pace max")
        wait_for(lambda: self.js("window.dashboard.events.length") > 0, 15, "a roundabout event")

        # A client that sends garbage is dropped; the page connects again, the run goes on.
        self.js("window.dashboard.socket().send('garbage') || true")
        wait_for(lambda: self.js("window.dashboard.connects") == 2
                 and self.js("window.dashboard.status") == "live", 10, "a reconnection")
        before = self.t_ms()
        wait_for(lambda: self.t_ms() > before, 5, "the run going on")

        # A connection that hangs (the server stopped for 4 s): the page sees no message for
        # 3 s, gives it up, and is back once the server answers again.
        self.sim.send_signal(signal.SIGSTOP)
        try:
            wait_for(lambda: self.js("window.dashboard.status") != "live", 8, "the stale page")
        finally:
            self.sim.send_signal(signal.SIGCONT)
        wait_for(lambda: self.js("window.dashboard.connects") == 3
                 and self.js("window.dashboard.status") == "live", 15, "a reconnection")

        # The server ends and another starts on the same port: the page connects to it and
        # starts its plots and trail again with the new run.
        self.sim.terminate()
        self.sim.wait(timeout=20)
        wait_for(lambda: self.js("window.dashboard.status") != "live", 5, "the lost server")
        self.__class__.sim, _ = start_kea_sim(KEA_SIM, RUN_ARGS[:-4], self.log, self.port)
        wait_for(lambda: self.js("window.dashboard.connects") == 4
                 and self.js("window.dashboard.status") == "live", 15, "the new server")
        wait_for(lambda: self.t_ms() < 5000, 5, "the new run's time")
        self.assertLess(self.js("window.dashboard.trail.length"), 1000)

        # Nothing came from anywhere but this server, and the browser saw no policy violation.
        origins = self.js("performance.getEntriesByType('resource').map(e => e.name)")
        self.assertTrue(origins)
        for url in origins:
            self.assertTrue(url.startswith(f"http://127.0.0.1:{self.port}/")
                            or url.startswith(f"ws://127.0.0.1:{self.port}/"), url)
        for entry in d.get_log("browser"):
            self.assertNotIn("Content Security Policy", entry["message"])
            self.assertNotIn("Uncaught", entry["message"])


class DashboardOfASerialSource(unittest.TestCase):
    """The same page on a serial source, served by tools/scope --web from the bytes kea_sim's
    UART0 sent with Switch1 on: the telemetry plots fill, none of the simulator's parts shows,
    no error."""

    def test_serial_source_shows_the_telemetry_only(self):
        tmp = tempfile.TemporaryDirectory(prefix="kea-dashboard-serial-")
        scenario = os.path.join(tmp.name, "telemetry.scn")
        with open(scenario, "w") as f:
            f.write("at 0 wire 300 400 500 600\nat 0 switch 1 on\nat 3000 end\n")
        stream = os.path.join(tmp.name, "uart0.bin")
        with open(stream, "wb") as f:
            subprocess.run([KEA_SIM, "--flash", "none", "--scenario", scenario], stdout=f,
                           stderr=subprocess.DEVNULL, check=True, timeout=120)
        scope = subprocess.Popen([sys.executable, str(HERE.parent.parent / "tools" / "scope"),
                                  "--file", stream, "--web", "0"],
                                 stdout=subprocess.DEVNULL, stderr=subprocess.PIPE, text=True)
        driver = profile = None
        try:
            line = scope.stderr.readline()
            self.assertIn("dashboard: http://127.0.0.1:", line)
            url = line.split("dashboard: ", 1)[1].strip()
            driver, profile = chromium()
            driver.get(url)
            js = driver.execute_script
            wait_for(lambda: js("return window.dashboard.status") == "live", 10, "the page")
            wait_for(lambda: js("return Math.min(...window.dashboard.plots.map("
                                "p => p.data[0].length))") > 20, 10, "telemetry in every plot")
            self.assertEqual(js("return window.dashboard.plots.filter("
                                "p => p.source != 'telemetry').length"), 0)
            for part in ("controls", "track-box", "panel-box", "inputs-box", "gains-box"):
                self.assertTrue(driver.find_element(By.ID, part).get_attribute("hidden"), part)
            for entry in driver.get_log("browser"):
                self.assertNotEqual(entry["level"], "SEVERE", entry["message"])
        finally:
            if driver is not None:
                driver.quit()
                profile.cleanup()
            scope.send_signal(signal.SIGINT)
            scope.communicate(timeout=20)
            tmp.cleanup()


class SerialSourceMessages(unittest.TestCase):
    """tools/scope --web's server on its own, as a client of its WebSocket: a record whose
    channels hold a NaN and an infinity (a float the firmware filled so) reaches the client as
    strict JSON, those values as null, the other records of the batch with it."""

    def test_non_finite_values_arrive_as_null(self):
        import asyncio
        import math

        import websockets
        sys.path.insert(0, str(HERE.parent.parent / "tools"))
        from scope_lib.web import WebDashboard

        def strict(text):
            def refuse(word):
                raise ValueError(f"not JSON: {word}")
            return json.loads(text, parse_constant=refuse)

        server = WebDashboard(0, {"size": 8}, "test")
        port = server.start()
        try:
            server.publish(1.0, {"seq": 1, "tilt": 0.5, "rate": 2.0})
            server.publish(2.0, {"seq": 2, "tilt": math.nan, "rate": -math.inf})
            server.publish(3.0, {"seq": 3, "tilt": 0.25, "rate": math.inf})

            async def records():
                got = []
                async with websockets.connect(f"ws://127.0.0.1:{port}/ws") as ws:
                    while len(got) < 3:
                        message = strict(await asyncio.wait_for(ws.recv(), 5))
                        if message["type"] == "telemetry":
                            got += message["records"]
                return got
            got = asyncio.run(records())
        finally:
            server.close()
        self.assertEqual(got, [{"seq": 1, "tilt": 0.5, "rate": 2.0, "t_ms": 1.0},
                               {"seq": 2, "tilt": None, "rate": None, "t_ms": 2.0},
                               {"seq": 3, "tilt": 0.25, "rate": None, "t_ms": 3.0}])


if __name__ == "__main__":
    unittest.main()
