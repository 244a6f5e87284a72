"""The page commands seen from the page in the real window, driven through WebKitWebDriver.

usage: xvfb-run -a window_test.py PROGRAM PROBE
PROGRAM is the installer itself; PROBE is the same shell, page and dispatcher with stand-in
engines (see probe_app.cpp). Each runs on a scratch machine of its own (window_session.py).
"""

import json
import os
import sys
import tempfile
import time
import unittest

from window_session import close_window, open_window

PROGRAM, PROBE = (sys.argv[1:3] + ["", ""])[:2]


def settle(driver, script, *args):
    """['resolved', JSON text of the value] or ['rejected', reason] of the body's promise."""
    return driver.execute_async_script(
        "const done = arguments[arguments.length - 1];"
        "const args = Array.from(arguments).slice(0, -1);"
        f"(async () => {{ {script} }})()"
        ".then((value) => done(['resolved', JSON.stringify(value)]), (reason) => done(['rejected', reason]));",
        *args)


def invoke(driver, command, args=None):
    return settle(driver, "return await window.__BRENVALE__.invoke(args[0], args[1]);", command, args)


class WindowSession(unittest.TestCase):
    """One run of an executable in the window, with a clean machine of its own."""

    executable = ""

    @classmethod
    def setUpClass(cls):
        cls.scratch = tempfile.TemporaryDirectory()
        cls.driver = open_window(cls.executable, cls.scratch.name, script_timeout=30)
        deadline = time.monotonic() + 15
        while time.monotonic() < deadline:
            if cls.driver.execute_script("return document.readyState === 'complete' && !!window.__BRENVALE__"):
                break
            time.sleep(0.05)

    @classmethod
    def tearDownClass(cls):
        close_window(cls.driver, cls.scratch)


class Program(WindowSession):
    executable = PROGRAM

    def test_install_status_on_a_clean_machine(self):
        self.assertEqual(invoke(self.driver, "install_status"),
                         ["resolved", '{"mode":"install","version":"0.5.3","installedVersion":null}'])
        self.assertEqual(invoke(self.driver, "installer_mode"), ["resolved", '"install"'])

    def test_a_non_boolean_argument_rejects_with_the_decoder_text(self):
        self.assertEqual(invoke(self.driver, "installer_install", {"desktopShortcut": "yes"}),
                         ["rejected", 'invalid args `desktopShortcut` for command `installer_install`: '
                                      'invalid type: string "yes", expected a boolean'])
        self.assertEqual(invoke(self.driver, "installer_uninstall", {"removeModels": True}),
                         ["rejected", "invalid args `eraseData` for command `installer_uninstall`: "
                                      "command installer_uninstall missing required key eraseData"])

    def test_unknown_names_are_rejected_as_not_found(self):
        for name in ("Install_status", "install_status ", "launch"):
            self.assertEqual(invoke(self.driver, name), ["rejected", f"Command {name} not found"])

    def test_launching_an_app_that_is_not_installed_rejects_with_the_system_text(self):
        os.makedirs(os.path.join(os.environ["XDG_DATA_HOME"], "Brenvale"), exist_ok=True)
        self.assertEqual(invoke(self.driver, "launch_app"),
                         ["rejected", f"{os.strerror(2)} (os error 2)"])


class ClosingDuringInstalls(unittest.TestCase):
    """The window closed while installs run and wait: the program still ends normally."""

    def test_the_program_ends_with_zero_when_closed_during_installs(self):
        for attempt in range(3):
            with tempfile.TemporaryDirectory() as folder:
                # WebDriver hides the program's exit status: a wrapper writes it down.
                status_file = os.path.join(folder, "status")
                wrapper = os.path.join(folder, "program")
                with open(wrapper, "w") as script:
                    script.write(f'#!/bin/sh\n"{os.path.abspath(PROGRAM)}" "$@" 2>"{folder}/errors"\n'
                                 f'echo $? >"{status_file}"\n')
                os.chmod(wrapper, 0o755)
                scratch = tempfile.TemporaryDirectory()
                driver = open_window(wrapper, scratch.name)
                try:
                    driver.execute_script("""
                        const bridge = window.__BRENVALE__;
                        for (let i = 0; i < 20; i++) {
                            bridge.invoke('installer_install', {desktopShortcut: true}).catch(() => {});
                        }
                        setTimeout(() => bridge.window.close().catch(() => {}), 100);""")
                    deadline = time.monotonic() + 20
                    while not os.path.exists(status_file) and time.monotonic() < deadline:
                        time.sleep(0.1)
                    with open(status_file) as status, open(os.path.join(folder, "errors")) as errors:
                        self.assertEqual(status.read().strip(), "0", f"attempt {attempt}: {errors.read()}")
                finally:
                    close_window(driver, scratch)


class Probe(WindowSession):
    executable = PROBE

    def test_quick_commands_are_answered_while_a_long_one_runs_and_progress_arrives_unchanged(self):
        outcome = settle(self.driver, """
            const bridge = window.__BRENVALE__;
            const seen = [];
            const unlisten = await bridge.listen('install_progress', (payload) => seen.push(payload));
            // Should the shell let the page listen under the two malformed names, nothing may come.
            const stray = [];
            const strayListens = await Promise.all(['install progress', 'install.progress'].map(
                (name) => bridge.listen(name, (payload) => stray.push(payload)).catch((reason) => String(reason))));
            const settled = [];
            const call = (name, args) => bridge.invoke(name, args)
                .then((value) => ['resolved', value], (reason) => ['rejected', reason])
                .finally(() => settled.push(name));
            const install = call('installer_install', {desktopShortcut: true});
            for (let i = 0; i < 500 && seen.length < 3; i++) await new Promise((r) => setTimeout(r, 10));
            const mode = await bridge.invoke('installer_mode');
            // A second long command waits for the first, however long that takes.
            const uninstall = call('installer_uninstall', {removeModels: false, eraseData: false});
            await new Promise((r) => setTimeout(r, 300));
            const settledBeforeRelease = [...settled];
            await bridge.invoke('probe_release');
            const installed = await install;
            const uninstalled = await uninstall;
            for (let i = 0; i < 500 && seen.length < 4; i++) await new Promise((r) => setTimeout(r, 10));
            await unlisten();
            return {mode, settledBeforeRelease, settled, installed, uninstalled, seen, stray,
                    strayListens: strayListens.map(String)};
        """)
        self.assertEqual(outcome[0], "resolved", outcome)
        result = json.loads(outcome[1])
        self.assertEqual(result["mode"], "install")
        self.assertEqual(result["settledBeforeRelease"], [], "a long command answered before the install was released")
        self.assertEqual(result["settled"], ["installer_install", "installer_uninstall"])
        self.assertEqual(result["installed"], ["resolved", "C:\\probe\\brenvale.exe"])
        self.assertEqual(result["uninstalled"], ["resolved", None])
        self.assertEqual(result["seen"], [
            {"pct": 20, "label": "Extracting application files\u2026"},
            {"pct": 21, "label": 'quote " backslash \\ line\nfeed'},
            {"pct": -4, "label": "below zero"},
            {"pct": 100, "label": "Done"},
        ])
        self.assertEqual(result["stray"], [], result["strayListens"])


if __name__ == "__main__":
    unittest.main(argv=[sys.argv[0], "-v"])
