// marked's rules, made cheap for JavaScriptCore without changing what they match: each tuned
// rule returns exactly what marked's own returns for every source. The renderer's set-up
// (setUpMarked in whole-render.js) tunes the page's marked once, before anything renders.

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
export function tuneMarkedRules(marked) {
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
