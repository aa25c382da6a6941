// The live preview engine: keeps a container equal, node for node, to the whole pipeline's
// render of a text (marked, then the page's sanitiser), while doing only the work an edit
// needs. Loaded before the page's own script, which makes one with createLivePreview, and
// after its parts in live-preview/: marked's rules tuned (marked-tuning.js), link
// definitions (link-definitions.js), the block index (block-index.js), the inline state
// of each block (inline-state.js), the HTML of blocks grouped into pieces (pieces.js) and
// the boxes the preview's children are drawn through (slot-boxes.js). What stays here:
// choosing how to lex an edit, putting pieces into the preview (and patching one in
// place), and filling in a long text.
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
//     pieces whose HTML changed, so the engine lays out only those.
//  4. A long new text (opening a file, a huge paste) is shown from the top at once and
//     filled in below in short slices in idle time, so the window stays responsive; until
//     it is complete, `pending` is true.
// Whatever this reasoning does not cover takes the whole pipeline.
'use strict';

function createLivePreview(container, { sanitize, renderWhole, onRenderFailure = () => {} }) {
    const sliceBudget = 8;              // ms of work per idle slice while filling in
    const fillTaskMs = 30;              // most of an idle period given to slices in one go (the
                                        // frame drawn after them takes its part of 50 ms too)
    const fillTaskWithoutDeadline = 16; // the same where the engine tells no idle deadline: a frame
    const sliceBytes = [1024, 16384];   // text filled in per slice: at least, at most
    const listInPartsFrom = 4096;       // a list with more text than this is filled in part by part
    const firstScreenBytes = 6144;      // text shown at once before filling in the rest (a screenful and more)
    const progressiveFrom = 16384;      // new text from this size on is filled in progressively

    const lineEdits = new WeakMap();    // paragraph token → the one line edited in it (see editInsideLine)
    const containerPlaces = new Map();  // see containerAfter

    // What the preview shows now.
    let index = null;           // the block index of its text (see block-index.js), or null
                                // after the whole pipeline rendered it
    let pieces = null;          // [{ html, plain, nodes }] in the preview's order
    let filling = null;         // while a long text is lexed on: { window, windowSize } of the
                                // window under way, if one is; else null
    let fillCost = 2;           // ms of work per KB of text filled in, as lately seen
    let behind = false;         // while filling in: the preview shows less than is lexed
    let fillHandle;             // the idle callback that fills in more, if one is due
    let listsToRender = [];     // while filling in: long lists lexed, whose items are rendered ahead

    const slotBoxes = createSlotBoxes(container);
    // Children put into the preview by anyone else would not be drawn: draw them all.
    const outsideChanges = new MutationObserver(() => {
        pieces = null;
        slotBoxes.drawNodes([...container.childNodes]);
    });
    outsideChanges.observe(container, { childList: true });
    // How updates went, for the tests and the benchmark.
    const stats = { relexed: 0, bytesLexed: 0, bytesParsed: 0, itemsRendered: 0, lexedWhole: 0, renderedWhole: 0, filled: 0, piecesRendered: 0, listsPatched: 0, linesPatched: 0, blocksPatched: 0, blocksInlined: 0, slices: 0,
        ms: { blocks: 0, inline: 0, pieces: 0, sanitize: 0, ahead: 0, layout: 0 } };
    const timed = (phase, work) => {
        const started = performance.now();
        try {
            return work();
        } finally {
            stats.ms[phase] += performance.now() - started;
        }
    };
    const completeWaiters = [];
    const linkDefinitions = createLinkDefinitions(marked);
    const blockIndex = createBlockIndex(marked, linkDefinitions, { stats, timed });
    // The links the blocks are lexed with are the text's own, or while a long text is lexed
    // on, those found ahead (linksAhead). A block lexed again loses the HTML kept for it.
    const inlineState = createInlineState(marked, { stats, timed, forget: (token) => htmlPieces.forget(token) });
    const htmlPieces = createPieces(marked, { stats, inlineWorkOf: (token) => inlineState.of(token)?.jobs ?? [], inlineListsOf: blockIndex.inlineListsOf });
    const { htmlOf, holdsRawHtml, pieceEnd, blockContainers } = htmlPieces;

    function show(nextText) {
        if (outsideChanges.takeRecords().length) pieces = null;
        if (nextText === index?.text && pieces) return;
        try {
            beginWork();
            const { startsFilling } = lexFor(nextText);
            const next = timed('pieces', () => htmlPieces.split(index.tokens));
            // A new long text shows its first screenful, the rest comes in slices.
            const part = startsFilling ? partToShow(next, firstScreenBytes) : { shown: next, complete: true };
            showPieces(part.shown);
            behind = !part.complete;
            if (filling || behind) scheduleFill();
            else {
                stopFilling();
                finishWaiting();
            }
        } catch (error) {
            console.error('preview: rendering the whole document instead', error);
            showWhole(nextText);
        }
        outsideChanges.takeRecords();
    }

    // A renderer and an inline lexer for one piece of work, the lexer reading the links in force.
    function beginWork() {
        htmlPieces.begin();
        inlineState.begin();
    }

    // Makes the index of nextText the one shown, its inline lexing done, by the first of
    // these that applies: typing inside a plain line of a paragraph; relexing around the
    // edit; filling in a long new text (or a long paste) from the top (or from the edit);
    // lexing the whole text. Says whether filling in started.
    function lexFor(nextText) {
        const lexingOn = filling !== null;
        const inLine = index?.starts && !lexingOn ? editInsideLine(nextText) : null;
        if (inLine) {
            stats.relexed++;
            index = inLine;
            return { startsFilling: false };
        }
        const relexed = index ? blockIndex.relex(index, nextText, { longEdit: progressiveFrom }) : null;
        if (relexed?.fillFrom !== undefined) return startFilling(nextText, relexed.fillFrom);
        if (relexed) {
            stats.relexed++;
            inlineState.adoptJobs(relexed.jobs);
            index = relexed.index;
            // While a text is lexed on, its links stay those found ahead until it is done.
            const linksChange = !lexingOn && relexed.definitionsChanged;
            if (linksChange) inlineState.setLinks(linkDefinitions.linksOf(index.tokens));
            inlineState.inlineFrom(index.tokens, relexed.restart, relexed.restart + relexed.count, linksChange);
            if (lexingOn) {
                // A window lexed ahead was of the old text.
                filling = {};
                if (index.lexedEnd >= index.text.length) finishLexing();
            }
            return { startsFilling: false };
        }
        if (nextText.length >= progressiveFrom && !nextText.includes('\r')) return startFilling(nextText, 0);
        stopFilling();
        stats.lexedWhole++;
        const whole = blockIndex.lexWhole(nextText);
        inlineState.adoptJobs(whole.jobs);
        index = whole.index;
        inlineState.setLinks(linkDefinitions.linksOf(index.tokens));
        inlineState.inlineFrom(index.tokens, 0, index.tokens.length, false);
        return { startsFilling: false };
    }

    function showWhole(nextText) {
        stats.renderedWhole++;
        stopFilling();
        index = pieces = null;
        inlineState.setLinks(Object.create(null));
        let content;
        try {
            content = renderWhole(nextText);
        } catch (error) {
            console.error('preview: the text cannot be rendered whole', error);
            content = renderContained(nextText);
            onRenderFailure(error);
        }
        container.replaceChildren(content);
        slotBoxes.drawNodes([...container.childNodes]);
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
    // (so a line holding one can end a heading's or a table's first line); and it is not the paragraph's first line, so what the block
    // before looked at stays the same. What could take the line into a construct begun
    // before it (a tag's attributes, a reference label) starts with "<" or "[" earlier in
    // the paragraph: then, and wherever the line is not a text token of the paragraph
    // itself, the edit takes the usual way.
    const plainLine = /^\p{L}[^\\`*_~[\]<>!&@:|\t\r\u2028\u2029]*$/u;
    const quietLine = (line) => plainLine.test(line) && !/\s$/.test(line) && !/www\./i.test(line);

    function editInsideLine(nextText) {
        const { text, tokens, starts, definitions } = index;
        const { prefix, suffix, delta } = blockIndex.editOf(text, nextText);
        const oldEditEnd = text.length - suffix;
        if (text.slice(prefix, oldEditEnd).includes('\n') || nextText.slice(prefix, oldEditEnd + delta).includes('\n')) return null;
        const k = blockIndex.tokenAt(starts, prefix);
        const token = tokens[k];
        if (token?.type !== 'paragraph' || !token.raw.startsWith(token.text) || holdsRawHtml(token)) return null;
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
        inlineState.set(next, { ...inline, jobs: [{ ...job, src: next.text, tokens: inlineTokens }] });
        lineEdits.set(next, { from: token, breaks, before, after });
        const nextTokens = tokens.slice();
        nextTokens[k] = next;
        const nextStarts = starts.slice();
        for (let j = k + 1; j < nextStarts.length; j++) nextStarts[j] += delta;
        const nextDefinitions = definitions.map((line) => (line.at > prefix ? { at: line.at + delta, reach: line.reach + delta } : line));
        return { text: nextText, tokens: nextTokens, starts: nextStarts, definitions: nextDefinitions, lexedEnd: nextText.length };
    }

    // The ways one piece shown (`old`) is changed into the one that takes its place (`next`)
    // in place, in order. Each returns the new piece, its nodes in the preview exactly those
    // the whole render makes, having changed only what differs; or null, having changed
    // nothing, where it cannot be sure of that.
    const patchers = [
        patchLine,      // the text of one line typed in, in a paragraph
        patchList,      // the changed items of a list
        patchInside,    // the changed Markdown blocks inside an element raw HTML left open
    ];

    // How many entries two lists share at their start (head) and, after that, at their end
    // (tail), entries compared by `key`.
    function commonEnds(before, after, key) {
        let head = 0;
        while (head < before.length && head < after.length && key(before[head]) === key(after[head])) head++;
        let tail = 0;
        while (tail < before.length - head && tail < after.length - head
            && key(before[before.length - 1 - tail]) === key(after[after.length - 1 - tail])) tail++;
        return { head, tail };
    }

    // Puts the pieces into the preview, keeping the nodes of unchanged pieces at the
    // start and at the end.
    function showPieces(next) {
        pieces ??= [];
        const { head, tail } = commonEnds(pieces, next, (piece) => piece.html);

        // One piece changed into another: the first patcher that can replaces only what
        // changed in it.
        if (next.length - tail - head === 1 && pieces.length - tail - head === 1) {
            const patched = timed('sanitize', () => {
                for (const patch of patchers) {
                    const result = patch(pieces[head], next[head]);
                    if (result) return result;
                }
                return null;
            });
            if (patched) {
                pieces[head] = patched;
                return;
            }
        }
        const added = timed('sanitize', () => renderPieces(next.slice(head, next.length - tail)));
        stats.piecesRendered += added.length;
        const fragment = document.createDocumentFragment();
        for (const piece of added) fragment.append(...piece.nodes);
        if (head === 0 && tail === 0) {
            container.replaceChildren(fragment);
        } else {
            let before = null;
            for (let k = pieces.length - tail; k < pieces.length && !before; k++) before = pieces[k].nodes[0] ?? null;
            for (const piece of pieces.slice(head, pieces.length - tail)) {
                for (const node of piece.nodes) node.remove();
            }
            container.insertBefore(fragment, before);
        }
        const removed = pieces.length - tail - head;
        pieces = pieces.slice(0, head).concat(added, pieces.slice(pieces.length - tail));
        if (head === 0 && tail === 0) slotBoxes.drawAll(pieces);
        else slotBoxes.drawChanged(pieces, head, removed, added.length);
    }

    // Puts the new text of the one line edited in a paragraph (see editInsideLine) into its
    // text node: the node after as many line breaks of the paragraph itself as the line's
    // token has before it.
    function patchLine(old, next) {
        const edit = next.plain && lineEdits.get(next.token);
        if (!edit || !old.plain || old.token !== edit.from) return null;
        const paragraph = old.nodes[0];
        if (paragraph?.localName !== 'p') return null;
        let node = paragraph.firstChild;
        for (let seen = 0; node && seen < edit.breaks; node = node.nextSibling) {
            if (node.localName === 'br') seen++;
        }
        if (node?.nodeType !== Node.TEXT_NODE || node.data !== edit.before) return null;
        node.data = edit.after;
        stats.linesPatched++;
        return { ...next, nodes: old.nodes };
    }

    // Replaces the changed items of a list shown (`old`) by those of the list that takes its
    // place (`next`), both without raw HTML, and returns the piece for it; or null where the
    // lists differ otherwise. marked writes a list as its opening tag, each item's HTML and
    // its closing tag; the parser makes each item one element followed by a line break.
    function patchList(old, next) {
        if (!old.plain || !next.plain || old.token?.type !== 'list' || next.token?.type !== 'list') return null;
        const [oldOpen, oldItems, oldClose] = old.parts ?? htmlPieces.listParts(old.token);
        const [open, items, close] = next.parts ?? htmlPieces.listParts(next.token);
        if (open !== oldOpen || oldOpen + oldItems.join('') + oldClose !== old.html || open + items.join('') + close !== next.html) return null;
        const list = old.nodes[0];
        if (list?.nodeType !== Node.ELEMENT_NODE || list.childNodes.length !== 1 + 2 * oldItems.length) return null;
        const { head, tail } = commonEnds(oldItems, items, (item) => item);
        const fresh = sanitize(open + items.slice(head, items.length - tail).join('') + close).firstChild;
        const count = items.length - tail - head;
        if (fresh?.nodeType !== Node.ELEMENT_NODE || fresh.localName !== list.localName || fresh.childNodes.length !== 1 + 2 * count) return null;
        const before = list.childNodes[1 + 2 * (oldItems.length - tail)] ?? null;
        const gone = [...list.childNodes].slice(1 + 2 * head, 1 + 2 * (oldItems.length - tail));
        for (const node of gone) node.remove();
        list.insertBefore(fragmentOf([...fresh.childNodes].slice(1)), before);
        stats.listsPatched++;
        return { ...next, nodes: old.nodes };
    }

    // Replaces the changed Markdown blocks of a raw HTML group shown (`old`) by those of the
    // group that takes its place (`next`), where the blocks before them leave the parser
    // inside such containers only, and the nodes shown are exactly the blocks' own (the
    // parser joins a block's closing line break with text that raw HTML after it starts
    // with); or returns null.
    function patchInside(old, next) {
        if (old.plain || next.plain || !old.blocks || !next.blocks) return null;
        const before = old.blocks;
        const after = next.blocks;
        const { head, tail } = commonEnds(before, after, (block) => block.html);
        const removed = before.slice(head, before.length - tail);
        const added = after.slice(head, after.length - tail);
        if (head === 0 || [...removed, ...added].some((block) => block.raw || block.html === '')) return null;
        const place = placeAfter(before, head);
        if (!place) return null;
        // The container in the preview, found by the same path.
        let container = old.nodes[place.path[0]];
        for (const index of place.path.slice(1)) container = container?.childNodes[index];
        if (container?.localName !== place.name) return null;
        // The block before the change is where the count says.
        const previous = before[head - 1];
        if (!previous.raw && nodeCount(previous.html) > 0) {
            const element = container.childNodes[place.children - nodeCount(previous.html)];
            if (element?.localName !== /^<([a-z][a-z0-9]*)/.exec(previous.html)?.[1]) return null;
        }
        const gone = [];
        for (const block of removed) {
            const [element, lineBreak] = [container.childNodes[place.children + gone.length], container.childNodes[place.children + gone.length + 1]];
            if (element?.nodeType !== Node.ELEMENT_NODE) return null;
            gone.push(element);
            if (nodeCount(block.html) === 2) {
                if (lineBreak?.nodeType !== Node.TEXT_NODE || lineBreak.data !== '\n') return null;
                gone.push(lineBreak);
            }
        }
        const following = container.childNodes[place.children + gone.length] ?? null;
        // One list changed into another: only its changed items, as at the top.
        if (removed.length === 1 && added.length === 1 && removed[0].token.type === 'list' && added[0].token.type === 'list') {
            const listPiece = (block, nodes) => ({ html: block.html, plain: true, token: block.token, tokens: [block.token], nodes });
            if (patchList(listPiece(removed[0], gone), listPiece(added[0], null))) {
                stats.blocksPatched++;
                return { ...next, nodes: old.nodes };
            }
        }
        const fresh = added.length ? renderPlainRun(added.map((block) => ({ html: block.html, plain: true, token: block.token, tokens: [block.token] }))) : [];
        const nodes = fresh.flatMap((piece) => piece.nodes);
        if (nodes.length !== added.reduce((n, block) => n + nodeCount(block.html), 0)) return null;
        // A line break put before text would be one text node with it in the whole render.
        if (following?.nodeType === Node.TEXT_NODE && nodes.at(-1)?.nodeType === Node.TEXT_NODE) return null;
        if (!refillInPlace(gone, nodes)) {
            for (const node of gone) node.remove();
            container.insertBefore(fragmentOf(nodes), following);
        }
        stats.blocksPatched++;
        return { ...next, nodes: old.nodes };
    }

    // Gives the nodes shown (`gone`) the contents of new ones of the same kind, name and
    // attributes, one for one, and says whether it could. Adding or removing a child of an
    // element with slots (a <details>) makes the engine assign and lay out all its children
    // again: WebKitGTK takes 30-40 ms for a few thousand, changing a child's contents 2-3 ms.
    function refillInPlace(gone, nodes) {
        if (gone.length !== nodes.length || !gone.every((node, k) => sameShell(node, nodes[k]))) return false;
        gone.forEach((node, k) => {
            if (node.nodeType === Node.ELEMENT_NODE) node.replaceChildren(...nodes[k].childNodes);
            else if (node.data !== nodes[k].data) node.data = nodes[k].data;
        });
        return true;
    }

    function sameShell(a, b) {
        if (a.nodeType !== b.nodeType) return false;
        if (a.nodeType === Node.TEXT_NODE) return true;
        if (a.nodeType !== Node.ELEMENT_NODE || a.namespaceURI !== b.namespaceURI || a.localName !== b.localName
            || a.attributes.length !== b.attributes.length) return false;
        for (let k = 0; k < a.attributes.length; k++) {
            const [x, y] = [a.attributes[k], b.attributes[k]];
            if (x.namespaceURI !== y.namespaceURI || x.name !== y.name || x.value !== y.value) return false;
        }
        return true;
    }

    // Nodes a top-level block without raw HTML makes of its HTML: its element, and a line
    // break after it when its HTML ends with one.
    function nodeCount(html) {
        return html === '' ? 0 : html.endsWith('\n') ? 2 : 1;
    }

    // Where the first `count` tokens of a raw HTML group leave the parser (see
    // containerAfter). Markdown blocks after the last raw HTML only add their nodes to the
    // innermost container, so the place is worked out up to that raw HTML alone, and kept
    // while blocks after it are edited.
    function placeAfter(blocks, count) {
        let last = count - 1;
        while (last >= 0 && !blocks[last].raw) last--;
        if (last < 0) return null;
        const place = containerAfter(blocks.slice(0, last + 1).map((block) => block.html).join(''));
        if (!place) return null;
        let children = place.children;
        for (let k = last + 1; k < count; k++) children += nodeCount(blocks[k].html);
        return { ...place, children };
    }

    // Where the sanitised `html` leaves the parser: inside block containers only, with
    // nothing else open (no formatting element either), then the path of child indices
    // from the top to the innermost one, its name and how many children it has there; else
    // null. Worked out on the sanitised nodes, which are what the preview holds (the
    // sanitiser drops comments, for one), and kept for the next keystroke in the same block.
    function containerAfter(html) {
        if (containerPlaces.has(html)) return containerPlaces.get(html);
        const top = sanitize(html + pieceEnd);
        const marker = lastTextOf(top);
        let place = null;
        if (marker?.data.endsWith(pieceEnd) && marker.parentNode !== top) {
            const path = [];
            let element = marker.parentNode;
            const name = element.localName;
            // Text before the marker (a block's closing line break) joined it here, and is a
            // node of its own in the preview, where the next block starts with an element.
            const children = element.childNodes.length - (marker.data === pieceEnd ? 1 : 0);
            while (element && element !== top && blockContainers.has(element.localName) && element.parentNode.lastChild === element) {
                path.unshift([...element.parentNode.childNodes].indexOf(element));
                element = element.parentNode;
            }
            if (element === top) place = { path, name, children };
        }
        if (containerPlaces.size >= 64) containerPlaces.clear();
        containerPlaces.set(html, place);
        return place;
    }

    function lastTextOf(node) {
        let last = node.lastChild;
        while (last && last.nodeType === Node.ELEMENT_NODE) last = last.lastChild;
        return last?.nodeType === Node.TEXT_NODE ? last : null;
    }

    function fragmentOf(nodes) {
        const fragment = document.createDocumentFragment();
        fragment.append(...nodes);
        return fragment;
    }

    // Sanitises pieces into nodes: runs of plain pieces together, each of which is one
    // element followed by a line break when its HTML ends with one.
    function renderPieces(list) {
        const result = [];
        let run = [];
        const flushRun = () => {
            if (run.length) result.push(...renderPlainRun(run));
            run = [];
        };
        for (const piece of list) {
            if (piece.plain) {
                run.push(piece);
                continue;
            }
            flushRun();
            result.push({ ...piece, nodes: [...sanitize(piece.html).childNodes] });
        }
        flushRun();
        return result;
    }

    function renderPlainRun(run) {
        const oneByOne = () => run.map((p) => ({ ...p, nodes: [...sanitize(p.html).childNodes] }));
        const nodes = [...sanitize(run.map((p) => p.html).join('')).childNodes];
        const result = [];
        let n = 0;
        for (const piece of run) {
            const count = piece.html.endsWith('\n') ? 2 : 1;
            const own = nodes.slice(n, n + count);
            n += count;
            const shaped = own[0]?.nodeType === Node.ELEMENT_NODE
                && (count === 1 || (own[1]?.nodeType === Node.TEXT_NODE && own[1].data === '\n'));
            if (!shaped) return oneByOne();
            result.push({ ...piece, nodes: own });
        }
        return n === nodes.length ? result : oneByOne();
    }

    // Filling in a long new text.
    //
    // The text is lexed window by window from the top (or from the first block an edit
    // changed); what is lexed is shown. Until the end is lexed, the links are those of the
    // lines that read as link definitions on their own; once it is, the blocks that looked
    // up a label whose link differs are lexed again.

    // Starts filling in nextText after the first `restart` tokens of the index shown, and
    // lexes its first screenful.
    function startFilling(nextText, restart) {
        stopFilling();
        stats.filled++;
        index = blockIndex.cut(index, nextText, restart);
        inlineState.setLinks(timed('ahead', () => linkDefinitions.linksAhead(nextText)));
        filling = {};
        inlineState.inlineFrom(index.tokens, index.tokens.length, index.tokens.length, true);
        lexMore(firstScreenBytes);
        return { startsFilling: true };
    }

    // Once a long text is lexed to its end, its links are its definitions' own: the blocks
    // that looked up a label whose link differs are lexed again.
    function finishLexing() {
        filling = null;
        inlineState.setLinks(linkDefinitions.linksOf(index.tokens));
        inlineState.inlineFrom(index.tokens, index.tokens.length, index.tokens.length, true);
    }

    function stopFilling() {
        if (fillHandle !== undefined) cancelIdle(fillHandle);
        fillHandle = undefined;
        filling = null;
        behind = false;
        listsToRender = [];
    }

    const requestIdle = window.requestIdleCallback ? (fn) => window.requestIdleCallback(fn, { timeout: 50 }) : (fn) => setTimeout(fn, 0);
    const cancelIdle = window.cancelIdleCallback ? (handle) => window.cancelIdleCallback(handle) : (handle) => clearTimeout(handle);

    // Fills in slices for as long as the engine says it is idle (Blink gives up to 50 ms
    // when nothing else is due), or for about a frame where it does not say.
    function scheduleFill() {
        if ((!filling && !behind) || fillHandle !== undefined) return;
        fillHandle = requestIdle((deadline) => {
            fillHandle = undefined;
            if (!filling && !behind) return;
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
                    sliceMs = Math.max(sliceBudget, now - sliceStart);
                    sliceStart = now;
                } while ((filling || behind) && sliceStart - started + sliceMs <= budget);
            } catch (error) {
                console.error('preview: rendering the whole document instead', error);
                showWhole(index.text);
            }
            outsideChanges.takeRecords();
            if (filling || behind) scheduleFill();
            else finishWaiting();
        });
    }

    // A slice lexes, renders, sanitises and lays out as much text as the last ones did in
    // its budget: lexing is cheap next to the rest, so a slice bounded by lexing time alone
    // would take many times its budget. What is lexed but not shown yet (a long list, shown
    // part by part) goes first.
    function fillSlice() {
        const started = performance.now();
        const [least, most] = sliceBytes;
        const bytes = Math.min(most, Math.max(least, Math.round(1024 * sliceBudget / fillCost)));
        stats.slices++;
        const lexedBefore = index.tokens.length;
        // Lists lexed before and still being rendered go first; nothing more is lexed meanwhile.
        if (!behind && !listsToRender.length && !lexMore(bytes, started + sliceBudget) && index.tokens.length === lexedBefore) return;
        if (index.tokens.length > lexedBefore) behind = true;
        if (!timed('pieces', () => renderListsAhead(started + sliceBudget))) return;
        const part = partToShow(timed('pieces', () => htmlPieces.split(index.tokens)), bytes);
        showPieces(part.shown);
        behind = !part.complete;
        timed('layout', () => container.getBoundingClientRect());
        // Text costs more in some parts than in others: a dearer slice counts at once, a
        // cheaper one by halves.
        const cost = (performance.now() - started) / Math.max(1, part.bytes / 1024);
        fillCost = cost > fillCost ? cost : (cost + fillCost) / 2;
    }

    // What a slice shows of `next`, the pieces of all that is lexed: the pieces that cover
    // what is shown already (changed ones among them are replaced in place), then new ones
    // up to about `bytes` of text, of a long list only its first items (and in the next
    // slices more of them). Returns { shown, complete, bytes }.
    function partToShow(next, bytes) {
        const before = pieces ?? [];
        const last = before.at(-1);
        let shownTo = 0;
        while (shownTo < before.length && shownTo < next.length && before[shownTo].html === next[shownTo].html) shownTo++;
        if (last) {
            const lastToken = last.partOf ?? last.tokens.at(-1);
            const at = next.findIndex((piece) => piece.tokens.includes(lastToken));
            if (at >= 0) shownTo = Math.max(shownTo, last.partOf ? at : at + 1);
        }
        const shown = next.slice(0, shownTo);
        let left = bytes;
        for (let k = shownTo; k < next.length; k++) {
            const piece = next[k];
            const size = piece.tokens.reduce((sum, token) => sum + token.raw.length, 0);
            const itemsShown = k === shownTo && piece.plain && last?.partOf === piece.token ? last.itemsShown : 0;
            if (piece.plain && piece.token.type === 'list' && (itemsShown > 0 || size > Math.max(left, listInPartsFrom))) {
                // A list grown by more items is patched in place when it is the one change.
                const part = partOfList(piece, itemsShown, left);
                shown.push(part.piece);
                return { shown, complete: part.piece === piece && k === next.length - 1, bytes: bytes - left + part.bytes };
            }
            shown.push(piece);
            left -= size;
            if (left <= 0) return { shown, complete: k === next.length - 1, bytes: bytes - left };
        }
        return { shown, complete: true, bytes: bytes - left };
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

    // Lexes about `bytes` more of the text being filled in, and says whether it got there
    // before `until`. A window that takes longer (a long list: its block lexing, grown window
    // by window, and the inline lexing of its items) is taken up where it was left in the
    // next slice; nothing of it is shown before all of it is lexed.
    function lexMore(bytes, until = Infinity) {
        const target = Math.min(index.text.length, index.lexedEnd + bytes);
        while (index.lexedEnd < target) {
            let window = filling.window;
            if (!window) {
                window = blockIndex.lexWindow(index.text, index.lexedEnd, filling.windowSize, until);
                if (!window.tokens) {
                    filling.windowSize = window.retryWith;
                    return false;
                }
                inlineState.adoptJobs(window.jobs);
                filling = { window };
            }
            if (!timed('inline', () => inlineState.lexAhead(window, index.tokens.at(-1), until))) return false;
            filling = {};
            const firstNew = index.tokens.length;
            index = blockIndex.extend(index, window);
            inlineState.inlineFrom(index.tokens, firstNew, index.tokens.length, false);
            listsToRender.push(...window.tokens.filter((token) => token.type === 'list' && token.raw.length > listInPartsFrom));
        }
        if (index.lexedEnd >= index.text.length) finishLexing();
        return true;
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

    function finishWaiting() {
        while (completeWaiters.length) completeWaiters.shift()();
    }

    // Resolves once the preview shows the whole text.
    function whenComplete() {
        return filling || behind ? new Promise((resolve) => completeWaiters.push(resolve)) : Promise.resolve();
    }

    return {
        show,
        stats,
        whenComplete,
        get pending() { return filling !== null || behind; },
        // A window is lexed (a long list, say) and its inline parts are being lexed ahead.
        get lexingAhead() { return Boolean(filling?.window); },
        // A long list is lexed and its items are being rendered ahead.
        get renderingAhead() { return listsToRender.length > 0; },
    };
}
