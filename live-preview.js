// The live preview engine: keeps a container equal, node for node, to the whole pipeline's
// render of a text (marked, then the page's sanitiser), while doing only the work an edit
// needs. Loaded before the page's own script, which makes one with createLivePreview.
//
// How the work is kept small:
//  1. Block lexing. marked's block lexer runs every rule on the whole rest of the text at
//     every block, which JavaScriptCore pays for with time proportional to that rest: lexing
//     a long text in one go is quadratic there. So texts are lexed in windows of a few
//     kilobytes, and only the part of a window that provably lexes the same as in the whole
//     text is kept (see "Windows" below). An edit relexes from a free boundary before it to
//     the first free boundary after it where old and new tokens meet again.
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

// marked's rules, made cheap for JavaScriptCore without changing what they match.
// JavaScriptCore's compiled regular expressions pay for some shapes with time proportional
// to the whole string they run on, even where they fail at the first character, and run
// groups of alternatives repeated an open number of times a character at a time, slowly.
// Block rules: the thematic break, block quote, raw HTML, fenced code and table rules
// (each tried at every block, on the whole rest of the text), the setext heading rule,
// which costs about a millisecond a try whatever the string, and the link definition
// rule, whose label costs a few microseconds a character. Inline rules: the bare URL rule
// (tried at every run of text, on the rest of its block) and the inline link rule, whose
// destination costs a few microseconds a character. Each of them is only tried where what
// it must start with is there: a first line that is a thematic break; up to three spaces
// and then ">" or "<"; three backticks or tildes for a fence; "|", ":" or "-" opening the
// second line for a table's delimiter row; a label followed by ":" for a definition; for a
// setext heading an underline line before the first blank line; a scheme, "www." or an
// e-mail address for a bare URL; "[" or "![" for a link. And a link of the common shape,
// a label and a destination without brackets, backslashes, spaces or parentheses, is
// matched by a simple expression that finds exactly what marked's finds there.
function tuneMarkedRules(marked) {
    const underline = /^ {0,3}(?:=+|-+)[ \t]*$/;
    const blank = /^[ \t]*$/;
    const underlineBeforeBlankLine = (src) => {
        for (let lineEnd = src.indexOf('\n'); lineEnd >= 0;) {
            let end = src.indexOf('\n', lineEnd + 1);
            if (end < 0) end = src.length;
            const line = src.slice(lineEnd + 1, end);
            if (blank.test(line)) return false;
            if (underline.test(line)) return true;
            lineEnd = end < src.length ? end : -1;
        }
        return false;
    };
    // A thematic break is one line of three or more "-", "_" or "*" and blanks.
    const breakLine = /^ {0,3}(?:(?:-[\t ]*){3,}|(?:_[ \t]*){3,}|(?:\*[ \t]*){3,})$/;
    const firstLineBreaks = (src) => {
        const end = src.indexOf('\n');
        return breakLine.test(end < 0 ? src : src.slice(0, end));
    };
    const startsWith = (characters) => (src) => {
        let at = 0;
        while (at < 3 && src.charCodeAt(at) === 32) at++;
        return characters.includes(src.charAt(at));
    };
    // A link definition's label runs to the first "]" not escaped, with no "[" before it,
    // and a ":" follows.
    const definitionMayStart = (src) => {
        let at = 0;
        while (at < 3 && src.charCodeAt(at) === 32) at++;
        if (src.charAt(at) !== '[') return false;
        for (at++; at < src.length; at++) {
            const character = src.charAt(at);
            if (character === '\\') at++;
            else if (character === '[') return false;
            else if (character === ']') return src.charAt(at + 1) === ':';
        }
        return false;
    };
    // A fenced code block opens with three backticks or tildes.
    const fenceMayStart = (src) => {
        let at = 0;
        while (at < 3 && src.charCodeAt(at) === 32) at++;
        const opening = src.slice(at, at + 3);
        return opening === '```' || opening === '~~~';
    };
    // A table's second line is its delimiter row: up to three spaces, then "|", ":" or "-".
    const delimiterRowMayFollow = (src) => {
        let at = src.indexOf('\n') + 1;
        if (at === 0) return false;
        for (let spaces = 0; spaces < 3 && src.charCodeAt(at) === 32; spaces++) at++;
        return at < src.length && '|:-'.includes(src[at]);
    };
    // Each rule, what its source starts with (marked's own; else it is left alone), and
    // a quick test that must pass for it to match.
    const mayMatch = [
        ['fences', '^ {0,3}(`{3,}', fenceMayStart],
        ['table', '^ *([^\\n ].*)\\n {0,3}(', delimiterRowMayFollow],
        ['def', '^ {0,3}\\[(', definitionMayStart],
        ['hr', '^ {0,3}(', firstLineBreaks],
        ['blockquote', '^( {0,3}> ?', startsWith('>')],
        ['html', '^ {0,3}(?:<', startsWith('<')],
        ['lheading', '^(?! {0,3}', underlineBeforeBlankLine],
        ['lheadingAfterDef', '^(?! {0,3}', underlineBeforeBlankLine],
    ];
    const urlSchemes = ['mailto:', 'xmpp:', 'http://', 'https://', 'ftp://', 'www.'];
    const emailCharacter = /[A-Za-z0-9._+-]/;
    const urlMayStart = (src) => {
        const head = src.slice(0, 8).toLowerCase();
        if (urlSchemes.some((scheme) => head.startsWith(scheme))) return true;
        let at = 0;
        while (at < src.length && emailCharacter.test(src.charAt(at))) at++;
        return at > 0 && src.charAt(at) === '@';
    };
    const linkMayStart = (src) => src.startsWith('[') || src.startsWith('![');
    const inlineMayMatch = [
        ['url', '^(?:mailto:', urlMayStart],
        ['link', '^!?\\[(', linkMayStart],
    ];
    // marked's link: "!"? "[" label "](" optional blanks, destination, optional title ")".
    // A label of characters other than "[", "]", "\\" and "`", and of code spans in single
    // backticks around such characters, can only end at the first "]" (marked reads those
    // code spans the same way); a destination not starting with "<" and without blanks,
    // controls, "\\" or parentheses can only end at the first ")", with no title: that one
    // match, with the title group unmatched.
    const simpleLink = /^!?\[((?:[^\[\]\\`]|`[^`\[\]\\]+`(?!`))*)\]\((?!<)([^ \t\n\x00-\x1f\\()]*)\)/;

    const exec = RegExp.prototype.exec;
    const tune = (rule, check, firstTry = null) => {
        rule.exec = function (src) {
            if (check(src)) {
                const quick = firstTry?.(src);
                return quick ?? exec.call(this, src);
            }
            this.lastIndex = 0;
            return null;
        };
        rule.test = function (src) {
            return this.exec(src) !== null;
        };
    };
    const tunable = (rule, start) => rule instanceof RegExp && !rule.global && !rule.sticky &&
        rule.source.startsWith(start) && !Object.hasOwn(rule, 'exec');
    for (const rules of Object.values(marked.Lexer.rules.block)) {
        for (const [name, start, check] of mayMatch) {
            if (tunable(rules[name], start)) tune(rules[name], check);
        }
    }
    for (const rules of Object.values(marked.Lexer.rules.inline)) {
        for (const [name, start, check] of inlineMayMatch) {
            const rule = rules[name];
            if (!tunable(rule, start)) continue;
            // Only marked's full link rule (the pedantic one has another shape).
            const groups = new RegExp(`${rule.source}|`).exec('').length;
            const quickLink = name === 'link' && rule.source.includes('(?!<)') ? (src) => {
                const match = simpleLink.exec(src);
                while (match && match.length < groups) match.push(undefined);
                return match;
            } : null;
            tune(rule, check, quickLink);
        }
    }

    // marked masks links, code spans and tags before it reads emphasis, finding them with
    // one global expression tried at every place of a block. Only "[", "`" and "<" can
    // start a match: it is tried there alone, and a link of the common shape (as above,
    // with a destination free of "\\" and parentheses) by a simple expression with the
    // same groups, which finds exactly what marked's finds there.
    const skipSource = '\\[(?:[^\\[\\]`]|(?<a>`+)[^`]+\\k<a>(?!`))*?\\]\\((?:\\\\[\\s\\S]|[^\\\\\\(\\)]|\\((?:\\\\[\\s\\S]|[^\\\\\\(\\)])*\\))*\\)|(?<!`)()(?<b>`+)[^`]+\\k<b>(?!`)|<(?! )[^<>]*?>';
    const simpleSkip = /\[(?:[^\[\]`]|(?<a>`)[^`\[\]]+`(?!`))*\]\([^\\()]*\)|(?<!`)()(?<b>`+)[^`]+\k<b>(?!`)|<(?! )[^<>]*?>/y;
    const skipStarts = /[[`<]/g;
    for (const rules of Object.values(marked.Lexer.rules.inline)) {
        const rule = rules.blockSkip;
        if (!(rule instanceof RegExp) || rule.source !== skipSource || rule.flags !== 'g' || Object.hasOwn(rule, 'exec')) continue;
        const atOnePlace = new RegExp(rule.source, 'y');
        rule.exec = function (src) {
            skipStarts.lastIndex = this.lastIndex;
            for (let start; (start = skipStarts.exec(src));) {
                let match = null;
                if (start[0] === '[') {
                    simpleSkip.lastIndex = start.index;
                    match = simpleSkip.exec(src);
                }
                if (!match) {
                    atOnePlace.lastIndex = start.index;
                    match = atOnePlace.exec(src);
                }
                if (match) {
                    this.lastIndex = match.index + match[0].length;
                    return match;
                }
            }
            this.lastIndex = 0;
            return null;
        };
    }
}

// Tuned once, before the page renders anything: the whole pipeline gains as much as the
// live preview.
tuneMarkedRules(marked);

function createLivePreview(container, { sanitize, renderWhole, onRenderFailure = () => {} }) {
    // Windows: marked's rules look at most at the first line of the next block that is not
    // blank (lists look past blank lines to it), except a link definition's title, which
    // may reach arbitrarily far (see definitionReach), and the rules that run to a closing
    // marker or to the end of the text (fences, raw HTML, comments), which in a window run
    // to its end. And a block lexed after anything but a paragraph or a link definition does
    // not depend on what came before it (html, indented code, definitions and paragraphs
    // join or defer to a paragraph before them; indented lines after a definition are no
    // code). So the boundary after any other block is "free" (isFree), and a window's tokens up to a free boundary are final when the first line of
    // the next non-blank block lies inside the window, before its last token, and no
    // definition before the boundary reaches past the window.
    const windowSize = 4096;
    const sliceBudget = 8;              // ms of work per idle slice while filling in
    const fillTaskMs = 30;              // most of an idle period given to slices in one go (the
                                        // frame drawn after them takes its part of 50 ms too)
    const fillTaskWithoutDeadline = 16; // the same where the engine tells no idle deadline: a frame
    const sliceBytes = [1024, 16384];   // text filled in per slice: at least, at most
    const listInPartsFrom = 4096;       // a list with more text than this is filled in part by part
    const firstScreenBytes = 6144;      // text shown at once before filling in the rest (a screenful and more)
    const progressiveFrom = 16384;      // new text from this size on is filled in progressively

    const notPieceStarts = new Set(['html', 'head', 'body', 'frameset', 'frame', 'caption', 'col', 'colgroup',
        'tbody', 'td', 'tfoot', 'th', 'thead', 'tr', 'base', 'basefont', 'bgsound', 'link', 'meta', 'noframes',
        'noscript', 'script', 'style', 'template', 'title']);
    const pieceEnd = '\uE000tessivo-piece-end\uE000';
    const htmlParser = new DOMParser();
    const pieceShapes = new Map();

    // Per top-level token: its HTML, whether it holds raw HTML, the definitions it holds,
    // and its inline lexing ({ jobs, inLinkBefore, inLinkAfter, labels }).
    const htmlOfToken = new WeakMap();
    const rawHtmlInToken = new WeakMap();
    const definitionsInToken = new WeakMap();
    const inlineOfToken = new WeakMap();
    const walkedTokens = new WeakSet();
    const inlineMemo = new Map();   // see lexInlineNow
    const listPartsOfToken = new WeakMap();
    const listItemsAhead = new WeakMap();   // list token → the HTML of its first items (see renderListsAhead)
    const itemHtmlMemo = new Map();     // list item text → its inline tokens and HTML (see itemRenderer)
    const lineEdits = new WeakMap();    // paragraph token → the one line edited in it (see editInsideLine)
    const containerPlaces = new Map();  // see containerAfter

    // What the preview shows now.
    let text = null;
    let tokens = null;          // top-level tokens of `text`
    let starts = null;          // where each token starts in `text`
    let definitions = [];       // [{ at, reach }]: lines where marked may try a link definition
    let links = Object.create(null);
    let pieces = null;          // [{ html, plain, nodes }] in the preview's order
    let renderer = null;
    let filling = null;         // the rest of a long new text still to be shown, or null
    let fillCost = 2;           // ms of work per KB of text filled in, as lately seen
    let behind = false;         // while filling in: the preview shows less than is lexed
    let fillHandle;             // the idle callback that fills in more, if one is due
    let listsToRender = [];     // while filling in: long lists lexed, whose items are rendered ahead

    // The labels the inline lexing of the block being lexed looked up, with what it found.
    let labelsLookedUp = null;
    const lookUp = (key) => {
        if (typeof key === 'string') labelsLookedUp?.set(key, links[key]);
    };
    const linksSeen = new Proxy(Object.create(null), {
        get(target, key) {
            lookUp(key);
            return links[key];
        },
        getOwnPropertyDescriptor(target, key) {
            lookUp(key);
            return Object.getOwnPropertyDescriptor(links, key);
        },
        has(target, key) {
            lookUp(key);
            return key in links;
        },
    });
    let inlineLexer = null;

    // Blink lays out every child of a block again when one of them changes: with tens
    // of thousands of blocks that alone takes longer than a frame. So there the
    // preview's children, which stay exactly the rendered nodes, are drawn through a
    // shadow tree that gathers runs of pieces into boxes, one slot each, and an edit
    // lays out one box. The boxes have no style of their own, so margins collapse
    // across them as before. WebKit lays out only what changed, but draws every
    // slotted node again when a slot changes, so there the preview stays flat.
    const drawsThroughBoxes = /Chrome\//.test(navigator.userAgent);
    const piecesPerBox = 64;
    const boxBytes = 8192;
    const shadow = drawsThroughBoxes ? container.attachShadow({ mode: 'open', slotAssignment: 'manual' }) : null;
    let boxes = [];             // [{ box, slot, count }], each drawing `count` pieces in turn
    // Children put into the preview by anyone else would not be drawn: draw them all.
    const outsideChanges = new MutationObserver(() => {
        pieces = null;
        drawNodes([...container.childNodes]);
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

    function show(nextText) {
        if (outsideChanges.takeRecords().length) pieces = null;
        if (nextText === text && pieces) return;
        try {
            renderer = new marked.Parser({ ...marked.defaults });
            inlineLexer = newLexer();
            inlineLexer.tokens.links = linksSeen;
            let lexed = relex(nextText);
            if (lexed) stats.relexed++;
            else if (nextText.length >= progressiveFrom && !nextText.includes('\r')) {
                lexed = startFilling(nextText, 0);
            } else {
                stopFilling();
                stats.lexedWhole++;
                lexed = lexWhole(nextText);
            }
            const next = timed('pieces', () => splitIntoPieces(lexed.tokens));
            // A new long text shows its first screenful, the rest comes in slices.
            const part = lexed.startsFilling ? partToShow(next, firstScreenBytes) : { shown: next, complete: true };
            showPieces(part.shown);
            behind = !part.complete;
            ({ tokens, starts, definitions, links } = lexed);
            text = nextText;
            // (Anything lexed ahead was of the old text.)
            if (filling) filling = { from: lexed.lexedEnd };
            if (filling && filling.from >= text.length) filling = null;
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

    function showWhole(nextText) {
        stats.renderedWhole++;
        stopFilling();
        text = tokens = starts = pieces = null;
        definitions = [];
        links = Object.create(null);
        let content;
        try {
            content = renderWhole(nextText);
        } catch (error) {
            console.error('preview: the text cannot be rendered whole', error);
            content = renderContained(nextText);
            onRenderFailure(error);
        }
        container.replaceChildren(content);
        drawNodes([...container.childNodes]);
        text = nextText;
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

    function newLexer() {
        return new marked.Lexer({ ...marked.defaults });
    }

    // Block lexing in windows.

    // Lexes text[from, end) and returns its tokens, with the lexer whose inline queue holds
    // their inline work.
    function lexBlocks(source, from, end) {
        const lexer = newLexer();
        const fresh = timed('blocks', () => lexer.blockTokens(source.slice(from, end), []));
        stats.bytesLexed += end - from;
        return { lexer, fresh };
    }

    // The boundaries after fresh tokens that are final within the window [from, end) of
    // `source`: a function of the token index, true where the boundary after it is free.
    function finalBoundaries(source, from, end, fresh) {
        const atEnd = end === source.length;
        const found = definitionLines(source, from, end);
        const boundaries = new Array(fresh.length).fill(false);
        let at = from;
        let nextSolid = -1;     // index of the first non-space token after k
        const startOf = new Array(fresh.length);
        for (let k = 0; k < fresh.length; k++) {
            startOf[k] = at;
            at += fresh[k].raw.length;
        }
        let reachBefore = -1;   // farthest reach of the definitions before the boundary
        let d = 0;
        for (let k = 0; k < fresh.length; k++) {
            const boundary = startOf[k] + fresh[k].raw.length;
            while (d < found.length && found[d].at < boundary) reachBefore = Math.max(reachBefore, found[d++].reach);
            if (!isFree(fresh[k])) continue;
            if (atEnd) {
                boundaries[k] = true;
                continue;
            }
            if (nextSolid <= k) {
                nextSolid = k + 1;
                while (nextSolid < fresh.length && fresh[nextSolid].type === 'space') nextSolid++;
            }
            boundaries[k] = nextSolid < fresh.length - 1 && reachBefore < end;
        }
        return { boundaries, definitions: found };
    }

    // Lexes the whole text window by window.
    function lexWhole(nextText) {
        if (nextText.includes('\r')) return lexInOneGo(nextText);
        const list = [];
        const found = [];
        let from = 0;
        while (from < nextText.length) {
            const window = lexWindow(nextText, from);
            list.push(...window.tokens);
            found.push(...window.definitions);
            from = window.end;
        }
        const result = { tokens: list, starts: startsOf(list, 0), definitions: found, links: linksOf(list) };
        links = result.links;
        inlineFrom(list, 0, list.length, false);
        return result;
    }

    // A text marked itself changes before lexing (carriage returns) is lexed as marked does.
    function lexInOneGo(nextText) {
        const lexer = newLexer();
        const list = lexer.blockTokens(nextText.replace(/\r\n?/g, '\n'), []);
        stats.bytesLexed += nextText.length;
        const result = { tokens: list, starts: null, definitions: [], links: linksOf(list) };
        attachInlineJobs(list, lexer.inlineQueue, list.length);
        links = result.links;
        inlineFrom(list, 0, list.length, false);
        return result;
    }

    // The final tokens of the first window from `from`: { tokens, end, definitions }, their
    // inline work attached but not done. A window too small to hold a final token is tried
    // again twice the size, from `size` on; when that is past `until`, the size to try next
    // is returned instead ({ retryWith }).
    function lexWindow(source, from, size = windowSize, until = Infinity) {
        for (; ; size *= 2) {
            let end = Math.min(source.length, from + size);
            if (source.length - end < windowSize / 2) end = source.length;
            const { lexer, fresh } = lexBlocks(source, from, end);
            const { boundaries, definitions: found } = finalBoundaries(source, from, end, fresh);
            const last = boundaries.lastIndexOf(true);
            if (last < 0 && end < source.length) {
                if (performance.now() > until) return { retryWith: size * 2 };
                continue;
            }
            const count = end === source.length ? fresh.length : last + 1;
            const kept = fresh.slice(0, count);
            attachInlineJobs(fresh, lexer.inlineQueue, count);
            const keptEnd = from + kept.reduce((sum, t) => sum + t.raw.length, 0);
            return { tokens: kept, end: keptEnd, definitions: found.filter((line) => line.at < keptEnd) };
        }
    }

    function startsOf(list, from) {
        const result = new Array(list.length);
        let at = from;
        for (let k = 0; k < list.length; k++) {
            result[k] = at;
            at += list[k].raw.length;
        }
        return result;
    }

    // The tokens of nextText built from those of the text shown, or null where that
    // cannot be done soundly. While a long text is being filled in, the tokens shown end at
    // `lexedEnd`, where the tokens of the new text may end anywhere free after the edit.
    function relex(nextText) {
        if (!tokens || !starts || tokens.length === 0 || nextText.includes('\r')) return null;
        const lexedEnd = filling ? filling.from : text.length;

        const prefix = commonPrefixLength(text, nextText);
        const suffix = commonSuffixLength(text, nextText, Math.min(text.length, nextText.length) - prefix);
        const delta = nextText.length - text.length;
        const editEnd = nextText.length - suffix;
        if (!filling) {
            const inLine = editInsideLine(nextText, prefix, text.length - suffix, delta);
            if (inLine) return inLine;
        }

        // Restart at a free boundary before the edit that nothing before it looks past
        // into the edit: no token (up to the first line of the next non-blank block) and no
        // link definition.
        let restart = tokenAt(Math.max(prefix - 1, 0));
        if (filling && lookedAtEnd(tokens.length - 1) < prefix) restart = tokens.length;
        for (;;) {
            while (restart > 0 && !(isFree(tokens[restart - 1]) && lookedAtEnd(restart - 1) < prefix)) restart--;
            const before = restart < tokens.length ? starts[restart] : lexedEnd;
            const reaching = definitions.find((line) => line.at < before && line.reach >= prefix);
            if (!reaching) break;
            restart = tokenAt(reaching.at);
        }
        const from = restart < tokens.length ? starts[restart] : lexedEnd;
        if (filling && from === lexedEnd) {
            return { tokens, starts, definitions, links, lexedEnd };
        }
        // A long new stretch of text (a paste) is filled in from there, and so is an edit
        // far into a very long block. A keystroke in a long list relexes the list at once:
        // its items are patched in place, which filling in would not do.
        if (editEnd - prefix > progressiveFrom || editEnd - from > 8 * progressiveFrom) return startFilling(nextText, restart);

        // Lex windows from there, growing them until old and new tokens meet at a free
        // boundary after the edit. They can meet no sooner than where the old token holding
        // the end of the edit ends (after a long list, say), so the first window reaches
        // past that; and a window that ends inside a long old token grows past its end.
        const pastOldTokenAt = (at) => {
            const old = at - delta;
            if (old >= lexedEnd) return 0;
            const k = tokenAt(old);
            return (k + 1 < tokens.length ? starts[k + 1] : lexedEnd) + delta + 1024;
        };
        const nextWindowEnd = (windowEnd) => Math.max(from + 2 * (windowEnd - from), pastOldTokenAt(windowEnd));
        for (let windowEnd = Math.max(editEnd + 1024, from + windowSize, pastOldTokenAt(editEnd)); ; windowEnd = nextWindowEnd(windowEnd)) {
            let end = Math.min(nextText.length, windowEnd);
            if (nextText.length - end < windowSize / 2) end = nextText.length;
            const { lexer, fresh } = lexBlocks(nextText, from, end);
            const { boundaries, definitions: found } = finalBoundaries(nextText, from, end, fresh);
            let keep = -1;
            let resume = tokens.length;
            let at = from;
            for (let k = 0; k < fresh.length; k++) {
                at += fresh[k].raw.length;
                if (at < editEnd || !boundaries[k]) continue;
                if (at - delta >= lexedEnd) {
                    keep = k + 1;
                    break;
                }
                const j = tokenStartingAt(at - delta);
                if (j > 0 && isFree(tokens[j - 1])) {
                    keep = k + 1;
                    resume = j;
                    break;
                }
            }
            if (keep < 0 && end === nextText.length) keep = fresh.length;
            if (keep < 0) continue;

            const kept = fresh.slice(0, keep);
            attachInlineJobs(fresh, lexer.inlineQueue, keep);
            const keptEnd = from + kept.reduce((sum, t) => sum + t.raw.length, 0);
            if (resume < tokens.length && keptEnd !== starts[resume] + delta) return null;

            const nextTokens = tokens.slice(0, restart).concat(kept, tokens.slice(resume));
            const nextStarts = starts.slice(0, restart).concat(startsOf(kept, from));
            for (let k = resume; k < tokens.length; k++) nextStarts.push(starts[k] + delta);
            const oldKeptEnd = resume < tokens.length ? starts[resume] : Infinity;
            const nextDefinitions = definitions.filter((line) => line.at < from)
                .concat(found.filter((line) => line.at < keptEnd))
                .concat(definitions.filter((line) => line.at >= oldKeptEnd)
                    .map((line) => ({ at: line.at + delta, reach: line.reach + delta })));

            // A definition added, removed or changed changes the blocks that look its label up.
            // (While a text is filled in, the links stay those found ahead until it is done.)
            const linksChange = !filling && (holdsDefinition(kept) || holdsDefinition(tokens.slice(restart, resume)));
            if (linksChange) links = linksOf(nextTokens);
            inlineFrom(nextTokens, restart, restart + keep, linksChange);
            return {
                tokens: nextTokens,
                starts: nextStarts,
                definitions: nextDefinitions,
                links,
                lexedEnd: resume < tokens.length ? lexedEnd + delta : keptEnd,
            };
        }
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

    function editInsideLine(nextText, prefix, oldEditEnd, delta) {
        if (text.slice(prefix, oldEditEnd).includes('\n') || nextText.slice(prefix, oldEditEnd + delta).includes('\n')) return null;
        const k = tokenAt(prefix);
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
        const inline = inlineOfToken.get(token);
        const [job] = inline?.jobs ?? [];
        if (inline?.jobs.length !== 1 || job.tokens !== token.tokens || job.src !== token.text || job.before.length) return null;
        // The line's own text token, and the line breaks before it.
        const target = lineStart - starts[k];
        let offset = 0;
        let breaks = 0;
        let index = 0;
        for (; index < token.tokens.length && offset < target; index++) {
            if (token.tokens[index].type === 'br') breaks++;
            offset += token.tokens[index].raw.length;
        }
        const old = token.tokens[index];
        if (offset !== target || old?.type !== 'text' || old.raw !== before || old.text !== before) return null;

        const inlineTokens = token.tokens.slice();
        inlineTokens[index] = { ...old, raw: after, text: after };
        const raw = nextText.slice(starts[k], starts[k] + token.raw.length + delta);
        const next = { ...token, raw, text: raw.slice(0, token.text.length + delta), tokens: inlineTokens };
        inlineOfToken.set(next, { ...inline, jobs: [{ ...job, src: next.text, tokens: inlineTokens }] });
        lineEdits.set(next, { from: token, breaks, before, after });
        const nextTokens = tokens.slice();
        nextTokens[k] = next;
        const nextStarts = starts.slice();
        for (let j = k + 1; j < nextStarts.length; j++) nextStarts[j] += delta;
        const nextDefinitions = definitions.map((line) => (line.at > prefix ? { at: line.at + delta, reach: line.reach + delta } : line));
        return { tokens: nextTokens, starts: nextStarts, definitions: nextDefinitions, links, lexedEnd: nextText.length };
    }

    // Whether the block after this one is read the same whatever came before: marked reads
    // the next block in the light of a paragraph or text before it (which it may continue),
    // and of a link definition before it (after which indented lines are no code).
    function isFree(token) {
        return token.type !== 'paragraph' && token.type !== 'text' && token.type !== 'def';
    }

    // How far marked looked past token k of the text shown: the end of the first line of
    // the next token that is not blank.
    function lookedAtEnd(k) {
        let next = k + 1;
        while (next < tokens.length && tokens[next].type === 'space') next++;
        if (next < tokens.length) {
            const newline = tokens[next].raw.indexOf('\n');
            return starts[next] + (newline < 0 ? tokens[next].raw.length : newline);
        }
        if (!filling) return text.length;
        // Past the tokens lexed so far: the first line there that is not blank.
        let at = filling.from;
        while (at < text.length && blankLineAt(text, at)) at = lineEndAfter(text, at) + 1;
        return lineEndAfter(text, at);
    }

    function commonPrefixLength(a, b) {
        const max = Math.min(a.length, b.length);
        let n = 0;
        while (n + 4096 <= max && a.slice(n, n + 4096) === b.slice(n, n + 4096)) n += 4096;
        while (n < max && a.charCodeAt(n) === b.charCodeAt(n)) n++;
        return n;
    }

    function commonSuffixLength(a, b, max) {
        let n = 0;
        while (n + 4096 <= max && a.slice(a.length - n - 4096, a.length - n) === b.slice(b.length - n - 4096, b.length - n)) n += 4096;
        while (n < max && a.charCodeAt(a.length - n - 1) === b.charCodeAt(b.length - n - 1)) n++;
        return n;
    }

    // The index of the token holding position `at` of the text shown.
    function tokenAt(at) {
        let low = 0;
        let high = starts.length - 1;
        while (low < high) {
            const mid = (low + high + 1) >> 1;
            if (starts[mid] <= at) low = mid; else high = mid - 1;
        }
        return low;
    }

    function tokenStartingAt(at) {
        const k = tokenAt(at);
        return starts[k] === at ? k : -1;
    }

    // Link definitions.

    // The lines of source[from, end) where marked may try a link definition (up to three
    // spaces, then "["), with how far that try may read.
    function definitionLines(source, from, end, withReach = true) {
        const found = [];
        for (let at = source.indexOf('[', from); at >= 0 && at < end; at = source.indexOf('[', at + 1)) {
            let lineStart = at;
            while (lineStart > 0 && at - lineStart < 3 && source.charCodeAt(lineStart - 1) === 32) lineStart--;
            if (lineStart > 0 && source.charCodeAt(lineStart - 1) !== 10) continue;
            found.push({ at: lineStart, reach: withReach ? definitionReach(source, at) : undefined });
        }
        return found;
    }

    // An upper bound of how far marked's link definition rule reads when tried at a line
    // whose "[" is at `open`. The label and a title in single quotes end at a blank line,
    // but a title in double quotes or parentheses runs to its closing character, however
    // far that is.
    function definitionReach(source, open) {
        const n = source.length;
        let i = open + 1;
        for (; i < n; i++) {
            const c = source.charCodeAt(i);
            if (c === 92) i++;                          // backslash escapes the next character
            else if (c === 91) return i + 1;            // "[": not a label
            else if (c === 93) break;                   // "]"
            else if (c === 10 && blankLineAt(source, i + 1)) return lineEndAfter(source, i + 1) + 1;
        }
        if (i >= n) return n;
        if (source.charCodeAt(i + 1) !== 58) return i + 2;  // no ":"
        // The destination is on this line or the next, a title on that one or the next.
        let titleEnd = i;
        for (let lines = 0; lines < 3 && titleEnd < n; lines++) titleEnd = lineEndAfter(source, titleEnd + (lines ? 1 : 0));
        let reach = afterNewlines(source, titleEnd);
        for (let j = i + 2; j < titleEnd; j++) {
            const c = source.charCodeAt(j);
            let close = -1;
            if (c === 34) close = closingQuote(source, j + 1);
            else if (c === 40) close = closingParenthesis(source, j + 1);
            else if (c === 39) close = closingApostrophe(source, j + 1);
            else continue;
            if (close < 0) return n;
            reach = Math.max(reach, afterNewlines(source, lineEndAfter(source, close)));
        }
        return reach;
    }

    function blankLineAt(source, at) {
        let i = at;
        while (source.charCodeAt(i) === 32 || source.charCodeAt(i) === 9) i++;
        return i >= source.length || source.charCodeAt(i) === 10;
    }

    function lineEndAfter(source, at) {
        const newline = source.indexOf('\n', at);
        return newline < 0 ? source.length : newline;
    }

    // Just past the run of line breaks at `at`, plus the character marked checks after it.
    function afterNewlines(source, at) {
        let i = at;
        while (source.charCodeAt(i) === 10) i++;
        return Math.min(source.length, i + 1);
    }

    function escaped(source, at, from) {
        let backslashes = 0;
        while (at - backslashes - 1 >= from && source.charCodeAt(at - backslashes - 1) === 92) backslashes++;
        return backslashes % 2 === 1;
    }

    function closingQuote(source, from) {
        for (let at = source.indexOf('"', from); at >= 0; at = source.indexOf('"', at + 1)) {
            if (!escaped(source, at, from)) return at;
        }
        return -1;
    }

    function closingParenthesis(source, from) {
        let at = from;
        for (;;) {
            const open = source.indexOf('(', at);
            const close = source.indexOf(')', at);
            const next = open < 0 ? close : close < 0 ? open : Math.min(open, close);
            if (next < 0) return -1;
            if (!escaped(source, next, from)) return next;
            at = next + 1;
        }
    }

    function closingApostrophe(source, from) {
        for (let i = from; i < source.length; i++) {
            const c = source.charCodeAt(i);
            if (c === 92) i++;
            else if (c === 39) return i;
            else if (c === 10 && source.charCodeAt(i + 1) === 10) return i + 1;
        }
        return -1;
    }

    // The definitions a token holds, in order, nested ones included.
    function definitionsOf(token) {
        let found = definitionsInToken.get(token);
        if (found === undefined) {
            found = [];
            const collect = (list) => {
                for (const t of list) {
                    if (t.type === 'def') found.push(t);
                    else if (t.type === 'blockquote') collect(t.tokens);
                    else if (t.type === 'list') for (const item of t.items) collect(item.tokens);
                }
            };
            collect([token]);
            definitionsInToken.set(token, found);
        }
        return found;
    }

    function holdsDefinition(list) {
        return list.some((t) => definitionsOf(t).length > 0);
    }

    // The link map marked builds from a token list: the first definition of a label wins.
    function linksOf(list) {
        const map = Object.create(null);
        for (const token of list) {
            for (const def of definitionsOf(token)) {
                if (!map[def.tag]) map[def.tag] = { href: def.href, title: def.title };
            }
        }
        return map;
    }

    // Inline lexing.

    // Hands each of the first `count` fresh tokens the inline work the lexer queued for it.
    function attachInlineJobs(fresh, queue, count) {
        const owner = new Map();
        for (let k = 0; k < count; k++) {
            inlineOfToken.set(fresh[k], { jobs: [], inLinkBefore: null, inLinkAfter: null, labels: null });
            for (const list of inlineListsOf([fresh[k]])) owner.set(list, fresh[k]);
        }
        // A task list item's checkbox is put into its paragraph's list before inline lexing.
        for (const job of queue) {
            const token = owner.get(job.tokens);
            if (token) inlineOfToken.get(token).jobs.push({ ...job, before: job.tokens.slice() });
        }
    }

    // The token lists of these blocks and of everything in them.
    function inlineListsOf(list, found = new Set()) {
        for (const t of list) {
            if (t.tokens) {
                found.add(t.tokens);
                inlineListsOf(t.tokens, found);
            }
            if (t.items) inlineListsOf(t.items, found);
            if (t.type === 'table') {
                inlineListsOf(t.header, found);
                for (const row of t.rows) inlineListsOf(row, found);
            }
        }
        return found;
    }

    // Runs the inline lexing of the blocks that need it, in order, carrying marked's
    // in-link state: the new blocks (from freshStart to freshEnd), blocks that start in
    // another state than they were lexed in and, when the links changed, blocks that looked
    // up a label whose link is another now. Without changed links it stops where the state
    // after the new blocks meets the old one.
    function inlineFrom(list, freshStart, freshEnd, linksChanged) {
        const from = linksChanged ? 0 : freshStart;
        let state = from > 0 ? inlineOfToken.get(list[from - 1]).inLinkAfter : false;
        for (let k = from; k < list.length; k++) {
            const inline = inlineOfToken.get(list[k]);
            const fresh = k >= freshStart && k < freshEnd;
            if (!fresh && inline.inLinkBefore === state && !(linksChanged && lookedUpOtherLinks(inline.labels))) {
                if (!linksChanged && k >= freshEnd) break;
                state = inline.inLinkAfter;
                continue;
            }
            if (!fresh) {
                htmlOfToken.delete(list[k]);
                listPartsOfToken.delete(list[k]);
                listItemsAhead.delete(list[k]);
                rawHtmlInToken.delete(list[k]);
            }
            lexInline(inline, state);
            state = inline.inLinkAfter;
        }
    }

    function lookedUpOtherLinks(labels) {
        for (const [label, seen] of labels) {
            const now = links[label];
            if (now !== seen && !(now && seen && now.href === seen.href && now.title === seen.title)) return true;
        }
        return false;
    }

    function lexInline(inline, inLink) {
        timed('inline', () => lexInlineNow(inline, inLink));
    }

    // Inline lexing is costly in JavaScriptCore, and a block is mostly lexed again for an
    // edit in one of its parts (a list item, a table cell): each part's inline tokens are
    // kept by its text and the in-link state it starts in, and taken again while the labels
    // it looked up still have the links they had. Inline tokens are never changed after
    // lexing, so one list can serve several blocks.
    function lexInlineNow(inline, inLink) {
        stats.blocksInlined++;
        const labels = new Map();
        let state = inLink;
        for (const job of inline.jobs) {
            const lexed = inlineTokensOf(job.src, state);
            job.tokens.splice(0, job.tokens.length, ...job.before, ...lexed.tokens);
            for (const [label, link] of lexed.labels) labels.set(label, link);
            state = lexed.inLinkAfter;
        }
        inline.labels = labels;
        inline.inLinkBefore = inLink;
        inline.inLinkAfter = state;
    }

    // The inline tokens of `src` lexed from the in-link state `inLink`:
    // { tokens, inLinkAfter, labels }, from the memo where its labels' links are unchanged.
    function inlineTokensOf(src, inLink) {
        const key = (inLink ? '1' : '0') + src;
        let lexed = inlineMemo.get(key);
        if (!lexed || lookedUpOtherLinks(lexed.labels)) {
            labelsLookedUp = new Map();
            try {
                inlineLexer.state.inLink = inLink;
                inlineLexer.state.inRawBlock = false;
                lexed = { tokens: inlineLexer.inlineTokens(src, []), inLinkAfter: inlineLexer.state.inLink, labels: labelsLookedUp };
            } finally {
                labelsLookedUp = null;
            }
            if (inlineMemo.size >= 50000) inlineMemo.clear();
            inlineMemo.set(key, lexed);
        }
        return lexed;
    }

    // HTML of tokens and pieces.

    // A token's HTML, exactly as marked.parse would write it within the whole document.
    function htmlOf(token) {
        let html = htmlOfToken.get(token);
        if (html === undefined) {
            walk(token);
            // marked writes a list as its opening tag, its items and its closing tag: the
            // items are kept, as a long list is shown and changed by its items.
            html = token.type === 'list' ? listParts(token).flat().join('') : renderer.parse([token]);
            htmlOfToken.set(token, html);
        }
        return html;
    }

    // Runs marked's token walkers (the highlighter's) over a token once, before it is rendered.
    function walk(token) {
        if (walkedTokens.has(token)) return;
        if (marked.defaults.walkTokens) marked.walkTokens([token], marked.defaults.walkTokens);
        walkedTokens.add(token);
    }

    function holdsRawHtml(token) {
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
    function splitIntoPieces(list) {
        const result = groupIntoPieces(list);
        for (const piece of result) {
            if (!piece.plain) piece.blocks = piece.tokens.map((token) => ({ token, html: htmlOf(token), raw: holdsRawHtml(token) }));
        }
        return result;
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
                result.push({ html, plain: true, token, tokens: [token] });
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
            if (pieceShapes.size >= 4096) pieceShapes.clear();
            if (html.length <= 65536) pieceShapes.set(html, shape);
        }
        return shape;
    }

    // Puts the pieces into the preview, keeping the nodes of unchanged pieces at the
    // start and at the end.
    function showPieces(next) {
        pieces ??= [];
        let head = 0;
        while (head < pieces.length && head < next.length && pieces[head].html === next[head].html) head++;
        let tail = 0;
        while (tail < pieces.length - head && tail < next.length - head
            && pieces[pieces.length - 1 - tail].html === next[next.length - 1 - tail].html) tail++;

        // One list changed into another, or Markdown blocks inside an element that raw HTML
        // left open: only the changed items or blocks are replaced.
        if (next.length - tail - head === 1 && pieces.length - tail - head === 1) {
            const patched = timed('sanitize', () => patchLine(pieces[head], next[head]) ?? patchList(pieces[head], next[head])
                ?? patchInside(pieces[head], next[head]));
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
        if (head === 0 && tail === 0) drawAllPieces();
        else drawChangedPieces(head, removed, added.length);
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
        const [oldOpen, oldItems, oldClose] = old.parts ?? listParts(old.token);
        const [open, items, close] = next.parts ?? listParts(next.token);
        if (open !== oldOpen || oldOpen + oldItems.join('') + oldClose !== old.html || open + items.join('') + close !== next.html) return null;
        const list = old.nodes[0];
        if (list?.nodeType !== Node.ELEMENT_NODE || list.childNodes.length !== 1 + 2 * oldItems.length) return null;
        let head = 0;
        while (head < oldItems.length && head < items.length && oldItems[head] === items[head]) head++;
        let tail = 0;
        while (tail < oldItems.length - head && tail < items.length - head
            && oldItems[oldItems.length - 1 - tail] === items[items.length - 1 - tail]) tail++;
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

    // Elements that hold Markdown blocks the way the body does: the parser reads a block
    // of marked's own HTML (balanced, no raw HTML) the same inside them as on its own.
    const blockContainers = new Set(['div', 'details', 'section', 'article', 'aside', 'nav', 'header', 'footer',
        'main', 'figure', 'blockquote', 'center']);

    // Replaces the changed Markdown blocks of a raw HTML group shown (`old`) by those of the
    // group that takes its place (`next`), where the blocks before them leave the parser
    // inside such containers only, and the nodes shown are exactly the blocks' own (the
    // parser joins a block's closing line break with text that raw HTML after it starts
    // with); or returns null.
    function patchInside(old, next) {
        if (old.plain || next.plain || !old.blocks || !next.blocks) return null;
        const before = old.blocks;
        const after = next.blocks;
        let head = 0;
        while (head < before.length && head < after.length && before[head].html === after[head].html) head++;
        let tail = 0;
        while (tail < before.length - head && tail < after.length - head
            && before[before.length - 1 - tail].html === after[after.length - 1 - tail].html) tail++;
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

    function listParts(token) {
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
        const jobLists = new Set(inlineOfToken.get(list)?.jobs.map((job) => job.tokens));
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

    // Starts filling in nextText after the first `restart` tokens shown, and shows the first
    // screenful. Returns what the preview then shows.
    function startFilling(nextText, restart) {
        stopFilling();
        stats.filled++;
        const from = restart > 0 ? starts[restart] : 0;
        tokens = restart > 0 ? tokens.slice(0, restart) : [];
        starts = restart > 0 ? starts.slice(0, restart) : [];
        definitions = restart > 0 ? definitions.filter((line) => line.at < from) : [];
        text = nextText;
        links = timed('ahead', () => linksAhead(nextText));
        filling = { from };
        inlineFrom(tokens, tokens.length, tokens.length, true);
        lexMore(firstScreenBytes);
        return { tokens, starts, definitions, links, lexedEnd: filling ? filling.from : text.length, startsFilling: true };
    }

    function linksAhead(source) {
        const tokenizer = newLexer().tokenizer;
        const map = Object.create(null);
        for (const { at } of definitionLines(source, 0, source.length, false)) {
            const def = tokenizer.def(source.slice(at, at + 4096));
            if (def && !map[def.tag]) map[def.tag] = { href: def.href, title: def.title };
        }
        return map;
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
                renderer = new marked.Parser({ ...marked.defaults });
                inlineLexer = newLexer();
                inlineLexer.tokens.links = linksSeen;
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
                showWhole(text);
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
        const lexedBefore = tokens.length;
        // Lists lexed before and still being rendered go first; nothing more is lexed meanwhile.
        if (!behind && !listsToRender.length && !lexMore(bytes, started + sliceBudget) && tokens.length === lexedBefore) return;
        if (tokens.length > lexedBefore) behind = true;
        if (!timed('pieces', () => renderListsAhead(started + sliceBudget))) return;
        const part = partToShow(timed('pieces', () => splitIntoPieces(tokens)), bytes);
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
        const [open, items, close] = listParts(piece.token);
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
        const target = Math.min(text.length, filling.from + bytes);
        while (filling.from < target) {
            const window = filling.window ?? lexWindow(text, filling.from, filling.windowSize, until);
            if (!window.tokens) {
                filling.windowSize = window.retryWith;
                return false;
            }
            filling.windowSize = undefined;
            filling.window = window;
            if (!timed('inline', () => inlineAhead(window, until))) return false;
            filling.window = null;
            const firstNew = tokens.length;
            for (const token of window.tokens) {
                starts.push(filling.from);
                tokens.push(token);
                filling.from += token.raw.length;
            }
            definitions.push(...window.definitions);
            filling.from = window.end;
            inlineFrom(tokens, firstNew, tokens.length, false);
            listsToRender.push(...window.tokens.filter((token) => token.type === 'list' && token.raw.length > listInPartsFrom));
        }
        if (filling.from >= text.length) {
            filling = null;
            links = linksOf(tokens);
            inlineFrom(tokens, tokens.length, tokens.length, true);
        }
        return true;
    }

    // Lexes the inline parts of a window's tokens ahead, in order and from the in-link
    // state the tokens before leave, into the memo that inlineFrom then takes them from, as
    // far as `until` allows; says whether all are done.
    function inlineAhead(window, until) {
        const progress = window.inlineDone ??= { token: 0, job: 0, inLink: tokens.length > 0 && inlineOfToken.get(tokens.at(-1)).inLinkAfter };
        let done = 0;
        for (; progress.token < window.tokens.length; progress.token++, progress.job = 0) {
            const { jobs } = inlineOfToken.get(window.tokens[progress.token]);
            for (; progress.job < jobs.length; progress.job++, done++) {
                if (done > 0 && performance.now() > until) return false;
                progress.inLink = inlineTokensOf(jobs[progress.job].src, progress.inLink).inLinkAfter;
            }
        }
        return true;
    }

    // Renders the items of the long lists lexed (walked first, as htmlOf does), item by item,
    // as far as `until` allows, so that no slice renders a long list in one go; says whether
    // all are done. (Rendering a list of a few hundred items takes 20 to 60 ms in WebKitGTK.)
    function renderListsAhead(until) {
        let rendered = 0;
        while (listsToRender.length) {
            const token = listsToRender[0];
            if (!listPartsOfToken.has(token)) {
                walk(token);
                const items = listItemsAhead.get(token) ?? [];
                listItemsAhead.set(token, items);
                const renderItem = itemRenderer(token);
                for (; items.length < token.items.length; rendered++) {
                    if (rendered > 0 && performance.now() > until) return false;
                    items.push(renderItem(token.items[items.length]));
                }
            }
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

    // Drawing through boxes (Blink only, see drawsThroughBoxes).

    function newBox(count) {
        const box = document.createElement('div');
        const slot = document.createElement('slot');
        box.append(slot);
        return { box, slot, count };
    }

    // Draws the given children of the preview in boxes of a fixed number of nodes.
    function drawNodes(nodes) {
        boxes = [];
        if (!shadow) return;
        shadow.replaceChildren();
        for (let at = 0; at < nodes.length; at += 2 * piecesPerBox) {
            const { box, slot } = newBox(0);
            shadow.append(box);
            slot.assign(...nodes.slice(at, at + 2 * piecesPerBox));
        }
    }

    function nodesOfPieces(from, count) {
        return pieces.slice(from, from + count).flatMap((piece) => piece.nodes);
    }

    function drawAllPieces() {
        boxes = [];
        if (!shadow) return;
        shadow.replaceChildren();
        boxes = packBoxes(0, pieces.length, (box) => shadow.append(box));
    }

    // Boxes for `count` pieces from `from` on, each put in place by `place(box)` and then
    // given its pieces. A box closes at `piecesPerBox` pieces or `boxBytes` of HTML: Blink
    // lays out all of a slot's nodes again when it is assigned, a long list alone up to
    // 60 ms, so a box that is drawn again must not hold much.
    function packBoxes(from, count, place) {
        const result = [];
        for (let at = from; at < from + count;) {
            let size = 0;
            let end = at;
            while (end < from + count && end - at < piecesPerBox && size < boxBytes) size += pieces[end++].html.length;
            const entry = newBox(end - at);
            place(entry.box);
            entry.slot.assign(...nodesOfPieces(at, entry.count));
            result.push(entry);
            at = end;
        }
        return result;
    }

    function htmlBytes(from, count) {
        let size = 0;
        for (let k = from; k < from + count; k++) size += pieces[k].html.length;
        return size;
    }

    // After `removed` pieces from `head` on were replaced by `added` ones: the box that
    // held piece `head` takes the new ones; it and any box that lost pieces are drawn
    // again, emptied boxes go and a box grown too big is split. Pieces added after a full
    // last box (as a document fills in) go into boxes of their own.
    function drawChangedPieces(head, removed, added) {
        if (!shadow) return;
        if (!boxes.length) return drawAllPieces();
        let k = 0;
        let start = 0;
        while (k < boxes.length - 1 && start + boxes[k].count <= head) start += boxes[k++].count;
        const lastBox = boxes[k];
        if (removed === 0 && head >= start + lastBox.count
            && (lastBox.count >= piecesPerBox || htmlBytes(start, lastBox.count) >= boxBytes)) {
            let after = lastBox.box;
            boxes.push(...packBoxes(head, added, (box) => { after.after(box); after = box; }));
            return;
        }
        let last = k;
        let left = removed - Math.min(removed, start + boxes[k].count - head);
        boxes[k].count += added - (removed - left);
        while (left > 0) {
            const take = Math.min(left, boxes[++last].count);
            boxes[last].count -= take;
            left -= take;
        }
        const kept = [];
        let at = start;
        for (const entry of boxes.slice(k, last + 1)) {
            if (entry.count > 1 && (entry.count > 2 * piecesPerBox || htmlBytes(at, entry.count) > 2 * boxBytes)) {
                kept.push(...packBoxes(at, entry.count, (box) => entry.box.before(box)));
                entry.box.remove();
            } else if (entry.count === 0) {
                entry.box.remove();
            } else {
                entry.slot.assign(...nodesOfPieces(at, entry.count));
                kept.push(entry);
            }
            at += entry.count;
        }
        boxes.splice(k, last - k + 1, ...kept);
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
