"""The real program's start-up without a window: exit codes, the message, and the hand-over.

The program is the first argument; further arguments run it (for example scripts/wine-run.sh).
Every run gets scratch HOME, XDG and TMPDIR folders and no display.
"""

import os
import stat
import subprocess
import sys
import tempfile
import unittest

COMMAND = sys.argv[1:]
MESSAGE = "error while running Brenvale Setup: "


def run(*arguments, scratch):
    env = {k: v for k, v in os.environ.items() if k not in ("DISPLAY", "WAYLAND_DISPLAY")}
    for name in ("HOME", "XDG_DATA_HOME", "XDG_CONFIG_HOME", "XDG_CACHE_HOME", "XDG_STATE_HOME", "XDG_RUNTIME_DIR",
                 "BRENVALE_REGISTRY_DIR", "TMPDIR"):
        env[name] = os.path.join(scratch, name.lower())
        os.makedirs(env[name], exist_ok=True)
    # stderr is read to its end, which a staged copy holds open until it ends too.
    return subprocess.run(COMMAND + list(arguments), env=env, capture_output=True, text=True, timeout=240)


class Program(unittest.TestCase):
    def test_no_window_ends_with_101_and_the_message(self):
        with tempfile.TemporaryDirectory() as scratch:
            result = run(scratch=scratch)
        self.assertEqual(result.returncode, 101, result.stderr)
        self.assertTrue(result.stderr.startswith(MESSAGE), result.stderr)

    def test_uninstall_hands_over_to_one_staged_copy(self):
        with tempfile.TemporaryDirectory() as scratch:
            result = run("/uninstall", scratch=scratch)
            staged = os.path.join(scratch, "tmpdir", "brenvale-uninstall.exe")
            if not COMMAND[-1].endswith(".exe"):  # the host's temporary folder is ours to look at
                self.assertTrue(os.stat(staged).st_mode & stat.S_IXUSR, "the staged copy can run")
        self.assertEqual(result.returncode, 0, result.stderr)
        # The staged copy ran in uninstall mode without handing over again, and failed for want of a window.
        self.assertEqual(result.stderr.count(MESSAGE), 1, result.stderr)

    @unittest.skipUnless(COMMAND[-1].endswith(".exe"), "a Windows executable's header")
    def test_windows_program_opens_no_console(self):
        import pefile
        header = pefile.PE(COMMAND[-1], fast_load=True).OPTIONAL_HEADER
        self.assertEqual(header.Subsystem, pefile.SUBSYSTEM_TYPE["IMAGE_SUBSYSTEM_WINDOWS_GUI"])


if __name__ == "__main__":
    unittest.main(argv=[sys.argv[0], "-v"])
