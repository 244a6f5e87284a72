"""The real WebKitGTK window, driven through WebKitWebDriver under Xvfb.

usage: xvfb-run -a window_test.py PATH-TO-WINDOW-TEST-APP
The app runs on a scratch machine with automation on (tests/support/window_session.py).
"""

import re
import subprocess
import sys
import tempfile
import time
import unittest

from window_session import close_window, open_window

APP = sys.argv[1] if len(sys.argv) > 1 else ""
TITLE = "Brenvale Setup"


def call(driver, script, *args):
    """Runs `script` as the body of an async function of `args`; its result comes back."""
    return driver.execute_async_script(
        "const done = arguments[arguments.length - 1];"
        f"(async (...args) => {{ {script} }})(...Array.from(arguments).slice(0, -1))"
        ".then(done, (error) => done({thrown: String(error && error.message || error)}));", *args)


def settle(driver, promise_script, *args):
    """['resolved', value] or ['rejected', reason] of the promise that the expression gives."""
    return call(driver, f"try {{ return ['resolved', await ({promise_script})]; }}"
                        "catch (reason) { return ['rejected', reason]; }", *args)


def wait_until(condition, seconds=10):
    deadline = time.monotonic() + seconds
    while time.monotonic() < deadline:
        if condition():
            return True
        time.sleep(0.05)
    return condition()


def directive(policy, name):
    for part in policy.split(";"):
        words = part.split()
        if words and words[0] == name:
            return words[1:]
    return None


def main_window():
    """The X window id and geometry of the app's top-level window."""
    tree = subprocess.run(["xwininfo", "-root", "-tree"], capture_output=True, text=True, check=True).stdout
    for line in tree.splitlines():
        match = re.search(r'(0x[0-9a-f]+) "' + TITLE + r'".*?\s(\d+)x(\d+)\+(-?\d+)\+(-?\d+)', line)
        if match and match.group(2, 3) != ("10", "10"):  # not GTK's hidden leader window
            return match.group(1), tuple(int(v) for v in match.group(2, 3, 4, 5))
    return None, None


class Window(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.scratch = tempfile.TemporaryDirectory()
        cls.driver = open_window(APP, cls.scratch.name)
        assert wait_until(lambda: cls.driver.execute_script("return document.readyState") == "complete")

    @classmethod
    def tearDownClass(cls):
        close_window(cls.driver, cls.scratch)

    def reload(self):
        self.driver.refresh()
        self.assertTrue(wait_until(lambda: self.driver.execute_script("return !!(window.checks && document.readyState === 'complete')")))

    def page_nonce_and_policy(self):
        self.assertTrue(wait_until(lambda: self.driver.execute_script("return window.checks.policies.length > 0")))
        return self.driver.execute_script(
            "return [document.querySelector('style').nonce, window.checks.policies[0]]")

    def test_only_the_hashed_module_runs_and_only_the_nonced_style_applies(self):
        self.reload()
        checks = self.driver.execute_script("return window.checks")
        self.assertTrue(checks["moduleRan"])
        self.assertNotIn("unhashedRan", checks)
        colours = self.driver.execute_script(
            "return ['styled', 'attributed'].map((id) => getComputedStyle(document.getElementById(id)).color)")
        self.assertEqual(colours[0], "rgb(1, 2, 3)")
        self.assertNotEqual(colours[1], "rgb(4, 5, 6)")

    def test_each_load_carries_fresh_nonces_that_its_policy_names(self):
        self.reload()
        first_nonce, first_policy = self.page_nonce_and_policy()
        self.reload()
        second_nonce, second_policy = self.page_nonce_and_policy()
        self.assertNotEqual(first_nonce, second_nonce)
        for nonce, policy in ((first_nonce, first_policy), (second_nonce, second_policy)):
            self.assertRegex(nonce, r"^\d{1,20}$")
            self.assertEqual([s for s in directive(policy, "style-src") if s.startswith("'nonce-")],
                             [f"'nonce-{nonce}'"])
            self.assertEqual(len([s for s in directive(policy, "script-src") if s.startswith("'sha256-")]), 1)

    def test_invoke_round_trips_text_unchanged(self):
        text = 'quote " backslash \\ slash / é ✓ 𝄞 \u2028 </script> ${x}'
        self.assertEqual(settle(self.driver, "window.__BRENVALE__.invoke('echo', {text: args[0]})", text),
                         ["resolved", {"text": text}])
        self.assertEqual(settle(self.driver, "window.__BRENVALE__.invoke('launch')"),
                         ["rejected", "Command launch not found"])

    def test_refused_shell_operations_reject_and_change_nothing(self):
        before = self.driver.execute_script("return [innerWidth, innerHeight]")
        self.assertEqual(settle(self.driver, "window.__BRENVALE__.window.setSize(200, 200)"),
                         ["rejected", "window:set_size not allowed"])
        time.sleep(0.3)
        self.assertEqual(self.driver.execute_script("return [innerWidth, innerHeight]"), before)

    def test_events_from_a_worker_arrive_in_order_until_unlisten(self):
        received = call(self.driver, """
            const seen = [];
            const unlisten = await window.__BRENVALE__.listen('tick', (payload) => seen.push(payload.n));
            await window.__BRENVALE__.invoke('emit_from_worker', {count: 300});
            for (let i = 0; i < 200 && seen.length < 300; i++) await new Promise((r) => setTimeout(r, 20));
            await unlisten();
            const before = seen.length;
            await window.__BRENVALE__.invoke('emit_from_worker', {count: 5});
            await new Promise((r) => setTimeout(r, 300));
            return {seen, after: seen.length - before};
        """)
        self.assertEqual(received["seen"], list(range(300)))
        self.assertEqual(received["after"], 0)

    def test_the_window_is_460_by_500_and_undecorated(self):
        self.assertEqual(self.driver.execute_script("return [innerWidth, innerHeight]"), [460, 500])
        window, geometry = main_window()
        self.assertIsNotNone(window)
        self.assertEqual(geometry[:2], (460, 500))
        hints = subprocess.run(["xprop", "-id", window, "_MOTIF_WM_HINTS"], capture_output=True, text=True).stdout
        # flags with the decorations bit, then decorations = 0
        self.assertRegex(hints, r"=\s*0x[0-9a-f]*[2367abef],\s*0x0,\s*0x0")
        icon = subprocess.run(["xprop", "-id", window, "_NET_WM_ICON"], capture_output=True, text=True).stdout
        self.assertIn("Icon (32 x 32)", icon)

    def test_other_pages_are_refused(self):
        self.driver.execute_script("location.href = 'http://127.0.0.1:9/elsewhere.html'")
        time.sleep(0.5)
        self.assertTrue(self.driver.current_url.startswith("brenvale-setup://localhost/"))

    def test_a_press_on_the_drag_region_moves_the_window(self):
        window, (_, _, x, y) = main_window()
        subprocess.run(["xdotool", "mousemove", str(x + 100), str(y + 20), "mousedown", "1"], check=True)
        for step in range(1, 11):
            subprocess.run(["xdotool", "mousemove", str(x + 100 + 8 * step), str(y + 20 + 5 * step)], check=True)
            time.sleep(0.03)
        subprocess.run(["xdotool", "mouseup", "1"], check=True)
        self.assertTrue(wait_until(lambda: main_window()[1][2:] != (x, y), 3), "the window did not move")

    def test_zz_close_ends_the_window(self):  # last: it ends the app
        self.driver.execute_script("setTimeout(() => window.__BRENVALE__.window.close(), 200)")
        self.assertTrue(wait_until(lambda: main_window()[0] is None, 5), "the window is still there")


if __name__ == "__main__":
    unittest.main(argv=[sys.argv[0], "-v"])
