// The official JavaScript client of the backend's protocol against the local
// backend: two users, the calls the app and users rely on, and rows that
// stay private. Prints one line per check; exits 1 when any fails.
// Arguments: <ready file> <outbox file>.
import { readFileSync } from 'node:fs';
import { createClient } from '@supabase/supabase-js';
import WebSocket from 'ws';

const [readyFile, outboxFile] = process.argv.slice(2);
const [url, , key] = readFileSync(readyFile, 'utf8').trim().split('\n');
let failures = 0;

function check(what, holds, detail) {
  console.log(`${holds ? 'ok' : 'FAIL'}: ${what}${holds ? '' : ` (${JSON.stringify(detail)})`}`);
  if (!holds) failures += 1;
}

function newestCode(email) {
  let code = '';
  let mine = false;
  for (const line of readFileSync(outboxFile, 'utf8').split('\n')) {
    if (line.startsWith('--- ')) mine = false;
    if (line === `To: ${email}`) mine = true;
    const found = mine && line.match(/\b(\d{6})\b/);
    if (found) code = found[1];
  }
  return code;
}

async function signedIn(email) {
  const client = createClient(url, key, {
    auth: { persistSession: false, autoRefreshToken: false },
    realtime: { transport: WebSocket },
  });
  const sent = await client.auth.signInWithOtp({ email });
  if (sent.error) throw new Error(`sending the code to ${email}: ${sent.error.message}`);
  const verified = await client.auth.verifyOtp({ email, token: newestCode(email), type: 'email' });
  if (verified.error) throw new Error(`verifying ${email}: ${verified.error.message}`);
  return { client, userId: verified.data.user.id };
}

// The channel's status once it settled, within five seconds.
function subscribed(channel) {
  return new Promise((resolve) => {
    const timer = setTimeout(() => resolve('TIMED_OUT'), 5000);
    channel.subscribe((status) => {
      if (status === 'SUBSCRIBED' || status === 'CHANNEL_ERROR' || status === 'CLOSED') {
        clearTimeout(timer);
        resolve(status);
      }
    });
  });
}

function within(ms, start) {
  return new Promise((resolve) => {
    const timer = setTimeout(() => resolve(undefined), ms);
    start((value) => {
      clearTimeout(timer);
      resolve(value);
    });
  });
}

const a = await signedIn('js-a@example.com');
const b = await signedIn('js-b@example.com');
const now = new Date().toISOString();

const inserted = await a.client
  .from('projects')
  .insert([
    { id: 'js-p1', machine_installation_id: 'm1', version: 1, created_at: now },
    { id: 'js-p2', machine_installation_id: 'm1', version: 1, created_at: now, pin_rank: 1 },
  ])
  .select('id, pin_rank');
check('an array insert with columns= writes every row', !inserted.error && inserted.data?.length === 2, inserted);
check('a row without a listed column gets null there', inserted.data?.find((r) => r.id === 'js-p1')?.pin_rank === null, inserted.data);

const single = await a.client.from('projects').select('id').eq('id', 'js-p1').single();
check('.single() answers one object', !single.error && single.data?.id === 'js-p1' && !Array.isArray(single.data), single);
const notSingle = await a.client.from('projects').select('id').single();
check('.single() over two rows is refused', notSingle.error?.code === 'PGRST116', notSingle);

const counted = await a.client.from('projects').select('*', { count: 'exact', head: true });
check("count: 'exact' with head counts without rows", !counted.error && counted.count === 2 && counted.data === null, counted);
const countedRows = await a.client.from('projects').select('id', { count: 'exact' }).limit(1);
check("count: 'exact' counts past the limit", countedRows.count === 2 && countedRows.data?.length === 1, countedRows);

const liked = await a.client.from('projects').select('id').like('id', 'js-p*');
check('like matches a pattern', liked.data?.length === 2, liked);
const iliked = await a.client.from('projects').select('id').ilike('id', 'JS-P1');
check('ilike ignores case', iliked.data?.length === 1 && iliked.data[0].id === 'js-p1', iliked);
const caseful = await a.client.from('projects').select('id').like('id', 'JS-P*');
check('like keeps case', caseful.data?.length === 0, caseful);
const negated = await a.client.from('projects').select('id').not('id', 'eq', 'js-p1');
check('not. negates a filter', negated.data?.length === 1 && negated.data[0].id === 'js-p2', negated);

const defaults = await a.client.from('new_session_defaults').insert({ payload: { agent: 'claude' }, version: 1 });
check('a row to delete is written', !defaults.error, defaults);
const deleted = await a.client.from('new_session_defaults').delete().eq('version', 1).select();
check('delete with a filter removes the row and answers it', !deleted.error && deleted.data?.length === 1, deleted);
const left = await a.client.from('new_session_defaults').select('*');
check('the deleted row is gone', left.data?.length === 0, left);

const seenByB = await b.client.from('projects').select('*', { count: 'exact' });
check("user B sees none of A's rows", !seenByB.error && seenByB.data?.length === 0 && seenByB.count === 0, seenByB);
const bDeletes = await b.client.from('new_session_defaults').delete().eq('user_id', a.userId).select();
check("user B deletes none of A's rows", !bDeletes.error && bDeletes.data?.length === 0, bDeletes);
const bSingle = await b.client.from('projects').select('id').eq('id', 'js-p1').maybeSingle();
check("user B cannot read A's row as a single one", !bSingle.error && bSingle.data === null, bSingle);

check('the realtime client speaks protocol 2.0.0', a.client.realtime.vsn === '2.0.0', a.client.realtime.vsn);
// Devices speak on their routes channel as the installation their session reported.
const reported = await a.client.rpc('report_device', { device_installation_id: 'inst-js', device_platform: 'linux' });
check('an RPC reports the device', !reported.error, reported);
const routes = a.client.channel(`device-routes:${a.userId}`, {
  config: { broadcast: { self: true, ack: true }, presence: { key: 'inst-js' } },
});
const heard = within(5000, (done) => routes.on('broadcast', { event: 'hello' }, (message) => done(message.payload)));
const synced = within(5000, (done) => routes.on('presence', { event: 'sync' }, () => {
  const state = routes.presenceState();
  if (state['inst-js']) done(state);
}));
check('a channel joins over protocol 2.0.0', (await subscribed(routes)) === 'SUBSCRIBED');
const sent = await routes.send({ type: 'broadcast', event: 'hello', payload: { from_installation_id: 'inst-js', n: 1 } });
check('a broadcast is acknowledged', sent === 'ok', sent);
check('a broadcast comes back to its sender', (await heard)?.n === 1);
const tracked = await routes.track({ installation_id: 'inst-js', route_v: 2 });
check('tracking is answered', tracked === 'ok', tracked);
check('the tracked presence syncs', (await synced)?.['inst-js']?.[0]?.route_v === 2);
const nav = a.client.channel(`nav:${a.userId}`);
check("the account's own channel joins", (await subscribed(nav)) === 'SUBSCRIBED');

const foreign = b.client.channel(`nav:${a.userId}`);
check("user B cannot join A's channel", (await subscribed(foreign)) === 'CHANNEL_ERROR');
const changes = a.client.channel(`nav:${a.userId}:changes`).on(
  'postgres_changes', { event: '*', schema: 'public', table: 'projects' }, () => {});
check('postgres_changes is refused at the join, not left silent', (await subscribed(changes)) !== 'SUBSCRIBED');

await a.client.removeAllChannels();
await b.client.removeAllChannels();
console.log(failures === 0 ? 'PASS: the official client works against the local backend' : `${failures} checks failed`);
process.exit(failures === 0 ? 0 : 1);
