#!/usr/bin/env python3
"""Runs the real tessivo.exe under Wine against the stand-in engine and checks, from the
engine's recording, everything between starting the engine and closing the window: the
environment, the settings, the bounds, the answers to the page's requests (compared
with the core's own answers), navigations, new windows and downloads (the URLs handed
to the system reach a URL handler registered in Wine's registry), drags over the web
view and its drop targets, failures and the release of every engine object; the page's
messages (JSON, a text crossing whole into the draft and back), closing, drafts that
cannot be written or removed, the offer to save the host's copy of the text once
the engine is given up on, and documents: a file named on the command line opened in its
encoding, named in the title, and saved back (or not, and said so); another file opened
in the page taking the text away from it; 打开 and 另存为 answered with the host's own file
dialogs, a dropped document opened, and a document changed on disk loaded again when the
window is activated.

    program_with_stand_in.py --program tessivo.exe --stand-in WebView2Loader.dll \
        --core-answer tessivo-core-answer.exe --url-recorder tessivo-url-recorder.exe [--only NAME]

--only runs only the checks whose function's name holds NAME (check_host_choosers, say).
"""
import argparse
import datetime
import json
import os
import re
import shutil
import subprocess
import sys
import tempfile
import time
from pathlib import Path

sys.dont_write_bytecode = True  # nothing written into the source tree
from stand_in import (Checks, UrlHandler, calls, lay_test_folder, read_recording, run_program, showed_the_page,
                      wine_path, WINE)

ORIGIN = "http://tessivo.localhost"
BROWSER_ARGUMENTS = ("--disable-features=msWebOOUI,msPdfOOUI,msSmartScreenProtection "
                     "--enable-features=RemoveRedirectionBitmap --autoplay-policy=no-user-gesture-required")
SETTINGS = {
    "Settings.put_IsStatusBarEnabled": False,
    "Settings.put_AreDefaultContextMenusEnabled": True,
    "Settings.put_IsZoomControlEnabled": False,
    "Settings.put_AreDevToolsEnabled": False,
    "Settings.put_IsScriptEnabled": True,
    "Settings.put_IsPinchZoomEnabled": False,
    "Settings.put_IsSwipeNavigationEnabled": False,
    "Settings.put_IsNonClientRegionSupportEnabled": True,
}
# The loader's own overrides: whatever the user set reaches the engine unchanged.
OVERRIDES = {"WEBVIEW2_RELEASE_CHANNEL_PREFERENCE": "1", "WEBVIEW2_ADDITIONAL_BROWSER_ARGUMENTS": "--from-the-user"}

REQUESTS = [
    f"{ORIGIN}/",
    f"{ORIGIN}/index.html?view=1#top",
    f"{ORIGIN}/docs/",
    f"{ORIGIN}/vendor/marked/marked.umd.js",
    f"{ORIGIN}/vendor/fontawesome/webfonts/fa-solid-900.woff2",
    f"{ORIGIN}/broken%zz%e4escape",
    f"{ORIGIN}/no/such/picture.png",
]
# target, kind, cancelled, handed to the system
NAVIGATIONS = [
    ("https://example.com/a?b=1&c=%20", "new-document", True, True),
    ("http://example.org/", "new-document", True, True),
    ("mailto:someone@example.com?subject=hi", "new-document", True, True),
    (f"{ORIGIN}/other.html", "new-document", True, False),
    ("file:///C:/windows/win.ini", "new-document", True, False),
    ("javascript:alert(1)", "new-document", True, False),
    ("https://example.net/", "back-or-forward", True, False),
]
# Jumps within the page's document, which raise no NavigationStarting (an anchor, a new
# one, the same one again); then the page's address without a fragment, which loads anew
# and is refused like any other document of the page origin.
SAME_DOCUMENT = [f"{ORIGIN}/#top", f"{ORIGIN}/#section-2", f"{ORIGIN}/#section-2"]
AFTER_THE_JUMPS = f"{ORIGIN}/"
# Drags over the web view: from, carries, ends. A selection moved within the editor and
# text from outside reach the engine's own drop target; files, also beside text, do not.
DRAGS = [
    ("page", "text", "drop"),
    ("outside", "text", "drop"),
    ("outside", "text", "leave"),
    ("outside", "files", "drop"),
    ("outside", "files+text", "drop"),
    ("outside", "files", "leave"),
]
DROPEFFECT_NONE, DROPEFFECT_COPY, DROPEFFECT_MOVE = 0, 1, 2
S_OK, E_FAIL = "0x00000000", "0x80004005"
# target, handled, handed to the system
NEW_WINDOWS = [
    ("https://example.com/new", True, True),
    (f"{ORIGIN}/", True, False),
    ("about:blank", True, False),
]
# target, cancelled, handed to the system: the same decision as the engine's downloads on Linux
DOWNLOADS = [
    (f"blob:{ORIGIN}/0b9c1e6a-5d3f-4a38-9b1e-0d6f2a7c4e11", False, False),
    ("data:text/markdown;charset=utf-8,%23%20hi", False, False),
    ("https://example.com/linked-file.zip", True, True),
    ("file:///C:/windows/win.ini", True, False),
    ("blob:https://elsewhere.example/5e0c", True, False),
]


def page_json(value):
    """JSON as the page's JSON.stringify writes it: no spaces, every character as it is
    but the escapes JSON needs (control characters) and lone surrogates, which it escapes."""
    text = json.dumps(value, ensure_ascii=False, separators=(",", ":"))
    return re.sub("[\ud800-\udfff]", lambda lone: f"\\u{ord(lone.group()):04x}", text)


def text_message(text, unsaved=True):
    """The step that has the page send the host its state and whole text."""
    return "web-message " + page_json({"kind": "text", "unsaved": unsaved, "text": text})


def state_message(unsaved):
    """The step that has the page send the host only its state."""
    return "web-message " + page_json({"kind": "state", "unsaved": unsaved})


def core_answers(core_answer, urls):
    out = subprocess.run([str(WINE), str(core_answer), *urls], capture_output=True, text=True, timeout=120,
                         check=True).stdout
    return {answer["uri"]: answer for answer in map(json.loads, out.splitlines())}


def opened_urls(folder, expected_count):
    """What the registered URL handler was given; waits a little for handlers still starting."""
    path = folder / "opened-urls.txt"
    deadline = time.monotonic() + 15
    while time.monotonic() < deadline:
        lines = path.read_text(encoding="utf-8").splitlines() if path.exists() else []
        if len(lines) >= expected_count:
            break
        time.sleep(0.2)
    time.sleep(0.5)  # a handler the program should not have started has had its chance too
    return path.read_text(encoding="utf-8").splitlines() if path.exists() else []


def check_handlers_kept_the_rules(checks, case, recording):
    """WebView2 forbids message loops and modal windows inside its event handlers."""
    broken = [r for r in calls(recording, "handler-returned") if r["messages_taken"] or r["windows_created"]]
    checks.expect(case, "no event handler ran a message loop or made a window", not broken, str(broken))


def check_everything_released(checks, case, recording):
    """The stand-in counts the references left on its objects when the process ends."""
    end = calls(recording, "process-end")
    checks.expect(case, "every engine object released by the end", len(end) == 1 and end[0]["objects_left"] == [],
                  str(end))


def drags_played(recording):
    """Each drag the stand-in played: its summary, the answers its source got, and the
    calls that reached the engine's own drop target meanwhile."""
    drags, answers, reached = [], [], []
    for record in recording:
        if record["call"] == "drag-answer":
            answers.append(record)
        elif record["call"].startswith("EngineDropTarget."):
            reached.append(record)
        elif record["call"] == "drag":
            drags.append((record, answers, reached))
            answers, reached = [], []
    return drags


def check_drags(checks, case, recording):
    played = {(d["from"], d["carries"], d["ends"]): (answers, reached)
              for d, answers, reached in drags_played(recording)}
    for drag in DRAGS:
        source, carries, ends = drag
        name = f"a drag from {source} carrying {carries} ending in {ends}"
        if not checks.expect(case, f"{name} was played", drag in played, str(list(played))):
            continue
        answers, reached = played[drag]
        if "files" in carries:
            checks.expect(case, f"{name}: nothing of it reaches the engine", reached == [], str(reached))
            checks.expect(case, f"{name}: taken by the host with the copy effect", all(
                a["effect"] == DROPEFFECT_COPY and a["result"] == S_OK for a in answers if a["method"] != "DragLeave"),
                str(answers))
            continue
        # Call for call, with the same key state, point and offered effect; the source
        # gets the engine's own answer.
        same = [(a["method"], a["keys"], a["x"], a["y"], a["offered"]) for a in answers if a["method"] != "DragLeave"]
        seen = [(r["call"].split(".")[1], r["keys"], r["x"], r["y"], r["offered"]) for r in reached
                if r["call"] != "EngineDropTarget.DragLeave"]
        checks.expect(case, f"{name}: every call reaches the engine unchanged", same == seen and
                      [a["method"] for a in answers] == [r["call"].split(".")[1] for r in reached],
                      f"{answers} != {reached}")
        checks.expect(case, f"{name}: the source gets the engine's answers",
                      [(a["effect"], a["result"]) for a in answers if a["method"] != "DragLeave"] ==
                      [(r["effect"], r["result"]) for r in reached if r["call"] != "EngineDropTarget.DragLeave"],
                      f"{answers} != {reached}")
        final = answers[-1] if answers else {}
        if source == "page" and ends == "drop":
            checks.expect(case, f"{name}: the engine moves the text", final.get("effect") == DROPEFFECT_MOVE and
                          final.get("result") == S_OK and reached[-1].get("from_page") is True, str(final))
        if source == "outside" and ends == "drop":
            checks.expect(case, f"{name}: the engine refuses it, outside drops being off",
                          final.get("effect") == DROPEFFECT_NONE and final.get("result") == E_FAIL, str(final))


def check_session(checks, options, handler_folder):
    """A whole session: start, requests, navigations, new windows, resize, drags, close."""
    steps = [f"request {url}" for url in REQUESTS[1:]]
    steps += [f"navigate {target} {kind}" for target, kind, _, _ in NAVIGATIONS]
    steps += [f"navigate {target}" for target in SAME_DOCUMENT] + [f"navigate {AFTER_THE_JUMPS}"]
    steps += [f"new-window {target}" for target, _, _ in NEW_WINDOWS]
    steps += [f"download {target}" for target, _, _ in DOWNLOADS]
    steps += ["resize 700 500", "probe-drop-target"] + [f"drag {' '.join(drag)}" for drag in DRAGS]
    steps += ["check-the-watch", "close"]
    folder = lay_test_folder(options.program, options.stand_in, steps)
    case = "session"
    try:
        status, out, err = run_program(folder / "tessivo.exe", OVERRIDES)
        recording = read_recording(folder)
        checks.expect(case, "exit code 0 after the window closed", status == 0, f"got {status}: {err!r}")
        checks.expect(case, "nothing on standard error or output", err.strip() == "" and out == "", repr(err))
        checks.expect(case, "no call the stand-in does not implement", not calls(recording, "unexpected"),
                      str(calls(recording, "unexpected")))
        control = calls(recording, "check-the-watch")
        checks.expect(case, "the stand-in sees a message loop and a window made inside a handler",
                      control and control[0]["messages_taken"] > 0 and control[0]["windows_created"] > 0, str(control))

        created = calls(recording, "CreateCoreWebView2EnvironmentWithOptions")
        if checks.expect(case, "the engine was started once", len(created) == 1, str(len(created))):
            start = created[0]
            checks.expect(case, "no browser folder named", start["browser_folder"] is None, str(start["browser_folder"]))
            checks.expect(case, "the profile folder is the user data folder",
                          (start["user_data_folder"] or "").endswith("\\AppData\\Local\\com.varnelt.tessivo"),
                          str(start["user_data_folder"]))
            checks.expect(case, "the exact browser arguments", start.get("browser_arguments") == BROWSER_ARGUMENTS,
                          repr(start.get("browser_arguments")))
            checks.expect(case, "a user interface language", bool(start.get("language")), repr(start.get("language")))
            checks.expect(case, "the target browser version", start.get("target_version") == "134.0.3124.44",
                          repr(start.get("target_version")))
            checks.expect(case, "the loader's own variables reach it unchanged, none added",
                          start["webview2_variables"] == OVERRIDES, str(start["webview2_variables"]))
        # Nor can it read one: the program does not even name the loader's variables.
        image = Path(options.program).read_bytes()
        checks.expect(case, "the program names no WEBVIEW2_ variable",
                      b"WEBVIEW2_" not in image and "WEBVIEW2_".encode("utf-16-le") not in image)

        settings = {record["call"]: record["value"] for record in recording if record["call"].startswith("Settings.")}
        checks.expect(case, "every value of the settings table, nothing else", settings == SETTINGS, str(settings))
        checks.expect(case, "the colour scheme follows the theme (light under Wine)",
                      [r["value"] for r in calls(recording, "Profile.put_PreferredColorScheme")] == [1])

        bounds = calls(recording, "Controller.put_Bounds")
        checks.expect(case, "the web view always fills the client area", bounds and all(
            (b["bounds_left"], b["bounds_top"], b["bounds_right"], b["bounds_bottom"]) ==
            (b["client_left"], b["client_top"], b["client_right"], b["client_bottom"]) for b in bounds), str(bounds))
        resized = calls(recording, "resized")
        checks.expect(case, "and follows a resize", resized and bounds[-1]["bounds_right"] == resized[0]["client_width"]
                      and bounds[-1]["bounds_bottom"] == resized[0]["client_height"], f"{resized} {bounds[-1:]}")

        checks.expect(case, "the start address", [r["uri"] for r in calls(recording, "WebView.Navigate")] == [f"{ORIGIN}/"])
        checks.expect(case, "the page was shown", showed_the_page(recording))
        checks.expect(case, "the resource filter", [(r["uri"], r["context"]) for r in
                                                    calls(recording, "WebView.AddWebResourceRequestedFilter")] ==
                      [(f"{ORIGIN}/*", 0)])

        expected = core_answers(options.core_answer, REQUESTS)
        answered = {r["uri"]: r for r in calls(recording, "event:WebResourceRequested")}
        for url in REQUESTS:
            got, want = answered.get(url), expected[url]
            if not checks.expect(case, f"{url} was answered", got is not None and got.get("answered")):
                continue
            checks.expect(case, f"{url}: the core's status", got["status"] == want["status"],
                          f"{got['status']} != {want['status']}")
            checks.expect(case, f"{url}: the core's headers, in order",
                          [tuple(h) for h in got["headers"]] == [tuple(h) for h in want["headers"]],
                          f"{got['headers']} != {want['headers']}")
            checks.expect(case, f"{url}: the core's body bytes", got["body"] == want["body"],
                          f"{len(got['body']) // 2} bytes != {len(want['body']) // 2} bytes")
            checks.expect(case, f"{url}: a reason phrase that goes with the status",
                          got["reason"] == {200: "OK", 404: "Not Found", 500: "Internal Server Error"}[got["status"]],
                          got["reason"])

        navigations = {r["uri"]: r for r in calls(recording, "event:NavigationStarting")}
        for target, kind, cancelled, _ in NAVIGATIONS:
            got = navigations.get(target)
            checks.expect(case, f"navigation to {target} ({kind}) {'cancelled' if cancelled else 'allowed'}",
                          got is not None and got["cancelled"] == cancelled, str(got))
        jumps = [r["uri"] for r in calls(recording, "same-document-navigation")]
        checks.expect(case, "jumps within the page raise no NavigationStarting and load nothing",
                      jumps == SAME_DOCUMENT and not any(
                          r["uri"] in SAME_DOCUMENT for r in calls(recording, "event:NavigationStarting") +
                          calls(recording, "event:WebResourceRequested")), str(jumps))
        last = calls(recording, "event:NavigationStarting")[-1:]
        checks.expect(case, "the page's address without its fragment is a new document, refused",
                      last and last[0]["uri"] == AFTER_THE_JUMPS and last[0]["cancelled"], str(last))
        windows = {r["uri"]: r for r in calls(recording, "event:NewWindowRequested")}
        for target, handled, _ in NEW_WINDOWS:
            got = windows.get(target)
            checks.expect(case, f"new window for {target} handled without a window",
                          got is not None and got["handled"] == handled and not got["window_given"], str(got))

        downloads = {r["uri"]: r for r in calls(recording, "event:DownloadStarting")}
        for target, cancelled, _ in DOWNLOADS:
            got = downloads.get(target)
            checks.expect(case, f"download of {target} {'cancelled' if cancelled else 'goes ahead'}",
                          got is not None and got["cancelled"] == cancelled, str(got))

        handed = [t for t, _, _, h in NAVIGATIONS if h] + [t for t, _, h in NEW_WINDOWS if h]
        handed += [t for t, _, h in DOWNLOADS if h]
        opened = opened_urls(handler_folder, len(handed))
        checks.expect(case, "exactly the web and mail links reached the system's URL handler",
                      sorted(opened) == sorted(handed), f"{opened} != {handed}")

        checks.expect(case, "outside drops refused in the engine",
                      [r["value"] for r in calls(recording, "Controller.put_AllowExternalDrop")] == [False])
        probe = calls(recording, "probe-drop-target")
        checks.expect(case, "the engine's drop target was taken off its window and the host's put there",
                      probe and not probe[0]["engine_target_registered"] and
                      probe[0]["register_result"] == "0x80040101", str(probe))
        checks.expect(case, "the host keeps the engine's drop target to pass drags on to",
                      probe and probe[0]["engine_target_references"] > 1, str(probe))
        check_drags(checks, case, recording)
        refused = [r["script"] for r in calls(recording, "WebView.ExecuteScript") if "showStatus(" in r["script"]]
        dropped = [d for d in DRAGS if "files" in d[1] and d[2] == "drop"]
        checks.expect(case, "each dropped file that is no document opens nothing, and the status line says so",
                      len(refused) == len(dropped) and all("只能打开" in r and "dragged.pdf" in r for r in refused) and
                      not calls(recording, "message-box") and not calls(recording, "file-dialog"), str(refused))
        checks.expect(case, "the controller was closed", len(calls(recording, "Controller.Close")) == 1)
        closing = calls(recording, "engine-window-closing")
        checks.expect(case, "the host gave the engine's window its own drop target back before closing",
                      closing and closing[0]["own_drop_target"] and closing[0]["revoke_drop_target"] == S_OK,
                      str(closing))
        check_handlers_kept_the_rules(checks, case, recording)
        check_everything_released(checks, case, recording)
    finally:
        shutil.rmtree(folder, ignore_errors=True)


def check_failures_inside_events(checks, options, handler_folder):
    """A step inside an engine event fails: the host refuses rather than letting it through."""
    steps = [
        # (a failure named before the first step would hold from the start: the page's own request)
        "probe-drop-target",
        "fail WebResourceRequest.get_Uri 0x80004005", f"request {ORIGIN}/unreadable-address",
        "fail HttpResponseHeaders.AppendHeader 0x8007000E", f"request {ORIGIN}/header-refused",
        "fail Environment.CreateWebResourceResponse 0x8007000E", f"request {ORIGIN}/no-response-object",
        "fail NavigationStartingEventArgs.get_Uri 0x80004005", "navigate https://example.com/unreadable",
        "fail NewWindowRequestedEventArgs.get_Uri 0x80004005", "new-window https://example.com/unreadable-window",
        "fail DownloadOperation.get_Uri 0x80004005", "download https://example.com/unreadable-download",
        f"request {ORIGIN}/after-the-failures",
        "close",
    ]
    folder = lay_test_folder(options.program, options.stand_in, steps)
    case = "failures inside events"
    try:
        status, _, err = run_program(folder / "tessivo.exe")
        recording = read_recording(folder)
        checks.expect(case, "exit code 0 after the window closed", status == 0, f"got {status}: {err!r}")
        answered = {r["uri"]: r for r in calls(recording, "event:WebResourceRequested")}
        for path in ("unreadable-address", "header-refused", "no-response-object"):
            got = answered.get(f"{ORIGIN}/{path}")
            # Never left to the network, where the origin's name means this machine.
            checks.expect(case, f"/{path} is answered with an error, not sent on",
                          got is not None and got["answered"] and got["status"] == 500 and got["body"] == "",
                          str(got)[:300])
        got = answered.get(f"{ORIGIN}/after-the-failures")
        checks.expect(case, "the next request is answered from the assets again",
                      got is not None and got["answered"] and got["status"] == 200, str(got)[:200])
        navigation = calls(recording, "event:NavigationStarting")
        checks.expect(case, "a navigation whose target cannot be read is cancelled",
                      any(r["uri"] == "https://example.com/unreadable" and r["cancelled"] for r in navigation))
        window = calls(recording, "event:NewWindowRequested")
        checks.expect(case, "a new window whose target cannot be read is handled without a window",
                      window and window[0]["handled"] and not window[0]["window_given"], str(window))
        download = calls(recording, "event:DownloadStarting")
        checks.expect(case, "a download whose address cannot be read is cancelled",
                      download and download[0]["cancelled"], str(download))
        checks.expect(case, "nothing was handed to the system", opened_urls(handler_folder, 0) == [])
        check_handlers_kept_the_rules(checks, case, recording)
    finally:
        shutil.rmtree(folder, ignore_errors=True)


def check_link_without_handler(checks, options):
    """No program takes a link: the program says so on standard error, shows no dialog and goes on."""
    case = "a link no program takes"
    folder = lay_test_folder(options.program, options.stand_in,
                             ["navigate https://example.com/nobody-opens-this", f"request {ORIGIN}/", "close"])
    try:
        with UrlHandler('"C:\\no\\such\\program.exe" "%1"'):
            status, _, err = run_program(folder / "tessivo.exe")
        lines = [line for line in err.splitlines() if line.strip()]
        checks.expect(case, "exit code 0 after the window closed", status == 0, f"got {status}")
        checks.expect(case, "one line on standard error naming the link",
                      len(lines) == 1 and lines[0].startswith("tessivo: cannot open https://example.com/nobody-opens-this"),
                      repr(err))
        recording = read_recording(folder)
        answered = calls(recording, "event:WebResourceRequested")
        checks.expect(case, "the page is still served afterwards", answered and answered[-1]["status"] == 200)
        check_handlers_kept_the_rules(checks, case, recording)
    finally:
        shutil.rmtree(folder, ignore_errors=True)


def check_process_failures(checks, options):
    """An engine process fails: the page is reloaded, or the engine started again in the
    same window, until failures come too often; then the program says so and stays closable."""
    start = f"{ORIGIN}/"
    give_up_text = "the web engine failed again and again"

    def pages_served(recording):
        return [r for r in calls(recording, "event:WebResourceRequested") if r["uri"] == start and r["status"] == 200]

    cases = [
        # name, steps, reloads, engines started, pages served, message on standard error
        ("the renderer exits", ["process-failed render-exited"], 1, 1, 2, None),
        ("a helper process exits", ["process-failed gpu-exited", "process-failed frame-render-exited"], 0, 1, 1, None),
        ("the browser process exits", ["process-failed browser-exited", "wait-for-web-view"], 0, 2, 2, None),
        ("failures keep coming",
         ["process-failed browser-exited", "wait-for-web-view"] * 3 +
         ["process-failed browser-exited", "dismiss-message-box"], 0, 4, 4, give_up_text),
        ("the engine cannot be started again",
         ["wait-for-web-view", "fail environment-completed 0x80004005", "process-failed browser-exited",
          "dismiss-message-box"],
         0, 2, 1, "0x80004005"),
    ]
    for case, steps, reloads, engines, served, message in cases:
        folder = lay_test_folder(options.program, options.stand_in, steps + [f"request {ORIGIN}/after", "close"])
        try:
            status, _, err = run_program(folder / "tessivo.exe")
            recording = read_recording(folder)
            lines = [line for line in err.splitlines() if line.strip()]
            checks.expect(case, "exit code 0 after the window closed", status == 0, f"got {status}: {err!r}")
            checks.expect(case, f"{reloads} reload(s)", len(calls(recording, "WebView.Reload")) == reloads)
            checks.expect(case, f"{engines} engine(s) started",
                          len(calls(recording, "CreateCoreWebView2EnvironmentWithOptions")) == engines)
            checks.expect(case, f"the page served {served} time(s)", len(pages_served(recording)) == served,
                          str(len(pages_served(recording))))
            boxes = calls(recording, "message-box")
            if message is None:
                checks.expect(case, "nothing on standard error, no message box", not lines and not boxes,
                              f"{err!r} {boxes}")
                after = [r for r in calls(recording, "event:WebResourceRequested") if r["uri"] == f"{ORIGIN}/after"]
                checks.expect(case, "requests are answered afterwards", after and after[0]["status"] == 200, str(after))
            else:
                checks.expect(case, f"one line on standard error saying {message!r}",
                              len(lines) == 1 and lines[0].startswith("tessivo: ") and message in lines[0], repr(err))
                checks.expect(case, "and a message box of the program's", len(boxes) == 1 and
                              boxes[0]["title"] == "tessivo" and "tessivo" in boxes[0]["text"], str(boxes))
            checks.expect(case, "no web view made while the old one was open",
                          not calls(recording, "web-view-replaced-without-closing-the-old-one"))
            check_handlers_kept_the_rules(checks, case, recording)
            check_everything_released(checks, case, recording)
        finally:
            shutil.rmtree(folder, ignore_errors=True)


def check_unresponsive_renderer(checks, options):
    """The page's renderer hangs: the engine reports it again every few seconds while it
    lasts. The user is asked, one question at a time, whether to wait or to load the page
    again; nothing is reloaded without a yes."""
    start = f"{ORIGIN}/"
    hang = "process-failed render-unresponsive"
    cases = [
        # name, steps, reloads, questions, pages served
        ("the user waits", [f"{hang} 3", "dismiss-message-box no"], 0, 1, 1),
        ("the user waits, the hang goes on, the user reloads",
         [f"{hang} 3", "dismiss-message-box no", f"{hang} 2", "dismiss-message-box yes"], 1, 2, 2),
        ("the renderer exits while the question is open",
         [f"{hang} 2", "process-failed render-exited", "dismiss-message-box yes"], 1, 1, 2),
    ]
    for case, steps, reloads, questions, served in cases:
        case = f"hang: {case}"
        folder = lay_test_folder(options.program, options.stand_in, steps + [f"request {ORIGIN}/after", "close"])
        try:
            status, _, err = run_program(folder / "tessivo.exe")
            recording = read_recording(folder)
            checks.expect(case, "exit code 0 after the window closed", status == 0, f"got {status}: {err!r}")
            checks.expect(case, "nothing on standard error", err.strip() == "", repr(err))
            checks.expect(case, f"{reloads} reload(s)", len(calls(recording, "WebView.Reload")) == reloads,
                          str(len(calls(recording, "WebView.Reload"))))
            pages = [r for r in calls(recording, "event:WebResourceRequested") if r["uri"] == start and r["status"] == 200]
            checks.expect(case, f"the page served {served} time(s)", len(pages) == served, str(len(pages)))
            boxes = calls(recording, "message-box")
            checks.expect(case, f"{questions} question(s), never two on screen at once",
                          len(boxes) == questions and all(b["open_boxes"] == 1 for b in boxes), str(boxes))
            checks.expect(case, "each asks whether to wait or reload, and says what a reload loses",
                          all("没有响应" in b["text"] and "重新加载" in b["text"] and "等待" in b["text"] and
                              "丢失" in b["text"] for b in boxes), str(boxes))
            checks.expect(case, "no timed-out step", not [r for r in calls(recording, "step") if r.get("timed_out")])
            after = [r for r in calls(recording, "event:WebResourceRequested") if r["uri"] == f"{ORIGIN}/after"]
            checks.expect(case, "requests are answered afterwards", after and after[0]["status"] == 200, str(after))
            check_handlers_kept_the_rules(checks, case, recording)
            check_everything_released(checks, case, recording)
        finally:
            shutil.rmtree(folder, ignore_errors=True)


# What a script the host adds to documents gives the page (hostKeptText, hostDocument), read in Node.
PAGE_GLOBAL = r"""
const script = require('fs').readFileSync(0, 'utf8');
const globalThis_ = {};
new Function('globalThis', script)(globalThis_);
console.log(JSON.stringify(globalThis_[process.argv[1]] ?? null));
"""


def page_global(script, name):
    out = subprocess.run(["node", "-e", PAGE_GLOBAL, name], input=script, capture_output=True, text=True, timeout=60)
    return json.loads(out.stdout) if out.returncode == 0 else {"error": out.stderr}


def kept_text_of(script):
    return page_global(script, "hostKeptText")


def added_scripts(records):
    return [r["script"] for r in records if r["call"] == "WebView.AddScriptToExecuteOnDocumentCreated"]


def kept_text_scripts(records):
    """The scripts that give a page the host's copy of the text (hostKeptText)."""
    return [script for script in added_scripts(records) if "hostKeptText" in script]


def document_scripts(records):
    """The scripts that name the document's file for a page (hostDocument)."""
    return [script for script in added_scripts(records) if "hostDocument" in script]


def suggested_name(text, dated):
    """The file name the host suggests for a new document's text: its first heading
    ("# Title"), without what a file name cannot hold; else the dated name."""
    for line in text.split("\n"):
        stripped = line.lstrip(" ")
        if len(line) - len(stripped) > 3:
            continue
        marks = len(stripped) - len(stripped.lstrip("#"))
        if not 0 < marks <= 6 or len(stripped) == marks or stripped[marks] not in " \t":
            continue
        title = "".join(" " if ord(c) < 0x20 or c in '/\\:*?"<>|' else c for c in stripped[marks + 1:])
        title = title.rstrip("# \r").lstrip(" ").lstrip(".")
        if title:
            return title + ".md"
    return dated


def drafts_folder():
    """The drafts in the Wine prefix's profile folder: every run of the program shares it."""
    found = list(Path(os.environ["WINEPREFIX"]).glob("drive_c/users/*/AppData/Local/com.varnelt.tessivo/drafts"))
    return found[0] if found else None


def drafts():
    folder = drafts_folder()
    return sorted(p.read_text(encoding="utf-8") for p in folder.glob("*.md")) if folder else []


def draft_files():
    """The drafts on disk, byte for byte."""
    folder = drafts_folder()
    return sorted(p.read_bytes() for p in folder.glob("*.md") if p.is_file()) if folder and folder.is_dir() else []


# A text with what a plain C string or UTF-16 would lose on the way: a NUL, a lone
# surrogate (escaped in the page's JSON; the host keeps U+FFFD in its place) and a line
# separator (as it is in the page's JSON), besides quotes and a backslash.
ODD_TEXT = "# 我的笔记\x00NUL 之后\ud800孤立的代理\u2028行分隔符之后 \"引号\" 和 \\ 反斜杠\n第二行"
ODD_TEXT_KEPT = ODD_TEXT.replace("\ud800", "\ufffd")


def check_text_kept_by_the_host(checks, options):
    """The page sends the host its state and text; when the engine's browser process or
    renderer is gone, the host gives the new page the text as it last had it."""
    text = ODD_TEXT
    case = "text after the browser process is gone"
    folder = lay_test_folder(options.program, options.stand_in, [
        text_message(text, unsaved=False),
        "web-message-from https://elsewhere.example/ " + page_json({"kind": "text", "unsaved": True, "text": "别处的文字"}),
        "web-message unsaved\\nnot an envelope", 'web-message {"kind":"text","unsaved":true,"text":"cut short',
        "process-failed browser-exited", "wait-for-web-view",
        f"request {ORIGIN}/after", "close"])
    try:
        status, _, err = run_program(folder / "tessivo.exe")
        recording = read_recording(folder)
        checks.expect(case, "exit code 0 after the window closed, without asking (the text is saved)", status == 0,
                      f"got {status}: {err!r}")
        checks.expect(case, "no question", not calls(recording, "message-box"))
        checks.expect(case, "no call the stand-in does not implement", not calls(recording, "unexpected"),
                      str(calls(recording, "unexpected")))
        starts = [i for i, r in enumerate(recording) if r["call"] == "CreateCoreWebView2EnvironmentWithOptions"]
        if checks.expect(case, "a second engine was started", len(starts) == 2, str(len(starts))):
            first = kept_text_scripts(recording[starts[0]:starts[1]])
            second = kept_text_scripts(recording[starts[1]:])
            checks.expect(case, "the first page gets nothing: the host has no text yet", first == [], str(first)[:300])
            if checks.expect(case, "the new page gets the text", len(second) == 1, str(second)[:300]):
                kept = kept_text_of(second[0])
                checks.expect(case, "the text from the editor's own page, whole, saved, after a crash",
                              kept == {"text": ODD_TEXT_KEPT, "unsaved": False, "afterCrash": True}, str(kept))
        check_handlers_kept_the_rules(checks, case, recording)
        check_everything_released(checks, case, recording)
    finally:
        shutil.rmtree(folder, ignore_errors=True)

    case = "text after the renderer is gone"
    folder = lay_test_folder(options.program, options.stand_in, [
        text_message("一段文字", unsaved=False), "process-failed render-exited", f"request {ORIGIN}/after",
        text_message("后来又改过的文字", unsaved=False), "process-failed render-exited", f"request {ORIGIN}/after",
        "close"])
    try:
        status, _, err = run_program(folder / "tessivo.exe")
        recording = read_recording(folder)
        checks.expect(case, "exit code 0 after the window closed", status == 0, f"got {status}: {err!r}")
        # The document's script (no file) stays as it is through both reloads.
        kept_ids = {r.get("id") for r in calls(recording, "WebView.AddScriptToExecuteOnDocumentCreated")
                    if "hostKeptText" in r["script"]}
        order = [(r["call"], r.get("script", ""), r.get("id")) for r in recording
                 if r["call"] == "WebView.Reload" or
                 (r["call"] == "WebView.AddScriptToExecuteOnDocumentCreated" and "hostKeptText" in r["script"]) or
                 (r["call"] == "WebView.RemoveScriptToExecuteOnDocumentCreated" and r.get("id") in kept_ids)]
        calls_only = [call for call, _, _ in order]
        checks.expect(case, "before each reload the host's copy is offered, the older one taken back",
                      calls_only == ["WebView.AddScriptToExecuteOnDocumentCreated", "WebView.Reload",
                                     "WebView.RemoveScriptToExecuteOnDocumentCreated",
                                     "WebView.AddScriptToExecuteOnDocumentCreated", "WebView.Reload"], str(calls_only))
        if len(order) == 5:
            checks.expect(case, "each with the text as it was then",
                          kept_text_of(order[0][1]).get("text") == "一段文字" and
                          kept_text_of(order[3][1]).get("text") == "后来又改过的文字" and order[2][2] == order[0][2],
                          str(order)[:400])
        documents = document_scripts(recording)
        checks.expect(case, "the document's script, added once, names no file",
                      len(documents) == 1 and page_global(documents[0], "hostDocument") ==
                      {"name": None, "choosesFiles": True, "pictures": None}, str(documents)[:300])
        check_everything_released(checks, case, recording)
    finally:
        shutil.rmtree(folder, ignore_errors=True)


def check_closing(checks, options):
    """Closing with unsaved text asks first (保存, 不保存, 取消), from the window's own
    message and never inside an engine event (the new document's save goes to the engine's
    download, "download", which becomes its file); the end of the session writes the draft
    without asking; a draft left by a killed program is given to the next start's page."""
    typed = text_message("# 还没保存的文字")
    question = "文档有未保存的更改。关闭前要保存吗？"
    blob = f"blob:{ORIGIN}/4f0d2c1e-9b7a-4c55-8e21-3a6d9f0b7c12"
    cases = [
        # name, steps, exits, questions, answer scripts run, drafts left
        ("nothing unsaved closes at once", [text_message("text", unsaved=False), "close"], True, 0, [], []),
        ("取消 keeps the window; once saved it closes without asking",
         [typed, "close", "dismiss-message-box cancel", f"request {ORIGIN}/after", state_message(False), "close"],
         True, 1, [], []),
        ("不保存 closes and leaves no draft", [typed, "close", "dismiss-message-box no"],
         True, 1, [], []),
        ("保存 saves as the toolbar does and closes once the file is written",
         [typed, "close", "dismiss-message-box yes", f"download {blob}", "download-ends completed"],
         True, 1, ["tessivo.saveAsMd()", f'tessivo.saveFinished("{blob}", true)'], []),
        ("保存 that fails keeps the window; asked again, 不保存 closes",
         [typed, "close", "dismiss-message-box yes", f"download {blob}",
          "download-ends interrupted file-no-space", "dismiss-message-box", "close", "dismiss-message-box no"],
         True, 2, ["tessivo.saveAsMd()", f'tessivo.saveFinished("{blob}", false)'], []),
    ]
    for name, steps, exits, questions, scripts, left in cases:
        case = f"closing: {name}"
        folder = lay_test_folder(options.program, options.stand_in, steps)
        try:
            status, _, err = run_program(folder / "tessivo.exe")
            recording = read_recording(folder)
            checks.expect(case, "exit code 0 after the window closed", status == 0, f"got {status}: {err!r}")
            boxes = [b for b in calls(recording, "message-box") if question in b["text"]]
            checks.expect(case, f"{questions} question(s) before closing, in the interface's language",
                          len(boxes) == questions and all("保存(&S)" not in b["text"] for b in boxes), str(boxes))
            run = [r["script"] for r in calls(recording, "WebView.ExecuteScript")
                   if r["script"].startswith(("tessivo.saveAsMd", "tessivo.saveFinished"))]
            checks.expect(case, "the page's save, and its outcome told to the page", run == scripts, str(run))
            checks.expect(case, "no draft left", drafts() == left, str(drafts()))
            check_handlers_kept_the_rules(checks, case, recording)
            check_everything_released(checks, case, recording)
        finally:
            shutil.rmtree(folder, ignore_errors=True)

    # Ends that cannot ask: the draft on disk is given to the next start's page.
    ends = [
        # name, the text sent, the text kept, the end
        ("the session ends", "# 会话结束时的文字", "# 会话结束时的文字", ["end-session"]),
        # The draft is written off the window's thread, within a moment of the page's message.
        ("the program is killed", "# 被终止时的文字", "# 被终止时的文字", ["pause 1000", "kill"]),
        ("the session ends with a NUL, a lone surrogate and a line separator", ODD_TEXT, ODD_TEXT_KEPT,
         ["end-session"]),
    ]
    for name, text, kept_text, end_steps in ends:
        case = f"closing: {name} with unsaved text, the next start gets it back"
        folder = lay_test_folder(options.program, options.stand_in, [text_message(text), *end_steps])
        try:
            run_program(folder / "tessivo.exe")
            recording = read_recording(folder)
            if end_steps == ["end-session"]:
                ended = calls(recording, "end-session")
                checks.expect(case, "the end of the session is not refused, and nothing asks",
                              ended and ended[0]["query_answer"] == 1 and ended[0]["open_boxes"] == 0 and
                              not calls(recording, "message-box"), str(ended))
            checks.expect(case, "the draft is on disk, byte for byte", draft_files() == [kept_text.encode("utf-8")],
                          str(draft_files()))
        finally:
            shutil.rmtree(folder, ignore_errors=True)
        folder = lay_test_folder(options.program, options.stand_in, ["close", "dismiss-message-box no"])
        try:
            status, _, err = run_program(folder / "tessivo.exe")
            recording = read_recording(folder)
            scripts = kept_text_scripts(recording)
            kept = kept_text_of(scripts[0]) if scripts else None
            checks.expect(case, "the first page shows the draft, unsaved, not after a crash",
                          kept == {"text": kept_text, "unsaved": True, "afterCrash": False}, str(kept))
            checks.expect(case, "closing it asks, as for any unsaved text", len(calls(recording, "message-box")) == 1)
            checks.expect(case, "given up, it leaves no draft", drafts() == [], str(drafts()))
            checks.expect(case, "exit code 0", status == 0, f"got {status}: {err!r}")
        finally:
            shutil.rmtree(folder, ignore_errors=True)


def profile_drafts_folder():
    """The drafts folder of the Wine prefix's user, whether or not a run has made it yet."""
    users = [u for u in Path(os.environ["WINEPREFIX"]).glob("drive_c/users/*") if u.name != "Public"]
    return users[0] / "AppData" / "Local" / "com.varnelt.tessivo" / "drafts"


def clear_drafts(folder):
    """An empty drafts folder: nothing left by earlier checks is restored in the next run."""
    if folder.is_dir():
        shutil.rmtree(folder)
    elif folder.exists():
        folder.unlink()
    folder.mkdir(parents=True)


def status_to_loaded_page(recording):
    """For each status line the host showed, whether the page had loaded (its navigation
    completed, none started since)."""
    loaded, shown = False, []
    for record in recording:
        if record["call"] == "event:NavigationStarting" and not record["cancelled"]:
            loaded = False
        elif record["call"] == "event:NavigationCompleted":
            loaded = record["success"]
        elif record["call"] == "WebView.ExecuteScript" and "showStatus(" in record["script"]:
            shown.append(loaded)
    return shown


DRAFTS_FAIL = "草稿无法保存到磁盘"
DRAFTS_WORK = "草稿又能保存到磁盘了"
DRAFTS_DIALOG = "无法把未保存的文本作为草稿保存到磁盘"
DRAFT_NOT_REMOVED = "无法删除未保存文本的草稿"
CLOSE_QUESTION = "文档有未保存的更改。关闭前要保存吗？"
CANNOT_KEEP = "tessivo: cannot keep a draft of the unsaved text: "
KEPT_AGAIN = "tessivo: the drafts folder can be written again ("
CANNOT_REMOVE = "tessivo: cannot remove the draft of the unsaved text: "


def check_drafts_failing(checks, options):
    """Drafts that cannot be written (the drafts folder is a file; the draft's own name is
    taken by a folder for a while) or removed: the writer's reports reach the window, which
    says so in the page's status line each time, in a message box the first time only and
    never before the window and its page are there, and on standard error."""
    folder = profile_drafts_folder()
    seeded = "0-seeded.md"

    def folder_is_a_file():
        clear_drafts(folder)
        folder.rmdir()
        folder.write_text("a file where the drafts folder belongs\n")

    def seed():
        # A draft an earlier run left: this run takes it over, so its name is known.
        clear_drafts(folder)
        (folder / seeded).write_text("# 上次留下的文字", encoding="utf-8")

    def taken(draft):  # the draft's name taken by a folder: nothing can be written there
        return [f"remove-file {draft}", f"make-folder {draft}"]

    cases = [
        # name, preparation, steps given the draft's Windows path, status lines, message boxes (in order),
        # lines on standard error, drafts left
        ("the drafts folder is a file", folder_is_a_file, lambda _: [
            text_message("只在内存中的文字"), f"wait-for-script {DRAFTS_FAIL}", "dismiss-message-box",
            text_message("又改了一次"), "close", "dismiss-message-box no"],
         [DRAFTS_FAIL], [DRAFTS_DIALOG, CLOSE_QUESTION], [CANNOT_KEEP], None),
        ("the draft cannot be written, then can, twice", seed, lambda draft: [
            *taken(draft), text_message("第一次"), f"wait-for-script {DRAFTS_FAIL}", "dismiss-message-box",
            f"remove-folder {draft}", text_message("第二次"), f"wait-for-script {DRAFTS_WORK}",
            *taken(draft), text_message("第三次"), f"wait-for-script {DRAFTS_FAIL}",
            f"remove-folder {draft}", text_message("第四次"), f"wait-for-script {DRAFTS_WORK}", "end-session"],
         [DRAFTS_FAIL, DRAFTS_WORK, DRAFTS_FAIL, DRAFTS_WORK], [DRAFTS_DIALOG],
         [CANNOT_KEEP, KEPT_AGAIN, CANNOT_KEEP, KEPT_AGAIN], ["第四次".encode("utf-8")]),
        # The page failed to load; the status line waits for the page loaded after the renderer's end.
        ("the drafts fail while the page has not loaded", seed, lambda draft: [
            "fail navigation-completed 0x80004005", *taken(draft), text_message("第一次"), "dismiss-message-box",
            "process-failed render-exited", f"wait-for-script {DRAFTS_FAIL}", f"remove-folder {draft}", "close",
            "dismiss-message-box no"],
         [DRAFTS_FAIL], [DRAFTS_DIALOG, CLOSE_QUESTION], [CANNOT_KEEP, KEPT_AGAIN], []),
        ("不保存 when the draft cannot be removed", seed, lambda draft: [
            *taken(draft), f"make-folder {draft}\\inside", "close", "dismiss-message-box no", "dismiss-message-box"],
         [], [CLOSE_QUESTION, DRAFT_NOT_REMOVED], [CANNOT_KEEP, CANNOT_REMOVE], None),
    ]
    for name, prepare, make_steps, statuses, boxes, lines, left in cases:
        case = f"drafts: {name}"
        prepare()
        steps = make_steps(wine_path(folder / seeded))
        laid = lay_test_folder(options.program, options.stand_in, steps)
        try:
            status, _, err = run_program(laid / "tessivo.exe")
            recording = read_recording(laid)
            checks.expect(case, "exit code 0", status == 0, f"got {status}: {err!r}")
            checks.expect(case, "no step waited in vain", not [r for r in calls(recording, "step") if r.get("timed_out")],
                          str([r for r in calls(recording, "step") if r.get("timed_out")]))
            run = [r["script"] for r in calls(recording, "WebView.ExecuteScript")]
            shown = [DRAFTS_WORK if DRAFTS_WORK in s else DRAFTS_FAIL for s in run if "showStatus(" in s]
            checks.expect(case, "the page's status line tells each change", shown == statuses, str(run))
            checks.expect(case, "and only to a page that has loaded", all(status_to_loaded_page(recording)),
                          str(status_to_loaded_page(recording)))
            got = calls(recording, "message-box")
            checks.expect(case, "the message boxes, in order", [next((b for b in boxes if b in box["text"]), box["text"])
                                                                  for box in got] == boxes, str(got))
            ended = calls(recording, "end-session")
            checks.expect(case, "never two at once, none left open",
                          all(box["open_boxes"] == 1 for box in got) and all(e["open_boxes"] == 0 for e in ended),
                          f"{got} {ended}")
            told = [box for box in got if DRAFTS_DIALOG in box["text"] or DRAFT_NOT_REMOVED in box["text"]]
            checks.expect(case, "each says why, over the window on screen",
                          all("原因：" in box["text"] and box["title"] == "tessivo" and box["owner_visible"]
                              for box in told), str(told))
            said = [line for line in err.splitlines() if line.strip()]
            checks.expect(case, "a line on standard error for each report",
                          len(said) == len(lines) and all(line.startswith(want) and len(line) > len(want)
                                                          for line, want in zip(said, lines)), repr(err))
            if left is not None:
                checks.expect(case, "the last text is the draft on disk", draft_files() == left, str(draft_files()))
            check_handlers_kept_the_rules(checks, case, recording)
            if steps[-1] != "end-session":  # the session's end ends the process at once, as Windows does
                check_everything_released(checks, case, recording)
        finally:
            shutil.rmtree(laid, ignore_errors=True)
            clear_drafts(folder)


GIVEN_UP = "编辑器的网页引擎反复意外退出"
# The engine's browser process keeps failing until it is given up on.
CRASHES = ["process-failed browser-exited", "wait-for-web-view"] * 3 + ["process-failed browser-exited"]


def check_given_up_offer(checks, options):
    """The engine is given up on: the host offers to save the text it has (no page is left
    to), with a file dialog, and 保存 in the close question does the same. What is written
    is the host's copy, byte for byte."""
    offer_buttons = ["暂不保存(&N)", "保存文本…(&S)"]
    cases = [
        # name, steps given the file's Windows path, message boxes (in order), file dialogs, the file written
        ("保存文本… saves the host's copy; the window then closes without asking",
         lambda path: [text_message(ODD_TEXT), *CRASHES, "dismiss-message-box yes", f"answer-file-dialog {path}",
                       "close"],
         [GIVEN_UP], 1, ODD_TEXT_KEPT),
        ("不保存 keeps the window; 保存 in the close question saves the copy and closes",
         lambda path: [text_message(ODD_TEXT), *CRASHES, "dismiss-message-box no", "close", "dismiss-message-box yes",
                       f"answer-file-dialog {path}"],
         [GIVEN_UP, CLOSE_QUESTION], 1, ODD_TEXT_KEPT),
        ("the file dialog cancelled keeps the window; 不保存 then closes",
         lambda path: [text_message("# 不存的文字"), *CRASHES, "dismiss-message-box yes", "answer-file-dialog cancel",
                       "close", "dismiss-message-box no"],
         [GIVEN_UP, CLOSE_QUESTION], 1, None),
        ("without a text from the page, only the message",
         lambda path: [*CRASHES, "dismiss-message-box", "close"], [GIVEN_UP], 0, None),
    ]
    texts = {"保存文本… saves": ODD_TEXT_KEPT, "不保存 keeps": ODD_TEXT_KEPT, "the file dialog cancelled": "# 不存的文字"}
    for name, make_steps, boxes, dialogs, written in cases:
        case = f"given up: {name}"
        text = next((t for start, t in texts.items() if name.startswith(start)), "")
        out = Path(tempfile.mkdtemp(prefix="tessivo-given-up-"))
        file = out / "保存的文本.md"
        laid = lay_test_folder(options.program, options.stand_in, make_steps(wine_path(file)))
        try:
            before = datetime.datetime.now(datetime.timezone.utc).date()
            status, _, err = run_program(laid / "tessivo.exe")
            after = datetime.datetime.now(datetime.timezone.utc).date()
            recording = read_recording(laid)
            checks.expect(case, "exit code 0", status == 0, f"got {status}: {err!r}")
            checks.expect(case, "no step waited in vain", not [r for r in calls(recording, "step") if r.get("timed_out")])
            got = calls(recording, "message-box")
            checks.expect(case, "the message boxes, in order", [next((b for b in boxes if b in box["text"]), box["text"])
                                                                  for box in got] == boxes, str(got))
            offer = [box for box in got if GIVEN_UP in box["text"]]
            has_text = written is not None or dialogs > 0
            checks.expect(case, "the message offers to save the text when the host has one, and says what to do",
                          len(offer) == 1 and offer[0]["buttons"] == (offer_buttons if has_text else ["OK"]) and
                          ("保存为文件" in offer[0]["text"]) == has_text and "tessivo" in offer[0]["text"], str(offer))
            asked = calls(recording, "file-dialog")
            names = {suggested_name(text, f"markdown-{day.isoformat()}.md") for day in (before, after)}
            checks.expect(case, f"{dialogs} 另存为 dialog(s), for a document named after the text's heading",
                          len(asked) == dialogs and all(d["title"] == "另存为" and d["name"] in names and
                                                        "*.md;*.markdown;*.txt" in d["types"] for d in asked),
                          f"{asked} {names}")
            files = sorted(p.name for p in out.iterdir())
            if written is None:
                checks.expect(case, "no file written", files == [], str(files))
            else:
                checks.expect(case, "the host's copy written, byte for byte, and nothing beside it",
                              files == [file.name] and file.read_bytes() == written.encode("utf-8"),
                              f"{files} {file.read_bytes() if file.exists() else None!r}")
            checks.expect(case, "no draft left", draft_files() == [], str(draft_files()))
            check_handlers_kept_the_rules(checks, case, recording)
            check_everything_released(checks, case, recording)
        finally:
            shutil.rmtree(laid, ignore_errors=True)
            shutil.rmtree(out, ignore_errors=True)


def unix_path(windows_path):
    return Path(subprocess.run([str(WINE), "winepath", "-u", windows_path], capture_output=True, text=True,
                               timeout=120).stdout.strip())


def check_saves(checks, options):
    """The page's saves: each goes into the first folder where its file can be made, never
    over an earlier file; a save the engine cannot finish is reported to the user in a
    message box, on standard error and on the page's status line."""
    name = "markdown-2026-12-16.md"
    blob = f"blob:{ORIGIN}/6f1d2c3b-0a9e-4c57-8e21-3b7d9f0a1c22"
    made = []  # each run's folders, looked at after the run and removed at the end

    def run(case, make_steps):
        folder = Path(tempfile.mkdtemp(prefix="tessivo-saves-"))
        made.append(folder)
        downloads = folder / "Downloads"
        downloads.mkdir()
        (folder / "not-a-folder").write_text("a file where the download folder should be")
        steps = make_steps(wine_path(downloads / name), wine_path(folder / "not-a-folder" / name))
        laid = lay_test_folder(options.program, options.stand_in, steps + ["close"])
        try:
            status, _, err = run_program(laid / "tessivo.exe")
            recording = read_recording(laid)
            checks.expect(case, "exit code 0 after the window closed", status == 0, f"got {status}: {err!r}")
            checks.expect(case, "no call the stand-in does not implement", not calls(recording, "unexpected"),
                          str(calls(recording, "unexpected")))
            check_handlers_kept_the_rules(checks, case, recording)
            check_everything_released(checks, case, recording)
            return recording, err, downloads
        finally:
            shutil.rmtree(laid, ignore_errors=True)

    try:
        case = "saves: a new document's first save, then the next"
        earlier = "markdown-2026-12-16 (1).md"
        second = "# 第二次保存\n正文"
        recording, err, downloads = run(case, lambda proposed, _: [
            f"write-file {proposed} an earlier file", f"download {blob} {proposed}", "download-ends completed",
            f"wait-for-title {earlier} — tessivo",
            "web-message " + page_json({"kind": "save", "unsaved": True, "id": "save-2", "text": second}),
            'wait-for-script tessivo.saveFinished("save-2",'])
        paths = [r["path"] for r in calls(recording, "DownloadStartingEventArgs.put_ResultFilePath")]
        checks.expect(case, "the download goes beside the earlier file, never over it",
                      len(paths) == 1 and paths[0].endswith(f"\\Downloads\\{earlier}"), str(paths))
        checks.expect(case, "no step waited in vain", not [r for r in calls(recording, "step") if r.get("timed_out")])
        checks.expect(case, "the earlier file untouched; the download became the document, the next save went to it",
                      sorted(p.name for p in downloads.iterdir()) == sorted([name, earlier]) and
                      (downloads / name).read_text() == "an earlier file" and
                      (downloads / earlier).read_text(encoding="utf-8") == second, str(list(downloads.iterdir())))
        scripts = [r["script"] for r in calls(recording, "WebView.ExecuteScript")]
        checks.expect(case, "the page told of both saves and of its file, nothing on standard error, no message box",
                      err.strip() == "" and not calls(recording, "message-box") and
                      [re.sub(r', "/\.pictures/[0-9a-f]{32}/"\)$', ')', s) for s in scripts] ==
                      [f'tessivo.saveFinished("{blob}", true)', f'tessivo.documentIs("{earlier}")',
                                  f"if (typeof tessivo === 'object') tessivo.showStatus(\"已保存: {earlier}\");",
                                  'tessivo.saveFinished("save-2", true)'], f"{err!r} {scripts}")
        checks.expect(case, "the title names the document's file",
                      [r["title"] for r in calls(recording, "title")] == [f"{earlier} — tessivo"])

        case = "saves: the proposed folder cannot take files"
        recording, err, _ = run(case, lambda _, broken: [f"download {blob} {broken}", "download-ends completed"])
        paths = [r["path"] for r in calls(recording, "DownloadStartingEventArgs.put_ResultFilePath")]
        written = [unix_path(p) for p in paths]
        try:
            checks.expect(case, "the file goes to the next folder, the user's Downloads",
                          len(paths) == 1 and "not-a-folder" not in paths[0] and paths[0].endswith(name) and
                          written[0].is_file() and written[0].read_text() == "saved by the stand-in engine", str(paths))
            checks.expect(case, "standard error names the folder passed over",
                          "cannot save markdown-2026-12-16.md in " in err and "not-a-folder" in err, repr(err))
            checks.expect(case, "no message box", not calls(recording, "message-box"))
        finally:
            for path in written:
                path.unlink(missing_ok=True)

        case = "saves: the disk fills up while the engine writes"
        recording, err, downloads = run(case, lambda proposed, _: [
            f"download {blob} {proposed}", "download-ends interrupted file-no-space", "dismiss-message-box"])
        boxes = calls(recording, "message-box")
        checks.expect(case, "a message box names the file, the folder and the reason",
                      len(boxes) == 1 and boxes[0]["title"] == "保存失败" and name in boxes[0]["text"] and
                      "\\Downloads" in boxes[0]["text"] and "磁盘空间不足" in boxes[0]["text"], str(boxes))
        lines = [line for line in err.splitlines() if line.strip()]
        checks.expect(case, "one line on standard error",
                      len(lines) == 1 and lines[0].startswith(f"tessivo: {name} was not saved: ") and
                      "磁盘空间不足" in lines[0], repr(err))
        scripts = [r["script"] for r in calls(recording, "WebView.ExecuteScript")]
        checks.expect(case, "the page's status line is told the save failed, and the page that its text was not saved",
                      len(scripts) == 2 and f'tessivo.saveFinished("{blob}", false)' in scripts and
                      any("showStatus(" in s and "保存失败: 无法写入 " in s for s in scripts), str(scripts))
        checks.expect(case, "no empty or partial file is left", list(downloads.iterdir()) == [],
                      str(list(downloads.iterdir())))

        case = "saves: paused, then resumed"
        recording, err, downloads = run(case, lambda proposed, _: [
            f"download {blob} {proposed}", "download-ends interrupted user-paused", "download-ends completed"])
        checks.expect(case, "no message, nothing on standard error, the file written",
                      not calls(recording, "message-box") and err.strip() == "" and
                      [p.read_text() for p in downloads.iterdir()] == ["saved by the stand-in engine"],
                      f"{err!r} {list(downloads.iterdir())}")

        case = "saves: the disk fills up, the user frees room and resumes in the engine's dialog"
        recording, err, downloads = run(case, lambda proposed, _: [
            f"download {blob} {proposed}", "download-ends interrupted file-no-space resumable", "dismiss-message-box",
            "download-ends completed"])
        checks.expect(case, "the failure is told, the file kept for the resumption, then written",
                      len(calls(recording, "message-box")) == 1 and
                      [p.read_text() for p in downloads.iterdir()] == ["saved by the stand-in engine"],
                      f"{calls(recording, 'message-box')} {list(downloads.iterdir())}")

        case = "saves: the user cancels in the engine's download dialog"
        recording, err, downloads = run(case, lambda proposed, _: [
            f"download {blob} {proposed}", "download-ends interrupted user-canceled"])
        checks.expect(case, "no message, nothing on standard error, no file left",
                      not calls(recording, "message-box") and err.strip() == "" and list(downloads.iterdir()) == [],
                      f"{err!r} {list(downloads.iterdir())}")
    except Exception as error:  # a broken run is a failed check, not a crashed test
        checks.expect("saves", "the runs completed", False, repr(error))
    finally:
        for folder in made:
            shutil.rmtree(folder, ignore_errors=True)


def utf16(text, big_endian):
    """UTF-16 with its byte-order mark, as Notepad writes it."""
    return "\ufeff".encode("utf-16-be" if big_endian else "utf-16-le") + text.encode(
        "utf-16-be" if big_endian else "utf-16-le")


def save_message(number, text):
    """The page's save of its text to the document's file (its "unsaved" is the state before)."""
    return "web-message " + page_json({"kind": "save", "unsaved": True, "id": f"document-save-{number}", "text": text})


LOSSY_QUESTION = "中有无法识别的字节"
SAVE_FAILED = "无法保存 "
SAVE_BUTTONS = ["取消(&C)", "保存(&S)"]

# A file named on the command line, edited (" 改" at the end of its first line) and saved:
# its name, its bytes, the text shown, the note on its encoding, the answers to the
# question before bytes that were no text are replaced (one save each; None: no question),
# the file's bytes afterwards (None: there is none), and how the save ends: "saved",
# "failed" (a read-only file; a file in a folder that is not there, which opens as a new
# document of that name), or "closed" (the close question's 保存 saves it, and the window
# closes).
DOCUMENTS = [
    ("utf8.md", "# 标题\n正文\n".encode(), "# 标题\n正文\n", None, [None], "# 标题 改\n正文\n".encode(), "saved"),
    ("mark.md", "\ufeff# 标题\n正文".encode(), "# 标题\n正文", "UTF-8 (BOM) 编码", [None],
     "\ufeff# 标题 改\n正文".encode(), "saved"),
    ("crlf.md", "# 标题\r\n正文\r\n末行\r\n".encode(), "# 标题\n正文\n末行\n", None, [None],
     "# 标题 改\r\n正文\r\n末行\r\n".encode(), "saved"),
    ("utf16le.md", utf16("# 标题\r\n正文 😀", False), "# 标题\n正文 😀", "UTF-16 LE 编码", [None],
     utf16("# 标题 改\r\n正文 😀", False), "saved"),
    ("utf16be.md", utf16("# 标题\n正文", True), "# 标题\n正文", "UTF-16 BE 编码", [None], utf16("# 标题 改\n正文", True),
     "saved"),
    # Notepad on a Chinese system; the name is no ANSI text on an English one.
    ("记事本.txt", "# 标题\r\n中文正文 é\r\n".encode("gb18030"), "# 标题\n中文正文 é\n", "GB18030 编码", [None],
     "# 标题 改\r\n中文正文 é\r\n".encode("gb18030"), "saved"),
    ("broken.md", b"ok \xff\xff\nsecond\n", "ok \ufffd\ufffd\nsecond\n", "GB18030 编码，部分字节无法识别",
     ["no", "yes"], "ok \ufffd\ufffd 改\nsecond\n".encode("gb18030"), "saved"),
    ("read-only.md", b"old text\r\n", "old text\n", None, [None], b"old text\r\n", "failed"),
    ("closing.md", "# 关闭时保存\n".encode(), "# 关闭时保存\n", None, [None], "# 关闭时保存 改\n".encode(), "closed"),
    ("笔记.md", None, "", None, [None], None, "failed"),
]


def check_documents(checks, options):
    """A file named on the command line is the window's document: the first page shows its
    text as opened, the page knows its name, the title names it and marks it while unsaved;
    the page's save writes it back in its encoding and line ends, asks before bytes that
    were no text are replaced, and says so when it cannot."""
    for name, content, shown, note, answers, written, ending in DOCUMENTS:
        case = f"document {name}"
        out = Path(tempfile.mkdtemp(prefix="tessivo-documents-"))
        file = out / name if content is not None else out / "没有的文件夹" / name
        if content is not None:
            file.write_bytes(content)
        if content is not None and ending == "failed":
            file.chmod(0o444)  # Wine reads it as a read-only file
        edited = shown.replace("\n", " 改\n", 1)
        saved, unsaved = f"{name} — tessivo", f"{name} ● — tessivo"
        steps = [f"wait-for-title {saved}", state_message(True), f"wait-for-title {unsaved}"]
        if ending == "closed":
            steps += ["close", "dismiss-message-box yes"]
        for number, answer in enumerate(answers, 1):
            steps.append(save_message(number, edited))
            if answer:
                steps.append(f"dismiss-message-box {answer}")
            if ending == "failed":
                steps.append("dismiss-message-box")
            if ending != "closed":
                steps.append(f'wait-for-script tessivo.saveFinished("document-save-{number}",')
        if ending == "saved":
            steps += [f"wait-for-title {saved}", "close"]
        elif ending == "failed":
            steps += [f"wait-for-title {unsaved}", "close", "dismiss-message-box no"]
        laid = lay_test_folder(options.program, options.stand_in, steps)
        try:
            status, _, err = run_program(laid / "tessivo.exe", arguments=[wine_path(file)])
            recording = read_recording(laid)
            checks.expect(case, "exit code 0", status == 0, f"got {status}: {err!r}")
            checks.expect(case, "no step waited in vain", not [r for r in calls(recording, "step") if r.get("timed_out")],
                          str([r for r in calls(recording, "step") if r.get("timed_out")]))
            scripts = added_scripts(recording)
            kept = kept_text_of(scripts[0]) if scripts else None
            opened = {"text": shown, "unsaved": False, "afterCrash": False, "opened": name}
            if note:
                opened["note"] = note
            checks.expect(case, "the first page shows the file's text, saved, as opened, with its encoding's note",
                          kept == opened, str(kept))
            checks.expect(case, "and knows the document's name",
                          len(scripts) == 2 and known_document(page_global(scripts[1], "hostDocument"), name),
                          str(scripts[1:])[:300])
            titles = [r["title"] for r in calls(recording, "title")]
            want_titles = [saved, unsaved] + ([] if ending == "closed" else [saved if ending == "saved" else unsaved])
            checks.expect(case, "the title names the file, with ● while unsaved", titles == want_titles, str(titles))
            after = file.read_bytes() if file.exists() else None
            checks.expect(case, "the file's bytes afterwards", after == written, repr(after))
            checks.expect(case, "nothing left beside it", [p.name for p in out.iterdir()] == ([name] if content else []),
                          str([p.name for p in out.iterdir()]))

            run = [r["script"] for r in calls(recording, "WebView.ExecuteScript")]
            outcomes = [ending != "failed" and answer != "no" for answer in answers]
            finished = [f'tessivo.saveFinished("document-save-{k}", {"true" if done else "false"})'
                        for k, done in enumerate(outcomes, 1)]
            checks.expect(case, "each save's outcome told to the page",
                          [r for r in run if r.startswith("tessivo.saveFinished(")] == finished, str(run))
            statuses = [json.loads(m) for r in run for m in re.findall(r'showStatus\(("(?:[^"\\]|\\.)*")\)', r)]
            want_status = [f"已保存: {name}" if done else "保存失败" for done, answer in zip(outcomes, answers)
                           if answer != "no"]
            checks.expect(case, "the status line says how each written save went", statuses == want_status,
                          str(statuses))
            if ending == "closed":
                checks.expect(case, "the close question's 保存 runs the page's save",
                              [r for r in run if r.startswith("tessivo.saveAsMd")] == ["tessivo.saveAsMd()"], str(run))

            boxes = calls(recording, "message-box")
            questions = [b for b in boxes if LOSSY_QUESTION in b["text"]]
            checks.expect(case, "asked before bytes that were no text are replaced, with 保存 and 取消",
                          len(questions) == len([a for a in answers if a]) and all(
                              b["text"].startswith(name) and b["buttons"] == SAVE_BUTTONS for b in questions),
                          str(questions))
            failures = [b for b in boxes if SAVE_FAILED in b["text"]]
            lines = [line for line in err.splitlines() if line.strip()]
            if ending == "failed":
                checks.expect(case, "a message names the file and the reason, and that the text is still there",
                              len(failures) == 1 and f"{SAVE_FAILED}{name}" in failures[0]["text"] and
                              "原因：" in failures[0]["text"] and "尚未保存" in failures[0]["text"], str(failures))
                checks.expect(case, "one line on standard error", len(lines) == 1 and
                              lines[0].startswith("tessivo: cannot save ") and name in lines[0], repr(err))
            else:
                checks.expect(case, "no failure, nothing on standard error", not failures and not lines,
                              f"{failures} {err!r}")
            checks.expect(case, "no draft left", drafts() == [], str(drafts()))
            check_handlers_kept_the_rules(checks, case, recording)
            check_everything_released(checks, case, recording)
        except Exception as error:  # a broken run is a failed check, not a crashed test
            checks.expect(case, "the run completed", False, repr(error))
        finally:
            shutil.rmtree(laid, ignore_errors=True)
            if file.exists():
                file.chmod(0o644)
            shutil.rmtree(out, ignore_errors=True)


def known_document(document, name):
    """The page's document script names the file and the address of its own pictures."""
    return (isinstance(document, dict) and document.get("name") == name and document.get("choosesFiles") is True
            and re.fullmatch(r"/\.pictures/[0-9a-f]{32}/", document.get("pictures") or "") is not None)


PNG = bytes.fromhex("89504e470d0a1a0a0000000d49484452")

# A path asked for under the document's pictures, and the media type answered (None: refused).
PICTURES = [
    ("img/a.png", "image/png"),
    ("./img//a.png", "image/png"),
    ("img/%E5%9B%BE%20%E7%89%87.png", "image/png"),
    ("img/script.svg", "image/svg+xml"),
    ("../up.png", None),
    ("img/%2e%2e%2f%2e%2e%2fup.png", None),
    ("img\\..\\..\\up.png", None),
    ("C:/up.png", None),
    ("%5C%5Cserver%5Cshare%5Cup.png", None),
    ("img/a.png%00.txt", None),
    ("img/con.png", None),
    ("img/a.png:stream", None),
    ("notes.txt", None),
    ("img/fake.png", None),
    ("img/" + "a" * 300 + ".png", None),
]


def check_pictures(checks, options):
    """The document's pictures through the resource handler that serves the page: only the
    document's folder and below it, only pictures; an SVG with a policy that runs no script."""
    case = "document pictures"
    out = Path(tempfile.mkdtemp(prefix="tessivo-pictures-"))
    doc = out / "doc"
    (doc / "img").mkdir(parents=True)
    (doc / "notes.md").write_text("![a](img/a.png)\n", encoding="utf-8")
    (doc / "img" / "a.png").write_bytes(PNG)
    (doc / "img" / "图 片.png").write_bytes(PNG)
    (doc / "img" / "script.svg").write_text('<svg xmlns="http://www.w3.org/2000/svg"><script>alert(1)</script></svg>')
    (doc / "img" / "fake.png").write_text("<!DOCTYPE html><script>alert(1)</script>")
    (doc / "notes.txt").write_text("text")
    (out / "up.png").write_bytes(PNG)
    steps = ["wait-for-title notes.md — tessivo"] + [f"request-picture {path}" for path, _ in PICTURES]
    # A token the host never gave reaches no folder.
    steps += [f"request {ORIGIN}/.pictures/00000000000000000000000000000000/img/a.png"]
    # 插入图片: the shell's dialog, then the picture copied beside the document.
    photo = out / "photo.png"
    photo.write_bytes(PNG + b"photo")
    steps += ["web-message " + page_json({"kind": "insertPicture", "unsaved": False}),
              f"answer-file-dialog {wine_path(photo)}", "wait-for-script tessivo.insertPictureReference(", "close"]
    laid = lay_test_folder(options.program, options.stand_in, steps)
    try:
        status, _, err = run_program(laid / "tessivo.exe", arguments=[wine_path(doc / "notes.md")])
        recording = read_recording(laid)
        checks.expect(case, "exit code 0", status == 0, f"got {status}: {err!r}")
        answers = [r for r in calls(recording, "event:WebResourceRequested") if "/.pictures/" in r.get("uri", "")]
        checks.expect(case, "every picture asked for was answered", len(answers) == len(PICTURES) + 1,
                      str([a.get("uri") for a in answers]))
        dialogs = calls(recording, "file-dialog")
        checks.expect(case, "插入图片 shows the shell's dialog, titled so", [d.get("title") for d in dialogs] == ["插入图片"],
                      str(dialogs))
        inserted = [r["script"] for r in calls(recording, "WebView.ExecuteScript")
                    if r["script"].startswith("tessivo.insertPictureReference(")]
        copied = list((doc / "notes.assets").glob("image-*.png")) if (doc / "notes.assets").exists() else []
        checks.expect(case, "the picture is copied into notes.assets and its reference inserted",
                      len(copied) == 1 and copied[0].read_bytes() == PNG + b"photo" and len(inserted) == 1 and
                      f'reference: "notes.assets/{copied[0].name}"' in inserted[0] and 'alt: "photo.png"' in inserted[0],
                      f"{copied} {inserted}")
        for (path, wanted), answer in zip(PICTURES + [("another token", None)], answers):
            headers = dict(answer.get("headers", []))
            got = headers.get("Content-Type") if answer.get("status") == 200 else None
            checks.expect(case, f"{path[:40]}: {wanted or 'refused'}", answer.get("answered") and got == wanted,
                          f"{answer.get('status')} {headers}")
            if wanted == "image/svg+xml":
                checks.expect(case, "the SVG runs no script", "sandbox" in headers.get("Content-Security-Policy", ""),
                              str(headers))
        check_everything_released(checks, case, recording)
    except Exception as error:  # a broken run is a failed check, not a crashed test
        checks.expect(case, "the run completed", False, repr(error))
    finally:
        shutil.rmtree(laid, ignore_errors=True)
        shutil.rmtree(out, ignore_errors=True)


def check_document_detached(checks, options):
    """Another file opened in the page (its own chooser, whose file the host never learns):
    the window's document has no file any more, so the title is the plain one and pages
    loaded from then on are given no document to save to."""
    case = "document detached by an open in the page"
    out = Path(tempfile.mkdtemp(prefix="tessivo-documents-"))
    file = out / "first.md"
    file.write_bytes(b"first\n")
    steps = ["wait-for-title first.md — tessivo", "web-message " + page_json({"kind": "detach", "unsaved": False}),
             "wait-for-title tessivo", "close"]
    laid = lay_test_folder(options.program, options.stand_in, steps)
    try:
        status, _, err = run_program(laid / "tessivo.exe", arguments=[wine_path(file)])
        recording = read_recording(laid)
        checks.expect(case, "exit code 0, no step waited in vain", status == 0 and not [
            r for r in calls(recording, "step") if r.get("timed_out")], f"{status} {err!r}")
        titles = [r["title"] for r in calls(recording, "title")]
        checks.expect(case, "the title loses the file's name", titles == ["first.md — tessivo", "tessivo"], str(titles))
        checks.expect(case, "the file is untouched", file.read_bytes() == b"first\n")
        check_everything_released(checks, case, recording)
    finally:
        shutil.rmtree(laid, ignore_errors=True)
        shutil.rmtree(out, ignore_errors=True)


def open_text_calls(recording):
    """The host's tessivo.openText( calls, with the object they hand the page (read in Node)."""
    found = []
    for record in calls(recording, "WebView.ExecuteScript"):
        script = record["script"]
        if script.startswith("tessivo.openText("):
            found.append(page_global(f"globalThis.opened = {script[len('tessivo.openText('):-1]};", "opened"))
    return found


def check_host_choosers(checks, options):
    """The page leaves 打开 and 另存为 to the host (hostDocument.choosesFiles): the host
    asks first over unsaved text, shows its own file dialog, filtered to documents, and the
    chosen file is the window's document from then on; a document dropped on the window
    opens the same way; a document changed on disk is loaded again when the window is
    activated."""
    types = "*.md;*.markdown;*.txt"
    open_question = "打开其他文件前要保存吗"
    cases = [
        # name, the document on the command line (None: a new one), steps given the two files'
        # Windows paths, message boxes (in order), file dialogs (title), the page's openText
        # objects, the titles waited for, the files' texts afterwards
        ("打开 opens the chosen file as the document", None,
         lambda first, other: ["web-message " + page_json({"kind": "open", "unsaved": False}),
                               f"answer-file-dialog {other}", "wait-for-script tessivo.openText(",
                               "wait-for-title other.md — tessivo", "close"],
         [], ["打开"], [{"text": "另一个文件\n", "name": "other.md"}], ["other.md — tessivo"], None),
        ("打开 over unsaved text asks first; 取消 opens nothing, 不保存 opens", "first.md",
         lambda first, other: ["wait-for-title first.md — tessivo", state_message(True),
                               "web-message " + page_json({"kind": "open", "unsaved": True}),
                               "dismiss-message-box cancel",
                               "web-message " + page_json({"kind": "open", "unsaved": True}),
                               "dismiss-message-box no", f"answer-file-dialog {other}",
                               "wait-for-title other.md — tessivo", "close"],
         [open_question, open_question], ["打开"], [{"text": "另一个文件\n", "name": "other.md"}],
         ["first.md — tessivo", "other.md — tessivo"], None),
        ("打开 given up in the dialog leaves the document", "first.md",
         lambda first, other: ["wait-for-title first.md — tessivo",
                               "web-message " + page_json({"kind": "open", "unsaved": False}),
                               "answer-file-dialog cancel", "pause 300", "close"],
         [], ["打开"], [], ["first.md — tessivo"], None),
        ("另存为 writes the chosen file, which is the document from then on", None,
         lambda first, other: ["web-message " + page_json({"kind": "saveAs", "unsaved": True, "id": "save-as-1",
                                                           "text": "# 另存的文字\n正文"}),
                               f"answer-file-dialog {first}", "wait-for-title first.md — tessivo",
                               "web-message " + page_json({"kind": "save", "unsaved": True, "id": "save-2",
                                                           "text": "# 另存的文字\n改过的正文"}),
                               'wait-for-script tessivo.saveFinished("save-2",', "close"],
         [], ["另存为"], [], ["first.md — tessivo"], {"first.md": "# 另存的文字\n改过的正文"}),
        ("a Markdown file dropped on the window opens as the document", None,
         lambda first, other: ["wait-for-title tessivo", f"drag outside files drop {other}",
                               "wait-for-script tessivo.openText(", "wait-for-title other.md — tessivo", "close"],
         [], [], [{"text": "另一个文件\n", "name": "other.md"}], ["tessivo", "other.md — tessivo"], None),
        ("a document changed on disk is loaded again when the window is activated", "first.md",
         lambda first, other: ["wait-for-title first.md — tessivo", "activate", "pause 300",
                               f"write-file {first} # 别的程序写的", "activate", "wait-for-script tessivo.openText(",
                               "close"],
         [], [], [{"text": "# 别的程序写的", "name": "first.md", "status": "已重新载入：文件在其他程序中被修改"}],
         ["first.md — tessivo"], None),
        ("changed on disk over unsaved text: asked; 载入磁盘上的版本 loads it", "first.md",
         lambda first, other: ["wait-for-title first.md — tessivo", state_message(True),
                               f"write-file {first} # 别的程序写的", "activate", "dismiss-message-box yes",
                               "wait-for-script tessivo.openText(", "wait-for-title first.md — tessivo", "close"],
         ["first.md 在其他程序中被修改"], [],
         [{"text": "# 别的程序写的", "name": "first.md", "status": "已重新载入：文件在其他程序中被修改"}],
         ["first.md — tessivo", "first.md — tessivo"], None),
    ]
    for name, document, make_steps, boxes, dialogs, opened, titles, texts in cases:
        case = f"host choosers: {name}"
        out = Path(tempfile.mkdtemp(prefix="tessivo-choosers-"))
        first, other = out / "first.md", out / "other.md"
        other.write_bytes("另一个文件\n".encode())
        if document:
            first.write_bytes("# 第一个文件\n".encode())
        laid = lay_test_folder(options.program, options.stand_in, make_steps(wine_path(first), wine_path(other)))
        try:
            status, _, err = run_program(laid / "tessivo.exe", arguments=[wine_path(first)] if document else [])
            recording = read_recording(laid)
            checks.expect(case, "exit code 0, nothing on standard error", status == 0 and err.strip() == "",
                          f"got {status}: {err!r}")
            checks.expect(case, "no step waited in vain", not [r for r in calls(recording, "step") if r.get("timed_out")],
                          str([r for r in calls(recording, "step") if r.get("timed_out")]))
            got = calls(recording, "message-box")
            checks.expect(case, "the questions, in order", len(got) == len(boxes) and
                          all(want in box["text"] for want, box in zip(boxes, got)), str(got))
            asked = calls(recording, "file-dialog")
            checks.expect(case, "the host's file dialogs, filtered to documents",
                          [d["title"] for d in asked] == dialogs and all(types in d["types"] for d in asked),
                          str(asked))
            if "另存为" in dialogs:
                checks.expect(case, "另存为 suggests the name of the text's heading",
                              asked and asked[0]["name"] == "另存的文字.md", str(asked))
            checks.expect(case, "the page is handed the file's text as one step of undo", open_text_calls(recording) ==
                          opened, str(open_text_calls(recording)))
            waited = [r["title"] for r in calls(recording, "title")]
            checks.expect(case, "the title names the document", waited == titles, str(waited))
            named = [r["script"] for r in calls(recording, "WebView.ExecuteScript") if r["script"].startswith("tessivo.documentIs(")]
            # Each file opened, and the one 另存为 wrote, is the document's from then on.
            files = [o["name"] for o in opened] + (["first.md"] if "另存为" in dialogs else [])
            checks.expect(case, "the page hears of the document's file each time it is put in place",
                          [re.sub(r', "/\.pictures/[0-9a-f]{32}/"\)$', ')', n) for n in named] ==
                          [f'tessivo.documentIs("{n}")' for n in files] and len(set(named)) == len(named), f"{named} {files}")
            final = files[-1] if files else document
            later = document_scripts(recording)[-1:]
            checks.expect(case, "and so does every page loaded from then on",
                          later and (known_document(page_global(later[0], "hostDocument"), final) if final else
                                     page_global(later[0], "hostDocument") ==
                                     {"name": None, "choosesFiles": True, "pictures": None}),
                          str(later))
            if texts:
                for file_name, text in texts.items():
                    checks.expect(case, f"{file_name} holds the saved text",
                                  (out / file_name).read_text(encoding="utf-8") == text,
                                  repr((out / file_name).read_bytes()))
            checks.expect(case, "the other file is untouched", other.read_bytes() == "另一个文件\n".encode())
            if name.startswith("a document changed"):
                activations = calls(recording, "activate")
                checks.expect(case, "the stand-in moved the activation away and back",
                              activations and all(a["left_the_window"] and a["active"] for a in activations),
                              str(activations))
            check_handlers_kept_the_rules(checks, case, recording)
            check_everything_released(checks, case, recording)
        except Exception as error:  # a broken run is a failed check, not a crashed test
            checks.expect(case, "the run completed", False, repr(error))
        finally:
            shutil.rmtree(laid, ignore_errors=True)
            shutil.rmtree(out, ignore_errors=True)


def check_document_not_opened(checks, options):
    """A document that cannot be read (here a folder): the window edits a new document, and
    once its page has loaded a message says which file and why; standard error says so too."""
    case = "a folder named as the document"
    out = Path(tempfile.mkdtemp(prefix="tessivo-documents-"))
    path = wine_path(out)
    laid = lay_test_folder(options.program, options.stand_in, ["wait-for-title tessivo", "dismiss-message-box", "close"])
    try:
        status, _, err = run_program(laid / "tessivo.exe", arguments=[path])
        recording = read_recording(laid)
        checks.expect(case, "exit code 0", status == 0, f"got {status}: {err!r}")
        checks.expect(case, "no step waited in vain", not [r for r in calls(recording, "step") if r.get("timed_out")])
        boxes = calls(recording, "message-box")
        checks.expect(case, "one message names the path and why it was not opened",
                      len(boxes) == 1 and boxes[0]["text"] == f"无法打开 {path}：{path} is not a file" and
                      boxes[0]["title"] == "tessivo", str(boxes))
        loaded = [i for i, r in enumerate(recording) if r["call"] == "event:NavigationCompleted" and r["success"]]
        shown = [i for i, r in enumerate(recording) if r["call"] == "message-box"]
        checks.expect(case, "once the page has loaded", loaded and shown and loaded[0] < shown[0], f"{loaded} {shown}")
        checks.expect(case, "one line on standard error", err.strip() == f"tessivo: {path} is not a file", repr(err))
        documents = document_scripts(recording)
        checks.expect(case, "the window edits a new document: no text, no file for the page, its plain title",
                      kept_text_scripts(recording) == [] and len(documents) == 1 and
                      page_global(documents[0], "hostDocument") == {"name": None, "choosesFiles": True, "pictures": None} and
                      [r["title"] for r in calls(recording, "title")] == ["tessivo"],
                      str(added_scripts(recording))[:300])
        checks.expect(case, "the folder left as it was", list(out.iterdir()) == [], str(list(out.iterdir())))
        check_handlers_kept_the_rules(checks, case, recording)
        check_everything_released(checks, case, recording)
    finally:
        shutil.rmtree(laid, ignore_errors=True)
        shutil.rmtree(out, ignore_errors=True)


def check_start_failures(checks, options):
    """The engine or the web view cannot be made: exit 101 with one line naming the step and the code."""
    cases = [
        ("the loader refuses to start the engine", ["fail CreateCoreWebView2EnvironmentWithOptions 0x80070005"],
         ["cannot start the WebView2 engine", "0x80070005"]),
        ("the engine fails to start", ["fail environment-completed 0x80004005"],
         ["cannot start the WebView2 engine", "0x80004005"]),
        ("the environment refuses a web view", ["fail Environment.CreateCoreWebView2Controller 0x8007000E"],
         ["cannot create the web view", "0x8007000E"]),
        ("the web view fails to come up", ["fail controller-completed 0x80070005"],
         ["cannot create the web view", "0x80070005"]),
    ]
    for case, steps, message_parts in cases:
        folder = lay_test_folder(options.program, options.stand_in, steps + ["close"])
        try:
            status, out, err = run_program(folder / "tessivo.exe")
            lines = [line for line in err.splitlines() if line.strip()]
            checks.expect(case, "exit code 101", status == 101, f"got {status}")
            checks.expect(case, "one line on standard error, from the program",
                          len(lines) == 1 and lines[0].startswith("tessivo: "), repr(err))
            for part in message_parts:
                checks.expect(case, f"the message says {part!r}", part in err, repr(err))
            check_everything_released(checks, case, read_recording(folder))
        finally:
            shutil.rmtree(folder, ignore_errors=True)


def main():
    parser = argparse.ArgumentParser()
    for name in ("program", "stand-in", "core-answer", "url-recorder"):
        parser.add_argument(f"--{name}", type=Path, required=True)
    # While working on one part: only the checks whose function's name holds this.
    parser.add_argument("--only", default="")
    options = parser.parse_args()
    checks = Checks()

    # The system's handler of web and mail links records what it is given.
    handler_folder = Path(tempfile.mkdtemp(prefix="tessivo-url-handler-"))
    shutil.copy(options.url_recorder, handler_folder / "url-recorder.exe")

    def wanted(check):
        return options.only in check.__name__

    try:
        with UrlHandler(f'"{wine_path(handler_folder / "url-recorder.exe")}" "%1"'):
            for check in (check_session, check_failures_inside_events):
                if wanted(check):
                    check(checks, options, handler_folder)
                (handler_folder / "opened-urls.txt").unlink(missing_ok=True)
        for check in (check_link_without_handler, check_process_failures, check_unresponsive_renderer, check_saves,
                      check_documents, check_pictures, check_document_not_opened, check_document_detached,
                      check_host_choosers,
                      check_text_kept_by_the_host, check_closing, check_drafts_failing, check_given_up_offer,
                      check_start_failures):
            if wanted(check):
                check(checks, options)
    finally:
        shutil.rmtree(handler_folder, ignore_errors=True)
    return checks.verdict()


if __name__ == "__main__":
    sys.exit(main())
