// The yardstick for BM_ClaudeTranscriptParse50MB and BM_CodexRolloutParse50MB:
// the same ~50 MB of recorded transcripts of one agent, decoded line by line
// with JSON.parse and nothing else. Not run in CI.
//   node bench/transcript_node_baseline.mjs [claude|codex] [fixture folder] [rounds]
// The agent defaults to claude; the folder to $VESSA_TRANSCRIPT_FIXTURES_DIR,
// else ../shared/fixtures/transcripts beside the repository; rounds to 5.
// bench/transcript_baselines_bench.cpp runs it and reads the best time.

import { readdirSync, readFileSync } from 'node:fs';
import { dirname, join } from 'node:path';
import { fileURLToPath } from 'node:url';

const targetBytes = 50_000_000;
const rounds = Number(process.argv[4] ?? 5);

const repository = dirname(dirname(fileURLToPath(import.meta.url)));
// Per agent, as its benchmark builds the text: the files it takes and the
// keys whose string values are made unique per repetition.
const agents = {
  // Main-session files only.
  claude: { folder: 'claude-code', keep: (name) => !name.includes('__agent-'), idKeys: /"(uuid)":"/g },
  codex: { folder: 'codex', keep: () => true, idKeys: /"(id|call_id)":"/g },
};
const agentName = process.argv[2] ?? 'claude';
const agent = agents[agentName];
if (agent === undefined) throw new Error(`unknown agent ${agentName}; one of ${Object.keys(agents).join(', ')}`);
const fixtures = process.argv[3] ?? process.env.VESSA_TRANSCRIPT_FIXTURES_DIR ??
  join(dirname(repository), 'shared', 'fixtures', 'transcripts');
const folder = join(fixtures, agent.folder);

// Largest first (by name among equal sizes), as the benchmark orders them.
const files = readdirSync(folder)
  .filter((name) => name.endsWith('.jsonl') && agent.keep(name))
  .map((name) => ({ name, bytes: readFileSync(join(folder, name)) }))
  .sort((a, b) => (b.bytes.length - a.bytes.length) || (a.name < b.name ? -1 : a.name > b.name ? 1 : 0))
  .map(({ bytes }) => {
    const text = bytes.toString('utf8');
    return text.endsWith('\n') ? text : `${text}\n`;
  });
if (files.length === 0) throw new Error(`no ${agentName} transcripts in ${folder}`);

// Byte counts as the benchmark counts them (UTF-8), not string lengths.
const parts = [];
let bytes = 0;
for (let repetition = 0; bytes < targetBytes; repetition++) {
  for (const file of files) {
    const part = file.replaceAll(agent.idKeys, `"$1":"r${repetition}-`);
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
