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
// the selections before and after. Every change of the text passes through `record` or is
// found by `sync` before anything else reads the history, which keeps this true.

(function () {
  'use strict';

  const pauseMs = 1000;
  const stepOverhead = 96; // bytes for a step's object and selections, roughly

  // V8 and JavaScriptCore keep the whole string alive behind a long slice: copy slices so
  // that a step holds its own characters only.
  function ownSlice(text, from, to) {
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
  function createEditHistory({ budgetBytes = 16 * 1024 * 1024 } = {}) {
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

  // Wires a history to a text area. afterChange runs after every undo and redo (the page's
  // updatePreview). Returns undo, redo, change (a change made by the page, one step),
  // replaceAll (a whole new text, one step), sync and the history.
  function attachEditHistory(editor, { afterChange, budgetBytes } = {}) {
    const history = createEditHistory({ budgetBytes });
    let text = editor.value;
    let selection = currentSelection();
    let selectionBefore = null; // taken at beforeinput, for the input that follows
    let composing = false;
    // WebKit takes away the selection a composition replaces in an input of its own, just
    // before compositionstart: that deletion opens the composition's step.
    let compositionOpened = false;
    let busy = false; // the page itself is changing the text or the engine's menus

    function currentSelection() {
      return { start: editor.selectionStart, end: editor.selectionEnd, direction: editor.selectionDirection };
    }

    function select({ start, end, direction }) {
      editor.setSelectionRange(start, end, direction);
      selection = currentSelection();
    }

    // Records whatever changed since the history last looked as one step; `kind` names it,
    // or tells it from the change.
    function note(kind, before = selection) {
      const now = editor.value;
      const after = currentSelection();
      if (now !== text) {
        const change = changeBetween(text, now, {
          start: Math.min(before.start, after.start), end: after.end, from: before.start, to: before.end, caret: after.end,
        });
        if (change) {
          const time = performance.now();
          const name = typeof kind === 'function' ? kind(change) : kind;
          history.record(change, now, { kind: name, time, selectionBefore: before, selectionAfter: after });
        }
        text = now;
      }
      selection = after;
    }

    // An input event's kind of step. Script that dispatches a bare input event is read by
    // what it changed.
    const kindOf = (event) => (change) => {
      const kind = typingKinds[event.inputType];
      if (kind) return kind;
      if (composing || event.isComposing) return 'composition';
      if (event.inputType === undefined) return change.removed === '' ? 'insert' : change.inserted === '' ? 'delete' : 'other';
      return 'other';
    };

    // Replaces [from, to) with `replacement`. A short replacement goes through the engine's
    // editing command, which lays out only what changed (assigning a megabyte of text costs
    // seconds of layout); the engine's own undo entry it leaves is never used. Many lines
    // cost the command a paragraph each, so those, and any result the command got wrong,
    // are assigned.
    function replaceRange(from, to, replacement) {
      const before = editor.value;
      const lines = replacement.split('\n').length - 1;
      busy = true;
      try {
        if (replacement.length > 10_000 || lines > 4 || document.activeElement !== editor) {
          editor.setRangeText(replacement, from, to);
          return;
        }
        editor.setSelectionRange(from, to);
        const done = replacement === '' ? from === to || document.execCommand('delete') : document.execCommand('insertText', false, replacement);
        const now = editor.value;
        if (!done || now.length !== before.length - (to - from) + replacement.length || now.slice(from, from + replacement.length) !== replacement) {
          editor.value = before.slice(0, from) + replacement + before.slice(to);
        }
      } finally {
        busy = false;
      }
    }

    // A change the page makes: replaces [from, to) with `replacement` as one step.
    function change(from, to, replacement, selectionAfter) {
      sync();
      history.close();
      const before = currentSelection();
      editor.focus();
      replaceRange(from, to, replacement);
      select(selectionAfter);
      note('command', before);
      history.close();
    }

    // A whole new text (an opened file), as assigning the value does: the caret goes to
    // the end when the text differs. One step.
    function replaceAll(newText) {
      sync();
      history.close();
      const before = currentSelection();
      editor.value = newText;
      note('open', before);
      history.close();
    }

    function apply(from, to, replacement, selectionAfter) {
      editor.focus();
      replaceRange(from, to, replacement);
      text = editor.value;
      select(selectionAfter);
      afterChange?.();
    }

    function undo() {
      if (composing) return false;
      sync();
      const step = history.takeUndo();
      if (!step) return false;
      apply(step.at, step.at + step.inserted.length, step.removed, step.selectionBefore);
      return true;
    }

    function redo() {
      if (composing) return false;
      sync();
      const step = history.takeRedo();
      if (!step) return false;
      apply(step.at, step.at + step.removed.length, step.inserted, step.selectionAfter);
      return true;
    }

    // A change no event told of (script that assigned the value) becomes a step of its own.
    function sync() {
      if (editor.value !== text) {
        note('other');
        history.close();
      }
    }

    // The engine enables its menu's Undo and Redo from its own stack. So that they are
    // usable as the page's history allows when the menu opens, the stack is given steps that
    // change nothing: replacing one character by itself, and, for Redo, undoing one such step.
    function matchEngineMenus() {
      if (document.activeElement !== editor || composing || editor.value !== text) return;
      const engineCan = (command) => document.queryCommandEnabled(command);
      const wantUndo = history.canUndo;
      const wantRedo = history.canRedo;
      if ((!wantUndo || engineCan('undo')) && wantRedo === engineCan('redo')) return;
      const value = editor.value;
      let at = Math.min(editor.selectionStart, value.length - 1);
      while (at >= 0 && /[\n\ud800-\udfff]/.test(value[at])) at--;
      if (at < 0) return; // no character to stand in; the keys still work
      const kept = currentSelection();
      busy = true;
      try {
        const noChange = () => {
          editor.setSelectionRange(at, at + 1);
          document.execCommand('insertText', false, value[at]);
        };
        noChange();
        if (wantRedo) {
          noChange();
          document.execCommand('undo');
        }
      } finally {
        busy = false;
        select(kept);
      }
    }

    editor.addEventListener('beforeinput', (event) => {
      if (busy) {
        event.stopImmediatePropagation();
        return;
      }
      if (event.inputType === 'historyUndo' || event.inputType === 'historyRedo') {
        event.preventDefault();
        if (event.inputType === 'historyUndo') undo();
        else redo();
        return;
      }
      sync();
      selectionBefore = currentSelection();
      const moved = selectionBefore.start !== selection.start || selectionBefore.end !== selection.end;
      if ((moved && !composing) || event.inputType === 'deleteByComposition') history.close();
    });

    // Registered before the page's own input listener, which then finds the history current.
    editor.addEventListener('input', (event) => {
      if (busy) {
        event.stopImmediatePropagation();
        return;
      }
      const before = selectionBefore ?? selection;
      selectionBefore = null;
      note(kindOf(event), before);
      compositionOpened = event.inputType === 'deleteByComposition';
    });

    editor.addEventListener('compositionstart', () => {
      composing = true;
      if (!compositionOpened) history.close();
      compositionOpened = false;
    });
    editor.addEventListener('compositionend', () => {
      composing = false;
    });

    // A caret moved by key or pointer ends the typing run.
    editor.addEventListener('keydown', (event) => {
      if (navigationKeys.has(event.key)) history.close();
    });
    editor.addEventListener('pointerdown', () => history.close());
    editor.addEventListener('contextmenu', () => matchEngineMenus());

    document.addEventListener('keydown', (event) => {
      const which = historyKey(event);
      if (!which || event.isComposing || composing) return;
      if (event.target !== editor && isOtherField(event.target)) return;
      event.preventDefault();
      if (which === 'undo') undo();
      else redo();
    });

    return { undo, redo, change, replaceAll, sync, history };
  }

  window.createEditHistory = createEditHistory;
  window.attachEditHistory = attachEditHistory;
})();
