// The whole pipeline from Markdown to the preview's nodes, in one place: marked's options,
// Prism for fenced code, the sanitiser's settings, and renderDocument, which runs them all
// on a whole text. The live preview (live-preview.js) always shows exactly what
// renderDocument gives, computed piece by piece. The plain-Node tests import it too, with
// marked alone, for marked's settings (setUpMarked).
import { DOMPurify, marked, markedHighlight, Prism } from './outside-components.js';
import { tuneMarkedRules } from './live-preview/marked-tuning.js';

// GitHub Flavored Markdown with single line breaks kept.
export const markedOptions = Object.freeze({ breaks: true, gfm: true });

// Sanitising: DOMPurify's allow-list removes scripts, event-handler attributes, script URLs,
// frames, objects and embeds. On top of that a document may not restyle the page (style
// elements), submit anything (forms) or raise boxes above the page (dialogs, popovers and
// their invokers); confineToPreview takes care of positioning and ids. The result is a
// fragment of nodes, so the HTML is parsed only once.
const sanitizerSettings = Object.freeze({
    FORBID_TAGS: ['style', 'form', 'dialog'],
    FORBID_ATTR: ['popover', 'popovertarget', 'popovertargetaction', 'command', 'commandfor'],
    RETURN_DOM_FRAGMENT: true,
});

// Fenced code is coloured by Prism where it has a grammar for the language, and left as
// text (escaped by marked) where it has none.
function highlightCode(code, lang) {
    return codeInStretches(code, lang) ? highlightStretches(code, lang).html : code;
}

// Whether code is written stretch by stretch (see below): where Prism colours it, and where
// it is long (uncoloured, escaped here as marked would escape it).
export function codeInStretches(code, lang) {
    return Boolean(Prism.languages[lang]) || code.length > codeStretch.whole;
}

const codeEscapes = { '&': '&amp;', '<': '&lt;', '>': '&gt;', '"': '&quot;', "'": '&#39;' };
const escapeCode = (text) => text.replace(/[&<>"']/g, (character) => codeEscapes[character]);

// Long code is coloured stretch by stretch, each stretch on its own: a keystroke in a code
// block of hundreds of kilobytes (a fence left open near the top of a long text takes in all
// of it) then colours the one stretch it changed (Prism takes 2 to 5 ms a kilobyte of
// prose read as JavaScript), and a very long block is coloured a few stretches at a time. Code up to `whole` characters is one stretch. A stretch is at least
// `least` characters and ends after the first blank line past that, or where there is none
// up to `most`, at the first line end past `most`: a cut depends only on where its stretch
// starts and the text after, so an edit leaves the cuts after it where they were (moved by
// its length) once one cut falls where it fell before. A construct that spans a blank line
// at a cut (a long comment, say) is coloured as two.
const codeStretch = Object.freeze({ whole: 2048, least: 256, most: 512 });
const stretchColours = new Map();   // language, stretch → Prism's HTML for it
let stretchColoursHeld = 0;         // ... and the characters it holds (at most 16 M)

function codeStretches(code) {
    if (code.length <= codeStretch.whole) return [code];
    const result = [];
    let from = 0;
    while (code.length - from > codeStretch.least) {
        const blank = code.indexOf('\n\n', from + codeStretch.least - 1);
        const cut = blank >= 0 && blank < from + codeStretch.most ? blank + 2 : code.indexOf('\n', from + codeStretch.most) + 1;
        if (cut <= 0) break;
        result.push(code.slice(from, cut));
        from = cut;
    }
    if (from < code.length || result.length === 0) result.push(code.slice(from));
    return result;
}

// Colours `code` in `lang` stretch by stretch (where Prism has no grammar for it, escapes
// it), taking the stretches coloured before as they were. Once `budget` characters of
// stretches not coloured before are coloured (one stretch at least), the others are left
// as their plain text (as Prism writes text), to be coloured by a later call; but for those
// `wanted(k, start, end)` asks for first (the one typed in, those on screen), which are
// coloured whatever the budget.
// Each stretch but the last is a block of its own (a div in the code element; the text
// reads the same, as each ends with a line break), so that the engine lays out a changed
// stretch alone: Blink took 200 to 800 ms to lay out a code element of 30,000 coloured
// tokens after a stretch of its children was replaced in place. Returns { html, complete,
// stretches: [{ text, html }], coloured }: the HTML of each stretch with its div, and the
// characters coloured by this call.
export function highlightStretches(code, lang, budget = Infinity, wanted = () => false) {
    const texts = codeStretches(code);
    const grammar = Prism.languages[lang];
    const stretches = [];
    let complete = true;
    let coloured = 0;
    let html = '';
    let start = 0;
    texts.forEach((text, k) => {
        const key = `${lang}\n${text}`;
        let known = stretchColours.get(key);
        start += text.length;
        if (known === undefined && grammar && coloured > 0 && coloured >= budget && !wanted(k, start - text.length, start)) {
            complete = false;
            known = { html: Prism.util.encode(text), text: text.replace(/\u00a0/g, ' ') };
        } else if (known === undefined) {
            known = grammar ? colourStretch(text, grammar, lang) : { html: escapeCode(text), text };
            coloured += text.length;
            if (stretchColoursHeld + key.length + known.html.length > (1 << 24)) {
                stretchColours.clear();
                stretchColoursHeld = 0;
            }
            stretchColours.set(key, known);
            stretchColoursHeld += key.length + known.html.length;
        }
        // The same string for the same stretch, render after render: the live preview
        // compares stretches, and an identical string compares at once.
        if (k < texts.length - 1) known.block ??= `<div>${known.html}</div>`;
        const own = k < texts.length - 1 ? known.block : known.html;
        stretches.push({ text, html: own, colours: known });
        html += own;
    });
    return { html, complete, stretches, coloured };
}

// Prism.highlight, keeping the tokens the HTML is written from (see appendStretchNodes).
function colourStretch(text, grammar, language) {
    const env = { code: text, grammar, language };
    Prism.hooks.run('before-tokenize', env);
    env.tokens = Prism.tokenize(env.code, env.grammar);
    Prism.hooks.run('after-tokenize', env);
    return { html: Prism.Token.stringify(Prism.util.encode(env.tokens), env.language), tokens: env.tokens, language };
}

// Appends to `parent` the nodes the HTML parser makes of a stretch's HTML (`colours`, as
// highlightStretches keeps it), made from its tokens rather than parsed and sanitised: a
// keystroke in long code then costs no parser and no sanitiser (3 to 4 ms a stretch of
// JavaScript in Blink). Only spans with a class and text are made, which the sanitiser
// keeps as they are; where one of Prism's hooks changed a token's tag, attributes or
// content (an entity's title, code inside Markdown), says false and the caller parses
// and sanitises the HTML instead.
export function appendStretchNodes(parent, colours) {
    const appendText = (into, text) => {
        if (text === '') return;
        if (into.lastChild?.nodeType === Node.TEXT_NODE) into.lastChild.appendData(text);
        else into.append(document.createTextNode(text));
    };
    if (colours.tokens === undefined) {
        appendText(parent, colours.text);
        return true;
    }
    // Token.stringify's steps, making elements instead of HTML; the parser reads back the
    // text Prism.util.encode escaped, but for its no-break spaces made plain spaces.
    const append = (into, stream) => {
        for (const item of Array.isArray(stream) ? stream : [stream]) {
            if (typeof item === 'string') {
                appendText(into, item.replace(/\u00a0/g, ' '));
                continue;
            }
            const content = Prism.Token.stringify(Prism.util.encode(item.content), colours.language);
            const aliases = item.alias ? [].concat(item.alias) : [];
            const env = { type: item.type, content, tag: 'span', classes: ['token', item.type, ...aliases], attributes: {}, language: colours.language };
            Prism.hooks.run('wrap', env);
            if (env.tag !== 'span' || env.content !== content || Object.keys(env.attributes).length > 0) return false;
            const span = document.createElement('span');
            span.setAttribute('class', env.classes.join(' '));
            if (!append(span, item.content)) return false;
            into.append(span);
        }
        return true;
    };
    return append(parent, colours.tokens);
}

// marked as the page lexes with it: its options, and its rules tuned (the whole pipeline
// gains as much as the live preview).
export function setUpMarked(lexer) {
    lexer.setOptions(markedOptions);
    tuneMarkedRules(lexer);
}

// Called once, before the first render; the renderer's settings never change after it.
export function setUpRenderer() {
    setUpMarked(marked);
    marked.use(markedHighlight.markedHighlight({ langPrefix: 'language-', highlight: highlightCode }));
    DOMPurify.setConfig(sanitizerSettings);
}

// Fixed or absolute boxes would leave the preview pane and cover the editor, a drag region
// would turn part of the preview into the window's title bar (WebView2 reads app-region
// while its non-client regions are on), and the page looks its own elements up by these
// ids. (Done here rather than in a DOMPurify hook, which would slow every sanitised element
// down.)
function confineToPreview(content) {
    for (const el of content.querySelectorAll('[style]')) {
        if (!['', 'static', 'relative', 'sticky'].includes(el.style.position)) el.style.removeProperty('position');
        for (const name of [...el.style]) {
            if (name.endsWith('app-region')) el.style.removeProperty(name);
        }
    }
    for (const el of content.querySelectorAll('#editor, #preview, #resize-handle, #file-input, #image-upload, #status')) {
        el.removeAttribute('id');
    }
    return content;
}

export function sanitizeToFragment(html) {
    return pointAtDocumentPictures(confineToPreview(DOMPurify.sanitize(html)));
}

// The document's own pictures: a relative reference in a picture's address is resolved in
// the document's folder, which the host serves under an address of the page's (null while
// the document has no file: such a reference then names nothing the host serves). Set
// through setPicturesAddress only.
let picturesAddress = null;

// The pictures are now under `address` (or nowhere); whether that changed what a render gives.
export function setPicturesAddress(address) {
    const next = typeof address === 'string' && address.startsWith('/') ? address : null;
    if (next === picturesAddress) return false;
    picturesAddress = next;
    return true;
}

// A reference from the document's folder (no scheme, not from the root, not only a fragment
// or a query), as an engine reads it, or null.
function folderRelative(reference) {
    const url = reference.replace(/^[\u0000-\u0020]+|[\u0000-\u0020]+$/g, '').replace(/[\t\n\r]/g, '');
    return url !== '' && !/^[a-z][a-z0-9+.-]*:/i.test(url) && !/^[/\\?#]/.test(url) ? url : null;
}

function inPicturesFolder(reference) {
    const relative = folderRelative(reference);
    return relative === null ? reference : picturesAddress + relative;
}

// Each address of a srcset mapped, its descriptors and separators kept as they are (the
// HTML standard's reading: an address is a run without white space, commas at its end
// separate it from the next; descriptors run to a comma outside parentheses).
function mapSrcset(srcset, map) {
    let result = '';
    let at = 0;
    while (at < srcset.length) {
        const lead = /^[\s,]*/.exec(srcset.slice(at))[0];
        result += lead;
        at += lead.length;
        if (at >= srcset.length) break;
        const run = /^\S*/.exec(srcset.slice(at))[0];
        const commas = /,*$/.exec(run)[0];
        const url = run.slice(0, run.length - commas.length);
        result += map(url) + commas;
        at += run.length;
        if (commas) continue;
        let end = at;
        for (let depth = 0; end < srcset.length; end++) {
            const c = srcset[end];
            if (c === '(') depth++;
            else if (c === ')') depth = Math.max(0, depth - 1);
            else if (c === ',' && depth === 0) break;
        }
        result += srcset.slice(at, end);
        at = end;
    }
    return result;
}

function pointAtDocumentPictures(content) {
    if (picturesAddress === null) return content;
    for (const el of content.querySelectorAll('img[src], source[src]')) {
        el.setAttribute('src', inPicturesFolder(el.getAttribute('src')));
    }
    for (const el of content.querySelectorAll('img[srcset], source[srcset]')) {
        el.setAttribute('srcset', mapSrcset(el.getAttribute('srcset'), inPicturesFolder));
    }
    return content;
}

// The whole pipeline for a whole text: parse, highlight, sanitise.
export function renderDocument(text) {
    return sanitizeToFragment(marked.parse(text));
}
