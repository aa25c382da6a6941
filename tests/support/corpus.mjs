// Real-world Markdown for the live preview's benchmarks and tests: public files kept in
// tests/support/corpus/ (see its README for where they come from and their licences), and faithful
// imitations of kinds no file here covers, generated at a given size.
import { readFileSync } from 'node:fs';
import { Buffer } from 'node:buffer';

const corpusFolder = new URL('./corpus/', import.meta.url);
const read = (name) => readFileSync(new URL(name, corpusFolder), 'utf8');

// Repeats `section(n)` until the text has about `bytes` UTF-8 bytes.
function grow(bytes, head, section, tail = '') {
  const parts = [head];
  let size = Buffer.byteLength(head);
  for (let n = 0; size < bytes; n++) {
    const part = section(n);
    parts.push(part);
    size += Buffer.byteLength(part);
  }
  parts.push(tail);
  return parts.join('');
}

// A project README: a centred HTML header with a logo and badges, raw <a> links, then long
// lists of links under headings, and reference-style badge links defined at the end.
export function readmeWithHtmlHeader(bytes) {
  const head = `<p align="center">
  <a href="https://example.org/project"><img src="docs/logo.svg" alt="Project" width="120"></a>
</p>

<h1 align="center">Awesome Project</h1>

<p align="center">
  <a href="https://example.org/ci"><img src="badges/ci.svg" alt="Build"></a>
  <a href="https://example.org/npm"><img src="badges/npm.svg" alt="npm"></a>
  <a href="https://example.org/license"><img src="badges/license.svg" alt="License"></a>
</p>

[![Coverage][coverage-badge]][coverage] [![Chat][chat-badge]][chat]

> A curated list of tools, libraries and articles. Contributions welcome: read the
> [contribution guide](CONTRIBUTING.md) first.

## Contents

- [Libraries](#libraries)
- [Tools](#tools)
- [Articles](#articles)

`;
  const section = (n) => {
    const items = [];
    for (let i = 0; i < 12; i++) {
      items.push(`- [project-${n}-${i}](https://example.org/${n}/${i}) - A library for ${['parsing', 'rendering', 'testing', 'bundling'][i % 4]} things, with *emphasis* and \`code\`.`);
    }
    return `## Category ${n}

<a name="category-${n}"></a>
${items.join('\n')}

**[⬆ back to top](#contents)**

`;
  };
  const tail = `## Licence

[MIT](LICENSE) © Example Authors

[coverage-badge]: badges/coverage.svg
[coverage]: https://example.org/coverage
[chat-badge]: badges/chat.svg "Chat with us"
[chat]: https://example.org/chat
`;
  return grow(bytes, head, section, tail);
}

// A list of resources in Chinese with a few raw links, the kind of page many Chinese
// projects keep.
export function chineseList(bytes) {
  const head = `# 学习资源大全

本文收集了各种编程语言的学习资料，欢迎提交 <a href="https://example.org/pr">合并请求</a> 补充。

<a href="https://example.org/zh"><img src="badges/zh.svg" alt="中文"></a>

## 目录

- [入门](#入门)
- [进阶](#进阶)

`;
  const topics = ['数据结构', '算法', '操作系统', '计算机网络', '数据库', '编译原理', '分布式系统', '机器学习'];
  const section = (n) => {
    const lines = [`## ${topics[n % topics.length]}（第 ${n + 1} 部分）`, ''];
    for (let i = 0; i < 10; i++) {
      lines.push(`- [《${topics[(n + i) % topics.length]}实战》](https://example.org/books/${n}/${i}) - 深入浅出地讲解${topics[i % topics.length]}的核心概念，适合**初学者**阅读。`);
    }
    lines.push('', `更多内容请参考<a href="https://example.org/more/${n}">这里</a>。`, '');
    return lines.join('\n') + '\n';
  };
  return grow(bytes, head, section);
}

// A long list of links in many languages and scripts, sections separated by blank lines.
export function manyLanguagesList(bytes) {
  const names = ['English', 'Deutsch', 'Español', 'Français', 'Русский', '日本語', '한국어', '中文', 'العربية', 'हिन्दी', 'Ελληνικά', 'עברית'];
  const section = (n) => {
    const lines = [`### ${names[n % names.length]}`, ''];
    for (let i = 0; i < 16; i++) {
      lines.push(`* [${names[(n + i) % names.length]} — Book ${n}.${i}](https://example.org/${n}/${i}.html) (PDF, HTML) - ${names[i % names.length]}`);
    }
    return `${lines.join('\n')}\n\n`;
  };
  return grow(bytes, '# Free Programming Books\n\n', section);
}

// A document with no blank line at all: headings, list items and paragraphs line after line.
export function noBlankLines(bytes) {
  const section = (n) => `## Part ${n}\n- point ${n} with **bold**\n- another point\nA line of text ${n} right after the list.\n> quoted ${n}\n`;
  return grow(bytes, '# Notes without blank lines\n', section);
}

// Prose written with single line breaks: one long paragraph.
export function singleLineBreakProse(bytes) {
  const section = (n) => `第 ${n} 行：今天天气很好，我们去公园散步，看见了很多花。Line ${n} of the poem goes on here.\n`;
  return grow(bytes, '', section).trimEnd();
}

// An unclosed <details> before a long section of ordinary Markdown.
export function unclosedDetails(bytes) {
  const section = (n) => `### Entry ${n}\n\nSome text for entry ${n} with a [link](https://example.org/${n}).\n\n- a\n- b\n\n`;
  return grow(bytes, '# Release notes\n\n<details>\n<summary>Older releases</summary>\n\n', section);
}

// The corpus: name → text. Sizes are of the whole documents.
export function realWorldCorpus() {
  return {
    'README with HTML header, 78 KB': readmeWithHtmlHeader(78 * 1024),
    'Node.js README, 41 KB': read('node-readme.md'),
    'semver README, 26 KB': read('semver-readme.md'),
    'Chinese list with raw links, 37 KB': chineseList(37 * 1024),
    'links in many languages, 194 KB': manyLanguagesList(194 * 1024),
    'Node.js fs API reference, 262 KB': read('node-api-fs.md'),
    'changelog with raw anchors, 417 KB': read('node-changelog-v18.md'),
    'changelog with raw anchors, 956 KB': read('node-changelog-v12.md'),
    'no blank lines, 100 KB': noBlankLines(100 * 1024),
    'prose with single line breaks, 50 KB': singleLineBreakProse(50 * 1024),
    'unclosed details before a long section, 100 KB': unclosedDetails(100 * 1024),
  };
}

// Parts of each document small enough to check after every edit: its start and a stretch
// from its middle, each cut at line starts.
export function excerpts(documents, bytes = 12 * 1024) {
  const result = {};
  for (const [name, text] of Object.entries(documents)) {
    const cut = (from) => {
      const start = from === 0 ? 0 : text.indexOf('\n', from) + 1;
      const end = text.indexOf('\n', start + bytes);
      return text.slice(start, end < 0 ? text.length : end);
    };
    result[`${name}: start`] = cut(0);
    if (text.length > 3 * bytes) result[`${name}: middle`] = cut(Math.floor(text.length / 2));
  }
  return result;
}
