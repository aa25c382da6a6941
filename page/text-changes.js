// The text area's text and its changes: the one place that reads the text area's text and
// writes it. Whatever changed the text (typing, an input method, a paste, script) or
// changes it through here (a command, undo and redo, an opened or restored text), the one
// change is worked out here and handed to the receivers the page declared (main.js), in
// their order. A change:
//   { at, removed, inserted }   at `at`, `removed` became `inserted`; nothing else changed
//   before, after               the whole text before and after it
//   selectionBefore, selectionAfter, inputType, time
//   kind                        how it came: the typing kinds below ('insert', 'delete',
//                               'composition' ...), 'command', 'undo', 'redo', 'open' (a
//                               file's text, clean), 'reload' (the file's text again, read
//                               after another program changed it), 'restore' (a text the host
//                               gave back, unsaved), 'other' (script)
//   afterCaretMoved             the caret moved (or a composition replaced the selection)
//                               since the change before: typing starts afresh here
// The text the page starts with (the text area's own, or `startingText` in its place) is no
// change: `text` before the first one.
import { createTextAreaWriter } from './text-area-writer.js';

// V8 and JavaScriptCore keep the whole string alive behind a long slice: copy slices so
// that a step holds its own characters only.
export function ownSlice(text, from, to) {
    const slice = text.slice(from, to);
    return slice.length < 13 ? slice : (' ' + slice).slice(1);
}

// The change the engine's positions describe, when the texts bear it out: the selection
// before the input, [from, to), replaced by what stands between `from` and the caret
// after it. undefined when they do not (a change no event told of, a script's).
function reportedChange(before, after, { from, to, caret }) {
    if (from === undefined || caret < from || to > before.length || caret > after.length) return undefined;
    if (after.length - caret !== before.length - to) return undefined;
    if (before.slice(to) !== after.slice(caret) || before.slice(0, from) !== after.slice(0, from)) return undefined;
    const removed = ownSlice(before, from, to);
    const inserted = ownSlice(after, from, caret);
    return removed === inserted ? null : { at: from, removed, inserted };
}

// The one change between two texts: at `at`, `removed` became `inserted`. `near` is where
// the engine says the edit is: `start`, where the selection began before it (typing and
// input methods insert there, deleting ends there) and `end`, the caret after it. Both
// are checked, and a wrong guess costs a full scan. Where repeated characters let an
// insertion or a deletion stand in several places (typing "b" before "b"), the change is
// placed as near `start` as the texts allow: where the user made it.
function changeBetween(before, after, near) {
    const exact = reportedChange(before, after, near);
    if (exact !== undefined) return exact;
    const shorter = Math.min(before.length, after.length);
    // The common head, P, and the common tail, S, each as long as it goes.
    let head = Math.max(0, Math.min(near.start, shorter));
    if (before.slice(0, head) !== after.slice(0, head)) head = 0;
    while (head < shorter && before.charCodeAt(head) === after.charCodeAt(head)) head++;
    let tail = Math.max(0, Math.min(after.length - near.end, shorter));
    if (before.slice(before.length - tail) !== after.slice(after.length - tail)) tail = 0;
    while (tail < shorter && before.charCodeAt(before.length - tail - 1) === after.charCodeAt(after.length - tail - 1)) tail++;
    const grown = after.length - before.length;
    if (head + tail < shorter) {
        // Something was replaced: one place only.
        tail = Math.min(tail, shorter - head);
        return { at: head, removed: ownSlice(before, head, before.length - tail), inserted: ownSlice(after, head, after.length - tail) };
    }
    if (grown === 0) return null;
    // Only inserted (or only removed): anywhere from `lowest` to `head` fits both texts.
    const lowest = Math.max(0, shorter - tail);
    const at = Math.min(Math.max(near.start, lowest), head);
    return grown > 0
        ? { at, removed: '', inserted: ownSlice(after, at, at + grown) }
        : { at, removed: ownSlice(before, at, at - grown), inserted: '' };
}

// Input types whose changes group as typing does; anything else is a step of its own.
const typingKinds = {
    insertText: 'insert',
    insertLineBreak: 'newline',
    insertParagraph: 'newline',
    deleteContentBackward: 'delete',
    deleteContentForward: 'delete',
    deleteWordBackward: 'delete',
    deleteWordForward: 'delete',
    insertCompositionText: 'composition',
    insertFromComposition: 'composition',
    deleteCompositionText: 'composition',
    deleteByComposition: 'composition',
    deleteByDrag: 'drag',
    insertFromDrop: 'drop',
};

export function watchTextChanges(editor, { startingText } = {}) {
    if (startingText !== undefined) editor.value = startingText;
    const writer = createTextAreaWriter(editor);
    let receivers = null;
    let text = editor.value;
    let selection = currentSelection();
    let selectionBefore = null; // taken at beforeinput, for the input that follows
    let caretMoved = false;     // ... and whether the caret moved before it
    let composing = false;

    function currentSelection() {
        return { start: editor.selectionStart, end: editor.selectionEnd, direction: editor.selectionDirection };
    }

    // A change no event told of (script that assigned the value) is a change of its own,
    // apart from the input that follows.
    editor.addEventListener('beforeinput', (event) => {
        if (event.inputType === 'historyUndo' || event.inputType === 'historyRedo') return;
        look('other', null, false);
        const now = currentSelection();
        const moved = now.start !== selection.start || now.end !== selection.end;
        caretMoved ||= (moved && !composing) || event.inputType === 'deleteByComposition';
        selectionBefore = now;
    });
    editor.addEventListener('compositionstart', () => {
        composing = true;
    });
    editor.addEventListener('compositionend', () => {
        composing = false;
    });

    // An input event's kind of change. Script that dispatches a bare input event is read by
    // what it changed.
    function kindOf(event, change) {
        const kind = typingKinds[event.inputType];
        if (kind) return kind;
        if (composing || event.isComposing) return 'composition';
        if (event.inputType === undefined) return change.removed === '' ? 'insert' : change.inserted === '' ? 'delete' : 'other';
        return 'other';
    }

    // Finds what changed since the last look and hands it on; returns it, or null where
    // nothing did. `cause` is the input event that changed the text, or the kind of a change
    // the page made itself ('command', 'open', 'undo', ...; 'other' for script). `before`
    // is the selection before a change the page made.
    function take(cause = 'other', before = null) {
        return look(cause, before, true);
    }

    // `noteSelection`: the selection now is the one the next change starts from, even where
    // the text did not change.
    function look(cause, before, noteSelection) {
        const now = editor.value;
        const after = currentSelection();
        const from = before ?? selectionBefore ?? selection;
        if (noteSelection || now !== text) {
            selectionBefore = null;
            selection = after;
        }
        if (now === text) return null;
        const change = changeBetween(text, now, {
            start: Math.min(from.start, after.start), end: after.end, from: from.start, to: from.end, caret: after.end,
        });
        const previous = text;
        text = now;
        if (!change) return null;
        const event = typeof cause === 'string' ? null : cause;
        Object.assign(change, {
            before: previous,
            after: now,
            selectionBefore: from,
            selectionAfter: after,
            kind: event ? kindOf(event, change) : cause,
            inputType: event?.inputType,
            time: performance.now(),
            afterCaretMoved: caretMoved,
        });
        caretMoved = false;
        for (const receive of receivers ?? []) receive(change);
        return change;
    }

    // A change the page makes of kind `kind`: [from, to) replaced by `replacement`, then the
    // selection set; the engine's own events for the write are kept back (text-area-writer.js).
    function write(kind, from, to, replacement, selectionAfter) {
        const before = currentSelection();
        editor.focus();
        writer.replaceRange(from, to, replacement);
        writer.select(selectionAfter);
        return take(kind, before);
    }

    // A whole new text of kind `kind`, as assigning the value does: the caret goes to the end
    // when the text differs.
    function replaceAll(kind, newText) {
        const before = currentSelection();
        editor.value = newText;
        return take(kind, before);
    }

    return {
        take,
        write,
        replaceAll,
        // The receivers of every change, in order: declared once, before the first change.
        deliverTo(list) {
            if (receivers) throw new Error('the receivers of the text\'s changes are declared once');
            receivers = Object.freeze([...list]);
        },
        // The text as it stands, once any change no event told of is taken.
        current() {
            take('other');
            return text;
        },
        // Work on the text area that changes no text (see mirrorEngineMenus in
        // edit-history.js), its events kept back; the selection it leaves is set after.
        quietly(work, selectionAfter) {
            writer.quietly(work);
            writer.select(selectionAfter);
            selection = currentSelection();
        },
        get text() {
            return text;
        },
        get selection() {
            return selection;
        },
        get composing() {
            return composing;
        },
        currentSelection,
    };
}
