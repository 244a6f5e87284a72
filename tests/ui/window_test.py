"""The page as the program shows it: the real host executable in its WebKitGTK window under
Xvfb, driven through WebDriver (WebKitWebDriver with the program's automation mode), with
scratch folders for every home, data and registry location. Screenshots of the screens land
in tests/artifacts/window/.

usage: BRENVALE_SETUP=build/host/brenvale-setup /usr/bin/python3 -m unittest window_test
"""
import json
import os
import re
import subprocess
import tempfile
import time
import unittest
from pathlib import Path

from selenium import webdriver
from selenium.common.exceptions import NoSuchWindowException
from selenium.webdriver.common.by import By
from selenium.webdriver.support.ui import WebDriverWait
from selenium.webdriver.webkitgtk.options import Options
from selenium.webdriver.webkitgtk.service import Service

TOP = Path(__file__).resolve().parents[2]
ARTIFACTS = TOP / "tests" / "artifacts" / "window"
PROGRAM = os.environ.get("BRENVALE_SETUP", str(TOP / "build" / "host" / "brenvale-setup"))
UNINSTALL_KEY = "Software\\Microsoft\\Windows\\CurrentVersion\\Uninstall\\Brenvale"
SCREENS = ["ready", "confirm", "working", "done"]


class Xvfb:
    """A private X display for one test; the number is the one Xvfb picked itself."""

    def __enter__(self):
        read_end, write_end = os.pipe()
        self.process = subprocess.Popen(
            ["Xvfb", "-displayfd", str(write_end), "-screen", "0", "1280x800x24", "-nolisten", "tcp"],
            pass_fds=[write_end], stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        os.close(write_end)
        with os.fdopen(read_end) as numbers:
            self.display = ":" + numbers.readline().strip()
        return self

    def __exit__(self, *failure):
        self.process.terminate()
        self.process.wait(timeout=10)


class RealWindow:
    """Starts the program under WebDriver; `registry` seeds HKEY_CURRENT_USER's stand-in."""

    def __init__(self, args=(), registry=None):
        self.args = list(args)
        self.registry = registry or {}

    def __enter__(self):
        self.scratch = tempfile.TemporaryDirectory(prefix="brenvale-window-")
        root = Path(self.scratch.name)
        folders = {name: root / name for name in ("home", "local", "roaming", "desktop", "state", "registry", "tmp")}
        for folder in folders.values():
            folder.mkdir()
        if self.registry:
            (folders["registry"] / "HKEY_CURRENT_USER.json").write_text(json.dumps(self.registry), encoding="utf-8")
        self.folders = folders
        self.xvfb = Xvfb().__enter__()
        env = {
            "PATH": os.environ.get("PATH", "/usr/bin:/bin"),
            "DISPLAY": self.xvfb.display,
            "HOME": str(folders["home"]),
            "XDG_DATA_HOME": str(folders["local"]),
            "XDG_CONFIG_HOME": str(folders["roaming"]),
            "XDG_DESKTOP_DIR": str(folders["desktop"]),
            "XDG_STATE_HOME": str(folders["state"]),
            "XDG_CACHE_HOME": str(folders["home"] / "cache"),
            "XDG_RUNTIME_DIR": str(folders["tmp"]),
            "BRENVALE_REGISTRY_DIR": str(folders["registry"]),
            "TMPDIR": str(folders["tmp"]),
            "BRENVALE_AUTOMATION": "1",
        }
        options = Options()
        options.binary_location = PROGRAM
        for argument in self.args:
            options.add_argument(argument)
        options.set_capability("browserName", "Brenvale Setup")
        # The driver hands its environment on to the program, so it gets the scratch one.
        self.service = Service(executable_path="/usr/bin/WebKitWebDriver", env=env)
        self.service.start()
        self.env = env
        try:
            self.driver = webdriver.Remote(command_executor=self.service.service_url, options=options)
        except BaseException:
            self._stop()
            raise
        return self

    def __exit__(self, *failure):
        try:
            self.driver.quit()
        except NoSuchWindowException:
            pass  # the session ends by closing the window, which ends the program first
        finally:
            self._stop()

    def _stop(self):
        self.service.stop()
        self.xvfb.__exit__()
        self.scratch.cleanup()

    def wait_for_screen(self, screen, timeout=20):
        WebDriverWait(self.driver, timeout).until(lambda driver: self.shown_screens() == [screen])

    def shown_screens(self):
        return [id for id in SCREENS if self.driver.find_element(By.ID, id).is_displayed()]

    def text(self, id):
        return self.driver.find_element(By.ID, id).text

    def screenshot(self, name):
        # Let the web view paint the screen it has just laid out.
        self.driver.execute_async_script(
            "const done = arguments[0]; requestAnimationFrame(() => requestAnimationFrame(() => done()));")
        ARTIFACTS.mkdir(parents=True, exist_ok=True)
        self.driver.save_screenshot(str(ARTIFACTS / f"{name}.png"))

    def xdotool(self, *args):
        return subprocess.run(["xdotool", *args], env=self.env, check=True, capture_output=True, text=True,
                              timeout=20).stdout

    def window_geometry(self):
        window = self.xdotool("search", "--sync", "--onlyvisible", "--name", "^Brenvale Setup$").split()[0]
        shown = self.xdotool("getwindowgeometry", "--shell", window)
        values = dict(line.split("=") for line in shown.split())
        return int(values["X"]), int(values["Y"])


class StartTest(unittest.TestCase):
    def test_nothing_installed_shows_the_install_screen_under_the_policy(self):
        with RealWindow() as window:
            window.wait_for_screen("ready")
            self.assertEqual(window.text("readyTag"), "Faceless video creation, right on your PC.")
            self.assertEqual(window.text("installBtn"), "Install Brenvale")
            self.assertFalse(window.driver.find_element(By.ID, "uninstallLink").is_displayed())
            # Only the nonce-carrying style element and the hashed script can have done this;
            # nothing else was loaded and no element carries a style attribute.
            look = window.driver.execute_script(
                "const win = getComputedStyle(document.querySelector('.win'));"
                "return [win.borderTopLeftRadius, document.styleSheets.length,"
                " document.querySelector('style').nonce !== '__BRENVALE_STYLE_NONCE__',"
                " performance.getEntriesByType('resource').length, document.querySelectorAll('[style]').length];")
            self.assertEqual(look, ["8px", 1, True, 0, 0])
            window.screenshot("ready")

    def test_registered_older_version_shows_the_update_wording(self):
        registry = {UNINSTALL_KEY: {"DisplayVersion": {"type": "REG_SZ", "text": "0.5.2"}}}
        with RealWindow(registry=registry) as window:
            window.wait_for_screen("ready")
            self.assertEqual(window.text("readyTag"), "Version 0.5.2 is installed. Update it to 0.5.3?")
            self.assertEqual(window.text("installBtn"), "Update Brenvale")
            self.assertTrue(window.driver.find_element(By.ID, "uninstallLink").is_displayed())
            window.screenshot("update")

    def test_staged_uninstall_opens_the_confirm_screen(self):
        with RealWindow(args=["--uninstall", "--staged"]) as window:
            window.wait_for_screen("confirm")
            self.assertEqual(window.text("uninstallBtn"), "Uninstall")
            window.screenshot("confirm")


class DragTest(unittest.TestCase):
    @staticmethod
    def press_and_move(window, start, offset, wait):
        """A left press at `start` (window coordinates) and a move by `offset`, held until the
        window follows or `wait` seconds pass, then a release. The press reaches the program
        through the page, so a drag may begin a while after it; from then on the window keeps
        the offset between the pointer and the press. Gives the seconds that the window took."""
        x, y = window.window_geometry()
        press = (x + int(start[0]), y + int(start[1]))
        target = (press[0] + offset[0], press[1] + offset[1])
        began = time.monotonic()
        window.xdotool("mousemove", str(press[0]), str(press[1]), "mousedown", "1")
        for step in range(1, 11):
            window.xdotool("mousemove", str(press[0] + offset[0] * step // 10), str(press[1] + offset[1] * step // 10))
        while window.window_geometry() == (x, y) and time.monotonic() - began < wait:
            window.xdotool("mousemove", str(target[0] + 1), str(target[1]), "mousemove", str(target[0]), str(target[1]))
            time.sleep(0.1)
        took = time.monotonic() - began
        window.xdotool("mouseup", "1")
        return took

    def test_a_press_and_move_on_the_strip_moves_the_window_and_one_on_a_control_does_not(self):
        with RealWindow() as window:
            window.wait_for_screen("ready")
            x, y = window.window_geometry()
            took = self.press_and_move(window, (100, 20), (100, 70), wait=20)
            self.assertEqual(window.window_geometry(), (x + 100, y + 70))

            minimise = window.driver.execute_script(
                "const box = document.getElementById('min').getBoundingClientRect();"
                "return [box.x + box.width / 2, box.y + box.height / 2];")
            self.press_and_move(window, minimise, (-100, 70), wait=max(2, 3 * took))
            self.assertEqual(window.window_geometry(), (x + 100, y + 70))


if __name__ == "__main__":
    unittest.main()
