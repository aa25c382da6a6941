#!/usr/bin/env python3
"""Starts tessivo.exe under Wine, where no WebView2 Runtime is installed, and checks
each start-up failure as a user meets it: exit code 101, one message on standard error
that names the failure, nothing on standard output, and no window on screen, neither
while the program runs nor after it.

    start_without_runtime.py build-win/tessivo.exe

Needs DISPLAY (an X server such as Xvfb), xdotool and Wine; runs programs through
run-under-wine.sh beside this script.
"""
import os
import shutil
import subprocess
import sys
import tempfile
import time
from pathlib import Path

sys.dont_write_bytecode = True  # nothing written into the source tree
from stand_in import Checks

HERE = Path(__file__).resolve().parent
WINE = HERE / "run-under-wine.sh"
TITLE = "tessivo"
PROFILE = "com.varnelt.tessivo"
TIMEOUT = 120


def wine_output(*arguments):
    return subprocess.run([str(WINE), *arguments], capture_output=True, text=True, timeout=TIMEOUT).stdout.strip()


def visible_windows(name_pattern):
    found = subprocess.run(["xdotool", "search", "--onlyvisible", "--name", name_pattern],
                           capture_output=True, text=True)
    return found.stdout.split()


def run_watching_windows(command, environment):
    """Runs `command`, polling the screen for a window titled like the program meanwhile."""
    seen = set()
    with tempfile.TemporaryFile() as out, tempfile.TemporaryFile() as err:
        process = subprocess.Popen(command, stdout=out, stderr=err, env=environment)
        deadline = time.monotonic() + TIMEOUT
        while process.poll() is None:
            seen.update(visible_windows(f"^{TITLE}$"))
            if time.monotonic() > deadline:
                process.kill()
                raise TimeoutError(f"{command} still runs after {TIMEOUT} s")
            time.sleep(0.05)
        out.seek(0)
        err.seek(0)
        return process.returncode, out.read().decode(errors="replace"), err.read().decode(errors="replace"), seen


def main():
    program = Path(sys.argv[1]).resolve()
    if not os.environ.get("DISPLAY"):
        print("FAIL: DISPLAY is not set; the checks need an X server (Xvfb)")
        return 1
    environment = dict(os.environ)
    checks = Checks()

    # The detector must see a Wine window at all, or "no window" would prove nothing.
    notepad = subprocess.Popen([str(WINE), "notepad"], stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    deadline = time.monotonic() + 60
    while not visible_windows("Notepad") and time.monotonic() < deadline and notepad.poll() is None:
        time.sleep(0.1)
    checks.expect("control", "a Wine window on screen is seen", bool(visible_windows("Notepad")))
    wine_output("taskkill", "/f", "/im", "notepad.exe")
    notepad.wait(timeout=TIMEOUT)

    local_app_data = Path(wine_output("winepath", "-u", wine_output("cmd", "/c", "echo", "%LOCALAPPDATA%")))
    profile = local_app_data / PROFILE
    checks.expect("setup", "Wine's local application data folder", local_app_data.is_dir(), str(local_app_data))

    loaderless = Path(tempfile.mkdtemp(prefix="tessivo-no-loader-"))
    shutil.copy(program, loaderless / program.name)
    empty_runtime = Path(tempfile.mkdtemp(prefix="tessivo-empty-runtime-"))
    runtime_folder = wine_output("winepath", "-w", str(empty_runtime))

    def remove_profile():
        if profile.is_dir():
            shutil.rmtree(profile)
        elif profile.exists():
            profile.unlink()

    def block_profile():
        remove_profile()
        profile.write_text("a file where the profile folder belongs\n")

    no_runtime = ["failed to set up the application", "no WebView2 Runtime was found", "0x80070002"]
    cases = [
        # name, program, arguments, extra environment, preparation, message parts, profile folder afterwards
        ("no runtime", program, [], {}, remove_profile, no_runtime, True),
        ("arguments are ignored", program, ["--help", "C:\\notes\\a.md"], {}, remove_profile, no_runtime, True),
        ("a runtime folder set for the loader", program, [],
         {"WEBVIEW2_BROWSER_EXECUTABLE_FOLDER": runtime_folder}, remove_profile, no_runtime, True),
        ("no loader beside the program", loaderless / program.name, [], {}, remove_profile,
         ["failed to set up the application", "WebView2Loader.dll"], True),
        ("the profile folder cannot be created", program, [], {}, block_profile,
         ["failed to set up the application", "cannot create the profile folder", PROFILE], False),
    ]
    try:
        for name, executable, arguments, extra, prepare, message_parts, profile_made in cases:
            prepare()
            status, out, err, windows = run_watching_windows([str(WINE), str(executable), *arguments],
                                                             {**environment, **extra})
            lines = [line for line in err.splitlines() if line.strip()]
            checks.expect(name, "exit code 101", status == 101, f"got {status}")
            checks.expect(name, "one message line, from the program", len(lines) == 1 and lines[0].startswith("tessivo: "),
                          repr(err))
            for part in message_parts:
                checks.expect(name, f"the message says {part!r}", part in err, repr(err))
            checks.expect(name, "nothing on standard output", out == "", repr(out))
            checks.expect(name, "no window shown while it ran", not windows, str(windows))
            checks.expect(name, "no window left behind", not visible_windows(f"^{TITLE}$"))
            if profile_made:
                checks.expect(name, "the profile folder was made before the engine started", profile.is_dir())
    finally:
        remove_profile()
        shutil.rmtree(loaderless, ignore_errors=True)
        shutil.rmtree(empty_runtime, ignore_errors=True)

    return checks.verdict()


if __name__ == "__main__":
    sys.exit(main())
