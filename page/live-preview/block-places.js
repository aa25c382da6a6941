// Block places: where each block shown in the preview comes from in the text. DOM-free but
// for reading which node of a piece is an element. The live preview makes one with
// createBlockPlaces() and asks it with of(index, shown), the block index of the text shown
// and the pieces shown (see preview-nodes.js).
//
// Invariant: the places are the shown pieces that start with an element, in the preview's
// order: `offsets[k]` where in the text the first token of place k starts, `nodes[k]` its
// first element. They are worked out once for what is shown, in one walk along the index's
// tokens and the pieces (both in the text's order), and kept until either changes.

export function createBlockPlaces() {
    let made = null;    // { index, shown, count, places }

    function of(index, shown) {
        if (!index?.starts || !shown) return null;
        if (made?.index === index && made.shown === shown && made.count === shown.length) return made.places;
        const { tokens, starts } = index;
        const offsets = [];
        const nodes = [];
        let k = 0;
        for (const piece of shown) {
            const first = piece.partOf ?? piece.tokens?.[0] ?? piece.token;
            const from = k;
            while (k < tokens.length && tokens[k] !== first) k++;
            // A piece not among the tokens is left out, and the walk goes on from before it.
            if (k === tokens.length) {
                k = from;
                continue;
            }
            const element = piece.nodes?.find((node) => node.nodeType === Node.ELEMENT_NODE);
            if (element) {
                offsets.push(starts[k]);
                nodes.push(element);
            }
        }
        const places = { offsets, nodes, textLength: index.text.length };
        made = { index, shown, count: shown.length, places };
        return places;
    }

    return { of };
}
