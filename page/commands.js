// The editor's commands, each once: its toolbar button (icon, accessible name, and the text
// beside the icon where it has one), its keys, and what it does. The toolbar and the keys
// are made from this table (toolbar.js), in its order; the tests read it too. A spacer
// pushes what follows to the toolbar's right; a separator is a thin rule.
//
// `run(page)` gets the page's actions: insertText(prefix, suffix), insertPicture(), save(),
// saveAs(), open(), toggleScrollSync(). Keys are "Ctrl+" (Cmd on a Mac), "Shift+" where it
// must be held, and a letter; none is taken while an input method composes.
export const commands = Object.freeze([
    { name: 'bold', icon: 'fa-bold', label: '粗体', run: (page) => page.insertText('**', '**') },
    { name: 'italic', icon: 'fa-italic', label: '斜体', run: (page) => page.insertText('*', '*') },
    { name: 'heading', icon: 'fa-heading', label: '标题', run: (page) => page.insertText('# ', '') },
    { name: 'link', icon: 'fa-link', label: '链接', run: (page) => page.insertText('[', '](url)') },
    { name: 'image', icon: 'fa-image', label: '插入图片', run: (page) => page.insertPicture() },
    { name: 'code', icon: 'fa-code', label: '代码块', run: (page) => page.insertText('```\n', '\n```') },
    { spacer: true },
    { name: 'save', icon: 'fa-save', label: '保存为.md', text: '保存为.md', keys: ['Ctrl+S'], run: (page) => page.save() },
    { name: 'saveAs', icon: 'fa-file-export', label: '另存为', text: '另存为', keys: ['Ctrl+Shift+S'], run: (page) => page.saveAs() },
    { name: 'open', icon: 'fa-folder-open', label: '打开', text: '打开', keys: ['Ctrl+O'], run: (page) => page.open() },
    { separator: true },
    // A switch: pressed while the panes scroll together (scroll-sync.js keeps its state).
    { name: 'scrollSync', icon: 'fa-arrows-up-down', label: '同步滚动', text: '同步滚动', pressed: true, run: (page) => page.toggleScrollSync() },
].map(Object.freeze));

// The command of a name.
export function command(name) {
    const found = commands.find((entry) => entry.name === name);
    if (!found) throw new Error(`no command is named ${name}`);
    return found;
}
