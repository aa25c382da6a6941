// The block index: the top-level tokens of a text as marked's block lexer makes them for the
// whole text, kept up to date edit by edit while lexing only around each edit. DOM-free; the
// live preview makes one with createBlockIndex(marked, linkDefinitions, { stats, timed }).
//
// An index is a plain value, never changed after it is made:
//   { text, tokens, starts, definitions, lexedEnd }
// `tokens` are the top-level block tokens of text[0, lexedEnd) (all of it, unless a long
// text is still being lexed), `starts[k]` where token k starts, and `definitions` the lines
// of that stretch where marked may try a link definition, with how far the try may read.
// Invariant: `tokens` equal what marked's block lexing of the whole text gives for that
// stretch. Inline lexing is not the index's: each fresh token comes with its inline work
// (`jobs`), which the live preview's updateInline alone hands to the inline state.
//
// Why windows: marked's block lexer runs every rule on the whole rest of the text at every
// block, which JavaScriptCore pays for with time proportional to that rest, so lexing a long
// text in one go is quadratic there. Texts are lexed in windows of a few kilobytes, and only
// the part of a window that provably lexes the same as in the whole text is kept.
//
// What a window may keep: marked's rules look at most at the first line of the next block
// that is not blank (lists look past blank lines to it), except a link definition's title,
// which may reach arbitrarily far (see link-definitions.js), and the rules that run to a
// closing marker or to the end of the text (fences, raw HTML, comments), which in a window
// run to its end. And a block lexed after anything but a paragraph or a link definition
// does not depend on what came before it (html, indented code, definitions and paragraphs
// join or defer to a paragraph before them; indented lines after a definition are no code).
// So the boundary after any other block is "free" (isFree), and a window's tokens up to a
// free boundary are final when the first line of the next non-blank block lies inside the
// window, before its last token, and no definition before the boundary reaches past the
// window.

export function createBlockIndex(marked, linkDefinitions, { stats, timed }) {
    const windowSize = 4096;    // lexing a long text, window by window
    const editWindow = 1024;    // the first window around an edit: most keystrokes need no more
    const { definitionLines, holdsDefinition, blankLineAt, lineEndAfter } = linkDefinitions;

    function newLexer() {
        return new marked.Lexer({ ...marked.defaults });
    }

    // Lexes text[from, end) and returns its tokens, with the lexer whose inline queue holds
    // their inline work.
    function lexBlocks(source, from, end) {
        const lexer = newLexer();
        const fresh = timed('blocks', () => lexer.blockTokens(source.slice(from, end), []));
        stats.bytesLexed += end - from;
        return { lexer, fresh };
    }

    // Whether the block after this one is read the same whatever came before: marked reads
    // the next block in the light of a paragraph or text before it (which it may continue),
    // and of a link definition before it (after which indented lines are no code).
    function isFree(token) {
        return token.type !== 'paragraph' && token.type !== 'text' && token.type !== 'def';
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

    // The index of a whole text, lexed window by window, with every token's inline work:
    // { index, jobs }.
    function lexWhole(text) {
        if (text.includes('\r')) return lexInOneGo(text);
        const tokens = [];
        const found = [];
        const jobs = new Map();
        let from = 0;
        while (from < text.length) {
            const window = lexWindow(text, from);
            tokens.push(...window.tokens);
            found.push(...window.definitions);
            for (const [token, work] of window.jobs) jobs.set(token, work);
            from = window.end;
        }
        return { index: { text, tokens, starts: startsOf(tokens, 0), definitions: found, lexedEnd: text.length }, jobs };
    }

    // A text marked itself changes before lexing (carriage returns) is lexed as marked does,
    // in one go; its index has no starts, so the next edit lexes it whole again.
    function lexInOneGo(text) {
        const lexer = newLexer();
        const tokens = lexer.blockTokens(text.replace(/\r\n?/g, '\n'), []);
        stats.bytesLexed += text.length;
        return { index: { text, tokens, starts: null, definitions: [], lexedEnd: text.length }, jobs: jobsOf(tokens, lexer.inlineQueue, tokens.length) };
    }

    // The final tokens of the first window from `from`: { tokens, end, definitions, jobs }.
    // A window too small to hold a final token is tried again twice the size, from `size`
    // on; when that is past `until` (a time), the size to try next is returned instead
    // ({ retryWith }).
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
            const keptEnd = from + kept.reduce((sum, t) => sum + t.raw.length, 0);
            return { tokens: kept, end: keptEnd, definitions: found.filter((line) => line.at < keptEnd), jobs: jobsOf(fresh, lexer.inlineQueue, count) };
        }
    }

    // The index with a window lexed from its end appended (filling in a long text).
    function extend(index, window) {
        return {
            ...index,
            tokens: index.tokens.concat(window.tokens),
            starts: index.starts.concat(startsOf(window.tokens, index.lexedEnd)),
            definitions: index.definitions.concat(window.definitions),
            lexedEnd: window.end,
        };
    }

    // The first `count` tokens of an index (none of a null one), as the index of a new text
    // that is lexed on from there (a long text or paste filled in).
    function cut(index, text, count) {
        if (count === 0) return { text, tokens: [], starts: [], definitions: [], lexedEnd: 0 };
        const lexedEnd = count < index.tokens.length ? index.starts[count] : index.lexedEnd;
        return {
            text,
            tokens: index.tokens.slice(0, count),
            starts: index.starts.slice(0, count),
            definitions: index.definitions.filter((line) => line.at < lexedEnd),
            lexedEnd,
        };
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

    // The index of nextText built from `index`, lexing only around the edit; or null where
    // that cannot be done soundly. Returns { index, restart, count, jobs, definitionsChanged }:
    // tokens [restart, restart + count) of the new index are fresh, with their inline work;
    // or, for an edit longer than `longEdit` characters (a paste), { fillFrom }: the number
    // of tokens before it that stay, the rest to be lexed anew. While a long text is still
    // being lexed (lexedEnd before its end), the new tokens may end anywhere free after the
    // edit. `edit` is where the texts differ (editOf's form), where the caller knows it.
    function relex(index, nextText, { longEdit = Infinity, edit = null } = {}) {
        const { text, tokens, starts, definitions, lexedEnd } = index;
        if (!starts || tokens.length === 0 || nextText.includes('\r')) return null;
        const partial = lexedEnd < text.length;
        const { prefix, delta, editEnd } = edit ?? editOf(text, nextText);

        // Restart at a free boundary before the edit that nothing before it looks past
        // into the edit: no token (up to the first line of the next non-blank block) and no
        // link definition.
        let restart = tokenAt(starts, Math.max(prefix - 1, 0));
        if (partial && lookedAtEnd(index, tokens.length - 1) < prefix) restart = tokens.length;
        for (;;) {
            while (restart > 0 && !(isFree(tokens[restart - 1]) && lookedAtEnd(index, restart - 1) < prefix)) restart--;
            const before = restart < tokens.length ? starts[restart] : lexedEnd;
            const reaching = definitions.find((line) => line.at < before && line.reach >= prefix);
            if (!reaching) break;
            restart = tokenAt(starts, reaching.at);
        }
        const from = restart < tokens.length ? starts[restart] : lexedEnd;
        // An edit past what is lexed changes nothing lexed.
        if (partial && from === lexedEnd) {
            return { index: { ...index, text: nextText }, restart: tokens.length, count: 0, jobs: new Map(), definitionsChanged: false };
        }
        // A long new stretch of text (a paste) is lexed anew from there, and so is an edit
        // far into a very long block, but for fenced code, whose lexing reads on to the
        // closing fence alone (a few milliseconds a megabyte): refilled, a megabyte of code
        // would shrink to its first screen at every keystroke. A keystroke in a long list
        // relexes the list at once.
        const inCode = tokens[tokenAt(starts, prefix)]?.type === 'code';
        if (editEnd - prefix > longEdit || (editEnd - from > 8 * longEdit && !inCode)) return { fillFrom: restart };

        // Lex windows from there, growing them until old and new tokens meet at a free
        // boundary after the edit. They can meet no sooner than where the old token holding
        // the end of the edit ends (after a long list, say), so the first window reaches
        // past that; and a window that ends inside a long old token grows past its end.
        const pastOldTokenAt = (at) => {
            const old = at - delta;
            if (old >= lexedEnd) return 0;
            const k = tokenAt(starts, old);
            return (k + 1 < tokens.length ? starts[k + 1] : lexedEnd) + delta + editWindow / 2;
        };
        const nextWindowEnd = (windowEnd) => Math.max(from + 2 * (windowEnd - from), pastOldTokenAt(windowEnd));
        for (let windowEnd = Math.max(editEnd + editWindow / 2, from + editWindow, pastOldTokenAt(editEnd)); ; windowEnd = nextWindowEnd(windowEnd)) {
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
                const j = tokenStartingAt(starts, at - delta);
                if (j > 0 && isFree(tokens[j - 1])) {
                    keep = k + 1;
                    resume = j;
                    break;
                }
            }
            if (keep < 0 && end === nextText.length) keep = fresh.length;
            if (keep < 0) continue;

            const kept = fresh.slice(0, keep);
            const keptEnd = from + kept.reduce((sum, t) => sum + t.raw.length, 0);
            if (resume < tokens.length && keptEnd !== starts[resume] + delta) return null;

            const nextStarts = starts.slice(0, restart).concat(startsOf(kept, from));
            for (let k = resume; k < tokens.length; k++) nextStarts.push(starts[k] + delta);
            const oldKeptEnd = resume < tokens.length ? starts[resume] : Infinity;
            return {
                index: {
                    text: nextText,
                    tokens: tokens.slice(0, restart).concat(kept, tokens.slice(resume)),
                    starts: nextStarts,
                    definitions: definitions.filter((line) => line.at < from)
                        .concat(found.filter((line) => line.at < keptEnd))
                        .concat(definitions.filter((line) => line.at >= oldKeptEnd)
                            .map((line) => ({ at: line.at + delta, reach: line.reach + delta }))),
                    lexedEnd: resume < tokens.length ? lexedEnd + delta : keptEnd,
                },
                restart,
                count: keep,
                jobs: jobsOf(fresh, lexer.inlineQueue, keep),
                // A definition added, removed or changed changes the links.
                definitionsChanged: holdsDefinition(kept) || holdsDefinition(tokens.slice(restart, resume)),
            };
        }
    }

    // The index of nextText where only token k changed, into `token`, by `delta` characters
    // at `at` (inside it): the tokens after it and the definition lines after `at` move.
    function replaceToken(index, nextText, k, token, at, delta) {
        const tokens = index.tokens.slice();
        tokens[k] = token;
        const starts = index.starts.slice();
        for (let j = k + 1; j < starts.length; j++) starts[j] += delta;
        const definitions = index.definitions.map((line) => (line.at > at ? { at: line.at + delta, reach: line.reach + delta } : line));
        return { text: nextText, tokens, starts, definitions, lexedEnd: index.lexedEnd + delta };
    }

    // Where two texts differ: the common prefix's length, the change of length, and where
    // the changed stretch ends in the new text.
    function editOf(text, nextText) {
        const prefix = commonPrefixLength(text, nextText);
        const suffix = commonSuffixLength(text, nextText, Math.min(text.length, nextText.length) - prefix);
        return { prefix, suffix, delta: nextText.length - text.length, editEnd: nextText.length - suffix };
    }

    // The same for a change whose place is known ({ at, removed, inserted, after }): nothing
    // outside [at, at + removed.length) of the old text changed. Its stretch may be wider than
    // the least one (a letter typed next to the same letter), which costs nothing but a few
    // characters more lexed.
    function editOfChange({ at, removed, inserted, after }) {
        const editEnd = at + inserted.length;
        return { prefix: at, suffix: after.length - editEnd, delta: inserted.length - removed.length, editEnd };
    }

    // How far marked looked past token k of the index: the end of the first line of the next
    // token that is not blank.
    function lookedAtEnd({ text, tokens, starts, lexedEnd }, k) {
        let next = k + 1;
        while (next < tokens.length && tokens[next].type === 'space') next++;
        if (next < tokens.length) {
            const newline = tokens[next].raw.indexOf('\n');
            return starts[next] + (newline < 0 ? tokens[next].raw.length : newline);
        }
        if (lexedEnd >= text.length) return text.length;
        // Past the tokens lexed so far: the first line there that is not blank.
        let at = lexedEnd;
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

    // The index of the token holding position `at`.
    function tokenAt(starts, at) {
        let low = 0;
        let high = starts.length - 1;
        while (low < high) {
            const mid = (low + high + 1) >> 1;
            if (starts[mid] <= at) low = mid; else high = mid - 1;
        }
        return low;
    }

    function tokenStartingAt(starts, at) {
        const k = tokenAt(starts, at);
        return starts[k] === at ? k : -1;
    }

    // The inline work the lexer queued for each of the first `count` fresh tokens:
    // token → [{ src, tokens, before }], `before` what the list held before inline lexing
    // (a task list item's checkbox is put into its paragraph's list first).
    //
    // marked lexes the whole queue in order, carrying the in-link state from job to job,
    // including the work of tokens it made and then dropped (a block quote lexes its
    // contents again when lazy lines follow): such work changes nothing shown, but an
    // unclosed <a> in it changes how the work after it reads bare URLs. So it is kept with
    // the token whose work comes next (the one that dropped it), in queue order.
    function jobsOf(fresh, queue, count) {
        const jobs = new Map();
        const owner = new Map();
        for (let k = 0; k < count; k++) {
            jobs.set(fresh[k], []);
            for (const list of inlineListsOf([fresh[k]])) owner.set(list, fresh[k]);
        }
        let dropped = [];
        let last = null;    // the token of the last work kept
        for (const job of queue) {
            const token = owner.get(job.tokens);
            const work = { ...job, before: job.tokens.slice() };
            if (!token) {
                dropped.push(work);
                continue;
            }
            jobs.get(token).push(...dropped, work);
            dropped = [];
            last = token;
        }
        // Dropped work after the last token kept belongs to a token lexed again later, which
        // the next window gives it; at the end of the text, to the last token.
        if (dropped.length && last && count === fresh.length) jobs.get(last).push(...dropped);
        return jobs;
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

    return { lexWhole, lexWindow, extend, cut, relex, replaceToken, editOf, editOfChange, tokenAt, inlineListsOf };
}
