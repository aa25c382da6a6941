#pragma once

// The names of the editor page that the host relies on, in one list. The page (main.js)
// defines one global, the page object, and the functions below are its members; a host
// script or a script the host runs in the page uses them. Rename one on both sides or not
// at all.

namespace tessivo::page_names {

// Elements.
inline constexpr const char* editor = "editor";  // the text area's id

// The page object: what the page gives the host (and the tests) to call.
inline constexpr const char* page_object = "tessivo";

// Functions of the page object that the host calls.
inline constexpr const char* show_status = "showStatus";      // showStatus(message)
inline constexpr const char* save_document = "saveAsMd";      // the toolbar's save
inline constexpr const char* save_finished = "saveFinished";  // saveFinished(address, written) -> still unsaved?
inline constexpr const char* current_text_message = "currentTextMessage";  // what the page would send now
inline constexpr const char* open_text = "openText";  // openText({ text, name, note?, status? }): a file the host read
inline constexpr const char* document_is = "documentIs";    // documentIs(name | null, pictures | null): the document's file now
inline constexpr const char* text_is_unsaved = "textIsUnsaved";  // textIsUnsaved(): no file holds the text
inline constexpr const char* insert_picture = "insertPictureReference";  // insertPictureReference({ alt, reference, status })

// What the host gives a page before its own script runs: the text to show in place of the
// starting document, { text, unsaved, afterCrash, opened?, note?, draftOf?, bytesKeptAt? }, when there is one.
inline constexpr const char* host_kept_text = "hostKeptText";
// The file the document lives in, { name, choosesFiles?, pictures? }, for every page loaded:
// with a name the page's save goes to it (page_message.hpp, "save"); with choosesFiles the
// host answers 打开 and 另存为 ("open", "saveAs") with choosers of its own; pictures is the
// address the document's relative pictures are asked for under (document_pictures.hpp).
inline constexpr const char* host_document = "hostDocument";

// The page's channel to the host (WebKitGTK: the script message handler of this name;
// WebView2: chrome.webview.postMessage). What crosses it is core/page_message.hpp's.
inline constexpr const char* message_handler = "tessivoHost";

}  // namespace tessivo::page_names
