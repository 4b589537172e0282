// The yardstick for bench/crdt_bench.cpp: the pinned yjs of tests/crdt/yjs_peer
// makes the updates both sides apply, then times its own side.
//   node bench/crdt_node_baseline.mjs <out folder> [rounds]
// Writes into the folder:
//   base.bin       one update: a 200,000-unit markdown text seeded by client 1
//   keystrokes.bin 1,000 updates of client 2, each a u32 little-endian length
//                  and the bytes: one character typed or removed at a random
//                  place (a quarter of them removals)
//   final.txt      the text after all of them
//   big.bin        one update: a 1 MB (UTF-8) text seeded by client 3 and
//                  edited 2,000 times by client 4, so it holds many items
//                  and a delete set rather than one run
// and prints one JSON line of its timings (milliseconds). The first round of
// each measurement warms the JIT and is not counted.

import { writeFileSync } from 'node:fs';
import { createRequire } from 'node:module';
import { dirname, join } from 'node:path';
import { fileURLToPath } from 'node:url';

const repository = dirname(dirname(fileURLToPath(import.meta.url)));
const Y = createRequire(join(repository, 'tests', 'crdt', 'yjs_peer', 'package.json'))('yjs');

const out = process.argv[2];
if (out === undefined) throw new Error('usage: crdt_node_baseline.mjs <out folder> [rounds]');
const rounds = Number(process.argv[3] ?? 3);
const keystrokeCount = 1000;
const baseUnits = 200_000;
const bigBytes = 1_000_000;
const bigEdits = 2000;

// A fixed sequence, so every run measures the same updates.
function random(seed) {
  let state = seed >>> 0;
  return () => {
    state = (state + 0x6d2b79f5) >>> 0;
    let t = state;
    t = Math.imul(t ^ (t >>> 15), t | 1);
    t ^= t + Math.imul(t ^ (t >>> 7), t | 61);
    return ((t ^ (t >>> 14)) >>> 0) / 4294967296;
  };
}

// Markdown with accents, dashes and a character outside the Basic
// Multilingual Plane, so UTF-16 and UTF-8 lengths differ.
const paragraph = (i) =>
  `## Section ${i}\n\nThe caf\u00e9 notes \u2014 item ${i} of the list, with *emphasis*, ` +
  `\`code\` and a [link](https://example.org/${i}) \u{1F600}.\n\n- first point\n- second point\n\n`;

function markdownText(fits) {
  let text = '';
  for (let i = 0; fits(text + paragraph(i)); i++) text += paragraph(i);
  while (fits(text + 'x')) text += 'x';
  return text;
}

const isPairAt = (high, low) => (high & 0xfc00) === 0xd800 && (low & 0xfc00) === 0xdc00;
const splitsPair = (text, at) => at > 0 && at < text.length &&
  isPairAt(text.charCodeAt(at - 1), text.charCodeAt(at));
const letters = 'abcdefghijklmnopqrstuvwxyz ';

// Types or removes one character per transaction at a random place, never
// inside a pair. It keeps its own copy of the units to choose places in, as
// reading the whole text back per edit would be most of the run.
class Typist {
  constructor (doc, seed) {
    this.text = doc.getText('markdown');
    this.doc = doc;
    this.next = random(seed);
    const current = this.text.toString();
    this.units = new Uint16Array(current.length * 2 + 16);
    for (let i = 0; i < current.length; i++) this.units[i] = current.charCodeAt(i);
    this.length = current.length;
  }

  splits (at) { return at > 0 && at < this.length && isPairAt(this.units[at - 1], this.units[at]); }

  edit (removal) {
    let at = Math.floor(this.next() * (this.length + (removal ? 0 : 1)));
    while (this.splits(at) || (removal && this.splits(at + 1))) at++;
    if (removal && at < this.length) {
      this.doc.transact(() => this.text.delete(at, 1));
      this.units.copyWithin(at, at + 1, this.length);
      this.length--;
    } else {
      at = Math.min(at, this.length);
      const letter = letters[Math.floor(this.next() * letters.length)];
      this.doc.transact(() => this.text.insert(at, letter));
      this.units.copyWithin(at + 1, at, this.length);
      this.units[at] = letter.charCodeAt(0);
      this.length++;
    }
  }
}

function seededDoc(client, text) {
  const doc = new Y.Doc();
  doc.clientID = client;
  doc.transact(() => doc.getText('markdown').insert(0, text), 'seed');
  return doc;
}

function editorOf(base, client) {
  const doc = new Y.Doc();
  doc.clientID = client;
  Y.applyUpdate(doc, base);
  return doc;
}

function lengthPrefixed(updates) {
  const parts = [];
  for (const update of updates) {
    const length = Buffer.alloc(4);
    length.writeUInt32LE(update.length);
    parts.push(length, Buffer.from(update));
  }
  return Buffer.concat(parts);
}

// The edit a replica reports after a remote update: the common prefix and
// suffix kept, never splitting a pair.
function textDiff(before, after) {
  if (before === after) return null;
  const n = before.length;
  const m = after.length;
  let prefix = 0;
  while (prefix < Math.min(n, m) && before.charCodeAt(prefix) === after.charCodeAt(prefix)) prefix++;
  while (splitsPair(before, prefix) || splitsPair(after, prefix)) prefix--;
  let suffix = 0;
  while (suffix < n - prefix && suffix < m - prefix &&
         before.charCodeAt(n - 1 - suffix) === after.charCodeAt(m - 1 - suffix)) suffix++;
  while (suffix > 0 && (splitsPair(before, n - suffix) || splitsPair(after, m - suffix))) suffix--;
  return { start: prefix, deleted: n - prefix - suffix, inserted: after.slice(prefix, m - suffix) };
}

const percentile = (samples, share) => {
  const sorted = [...samples].sort((a, b) => a - b);
  return sorted[Math.min(sorted.length - 1, Math.ceil(share * sorted.length) - 1)];
};
const median = (samples) => percentile(samples, 0.5);
const now = () => Number(process.hrtime.bigint()) / 1e6;

// The keystroke updates.
const baseText = markdownText((text) => text.length <= baseUnits);
const base = Y.encodeStateAsUpdate(seededDoc(1, baseText));
const typist = editorOf(base, 2);
const keystrokes = [];
typist.on('update', (update) => keystrokes.push(update));
const typing = new Typist(typist, 14);
for (let i = 0; i < keystrokeCount; i++) typing.edit(i % 4 === 3);
writeFileSync(join(out, 'base.bin'), base);
writeFileSync(join(out, 'keystrokes.bin'), lengthPrefixed(keystrokes));
writeFileSync(join(out, 'final.txt'), typist.getText('markdown').toString());

// The large document.
const big = seededDoc(3, markdownText((text) => Buffer.byteLength(text, 'utf8') <= bigBytes));
const bigEditor = editorOf(Y.encodeStateAsUpdate(big), 4);
bigEditor.on('update', (update) => Y.applyUpdate(big, update));
const bigTyping = new Typist(bigEditor, 31);
for (let i = 0; i < bigEdits; i++) bigTyping.edit(i % 4 === 3);
const bigUpdate = Y.encodeStateAsUpdate(big);
writeFileSync(join(out, 'big.bin'), bigUpdate);

// Applying the keystrokes, each followed by the text and its diff.
const applySamples = [];
const updateSamples = [];
const applyTotals = [];
const updateTotals = [];
for (let round = 0; round <= rounds; round++) {
  const doc = new Y.Doc();
  Y.applyUpdate(doc, base);
  const text = doc.getText('markdown');
  let before = text.toString();
  let applyTotal = 0;
  let updateTotal = 0;
  for (const update of keystrokes) {
    const start = now();
    Y.applyUpdate(doc, update);
    const applied = now();
    const after = text.toString();
    if (textDiff(before, after) === null) throw new Error('a keystroke changed nothing');
    const diffed = now();
    before = after;
    if (round === 0) continue;
    applySamples.push(applied - start);
    updateSamples.push(diffed - start);
    applyTotal += applied - start;
    updateTotal += diffed - start;
  }
  if (round > 0) {
    applyTotals.push(applyTotal);
    updateTotals.push(updateTotal);
  }
}

// The sync handshake into a fresh document.
const source = new Y.Doc();
Y.applyUpdate(source, bigUpdate);
const handshakes = [];
for (let round = 0; round <= rounds * 2; round++) {
  const fresh = new Y.Doc();
  const start = now();
  const stateVector = Y.encodeStateVector(fresh);
  Y.applyUpdate(fresh, Y.encodeStateAsUpdate(source, stateVector));
  const done = now();
  if (fresh.getText('markdown').length !== source.getText('markdown').length) throw new Error('handshake lost text');
  if (round > 0) handshakes.push(done - start);
}

console.log(JSON.stringify({
  rounds,
  keystrokes: keystrokes.length,
  baseUnits: baseText.length,
  applyP95: percentile(applySamples, 0.95),
  applyTotal: median(applyTotals),
  updateP95: percentile(updateSamples, 0.95),
  updateTotal: median(updateTotals),
  bigTextBytes: Buffer.byteLength(big.getText('markdown').toString(), 'utf8'),
  bigUpdateBytes: bigUpdate.length,
  handshake: median(handshakes),
}));
