// HTML pieces: each top-level token's HTML as marked writes it within the whole document,
// grouped into the pieces the live preview shows. DOM-free but for the HTML parser that
// tells how a piece of raw HTML is read. The live preview makes one with
// createPieces(marked, { stats, inlineState, inlineListsOf }), after the inline state whose
// tokens it renders.
//
// Invariant: each piece's HTML is the renderer's output for its tokens, and the HTML
// parser reads it on its own as it reads it within the whole document; but for stretches
// of long code not coloured yet, which read as their plain text (see renderCode) and keep
// the preview pending until they are coloured.
import { codeInStretches, highlightStretches } from '../whole-render.js';

export function createPieces(marked, { stats, inlineState, inlineListsOf }) {
    const inlineWorkOf = (token) => inlineState.of(token)?.jobs ?? [];
    const notPieceStarts = new Set(['html', 'head', 'body', 'frameset', 'frame', 'caption', 'col', 'colgroup',
        'tbody', 'td', 'tfoot', 'th', 'thead', 'tr', 'base', 'basefont', 'bgsound', 'link', 'meta', 'noframes',
        'noscript', 'script', 'style', 'template', 'title']);
    const pieceEnd = '\uE000tessivo-piece-end\uE000';
    const htmlParser = new DOMParser();
    const pieceShapes = new Map();      // piece HTML → its shape (see shapeOf); holds at most
    const pieceShapesChars = 1 << 21;   // this much HTML (4 MB), as each keystroke in a long piece adds one
    let pieceShapesHeld = 0;

    // Per top-level token: its HTML, and whether it holds raw HTML.
    const htmlOfToken = new WeakMap();
    const rawHtmlInToken = new WeakMap();
    const walkedTokens = new WeakSet();
    const listPartsOfToken = new WeakMap();
    const listItemsAhead = new WeakMap();   // list token → the HTML of its first items (see renderItemsAhead)
    const codePartsOfToken = new WeakMap(); // code token → its HTML in parts (see codeParts)
    const codeColouredLater = new WeakSet(); // code tokens shown with stretches not coloured yet
    let colourOwed = [];                // ... those of the tokens last split into pieces
    let colourLeft = 0;                 // characters of code this piece of work may still colour
    let coloured = 0;                   // ... and those it coloured
    const colourChars = 4096;           // a piece of work's share: a screenful of a block and more
    let colourFirst = new Map();        // code token → { at, from, to }: the stretches this piece of
                                        // work colours first (see colourAt, colourMore)
    const codeMarker = '\uE000tessivo-code\uE000';
    const itemHtmlMemo = new Map();     // list item text → its inline tokens and HTML (see itemRenderer)
    let renderer = null;

    // A renderer for a new piece of work.
    function begin() {
        renderer = new marked.Parser({ ...marked.defaults });
        colourLeft = colourChars;
        coloured = 0;
        colourFirst = new Map();
    }

    // In this piece of work, the stretch of a code token holding character `at` of its code
    // (where it was typed in) is coloured whatever the share left: a block still being
    // coloured from the top shows the line typed in coloured at once.
    function colourAt(token, at) {
        if (token?.type === 'code') colourFirst.set(token, { at, from: 0, to: 0 });
    }

    // Forgets what was kept of the HTML of tokens whose inline tokens were lexed again since.
    // Run before anything kept is read.
    function forgetRelexed() {
        for (const token of inlineState.takeRelexed()) {
            htmlOfToken.delete(token);
            listPartsOfToken.delete(token);
            listItemsAhead.delete(token);
            rawHtmlInToken.delete(token);
            codePartsOfToken.delete(token);
            codeColouredLater.delete(token);
        }
    }

    // A token's HTML, exactly as marked.parse would write it within the whole document.
    function htmlOf(token) {
        forgetRelexed();
        let html = htmlOfToken.get(token);
        if (html === undefined) {
            // marked writes a list as its opening tag, its items and its closing tag: the
            // items are kept, as a long list is shown and changed by its items.
            if (token.type !== 'code') walk(token);
            html = token.type === 'list' ? listParts(token).flat().join('')
                : token.type === 'code' ? renderCode(token) : renderer.parse([token]);
            htmlOfToken.set(token, html);
        }
        return html;
    }

    // A fenced code block's HTML. Where it is written in stretches (see highlightStretches in
    // whole-render.js), they are coloured here rather than by marked's walker, which would
    // colour all of it: those coloured before are taken as they were,
    // and new ones up to this piece of work's share of colouring, the rest shown as their
    // plain text and coloured in later pieces of work (colourMore). The token is left as
    // the lexer made it (the walker would put the HTML in its text).
    function renderCode(token) {
        const lang = (token.lang || '').match(/\S*/)[0];
        const inStretches = marked.defaults.walkTokens && codeInStretches(token.text, lang);
        if (!inStretches) {
            walk(token);
            const html = renderer.parse([token]);
            codePartsOf(token, codeParts(html, null, token.text));
            return html;
        }
        const wish = colourFirst.get(token);
        const wanted = wish && ((k, start, end) => (wish.at >= start && wish.at <= end) || (k >= wish.from && k < wish.to));
        const { html: code, complete, stretches, coloured: colouredNow } = highlightStretches(token.text, lang, colourLeft, wanted);
        colourLeft = Math.max(0, colourLeft - colouredNow);
        coloured += colouredNow;
        let html;
        if (stretches.length === 1) {
            html = renderer.parse([code === token.text ? token : { ...token, text: code, escaped: true }]);
            codePartsOf(token, codeParts(html, stretches, token.text));
        } else {
            // The renderer writes the coloured code between its tags, the code's last line break
            // taken off: the tags are taken from it, and the long code put between them here
            // (the renderer would copy and search all of it).
            const [open, close] = renderer.parse([{ ...token, text: codeMarker, escaped: true }]).split(codeMarker);
            const parts = stretches.map((stretch) => stretch.html);
            if (parts.at(-1).endsWith('\n')) parts[parts.length - 1] = parts.at(-1).slice(0, -1);
            html = open;
            for (const part of parts) html += part;
            html += close;
            const colours = stretches.map((stretch) => stretch.colours);
            codePartsOf(token, close === '\n</code></pre>' && open.startsWith('<pre><code') && !token.text.includes('\0') ? { open, stretches: parts, colours, close } : null);
        }
        if (complete) codeColouredLater.delete(token);
        else codeColouredLater.add(token);
        return html;
    }

    function codePartsOf(token, parts) {
        if (parts) codePartsOfToken.set(token, parts);
        else codePartsOfToken.delete(token);
    }

    // An uncoloured or short code block's HTML as { open, text, close } (`stretches` null):
    // its opening tags, the text of the code element's one text node but its last line
    // break, and its closing tags; or as { open, stretches: [html], close } (see renderCode).
    // Or null where the HTML is not made that way, or the parser would change the text (it
    // drops NUL characters).
    function codeParts(html, stretches, text) {
        const codeTag = html.indexOf('<code');
        const open = codeTag < 0 ? '' : html.slice(0, html.indexOf('>', codeTag) + 1);
        const close = '\n</code></pre>';
        if (!open.startsWith('<pre><code') || !html.endsWith(close) || text.includes('\0')) return null;
        if (!stretches) return { open, text: text.endsWith('\n') ? text.slice(0, -1) : text, close };
        const body = html.slice(open.length, html.length - close.length);
        return { open, stretches: [body], close };
    }

    // The next split colours about `chars` more characters (one stretch at least) of the
    // code blocks last split into pieces that are shown with stretches not coloured yet,
    // first the stretches `onScreen` names (a map, code token → { from, to }: stretch k
    // for from <= k < to), then from the top.
    function colourMore(chars, onScreen = new Map()) {
        colourLeft = chars;
        coloured = 0;
        for (const token of colourOwed) {
            htmlOfToken.delete(token);
            const shown = onScreen.get(token);
            if (shown) colourFirst.set(token, { at: -1, ...shown });
        }
    }

    // Runs marked's token walkers (the highlighter's) over a token once, before it is rendered.
    function walk(token) {
        if (walkedTokens.has(token)) return;
        if (marked.defaults.walkTokens) marked.walkTokens([token], marked.defaults.walkTokens);
        walkedTokens.add(token);
    }

    function holdsRawHtml(token) {
        forgetRelexed();
        let found = rawHtmlInToken.get(token);
        if (found === undefined) {
            found = false;
            marked.walkTokens([token], (t) => { found ||= t.type === 'html'; });
            rawHtmlInToken.set(token, found);
        }
        return found;
    }

    // Groups the tokens' HTML into pieces that the parser reads the same on their own
    // as within the whole document. A raw HTML group keeps, block by block, the HTML it was
    // made of: a block's tokens may be lexed again in place (its links changed), and what
    // the preview shows must be compared with what it showed, not with what the same
    // token renders now.
    // `lineEdit`, where one line of a paragraph was typed in ({ token, from, breaks, before,
    // after }: see preview-nodes.js, patchLine), goes with the paragraph's piece.
    function splitIntoPieces(list, { lineEdit = null } = {}) {
        const result = groupIntoPieces(list);
        colourOwed = list.filter((token) => codeColouredLater.has(token));
        for (const piece of result) {
            if (!piece.plain) piece.blocks = piece.tokens.map(blockOf);
            else if (lineEdit && piece.token === lineEdit.token) piece.lineEdit = lineEdit;
        }
        return result;
    }

    // A block of a raw HTML group: a code block without raw HTML keeps its parts, so that
    // a keystroke in it changes its changed stretches alone, as in a code block on its own.
    function blockOf(token) {
        const html = htmlOf(token);
        const raw = holdsRawHtml(token);
        const codeParts = raw ? undefined : codePartsOfToken.get(token);
        return codeParts ? { token, html, raw, codeParts } : { token, html, raw };
    }

    function groupIntoPieces(list) {
        const result = [];
        let open = null;        // the last piece, of raw HTML, leaves something open
        let toEnd = false;      // ... and takes in everything up to the end
        let appended = 0;       // blocks appended to the open piece since it was last checked
        let checkAt = 1;        // ... and how many to append before checking again
        let openShape = null;       // ... how it was read when last checked
        let inContainers = false;   // ... leaving only block containers open, with Markdown
                                    //     blocks alone appended since
        // The HTML a piece's shape is read from: its own without the Markdown blocks
        // appended while it left only block containers open, which the parser reads the
        // same way with or without them. So a long section in raw HTML costs a parse of
        // its raw HTML and little more, and an edit inside it none.
        const leanHtml = new Map();
        const lean = (piece) => leanHtml.get(piece) ?? piece.html;
        const joinPrevious = () => {
            const piece = result.pop();
            const previous = result.at(-1);
            leanHtml.set(previous, lean(previous) + lean(piece));
            previous.html += piece.html;
            previous.plain = false;
            previous.tokens = previous.tokens.concat(piece.tokens);
            return previous;
        };
        // Called when the last piece closes. It stands on its own only if its first node
        // is an element: text, say fostered out of a table, would join the text before.
        const closeLast = () => {
            if (result.length > 1 && !shapeOf(lean(result.at(-1))).opensWithElement) {
                const joined = joinPrevious();
                if (!shapeOf(lean(joined)).closes) return joined;
            }
            return null;
        };
        const keepOpen = (piece) => {
            appended = 0;
            checkAt = 1;
            openShape = shapeOf(lean(piece));
            inContainers = openShape.inContainers;
            return piece;
        };
        for (const token of list) {
            const html = htmlOf(token);
            if (html === '') continue;
            if (open) {
                const raw = holdsRawHtml(token);
                leanHtml.set(open, raw || !inContainers ? lean(open) + html : lean(open));
                open.html += html;
                open.tokens.push(token);
                if (!toEnd && open.html.length > 65536) toEnd = true;
                // Any boundary where the group closes will do. Raw HTML (a closing tag, most
                // often) is checked at once; runs of Markdown blocks after 1, 2, 4, ... more
                // blocks, so that a long open section costs a few parses, not one per block.
                // Markdown blocks are balanced and close no block container, so inside those
                // alone they are not checked at all.
                if (toEnd && raw) inContainers = false;
                if (toEnd || (!raw && inContainers) || (++appended < checkAt && !raw)) continue;
                appended = 0;
                checkAt *= 2;
                openShape = shapeOf(lean(open));
                if (openShape.closes) {
                    open = closeLast();
                    openShape = open && shapeOf(lean(open));
                }
                inContainers = openShape?.inContainers ?? false;
                continue;
            }
            if (!holdsRawHtml(token)) {
                const codeParts = codePartsOfToken.get(token);
                result.push(codeParts ? { html, plain: true, token, tokens: [token], codeParts } : { html, plain: true, token, tokens: [token] });
                continue;
            }
            // A frameset may replace the body depending on what came before anywhere;
            // a form, or the end of the body, changes how everything after it is read.
            if (/<frameset/i.test(html)) return [{ html: list.map(htmlOf).join(''), plain: false, tokens: [...list] }];
            toEnd = /<form|<\/(?:body|html)/i.test(html);
            result.push({ html, plain: false, tokens: [token] });
            // A piece must start with a tag that makes an element of the body there
            // (not text, nor something the head takes when it opens a document).
            const tag = /^<([a-z][^\s/>]*)/i.exec(html);
            const piece = result.length > 1 && (!tag || notPieceStarts.has(tag[1].toLowerCase())) ? joinPrevious() : result.at(-1);
            if (toEnd || !shapeOf(lean(piece)).closes) open = keepOpen(piece);
            else open = closeLast();
            if (open) keepOpen(open);
        }
        // Balanced Markdown blocks appended inside block containers leave the first node as it was.
        if (open && result.length > 1 && !(inContainers ? openShape : shapeOf(lean(open))).opensWithElement) joinPrevious();
        return result;
    }

    // How the parser reads a piece on its own: whether its first node is an element,
    // whether it closes everything it opens (then a marker after it becomes text of the
    // body itself), and if not, whether it leaves only block containers open (then the
    // marker is text of the innermost one, with no formatting element around it).
    function shapeOf(html) {
        let shape = pieceShapes.get(html);
        // A comment left open takes in the rest: its shape is that of what comes before it.
        const comment = shape === undefined ? openCommentAt(html) : -1;
        if (comment >= 0) {
            const before = comment > 0 ? shapeOf(html.slice(0, comment)) : null;
            return { opensWithElement: before?.opensWithElement ?? false, closes: false, inContainers: false };
        }
        if (shape === undefined) {
            const body = htmlParser.parseFromString(html + pieceEnd, 'text/html').body;
            stats.bytesParsed += html.length;
            const closes = body.lastChild?.nodeType === Node.TEXT_NODE && body.lastChild.data.endsWith(pieceEnd);
            let inContainers = !closes;
            let node = body.lastChild;
            for (; inContainers && node?.nodeType === Node.ELEMENT_NODE; node = node.lastChild) {
                inContainers = node.namespaceURI === body.namespaceURI && blockContainers.has(node.localName);
            }
            shape = {
                opensWithElement: body.firstChild?.nodeType === Node.ELEMENT_NODE,
                closes,
                inContainers: inContainers && node?.nodeType === Node.TEXT_NODE && node.data.endsWith(pieceEnd),
            };
            if (pieceShapes.size >= 4096 || pieceShapesHeld + html.length > pieceShapesChars) {
                pieceShapes.clear();
                pieceShapesHeld = 0;
            }
            if (html.length <= 65536) {
                pieceShapes.set(html, shape);
                pieceShapesHeld += html.length;
            }
        }
        return shape;
    }

    // Where a comment starts that runs to the end of `html` (the parser reads `<!--` as one
    // where it reads text: at the start, or after HTML that closes everything or leaves only
    // block containers open), or -1. The sanitiser drops comments, so such a comment makes
    // no node, whatever it holds.
    function openCommentAt(html) {
        const at = html.lastIndexOf('<!--');
        if (at < 0) return -1;
        const rest = html.slice(at + 4);
        if (/^-?>/.test(rest) || rest.includes('-->') || rest.includes('--!>')) return -1;
        if (at === 0) return 0;
        const before = shapeOf(html.slice(0, at));
        return before.closes || before.inContainers ? at : -1;
    }

    // Elements that hold Markdown blocks the way the body does: the parser reads a block
    // of marked's own HTML (balanced, no raw HTML) the same inside them as on its own.
    const blockContainers = new Set(['div', 'details', 'section', 'article', 'aside', 'nav', 'header', 'footer',
        'main', 'figure', 'blockquote', 'center']);

    function listParts(token) {
        forgetRelexed();
        let parts = listPartsOfToken.get(token);
        if (!parts) {
            const type = token.ordered ? 'ol' : 'ul';
            const start = token.ordered && token.start !== 1 ? ` start="${token.start}"` : '';
            const items = listItemsAhead.get(token) ?? [];
            const renderItem = itemRenderer(token);
            for (let k = items.length; k < token.items.length; k++) items.push(renderItem(token.items[k]));
            parts = [`<${type}${start}>\n`, items, `</${type}>\n`];
            listPartsOfToken.set(token, parts);
            listItemsAhead.delete(token);
        }
        return parts;
    }

    // Renders the items of a list token. A keystroke in a long list relexes all of it, and
    // its other items come back with the same text and, from the inline memo, the same
    // inline tokens: an item's HTML is taken again where both are the same (its text and
    // the list's looseness make its blocks, its inline tokens the rest).
    function itemRenderer(list) {
        const jobLists = new Set(inlineWorkOf(list).map((job) => job.tokens));
        return (item) => {
            const inline = [];
            for (const tokens of inlineListsOf([item])) {
                if (!jobLists.has(tokens)) continue;
                // (A task item's checkbox is made anew with its block.)
                for (const token of tokens) if (token.type !== 'checkbox') inline.push(token);
            }
            const key = (item.loose ? '1' : '0') + item.raw;
            const known = itemHtmlMemo.get(key);
            if (known && known.inline.length === inline.length && known.inline.every((token, k) => token === inline[k])) return known.html;
            const html = renderer.renderer.listitem(item);
            stats.itemsRendered++;
            if (itemHtmlMemo.size >= 20000) itemHtmlMemo.clear();
            itemHtmlMemo.set(key, { inline, html });
            return html;
        };
    }

    // Renders the items of a long list ahead (walked first, as htmlOf does), item by item,
    // while it is before `until` (and at least one item a call, counted in
    // `progress.rendered`); says whether all are done. Rendering a list of a few hundred
    // items takes 20 to 60 ms in WebKitGTK, more than a slice of filling in may take.
    function renderItemsAhead(token, until, progress) {
        forgetRelexed();
        if (listPartsOfToken.has(token)) return true;
        walk(token);
        const items = listItemsAhead.get(token) ?? [];
        listItemsAhead.set(token, items);
        const renderItem = itemRenderer(token);
        for (; items.length < token.items.length; progress.rendered++) {
            if (progress.rendered > 0 && performance.now() > until) return false;
            items.push(renderItem(token.items[items.length]));
        }
        return true;
    }

    return {
        begin, htmlOf, holdsRawHtml, split: splitIntoPieces, listParts, renderItemsAhead, colourAt, colourMore, openCommentAt, pieceEnd, blockContainers,
        // Code blocks among the pieces last split are shown with stretches not coloured yet.
        get colourOwed() { return colourOwed.length > 0; },
        // Characters of code coloured since this piece of work began or colourMore.
        get coloured() { return coloured; },
        // The preview no longer shows those pieces (the whole pipeline rendered it).
        dropColourOwed() { colourOwed = []; },
    };
}
