"""An install started from the page in the real window: the demo payload lands in the install
folder with the install events in order, and the call resolves with the app's path.

usage: xvfb-run -a install_window_test.py PATH-TO-brenvale-setup
The program runs with scratch HOME, XDG folders and registry store, and BRENVALE_AUTOMATION=1.
"""

import os
import sys
import tempfile
import time
import unittest

from selenium import webdriver
from selenium.webdriver.webkitgtk.options import Options

PROGRAM = sys.argv[1] if len(sys.argv) > 1 else ""
TITLE = "Brenvale Setup"
PAYLOAD = ["brenvale.exe", "concrt140.dll", "msvcp140.dll", "msvcp140_1.dll", "msvcp140_2.dll",
           "onnxruntime.dll", "onnxruntime_providers_shared.dll", "sherpa-onnx-c-api.dll",
           "sherpa-onnx-cxx-api.dll", "vcruntime140.dll", "vcruntime140_1.dll"]


class InstallFromThePage(unittest.TestCase):
    def setUp(self):
        # The web process may still be writing its caches as the window goes away.
        self.scratch = tempfile.TemporaryDirectory(ignore_cleanup_errors=True)
        for name in ("HOME", "XDG_DATA_HOME", "XDG_CONFIG_HOME", "XDG_CACHE_HOME", "XDG_STATE_HOME",
                     "XDG_RUNTIME_DIR", "XDG_DESKTOP_DIR", "BRENVALE_REGISTRY_DIR", "TMPDIR"):
            os.environ[name] = os.path.join(self.scratch.name, name.lower())
            os.makedirs(os.environ[name], mode=0o700, exist_ok=True)
        os.environ["BRENVALE_AUTOMATION"] = "1"
        options = Options()
        options.binary_location = PROGRAM
        options.set_capability("browserName", TITLE)
        self.driver = webdriver.WebKitGTK(executable_path="/usr/bin/WebKitWebDriver", options=options)
        self.driver.set_script_timeout(60)
        deadline = time.monotonic() + 20
        while self.driver.execute_script("return !!window.__BRENVALE__ && document.readyState") != "complete":
            self.assertLess(time.monotonic(), deadline, "the page did not load")
            time.sleep(0.05)

    def tearDown(self):
        try:
            self.driver.quit()
        except Exception:  # the session may already have ended with the window
            pass
        self.scratch.cleanup()

    def test_installs_the_payload_with_its_events_in_order(self):
        outcome = self.driver.execute_async_script("""
            const done = arguments[arguments.length - 1];
            (async () => {
              const seen = [];
              const unlisten = await window.__BRENVALE__.listen('install_progress', (p) => seen.push([p.pct, p.label]));
              let result;
              try { result = ['resolved', await window.__BRENVALE__.invoke('installer_install', {desktopShortcut: false})]; }
              catch (reason) { result = ['rejected', reason]; }
              for (let i = 0; i < 100 && seen.length < 5; ++i) await new Promise((r) => setTimeout(r, 20));
              await unlisten();
              return [result, seen];
            })().then(done, (error) => done([['thrown', String(error)], []]));
        """)
        result, seen = outcome
        folder = os.path.join(os.environ["XDG_DATA_HOME"], "Brenvale")
        self.assertEqual(result, ["resolved", os.path.join(folder, "brenvale.exe")])
        self.assertEqual([pct for pct, _ in seen], [5, 20, 70, 85, 100])
        self.assertEqual(seen[0][1], "Preparing…")
        self.assertEqual(seen[-1][1], "Done")
        self.assertEqual(sorted(os.listdir(folder)), sorted(PAYLOAD + ["uninstall.exe"]))
        self.assertTrue(os.access(os.path.join(folder, "brenvale.exe"), os.X_OK))


if __name__ == "__main__":
    unittest.main(argv=sys.argv[:1])
