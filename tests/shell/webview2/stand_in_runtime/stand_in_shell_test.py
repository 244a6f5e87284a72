"""The Windows shell in the real executable under Wine, with the stand-in web-view runtime: how
it starts the web view, serves the page, guards navigation and windows, answers the page, and
how it ends. One fresh prefix holds every start.

Arguments: scripts/wine-run.sh, the dialog-answering runner, brenvale-setup.exe and the folder
of the stand-in runtime's DLLs.
"""

import base64
import hashlib
import re
import sys
import unittest

from stand_in import MACHINE_SOFTWARE, ORIGIN, RUNTIME_FOLDER, WineRun, invoke, window

WINE_RUN, RUNNER, PROGRAM, RUNTIME = sys.argv[1:5]
PAGE = ORIGIN + "/index.html"
REPORT = "error while running Brenvale Setup: "
E_FAIL = -2147467259  # what the stand-in's failing calls answer, as the report shows an HRESULT
E_POINTER = -2147467261  # what the shell reports for a call that succeeded without handing out its object
# Failing any of these leaves the page without its bridge, its content or its guards.
START_CALLS = ["AddScriptToExecuteOnDocumentCreated", "AddWebResourceRequestedFilter", "add_WebResourceRequested",
               "add_WebMessageReceived", "add_NavigationStarting", "add_NewWindowRequested"]
# Failing any of these would leave the runtime's defaults: developer tools, context menus, host objects...
SETTINGS_CALLS = ["get_Settings"] + ["put_" + name for name in (
    "IsScriptEnabled", "IsWebMessageEnabled", "AreDevToolsEnabled", "AreDefaultContextMenusEnabled",
    "AreHostObjectsAllowed", "IsStatusBarEnabled", "IsZoomControlEnabled")]
# The calls that hand out the objects the page is made of (the two creations through their completions).
HANDING_OUT = ["CreateWebViewEnvironmentWithOptionsInternal", "CreateCoreWebView2Controller", "get_CoreWebView2",
               "get_Settings"]
# One start a row: the scenario's list that breaks the call, the call, and the HRESULT its report gives.
BROKEN_CALLS = ([("fail", call, E_FAIL) for call in START_CALLS + SETTINGS_CALLS] +
                [("no_object", call, E_POINTER) for call in HANDING_OUT])
# How Wine reports an exception that nothing handled, on its own standard error.
CRASH = re.compile(r"Unhandled|err:seh", re.IGNORECASE)
MACHINE_RUNTIME_FOLDER = RUNTIME_FOLDER + "-machine"

PAGE_STEPS = [
    invoke("install_status"),
    {"navigate": "https://example.com/elsewhere"},
    {"new_window": "https://example.com/popup"},
    window("set_size", {"width": 300, "height": 200}),
    window("maximize"),
    dict(invoke("install_status"), source="https://example.com/"),
    {"move": [15, 10]},
    {"navigate": PAGE},
    window("close"),
]


def setUpModule():
    global RUN
    RUN = WineRun(WINE_RUN, RUNNER, PROGRAM, RUNTIME).register_runtime()
    RUN.scenario("page", PAGE_STEPS, timeout_ms=60000).start("page")
    RUN.scenario("environment", environment_result="0x80004005").start("environment")
    RUN.scenario("controller", controller_result="0x80070005").start("controller")
    for knob, call, _ in BROKEN_CALLS:
        RUN.scenario(f"{knob}-{call}", [window("close")], timeout_ms=30000, **{knob: [call]}).start(f"{knob}-{call}")
    for completion in ("environment", "controller"):
        RUN.scenario(f"closed-before-{completion}", close_window_before=completion, timeout_ms=30000)
        RUN.start(f"closed-before-{completion}")
    # The Desktop Window Manager's DLL, which the window's corners need, cannot be loaded (Wine
    # takes a program's DLL overrides from the registry; WINEDLLOVERRIDES set in the batch is not seen).
    overrides = r"HKCU\Software\Wine\AppDefaults\brenvale-setup.exe\DllOverrides"
    RUN.command(f'reg add "{overrides}" /v dwmapi /d "" /f >nul')
    RUN.scenario("no-dwmapi", [window("close")], timeout_ms=30000).start("no-dwmapi")
    RUN.command(f'reg delete "{overrides}" /f >nul')
    # Last, as the runtime's machine-wide setup leaves it: registered in the machine's 32-bit view only.
    RUN.unregister_runtime().register_runtime(MACHINE_SOFTWARE, MACHINE_RUNTIME_FOLDER)
    RUN.scenario("machine", [invoke("install_status"), window("close")], timeout_ms=60000).start("machine")
    RUN.run()


def tearDownModule():
    RUN.cleanup()


def header(response, name):
    values = [value for key, value in response["headers"] if key.lower() == name.lower()]
    return values[0] if len(values) == 1 else None


def inline_script_hashes(body):
    return ["sha256-" + base64.b64encode(hashlib.sha256(script.encode("utf-8")).digest()).decode()
            for script in re.findall(r"<script(?:\s[^>]*)?>(.*?)</script>", body, re.S)]


class NothingUnexpected:
    def assert_clean(self, start):
        self.assertEqual(start.entries("unexpected"), [], "calls the stand-in does not implement")
        self.assertEqual(start.entries("handler_without_its_interface"), [])
        self.assertEqual(start.entries("after_close"), [], "calls after the controller closed")
        self.assert_no_crash(start)

    def assert_no_crash(self, start):
        self.assertIsNotNone(start.wine_errors, f"{start.name}: Wine's own output for this start is missing")
        self.assertNotRegex(start.wine_errors, CRASH, f"{start.name}: a crash")


class PageTest(unittest.TestCase, NothingUnexpected):
    @classmethod
    def setUpClass(cls):
        cls.start = RUN.started("page")

    def test_ends_with_0_after_every_step_without_a_crash(self):
        self.assertEqual(self.start.code, 0, self.start.errors + RUN.stdout)
        self.assertEqual(self.start.entries("timeout"), [])
        self.assertEqual(len(self.start.entries("steps_done")), 1)
        self.assert_clean(self.start)

    def test_environment_is_created_for_the_installers_profile_forwarding_to_a_running_instance(self):
        [created] = self.start.entries("check_running_instance")
        self.assertTrue(created["check_running_instance"])
        self.assertEqual(created["runtime_type"], 0)
        self.assertTrue(created["user_data_folder"].endswith(r"\AppData\Local\com.brenvale.installer\EBWebView"),
                        created["user_data_folder"])

    def test_each_serving_carries_the_policy_with_its_own_nonce_and_the_scripts_hashes(self):
        responses = [entry["response"] for entry in self.start.responses() if entry["uri"] == PAGE]
        self.assertEqual(len(responses), 2)  # the first load and the navigation back
        nonces = []
        for response in responses:
            self.assertEqual((response["status"], response["reason"]), (200, "OK"))
            self.assertEqual(header(response, "Content-Type"), "text/html")
            policy = header(response, "Content-Security-Policy")
            self.assertIsNotNone(policy)
            [nonce] = re.findall(r"'nonce-([^']+)'", policy)
            self.assertIn(f'<style nonce="{nonce}">', response["body"])
            hashes = inline_script_hashes(response["body"])
            self.assertTrue(hashes)
            for script_hash in hashes:
                self.assertIn(f"'{script_hash}'", policy)
            nonces.append(nonce)
        self.assertNotEqual(nonces[0], nonces[1])

    def test_channel_and_bridge_are_one_script_added_before_the_first_document(self):
        documents = self.start.entries("document")
        self.assertEqual([entry["document"] for entry in documents], [PAGE, PAGE])
        [script] = documents[0]["scripts"]
        channel = script.index("const webview = window.chrome && window.chrome.webview;")
        self.assertLess(channel, script.index("window.__BRENVALE__"))

    def test_navigation_elsewhere_is_cancelled_and_a_new_window_refused(self):
        navigations = {entry["navigation"]: entry["cancelled"] for entry in self.start.entries("navigation")}
        self.assertEqual(navigations, {PAGE: False, "https://example.com/elsewhere": True})
        [popup] = self.start.entries("new_window")
        self.assertEqual(popup["outcome"], {"handled": True, "new_window_given": False})

    def test_replies_come_on_the_window_thread_and_refusals_carry_the_shells_text(self):
        self.assertTrue(all(entry["on_window_thread"] for entry in self.start.entries("posted")))
        replies = self.start.replies()
        self.assertEqual(replies[1], {"ok": True, "value": {"mode": "install", "version": "0.5.3",
                                                            "installedVersion": None}})
        self.assertEqual(replies[2], {"ok": False, "value": "window:set_size not allowed"})
        self.assertEqual(replies[3], {"ok": False, "value": "window:maximize not allowed"})
        self.assertEqual(replies[4], {"ok": False, "value": "only the installer's own page may call the installer"})
        self.assertEqual(replies[5], {"ok": True, "value": None})

    def test_a_moved_window_tells_the_web_view(self):
        record = self.start.record
        moving = next(i for i, entry in enumerate(record) if "moving" in entry)
        moved = next(i for i, entry in enumerate(record) if "moved" in entry)
        self.assertEqual(record[moved]["moved"], [15, 10])
        self.assertIn("ICoreWebView2Controller::NotifyParentWindowPositionChanged",
                      [entry.get("call") for entry in record[moving:moved]])

    def test_controller_closes_once_before_its_window_is_destroyed(self):
        closes = [entry for entry in self.start.record if entry.get("call") == "ICoreWebView2Controller::Close"]
        self.assertEqual(len(closes), 1)
        self.assertTrue(closes[0]["parent_window_alive"])

    def test_runtime_is_not_unloaded_while_it_winds_down(self):
        self.assertEqual(self.start.entries("unloaded"), [])
        asked = self.start.entries("can_unload_now")
        self.assertTrue(asked, "DllCanUnloadNow was never asked")
        # Every object that the shell was given has been released by then.
        self.assertEqual(asked[-1]["can_unload_now"]["live_objects"], 0)


def runtime_loaded(start):
    return start.calls("CreateWebViewEnvironmentWithOptionsInternal") != []


def completions(start):
    """The creations that the stand-in completed, each with the HRESULT it gave."""
    return [(entry["completion"], entry["result"]) for entry in start.entries("completion")]


class FailedStartTest(unittest.TestCase, NothingUnexpected):
    def assert_reported_failure(self, name, call, code):
        """The start `name` loaded the stand-in, then failed at `call` with HRESULT `code`: one report
        that names the call and its error, and 101."""
        start = RUN.started(name)
        self.assertTrue(runtime_loaded(start), f"{name}: the stand-in runtime was never loaded: {start.errors}")
        self.assertEqual(start.code, 101, f"{name}: {start.errors}")
        self.assertEqual(start.errors.count(REPORT), 1, f"{name}: {start.errors}")
        self.assertIn(f"{REPORT}{call}: ", start.errors)
        self.assertIn(f"(os error {code})", start.errors)
        self.assert_clean(start)
        return start

    def test_failed_environment_creation_is_reported_and_ends_with_101(self):
        start = self.assert_reported_failure("environment", "CreateWebViewEnvironmentWithOptionsInternal", E_FAIL)
        self.assertEqual(completions(start), [("environment", E_FAIL)])
        self.assertEqual(start.calls("ICoreWebView2Environment::CreateCoreWebView2Controller"), [])

    def test_failed_controller_creation_is_reported_and_ends_with_101(self):
        access_denied = -2147024891  # 0x80070005
        start = self.assert_reported_failure("controller", "CreateCoreWebView2Controller", access_denied)
        self.assertEqual(completions(start), [("environment", 0), ("controller", access_denied)])
        self.assertEqual(start.calls("ICoreWebView2::Navigate"), [])

    def test_a_call_the_page_needs_that_fails_or_gives_no_object_is_reported_and_ends_with_101(self):
        for knob, call, code in BROKEN_CALLS:
            with self.subTest(knob=knob, call=call):
                start = self.assert_reported_failure(f"{knob}-{call}", call, code)
                failed = [entry["call"].rsplit("::", 1)[1] for entry in start.record if entry.get("failed")]
                withheld = [entry["no_object"] for entry in start.entries("no_object")]
                self.assertEqual(failed + withheld, [call], "what the stand-in broke")
                self.assertEqual(start.entries("document"), [], "the page was shown anyway")


class ClosedBeforeCreatedTest(unittest.TestCase, NothingUnexpected):
    """The user closes the window while the web view is still being made."""

    def assert_normal_close(self, completion):
        start = RUN.started(f"closed-before-{completion}")
        self.assertEqual(start.code, 0, start.errors)
        self.assertEqual(start.errors, "")
        [closed] = start.entries("closed_window")
        self.assertEqual((closed["closed_window"], closed["gone"]), (True, True))
        self.assertEqual(completions(start)[-1], (completion, 0))
        self.assert_clean(start)
        # Every object that the shell was given has been released.
        self.assertEqual(start.entries("can_unload_now")[-1]["can_unload_now"]["live_objects"], 0)
        return start

    def test_an_environment_for_a_closed_window_makes_no_web_view_and_ends_with_0(self):
        start = self.assert_normal_close("environment")
        self.assertEqual(start.calls(), ["CreateWebViewEnvironmentWithOptionsInternal"])

    def test_a_controller_for_a_closed_window_is_only_closed_and_ends_with_0(self):
        start = self.assert_normal_close("controller")
        self.assertEqual(start.calls(), ["CreateWebViewEnvironmentWithOptionsInternal",
                                         "ICoreWebView2Environment::CreateCoreWebView2Controller",
                                         "ICoreWebView2Controller::Close"])


class MissingSystemLibraryTest(unittest.TestCase, NothingUnexpected):
    def test_a_system_dll_that_cannot_load_is_reported_with_its_function_and_ends_with_101(self):
        start = RUN.started("no-dwmapi")
        self.assertEqual(start.code, 101, start.errors)
        self.assertEqual(start.errors.count(REPORT), 1, start.errors)
        self.assertRegex(start.errors, REPORT + r"dwmapi\.dll .*DwmSetWindowAttribute")
        self.assert_no_crash(start)
        self.assertNotIn("c06d007e", start.wine_errors.lower(), "the delay-load helper's exception")


class MachineWideRuntimeTest(unittest.TestCase, NothingUnexpected):
    def test_runtime_registered_for_the_machine_in_its_32_bit_view_starts_the_window(self):
        start = RUN.started("machine")
        self.assertEqual(start.code, 0, start.errors)
        [created] = start.entries("check_running_instance")
        self.assertTrue(created["module"].lower().startswith(MACHINE_RUNTIME_FOLDER.lower() + "\\"),
                        created["module"])
        self.assertEqual([entry["document"] for entry in start.entries("document")], [PAGE])
        self.assertEqual(start.replies()[1]["ok"], True)
        self.assertEqual(len(start.entries("steps_done")), 1)
        self.assert_clean(start)


if __name__ == "__main__":
    unittest.main(argv=[sys.argv[0], "-v"])
