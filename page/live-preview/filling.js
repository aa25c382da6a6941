// Filling in a long new text (opening a file, a huge paste): the text is lexed window by
// window from the top (or from the first block an edit changed), and what is lexed is shown
// slice by slice. The live preview makes one with
// createFilling({ blockIndex, inlineState, htmlPieces, linkDefinitions, stats, timed, codeOnScreen }),
// hands it the index it shows and takes back the next one; it runs the slices in idle time.
//
// Invariant: while pending, the index is marked's lexing of the text up to its lexed end,
// and the pieces to show are the first of the full render's (a long list by its first
// items, long code by its first stretches). Until the end is lexed, the links it hands back
// are those of the lines that read as link definitions on their own; once it is, the text's
// own, and the blocks that looked up a label whose link differs are lexed again. A code
// block may be shown with stretches of it not coloured yet (see renderCode in pieces.js,
// its text always the full render's): then too the preview is pending, and slices colour
// it on. The filling sets neither the links in force nor any block's inline state (it only
// reads them): with each index it hands back the inline lexing that leaves to do, as steps
// for the engine's updateInline, and only once that is done says which pieces to show.

export function createFilling({ blockIndex, inlineState, htmlPieces, linkDefinitions, stats, timed, codeOnScreen }) {
    const sliceBudget = 8;              // ms of work per slice
    const sliceBytes = [1024, 16384];   // text filled in per slice: at least, at most
    const listInPartsFrom = 4096;       // a list with more text than this is filled in part by part
    const codeInPartsFrom = 16384;      // ... and code with more HTML than this, stretch by stretch
    const firstScreenBytes = 6144;      // text shown at once before filling in the rest (a screenful and more)

    let lexing = null;          // while the text is lexed on: { window } of the window under way,
                                // { windowSize } to retry with after one took too long, or {}
    let behind = false;         // the pieces to show are fewer than those lexed
    let fillCost = 2;           // ms of work per KB of text filled in, as lately seen
    let colourCost = 4;         // ms of work per KB of code coloured (highlighting, sanitising,
                                // laying out), as lately seen
    let listsToRender = [];     // long lists lexed, whose items are rendered ahead

    // Fills in `text` after the first `restart` tokens of `index`: returns { index, inline },
    // the index of what is kept and the links found ahead to lex it with. Once that inline
    // lexing is done, lexFirstScreen lexes on.
    function start(index, text, restart) {
        stop();
        stats.filled++;
        const cut = blockIndex.cut(index, text, restart);
        const links = timed('ahead', () => linkDefinitions.linksAhead(text));
        lexing = {};
        return { index: cut, inline: [{ tokens: cut.tokens, links }] };
    }

    // The index handed back by start, with its first screenful lexed: { index, inline }.
    function lexFirstScreen(index) {
        return lexMore(index, firstScreenBytes);
    }

    // After an edit was relexed while the text is lexed on (a window lexed ahead was of the
    // old text): { index, inline }.
    function edited(index) {
        lexing = {};
        return { index, inline: index.lexedEnd >= index.text.length ? [finishLexing(index)] : [] };
    }

    // What to show of `all`, the pieces of the index handed back last, with `shown` shown:
    // where filling in just started, the first screenful; else all of them.
    function firstPart(shown, all, { starting }) {
        if (!starting) {
            behind = false;
            return all;
        }
        const part = partToShow(shown, all, firstScreenBytes);
        behind = !part.complete;
        return part.pieces;
    }

    // One slice: lexes, renders and sanitises as much text as the last ones did in the
    // budget (lexing is cheap next to the rest, so a slice bounded by lexing time alone would
    // take many times its budget). What is lexed but not shown yet (a long list, shown part by
    // part) goes first. Returns the slice, { index, inline, ... }: the index grown and the
    // inline lexing that leaves to do. Once that is done, sliceToShow(slice, shown) tells
    // what to show; once it is shown and laid out, sliceShown(part) learns what it cost.
    function slice(index) {
        const started = performance.now();
        // Once all is shown, code blocks shown before they were all coloured are coloured on,
        // what is on screen first.
        if (!lexing && !behind && !listsToRender.length && htmlPieces.colourOwed) return { index, inline: [], started, colouring: true };
        const [least, most] = sliceBytes;
        const bytes = Math.min(most, Math.max(least, Math.round(1024 * sliceBudget / fillCost)));
        stats.slices++;
        const lexedBefore = index.tokens.length;
        // Lists lexed before and still being rendered go first; nothing more is lexed meanwhile.
        if (behind || listsToRender.length) return { index, inline: [], started, bytes };
        const lexed = lexMore(index, bytes, started + sliceBudget);
        const nothingNew = !lexed.reached && lexed.index.tokens.length === lexedBefore;
        if (lexed.index.tokens.length > lexedBefore) behind = true;
        return { index: lexed.index, inline: lexed.inline, started, bytes, nothingNew };
    }

    // What a slice shows, once its inline lexing is done: { pieces, started, bytes } or, for
    // code coloured on, { pieces, started, coloured }; null where there is nothing new to
    // show yet.
    function sliceToShow({ index, started, bytes, colouring = false, nothingNew = false }, shown) {
        if (colouring) {
            const chars = Math.max(256, Math.round(1024 * sliceBudget / colourCost));
            htmlPieces.colourMore(chars, codeOnScreen());
            const pieces = timed('pieces', () => htmlPieces.split(index.tokens));
            return { pieces, started, coloured: htmlPieces.coloured };
        }
        if (nothingNew || !timed('pieces', () => renderListsAhead(started + sliceBudget))) return null;
        const part = partToShow(shown, timed('pieces', () => htmlPieces.split(index.tokens)), bytes);
        behind = !part.complete;
        return { pieces: part.pieces, started, bytes: part.bytes };
    }

    // Text costs more in some parts than in others: a dearer slice counts at once, a
    // cheaper one by halves. Colouring code is learnt apart from filling in text.
    function sliceShown({ started, bytes, coloured }) {
        const learn = (cost, size) => {
            const now = (performance.now() - started) / Math.max(1, size / 1024);
            return now > cost ? now : (now + cost) / 2;
        };
        if (coloured !== undefined) colourCost = learn(colourCost, coloured);
        else fillCost = learn(fillCost, bytes);
    }

    function stop() {
        htmlPieces.dropColourOwed();
        lexing = null;
        behind = false;
        listsToRender = [];
    }

    // What to show of `next`, the pieces of all that is lexed, with `shown` shown: the pieces
    // that cover what is shown already (changed ones among them are replaced in place), then
    // new ones up to about `bytes` of text, of a long list only its first items (and in the
    // next slices more of them). Returns { pieces, complete, bytes }.
    function partToShow(shown, next, bytes) {
        const before = shown ?? [];
        const last = before.at(-1);
        let shownTo = 0;
        while (shownTo < before.length && shownTo < next.length && before[shownTo].html === next[shownTo].html) shownTo++;
        if (last) {
            const lastToken = last.partOf ?? last.tokens.at(-1);
            const at = next.findIndex((piece) => piece.tokens.includes(lastToken));
            if (at >= 0) shownTo = Math.max(shownTo, last.partOf ? at : at + 1);
        }
        const pieces = next.slice(0, shownTo);
        let left = bytes;
        for (let k = shownTo; k < next.length; k++) {
            const piece = next[k];
            const size = piece.tokens.reduce((sum, token) => sum + token.raw.length, 0);
            const itemsShown = k === shownTo && piece.plain && last?.partOf === piece.token ? last.itemsShown : 0;
            if (piece.plain && piece.token.type === 'list' && (itemsShown > 0 || size > Math.max(left, listInPartsFrom))) {
                // A list grown by more items is patched in place when it is the one change.
                const part = partOfList(piece, itemsShown, left);
                pieces.push(part.piece);
                return { pieces, complete: part.piece === piece && k === next.length - 1, bytes: bytes - left + part.bytes };
            }
            if (piece.plain && piece.codeParts?.stretches?.length > 1 && (itemsShown > 0 || piece.html.length > Math.max(left, codeInPartsFrom))) {
                // Code grown by more stretches is patched in place (see patchCode in preview-nodes.js).
                const part = partOfCode(piece, itemsShown, left);
                pieces.push(part.piece);
                return { pieces, complete: part.piece === piece && k === next.length - 1, bytes: bytes - left + part.bytes };
            }
            pieces.push(piece);
            left -= size;
            if (left <= 0) return { pieces, complete: k === next.length - 1, bytes: bytes - left };
        }
        return { pieces, complete: true, bytes: bytes - left };
    }

    // The piece of a list showing its items up to about `bytes` of text more than the
    // `from` it shows already (at least one more), or the list's own piece once all fit.
    function partOfList(piece, from, bytes) {
        const [open, items, close] = htmlPieces.listParts(piece.token);
        let count = from;
        let size = 0;
        while (count < items.length && (count === from || size < bytes)) size += piece.token.items[count++].raw.length;
        if (count === items.length) return { piece, bytes: size };
        const shownItems = items.slice(0, count);
        return {
            piece: { ...piece, html: open + shownItems.join('') + close, parts: [open, shownItems, close], partOf: piece.token, itemsShown: count },
            bytes: size,
        };
    }

    // The piece of a long code block showing its stretches up to about `bytes` of HTML more
    // than the `from` it shows already (at least one more), all but its last stretch (which
    // has no block of its own) and without the block's last line break, or the block's own
    // piece once all fit.
    function partOfCode(piece, from, bytes) {
        const { open, stretches, colours, close } = piece.codeParts;
        let count = from;
        let size = 0;
        while (count < stretches.length - 1 && (count === from || size < bytes)) size += stretches[count++].length;
        if (count >= stretches.length - 1) return { piece, bytes: size };
        const shown = stretches.slice(0, count);
        const closeTags = close.replace(/^\n/, '');
        return {
            piece: { ...piece, html: open + shown.join('') + closeTags, codeParts: { open, stretches: shown, colours: colours.slice(0, count), close: closeTags }, partOf: piece.token, itemsShown: count },
            bytes: size,
        };
    }

    // Lexes about `bytes` more of the text of `index`: returns the index grown, whether it
    // got there before `until`, and the inline lexing that leaves to do (a step for each
    // window, in order). A window that takes longer (a long list: its block lexing, grown
    // window by window, and the inline lexing of its items) is taken up where it was left in
    // the next slice; nothing of it is shown before all of it is lexed. The inline parts of
    // a window are lexed ahead into the memo from the in-link state the text before it
    // leaves: that of the last block of `index`, whose inline lexing is done, and after it
    // that of the windows lexed ahead here.
    function lexMore(index, bytes, until = Infinity) {
        const inline = [];
        const last = index.tokens.at(-1);
        let inLink = last !== undefined && inlineState.of(last).inLinkAfter;
        const target = Math.min(index.text.length, index.lexedEnd + bytes);
        while (index.lexedEnd < target) {
            let window = lexing.window;
            if (!window) {
                window = blockIndex.lexWindow(index.text, index.lexedEnd, lexing.windowSize, until);
                if (!window.tokens) {
                    lexing = { windowSize: window.retryWith };
                    return { index, reached: false, inline };
                }
                lexing = { window };
            }
            const inLinkAfter = timed('inline', () => inlineState.lexAhead(window, inLink, until));
            if (inLinkAfter === undefined) return { index, reached: false, inline };
            inLink = inLinkAfter;
            lexing = {};
            const firstNew = index.tokens.length;
            index = blockIndex.extend(index, window);
            inline.push({ tokens: index.tokens, jobs: window.jobs, from: firstNew, to: index.tokens.length });
            listsToRender.push(...window.tokens.filter((token) => token.type === 'list' && token.raw.length > listInPartsFrom));
        }
        if (index.lexedEnd >= index.text.length) inline.push(finishLexing(index));
        return { index, reached: true, inline };
    }

    // Once the text is lexed to its end, its links are its definitions' own: the step that
    // puts them in force, which lexes again the blocks that looked up a label whose link
    // differs.
    function finishLexing(index) {
        lexing = null;
        return { tokens: index.tokens, links: linkDefinitions.linksOf(index.tokens) };
    }

    // Renders the items of the long lists lexed (walked first, as htmlOf does), item by item,
    // as far as `until` allows, so that no slice renders a long list in one go; says whether
    // all are done. (Rendering a list of a few hundred items takes 20 to 60 ms in WebKitGTK.)
    function renderListsAhead(until) {
        const progress = { rendered: 0 };
        while (listsToRender.length) {
            if (!htmlPieces.renderItemsAhead(listsToRender[0], until, progress)) return false;
            listsToRender.shift();
        }
        return true;
    }

    return {
        start,
        lexFirstScreen,
        edited,
        firstPart,
        slice,
        sliceToShow,
        sliceShown,
        stop,
        sliceBudget,
        // The text is still being lexed on.
        get lexing() { return lexing !== null; },
        // The preview does not show the whole text yet.
        get pending() { return lexing !== null || behind || htmlPieces.colourOwed; },
        // A window is lexed (a long list, say) and its inline parts are being lexed ahead.
        get lexingAhead() { return Boolean(lexing?.window); },
        // A long list is lexed and its items are being rendered ahead.
        get renderingAhead() { return listsToRender.length > 0; },
    };
}
