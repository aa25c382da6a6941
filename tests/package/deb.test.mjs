// The Debian package `make package` builds: what it holds, what it depends on, and what
// Debian's checkers (lintian, desktop-file-validate, appstreamcli) say of it.

import { test, describe } from 'node:test';
import assert from 'node:assert/strict';
import { execFileSync } from 'node:child_process';
import { readFileSync } from 'node:fs';
import { join } from 'node:path';
import * as deb from './deb.mjs';

const iconSizes = [16, 32, 64, 128, 256];

describe('the package', () => {
  test('holds the program, its desktop entry, icons, metainfo, manual page and Debian documents, and nothing else', () => {
    const files = deb.listing().filter((entry) => !entry.mode.startsWith('d'));
    const expected = new Map([
      ['/usr/bin/tessivo', '-rwxr-xr-x'],
      ['/usr/share/applications/tessivo.desktop', '-rw-r--r--'],
      ...iconSizes.map((size) => [`/usr/share/icons/hicolor/${size}x${size}/apps/tessivo.png`, '-rw-r--r--']),
      ['/usr/share/metainfo/com.varnelt.tessivo.metainfo.xml', '-rw-r--r--'],
      ['/usr/share/man/man1/tessivo.1.gz', '-rw-r--r--'],
      ['/usr/share/doc/tessivo/copyright', '-rw-r--r--'],
      ['/usr/share/doc/tessivo/changelog.Debian.gz', '-rw-r--r--'],
      ['/usr/share/lintian/overrides/tessivo', '-rw-r--r--'],
    ]);
    assert.deepEqual(new Map(files.map((entry) => [entry.path, entry.mode])), expected);
    for (const entry of deb.listing().filter((item) => item.mode.startsWith('d'))) {
      assert.equal(entry.mode, 'drwxr-xr-x', entry.path);
    }
  });

  test('carries the program\'s version and the size it takes', () => {
    assert.equal(deb.control('Package'), 'tessivo');
    assert.equal(deb.control('Version'), `${deb.version}-1`);
    assert.equal(deb.control('Architecture'), deb.architecture);
    // Counted as dpkg-gencontrol counts: each file in whole KiB, each directory as one.
    const kib = deb.listing().filter((entry) => entry.path !== '/')
      .reduce((sum, entry) => sum + (entry.mode.startsWith('d') ? 1 : Math.ceil(entry.size / 1024)), 0);
    assert.equal(Number(deb.control('Installed-Size')), kib);
  });

  test('depends on the package of every library the program links, the CJK font and Mesa\'s drivers', () => {
    const depends = new Map(deb.control('Depends').split(/,\s*/).map((item) => {
      const [, name, constraint] = item.match(/^([a-z0-9.+-]+)(?:\s*\((.*)\))?$/);
      return [name, constraint];
    }));
    const folder = deb.unpacked();
    const needed = execFileSync('readelf', ['--dynamic', join(folder, 'usr/bin/tessivo')], { encoding: 'utf8' })
      .split('\n').map((line) => line.match(/\(NEEDED\).*\[(.+)\]/)?.[1]).filter(Boolean);
    assert.ok(needed.includes('libwebkit2gtk-4.1.so.0'), `the program links WebKitGTK 4.1: ${needed}`);
    const multiarch = execFileSync('dpkg-architecture', ['-qDEB_HOST_MULTIARCH'], { encoding: 'utf8' }).trim();
    for (const library of needed) {
      const owner = execFileSync('dpkg', ['--search', `*/${multiarch}/${library}`], { encoding: 'utf8' })
        .split('\n')[0].split(':')[0];
      assert.ok(depends.has(owner), `${library} comes from ${owner}, which Depends does not name: ${deb.control('Depends')}`);
      // dpkg-shlibdeps gives the lowest version with every symbol the program uses.
      if (['libc6', 'libgtk-3-0', 'libwebkit2gtk-4.1-0'].includes(owner)) {
        assert.match(depends.get(owner) ?? '', /^>= \S+$/, `${owner} has a lowest version`);
      }
    }
    for (const extra of ['fonts-noto-cjk', 'libgl1-mesa-dri']) assert.ok(depends.has(extra), `Depends names ${extra}`);
  });

  test('names every library compiled into the program in its copyright file, in the version built', () => {
    const copyright = readFileSync(join(deb.unpacked(), 'usr/share/doc/tessivo/copyright'), 'utf8');
    const paragraphs = copyright.split(/\n\n+/);
    const licences = new Set(paragraphs.filter((text) => text.startsWith('License:'))
      .map((text) => text.match(/^License: (.+)/)[1].trim()));
    const filesParagraphs = paragraphs.filter((text) => text.startsWith('Files:')).map((text) => ({
      text,
      patterns: text.match(/^Files:((?:.*\n?)(?:[ \t].*\n?)*)/)[1].trim().split(/\s+/)
        .map((glob) => new RegExp(`^${glob.replace(/[.+^${}()|[\]\\]/g, '\\$&').replace(/\*/g, '.*').replace(/\?/g, '.')}$`)),
      licence: text.match(/^License: (.+)$/m)[1].trim(),
    }));
    const lock = JSON.parse(readFileSync(join(deb.root, 'package-lock.json'), 'utf8')).packages;
    const sources = readFileSync(join(deb.root, 'host/assets.manifest'), 'utf8').split('\n')
      .filter((line) => line.startsWith('/')).map((line) => line.split(/\s+/)[1])
      .filter((source) => source.startsWith('node_modules/'));
    assert.ok(sources.length > 5, 'the manifest lists the bundled libraries');
    for (const source of sources) {
      // The last paragraph that matches a file is the one that applies to it.
      const paragraph = filesParagraphs.findLast((candidate) => candidate.patterns.some((pattern) => pattern.test(source)));
      assert.ok(paragraph && !paragraph.patterns.some((pattern) => pattern.source === '^.*$'),
        `a Files paragraph of its own names ${source}`);
      const packageName = source.match(/^node_modules\/((?:@[^/]+\/)?[^/]+)/)[1];
      const pinned = lock[`node_modules/${packageName}`].version;
      assert.ok(paragraph.text.includes(` ${pinned}`), `the paragraph for ${source} names version ${pinned}`);
      for (const name of paragraph.licence.split(/ and | or /)) {
        assert.ok(licences.has(name), `a License paragraph gives the text of ${name}`);
      }
    }
  });
});

describe('Debian\'s checkers', () => {
  test('desktop-file-validate finds no error or warning in the desktop entry', () => {
    const result = deb.outcome('desktop-file-validate', [join(deb.unpacked(), 'usr/share/applications/tessivo.desktop')]);
    assert.equal(result.status, 0, result.stdout + result.stderr);
    assert.doesNotMatch(result.stdout + result.stderr, /error|warning/);
    // It takes files: file managers offer it for Markdown and plain text.
    const entry = readFileSync(join(deb.unpacked(), 'usr/share/applications/tessivo.desktop'), 'utf8');
    assert.match(entry, /^Exec=tessivo %F$/m);
    assert.match(entry, /^MimeType=text\/markdown;text\/x-markdown;text\/plain;$/m);
  });

  test('appstreamcli validates the metainfo, its desktop entry and icons, even pedantically', () => {
    const folder = deb.unpacked();
    const result = deb.outcome('appstreamcli', ['validate-tree', '--no-net', '--pedantic', '--no-color', folder]);
    assert.equal(result.status, 0, result.stdout + result.stderr);
    assert.match(result.stdout, /Validation was successful/);
    // The release it announces is the one packaged.
    const metainfo = readFileSync(join(folder, 'usr/share/metainfo/com.varnelt.tessivo.metainfo.xml'), 'utf8');
    assert.match(metainfo, new RegExp(`<release version="${deb.version.replace(/\./g, '\\.')}"`));
  });

  test('lintian finds no error and no warning that is not overridden, and every override is used', () => {
    const result = deb.outcome('lintian', ['--show-overrides', '--tag-display-limit', '0',
      deb.requirePackage()]);
    assert.equal(result.status, 0, result.stdout + result.stderr);
    assert.doesNotMatch(result.stdout, /^[EW]: /m);
    const overrides = readFileSync(join(deb.root, 'packaging/debian/lintian-overrides'), 'utf8').split('\n');
    overrides.forEach((line, index) => {
      if (!line.startsWith('tessivo:')) return;
      assert.match(overrides[index - 1] ?? '', /^#/, `the override "${line}" says why, in a comment above it`);
      const tag = line.split(/\s+/)[1];
      assert.match(result.stdout, new RegExp(`^O: tessivo: ${tag}\\b`, 'm'), `the override of ${tag} is still needed`);
    });
  });
});
