"""Runs the real tessivo.exe against the stand-in engine, for the tests under Wine.

The stand-in is a WebView2Loader.dll of our own (tests/windows/stand_in/): put beside
tessivo.exe in place of the real loader, it is found exactly as the real one is. It
reads the steps to play from "stand-in-script.txt" beside it and appends every call it
sees to "stand-in-recording.jsonl" beside it, one JSON object a line.

    folder = lay_test_folder(program, stand_in, ["request http://tessivo.localhost/", "close"])
    status, out, err = run_program(folder / "tessivo.exe")
    recording = read_recording(folder)

An installed program is put against the stand-in with place_stand_in(install_folder, ...),
which replaces the loader installed beside it; showed_the_page(recording) then says
whether the program started the engine and had the page shown. In CMake the stand-in
is $<TARGET_FILE:tessivo-stand-in-engine> (tests/windows/stand-in/WebView2Loader.dll in
the build tree).
"""
import json
import os
import shutil
import subprocess
import tempfile
from pathlib import Path

HERE = Path(__file__).resolve().parent
WINE = HERE / "run-under-wine.sh"
SCRIPT_NAME = "stand-in-script.txt"
RECORDING_NAME = "stand-in-recording.jsonl"
LOADER_NAME = "WebView2Loader.dll"
TIMEOUT = 120


def place_stand_in(folder, stand_in, steps):
    """Puts the stand-in engine into `folder` under the loader's name, with `steps` to play."""
    folder = Path(folder)
    shutil.copy(stand_in, folder / LOADER_NAME)
    (folder / SCRIPT_NAME).write_text("".join(f"{step}\n" for step in steps))
    (folder / RECORDING_NAME).unlink(missing_ok=True)


def lay_test_folder(program, stand_in, steps):
    """A new folder holding `program` as tessivo.exe and the stand-in engine beside it."""
    folder = Path(tempfile.mkdtemp(prefix="tessivo-stand-in-"))
    shutil.copy(program, folder / "tessivo.exe")
    place_stand_in(folder, stand_in, steps)
    return folder


def read_recording(folder):
    """The stand-in's recording: a list of dicts, each with a "call" key."""
    path = Path(folder) / RECORDING_NAME
    if not path.exists():
        return []
    return [json.loads(line) for line in path.read_text(encoding="utf-8").splitlines() if line.strip()]


def calls(recording, name):
    """The records of one call or event, in order."""
    return [record for record in recording if record["call"] == name]


def showed_the_page(recording, origin="http://tessivo.localhost"):
    """True when the program started the engine, navigated to the page and had it served."""
    served = [r for r in calls(recording, "event:WebResourceRequested")
              if r["uri"] == f"{origin}/" and r.get("answered") and r.get("status") == 200]
    return bool(calls(recording, "CreateCoreWebView2EnvironmentWithOptions")) and bool(served)


def run_program(executable, extra_environment=None, arguments=()):
    """Runs a Windows program under Wine; returns (exit status, stdout, stderr)."""
    environment = {**os.environ, **(extra_environment or {})}
    with tempfile.TemporaryFile() as out, tempfile.TemporaryFile() as err:
        status = subprocess.run([str(WINE), str(executable), *arguments], stdout=out, stderr=err,
                                env=environment, timeout=TIMEOUT).returncode
        out.seek(0)
        err.seek(0)
        return status, out.read().decode(errors="replace"), err.read().decode(errors="replace")


def wine_path(path):
    """The Windows form of a Linux path, as Wine's programs see it."""
    return subprocess.run([str(WINE), "winepath", "-w", str(path)], capture_output=True, text=True,
                          timeout=TIMEOUT).stdout.strip()


class UrlHandler:
    """Makes `command_line` the handler of web and mail links in Wine's registry while in
    use, and puts the prefix's own handlers back afterwards. Wine's HKEY_CLASSES_ROOT
    does not see the current user's classes, so the machine's are changed.

        with UrlHandler('"C:\\recorder.exe" "%1"'):
            ...
    """

    SCHEMES = ("http", "https", "mailto")

    def __init__(self, command_line):
        self.command_line = command_line
        self.saved = Path(tempfile.mkdtemp(prefix="tessivo-url-handlers-"))

    def __enter__(self):
        for scheme in self.SCHEMES:
            _wine("reg", "export", self._key(scheme), wine_path(self.saved / f"{scheme}.reg"), "/y")
        lines = ["Windows Registry Editor Version 5.00", ""]
        escaped = self.command_line.replace("\\", "\\\\").replace('"', '\\"')
        for scheme in self.SCHEMES:
            lines += [f"[{self._key(scheme)}]", f'@="URL:{scheme}"', '"URL Protocol"=""', "",
                      f"[{self._key(scheme)}\\shell\\open\\command]", f'@="{escaped}"', ""]
        _import_registry(lines)
        return self

    def __exit__(self, *_):
        for scheme in self.SCHEMES:
            saved = self.saved / f"{scheme}.reg"
            if saved.exists():
                _wine("reg", "delete", self._key(scheme), "/f")
                _wine("regedit", "/S", wine_path(saved))
        shutil.rmtree(self.saved, ignore_errors=True)

    @staticmethod
    def _key(scheme):
        return f"HKEY_LOCAL_MACHINE\\Software\\Classes\\{scheme}"


def _wine(*arguments):
    return subprocess.run([str(WINE), *arguments], capture_output=True, timeout=TIMEOUT)


def _import_registry(lines):
    with tempfile.NamedTemporaryFile("w", suffix=".reg", delete=False, encoding="utf-16") as file:
        file.write("\r\n".join(lines))
    try:
        _wine("regedit", "/S", wine_path(file.name))
    finally:
        os.unlink(file.name)


class Checks:
    """Prints one line per check, "ok" or "FAIL", and counts the failures."""

    def __init__(self):
        self.failures = 0

    def expect(self, case, what, condition, detail=""):
        print(f"{'ok  ' if condition else 'FAIL'} {case}: {what}" + (f" ({detail})" if detail and not condition else ""))
        self.failures += not condition
        return condition

    def verdict(self):
        print(f"{self.failures} failed" if self.failures else "all checks passed")
        return 1 if self.failures else 0
