// The toolbar and the document's keys, made from the command table (commands.js): a button
// for each command in the table's order, and its keys bound on the whole page.
export function buildToolbar(toolbar, commands, page) {
    const buttons = new Map();
    for (const entry of commands) {
        if (entry.spacer) {
            const spacer = document.createElement('div');
            spacer.setAttribute('style', 'flex-grow: 1;');
            toolbar.append(spacer);
            continue;
        }
        if (entry.separator) {
            const separator = document.createElement('div');
            separator.className = 'toolbar-separator';
            separator.setAttribute('aria-hidden', 'true');
            toolbar.append(separator);
            continue;
        }
        const button = document.createElement('button');
        button.setAttribute('aria-label', entry.label);
        if (entry.pressed !== undefined) button.setAttribute('aria-pressed', String(entry.pressed));
        const icon = document.createElement('i');
        icon.className = `fas ${entry.icon}`;
        icon.setAttribute('aria-hidden', 'true');
        button.append(icon);
        if (entry.text) button.append(` ${entry.text}`);
        button.addEventListener('click', () => entry.run(page));
        toolbar.append(button);
        buttons.set(entry.name, button);
    }

    const byKey = new Map();
    for (const entry of commands) {
        for (const keys of entry.keys ?? []) byKey.set(keys, entry);
    }
    document.addEventListener('keydown', (e) => {
        if (!(e.ctrlKey || e.metaKey) || e.altKey || e.isComposing || e.key.length !== 1) return;
        const entry = byKey.get(`Ctrl+${e.shiftKey ? 'Shift+' : ''}${e.key.toUpperCase()}`);
        if (!entry) return;
        e.preventDefault();
        entry.run(page);
    });

    return {
        // The button of a command.
        button: (name) => buttons.get(name),
    };
}
