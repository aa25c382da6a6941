// The whole pipeline from Markdown to the preview's nodes, in one place: marked's options,
// Prism for fenced code, the sanitiser's settings, and renderDocument, which runs them all
// on a whole text. The live preview (live-preview.js) always shows exactly what
// renderDocument gives, computed piece by piece. The plain-Node tests load this file too,
// with marked alone: then only marked's options are set.
'use strict';

// GitHub Flavored Markdown with single line breaks kept.
const markedOptions = Object.freeze({ breaks: true, gfm: true });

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
function codeInStretches(code, lang) {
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
// it), taking the stretches coloured before as they were. Past the time `until`, stretches
// not coloured before are left as their plain text (as Prism writes text) once one has
// been coloured.
// Each stretch but the last is a block of its own (a div in the code element; the text
// reads the same, as each ends with a line break), so that the engine lays out a changed
// stretch alone: Blink took 200 to 800 ms to lay out a code element of 30,000 coloured
// tokens after a stretch of its children was replaced in place. Returns { html, complete, stretches: [{ text, html }] },
// the HTML of each stretch with its div.
function highlightStretches(code, lang, until = Infinity) {
    const texts = codeStretches(code);
    const grammar = Prism.languages[lang];
    const stretches = [];
    let complete = true;
    let coloured = 0;
    let html = '';
    texts.forEach((text, k) => {
        const key = `${lang}\n${text}`;
        let known = stretchColours.get(key);
        if (known === undefined && grammar && coloured > 0 && performance.now() > until) {
            complete = false;
            known = { html: Prism.util.encode(text) };
        } else if (known === undefined) {
            known = { html: grammar ? Prism.highlight(text, grammar, lang) : escapeCode(text) };
            coloured++;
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
        stretches.push({ text, html: own });
        html += own;
    });
    return { html, complete, stretches };
}

// Called once, before the first render; the renderer's settings never change after it.
function setUpRenderer() {
    marked.setOptions(markedOptions);
    if (typeof markedHighlight === 'object' && typeof Prism === 'object') {
        marked.use(markedHighlight.markedHighlight({ langPrefix: 'language-', highlight: highlightCode }));
    }
    if (typeof DOMPurify === 'function') DOMPurify.setConfig(sanitizerSettings);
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

function sanitizeToFragment(html) {
    return confineToPreview(DOMPurify.sanitize(html));
}

// The whole pipeline for a whole text: parse, highlight, sanitise.
function renderDocument(text) {
    return sanitizeToFragment(marked.parse(text));
}
