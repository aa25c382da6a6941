// The live preview engine: keeps a container equal, node for node, to the whole pipeline's
// render of a text (marked, then the page's sanitiser), while doing only the work an edit
// needs. The page (main.js) makes one with createLivePreview; it is made of its parts in
// live-preview/: marked's rules tuned (marked-tuning.js), link
// definitions (link-definitions.js), the block index (block-index.js), the inline state
// of each block (inline-state.js), the HTML of blocks grouped into pieces (pieces.js) and
// the preview's nodes (preview-nodes.js, which draws them through slot-boxes.js), filling
// in a long text (filling.js) and where each block shown comes from (block-places.js).
// What stays here, the only code that changes what is shown: choosing how to lex an edit,
// putting the links and the inline lexing each lexing hands back into force (updateInline),
// handing the pieces to the preview's nodes, running the filling's slices, and the whole
// pipeline where nothing else applies. An update goes one way: the block index, its inline
// lexing, the pieces, the preview's nodes; the filling only says how much of that a slice
// does and which pieces it shows. `onShown` hears of every change of what is shown.
//
// How the work is kept small:
//  1. Block lexing. The block index lexes a text in windows of a few kilobytes, and an
//     edit from a free boundary before it to the first free boundary after it where old
//     and new tokens meet again (see block-index.js).
//  2. Inline lexing. What a block's inline lexing depends on outside the block is the
//     document's link definitions and marked's in-link state, carried from block to block.
//     Each block remembers the state it started and ended with and the labels it looked up;
//     blocks are lexed again when either changes, and only then.
//  3. HTML. marked renders a token list token by token, so each top-level token's HTML is
//     kept. Blocks without raw HTML are independent pieces; raw HTML is grouped with the
//     blocks after it until the group leaves nothing open (checked by parsing it with a
//     marker behind it). Each piece is sanitised on its own, and an update replaces only the
//     pieces whose HTML changed, so the engine lays out only those; in a raw HTML group left
//     open around Markdown blocks (a <details>), only the blocks that changed, a list by its
//     items and code by its stretches, as on their own.
//  4. A long new text (opening a file, a huge paste) is shown from the top at once and
//     filled in below in short slices in idle time, so the window stays responsive; until
//     it is complete, `pending` is true.
// Whatever this reasoning does not cover takes the whole pipeline.
//
// The state behind what is shown, and who writes it (everyone else only reads):
//   the block index (text, tokens, starts, definitions)  made by block-index.js only (whole,
//                            relexed around an edit, one token replaced, extended, cut); the
//                            engine keeps the current one (`index`), set by show, by a fill
//                            slice and by showWhole
//   each block's inline tokens and in-link state         the engine's updateInline only,
//                            through inline-state.js (lexed in order), from the steps each
//                            lexing hands back (an edit relexed, a whole text, the filling's
//                            start, slices and edits; a line typed in a paragraph as it is)
//   the links in force       the engine's updateInline only, from the same steps: the text's
//                            own, or while a long text is lexed on, those the filling found
//                            ahead
//   each block's HTML        pieces.js, made again for the blocks inline-state lexed again
//   the preview's children   preview-nodes.js (drawn through slot-boxes.js), handed the
//                            pieces by the engine only (those the filling picks while a
//                            long text is filled in)
//   how far a long text is filled in                     filling.js
//   where the blocks shown come from in the text         block-places.js, worked out from
//                            the index and the pieces shown when asked (`places`)
// An edit reaches the engine as a change (text-changes.js), which says where the text
// changed; the engine compares texts only where it was not given one.
import { marked } from './outside-components.js';
import { createBlockIndex } from './live-preview/block-index.js';
import { createBlockPlaces } from './live-preview/block-places.js';
import { createFilling } from './live-preview/filling.js';
import { createInlineState } from './live-preview/inline-state.js';
import { createLinkDefinitions } from './live-preview/link-definitions.js';
import { createPieces } from './live-preview/pieces.js';
import { createPreviewNodes } from './live-preview/preview-nodes.js';

export function createLivePreview(container, { sanitize, renderWhole, onRenderFailure = () => {}, onShown = () => {} }) {
    const fillTaskMs = 30;              // most of an idle period given to slices in one go (the
                                        // frame drawn after them takes its part of 50 ms too)
    const fillTaskWithoutDeadline = 16; // the same where the engine tells no idle deadline: a frame
    const progressiveFrom = 16384;      // new text from this size on is filled in progressively

    // How updates went, for the tests and the benchmark.
    const stats = { relexed: 0, bytesLexed: 0, bytesParsed: 0, itemsRendered: 0, lexedWhole: 0, renderedWhole: 0, filled: 0, piecesRendered: 0, piecesRefilled: 0, listsPatched: 0, linesPatched: 0, blocksPatched: 0, blocksInlined: 0, slices: 0,
        ms: { blocks: 0, inline: 0, pieces: 0, sanitize: 0, ahead: 0, layout: 0 } };
    const timed = (phase, work) => {
        const started = performance.now();
        try {
            return work();
        } finally {
            stats.ms[phase] += performance.now() - started;
        }
    };
    const linkDefinitions = createLinkDefinitions(marked);
    const blockIndex = createBlockIndex(marked, linkDefinitions, { stats, timed });
    // The links the blocks are lexed with are the text's own, or while a long text is lexed
    // on, those found ahead; updateInline alone sets them and lexes blocks. A block lexed
    // again loses the HTML kept for it.
    const inlineState = createInlineState(marked, { stats, timed });
    const htmlPieces = createPieces(marked, { stats, inlineState, inlineListsOf: blockIndex.inlineListsOf });
    const previewNodes = createPreviewNodes(container, { sanitize, htmlPieces, stats, timed });
    const filler = createFilling({ blockIndex, inlineState, htmlPieces, linkDefinitions, stats, timed, codeOnScreen: previewNodes.codeOnScreen });
    const blockPlaces = createBlockPlaces();

    // What the preview shows: the block index of its text (see block-index.js), or null after
    // the whole pipeline rendered it. Written by show, by a fill slice and by showWhole.
    let index = null;
    let fillHandle;             // the idle callback that fills in more, if one is due
    const completeWaiters = [];

    // Shows nextText. `change`, where given, is what changed from the text shown to it
    // ({ at, removed, inserted, before, after }: see text-changes.js); without it, or where
    // it starts from another text, the two texts are compared.
    function show(nextText, change = null) {
        const intact = previewNodes.intact();
        if (nextText === index?.text && intact) return;
        try {
            beginWork();
            const edit = index && change?.before === index.text && change.after === nextText
                ? blockIndex.editOfChange(change)
                : null;
            const { index: next, startsFilling = false, lineEdit = null } = lexFor(nextText, edit);
            index = next;
            if (edit) colourWhereTyped(change);
            const all = timed('pieces', () => htmlPieces.split(index.tokens, { lineEdit }));
            // A new long text shows its first screenful, the rest comes in slices.
            previewNodes.show(filler.firstPart(previewNodes.shown, all, { starting: startsFilling }));
            if (filler.pending) scheduleFill();
            else stopFilling();
        } catch (error) {
            console.error('preview: rendering the whole document instead', error);
            showWhole(nextText);
        }
        onShown();
    }

    // Long code still being coloured from the top colours the stretch typed in first. The
    // code of a fenced block starts on the line after its opening fence.
    function colourWhereTyped(change) {
        if (!index.starts) return;
        const at = change.at + change.inserted.length;
        const k = blockIndex.tokenAt(index.starts, at);
        const token = index.tokens[k];
        if (token?.type === 'code') htmlPieces.colourAt(token, at - index.starts[k] - (token.raw.indexOf('\n') + 1));
    }

    // A renderer and an inline lexer for one piece of work, the lexer reading the links in force.
    function beginWork() {
        htmlPieces.begin();
        inlineState.begin();
    }

    // The ways to lex nextText after the text shown, in order. Each takes nextText and the
    // edit from the text shown (blockIndex.editOf's form, or null: then the strategy finds it)
    // and returns { index, startsFilling, lineEdit } (the index of nextText, its inline
    // lexing done as far as it is lexed; the one line edited in a paragraph, for the preview's
    // nodes), or null where it does not apply; the last always applies.
    const strategies = [
        editInsideLine,     // typing inside a plain line of a paragraph: nothing relexed
        relexAroundEdit,    // from a free boundary before the edit to one after it
        fillLongText,       // a long new text, shown from the top and filled in after
        lexWholeText,
    ];

    function lexFor(nextText, edit) {
        for (const strategy of strategies) {
            const result = strategy(nextText, edit);
            if (result) return result;
        }
        throw new Error('no way to lex the text');
    }

    function relexAroundEdit(nextText, edit) {
        if (!index) return null;
        const lexingOn = filler.lexing;
        const relexed = blockIndex.relex(index, nextText, { longEdit: progressiveFrom, edit });
        if (!relexed) return null;
        // A long paste is filled in from the first block it changed.
        if (relexed.fillFrom !== undefined) return startFilling(index, nextText, relexed.fillFrom);
        stats.relexed++;
        const next = relexed.index;
        // While a text is lexed on, its links stay those found ahead until it is done.
        const linksChange = !lexingOn && relexed.definitionsChanged;
        updateInline({
            tokens: next.tokens,
            jobs: relexed.jobs,
            from: relexed.restart,
            to: relexed.restart + relexed.count,
            links: linksChange ? linkDefinitions.linksOf(next.tokens) : null,
        });
        if (!lexingOn) return { index: next };
        const edited = filler.edited(next);
        updateInline(...edited.inline);
        return { index: edited.index };
    }

    function fillLongText(nextText) {
        if (nextText.length < progressiveFrom || nextText.includes('\r')) return null;
        return startFilling(null, nextText, 0);
    }

    // Filling in nextText after the first `restart` tokens of `from`: the part kept is lexed
    // again with the links found ahead before the first screenful is lexed after it.
    function startFilling(from, nextText, restart) {
        const started = filler.start(from, nextText, restart);
        updateInline(...started.inline);
        const first = filler.lexFirstScreen(started.index);
        updateInline(...first.inline);
        return { index: first.index, startsFilling: true };
    }

    function lexWholeText(nextText) {
        stopFilling();
        stats.lexedWhole++;
        const whole = blockIndex.lexWhole(nextText);
        updateInline({
            tokens: whole.index.tokens,
            jobs: whole.jobs,
            from: 0,
            to: whole.index.tokens.length,
            links: linkDefinitions.linksOf(whole.index.tokens),
        });
        return { index: whole.index };
    }

    // The one writer of the links in force and of each block's inline state. Each lexing
    // (a strategy here, the filling's start, slices and edits) hands back what it leaves to
    // do there, as steps taken in order:
    //   { tokens, jobs, from, to, links }  the inline work of the fresh tokens taken (jobs, see
    //                                      block-index.js); `links`, where given, in force from
    //                                      now on; tokens[from, to) lexed as fresh, and then the
    //                                      blocks inlineFrom finds need it (all blocks that
    //                                      looked up a label whose link changed)
    //   { token, inline }                  a block whose inline state is known as it is (a line
    //                                      typed in a paragraph)
    function updateInline(...steps) {
        for (const step of steps) {
            if (step.inline) {
                inlineState.set(step.token, step.inline);
                continue;
            }
            const { tokens, jobs = null, from = tokens.length, to = from, links = null } = step;
            if (jobs) inlineState.adoptJobs(jobs);
            if (links) inlineState.setLinks(links);
            inlineState.inlineFrom(tokens, from, to, links !== null);
        }
    }

    function showWhole(nextText) {
        stats.renderedWhole++;
        stopFilling();
        index = null;
        updateInline({ tokens: [], links: Object.create(null) });
        let content;
        try {
            content = renderWhole(nextText);
        } catch (error) {
            console.error('preview: the text cannot be rendered whole', error);
            content = renderContained(nextText);
            onRenderFailure(error);
        }
        previewNodes.replaceWith(content);
    }

    // What the preview shows of a text the pipeline fails on (blocks nested deeper than the
    // engine's stack allows, say): each stretch between blank lines rendered on its own, and
    // a stretch that fails too shown as its plain text. The page stays usable, and the next
    // edit tries the whole text again.
    function renderContained(nextText) {
        const fragment = document.createDocumentFragment();
        for (const stretch of nextText.split(/\n[ \t]*\n/)) {
            try {
                fragment.append(renderWhole(stretch));
            } catch {
                const plain = document.createElement('pre');
                plain.textContent = stretch;
                fragment.append(plain);
            }
        }
        return fragment;
    }

    // Typing inside a line of a long paragraph (prose written with single line breaks)
    // relexes nothing: where the line holds plain words before and after the edit, the
    // paragraph stays the same paragraph with the same inline tokens but that line's text,
    // and the preview changes that one text node (see patchLine). Plain: it starts with a
    // letter (no block starts there), ends with no blank, and holds none of the characters
    // that start or end anything inline (emphasis, code, links, tags, escapes, entities,
    // bare URLs and addresses), nor a line separator, which marked's "." does not match
    // (so a line holding one can end a heading's or a table's first line); and it is not
    // the paragraph's first line, so what the block before looked at stays the same. What
    // could take the line into a construct begun before it (a tag's attributes, a reference
    // label) starts with "<" or "[" earlier in the paragraph: then, and wherever the line is
    // not a text token of the paragraph itself, the edit takes the usual way.
    const plainLine = /^\p{L}[^\\`*_~[\]<>!&@:|\t\r\u2028\u2029]*$/u;
    const quietLine = (line) => plainLine.test(line) && !/\s$/.test(line) && !/www\./i.test(line);

    function editInsideLine(nextText, edit) {
        if (!index?.starts || filler.lexing) return null;
        const { text, tokens, starts, definitions } = index;
        const { prefix, suffix, delta } = edit ?? blockIndex.editOf(text, nextText);
        const oldEditEnd = text.length - suffix;
        if (text.slice(prefix, oldEditEnd).includes('\n') || nextText.slice(prefix, oldEditEnd + delta).includes('\n')) return null;
        const k = blockIndex.tokenAt(starts, prefix);
        const token = tokens[k];
        if (token?.type !== 'paragraph' || !token.raw.startsWith(token.text) || htmlPieces.holdsRawHtml(token)) return null;
        const lineStart = text.lastIndexOf('\n', prefix - 1) + 1;
        let lineEnd = text.indexOf('\n', oldEditEnd);
        if (lineEnd < 0) lineEnd = text.length;
        if (lineStart <= starts[k] || lineEnd > starts[k] + token.text.length) return null;
        const before = text.slice(lineStart, lineEnd);
        const after = nextText.slice(lineStart, lineEnd + delta);
        if (!quietLine(before) || !quietLine(after)) return null;
        const head = text.slice(starts[k], lineStart);
        if (head.includes('[') || head.includes('<')) return null;
        if (definitions.some((line) => line.at < lineStart && line.reach >= lineStart)) return null;
        const inline = inlineState.of(token);
        const [job] = inline?.jobs ?? [];
        if (inline?.jobs.length !== 1 || job.tokens !== token.tokens || job.src !== token.text || job.before.length) return null;
        // The line's own text token, and the line breaks before it.
        const target = lineStart - starts[k];
        let offset = 0;
        let breaks = 0;
        let at = 0;
        for (; at < token.tokens.length && offset < target; at++) {
            if (token.tokens[at].type === 'br') breaks++;
            offset += token.tokens[at].raw.length;
        }
        const old = token.tokens[at];
        if (offset !== target || old?.type !== 'text' || old.raw !== before || old.text !== before) return null;

        const inlineTokens = token.tokens.slice();
        inlineTokens[at] = { ...old, raw: after, text: after };
        const raw = nextText.slice(starts[k], starts[k] + token.raw.length + delta);
        const next = { ...token, raw, text: raw.slice(0, token.text.length + delta), tokens: inlineTokens };
        updateInline({ token: next, inline: { ...inline, jobs: [{ ...job, src: next.text, tokens: inlineTokens }] } });
        stats.relexed++;
        return {
            index: blockIndex.replaceToken(index, nextText, k, next, prefix, delta),
            lineEdit: { token: next, from: token, breaks, before, after },
        };
    }

    // Filling in a long text: slices run for as long as the engine says it is idle (Blink
    // gives up to 50 ms when nothing else is due), or for about a frame where it does not say.
    const requestIdle = window.requestIdleCallback ? (fn) => window.requestIdleCallback(fn, { timeout: 50 }) : (fn) => setTimeout(fn, 0);
    const cancelIdle = window.cancelIdleCallback ? (handle) => window.cancelIdleCallback(handle) : (handle) => clearTimeout(handle);

    function scheduleFill() {
        if (!filler.pending || fillHandle !== undefined) return;
        fillHandle = requestIdle((deadline) => {
            fillHandle = undefined;
            if (!filler.pending) return;
            const started = performance.now();
            const budget = deadline ? Math.min(fillTaskMs, deadline.timeRemaining()) : fillTaskWithoutDeadline;
            try {
                beginWork();
                // Another slice only where one as long as the last still fits.
                let sliceStart = started;
                let sliceMs = 0;
                do {
                    fillSlice();
                    const now = performance.now();
                    sliceMs = Math.max(filler.sliceBudget, now - sliceStart);
                    sliceStart = now;
                } while (filler.pending && sliceStart - started + sliceMs <= budget);
            } catch (error) {
                console.error('preview: rendering the whole document instead', error);
                showWhole(index.text);
            }
            onShown();
            if (filler.pending) scheduleFill();
            else finishWaiting();
        });
    }

    // A slice's one update: its index, the inline lexing that leaves to do, then the pieces
    // the filling picks to show.
    function fillSlice() {
        const slice = filler.slice(index);
        index = slice.index;
        updateInline(...slice.inline);
        const part = filler.sliceToShow(slice, previewNodes.shown);
        if (!part) return;
        previewNodes.show(part.pieces);
        timed('layout', () => container.getBoundingClientRect());
        filler.sliceShown(part);
    }

    // Filling in stops: the preview shows all of its text.
    function stopFilling() {
        if (fillHandle !== undefined) cancelIdle(fillHandle);
        fillHandle = undefined;
        filler.stop();
        finishWaiting();
    }

    function finishWaiting() {
        while (completeWaiters.length) completeWaiters.shift()();
    }

    // `text` is shown from nothing, as a new text: what the sanitiser makes of the same HTML
    // changed (the document's pictures are served from another folder).
    function renderAgain(text) {
        stopFilling();
        index = null;
        previewNodes.replaceWith(document.createDocumentFragment());
        show(text);
    }

    // Resolves once the preview shows the whole text.
    function whenComplete() {
        return filler.pending ? new Promise((resolve) => completeWaiters.push(resolve)) : Promise.resolve();
    }

    // Where the blocks shown come from in the text (see block-places.js), or null where the
    // preview shows what is not made of pieces.
    function places() {
        return blockPlaces.of(index, previewNodes.intact() ? previewNodes.shown : null);
    }

    return {
        show,
        renderAgain,
        places,
        stats,
        whenComplete,
        get pending() { return filler.pending; },
        get lexingAhead() { return filler.lexingAhead; },
        get renderingAhead() { return filler.renderingAhead; },
    };
}
