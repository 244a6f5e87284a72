"""A whole install and uninstall under Wine, by the real executable driven from the page's
commands through the stand-in web-view runtime: real registry, shortcuts, files and processes
in one fresh prefix.

Arguments: scripts/wine-run.sh, the dialog-answering runner, brenvale-setup.exe, the shortcut
reader and the folder of the stand-in runtime's DLLs.
"""

import re
import sys
import unittest
from pathlib import Path

sys.path.insert(0, str(Path(__file__).resolve().parents[2] / "shell" / "webview2" / "stand_in_runtime"))
from stand_in import WineRun, invoke, listen, window, windows_path  # noqa: E402

WINE_RUN, RUNNER, PROGRAM, READ_SHORTCUT, RUNTIME = sys.argv[1:6]
LOCAL_APP_DATA = "%LOCALAPPDATA%"
INSTALL_FOLDER = LOCAL_APP_DATA + r"\Brenvale"
SHORTCUTS = {"start menu": r"%APPDATA%\Microsoft\Windows\Start Menu\Programs\Brenvale.lnk",
             "desktop": r"%USERPROFILE%\Desktop\Brenvale.lnk"}
UNINSTALL_KEY = r"HKCU\Software\Microsoft\Windows\CurrentVersion\Uninstall\Brenvale"
SCHEME_KEY = r"HKCU\Software\Classes\brenvale"
PAYLOAD = ["brenvale.exe", "concrt140.dll", "msvcp140.dll", "msvcp140_1.dll", "msvcp140_2.dll", "onnxruntime.dll",
           "onnxruntime_providers_shared.dll", "sherpa-onnx-c-api.dll", "sherpa-onnx-cxx-api.dll", "vcruntime140.dll",
           "vcruntime140_1.dll"]
INSTALL_PROGRESS = [(5, "Preparing…"), (20, "Extracting application files…"), (70, "Creating shortcuts…"),
                    (85, "Registering…"), (100, "Done")]
UNINSTALL_PROGRESS = [(10, "Removing application files…"), (45, "Removing shortcuts…"),
                      (65, "Unregistering brenvale:// protocol…"), (82, "Deleting projects & media…"), (100, "Done")]


def look_around(run, when):
    """Batch lines that write what the prefix holds into the scratch folder. Each listing ends
    with the command's status, so that a listing that never ran cannot pass for an empty one."""
    def listing(command, name, append=False):
        output = run.output(f"{when}-{name}.txt")
        run.command(f'{command} {">>" if append else ">"}"{output}" 2>nul')
        run.command(f'>>"{output}" echo status %ERRORLEVEL%')

    listing(f'dir /b /a "{LOCAL_APP_DATA}"', "local-app-data")
    listing(f'dir /b /a-d "{INSTALL_FOLDER}"', "files")
    for name, shortcut in SHORTCUTS.items():
        listing(f'"{windows_path(READ_SHORTCUT)}" "{shortcut}"', name)
    listing(f'reg query "{UNINSTALL_KEY}" /s', "registry")
    listing(f'reg query "{SCHEME_KEY}" /s', "registry", append=True)
    run.command(f'echo %LOCALAPPDATA%>"{run.output("local-app-data.txt")}"')


def statuses(text):
    return [line for line in text.splitlines() if line.startswith("status ")]


def names(text):
    return [line for line in text.splitlines() if line and not line.startswith("status ")]


def registry_values(text):
    """(key, name, type, data) of each value in `reg query /s` output."""
    values, key = [], None
    for line in text.splitlines():
        if line.startswith("HKEY_"):
            key = line.strip()
        elif match := re.match(r"^\s+(\(Default\)|.+?)\s+(REG_\w+)\s*(.*)$", line):
            values.append((key, match[1], match[2], match[3].strip()))
    return values


def setUpModule():
    global RUN
    RUN = WineRun(WINE_RUN, RUNNER, PROGRAM, RUNTIME).register_runtime()
    RUN.scenario("install", [invoke("install_status"), listen("install_progress", 1),
                             invoke("installer_install", desktopShortcut=True), invoke("install_status"),
                             window("close")], timeout_ms=180000)
    RUN.start("install")
    look_around(RUN, "installed")
    RUN.scenario("uninstall", [invoke("installer_mode"), listen("uninstall_progress", 1),
                               invoke("installer_uninstall", removeModels=True, eraseData=True), window("close")],
                 timeout_ms=180000)
    RUN.start("uninstall", INSTALL_FOLDER + r"\uninstall.exe", "--uninstall")
    look_around(RUN, "removed")
    RUN.run(timeout=500)


def tearDownModule():
    RUN.cleanup()


class WholeInstallTest(unittest.TestCase):
    def assert_no_surprises(self, start):
        self.assertEqual(start.entries("unexpected"), [])
        self.assertEqual(start.entries("timeout"), [])
        self.assertTrue(all(entry["on_window_thread"] for entry in start.entries("posted")))

    def test_install_through_the_page_leaves_files_shortcuts_and_registration(self):
        start = RUN.started("install")
        self.assertEqual(start.code, 0, start.errors + RUN.stdout)
        self.assert_no_surprises(start)
        replies = start.replies()
        self.assertEqual(replies[1], {"ok": True, "value": {"mode": "install", "version": "0.5.3",
                                                            "installedVersion": None}})
        self.assertEqual([(event["pct"], event["label"]) for event in start.events(1)], INSTALL_PROGRESS)
        local = RUN.read_output("local-app-data.txt").strip()
        install_folder = local + r"\Brenvale"
        self.assertEqual(replies[3], {"ok": True, "value": install_folder + r"\brenvale.exe"})
        self.assertEqual(replies[4]["value"]["installedVersion"], "0.5.3")

        self.assertIn("Brenvale", names(RUN.read_output("installed-local-app-data.txt")))
        files = RUN.read_output("installed-files.txt")
        self.assertEqual(statuses(files), ["status 0"])
        self.assertEqual(sorted(names(files)), sorted(PAYLOAD + ["uninstall.exe"]))
        for name in SHORTCUTS:
            with self.subTest(name):
                lines = RUN.read_output(f"installed-{name}.txt").splitlines()
                self.assertIn(f"target\t{install_folder}\\brenvale.exe", lines)
                self.assertIn(f"working folder\t{install_folder}", lines)
                self.assertEqual(lines[-1], "status 0")

        registry = RUN.read_output("installed-registry.txt")
        self.assertEqual(statuses(registry), ["status 0", "status 0"])
        values = registry_values(registry)
        self.assertEqual(len(values), 11, values)
        by_name = {(key.rsplit("\\", 1)[-1], name): (kind, data) for key, name, kind, data in values}
        self.assertEqual(by_name[("Brenvale", "DisplayVersion")], ("REG_SZ", "0.5.3"))
        self.assertEqual(by_name[("Brenvale", "UninstallString")],
                         ("REG_SZ", f'"{install_folder}\\uninstall.exe" --uninstall'))
        self.assertEqual(by_name[("Brenvale", "NoModify")], ("REG_DWORD", "0x1"))
        self.assertEqual(by_name[("command", "(Default)")], ("REG_SZ", f'"{install_folder}\\brenvale.exe" "%1"'))

    def test_uninstall_hands_over_to_the_staged_copy_which_removes_everything(self):
        start = RUN.started("uninstall")
        self.assertEqual(start.code, 0, start.errors + RUN.stdout)
        processes = {entry["process"] for entry in start.record}
        self.assertEqual(processes, {"brenvale-uninstall.exe"}, "only the staged copy shows the page")
        self.assertIn("exit uninstall.exe\t0\nexit brenvale-uninstall.exe\t0\n", RUN.stdout)
        self.assert_no_surprises(start)
        replies = start.replies()
        self.assertEqual(replies[1], {"ok": True, "value": "uninstall"})
        self.assertEqual(replies[3], {"ok": True, "value": None})
        self.assertEqual([(event["pct"], event["label"]) for event in start.events(1)], UNINSTALL_PROGRESS)

        local_app_data = RUN.read_output("removed-local-app-data.txt")
        self.assertEqual(statuses(local_app_data), ["status 0"])
        self.assertNotIn("Brenvale", names(local_app_data), "the install folder itself is gone")
        for name in SHORTCUTS:
            self.assertEqual(RUN.read_output(f"removed-{name}.txt").split("\n")[:1], ["status 1"], name)
        registry = RUN.read_output("removed-registry.txt")
        self.assertEqual(statuses(registry), ["status 1", "status 1"], "neither key is there")
        self.assertEqual(registry_values(registry), [])


if __name__ == "__main__":
    unittest.main(argv=[sys.argv[0], "-v"])
