// Whether the editor's text is saved, and the host's copy of it.
//
// The text is clean when it equals the clean text: the text the editor started with, the
// text an open put in place, or the text of the last save the host reports as written (a
// save that failed changes nothing). Typing or undoing back to the clean text makes it clean
// again. The host asks before a window with unsaved text closes, and keeps the text on disk
// while it is unsaved, so that an end that cannot ask (a kill, a crash, a logout) loses none
// of it; after the engine has gone, the host's copy loads the editor again.
//
// What crosses to the host, and nothing else: one JSON object, {"kind":"state","unsaved":b}
// or, with the whole text, {"kind":"text","unsaved":b,"text":"..."}; {"kind":"save",...} to
// write the text to the document's file, {"kind":"saveAs",...} to a file the user chooses,
// {"kind":"open",...} for the host to ask which file to open, and {"kind":"detach",...} once
// the page's own chooser put another file's text in place (host/src/core/page_message.hpp).
// JSON carries every character of the text (a NUL, a lone surrogate) through channels that
// would cut a plain string short. The state goes at once when it changes (the host must know it when the
// window closes); the text goes soon after the first change and then at most once a second
// while changes go on, never inside an input event.

const textEveryMs = 1000;
const firstTextAfterMs = 250;

// The web view's channel to the host: WebKitGTK's script message handler, WebView2's web
// messages; none in a plain browser.
function hostChannel() {
    const handler = window.webkit?.messageHandlers?.tessivoHost;
    if (handler) return (message) => handler.postMessage(message);
    const webview = window.chrome?.webview;
    if (webview) return (message) => webview.postMessage(message);
    return null;
}

// Follows the text from `startText` (the text the page starts with, clean) by the changes
// handed to `changed`; it never reads the text area.
export function trackUnsavedText(startText) {
    const send = hostChannel();
    let current = startText;    // the text as it stands
    let cleanText = startText;
    let unsaved = false;
    let stateSent = 'saved';
    // The text the host has: with none of its own, a host loads the starting text.
    let textOfHost = startText;
    let textSentAt = -Infinity;
    let textTimer = 0;
    // Saves handed to the host and not yet reported, by the address of their data.
    const saving = new Map();
    let documentSaves = 0;

    const stateWord = () => (unsaved ? 'unsaved' : 'saved');

    const stateMessage = () => JSON.stringify({ kind: 'state', unsaved });
    const textMessage = (text) => JSON.stringify({ kind: 'text', unsaved, text });

    function sendText() {
        textTimer = 0;
        textSentAt = performance.now();
        stateSent = stateWord();
        textOfHost = current;
        send(textMessage(textOfHost));
    }

    function sendTextSoon() {
        if (!send || textTimer) return;
        const wait = Math.max(firstTextAfterMs, textSentAt + textEveryMs - performance.now());
        // A plain timer, not an idle callback: while a long text is filled into the preview the
        // engine is seldom idle, and an idle callback waited many seconds for its turn.
        textTimer = setTimeout(sendText, wait);
    }

    function settle(text) {
        unsaved = text !== cleanText;
        if (send && stateSent !== stateWord()) {
            stateSent = stateWord();
            send(stateMessage());
        }
    }

    return {
        get unsaved() {
            return unsaved;
        },

        // What the page would send the host now: its state and its whole text.
        message() {
            return textMessage(current);
        },

        // Every change of the text (text-changes.js). A file's text, opened or read again, is
        // clean, and goes to the host soon; a text the host gave back is the host's already,
        // and its clean text stays the one before it.
        changed(change) {
            current = change.after;
            if (change.kind === 'open' || change.kind === 'reload') {
                cleanText = current;
                settle(current);
                sendTextSoon();
                return;
            }
            if (change.kind === 'restore') textOfHost = current;
            settle(current);
            if (current !== textOfHost) sendTextSoon();
        },

        // No text is clean any more (the file that held it went away): unsaved, and the host
        // gets the text for its draft.
        forgetClean() {
            cleanText = null;
            settle(current);
            sendTextSoon();
        },

        // The text no longer belongs to the document's file: the page's own chooser opened
        // another, whose place the host does not learn.
        detach() {
            if (send) send(JSON.stringify({ kind: 'detach', unsaved }));
        },

        // Asks the host to choose a file and open it (it asks first over unsaved text); false
        // without a host.
        askToOpen() {
            if (!send) return false;
            send(JSON.stringify({ kind: 'open', unsaved }));
            return true;
        },

        // Asks the host to insert a picture of the user's choosing (插入图片), or the picture
        // `name` whose bytes are `base64` (pasted, dropped), copied beside the document; the host
        // answers insertPictureReference. False without a host.
        askForPicture(name = null, base64 = null) {
            if (!send) return false;
            send(JSON.stringify(name === null ? { kind: 'insertPicture', unsaved } : { kind: 'pastePicture', unsaved, name, data: base64 }));
            return true;
        },

        // Hands `text` to the host to write to the document's file ('save') or to a file the
        // user chooses ('saveAs'); false without a host. The host answers saveFinished(id,
        // written), as for a download.
        saveThroughHost(text, kind = 'save') {
            if (!send) return false;
            const id = `document-save-${++documentSaves}`;
            saving.set(id, text);
            send(JSON.stringify({ kind, unsaved, id, text }));
            return true;
        },

        // The page handed `text` to the web view to save, as the data at `address`. Without a
        // host nothing reports the outcome: the hand-over is all there is to know.
        saveStarted(address, text) {
            if (!send) {
                cleanText = text;
                settle(current);
                return;
            }
            saving.set(address, text);
        },

        // The host's report on a save; returns whether the text is still unsaved after it,
        // or null when `address` was none of the page's saves.
        saveFinished(address, written) {
            if (!saving.has(address)) return null;
            const text = saving.get(address);
            saving.delete(address);
            if (written) {
                cleanText = text;
                settle(current);
            }
            return unsaved;
        },
    };
}
