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
    return Prism.languages[lang] ? Prism.highlight(code, Prism.languages[lang], lang) : code;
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
