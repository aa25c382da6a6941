// Preview nodes: puts pieces (see pieces.js) into the preview container, keeping the nodes
// of unchanged pieces and patching a changed piece in place where it can. The live preview
// makes one with createPreviewNodes(container, { sanitize, htmlPieces, stats, timed }).
//
// Invariant: the container's children are exactly the nodes of the pieces shown, in order,
// text nodes included, each piece's nodes those the sanitiser makes of its HTML within the
// whole render (a stretch of long code may be made from its tokens instead: the same
// nodes, see appendStretchNodes in whole-render.js). A patcher that cannot be sure of that
// for a change declines, having changed nothing.
import { appendStretchNodes } from '../whole-render.js';
import { createSlotBoxes } from './slot-boxes.js';

export function createPreviewNodes(container, { sanitize, htmlPieces, stats, timed }) {
    const { listParts, pieceEnd, blockContainers } = htmlPieces;
    const containerPlaces = new Map();  // see containerAfter
    let pieces = null;                  // [{ html, plain, nodes, ... }] in the preview's order, or
                                        // null where the children are not known to be pieces
    const slotBoxes = createSlotBoxes(container);
    // Children put into the preview by anyone else would not be drawn: draw them all.
    const outsideChanges = new MutationObserver(() => {
        pieces = null;
        slotBoxes.drawNodes([...container.childNodes]);
    });
    outsideChanges.observe(container, { childList: true });

    // Whether the children are still the pieces put there last (nobody else changed them).
    function intact() {
        if (outsideChanges.takeRecords().length) pieces = null;
        return pieces !== null;
    }

    // Shows `content` (the whole render, nodes not made of pieces) instead of any pieces.
    function replaceWith(content) {
        pieces = null;
        container.replaceChildren(content);
        slotBoxes.drawNodes([...container.childNodes]);
        outsideChanges.takeRecords();
    }

    // The ways one piece shown (`old`) is changed into the one that takes its place (`next`)
    // in place, in order. Each returns the new piece, its nodes in the preview exactly those
    // the whole render makes, having changed only what differs; or null, having changed
    // nothing, where it cannot be sure of that.
    const patchers = [
        patchLine,      // the text of one line typed in, in a paragraph
        patchCode,      // the changed stretches of a code block
        patchList,      // the changed items of a list
        patchInside,    // the changed Markdown blocks inside an element raw HTML left open
        patchComment,   // a comment left open at the end typed in: no node changes (after
                        // patchInside, which declines that at once: this one reads all of
                        // a group's HTML)
    ];

    // Puts the pieces into the preview, keeping the nodes of unchanged pieces at the
    // start and at the end.
    function show(next) {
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
        const old = pieces.slice(head, pieces.length - tail);
        if (old.length && [...old, ...added].every((piece) => piece.plain)) {
            const shown = old.flatMap((piece) => piece.nodes);
            if (refillInPlace(shown, added.flatMap((piece) => piece.nodes))) {
                let k = 0;
                const kept = added.map((piece) => ({ ...piece, nodes: piece.nodes.map(() => shown[k++]) }));
                pieces = pieces.slice(0, head).concat(kept, pieces.slice(pieces.length - tail));
                stats.piecesRefilled += kept.length;
                outsideChanges.takeRecords();
                return;
            }
        }
        const fragment = fragmentOf(added.flatMap((piece) => piece.nodes));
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
        outsideChanges.takeRecords();
    }

    // Puts the new text of the one line edited in a paragraph into its text node. The
    // paragraph's piece carries the edit: its token took the place of `edit.from`, and the
    // text of its line after `edit.breaks` line breaks went from `edit.before` to
    // `edit.after`. The text node is the one after as many line breaks of the paragraph
    // itself as the line's token has before it.
    function patchLine(old, next) {
        const edit = next.plain && next.lineEdit;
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

    // A raw HTML piece whose only change is inside a comment left open at its end (which
    // runs to the end of the text): the sanitiser drops the comment, so the nodes stay.
    function patchComment(old, next) {
        if (old.plain || next.plain) return null;
        const at = htmlPieces.openCommentAt(old.html);
        if (at < 0 || htmlPieces.openCommentAt(next.html) !== at || old.html.slice(0, at) !== next.html.slice(0, at)) return null;
        return { ...next, nodes: old.nodes };
    }

    // Replaces the changed stretches of a code block shown (`old`) by those of the one that
    // takes its place (`next`), both made of parts (see codeParts in pieces.js) with the same
    // opening tags: the code element holds a div for each stretch but the last, then the
    // nodes of the last and its closing line break (a block shown in part, its first
    // stretches alone: see partOfCode in filling.js). Uncoloured code is one text node,
    // changed where its text changed.
    function patchCode(old, next) {
        const [before, after] = [old.codeParts, next.codeParts];
        if (!old.plain || !next.plain || !before || !after || before.open !== after.open) return null;
        const sameClose = before.close === after.close;
        const pre = old.nodes[0];
        const code = pre?.firstChild;
        if (pre?.localName !== 'pre' || pre.childNodes.length !== 1 || code?.localName !== 'code') return null;
        if (before.text !== undefined && after.text !== undefined && sameClose) {
            const node = code.firstChild;
            if (code.childNodes.length !== 1 || node.nodeType !== Node.TEXT_NODE || node.data !== `${before.text}\n`) return null;
            const head = commonPrefix(before.text, after.text);
            const tail = commonSuffix(before.text, after.text, head);
            node.replaceData(head, before.text.length - head - tail, after.text.slice(head, after.text.length - tail));
            stats.blocksPatched++;
            return { ...next, nodes: old.nodes };
        }
        if (!before.stretches || !after.stretches) return null;
        const [n, m] = [before.stretches.length, after.stretches.length];
        const { head, tail } = commonEnds(before.stretches, after.stretches, (html) => html);
        if (tail > 0 && !sameClose) return null;
        // Where as many stretches take the place of those changed, only the runs of them
        // that differ change (a stretch typed in, and others coloured meanwhile further up);
        // a run is [from, to, to after the change].
        const runs = n - tail - head === m - tail - head ? changedRuns(before.stretches, after.stretches, head, n - tail) : [[head, n - tail, m - tail]];
        if (!sameClose && runs.at(-1)?.[1] !== n) runs.push([n - 1, n, m]);
        const children = [...code.childNodes];
        const isBlock = (node) => node?.localName === 'div';
        // Each run's new nodes are made before anything changes.
        const made = [];
        for (const [from, to, toAfter] of runs) {
            const html = after.stretches.slice(from, toAfter).join('');
            if (from > 0 && !isBlock(children[from - 1])) return null;
            if (to === n) {
                // The last stretch changed (it has no div): everything from the run on.
                const fresh = sanitize(`${after.open}${html}${after.close}`).firstChild?.firstChild;
                if (fresh?.localName !== 'code') return null;
                made.push([...fresh.childNodes]);
                continue;
            }
            // Stretches in divs alone: the divs changed, each laid out on its own.
            if (!children.slice(from, to).every(isBlock) || children.length < to) return null;
            const fresh = html ? stretchBlocks(after.colours?.slice(from, toAfter))
                ?? [...(sanitize(`${after.open}${html}</code></pre>`).firstChild?.firstChild?.childNodes ?? [])] : [];
            if (fresh.length !== toAfter - from || !fresh.every(isBlock)) return null;
            made.push(fresh);
        }
        runs.forEach(([from, to], k) => {
            if (to === n) {
                for (const node of children.slice(from)) node.remove();
                code.append(...made[k]);
            } else {
                replaceNodes(code, children.slice(from, to), made[k], children[to] ?? null);
            }
        });
        stats.blocksPatched++;
        return { ...next, nodes: old.nodes };
    }

    // The runs of stretches from `from` to `to` that differ between two lists of as many
    // stretches: [[from, to, to]], each run's end given twice (before and after the change).
    function changedRuns(before, after, from, to) {
        const runs = [];
        for (let k = from; k < to; k++) {
            if (before[k] === after[k]) continue;
            const run = runs.at(-1);
            if (run && run[1] === k) run[1] = run[2] = k + 1;
            else runs.push([k, k + 1, k + 1]);
        }
        return runs;
    }

    // The divs of code stretches, made from their tokens (see appendStretchNodes in
    // whole-render.js); or null where one cannot be made so.
    function stretchBlocks(colours) {
        if (!colours?.length) return null;
        const blocks = [];
        for (const stretch of colours) {
            const block = document.createElement('div');
            if (!appendStretchNodes(block, stretch)) return null;
            blocks.push(block);
        }
        return blocks;
    }

    function commonPrefix(a, b) {
        let n = 0;
        while (n < a.length && n < b.length && a.charCodeAt(n) === b.charCodeAt(n)) n++;
        return n;
    }

    function commonSuffix(a, b, max) {
        let n = 0;
        while (n < a.length - max && n < b.length - max && a.charCodeAt(a.length - 1 - n) === b.charCodeAt(b.length - 1 - n)) n++;
        return n;
    }

    // Replaces the changed items of a list shown (`old`) by those of the list that takes its
    // place (`next`), both without raw HTML, and returns the piece for it; or null where the
    // lists differ otherwise. marked writes a list as its opening tag, each item's HTML and
    // its closing tag; the parser makes each item one element followed by a line break.
    function patchList(old, next) {
        if (!old.plain || !next.plain || old.token?.type !== 'list' || next.token?.type !== 'list') return null;
        const [oldOpen, oldItems, oldClose] = old.parts ?? listParts(old.token);
        const [open, items, close] = next.parts ?? listParts(next.token);
        if (open !== oldOpen || oldOpen + oldItems.join('') + oldClose !== old.html || open + items.join('') + close !== next.html) return null;
        const list = old.nodes[0];
        if (list?.nodeType !== Node.ELEMENT_NODE || list.childNodes.length !== 1 + 2 * oldItems.length) return null;
        const { head, tail } = commonEnds(oldItems, items, (item) => item);
        const fresh = sanitize(open + items.slice(head, items.length - tail).join('') + close).firstChild;
        const count = items.length - tail - head;
        if (fresh?.nodeType !== Node.ELEMENT_NODE || fresh.localName !== list.localName || fresh.childNodes.length !== 1 + 2 * count) return null;
        const before = list.childNodes[1 + 2 * (oldItems.length - tail)] ?? null;
        const gone = [...list.childNodes].slice(1 + 2 * head, 1 + 2 * (oldItems.length - tail));
        const freshItems = [...fresh.childNodes].slice(1);
        replaceNodes(list, gone, freshItems, before);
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
        const start = blockStart(old, head);
        if (!start) return null;
        const { inner, place } = start;
        const gone = [];
        for (const block of removed) {
            const [element, lineBreak] = [inner.childNodes[place.children + gone.length], inner.childNodes[place.children + gone.length + 1]];
            if (element?.nodeType !== Node.ELEMENT_NODE) return null;
            gone.push(element);
            if (blockNodes(block) === 2) {
                if (lineBreak?.nodeType !== Node.TEXT_NODE || lineBreak.data !== '\n') return null;
                gone.push(lineBreak);
            }
        }
        const following = inner.childNodes[place.children + gone.length] ?? null;
        // One list changed into another: only its changed items, as at the top; one code
        // block into another: only its changed stretches. Either patches the block's own
        // nodes, which are those it makes on its own (see above).
        if (removed.length === 1 && added.length === 1) {
            const blockPiece = (block, nodes) => ({ html: block.html, plain: true, token: block.token, tokens: [block.token], codeParts: block.codeParts, nodes });
            const [was, is] = [removed[0], added[0]];
            const patch = was.token.type === 'list' && is.token.type === 'list' ? patchList
                : was.codeParts && is.codeParts ? patchCode : null;
            if (patch?.(blockPiece(was, gone), blockPiece(is, null))) return { ...next, nodes: old.nodes };
        }
        const fresh = added.length ? renderPlainRun(added.map((block) => ({ html: block.html, plain: true, token: block.token, tokens: [block.token] }))) : [];
        const nodes = fresh.flatMap((piece) => piece.nodes);
        if (nodes.length !== added.reduce((n, block) => n + blockNodes(block), 0)) return null;
        // A line break put before text would be one text node with it in the whole render.
        if (following?.nodeType === Node.TEXT_NODE && nodes.at(-1)?.nodeType === Node.TEXT_NODE) return null;
        replaceNodes(inner, gone, nodes, following);
        stats.blocksPatched++;
        return { ...next, nodes: old.nodes };
    }

    // Where block `k` of a raw HTML group shown (`piece`) starts in the preview: the
    // container holding it (`inner`) and where in it (`place`, see placeAfter); or null.
    function blockStart(piece, k) {
        const place = placeAfter(piece.blocks, k);
        if (!place) return null;
        // The container in the preview, found by the same path.
        let inner = piece.nodes[place.path[0]];
        for (const at of place.path.slice(1)) inner = inner?.childNodes[at];
        if (inner?.localName !== place.name) return null;
        // The block before is where the count says, and the node before block k is its
        // own: raw HTML after it that starts with text joins its closing line break (or the
        // text raw HTML ends with) into one node.
        const previous = piece.blocks[k - 1];
        if (!previous.raw && blockNodes(previous) > 0) {
            const element = inner.childNodes[place.children - blockNodes(previous)];
            if (element?.localName !== /^<([a-z][a-z0-9]*)/.exec(previous.html)?.[1]) return null;
        }
        const lastNode = inner.childNodes[place.children - 1] ?? null;
        if (place.lastText === null ? lastNode?.nodeType === Node.TEXT_NODE
            : lastNode?.nodeType !== Node.TEXT_NODE || lastNode.data !== place.lastText) return null;
        return { inner, place };
    }

    // Puts `nodes` in the place of the children `gone` of `parent`, before `following`:
    // refilled in place where they match one for one (see refillInPlace), else replaced.
    function replaceNodes(parent, gone, nodes, following) {
        if (refillInPlace(gone, nodes)) return;
        for (const node of gone) node.remove();
        parent.insertBefore(fragmentOf(nodes), following);
    }

    // Gives the nodes shown (`gone`) the contents of new ones of the same kind, name and
    // attributes, one for one, and says whether it could. Adding or removing a child of an
    // element with slots (a <details>) makes the engine assign and lay out all its children
    // again: WebKitGTK takes 30-40 ms for a few thousand, changing a child's contents 2-3 ms.
    // And WebKitGTK lays out a block put in the place of another among a few thousand in
    // about 24 ms, the same block's contents changed in about 9.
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

    // The same for a block of a raw HTML group. A code block's HTML ends with its closing
    // tags (see codeParts in pieces.js): long code's is made of hundreds of stretches, and
    // reading its end would have the engine copy all of them into one string, keystroke
    // after keystroke.
    function blockNodes(block) {
        return block.codeParts ? 1 : nodeCount(block.html);
    }

    // Where the first `count` tokens of a raw HTML group leave the parser (see
    // containerAfter), and the text of its last node there (null where that is no text).
    // Markdown blocks after the last raw HTML only add their nodes to the innermost
    // container, so the place is worked out up to that raw HTML alone, and kept while
    // blocks after it are edited.
    function placeAfter(blocks, count) {
        let last = count - 1;
        while (last >= 0 && !blocks[last].raw) last--;
        if (last < 0) return null;
        const place = containerAfter(blocks.slice(0, last + 1).map((block) => block.html).join(''));
        if (!place) return null;
        let { children, lastText } = place;
        for (let k = last + 1; k < count; k++) {
            const nodes = blockNodes(blocks[k]);
            children += nodes;
            if (nodes > 0) lastText = nodes === 2 ? '\n' : null;
        }
        return { ...place, children, lastText };
    }

    // Where the sanitised `html` leaves the parser: inside block containers only, with
    // nothing else open (no formatting element either), then the path of child indices
    // from the top to the innermost one, its name, how many children it has there and the
    // text it ends with (null where it ends with no text); else null. Worked out on the
    // sanitised nodes, which are what the preview holds (the sanitiser drops comments, for
    // one), and kept for the next keystroke in the same block.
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
            if (element === top) place = { path, name, children, lastText: marker.data === pieceEnd ? null : marker.data.slice(0, -pieceEnd.length) };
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
            const count = nodeCount(piece.html);
            const own = nodes.slice(n, n + count);
            n += count;
            const shaped = own[0]?.nodeType === Node.ELEMENT_NODE
                && (count === 1 || (own[1]?.nodeType === Node.TEXT_NODE && own[1].data === '\n'));
            if (!shaped) return oneByOne();
            result.push({ ...piece, nodes: own });
        }
        return n === nodes.length ? result : oneByOne();
    }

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

    // The stretches of long code on screen, block by block: a map, code token → { from, to }
    // (stretch k for from <= k < to), for code on its own and inside raw HTML. Each stretch
    // but the last is a div of the code element, so a few boxes read (laid out already) find
    // them.
    function codeOnScreen() {
        const found = new Map();
        if (!intact()) return found;
        const view = container.getBoundingClientRect();
        const top = Math.max(view.top, 0);
        const bottom = Math.min(view.bottom, window.innerHeight);
        const look = (token, stretches, pre) => {
            const blocks = (stretches?.length ?? 0) - 1;
            const code = pre?.firstChild;
            if (blocks < 1 || code?.localName !== 'code' || code.children[blocks - 1]?.localName !== 'div') return;
            const box = code.getBoundingClientRect();
            if (box.bottom <= top || box.top >= bottom) return;
            // The first of the divs whose bottom is below y, or `blocks` (the last stretch).
            const firstEndingBelow = (y) => {
                let low = 0;
                let high = blocks;
                while (low < high) {
                    const mid = (low + high) >> 1;
                    if (code.children[mid].getBoundingClientRect().bottom > y) high = mid; else low = mid + 1;
                }
                return low;
            };
            found.set(token, { from: firstEndingBelow(top), to: firstEndingBelow(bottom) + 1 });
        };
        for (const piece of pieces) {
            if (piece.plain) {
                look(piece.partOf ?? piece.token, piece.codeParts?.stretches, piece.nodes[0]);
                continue;
            }
            piece.blocks?.forEach((block, k) => {
                if (k === 0 || !(block.codeParts?.stretches?.length > 1)) return;
                const start = blockStart(piece, k);
                if (start) look(block.token, block.codeParts.stretches, start.inner.childNodes[start.place.children]);
            });
        }
        return found;
    }

    return {
        show,
        replaceWith,
        intact,
        codeOnScreen,
        // The pieces shown, in order (null where not known); read only.
        get shown() { return pieces; },
    };
}
