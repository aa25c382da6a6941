// Synchronised scrolling: while it is on, the block at the top of one pane is at the top of
// the other, interpolated within the block, whichever pane the user scrolls. The page makes
// one with createScrollSync(editor, preview, { text, geometry, places, pending, button, storage }):
// `text()` is the text as it stands (text-changes.js), `geometry` finds lines in the text
// area (text-area-geometry.js), `places()` gives where
// the preview's blocks come from in the text (see block-places.js), `pending()` whether the
// preview is still being filled in, `button` is the toolbar's switch and `storage()` where the
// choice is kept for the next start (the engine's local storage, which may refuse).
//
// The pane the user moved last leads and the other follows. A follower's scroll that this
// code made (known by its position, or by the user not having touched the pane since) moves
// nothing back, so the panes never push each other. When the preview's layout changes (blocks filled in, code coloured, pictures
// loaded, the text edited), the follower is put right once in the next frame; a leading
// preview first keeps its own block at its top, where an engine without scroll anchoring
// would let it slide.

export function createScrollSync(editor, preview, { text, geometry, places, pending, button, storage }) {
    const storageKey = 'tessivo.scrollSync';
    let on = readChoice();
    let leader = editor;
    let anchor = null;          // a leading preview's place: { node, k, within }
    const ownScroll = new Map(); // pane → the scroll position this code gave it last
    let correction = 0;         // the frame that puts the follower right, if one is due

    function readChoice() {
        try {
            return storage().getItem(storageKey) !== 'off';
        } catch {
            return true;
        }
    }

    function keepChoice() {
        try {
            storage().setItem(storageKey, on ? 'on' : 'off');
        } catch {
            // The choice then holds until the page is closed.
        }
    }

    function showChoice() {
        button?.setAttribute('aria-pressed', String(on));
    }

    // The source's and the preview's position of anchor k: -1 is the text's start, the
    // places' count its end, and each place in between the top of its first line and of its
    // first element, in the panes' scroll coordinates.
    function anchors(shown) {
        const box = preview.getBoundingClientRect();
        const origin = box.top + preview.clientTop - preview.scrollTop;
        const count = shown.nodes.length;
        return {
            count,
            source: (k) => (k < 0 ? 0 : k >= count ? editor.scrollHeight : geometry.topOf(shown.offsets[k])),
            preview: (k) => (k < 0 ? 0 : k >= count ? preview.scrollHeight : shown.nodes[k].getBoundingClientRect().top - origin),
        };
    }

    // The last anchor whose position `of(k)` is at or above y.
    function lastAtOrAbove(count, of, y) {
        let low = -1;
        let high = count - 1;
        while (low < high) {
            const mid = (low + high + 1) >> 1;
            if (of(mid) <= y) low = mid; else high = mid - 1;
        }
        return low;
    }

    function between(k, y, of) {
        const [top, bottom] = [of(k), of(k + 1)];
        return bottom > top ? Math.min(1, Math.max(0, (y - top) / (bottom - top))) : 0;
    }

    function proportional(top, from, to) {
        const fromMax = from.scrollHeight - from.clientHeight;
        return fromMax > 0 ? (top / fromMax) * (to.scrollHeight - to.clientHeight) : 0;
    }

    // Where the preview stands for the source at `top`, or null where the block there is
    // not shown yet.
    function previewFor(top) {
        if (top <= 0) return 0;
        const shown = places();
        if (!shown?.nodes.length) return proportional(top, editor, preview);
        const at = anchors(shown);
        const line = geometry.lineAt(top);
        let k = lastAtOrAbove(at.count, (j) => shown.offsets[j], line);
        while (k >= 0 && at.source(k) > top) k--;
        if (k === at.count - 1 && pending()) return null;
        const within = between(k, top, at.source);
        return at.preview(k) + within * (at.preview(k + 1) - at.preview(k));
    }

    // Where the source stands for the preview at `top`, and the place there.
    function sourceFor(top) {
        if (top <= 0) return { top: 0, anchor: null };
        const shown = places();
        if (!shown?.nodes.length) return { top: proportional(top, preview, editor), anchor: null };
        const at = anchors(shown);
        const k = lastAtOrAbove(at.count, at.preview, top);
        const within = between(k, top, at.preview);
        return {
            top: at.source(k) + within * (at.source(k + 1) - at.source(k)),
            anchor: { node: shown.nodes[k] ?? null, k, within },
        };
    }

    // Within the last screen of the leader, the follower closes in on its own end, so that
    // both ends are in view together.
    function towardEnd(mapped, top, from, to, map) {
        const fromMax = from.scrollHeight - from.clientHeight;
        const reach = Math.min(from.clientHeight, fromMax);
        const left = fromMax - top;
        if (mapped === null || reach <= 0 || left >= reach) return mapped;
        const atEnd = map(fromMax);
        if (atEnd === null) return mapped;
        return mapped + (to.scrollHeight - to.clientHeight - atEnd) * (1 - left / reach);
    }

    function scrollOwn(pane, top) {
        if (top === null || !Number.isFinite(top)) return;
        const before = pane.scrollTop;
        pane.scrollTop = top;
        if (Math.abs(pane.scrollTop - before) >= 0.5) ownScroll.set(pane, pane.scrollTop);
    }

    function follow() {
        if (leader === editor) {
            scrollOwn(preview, towardEnd(previewFor(editor.scrollTop), editor.scrollTop, editor, preview, previewFor));
        } else {
            const source = (y) => sourceFor(y).top;
            scrollOwn(editor, towardEnd(source(preview.scrollTop), preview.scrollTop, preview, editor, source));
        }
    }

    // What the user last did to a pane (a wheel, a key, a press on it or its scroll bar, a
    // touch), and when the preview's layout last changed: a preview that the user did not
    // touch, found at its end right after its layout changed, was put there by the engine
    // (the preview grew shorter), and leads nothing. (While the panes are together the
    // preview does not anchor its scrolling to its content, see index.html: a leading
    // preview keeps its place here, a following one is put right from the source.)
    const userTouched = new Map();
    let laidOutAt = -Infinity;
    const recently = (time) => performance.now() - time < 250;
    for (const pane of [editor, preview]) {
        for (const type of ['wheel', 'keydown', 'pointerdown', 'touchstart']) {
            pane.addEventListener(type, () => userTouched.set(pane, performance.now()), { capture: true, passive: true });
        }
    }

    // A scroll of either pane: one this code made moves nothing; the user's leads.
    function moved(pane) {
        const own = ownScroll.get(pane);
        ownScroll.delete(pane);
        const touched = recently(userTouched.get(pane) ?? -Infinity);
        if (own !== undefined && (Math.abs(pane.scrollTop - own) < 1 || !touched)) return;
        const atEnd = pane.scrollTop >= pane.scrollHeight - pane.clientHeight - 1;
        if (pane === preview && atEnd && recently(laidOutAt) && !touched) return;
        leader = pane;
        if (!on) return;
        if (pane === preview) anchor = sourceFor(preview.scrollTop).anchor;
        follow();
    }
    editor.addEventListener('scroll', () => moved(editor), { passive: true });
    preview.addEventListener('scroll', () => moved(preview), { passive: true });

    // A leading preview keeps the block it had at its top where the layout above it changed.
    function keepPreviewPlace() {
        const shown = places();
        if (!anchor || !shown || shown.nodes[anchor.k] !== anchor.node) return;
        const at = anchors(shown);
        const top = at.preview(anchor.k) + anchor.within * (at.preview(anchor.k + 1) - at.preview(anchor.k));
        if (Math.abs(top - preview.scrollTop) >= 1) scrollOwn(preview, top);
    }

    // The panes' layout changed: the follower is put right in the next frame, once.
    function layoutChanged() {
        laidOutAt = performance.now();
        if (!on || correction) return;
        correction = requestAnimationFrame(() => {
            correction = 0;
            if (!on) return;
            if (leader === preview) keepPreviewPlace();
            follow();
        });
    }
    // Pictures finishing loading change the preview's heights; a load does not bubble.
    preview.addEventListener('load', layoutChanged, { capture: true });
    preview.addEventListener('error', layoutChanged, { capture: true });
    // A pane's size changes frame after frame while the divider or the window is dragged,
    // and each new width lays the text out again: the follower is put right once it rests.
    let resizing;
    const resized = () => {
        clearTimeout(resizing);
        resizing = setTimeout(layoutChanged, 150);
    };
    new ResizeObserver(resized).observe(editor);
    new ResizeObserver(resized).observe(preview);

    // The text changed: it is the source the user works in now.
    function textChanged(change) {
        geometry.changed(change);
        if (on) geometry.prepare();
        leader = editor;
        anchor = null;
    }

    // A double-click in the preview puts the caret at the start of the source line of the
    // block there (the line as far into the block as the click) and brings it into view,
    // leaving the preview where it is.
    function showSourceOf(event) {
        const shown = places();
        if (!shown?.nodes.length) return;
        const box = preview.getBoundingClientRect();
        const y = event.clientY - box.top - preview.clientTop + preview.scrollTop;
        const at = anchors(shown);
        const k = Math.max(0, lastAtOrAbove(at.count, at.preview, y));
        const within = between(k, y, at.preview);
        const blockStart = shown.offsets[k];
        const blockEnd = k + 1 < at.count ? shown.offsets[k + 1] : shown.textLength;
        let line = geometry.lineAt(at.source(k) + within * (at.source(k + 1) - at.source(k)));
        line = Math.min(Math.max(line, blockStart), Math.max(blockStart, blockEnd - 1));
        line = text().lastIndexOf('\n', line - 1) + 1;
        editor.focus({ preventScroll: true });
        editor.setSelectionRange(line, line);
        const lineTop = geometry.topOf(line);
        const lineHeight = parseFloat(getComputedStyle(editor).lineHeight) || 20;
        if (lineTop < editor.scrollTop || lineTop + lineHeight > editor.scrollTop + editor.clientHeight) {
            scrollOwn(editor, lineTop - Math.max(0, (editor.clientHeight - lineHeight) / 3));
        }
    }
    preview.addEventListener('dblclick', showSourceOf);

    function setOn(next) {
        on = Boolean(next);
        keepChoice();
        showChoice();
        // Turned on, the preview comes to the source.
        if (on) {
            leader = editor;
            anchor = null;
            follow();
            geometry.prepare();
        }
    }

    showChoice();
    return {
        toggle: () => setOn(!on),
        textChanged,
        layoutChanged,
        get on() { return on; },
    };
}
