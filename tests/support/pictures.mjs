// Pictures for the tests of a document's pictures: PNG files of a given size, made here so
// that a test can say what size the preview must find, and a watch on files that must
// never be opened.

import { spawn } from 'node:child_process';
import { deflateSync } from 'node:zlib';
import { fileURLToPath } from 'node:url';

const crcTable = Array.from({ length: 256 }, (_, n) => {
  let c = n;
  for (let k = 0; k < 8; k++) c = c & 1 ? 0xedb88320 ^ (c >>> 1) : c >>> 1;
  return c >>> 0;
});

function crc32(bytes) {
  let c = 0xffffffff;
  for (const byte of bytes) c = crcTable[(c ^ byte) & 0xff] ^ (c >>> 8);
  return (c ^ 0xffffffff) >>> 0;
}

function chunk(type, data) {
  const length = Buffer.alloc(4);
  length.writeUInt32BE(data.length);
  const body = Buffer.concat([Buffer.from(type, 'latin1'), data]);
  const crc = Buffer.alloc(4);
  crc.writeUInt32BE(crc32(body));
  return Buffer.concat([length, body, crc]);
}

// A PNG of `width` by `height` pixels, every pixel the colour [r, g, b].
export function png(width, height, [r, g, b] = [200, 60, 60]) {
  const header = Buffer.alloc(13);
  header.writeUInt32BE(width, 0);
  header.writeUInt32BE(height, 4);
  header.set([8, 2, 0, 0, 0], 8);  // 8 bits, RGB
  const row = Buffer.concat([Buffer.from([0]), Buffer.from(Array.from({ length: width }, () => [r, g, b]).flat())]);
  const pixels = Buffer.concat(Array.from({ length: height }, () => row));
  return Buffer.concat([
    Buffer.from([0x89, 0x50, 0x4e, 0x47, 0x0d, 0x0a, 0x1a, 0x0a]),
    chunk('IHDR', header),
    chunk('IDAT', deflateSync(pixels)),
    chunk('IEND', Buffer.alloc(0)),
  ]);
}

// Watches `paths` (files or folders) for being opened, through inotify. `opened()` says
// which of them were opened since; `stop()` ends the watch.
export async function watchOpens(paths) {
  const script = fileURLToPath(new URL('./watch-opens.py', import.meta.url));
  const watcher = spawn('/usr/bin/python3', [script, ...paths], { stdio: ['ignore', 'pipe', 'inherit'] });
  let output = '';
  watcher.stdout.setEncoding('utf8');
  await new Promise((resolve, reject) => {
    watcher.stdout.on('data', (text) => {
      output += text;
      if (output.includes('watching\n')) resolve();
    });
    watcher.on('exit', (code) => reject(new Error(`watch-opens.py ended with ${code}`)));
  });
  return {
    opened: () => [...new Set(output.split('\n').filter((line) => line.startsWith('opened ')).map((line) => line.slice(7)))],
    stop: () => watcher.kill(),
  };
}
