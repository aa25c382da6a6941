// Undo scenarios, one table each for both engines: Chromium replays them with Playwright's
// keys and the DevTools protocol (tests/page/undo.test.mjs), the real program with X11 keys
// and a GTK input method of the tests' own (tests/e2e/undo.test.mjs).

// Typing grouped into steps. Each case: what is done in an empty editor (keys named as
// Playwright names them), then the texts that successive Ctrl+Z presses give.
export const groupingCases = [
  { name: 'a typed run is one step', steps: [['type', 'hello world']], undo: [''] },
  { name: 'a new line ends the run it follows', steps: [['type', 'one'], ['press', 'Enter'], ['type', 'two']], undo: ['one\n', ''] },
  { name: 'a pause of over a second ends the run', steps: [['type', 'abc'], ['wait', 1200], ['type', 'def']], undo: ['abc', ''] },
  { name: 'a caret move ends the run', steps: [['type', 'abc'], ['press', 'ArrowLeft'], ['type', 'X']], undo: ['abc', ''] },
  { name: 'a caret moved away and back ends the run', steps: [['type', 'abc'], ['press', 'ArrowLeft'], ['press', 'ArrowRight'], ['type', 'd']], undo: ['abc', ''] },
  { name: 'deleting is a run of its own', steps: [['type', 'abcdef'], ['press', 'Backspace'], ['press', 'Backspace'], ['press', 'Backspace']], undo: ['abcdef', ''] },
  {
    name: 'forward deletions at one place are one run',
    steps: [['type', 'abcdef'], ['press', 'Home'], ['press', 'Delete'], ['press', 'Delete']],
    undo: ['abcdef', ''],
  },
  { name: 'typing over a selection starts a run', steps: [['type', 'abc'], ['press', 'Shift+ArrowLeft'], ['type', 'XY']], undo: ['abc', ''] },
  {
    name: 'a cut and a paste are a step each',
    steps: [['type', 'one two'], ['press', 'Control+Shift+ArrowLeft'], ['press', 'Control+X'], ['press', 'Control+V'], ['press', 'Control+V']],
    undo: ['one two', 'one ', 'one two', ''],
  },
];

// Compositions of a pinyin input method, as its users type them: letters composed one by one,
// then the chosen word committed or the composition given up. Each case: the text and
// selection before, the compositions as [pinyin, committed word] (null: given up), the text
// after, and what each Ctrl+Z then shows.
export const compositionCases = [
  { name: 'a letter equal to the next character', text: 'xo', select: [1, 1], typed: [['hao', '好']], after: 'x好o', undos: ['xo'] },
  { name: 'pinyin that shares letters with the text after it', text: 'see github', select: [4, 4], typed: [['zhong', '中']], after: 'see 中github', undos: ['see github'] },
  { name: 'nothing shared', text: 'xq', select: [1, 1], typed: [['hao', '好']], after: 'x好q', undos: ['xq'] },
  { name: 'a composition given up after one committed', text: 'ab', select: [1, 1], typed: [['ni', '你'], ['zh', null]], after: 'a你b', undos: ['ab'] },
  { name: 'inside a selection', text: 'hello world', select: [6, 11], typed: [['shijie', '世界']], after: 'hello 世界', undos: ['hello world'], selectionAfterUndo: [6, 11] },
  { name: 'several words in a row', text: 'ab', select: [2, 2], typed: [['ni', '你'], ['hao', '好'], ['ma', '吗']], after: 'ab你好吗', undos: ['ab你好', 'ab你', 'ab'] },
  { name: 'at the start', text: '好的', select: [0, 0], typed: [['wo', '我']], after: '我好的', undos: ['好的'] },
  { name: 'at the end', text: 'abc', select: [3, 3], typed: [['ai', '爱']], after: 'abc爱', undos: ['abc'] },
  { name: 'over a line break', text: 'line1\nline2', select: [4, 7], typed: [['ni', '你']], after: 'line你ine2', undos: ['line1\nline2'], selectionAfterUndo: [4, 7] },
];

// The words the cases and the random runs commit, by their pinyin.
export const pinyinWords = { ni: '你', hao: '好', zhong: '中', shijie: '世界', ma: '吗', wo: '我', ai: '爱', a: '啊', shi: '是' };
