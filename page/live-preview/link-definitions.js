// Link definitions: where marked may try one, how far its rule may read from there, and the
// link map marked builds from the definitions of a token list. DOM-free; the live preview's
// block index and engine use one made by createLinkDefinitions(marked).
//
// Invariant: a definition line's recorded reach covers every character marked's definition
// rule may read when tried there, so an edit past it cannot change what the rule matches.

export function createLinkDefinitions(marked) {
    const definitionsInToken = new WeakMap();   // token → the definitions it holds, nested ones included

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
            for (const def of definitionsOf(token)) addFirst(map, def);
        }
        return map;
    }

    // The links of the lines that read as a link definition on their own (some may be inside
    // a fence or raw HTML): what a long text's links most likely are before all of it is lexed.
    function linksAhead(source) {
        const tokenizer = new marked.Lexer({ ...marked.defaults }).tokenizer;
        const map = Object.create(null);
        for (const { at } of definitionLines(source, 0, source.length, false)) {
            const def = tokenizer.def(source.slice(at, at + 4096));
            if (def) addFirst(map, def);
        }
        return map;
    }

    function addFirst(map, def) {
        if (!map[def.tag]) map[def.tag] = { href: def.href, title: def.title };
    }

    return { definitionLines, holdsDefinition, linksOf, linksAhead, blankLineAt, lineEndAfter };
}
