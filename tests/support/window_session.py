"""A program's real window under WebKitWebDriver, on a scratch machine of its own.

The program runs with BRENVALE_AUTOMATION=1 and scratch HOME, XDG, registry and temporary
folders, so that nothing of the machine that runs the tests is read or written.
"""

import os
import time

from selenium import webdriver
from selenium.webdriver.webkitgtk.options import Options

SCRATCH_VARIABLES = ("HOME", "XDG_DATA_HOME", "XDG_CONFIG_HOME", "XDG_CACHE_HOME", "XDG_STATE_HOME",
                     "XDG_RUNTIME_DIR", "BRENVALE_REGISTRY_DIR", "TMPDIR")


def open_window(executable, scratch_folder, script_timeout=20):
    """Starts `executable` under WebDriver with every scratch variable inside `scratch_folder`."""
    for name in SCRATCH_VARIABLES:
        os.environ[name] = os.path.join(scratch_folder, name.lower())
        os.makedirs(os.environ[name], mode=0o700, exist_ok=True)
    os.environ["BRENVALE_AUTOMATION"] = "1"
    options = Options()
    options.binary_location = executable
    options.set_capability("browserName", "Brenvale Setup")
    driver = webdriver.WebKitGTK(executable_path="/usr/bin/WebKitWebDriver", options=options)
    driver.set_script_timeout(script_timeout)
    return driver


def close_window(driver, scratch):
    """Ends the session, then removes the `tempfile.TemporaryDirectory` that `open_window` used."""
    try:
        driver.quit()
    except Exception:  # the session may already have ended with the window
        pass
    # The web processes can go on writing their caches for a moment after the session ends.
    for _ in range(50):
        try:
            scratch.cleanup()
            return
        except OSError:
            time.sleep(0.1)
    scratch.cleanup()
