#pragma once

// What a test tells the stand-in engine to do, read from "stand-in-script.txt" beside
// it. One instruction a line; a line starting with "#" is a comment.
//
//   fail <call> <hresult>     the next <call> fails with <hresult> (repeat the line to fail more);
//                             before the first step it holds from the start, else from where it stands;
//                             besides the engine's methods: environment-completed, controller-completed
//                             and navigation-completed (a document served fails to load)
//   request <url>             the page asks for <url>
//   request-picture <path>    the page asks for <path> under the address of the document's
//                             pictures the host last gave it (a document script or documentIs)
//   navigate <url> [kind]     the page navigates; kind: new-document (default), reload, back-or-forward;
//                             a jump within the current document raises no NavigationStarting
//   new-window <url>          the page asks for a new window
//   download <url> [path]     a download starts (a save of the page's, or the context menu's
//                             "save link as"); the engine proposes to save it at <path>
//   download-ends <how> [reason] [resumable]  the last download that went on ends:
//                             completed (the file is written) or interrupted with a reason
//                             (file-no-space, file-access-denied, user-canceled, user-paused,
//                             file-failed); a paused or resumable one can end again later
//   web-message <text>        the page posts <text>, the rest of the line exactly as written (the
//                             page's JSON message), as a string
//   web-message-from <url> <text>  the same, from a document at <url>
//   resize <width> <height>   the window's outer size changes
//   process-failed <kind> [times]  an engine process fails: browser-exited, render-exited,
//                             render-unresponsive; raised on <times> turns in a row, as the
//                             engine repeats it while a renderer hangs
//   drag <from> <carries> <ends>
//                             a drag over the engine's window, played on the target registered
//                             there: from page (a selection of the page) or outside; carrying
//                             text, files or files+text; ending in drop or leave
//   probe-drop-target         records which drop target the engine's window has now
//   check-the-watch           shows that a message loop or a window inside a handler is seen
//   wait-for-web-view         waits (up to 10 s) until the host has a web view again
//   wait-for-script <text>    waits (up to 10 s) until the host has run a script in the page that
//                             holds <text>, since the last such wait
//   wait-for-title <title>    waits (up to 10 s) until the host's window has the title <title>, the
//                             rest of the line exactly as written, and records the title it has then
//   dismiss-message-box [answer]  waits (up to 10 s) for a message box (or task dialog) of the
//                             program, records its title, text, buttons, whether its owner window
//                             is on screen and how many are open, and presses its button: yes,
//                             no, cancel, or OK when no answer is given
//   answer-file-dialog <path>|cancel  waits (up to 10 s) for a file dialog of the program,
//                             records its title, the file name and the types it offers, then
//                             types <path> and presses OK, or presses Cancel
//   make-folder <path>        makes the folder <path> (the host's files under the test's control)
//   remove-folder <path>      removes the empty folder <path>
//   remove-file <path>        removes the file <path>
//   end-session               the user's session ends: WM_QUERYENDSESSION, WM_ENDSESSION, then
//                             the process is ended, as Windows does
//   pause <ms>                the message loop stands still for <ms> (the host's other threads go on)
//   kill                      the process is killed
//   close                     the user closes the window (WM_CLOSE)
//
// The steps are played in order, one a turn of the message loop, once the host has
// navigated.

#include <filesystem>
#include <map>
#include <string>
#include <vector>

namespace stand_in {

struct Script {
    std::map<std::string, std::vector<long>> failures;  // call -> results, first used first
    std::vector<std::vector<std::string>> steps;        // each: the instruction's words
};

Script read_script(const std::filesystem::path& file);
long failure_code(const std::string& text);  // "0x80004005" or a decimal number

}  // namespace stand_in
