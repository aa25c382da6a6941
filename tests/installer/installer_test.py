#!/usr/bin/env python3
"""The Windows installer under Wine, as a user meets it: a silent install puts the
program, its loader and an uninstaller into the user's programs folder, a Start-menu
shortcut, an entry under Apps and tessivo in "Open with" for Markdown and text files; the
installed program starts; a silent uninstall takes all of it away again, the web view's
profile with it, and leaves another program's place in "Open with" as it was.

    installer_test.py build-win/tessivo-0.1.0-setup.exe --program build-win/tessivo.exe
                      --loader build-win/WebView2Loader.dll [--stand-in .../WebView2Loader.dll]

With --stand-in (the recording stand-in engine of tests/windows), the installed program
is run against it and must reach it and close with 0; without, it must stop as it does
where no WebView2 Runtime is installed: exit code 101 and its one-line message.

Needs Wine and, for the window checks, DISPLAY; runs Windows programs through
tests/windows/run-under-wine.sh.
"""
import argparse
import hashlib
import os
import re
import shutil
import subprocess
import sys
import time
from pathlib import Path

HERE = Path(__file__).resolve().parent
WINDOWS_TESTS = HERE.parent / "windows"
WINE = WINDOWS_TESTS / "run-under-wine.sh"
sys.path.insert(0, str(WINDOWS_TESTS))
from start_without_runtime import Checks  # noqa: E402  one "ok"/"FAIL" line per check
TIMEOUT = 120
IDENTIFIER = "com.varnelt.tessivo"
UNINSTALL_KEY = rf"HKCU\Software\Microsoft\Windows\CurrentVersion\Uninstall\{IDENTIFIER}"
MACHINE_UNINSTALL_KEY = rf"HKLM\Software\Microsoft\Windows\CurrentVersion\Uninstall\{IDENTIFIER}"
WEBVIEW2_CLIENT_KEY = r"HKCU\Software\Microsoft\EdgeUpdate\Clients\{F3017226-FE2A-4295-8BDF-00C3A9A7E4C5}"
VERSION = "0.1.0"
CLASSES = r"HKCU\Software\Classes"
APPLICATION_KEY = rf"{CLASSES}\Applications\tessivo.exe"
PROGID = "tessivo.document"
OPEN_WITH_TYPES = (".md", ".markdown", ".txt")
# Another program's place in "Open with" for one of the types, there before the install.
OTHER_PROGID = "other.editor"
OTHER_TYPE = ".markdown"
# The installer's windows, its pages and its message boxes alike.
TITLE = "^tessivo Setup ?$"


def wine(*arguments):
    return subprocess.run([str(WINE), *arguments], capture_output=True, text=True, timeout=TIMEOUT)


def windows_folder(variable):
    """A folder Windows names by an environment variable, as a Linux path."""
    windows_path = wine("cmd", "/c", "echo", f"%{variable}%").stdout.strip()
    return Path(wine("winepath", "-u", windows_path).stdout.strip())


def registry_values(key):
    """The values of a registry key as {name: (type, data)}, or None when there is no key."""
    found = wine("reg", "query", key)
    if found.returncode != 0:
        return None
    values = {}
    for line in found.stdout.splitlines():
        match = re.match(r"^\s+(\S+)\s+(REG_\w+)(?:\s+(.*))?$", line)
        if match:
            values[match[1]] = (match[2], (match[3] or "").strip())
    return values


def files_under(folder, leave_out):
    return {path.relative_to(folder) for path in folder.rglob("*")
            if not any(part in leave_out for part in path.relative_to(folder).parts)}


def digest(path):
    return hashlib.sha256(Path(path).read_bytes()).hexdigest()


def wait_until(condition, seconds):
    deadline = time.monotonic() + seconds
    while not condition():
        if time.monotonic() > deadline:
            return False
        time.sleep(0.2)
    return True


def open_with_keys():
    """Every key the "Open with" entries live in, with its values (None: no such key)."""
    keys = [APPLICATION_KEY, rf"{APPLICATION_KEY}\shell\open\command", rf"{APPLICATION_KEY}\SupportedTypes",
            rf"{CLASSES}\{PROGID}", rf"{CLASSES}\{PROGID}\shell\open\command"]
    keys += [rf"{CLASSES}\{kind}" for kind in OPEN_WITH_TYPES]
    keys += [rf"{CLASSES}\{kind}\OpenWithProgids" for kind in OPEN_WITH_TYPES]
    return {key: registry_values(key) for key in keys}


def check_open_with(checks, windows_install, before):
    """tessivo is offered for Markdown and text files, opening the file it is given, and
    takes no type over."""
    case = "Open with"
    command = ("REG_SZ", f'"{windows_install}\\tessivo.exe" "%1"')
    # Under a loaded machine Wine's `reg query` has once listed the command's key without its
    # value, right after the installer ended; a value that never comes still fails below.
    wait_until(lambda: (registry_values(rf"{APPLICATION_KEY}\shell\open\command") or {}).get("(Default)") == command, 5)
    keys = open_with_keys()
    application = keys[rf"{APPLICATION_KEY}\shell\open\command"] or {}
    checks.expect(case, "the program opens the file it is given", application.get("(Default)") == command,
                  str(application))
    supported = keys[rf"{APPLICATION_KEY}\SupportedTypes"] or {}
    checks.expect(case, "for Markdown and text files", supported == {kind: ("REG_SZ", "") for kind in OPEN_WITH_TYPES},
                  str(supported))
    progid = keys[rf"{CLASSES}\{PROGID}\shell\open\command"] or {}
    checks.expect(case, "its ProgID opens the file it is given", progid.get("(Default)") == command, str(progid))
    for kind in OPEN_WITH_TYPES:
        listed = keys[rf"{CLASSES}\{kind}\OpenWithProgids"] or {}
        others = (before[rf"{CLASSES}\{kind}\OpenWithProgids"] or {})
        checks.expect(case, f"{kind} lists it beside what was there", listed == {**others, PROGID: ("REG_SZ", "")},
                      str(listed))
        own = keys[rf"{CLASSES}\{kind}"] or {}
        checks.expect(case, f"{kind}'s default program left as it was", own == (before[rf"{CLASSES}\{kind}"] or {}),
                      str(own))


def check_installed_program(checks, install, program_stand_in):
    case = "installed program"
    if program_stand_in is None:
        # Until the stand-in engine is built, the installed program is checked as it
        # starts where no runtime is installed.
        status, err = wine_program(install / "tessivo.exe")
        checks.expect(case, "without a runtime it exits with 101", status == 101, f"got {status}")
        checks.expect(case, "and says no WebView2 Runtime was found", "no WebView2 Runtime was found" in err, repr(err))
        return
    # STAND-IN STEP: the installed program against the recording stand-in engine.
    from stand_in import calls, place_stand_in, read_recording, run_program
    loader = (install / "WebView2Loader.dll").read_bytes()
    place_stand_in(install, program_stand_in, ["close"])
    try:
        status, _, err = run_program(install / "tessivo.exe")
        recording = read_recording(install)
        checks.expect(case, "reaches the stand-in engine and closes with 0", status == 0, f"got {status}: {err!r}")
        checks.expect(case, "created the engine's environment once",
                      len(calls(recording, "CreateCoreWebView2EnvironmentWithOptions")) == 1)
        checks.expect(case, "closed the controller", len(calls(recording, "Controller.Close")) == 1)
    finally:
        # The installer's own loader back, and nothing of the stand-in's left to uninstall.
        (install / "WebView2Loader.dll").write_bytes(loader)
        for name in ("stand-in-script.txt", "stand-in-recording.jsonl"):
            (install / name).unlink(missing_ok=True)


def visible_windows(name_pattern):
    found = subprocess.run(["xdotool", "search", "--onlyvisible", "--name", name_pattern],
                           capture_output=True, text=True)
    return found.stdout.split()


def window_height(window):
    info = subprocess.run(["xwininfo", "-id", window], capture_output=True, text=True).stdout
    match = re.search(r"Height:\s+(\d+)", info)
    return int(match[1]) if match else 0


def first_window_heights(installer):
    """Starts the installer with its pages, gives the heights of the windows it shows
    first, and ends it before it installs anything."""
    process = subprocess.Popen([str(WINE), str(installer)], stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    try:
        wait_until(lambda: visible_windows(TITLE), 60)
        time.sleep(1)  # a message box comes alone; a page would already be there
        return sorted({window_height(window) for window in visible_windows(TITLE)})
    finally:
        end_installer(process, installer)


def end_installer(process, installer):
    """Ends an installer started for its first window: as Windows would, with taskkill,
    and when that leaves it running (seen once, in a fresh prefix on a busy machine),
    through its Linux process, which under Wine is the Windows process itself."""
    for _ in range(2):
        killed = wine("taskkill", "/f", "/im", installer.name)
        try:
            process.wait(20)
            return
        except subprocess.TimeoutExpired:
            said = (killed.stdout + killed.stderr).strip().splitlines()
            print(f"note: taskkill exited with {killed.returncode} and left the installer running: {said[:2]}")
    # The installer is the one child of run-under-wine.sh.
    subprocess.run(["pkill", "-KILL", "-P", str(process.pid)])
    process.wait(TIMEOUT)


def check_runtime_message(checks, installer):
    """Without a WebView2 Runtime the installer first says so in a message box (small);
    with one it opens straight on its first page (tall)."""
    case = "WebView2 Runtime check"
    missing = first_window_heights(installer)
    checks.expect(case, "without a runtime: a message box before any page", len(missing) == 1 and missing[0] < 250,
                  f"window heights {missing}")
    wine("reg", "add", WEBVIEW2_CLIENT_KEY, "/v", "pv", "/d", "134.0.3124.44", "/f")
    try:
        present = first_window_heights(installer)
    finally:
        wine("reg", "delete", WEBVIEW2_CLIENT_KEY, "/f")
    checks.expect(case, "with a runtime for this user: the first page, no message", len(present) == 1 and present[0] >= 250,
                  f"window heights {present}")
    checks.expect(case, "nothing installed by either start", registry_values(UNINSTALL_KEY) is None)


def wine_program(executable, *arguments):
    done = wine(str(executable), *arguments)
    return done.returncode, done.stderr


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("installer", type=Path)
    parser.add_argument("--program", type=Path, required=True)
    parser.add_argument("--loader", type=Path, required=True)
    parser.add_argument("--stand-in", type=Path)
    options = parser.parse_args()
    checks = Checks()

    local_app_data = windows_folder("LOCALAPPDATA")
    app_data = windows_folder("APPDATA")
    profile = windows_folder("USERPROFILE")
    install = local_app_data / "Programs" / "tessivo"
    shortcut = app_data / "Microsoft" / "Windows" / "Start Menu" / "Programs" / "tessivo.lnk"
    web_view_profile = local_app_data / IDENTIFIER
    checks.expect("setup", "Wine's user folders", local_app_data.is_dir() and app_data.is_dir(), str(local_app_data))
    # Wine keeps its own bookkeeping in the user's folders; temporary files are not ours.
    leave_out = {"Temp", "temp"}
    before = files_under(profile, leave_out)
    other_type_was_there = registry_values(rf"{CLASSES}\{OTHER_TYPE}") is not None
    wine("reg", "add", rf"{CLASSES}\{OTHER_TYPE}\OpenWithProgids", "/v", OTHER_PROGID, "/d", "", "/f")
    keys_before = open_with_keys()

    display = bool(os.environ.get("DISPLAY"))
    checks.expect("setup", "an X display for the installer's windows (DISPLAY)", display)
    if display:
        check_runtime_message(checks, options.installer)

    status, err = wine_program(options.installer, "/S")
    checks.expect("install", "the silent install succeeds", status == 0, f"exit {status}: {err!r}")
    for name, source in (("tessivo.exe", options.program), ("WebView2Loader.dll", options.loader)):
        placed = install / name
        checks.expect("install", f"{name} in the user's programs folder, as built",
                      placed.is_file() and digest(placed) == digest(source), str(placed))
    checks.expect("install", "an uninstaller beside them", (install / "uninstall.exe").is_file())
    checks.expect("install", "nothing else in the folder",
                  {p.name for p in install.iterdir()} == {"tessivo.exe", "WebView2Loader.dll", "uninstall.exe"}
                  if install.is_dir() else False)
    link = shortcut.read_bytes() if shortcut.is_file() else b""
    checks.expect("install", "a Start-menu shortcut to the program",
                  b"tessivo.exe" in link or "tessivo.exe".encode("utf-16-le") in link, str(shortcut))

    values = registry_values(UNINSTALL_KEY) or {}
    windows_install = wine("winepath", "-w", str(install)).stdout.strip()
    expected = {
        "DisplayName": ("REG_SZ", "tessivo"),
        "DisplayVersion": ("REG_SZ", VERSION),
        "Publisher": ("REG_SZ", "varnelt"),
        "DisplayIcon": ("REG_SZ", f"{windows_install}\\tessivo.exe,0"),
        "InstallLocation": ("REG_SZ", windows_install),
        "UninstallString": ("REG_SZ", f'"{windows_install}\\uninstall.exe"'),
        "QuietUninstallString": ("REG_SZ", f'"{windows_install}\\uninstall.exe" /S'),
        "NoModify": ("REG_DWORD", "0x1"),
        "NoRepair": ("REG_DWORD", "0x1"),
    }
    for name, value in expected.items():
        checks.expect("Apps entry", f"{name} = {value[1]}", values.get(name) == value, str(values.get(name)))
    sizes = sum(path.stat().st_size for path in install.iterdir()) if install.is_dir() else 0
    estimated = values.get("EstimatedSize", ("", "0x0"))
    checks.expect("Apps entry", "EstimatedSize is the folder's size in KiB",
                  estimated[0] == "REG_DWORD" and abs(int(estimated[1], 16) - sizes / 1024) <= 4,
                  f"{estimated} for {sizes} bytes")
    checks.expect("Apps entry", "for this user only: nothing under HKLM", registry_values(MACHINE_UNINSTALL_KEY) is None)
    check_open_with(checks, windows_install, keys_before)

    check_installed_program(checks, install, options.stand_in)
    checks.expect("installed program", "its web view profile folder was made", web_view_profile.is_dir())

    status, err = wine_program(install / "uninstall.exe", "/S")
    checks.expect("uninstall", "the silent uninstall starts", status == 0, f"exit {status}: {err!r}")
    # The uninstaller runs from a copy of itself in the temporary folder and returns at
    # once: wait for its work to show.
    checks.expect("uninstall", "the program's folder is removed", wait_until(lambda: not install.exists(), 60), str(install))
    checks.expect("uninstall", "the Apps entry is removed", wait_until(lambda: registry_values(UNINSTALL_KEY) is None, 30))
    checks.expect("uninstall", "the Start-menu shortcut is removed", not shortcut.exists())
    checks.expect("uninstall", "the web view's profile is removed", not web_view_profile.exists())
    left = sorted(str(path) for path in files_under(profile, leave_out) - before)
    checks.expect("uninstall", "nothing else left in the user's folders", not left, ", ".join(left))
    keys_after = open_with_keys()
    changed = {key: values for key, values in keys_after.items() if values != keys_before[key]}
    checks.expect("uninstall", "\"Open with\" as before the install, another program's entry kept", not changed and
                  (keys_after[rf"{CLASSES}\{OTHER_TYPE}\OpenWithProgids"] or {}).get(OTHER_PROGID) == ("REG_SZ", ""),
                  str(changed))
    if other_type_was_there:
        wine("reg", "delete", rf"{CLASSES}\{OTHER_TYPE}\OpenWithProgids", "/v", OTHER_PROGID, "/f")
    else:
        wine("reg", "delete", rf"{CLASSES}\{OTHER_TYPE}", "/f")

    print(f"{checks.failures} failed" if checks.failures else "all checks passed")
    return 1 if checks.failures else 0


if __name__ == "__main__":
    sys.exit(main())
