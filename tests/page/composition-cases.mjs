// Compositions of a pinyin input method, as its users type them: letters composed one by one,
// then the chosen word committed or the composition given up. One table for both engines:
// Chromium replays it through the DevTools protocol (tests/page/undo.test.mjs), the real
// program through a GTK input method of the tests' own (tests/e2e/undo.test.mjs).
//
// Each case: the text and selection before, the compositions as [pinyin, committed word]
// (null: given up), the text after, and what each Ctrl+Z then shows.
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
