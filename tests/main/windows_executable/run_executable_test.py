"""The real Windows executable under Wine, where no WebView2 runtime exists.

Arguments: scripts/wine-run.sh, the dialog-answering runner, brenvale-setup.exe and a DLL to
plant beside it under a system DLL's name. The runner
starts a program with every process it starts in one job, answers their message boxes and
prints "dialog <title>\\t<text>" and "exit <file name>\\t<code>" lines.
"""

import os
import shutil
import subprocess
import sys
import tempfile
import unittest
from pathlib import Path

WINE_RUN, RUNNER, PROGRAM, PLANTED = sys.argv[1:5]
REPORT = "error while running Brenvale Setup: Could not find the WebView2 Runtime for this user."
DOWNLOAD_PAGE = "https://developer.microsoft.com/microsoft-edge/webview2/"


def windows_path(path):
    return "Z:" + os.path.abspath(path).replace("/", "\\")


def run_in_wine(*command, **variables):
    with tempfile.TemporaryDirectory() as scratch:
        env = dict(os.environ, HOME=os.path.join(scratch, "home"), TMPDIR=scratch, BRENVALE_WINE_TIMEOUT="200",
                   **variables)
        os.makedirs(env["HOME"])
        result = subprocess.run([WINE_RUN, *command], env=env, capture_output=True, timeout=300)
    # Wine's console output comes with CR LF line ends.
    return (result.returncode, result.stdout.decode("utf-8", "replace").replace("\r\n", "\n"),
            result.stderr.decode("utf-8", "replace").replace("\r\n", "\n"))


def lines(output, kind):
    return [line[len(kind) + 1:].split("\t") for line in output.splitlines() if line.startswith(kind + " ")]


def exits(output):
    # Wine starts its own desktop process with the first window; it is not the program's.
    return [entry for entry in lines(output, "exit") if entry[0] != "explorer.exe"]


class MissingRuntime(unittest.TestCase):
    def assert_missing_runtime_dialog(self, dialog):
        title, text = dialog
        self.assertEqual(title, "Error")
        self.assertIn("WebView2 Runtime", text)
        self.assertIn("for this user", text)
        self.assertIn(DOWNLOAD_PAGE, text)

    def test_plain_start_shows_the_dialog_then_reports_and_ends_with_101(self):
        code, output, errors = run_in_wine(RUNNER, windows_path(PROGRAM))
        self.assertEqual(code, 101, output + errors)
        dialogs = lines(output, "dialog")
        self.assertEqual(len(dialogs), 1, output)
        self.assert_missing_runtime_dialog(dialogs[0])
        self.assertEqual(exits(output), [["brenvale-setup.exe", "101"]])
        self.assertEqual(errors.count(REPORT), 1, errors)

    def test_uninstall_from_the_install_folder_hands_over_to_the_staged_copy(self):
        with tempfile.TemporaryDirectory() as scratch:
            script = os.path.join(scratch, "uninstall.cmd")
            installed = r"%LOCALAPPDATA%\Brenvale\uninstall.exe"
            with open(script, "w", newline="\r\n") as batch:
                batch.write("@echo off\n"
                            'mkdir "%LOCALAPPDATA%\\Brenvale"\n'
                            f'copy /y "{windows_path(PROGRAM)}" "{installed}" >nul\n'
                            f'"{windows_path(RUNNER)}" "{installed}" --uninstall\n'
                            "echo handed over %ERRORLEVEL%\n"
                            'if exist "%TEMP%\\brenvale-uninstall.exe" echo staged copy in the temporary folder\n')
            code, output, errors = run_in_wine("cmd.exe", "/c", windows_path(script))
        self.assertEqual(code, 0, output + errors)
        self.assertIn("handed over 0", output)
        self.assertIn("staged copy in the temporary folder", output)
        # The installed copy ends at once with 0; the staged copy shows the page's failure.
        self.assertEqual(exits(output), [["uninstall.exe", "0"], ["brenvale-uninstall.exe", "101"]], output)
        dialogs = lines(output, "dialog")
        self.assertEqual(len(dialogs), 1, output)
        self.assert_missing_runtime_dialog(dialogs[0])
        self.assertEqual(errors.count(REPORT), 1, errors)

    def test_a_system_dll_planted_beside_the_program_is_not_loaded(self):
        with tempfile.TemporaryDirectory() as scratch:
            downloads = os.path.join(scratch, "Downloads")
            os.makedirs(downloads)
            shutil.copy(PROGRAM, os.path.join(downloads, "brenvale-setup.exe"))
            shutil.copy(PLANTED, os.path.join(downloads, "shcore.dll"))
            record = os.path.join(scratch, "planted-dll-loaded-by.txt")
            code, output, errors = run_in_wine(RUNNER, windows_path(os.path.join(downloads, "brenvale-setup.exe")),
                                               BRENVALE_PLANTED_RECORD=windows_path(record))
            loaded_by = Path(record).read_bytes().decode("utf-16-le") if os.path.exists(record) else None
        self.assertEqual(code, 101, output + errors)  # it went on to look for the runtime
        self.assertIsNone(loaded_by)


if __name__ == "__main__":
    unittest.main(argv=[sys.argv[0], "-v"])
