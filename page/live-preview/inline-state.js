// Inline state per block: each top-level token's inline lexing, done in order from the
// in-link state the blocks before it leave (marked carries it from block to block) and with
// the links in force, looked up through a proxy that records which labels each block read.
// DOM-free; the live preview makes one with createInlineState(marked, { stats, timed }).
//
// Invariant: a block's inline tokens stand while the in-link state it started in and the
// links of the labels it looked up are unchanged; inlineFrom lexes again exactly the blocks
// where either changed, and takeRelexed tells which blocks those were, so that what was
// made of their old inline tokens (their HTML) is made again. Only the engine's updateInline
// calls what changes that state (setLinks, adoptJobs, inlineFrom, set); lexAhead fills the
// memo alone.

export function createInlineState(marked, { stats, timed }) {
    const inlineOfToken = new WeakMap();    // token → { jobs, inLinkBefore, inLinkAfter, labels }
    const inlineMemo = new Map();           // see lexInlineNow
    let relexed = [];                       // blocks lexed again since takeRelexed last ran
    let links = Object.create(null);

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
    let inlineLexer = null;     // the lexer of the work under way, reading the links through linksSeen

    // A lexer for a new piece of work, reading the links in force.
    function begin() {
        inlineLexer = new marked.Lexer({ ...marked.defaults });
        inlineLexer.tokens.links = linksSeen;
    }

    // The links blocks are lexed with from now on; inlineFrom with `linksChanged` lexes again
    // the blocks that looked up a label whose link is another now.
    function setLinks(map) {
        links = map;
    }

    // Takes the inline work of fresh tokens (see block-index.js), to be done by inlineFrom.
    function adoptJobs(jobs) {
        for (const [token, list] of jobs) inlineOfToken.set(token, { jobs: list, inLinkBefore: null, inLinkAfter: null, labels: null });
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
            if (!fresh) relexed.push(list[k]);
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

    // Lexes the inline parts of a window's tokens ahead (their work as the window lists it,
    // before it is taken), in order and from the in-link state `inLink` that the text before
    // them leaves, into the memo that inlineFrom then takes them from, as far as `until`
    // allows. Touches no block's inline state. Returns the in-link state after the window
    // once all are done, else undefined. The progress is kept with the window.
    function lexAhead(window, inLink, until) {
        const progress = window.inlineDone ??= { token: 0, job: 0, inLink };
        let done = 0;
        for (; progress.token < window.tokens.length; progress.token++, progress.job = 0) {
            const jobs = window.jobs.get(window.tokens[progress.token]);
            for (; progress.job < jobs.length; progress.job++, done++) {
                if (done > 0 && performance.now() > until) return undefined;
                progress.inLink = inlineTokensOf(jobs[progress.job].src, progress.inLink).inLinkAfter;
            }
        }
        return progress.inLink;
    }

    // The blocks whose inline tokens were lexed again since the last call (new blocks not
    // counted: nothing was made of them yet).
    function takeRelexed() {
        const taken = relexed;
        relexed = [];
        return taken;
    }

    return {
        begin,
        takeRelexed,
        setLinks,
        adoptJobs,
        inlineFrom,
        lexAhead,
        of: (token) => inlineOfToken.get(token),
        set: (token, inline) => inlineOfToken.set(token, inline),
    };
}
