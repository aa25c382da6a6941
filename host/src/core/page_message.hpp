#pragma once

// What the page tells the host, through the web view's message channel: one JSON object
// with a "kind". Texts travel as JSON strings, so a NUL, a lone surrogate or a line
// separator crosses whole whatever the channel does with C strings.
//
//   {"kind":"state","unsaved":true}                  the text's state changed
//   {"kind":"text","unsaved":true,"text":"..."}      the state, and the whole text
//   {"kind":"save","unsaved":true,"id":"...","text":"..."}
//                                                    save the text to the document's file;
//                                                    the host answers saveFinished(id, ...)
//   {"kind":"saveAs","unsaved":true,"id":"...","text":"..."}
//                                                    save the text to a file the user
//                                                    chooses, the document's from then on
//   {"kind":"open","unsaved":false}                  the user asked to open a file (打开)
//   {"kind":"detach","unsaved":false}                the page opened a file of its own
//                                                    choosing: the text is no longer the
//                                                    document's file's
//   {"kind":"insertPicture","unsaved":false}         the user asked to insert a picture (插入图片)
//   {"kind":"pastePicture","unsaved":false,"name":"...","data":"..."}
//                                                    a picture pasted or dropped into the text:
//                                                    its name and its bytes in base64

#include <optional>
#include <string>
#include <string_view>

namespace tessivo {

struct PageMessage {
    enum class Kind { state, text, save, save_as, open, detach, insert_picture, paste_picture };
    Kind kind = Kind::state;
    bool unsaved = false;
    std::optional<std::string> text;  // UTF-8; a lone surrogate became U+FFFD
    std::string id;                   // a save's, for the answer (saveFinished)
    std::string name;                 // a pasted picture's
    std::optional<std::string> data;  // ... and its bytes, decoded
};

// Nothing for anything but one such object (unknown members are skipped).
std::optional<PageMessage> parse_page_message(std::string_view json);

}  // namespace tessivo
