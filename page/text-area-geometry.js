// Where the text area's text stands in its own pixels: the top of the visual line holding an
// offset, and the offset of the line at a height, in the text area's scroll coordinates. The
// page makes one with createTextAreaGeometry(editor, { text }), `text()` giving the text
// area's text as it stands (read without asking the text area for a copy), and tells it of
// every change with changed(change) (text-changes.js's form).
//
// A text area tells nothing of its layout, so a mirror lays the same text out beside it: a
// hidden block of the text area's text width, font, padding and wrapping, the text cut at
// line ends into chunks of a few kilobytes, each a block of its own (a line break ends a
// line in both, so every line wraps the same). The engine lays the mirror out once (in idle
// time where it is asked to prepare) and then only the chunk an edit changed; a height is found among the chunks' tops and then among
// the lines of one chunk near it, and the lines' heights within a chunk are kept until that
// chunk's text or the width changes. Invariant: the chunks hold the text, in order, each
// ending at a line end (the last at the text's end), and the mirror holds the first
// `inMirror` of them.

export function createTextAreaGeometry(editor, { text }) {
    const chunkChars = 4096;
    const copied = ['fontFamily', 'fontSize', 'fontWeight', 'fontStyle', 'fontStretch', 'fontVariant', 'fontKerning',
        'fontFeatureSettings', 'lineHeight', 'letterSpacing', 'wordSpacing', 'tabSize', 'textTransform', 'textIndent',
        'whiteSpace', 'overflowWrap', 'wordBreak', 'lineBreak', 'hyphens', 'direction',
        'paddingTop', 'paddingRight', 'paddingBottom', 'paddingLeft'];
    const mirror = document.createElement('div');
    mirror.setAttribute('aria-hidden', 'true');
    // Laid out, never drawn, and of no size to anything around it.
    Object.assign(mirror.style, {
        position: 'fixed', left: '0', top: '0', height: '0', overflow: 'hidden', visibility: 'hidden',
        contain: 'strict', boxSizing: 'border-box', pointerEvents: 'none',
    });
    editor.after(mirror);
    let chunks = null;      // [{ start, block, lines, tops }] in order, or null until needed
    let inMirror = 0;       // how many of them, from the first, the mirror holds (see prepare)
    let width = -1;         // the text width the mirror was last laid out at
    let preparing;          // the idle callback that lays out more of the mirror, if one is due

    function copyStyle() {
        const style = getComputedStyle(editor);
        for (const name of copied) mirror.style[name] = style[name];
    }

    function newChunk(start, chunkText) {
        const block = document.createElement('div');
        block.textContent = chunkText;
        return { start, block, text: chunkText, lines: null, tops: null };
    }

    // Chunks of `source`[from, to), `to` at a line end or the text's end.
    function chunksOf(source, from, to) {
        const made = [];
        let at = from;
        do {
            let end = at + chunkChars >= to ? to : source.indexOf('\n', at + chunkChars) + 1;
            if (end <= 0 || end > to) end = to;
            made.push(newChunk(at, source.slice(at, end)));
            at = end;
        } while (at < to);
        return made;
    }

    function build() {
        copyStyle();
        const source = text();
        chunks = chunksOf(source, 0, source.length);
        mirror.replaceChildren();
        inMirror = 0;
        width = -1;
    }

    function fillMirror(upTo) {
        if (upTo <= inMirror) return;
        mirror.append(...chunks.slice(inMirror, upTo).map((chunk) => chunk.block));
        inMirror = upTo;
    }

    // The mirror as wide as the text area's text, whose width a scroll bar changes too.
    function ready() {
        if (!chunks) build();
        fillMirror(chunks.length);
        const now = editor.clientWidth;
        if (now !== width) {
            width = now;
            mirror.style.width = `${now}px`;
            for (const chunk of chunks) chunk.tops = null;
        }
    }

    // The chunk holding offset `at` (the last one for the text's end).
    function chunkAt(at) {
        let low = 0;
        let high = chunks.length - 1;
        while (low < high) {
            const mid = (low + high + 1) >> 1;
            if (chunks[mid].start <= at) low = mid; else high = mid - 1;
        }
        return low;
    }

    // The text changed: the chunks it touched are made again, those after it move.
    function changed(change) {
        if (!chunks) return;
        const { at, removed, inserted, after } = change;
        const delta = inserted.length - removed.length;
        const first = chunkAt(at);
        let last = chunkAt(Math.max(at, at + removed.length - 1));
        const endOf = (k) => (k + 1 < chunks.length ? chunks[k + 1].start : after.length - delta);
        // The chunks made again end at a line end after the change.
        while (last + 1 < chunks.length && after.charCodeAt(endOf(last) + delta - 1) !== 10) last++;
        const to = last + 1 < chunks.length ? endOf(last) + delta : after.length;
        const made = chunksOf(after, chunks[first].start, to);
        for (let k = last + 1; k < chunks.length; k++) chunks[k].start += delta;
        if (last < inMirror) {
            const following = chunks[last].block.nextSibling;
            for (let k = first; k <= last; k++) chunks[k].block.remove();
            for (const chunk of made) mirror.insertBefore(chunk.block, following);
            inMirror += made.length - (last - first + 1);
        } else {
            // Past what the mirror holds: it holds the chunks before the change only.
            for (let k = first; k < inMirror; k++) chunks[k].block.remove();
            inMirror = Math.min(inMirror, first);
        }
        chunks.splice(first, last - first + 1, ...made);
    }

    // Lays the mirror out in idle time, a few chunks at a time, so that the first height asked
    // for in a long text costs no more than the rest (a megabyte takes Blink 100 ms at once).
    const requestIdle = window.requestIdleCallback ?? ((work) => setTimeout(work, 0));
    function prepare() {
        if (preparing !== undefined || (chunks && inMirror === chunks.length)) return;
        preparing = requestIdle((deadline) => {
            preparing = undefined;
            if (!chunks) build();
            const started = performance.now();
            const left = () => (deadline?.timeRemaining ? deadline.timeRemaining() : 8 - (performance.now() - started));
            while (inMirror < chunks.length && left() > 4) {
                fillMirror(Math.min(chunks.length, inMirror + 4));
                void mirror.lastChild.offsetTop;
            }
            if (inMirror < chunks.length) prepare();
        });
    }

    // The line starts of a chunk, as offsets within it.
    function linesOf(chunk) {
        if (!chunk.lines) {
            const lines = [0];
            for (let at = chunk.text.indexOf('\n'); at >= 0 && at + 1 < chunk.text.length; at = chunk.text.indexOf('\n', at + 1)) lines.push(at + 1);
            chunk.lines = lines;
        }
        return chunk.lines;
    }

    // The top of the visual line holding character `at` of a chunk, from the chunk's top.
    // A character's box stands as far below its line's top in every line of one font.
    const range = document.createRange();
    function topInChunk(chunk, at) {
        chunk.tops ??= new Map();
        let top = chunk.tops.get(at);
        if (top !== undefined) return top;
        const node = chunk.block.firstChild;
        if (!node || at >= chunk.text.length) return chunk.block.offsetHeight;
        const boxTop = (k) => {
            range.setStart(node, k);
            range.setEnd(node, k + 1);
            return range.getClientRects()[0]?.top ?? range.getBoundingClientRect().top;
        };
        top = at === 0 ? 0 : Math.max(0, boxTop(at) - boxTop(0));
        chunk.tops.set(at, top);
        return top;
    }

    // The top of the visual line holding offset `at`, in the text area's scroll coordinates.
    function topOf(at) {
        ready();
        const k = chunkAt(at);
        const chunk = chunks[k];
        return chunk.block.offsetTop + topInChunk(chunk, Math.min(at - chunk.start, chunk.text.length));
    }

    // The start of the last line whose top is at or above `y`.
    function lineAt(y) {
        ready();
        let low = 0;
        let high = chunks.length - 1;
        while (low < high) {
            const mid = (low + high + 1) >> 1;
            if (chunks[mid].block.offsetTop <= y) low = mid; else high = mid - 1;
        }
        const chunk = chunks[low];
        const lines = linesOf(chunk);
        const within = y - chunk.block.offsetTop;
        let first = 0;
        let end = lines.length - 1;
        while (first < end) {
            const mid = (first + end + 1) >> 1;
            if (topInChunk(chunk, lines[mid]) <= within) first = mid; else end = mid - 1;
        }
        return chunk.start + lines[first];
    }

    return { topOf, lineAt, changed, prepare };
}
