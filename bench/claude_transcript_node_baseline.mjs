// The yardstick for BM_ClaudeTranscriptParse50MB: the same ~50 MB of
// recorded Claude Code transcripts, decoded line by line with JSON.parse and
// nothing else. Not run in CI.
//   node bench/claude_transcript_node_baseline.mjs [fixture folder]
// The folder defaults to $VESSA_TRANSCRIPT_FIXTURES_DIR, else ../shared/
// fixtures/transcripts beside the repository.

import { readdirSync, readFileSync } from 'node:fs';
import { dirname, join } from 'node:path';
import { fileURLToPath } from 'node:url';

const targetBytes = 50_000_000;
const rounds = 5;

const repository = dirname(dirname(fileURLToPath(import.meta.url)));
const fixtures = process.argv[2] ?? process.env.VESSA_TRANSCRIPT_FIXTURES_DIR ??
  join(dirname(repository), 'shared', 'fixtures', 'transcripts');
const folder = join(fixtures, 'claude-code');

// Main-session files, largest first (by name among equal sizes), as the
// benchmark orders them.
const files = readdirSync(folder)
  .filter((name) => name.endsWith('.jsonl') && !name.includes('__agent-'))
  .map((name) => ({ name, bytes: readFileSync(join(folder, name)) }))
  .sort((a, b) => (b.bytes.length - a.bytes.length) || (a.name < b.name ? -1 : a.name > b.name ? 1 : 0))
  .map(({ bytes }) => {
    const text = bytes.toString('utf8');
    return text.endsWith('\n') ? text : `${text}\n`;
  });
if (files.length === 0) throw new Error(`no Claude transcripts in ${folder}`);

// Byte counts as the benchmark counts them (UTF-8), not string lengths.
const parts = [];
let bytes = 0;
for (let repetition = 0; bytes < targetBytes; repetition++) {
  for (const file of files) {
    const part = file.replaceAll('"uuid":"', `"uuid":"r${repetition}-`);
    parts.push(part);
    bytes += Buffer.byteLength(part, 'utf8');
  }
}
const text = parts.join('');

let best = Infinity;
let decoded = 0;
for (let round = 0; round < rounds; round++) {
  const start = process.hrtime.bigint();
  decoded = 0;
  for (const line of text.split(/\r?\n|\r/)) {
    try {
      JSON.parse(line);
      decoded++;
    } catch {}
  }
  const seconds = Number(process.hrtime.bigint() - start) / 1e9;
  best = Math.min(best, seconds);
}

const megabytes = bytes / 1e6;
console.log(`${megabytes.toFixed(1)} MB, ${decoded} lines decoded, best of ${rounds}: ` +
  `${(best * 1000).toFixed(0)} ms, ${(megabytes / best).toFixed(1)} MB/s`);
