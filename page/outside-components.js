// The page's outside components: local copies of npm packages (host/assets.manifest), which
// index.html loads as classic scripts before any module, each defining one global. This is
// the one place the page reads them from; everything else imports them from here.
//   marked           Markdown to HTML (the whole render and the live preview's lexing)
//   markedHighlight  marked's hook for colouring fenced code
//   Prism            the code colouring itself, its core and the grammars shipped
//   DOMPurify        the sanitiser
// Plain-Node tests give marked alone, before importing the modules that lex.
export const { marked, markedHighlight, Prism, DOMPurify } = globalThis;
