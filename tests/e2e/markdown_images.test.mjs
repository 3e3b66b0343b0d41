// The Markdown image collector and rewrite against the CommonMark reference parser: both must
// find the same asset images, outside other images' text, in inputs that are easy to get wrong,
// and a rewritten text must read as the same document with only those images' ids changed.
// argv[2] is the vornakel binary; the collector's answers come from the markdown_images tool of the same build.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import fs from 'node:fs';
import os from 'node:os';
import path from 'node:path';
import { execFileSync } from 'node:child_process';
import { Parser } from 'commonmark';

const answerTool = path.resolve(path.dirname(process.argv[2]), '..', 'tools', 'markdown_images');

const texts = [
  'plain text without images',
  '![a](asset://one) and ![b](https://example.com/b.png)',
  // Multi-line images
  'x ![a\nb](asset://two) y',
  '![a](asset://three\n"title")',
  '![a *b\nc*](asset://multi)\n![d](asset://next)',
  '![a](asset://br\neak)',
  // Lazy block quotes
  '> q ![a](asset://four)\nlazy ![b](asset://five) z',
  '> ![a\n> b](asset://six)',
  '> ![a\nlazy](asset://lazyend)',
  '> `![c](asset://quotecode)`\nlazy ![b](asset://lazyafter)',
  // Reference images
  '![r][ref]\n\n[ref]: asset://seven',
  '![ref] ![ref][] ![REF][Ref]\n\n[ref]: asset://eight "T"',
  '![x][nope] ![y]\n\n[other]: asset://unused',
  '[ref]: asset://early\n\n![r][ref]',
  '> ![r][ref]\n\n[ref]: <asset://with space>',
  // Nested images and links
  '![outer ![inner](asset://in)](asset://out)',
  '![a [l](asset://linkinimg)](asset://img)',
  '[![a](asset://imginlink)](https://example.com)',
  '![a ![b ![c](asset://deep)](asset://mid)](asset://top)',
  '![a [b](asset://unbal)',
  '![a]](asset://extra)',
  // Code spans and blocks
  '`![a](asset://code)` ![b](asset://after)',
  '``![a](asset://code2) ` x`` ![b](asset://after2)',
  '`unclosed ![a](asset://open)',
  '    ![a](asset://indented)\n',
  '```\n![a](asset://fenced)\n```\n![b](asset://afterfence)',
  '![a `]`](asset://codealt)',
  // Escapes, entities, HTML
  '\\![a](asset://notimg) !\\[b](asset://notimg2)',
  '![a](asset://&#x41;&amp;) ![b](asset://b\\_c)',
  '![a](<asset://with space>) ![b](asset://%41%C3%BC)',
  '<span>![a](asset://inlinehtml)</span>',
  '<div>\n![a](asset://htmlblock)\n</div>',
  // Other blocks
  '- ![a](asset://li)\n  ![b](asset://li2)\n- > ![c](asset://liquote)',
  '![a](asset://h)\n===',
  '| ![a](asset://t) | ![b](asset://t2) |',
  '*![a](asset://em)*![b](asset://adjacent)',
  '![a](asset://crlf)\r\n![b\r\nc](asset://crlf2)\r\n',
  '![a](asset://) ![b](asset://.) ![c](asset://a%09b)',
];

// The same id rules as the collector: "asset://" + percent-encoded UTF-8 of 1 to 200 bytes,
// not "." or "..", no control characters.
function assetId(destination) {
  if (!destination.startsWith('asset://')) return null;
  const rest = destination.slice('asset://'.length);
  const bytes = [];
  for (let i = 0; i < rest.length; ) {
    if (rest[i] === '%') {
      const hex = rest.slice(i + 1, i + 3);
      if (!/^[0-9A-Fa-f]{2}$/.test(hex)) return null;
      bytes.push(parseInt(hex, 16));
      i += 3;
    } else {
      const code = rest.codePointAt(i);
      bytes.push(...Buffer.from(String.fromCodePoint(code), 'utf8'));
      i += code > 0xffff ? 2 : 1;
    }
  }
  let id;
  try {
    id = new TextDecoder('utf-8', { fatal: true }).decode(Uint8Array.from(bytes));
  } catch {
    return null;
  }
  if (bytes.length === 0 || bytes.length > 200 || id === '.' || id === '..') return null;
  if (/[\u0000-\u001f\u007f-\u009f]/.test(id)) return null;
  return id;
}

function referenceIds(text) {
  const ids = new Set();
  const walker = new Parser().parse(text).walker();
  let depth = 0;
  for (let event; (event = walker.next()); ) {
    if (event.node.type !== 'image') continue;
    if (event.entering) {
      const id = depth === 0 ? assetId(event.node.destination) : null;
      if (id !== null) ids.add(id);
      depth += 1;
    } else {
      depth -= 1;
    }
  }
  return [...ids].sort((a, b) => Buffer.compare(Buffer.from(a), Buffer.from(b)));
}

// The document as a list of entries; asset destinations as their ids, those of the images in
// `renamed` (depth 0 only) given as "new/" + id.
function outline(text, renamed) {
  const entries = [];
  const walker = new Parser().parse(text).walker();
  let depth = 0;
  for (let event; (event = walker.next()); ) {
    const { node } = event;
    if (node.type === 'image' && !event.entering) depth -= 1;
    let destination = node.destination ?? null;
    if (destination !== null && assetId(destination) !== null) {
      const id = assetId(destination);
      destination = node.type === 'image' && depth === 0 && renamed ? `new/${id}` : id;
    }
    if (node.type === 'image' && event.entering) depth += 1;
    entries.push([event.entering, node.type, node.literal, destination, node.title ?? null]);
  }
  return entries;
}

test('the collector finds the images the reference parser finds', () => {
  const work = fs.mkdtempSync(path.join(os.tmpdir(), 'markdown-images-'));
  try {
    fs.writeFileSync(path.join(work, 'texts.json'), JSON.stringify(texts));
    execFileSync(answerTool, [work], { stdio: ['ignore', 'ignore', 'inherit'] });
    const collected = JSON.parse(fs.readFileSync(path.join(work, 'images.json'), 'utf8'));
    assert.equal(collected.length, texts.length);
    texts.forEach((text, i) => assert.deepEqual(collected[i], referenceIds(text), JSON.stringify(text)));
    const rewritten = JSON.parse(fs.readFileSync(path.join(work, 'rewritten.json'), 'utf8'));
    texts.forEach((text, i) =>
      assert.deepEqual(outline(rewritten[i], false), outline(text, true), `${JSON.stringify(text)} -> ${JSON.stringify(rewritten[i])}`),
    );
  } finally {
    fs.rmSync(work, { recursive: true, force: true });
  }
});
