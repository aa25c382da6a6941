// Undo and redo for the text area, the page's own, the same in every engine.
//
// Engines group typing into undo steps differently (Chromium ends its group whenever the
// document changes between two keystrokes, which the preview always does), so the page keeps
// the history itself and answers every way of asking for an undo: the keys, the engine's
// Undo and Redo commands (context menu, key bindings) through `beforeinput`. The engine's own
// undo is never carried out.
//
// Invariant: with `done` = [s1 .. sn] (oldest first) and `undone` = [r1 .. rm] (next redo
// last), undoing sn .. s1 turns the text area's text into the text as it stood before s1, and
// redoing rm .. r1 after the current text gives the text as it stood before the first of them
// was undone. A step holds only its changed slices: at `at`, `removed` became `inserted`, with
// the selections before and after. Every change of the text reaches `record` as the change
// text-changes.js found (the history is the first of its receivers, main.js), or is found by
// `sync` before the history is read, which keeps this true.
//
// Four parts: createEditHistory (the steps, free of the page), attachEditHistory (recording
// and the commands: undo, redo, a change of the page's, a whole new text), mirrorEngineMenus
// and bindHistoryKeys; attachUndo puts them together. None of them reads or writes the text
// area's text: the changes (text-changes.js) do.
import { ownSlice } from './text-changes.js';

const pauseMs = 1000;
const stepOverhead = 96; // bytes for a step's object and selections, roughly

// Two changes made one after the other as one change over the span they cover. `now` is
// the text after the second; text that neither change touched is read from it.
function compose(first, second, now) {
    const firstEnd = first.at + first.inserted.length; // positions in the text between the two
    const secondEnd = second.at + second.removed.length;
    const start = Math.min(first.at, second.at);
    const end = Math.max(firstEnd, secondEnd);
    // The text between the two changes over [from, to).
    const between = (from, to) => {
        let text = '';
        for (let i = from; i < to;) {
            let stop;
            if (i >= second.at && i < secondEnd) {
                stop = Math.min(to, secondEnd);
                text += second.removed.slice(i - second.at, stop - second.at);
            } else if (i >= first.at && i < firstEnd) {
                stop = Math.min(to, firstEnd, i < second.at ? second.at : Infinity);
                text += first.inserted.slice(i - first.at, stop - first.at);
            } else {
                stop = Math.min(to, i < first.at ? first.at : Infinity, i < second.at ? second.at : Infinity);
                const shift = i >= secondEnd ? second.inserted.length - second.removed.length : 0;
                text += now.slice(i + shift, stop + shift);
            }
            i = stop;
        }
        return text;
    };
    const before = between(start, first.at) + first.removed + between(firstEnd, end);
    const middle = between(start, end);
    const after = middle.slice(0, second.at - start) + second.inserted + middle.slice(secondEnd - start);
    return { at: start, removed: ownSlice(before, 0), inserted: ownSlice(after, 0) };
}

const touches = (first, second) =>
    second.at <= first.at + first.inserted.length && second.at + second.removed.length >= first.at;

const stepBytes = (step) => 2 * (step.removed.length + step.inserted.length) + stepOverhead;

// The history itself, free of the page: steps, grouping and the byte budget.
// kind: 'insert' and 'delete' (typing, grouped while adjacent), 'newline' (ends a typing
// run), 'composition' (an input method's, one step), 'drag' then 'drop' (one move), and
// anything else a step of its own.
export function createEditHistory({ budgetBytes = 16 * 1024 * 1024 } = {}) {
    const done = [];
    let undone = [];
    let bytes = 0;
    let open = null; // the newest step, while typing may still join it

    function joins(step, change, kind, time) {
        if (!step || step !== open) return false;
        if (step.kind === 'composition') return kind === 'composition';
        if (step.kind === 'drag') return kind === 'drop';
        if (time - step.time > pauseMs) return false;
        if (step.kind === 'insert') {
            return (kind === 'insert' || kind === 'newline') && change.removed === '' &&
                change.at === step.at + step.inserted.length;
        }
        if (step.kind === 'delete') {
            return kind === 'delete' && change.inserted === '' && step.inserted === '' &&
                (change.at === step.at || change.at + change.removed.length === step.at);
        }
        return false;
    }

    function trim() {
        // The newest step always stays, so that the last change, however large, can be undone.
        while (bytes > budgetBytes && done.length > 1) bytes -= stepBytes(done.shift());
    }

    return {
        // `now` is the text after the change.
        record(change, now, { kind, time, selectionBefore, selectionAfter }) {
            for (const step of undone) bytes -= stepBytes(step);
            undone = [];
            const last = done.at(-1);
            if (joins(last, change, kind, time) && (last.kind === 'drag' || touches(last, change))) {
                bytes -= stepBytes(last);
                Object.assign(last, compose(last, change, now), { time, selectionAfter });
                if (kind === 'drop') last.kind = 'drop';
                if (last.removed === last.inserted) {
                    // Undone as it went (a composition given up): no step at all.
                    done.pop();
                    open = null;
                    trim();
                    return;
                }
                bytes += stepBytes(last);
            } else {
                done.push({ ...change, kind, time, selectionBefore, selectionAfter });
                bytes += stepBytes(done.at(-1));
            }
            const newest = done.at(-1);
            open = ['insert', 'delete', 'composition', 'drag'].includes(kind) ? newest : null;
            trim();
        },
        // The next change starts a step of its own (a caret move, a command).
        close() {
            open = null;
        },
        takeUndo() {
            open = null;
            const step = done.pop();
            if (step) undone.push(step);
            return step ?? null;
        },
        takeRedo() {
            open = null;
            const step = undone.pop();
            if (step) done.push(step);
            return step ?? null;
        },
        get canUndo() {
            return done.length > 0;
        },
        get canRedo() {
            return undone.length > 0;
        },
        get bytes() {
            return bytes;
        },
        get steps() {
            return done.length;
        },
    };
}

const navigationKeys = new Set(['ArrowLeft', 'ArrowRight', 'ArrowUp', 'ArrowDown', 'Home', 'End', 'PageUp', 'PageDown']);

// Ctrl+Z undoes; Ctrl+Shift+Z and Ctrl+Y redo. The letter is read from the layout, and from
// the key's place only where the layout gives no Latin letter.
function historyKey(event) {
    if (!event.ctrlKey || event.altKey || event.metaKey) return null;
    const letter = /^[a-z]$/i.test(event.key) ? event.key.toLowerCase() : event.code.replace(/^Key/, '').toLowerCase();
    if (letter === 'z') return event.shiftKey ? 'redo' : 'undo';
    if (letter === 'y' && !event.shiftKey) return 'redo';
    return null;
}

const isOtherField = (target) =>
    target instanceof Element && target.matches('input, textarea, select, [contenteditable]:not([contenteditable="false"])');

// The history of a text area: `record` takes every change `changes` (watchTextChanges)
// hands on; the page's own changes, undo and redo are written through `changes`. Returns
// record, undo, redo, change (a change made by the page, one step), replaceAll (a whole new
// text, one step), sync and the history.
function attachEditHistory(editor, { changes, budgetBytes } = {}) {
    const history = createEditHistory({ budgetBytes });
    let lastInputType;

    // Undo and redo come back as changes of their own kinds: they are the history's already.
    function record(change) {
        lastInputType = change.inputType;
        if (change.kind === 'undo' || change.kind === 'redo') return;
        if (change.afterCaretMoved) history.close();
        history.record({ at: change.at, removed: change.removed, inserted: change.inserted }, change.after, change);
    }

    // A change the page makes: replaces [from, to) with `replacement` as one step.
    function change(from, to, replacement, selectionAfter) {
        sync();
        history.close();
        changes.write('command', from, to, replacement, selectionAfter);
        history.close();
    }

    // A whole new text, one step: `kind` says whose ('open', 'reload', 'restore').
    function replaceAll(newText, kind = 'open') {
        sync();
        history.close();
        changes.replaceAll(kind, newText);
        history.close();
    }

    function undo() {
        if (changes.composing) return false;
        sync();
        const step = history.takeUndo();
        if (!step) return false;
        changes.write('undo', step.at, step.at + step.inserted.length, step.removed, step.selectionBefore);
        return true;
    }

    function redo() {
        if (changes.composing) return false;
        sync();
        const step = history.takeRedo();
        if (!step) return false;
        changes.write('redo', step.at, step.at + step.removed.length, step.inserted, step.selectionAfter);
        return true;
    }

    // A change no event told of (script that assigned the value) becomes a step of its own.
    function sync() {
        if (changes.take('other')) history.close();
    }

    // The engine's own Undo and Redo (its menu, its key bindings) are the page's.
    editor.addEventListener('beforeinput', (event) => {
        if (event.inputType !== 'historyUndo' && event.inputType !== 'historyRedo') return;
        event.preventDefault();
        if (event.inputType === 'historyUndo') undo();
        else redo();
    });
    // What ends a step while typing: a caret moved (by key, pointer or between two inputs:
    // the change says so), a composition begun (but WebKit takes away the selection a
    // composition replaces in an input of its own just before compositionstart: that
    // deletion opens the composition's step).
    editor.addEventListener('compositionstart', () => {
        if (lastInputType !== 'deleteByComposition') history.close();
    });
    editor.addEventListener('keydown', (event) => {
        if (navigationKeys.has(event.key)) history.close();
    });
    editor.addEventListener('pointerdown', () => history.close());

    return { record, undo, redo, change, replaceAll, sync, history };
}

// The engine enables its menu's Undo and Redo from its own stack. So that they are usable
// as the page's history allows when the menu opens, the stack is given steps that change
// nothing: replacing one character by itself, and, for Redo, undoing one such step.
function mirrorEngineMenus(editor, { history, changes, sync }) {
    editor.addEventListener('contextmenu', () => {
        if (document.activeElement !== editor || changes.composing) return;
        sync();
        const engineCan = (command) => document.queryCommandEnabled(command);
        const wantUndo = history.canUndo;
        const wantRedo = history.canRedo;
        if ((!wantUndo || engineCan('undo')) && wantRedo === engineCan('redo')) return;
        const value = changes.text;
        let at = Math.min(editor.selectionStart, value.length - 1);
        while (at >= 0 && /[\n\ud800-\udfff]/.test(value[at])) at--;
        if (at < 0) return; // no character to stand in; the keys still work
        changes.quietly(() => {
            const noChange = () => {
                editor.setSelectionRange(at, at + 1);
                document.execCommand('insertText', false, value[at]);
            };
            noChange();
            if (wantRedo) {
                noChange();
                document.execCommand('undo');
            }
        }, changes.currentSelection());
    });
}

// Ctrl+Z, Ctrl+Shift+Z and Ctrl+Y anywhere on the page but in another field.
function bindHistoryKeys(editor, { undo, redo, changes }) {
    document.addEventListener('keydown', (event) => {
        const which = historyKey(event);
        if (!which || event.isComposing || changes.composing) return;
        if (event.target !== editor && isOtherField(event.target)) return;
        event.preventDefault();
        if (which === 'undo') undo();
        else redo();
    });
}

// The history of the text area with everything around it: the commands, the engine's
// menus and the keys.
export function attachUndo(editor, { changes, budgetBytes }) {
    const commands = attachEditHistory(editor, { changes, budgetBytes });
    mirrorEngineMenus(editor, { history: commands.history, changes, sync: commands.sync });
    bindHistoryKeys(editor, { ...commands, changes });
    return commands;
}
