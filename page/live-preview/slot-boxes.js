// Slot boxes: how the live preview's children are drawn. The children stay exactly the
// rendered nodes; in Blink they are drawn through a shadow tree of boxes, each slotting a run
// of them. Invariant: the boxes' slots, in order, hold every child of the container, in order.

export function createSlotBoxes(container) {
    // Blink lays out every child of a block again when one of them changes: with tens
    // of thousands of blocks that alone takes longer than a frame. So there the
    // preview's children, which stay exactly the rendered nodes, are drawn through a
    // shadow tree that gathers runs of pieces into boxes, one slot each, and an edit
    // lays out one box. The boxes have no style of their own, so margins collapse
    // across them as between the nodes themselves. WebKit lays out only what changed, but draws every
    // slotted node again when a slot changes, so there the preview stays flat.
    const drawsThroughBoxes = /Chrome\//.test(navigator.userAgent);
    const piecesPerBox = 64;
    const boxBytes = 8192;
    const shadow = drawsThroughBoxes ? container.attachShadow({ mode: 'open', slotAssignment: 'manual' }) : null;
    let boxes = [];             // [{ box, slot, count }], each drawing `count` pieces in turn
    let pieces = [];            // the pieces drawn, [{ html, nodes }] in order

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

    // Draws all the pieces anew.
    function drawAll(shown) {
        pieces = shown;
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
    function drawChanged(shown, head, removed, added) {
        pieces = shown;
        if (!shadow) return;
        if (!boxes.length) return drawAll(pieces);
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

    return { drawNodes, drawAll, drawChanged };
}
