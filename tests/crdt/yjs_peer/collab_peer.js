// A second device editing a shared markdown document with the reference
// Yjs, y-protocols and ws, driven by JSON lines on stdin (one reply line
// per request), for the live-editing tests. It speaks to the sync service
// as the application does: the document socket, seed claims and the lease.
const Y = require('yjs')
const syncProtocol = require('y-protocols/sync')
const awarenessProtocol = require('y-protocols/awareness')
const encoding = require('lib0/encoding')
const decoding = require('lib0/decoding')
const WebSocket = require('ws')
const readline = require('readline')

const messageSync = 0
const messageAwareness = 1

const ydoc = new Y.Doc()
const ytext = ydoc.getText('markdown')
const awareness = new awarenessProtocol.Awareness(ydoc)
let socket = null
let open = false
let target = null

function send (bytes) {
  if (socket && open) socket.send(bytes)
}

function syncStep1 () {
  const encoder = encoding.createEncoder()
  encoding.writeVarUint(encoder, messageSync)
  syncProtocol.writeSyncStep1(encoder, ydoc)
  send(encoding.toUint8Array(encoder))
}

function awarenessFrame (clients) {
  const encoder = encoding.createEncoder()
  encoding.writeVarUint(encoder, messageAwareness)
  encoding.writeVarUint8Array(encoder, awarenessProtocol.encodeAwarenessUpdate(awareness, clients))
  return encoding.toUint8Array(encoder)
}

ydoc.on('update', (update, origin) => {
  if (origin === socket) return
  const encoder = encoding.createEncoder()
  encoding.writeVarUint(encoder, messageSync)
  syncProtocol.writeUpdate(encoder, update)
  send(encoding.toUint8Array(encoder))
})

awareness.on('update', ({ added, updated, removed }, origin) => {
  if (origin === 'remote') return
  send(awarenessFrame(added.concat(updated, removed)))
})

function onFrame (data) {
  const decoder = decoding.createDecoder(new Uint8Array(data))
  const type = decoding.readVarUint(decoder)
  if (type === messageSync) {
    const encoder = encoding.createEncoder()
    encoding.writeVarUint(encoder, messageSync)
    syncProtocol.readSyncMessage(decoder, encoder, ydoc, socket)
    if (encoding.length(encoder) > 1) send(encoding.toUint8Array(encoder))
  } else if (type === messageAwareness) {
    awarenessProtocol.applyAwarenessUpdate(awareness, decoding.readVarUint8Array(decoder), 'remote')
  }
}

function connect () {
  return new Promise((resolve, reject) => {
    const url = target.base.replace(/\/$/, '') + '/' + target.doc + '?token=' + encodeURIComponent(target.token)
    const ws = new WebSocket(url)
    ws.binaryType = 'arraybuffer'
    socket = ws
    ws.on('open', () => {
      open = true
      syncStep1()
      send(awarenessFrame([ydoc.clientID]))
      resolve(true)
    })
    ws.on('message', (data, isBinary) => { if (isBinary) onFrame(data) })
    ws.on('close', () => { if (socket === ws) open = false })
    ws.on('error', error => { if (!open) reject(error) })
  })
}

function controlUrl (params) {
  const url = new URL(target.base)
  url.protocol = url.protocol === 'wss:' ? 'https:' : 'http:'
  url.pathname = '/seed/' + target.doc
  url.search = ''
  for (const [key, value] of Object.entries(params)) url.searchParams.set(key, value)
  url.searchParams.set('token', target.token)
  return url.toString()
}

async function post (params) {
  const response = await fetch(controlUrl(params), { method: 'POST' })
  return { status: response.status, body: await response.json().catch(() => null) }
}

function peers () {
  const out = []
  awareness.getStates().forEach((state, client) => {
    if (client !== ydoc.clientID) out.push({ client, state })
  })
  return out
}

const handlers = {
  // base: the sync service's ws address ending in /doc; doc: the document id.
  setup ({ base, doc, token, name, color }) {
    target = { base, doc, token }
    awareness.setLocalState({ user: { name, color }, cursor: null })
  },
  connect () { return connect() },
  disconnect () {
    if (socket) { open = false; socket.close(); socket = null }
  },
  insert ({ index, text }) { ytext.insert(index, text) },
  remove ({ index, length }) { ytext.delete(index, length) },
  text () { return ytext.toString() },
  // This peer's caret at a UTF-16 index, shared as the application reads
  // carets; an empty selection, so both ends are the same position.
  cursor ({ index }) {
    const position = Y.encodeRelativePosition(Y.createRelativePositionFromTypeIndex(ytext, index))
    const encoded = Buffer.from(position).toString('base64')
    awareness.setLocalStateField('cursor', { anchor: encoded, head: encoded })
  },
  // The application's carets are relative positions in base64.
  peers () { return peers() },
  claim ({ client, load }) { return post({ client, load }) },
  beat (params) { return post(Object.assign({ lease: '1' }, params)) },
  release ({ client }) { return post({ client, lease: '1', release: '1' }) },
  open () { return open }
}

const lines = readline.createInterface({ input: process.stdin })
lines.on('line', async line => {
  const request = JSON.parse(line)
  try {
    const result = await handlers[request.op](request)
    process.stdout.write(JSON.stringify({ ok: true, value: result === undefined ? null : result }) + '\n')
  } catch (error) {
    process.stdout.write(JSON.stringify({ ok: false, error: String(error && error.message ? error.message : error) }) + '\n')
  }
})
// The open socket would keep node running after the test let go.
lines.on('close', () => process.exit(0))
