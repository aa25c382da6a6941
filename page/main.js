// The editor page, wired: the one module index.html loads. It makes the page's parts from
// the elements, hands every change of the text to those that follow it, and gives the host
// and the tests the page object (`tessivo`), the one name the page defines for them
// (host/src/core/page_names.hpp lists what the host calls).
import { commands } from './commands.js';
import { attachDivider } from './divider.js';
import { attachUndo } from './edit-history.js';
import { createLivePreview } from './live-preview.js';
import { createScrollSync } from './scroll-sync.js';
import { createStatusLine } from './status-line.js';
import { createTextAreaGeometry } from './text-area-geometry.js';
import { watchTextChanges } from './text-changes.js';
import { buildToolbar } from './toolbar.js';
import { trackUnsavedText } from './unsaved-text.js';
import { renderDocument, sanitizeToFragment, setPicturesAddress, setUpRenderer } from './whole-render.js';

const editor = document.getElementById('editor');
const preview = document.getElementById('preview');
const fileInput = document.getElementById('file-input');
const imageUpload = document.getElementById('image-upload');
const showStatus = createStatusLine(document.getElementById('status'));

// marked's options, Prism for fenced code and the sanitiser's settings, once.
setUpRenderer();

// What the host gives before the page's script runs (page_names.hpp): the text to show in
// place of the starting document, when it has one, and the document's file.
const { hostKeptText, hostDocument } = globalThis;

// The text to show in place of the starting document, when the host has one: a draft left
// unsaved when the program last ended without asking (a kill, a logout), or the text as it
// stood before the engine went away and the page was loaded again. An unsaved one comes in
// as one step of undo over the starting document. A saved one simply stands in the starting
// document's place, before the history starts.
const keptByHost = typeof hostKeptText === 'object' && typeof hostKeptText?.text === 'string' ? hostKeptText : null;
// The file the text is saved to, when the host opened it from one; any other text is saved
// as a download under a dated name.
let documentName = typeof hostDocument === 'object' && typeof hostDocument?.name === 'string' ? hostDocument.name : null;
// A host that chooses files itself answers 打开 and 另存为; otherwise the page's own chooser
// opens, and 另存为 saves as 保存 does.
const hostChoosesFiles = typeof hostDocument === 'object' && hostDocument?.choosesFiles === true;
// The document's own pictures, served by the host from its folder (whole-render.js).
if (typeof hostDocument === 'object') setPicturesAddress(hostDocument?.pictures);

// The text area's text is read and written by the changes alone (text-changes.js); the
// page's own changes, undo and redo go through the history, which is the page's in every
// engine.
const textChanges = watchTextChanges(editor, { startingText: keptByHost && !keptByHost.unsaved ? keptByHost.text : undefined });
const editHistory = attachUndo(editor, { changes: textChanges });
const unsavedText = trackUnsavedText(textChanges.text);

// The page's actions, as the commands (commands.js) and the host use them.
const actions = {
    insertText,
    insertPicture,
    save: saveAsMd,
    saveAs,
    open: openDocument,
    toggleScrollSync: () => scrollSync.toggle(),
};
const toolbar = buildToolbar(document.querySelector('.toolbar'), commands, actions);

// The panes scroll together while the toolbar's 同步滚动 is pressed; the choice is kept in
// the engine's profile for the next start.
const scrollSync = createScrollSync(editor, preview, {
    text: () => textChanges.text,
    geometry: createTextAreaGeometry(editor, { text: () => textChanges.text }),
    places: () => livePreview.places(),
    pending: () => livePreview.pending,
    button: toolbar.button('scrollSync'),
    storage: () => window.localStorage,
});
const livePreview = createLivePreview(preview, {
    sanitize: sanitizeToFragment,
    renderWhole: renderDocument,
    onRenderFailure: () => showStatus('预览出错：部分内容以原文显示'),
    onShown: () => scrollSync.layoutChanged(),
});
// Who follows the text, in this order. Each gets every change and reads nothing else of the
// text area's text; each may rely on those before it having had the change.
//   the undo history   records it as a step (undo and redo come back as their own kinds)
//   the host's copy    its state at once and its text soon, before anything renders: a
//                      render that fails loses nothing
//   the scroll sync    moves the places it holds with the text, before the preview lays out
//   the preview        shows the new text
textChanges.deliverTo([
    (change) => editHistory.record(change),
    (change) => unsavedText.changed(change),
    (change) => scrollSync.textChanged(change),
    (change) => livePreview.show(change.after, change),
]);
updatePreview();
editor.addEventListener('input', updatePreview);
// An unsaved text the host gave back comes in as one step of undo over the starting document.
if (keptByHost?.unsaved) editHistory.replaceAll(keptByHost.text, 'restore');
if (keptByHost) showStatus(restoredMessage(keptByHost));

const divider = attachDivider(document.getElementById('resize-handle'));

// Opening a document: in the program the host asks which file (it reads it, and its place is
// the document's from then on); in a plain browser the page's own chooser.
function openDocument() {
    if (!(hostChoosesFiles && unsavedText.askToOpen())) fileInput.click();
}

// A file the host read: it replaces the text as one step of undo, and is saved. Read again
// after another program changed it, it comes with a status of its own.
function openText({ text, name, note, status }) {
    documentName = name;
    editHistory.replaceAll(text, typeof status === 'string' ? 'reload' : 'open');
    updatePreview();
    if (typeof status === 'string') showStatus(status);
    else showStatus(typeof note === 'string' ? `已加载: ${name}（${note}）` : `已加载: ${name}`);
    return true;
}

// The document's file went away: nothing on disk holds the text any more.
function textIsUnsaved() {
    unsavedText.forgetClean();
}

// The document's file, as the host knows it: saves go to it, and its relative pictures are
// shown from its folder.
function documentIs(name, pictures = null) {
    documentName = typeof name === 'string' ? name : null;
    if (setPicturesAddress(pictures)) livePreview.renderAgain(textChanges.text);
}

// The page's own chooser: the chosen file replaces the text, as one step of undo. The
// chooser is cleared at once, so that picking the same file again opens it again, and only
// the latest pick is shown: a slow earlier read that ends later is dropped.
let latestOpen = 0;
fileInput.addEventListener('change', (e) => {
    const file = e.target.files[0];
    if (!file) return;
    const open = ++latestOpen;
    fileInput.value = '';
    const reader = new FileReader();
    reader.onload = (loaded) => {
        if (open !== latestOpen) return;
        // Saving this text must not write over the document's file.
        if (documentName) {
            documentName = null;
            unsavedText.detach();
        }
        editHistory.replaceAll(loaded.target.result, 'open');
        updatePreview();
        showStatus(`已加载: ${file.name}`);
    };
    reader.readAsText(file);
});

// 插入图片: a host that chooses files copies the picture beside the document and answers with
// its reference; otherwise the page's own chooser, whose file is referred to by name.
function insertPicture() {
    if (!(hostChoosesFiles && unsavedText.askForPicture())) imageUpload.click();
}

// The host's answer to 插入图片 or to a pasted picture: its reference, as one step of undo.
function insertPictureReference({ alt, reference, status }) {
    insertText(`![${alt}](${reference})`);
    showStatus(status);
}

// A picture pasted into the text (a screenshot, say) goes to the host, which copies it beside
// the document; pasted text stays the text area's own.
editor.addEventListener('paste', (event) => {
    if (!hostChoosesFiles || event.clipboardData.types.includes('text/plain')) return;
    const picture = [...event.clipboardData.files].find((file) => file.type.startsWith('image/'));
    if (!picture) return;
    event.preventDefault();
    const reader = new FileReader();
    reader.onload = () => {
        const base64 = reader.result.slice(reader.result.indexOf(',') + 1);
        const extension = picture.type.split('/')[1].replace('svg+xml', 'svg').replace('jpeg', 'jpg');
        const name = picture.name && picture.name.includes('.') ? picture.name : `image.${extension}`;
        unsavedText.askForPicture(name, base64);
    };
    reader.readAsDataURL(picture);
});

// Image references from the page's own chooser: only the chosen file's name is used, under a
// generated name, under this base path where it is not empty.
const imageUploadPath = '';
imageUpload.addEventListener('change', (e) => {
    const file = e.target.files[0];
    if (!file) return;
    const extension = file.name.split('.').pop();
    const fileName = `image-${Date.now()}.${extension}`;
    const imageUrl = imageUploadPath ? `${imageUploadPath}/${fileName}` : fileName;
    insertText(`![${file.name}](${imageUrl})`);
    showStatus(`已插入图片: ${fileName}`);
    imageUpload.value = '';
});

// 另存为: the host asks where, and that file is the document's from then on; in a plain
// browser, the download the save makes.
function saveAs() {
    if (!(hostChoosesFiles && unsavedText.saveThroughHost(textChanges.current(), 'saveAs'))) saveAsMd();
}

function saveAsMd() {
    const text = textChanges.current();
    // The host writes it to the document's file and says how that went.
    if (documentName && unsavedText.saveThroughHost(text)) return;
    const blob = new Blob([text], { type: 'text/markdown' });
    const url = URL.createObjectURL(blob);
    unsavedText.saveStarted(url, text);
    const a = document.createElement('a');
    a.href = url;
    a.download = `markdown-${new Date().toISOString().slice(0, 10)}.md`;
    document.body.appendChild(a);
    a.click();
    document.body.removeChild(a);
    URL.revokeObjectURL(url);
    showStatus('已保存为.md文件');
}

// The host's word on a save the page handed over: the file was written or not. Returns
// whether the text is still unsaved (null for a save that was not the page's).
function saveFinished(address, written) {
    return unsavedText.saveFinished(address, written);
}

// The page's state and text as the host keeps them, for a host that must end now.
function currentTextMessage() {
    return unsavedText.message();
}

// The preview follows the text: a change (an input event's, or a text script assigned) is
// handed on as every change is; with none, the preview is shown as the text stands (at
// start, or to mend a preview changed from outside).
function updatePreview(event) {
    if (!textChanges.take(event)) livePreview.show(textChanges.text);
}

// One step of the page's undo history; the text that was selected stays selected, between
// the markers.
function insertText(prefix, suffix = '') {
    const text = textChanges.current();
    const start = editor.selectionStart;
    const end = editor.selectionEnd;
    editHistory.change(start, end, prefix + text.substring(start, end) + suffix, {
        start: start + prefix.length,
        end: end + prefix.length,
        direction: 'none',
    });
    updatePreview();
}

// What the status line says of a text the host gave: a file it opened (with its encoding
// where that is not UTF-8), or a text given back (a file's unsaved changes, when it was
// one's). A draft whose bytes were not all text is shown as well as it could be read; its
// bytes are in a file of their own.
function restoredMessage({ afterCrash, bytesKeptAt, opened, note, draftOf }) {
    if (afterCrash) return '已恢复未保存的文本';
    if (typeof draftOf === 'string') return `已恢复 ${draftOf} 的未保存更改`;
    if (typeof opened === 'string') return typeof note === 'string' ? `已加载: ${opened}（${note}）` : `已加载: ${opened}`;
    if (typeof bytesKeptAt === 'string') return `已恢复上次未保存的文本（部分字节无法识别，原文件另存为 ${bytesKeptAt}）`;
    return '已恢复上次未保存的文本';
}

// The page as the host and the tests reach it.
globalThis.tessivo = Object.freeze({
    // What the host calls (page_names.hpp).
    showStatus,
    saveAsMd,
    saveFinished,
    currentTextMessage,
    openText,
    documentIs,
    textIsUnsaved,
    insertPictureReference,
    // A command of the table by its name, as its button and its keys run it.
    run: (name) => commands.find((entry) => entry.name === name).run(actions),
    // The parts behind the page, for the tests and the benchmarks to look into.
    insertText,
    updatePreview,
    restoredMessage,
    renderDocument,
    livePreview,
    editHistory,
    scrollSync,
    unsavedText,
    get isResizing() { return divider.isResizing; },
});
