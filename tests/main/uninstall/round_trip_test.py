"""Install and uninstall as a user meets them: the real host program in its window under
Xvfb, driven through WebDriver, with scratch folders for every home, data and registry
location. The installed "uninstall.exe" hands over to a staged copy in the temporary folder;
WebDriver then attaches to that copy's window through its inspector port.

usage: BRENVALE_SETUP=build/host/brenvale-setup /usr/bin/python3 -m unittest round_trip_test
"""
import json
import os
import shutil
import socket
import subprocess
import tempfile
import time
import unittest
from pathlib import Path

from selenium import webdriver
from selenium.common.exceptions import WebDriverException
from selenium.webdriver.common.by import By
from selenium.webdriver.support.ui import WebDriverWait
from selenium.webdriver.webkitgtk.options import Options
from selenium.webdriver.webkitgtk.service import Service

TOP = Path(__file__).resolve().parents[3]
PROGRAM = os.environ.get("BRENVALE_SETUP", str(TOP / "build" / "host" / "brenvale-setup"))
DRIVER = "/usr/bin/WebKitWebDriver"
SCHEME_KEY = "Software\\Classes\\brenvale"
UNINSTALL_KEY = "Software\\Microsoft\\Windows\\CurrentVersion\\Uninstall\\Brenvale"
SCREENS = ["ready", "confirm", "working", "done"]


def free_port():
    with socket.socket() as probe:
        probe.bind(("127.0.0.1", 0))
        return probe.getsockname()[1]


def running_from(program):
    """Whether any process runs the executable at `program` (the staged copy is no child of ours)."""
    for entry in Path("/proc").iterdir():
        try:
            if entry.name.isdigit() and os.readlink(entry / "exe") == str(program):
                return True
        except OSError:
            pass  # ended meanwhile, or not ours to look at
    return False


def remove_tree(folder, attempts=20):
    """Removes the scratch profile once the program's web processes have let go of it."""
    for attempt in range(attempts):
        try:
            shutil.rmtree(folder)
            return
        except FileNotFoundError:
            return
        except OSError:
            if attempt == attempts - 1:
                raise
            time.sleep(0.25)


class Profile:
    """A user's folders, a private X display, and the program's environment for both."""

    def __enter__(self):
        root = self.root = Path(tempfile.mkdtemp(prefix="brenvale-round-trip-"))
        self.folders = {name: root / name for name in ("home", "local", "roaming", "desktop", "state", "registry", "tmp")}
        for folder in self.folders.values():
            folder.mkdir()
        (self.folders["home"] / "cache").mkdir()
        read_end, write_end = os.pipe()
        self.xvfb = subprocess.Popen(
            ["Xvfb", "-displayfd", str(write_end), "-screen", "0", "1280x800x24", "-nolisten", "tcp"],
            pass_fds=[write_end], stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        os.close(write_end)
        with os.fdopen(read_end) as numbers:
            display = ":" + numbers.readline().strip()
        self.env = {
            "PATH": os.environ.get("PATH", "/usr/bin:/bin"),
            "DISPLAY": display,
            "HOME": str(self.folders["home"]),
            "XDG_DATA_HOME": str(self.folders["local"]),
            "XDG_CONFIG_HOME": str(self.folders["roaming"]),
            "XDG_DESKTOP_DIR": str(self.folders["desktop"]),
            "XDG_STATE_HOME": str(self.folders["state"]),
            "XDG_CACHE_HOME": str(self.folders["home"] / "cache"),
            "XDG_RUNTIME_DIR": str(self.folders["tmp"]),
            "BRENVALE_REGISTRY_DIR": str(self.folders["registry"]),
            "TMPDIR": str(self.folders["tmp"]),
            "BRENVALE_AUTOMATION": "1",
        }
        return self

    def __exit__(self, *failure):
        # Ending the display also ends any window of the program still on it.
        self.xvfb.terminate()
        self.xvfb.wait(timeout=10)
        remove_tree(self.root)

    def user_keys(self):
        store = self.folders["registry"] / "HKEY_CURRENT_USER.json"
        return json.loads(store.read_text(encoding="utf-8")) if store.exists() else {}


class Session:
    """A WebDriver session: on a program that the driver starts, or on one already running
    whose inspector listens on `target_port`."""

    def __init__(self, env, program=None, target_port=None):
        options = Options()
        options.set_capability("browserName", "Brenvale Setup")
        service_args = []
        if program:
            options.binary_location = program
        else:
            service_args.append(f"--target=127.0.0.1:{target_port}")
        self.service = Service(executable_path=DRIVER, service_args=service_args, env=env)
        self.service.start()
        try:
            self.driver = self._connect(options)
        except BaseException:
            self.service.stop()
            raise

    def _connect(self, options, attempts=60):
        for attempt in range(attempts):
            try:
                return webdriver.Remote(command_executor=self.service.service_url, options=options)
            except WebDriverException:
                if attempt == attempts - 1:
                    raise
                time.sleep(0.5)  # the program is still starting

    def close(self):
        try:
            self.driver.quit()
        except WebDriverException:
            pass  # the window has closed and the program with it
        finally:
            self.service.stop()

    def wait_for_screen(self, screen, timeout=60):
        WebDriverWait(self.driver, timeout).until(
            lambda driver: [id for id in SCREENS if driver.find_element(By.ID, id).is_displayed()] == [screen])

    def click(self, id):
        self.driver.find_element(By.ID, id).click()

    def click_to_close(self, id):
        try:
            self.click(id)
        except WebDriverException:
            pass  # the window closed before the click was answered

    def text(self, id):
        return self.driver.find_element(By.ID, id).text


class RoundTripTest(unittest.TestCase):
    def install_through_the_page(self, profile):
        session = Session(profile.env, program=PROGRAM)
        try:
            session.wait_for_screen("ready")
            self.assertEqual(session.text("installBtn"), "Install Brenvale")
            session.click("installBtn")  # the desktop shortcut option is on by default
            session.wait_for_screen("done")
            self.assertEqual(session.text("doneTitle"), "You're all set")
        finally:
            session.close()

    def test_an_install_is_removed_through_the_staged_uninstaller_keeping_what_the_options_keep(self):
        with Profile() as profile:
            local, roaming, desktop = (profile.folders[name] for name in ("local", "roaming", "desktop"))
            install_folder = local / "Brenvale"
            start_menu = roaming / "Microsoft/Windows/Start Menu/Programs"
            self.install_through_the_page(profile)
            self.assertTrue((install_folder / "brenvale.exe").is_file())
            self.assertTrue((install_folder / "uninstall.exe").is_file())
            self.assertTrue((start_menu / "Brenvale.lnk").is_file())
            self.assertTrue((desktop / "Brenvale.lnk").is_file())
            self.assertIn(UNINSTALL_KEY, profile.user_keys())
            self.assertIn(SCHEME_KEY, profile.user_keys())

            # What the app would have made of its own while in use.
            for file in ("models/whisper.onnx", "bin/sherpa-onnx.dll", "projects/first.json"):
                (roaming / "com.brenvale.desktop" / file).parent.mkdir(parents=True, exist_ok=True)
                (roaming / "com.brenvale.desktop" / file).write_text("data")
            (local / "com.brenvale.desktop").mkdir()
            (local / "com.brenvale.desktop" / "cache.bin").write_text("data")

            # As the list of installed programs starts it.
            port = free_port()
            staged_env = dict(profile.env, WEBKIT_INSPECTOR_SERVER=f"127.0.0.1:{port}")
            handing_over = subprocess.run([str(install_folder / "uninstall.exe"), "--uninstall"], env=staged_env,
                                          timeout=30)
            self.assertEqual(handing_over.returncode, 0)
            staged = profile.folders["tmp"] / "brenvale-uninstall.exe"
            self.assertTrue(staged.is_file())

            session = Session(profile.env, target_port=port)
            try:
                session.wait_for_screen("confirm")
                session.click("optModels")
                session.click("uninstallBtn")
                session.wait_for_screen("done")
                self.assertEqual(session.text("doneTitle"), "Brenvale has been removed")
                session.click_to_close("doneBtn")  # closes the window, which ends the staged copy
            finally:
                session.close()
            WebDriverWait(None, 20).until(lambda _: not running_from(staged))

            self.assertFalse(install_folder.exists())
            self.assertFalse((start_menu / "Brenvale.lnk").exists())
            self.assertTrue(start_menu.is_dir())
            self.assertFalse((desktop / "Brenvale.lnk").exists())
            keys = profile.user_keys()
            self.assertEqual([key for key in keys if key.lower().startswith(SCHEME_KEY.lower())], [])
            self.assertNotIn(UNINSTALL_KEY, keys)
            data = roaming / "com.brenvale.desktop"
            self.assertEqual(sorted(str(p.relative_to(data)) for p in data.rglob("*")),
                             ["projects", "projects/first.json"])
            self.assertTrue((local / "com.brenvale.desktop" / "cache.bin").is_file())
            # The staged copy stays behind in the temporary folder; nothing removes it.
            self.assertTrue(staged.is_file())


if __name__ == "__main__":
    unittest.main()
