// Blocks left open near the top of a long text, which take in all of the text after them
// until they are closed: where the benchmarks put them and what is typed inside them.

// Label → what opens the block.
export const openers = { '```js': '```js\n', '~~~': '~~~\n', '<!--': '<!--\n', '<details>': '<details>\n\n' };

export const typedInBlock = 'const x = 1;\nlet y = 2;';

// Where an opener goes in `text`: the first line start after a blank line past 256 characters.
export function openerPlace(text) {
  const blank = text.indexOf('\n\n', 256);
  return blank < 0 ? 0 : blank + 2;
}

// The labels of the blocks to measure: all, or those BLOCKS=a,b names.
export function openerLabels() {
  return Object.keys(openers).filter((label) => !process.env.BLOCKS || process.env.BLOCKS.split(',').includes(label));
}
