// The page's own writes to the text area, for text-changes.js alone: replacing a range and
// setting the selection. While it writes, the engine's beforeinput and input events for the
// write are kept from every other listener (in the capture phase, which runs before them):
// the changes report the write themselves. A write reads the text back to check what the
// engine's editing command made of it.

export function createTextAreaWriter(editor) {
    let busy = false;

    for (const type of ['beforeinput', 'input']) {
        editor.addEventListener(type, (event) => {
            if (busy) event.stopImmediatePropagation();
        }, { capture: true });
    }

    // Runs `work` with the engine's events for it kept back.
    function quietly(work) {
        busy = true;
        try {
            return work();
        } finally {
            busy = false;
        }
    }

    // Replaces [from, to) with `replacement`. A short replacement goes through the engine's
    // editing command, which lays out only what changed (assigning a megabyte of text costs
    // seconds of layout); the engine's own undo entry it leaves is never used. Many lines
    // cost the command a paragraph each, so those, and any result the command got wrong,
    // are assigned.
    function replaceRange(from, to, replacement) {
        const before = editor.value;
        const lines = replacement.split('\n').length - 1;
        quietly(() => {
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
        });
    }

    function select({ start, end, direction }) {
        editor.setSelectionRange(start, end, direction);
    }

    return { replaceRange, select, quietly, get busy() { return busy; } };
}
