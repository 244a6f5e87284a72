"""Runs the real executable under Wine with the stand-in web-view runtime.

One `WineRun` is one fresh prefix (scripts/wine-run.sh) in which a batch script registers the
stand-in where a real runtime registers (its client-state entry, its folder layout, its version
under its client key), then starts the program once per scenario through the dialog-answering
runner. A scenario (see stand_in_runtime.cpp) says what the page does; each start leaves its
record (one JSON object a line), its standard error and its exit code in the scratch folder.
What Wine itself prints goes elsewhere: its report of a crash is on the Wine process's own
standard error, never in the program's, so each start is marked off there to be read apart.
"""

import json
import os
import subprocess
import tempfile
from pathlib import Path

RUNTIME_GUID = "{F3017226-FE2A-4295-8BDF-00C3A9A7E4C5}"
RUNTIME_VERSION = "120.0.2210.91"
RUNTIME_FOLDER = r"C:\Program Files (x86)\Microsoft\EdgeWebView\Application" + "\\" + RUNTIME_VERSION
ORIGIN = "http://brenvale-setup.localhost"
# Where the runtime registers: for the current user, or machine-wide in the 32-bit view.
USER_SOFTWARE = r"HKCU\SOFTWARE"
MACHINE_SOFTWARE = r"HKLM\SOFTWARE\WOW6432Node"
# Begins the lines that mark off each start on Wine's own standard error.
MARK = "brenvale-stand-in-start"


def windows_path(path):
    return "Z:" + os.path.abspath(path).replace("/", "\\")


def invoke(command, **args):
    return {"send": {"kind": "invoke", "command": command, "args": args}}


def listen(event, listener):
    return {"send": {"kind": "listen", "event": event, "listener": listener}}


def window(operation, args=None):
    return {"send": {"kind": "window", "operation": operation, "args": args}}


class Start:
    """What one start of the program left: exit code, standard error and the stand-in's record, and
    what Wine printed meanwhile (`wine_errors`: None where the run never marked the start off)."""

    def __init__(self, folder, name, wine_errors):
        self.name = name
        self.wine_errors = wine_errors
        code_file = folder / f"{name}.code"
        self.code = int(code_file.read_text().split()[0]) if code_file.exists() else None
        errors = folder / f"{name}.stderr"
        self.errors = errors.read_bytes().decode("utf-8", "replace").replace("\r\n", "\n") if errors.exists() else ""
        record = folder / f"{name}.jsonl"
        lines = record.read_text(encoding="utf-8").splitlines() if record.exists() else []
        self.record = [json.loads(line) for line in lines if line.strip()]

    def entries(self, kind, process=None):
        return [entry for entry in self.record
                if kind in entry and (process is None or entry["process"] == process)]

    def calls(self, name=None):
        return [entry["call"] for entry in self.record
                if "call" in entry and (name is None or entry["call"] == name)]

    def posted(self):
        return [json.loads(entry["posted"]) for entry in self.entries("posted")]

    def replies(self):
        """The reply texts by message number, each parsed as the bridge parses it."""
        return {message["reply"]: json.loads(message["text"]) for message in self.posted() if "reply" in message}

    def events(self, listener):
        return [json.loads(message["payload"]) for message in self.posted() if message.get("listener") == listener]

    def responses(self):
        return [entry for entry in self.entries("response") if entry["response"] is not None]


class WineRun:
    def __init__(self, wine_run, runner, program, runtime_dir):
        self.wine_run, self.runner, self.program = wine_run, runner, program
        self.runtime_dir = Path(runtime_dir)
        self.scratch = Path(tempfile.mkdtemp(prefix="brenvale-stand-in-"))
        self.lines = ["@echo off"]
        self.stdout = self.stderr = ""
        self.code = None

    def cleanup(self):
        subprocess.run(["rm", "-rf", str(self.scratch)], check=False)

    def register_runtime(self, software=USER_SOFTWARE, folder=RUNTIME_FOLDER):
        """Installs the stand-in in `folder` and registers it under `software` (the current user's
        or the machine's key), as the runtime's installer does."""
        x64 = folder + r"\EBWebView\x64"
        self.lines += [
            f'mkdir "{x64}"',
            f'copy /y "{windows_path(self.runtime_dir)}\\*.dll" "{x64}" >nul',
            f'reg add "{software}\\Microsoft\\EdgeUpdate\\ClientState\\{RUNTIME_GUID}" /v EBWebView '
            f'/d "{folder}" /f >nul',
            f'reg add "{software}\\Microsoft\\EdgeUpdate\\Clients\\{RUNTIME_GUID}" /v pv '
            f'/d {RUNTIME_VERSION} /f >nul',
        ]
        return self

    def unregister_runtime(self, software=USER_SOFTWARE):
        self.lines += [f'reg delete "{software}\\Microsoft\\EdgeUpdate\\{key}\\{RUNTIME_GUID}" /f >nul'
                       for key in ("ClientState", "Clients")]
        return self

    def scenario(self, name, steps=(), **options):
        """Writes scenario `name` and sets it for the starts that follow in the batch."""
        (self.scratch / f"{name}.json").write_text(json.dumps(dict(options, steps=list(steps))), encoding="utf-8")
        self.lines += [f'set BRENVALE_STAND_IN_SCENARIO={windows_path(self.scratch / (name + ".json"))}',
                       f'set BRENVALE_STAND_IN_RECORD={windows_path(self.scratch / (name + ".jsonl"))}']
        return self

    def start(self, name, program=None, *arguments):
        """Starts the program (by default the built one) through the runner, under scenario `name`."""
        target = program or windows_path(self.program)
        words = " ".join(f'"{word}"' for word in (windows_path(self.runner), target, *arguments))
        self.lines += [f'echo {MARK} {name} 1>&2',
                       f'{words} 2>"{windows_path(self.scratch / (name + ".stderr"))}"',
                       f'echo %ERRORLEVEL% >"{windows_path(self.scratch / (name + ".code"))}"',
                       f'echo {MARK} {name} ended 1>&2']
        return self

    def command(self, line):
        self.lines.append(line)
        return self

    def output(self, name):
        """A file that a batch command wrote into the scratch folder, by name."""
        return windows_path(self.scratch / name)

    def read_output(self, name):
        path = self.scratch / name
        return path.read_bytes().decode("utf-8", "replace").replace("\r\n", "\n") if path.exists() else ""

    def run(self, timeout=400):
        script = self.scratch / "run.cmd"
        script.write_text("\n".join(self.lines) + "\n", newline="\r\n", encoding="utf-8")
        home = self.scratch / "home"
        home.mkdir(exist_ok=True)
        env = dict(os.environ, HOME=str(home), TMPDIR=str(self.scratch), BRENVALE_WINE_TIMEOUT=str(timeout - 30))
        result = subprocess.run([self.wine_run, "cmd.exe", "/c", windows_path(script)], env=env,
                                capture_output=True, timeout=timeout)
        self.code = result.returncode
        self.stdout = result.stdout.decode("utf-8", "replace").replace("\r\n", "\n")
        self.stderr = result.stderr.decode("utf-8", "replace").replace("\r\n", "\n")
        return self

    def started(self, name):
        return Start(self.scratch, name, self.wine_errors(name))

    def wine_errors(self, name):
        """The lines that Wine's own standard error got between the marks around start `name`."""
        lines = [line.rstrip() for line in self.stderr.split("\n")]
        begin, end = f"{MARK} {name}", f"{MARK} {name} ended"
        if begin not in lines or end not in lines[lines.index(begin):]:
            return None
        first = lines.index(begin) + 1
        return "\n".join(lines[first:lines.index(end, first)])
