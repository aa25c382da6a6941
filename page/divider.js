// The divider between the panes: dragged with the mouse, or moved from the keyboard once it
// has the focus (it takes none at start): Left and Right move it to the next twentieth of
// the panes' width, Home and End to either edge. Screen readers read its value, the source
// pane's share of the two panes in percent, kept current however the width changes (a drag,
// a key, the window's own size).
export function attachDivider(handle) {
    const container = handle.parentElement;
    const sourcePane = handle.previousElementSibling;
    const dividerWidth = 10;
    const placeAt = (sourceWidth) => {
        container.style.gridTemplateColumns = `${sourceWidth}px ${dividerWidth}px 1fr`;
    };
    const panesWidth = () => container.getBoundingClientRect().width - dividerWidth;

    // The source pane's width follows the pointer until a button is released. A mouse press
    // must leave the focus and the text's caret as they were: the divider is not focusable
    // from the press until the button is released.
    let isResizing = false;
    handle.addEventListener('mousedown', () => {
        isResizing = true;
        document.body.style.cursor = 'col-resize';
        handle.removeAttribute('tabindex');
    });
    document.addEventListener('mousemove', (e) => {
        if (isResizing) placeAt(e.clientX - container.getBoundingClientRect().left);
    });
    document.addEventListener('mouseup', () => {
        isResizing = false;
        document.body.style.cursor = '';
        handle.setAttribute('tabindex', '0');
    });

    const stops = (width) => Array.from({ length: 21 }, (_, k) => Math.round((width * k) / 20));
    handle.addEventListener('keydown', (e) => {
        if (e.altKey || e.ctrlKey || e.metaKey) return;
        const width = panesWidth();
        const current = sourcePane.getBoundingClientRect().width;
        const at = stops(width);
        // Half a pixel either way is where the divider already stands.
        const moves = {
            ArrowLeft: () => at.findLast((x) => x < current - 0.5) ?? 0,
            ArrowRight: () => at.find((x) => x > current + 0.5) ?? Math.max(current, width),
            Home: () => 0,
            End: () => width,
        };
        if (!Object.hasOwn(moves, e.key)) return;
        e.preventDefault();
        placeAt(moves[e.key]());
    });

    const showValue = () => {
        const width = panesWidth();
        const share = width > 0 ? (sourcePane.getBoundingClientRect().width / width) * 100 : 50;
        const percent = Math.min(100, Math.max(0, Math.round(share)));
        handle.setAttribute('aria-valuenow', String(percent));
        handle.setAttribute('aria-valuetext', `源文本 ${percent}%，预览 ${100 - percent}%`);
    };
    const watch = new ResizeObserver(showValue);
    watch.observe(sourcePane);
    watch.observe(container);

    return {
        // A drag is under way.
        get isResizing() { return isResizing; },
    };
}
