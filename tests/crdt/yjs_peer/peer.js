// A Yjs replica driven by JSON lines on stdin, one reply line per request,
// for the document library's tests. Bytes travel as hex.
const Y = require('yjs')
const syncProtocol = require('y-protocols/sync')
const awarenessProtocol = require('y-protocols/awareness')
const encoding = require('lib0/encoding')
const decoding = require('lib0/decoding')
const readline = require('readline')

const docs = new Map()
const hex = bytes => Buffer.from(bytes).toString('hex')
const bytes = text => new Uint8Array(Buffer.from(text, 'hex'))

const handlers = {
  create ({ doc, client }) {
    const ydoc = new Y.Doc()
    if (client !== undefined) ydoc.clientID = client
    const text = ydoc.getText('markdown')
    // Steps are closed by stopCapturing only, as in the library.
    const undo = new Y.UndoManager(text, { trackedOrigins: new Set(['local']), captureTimeout: Infinity })
    const entry = { ydoc, text, undo, local: [] }
    ydoc.on('update', (update, origin) => { if (origin !== 'remote') entry.local.push(hex(update)) })
    docs.set(doc, entry)
  },
  insert ({ doc, index, text, origin }) { const d = docs.get(doc); d.ydoc.transact(() => d.text.insert(index, text), origin) },
  remove ({ doc, index, length, origin }) { const d = docs.get(doc); d.ydoc.transact(() => d.text.delete(index, length), origin) },
  replace ({ doc, index, length, text, origin }) {
    const d = docs.get(doc)
    d.ydoc.transact(() => { if (length > 0) d.text.delete(index, length); if (text.length > 0) d.text.insert(index, text) }, origin)
  },
  apply ({ doc, update }) { Y.applyUpdate(docs.get(doc).ydoc, bytes(update), 'remote') },
  text ({ doc }) { return docs.get(doc).text.toString() },
  stateVector ({ doc }) { return hex(Y.encodeStateVector(docs.get(doc).ydoc)) },
  diff ({ doc, stateVector }) { return hex(Y.encodeStateAsUpdate(docs.get(doc).ydoc, bytes(stateVector))) },
  takeLocal ({ doc }) { const d = docs.get(doc); const out = d.local; d.local = []; return out },
  relative ({ doc, index }) {
    const d = docs.get(doc)
    return hex(Y.encodeRelativePosition(Y.createRelativePositionFromTypeIndex(d.text, index, 0)))
  },
  resolve ({ doc, position }) {
    const d = docs.get(doc)
    const abs = Y.createAbsolutePositionFromRelativePosition(Y.decodeRelativePosition(bytes(position)), d.ydoc)
    return abs === null ? null : abs.index
  },
  undo ({ doc }) { return docs.get(doc).undo.undo() !== null },
  redo ({ doc }) { return docs.get(doc).undo.redo() !== null },
  stop ({ doc }) { docs.get(doc).undo.stopCapturing() },
  // Content other than plain text: embeds and formats in the text, a list and
  // a map beside it.
  enrich ({ doc }) {
    const d = docs.get(doc)
    d.ydoc.transact(() => {
      d.text.insertEmbed(1, { image: 'a.png' })
      d.text.format(0, 1, { bold: true })
      d.ydoc.getArray('list').push([1, 'two', new Uint8Array([3, 4]), { five: [6] }])
      d.ydoc.getMap('map').set('key', 'first')
      d.ydoc.getMap('map').set('key', 'second')
    }, 'seed')
  },
  contents ({ doc }) {
    const d = docs.get(doc)
    const list = d.ydoc.getArray('list').toArray().map(v => v instanceof Uint8Array ? Array.from(v) : v)
    return { delta: d.text.toDelta(), list, map: d.ydoc.getMap('map').toJSON() }
  },
  merge ({ updates }) { return hex(Y.mergeUpdates(updates.map(bytes))) },
  // The wire frames of y-protocols for a document: its sync step 1, step 2
  // (against nothing), an update of all of it and an awareness update of a
  // state named Peer; with the payloads they carry.
  frames ({ doc }) {
    const d = docs.get(doc)
    const frame = write => { const e = encoding.createEncoder(); write(e); return hex(encoding.toUint8Array(e)) }
    const awareness = new awarenessProtocol.Awareness(d.ydoc)
    awareness.setLocalState({ user: { name: 'Peer', color: 'hsl(120, 70%, 50%)' }, cursor: null })
    const awarenessUpdate = awarenessProtocol.encodeAwarenessUpdate(awareness, [d.ydoc.clientID])
    awareness.destroy()
    return {
      step1: frame(e => { encoding.writeVarUint(e, 0); syncProtocol.writeSyncStep1(e, d.ydoc) }),
      step2: frame(e => { encoding.writeVarUint(e, 0); syncProtocol.writeSyncStep2(e, d.ydoc, new Uint8Array([0])) }),
      update: frame(e => { encoding.writeVarUint(e, 0); syncProtocol.writeUpdate(e, Y.encodeStateAsUpdate(d.ydoc)) }),
      awareness: frame(e => { encoding.writeVarUint(e, 1); encoding.writeVarUint8Array(e, awarenessUpdate) }),
      stateVector: hex(Y.encodeStateVector(d.ydoc)),
      stateUpdate: hex(Y.encodeStateAsUpdate(d.ydoc, new Uint8Array([0]))),
      awarenessUpdate: hex(awarenessUpdate),
      client: d.ydoc.clientID
    }
  },
  // One frame read as y-protocols reads it into the document: the message
  // and sync types, the answer a step 1 gets, and the awareness states.
  readFrame ({ doc, frame }) {
    const d = docs.get(doc)
    const decoder = decoding.createDecoder(bytes(frame))
    const messageType = decoding.readVarUint(decoder)
    if (messageType === 0) {
      const answer = encoding.createEncoder()
      encoding.writeVarUint(answer, 0)
      const syncType = syncProtocol.readSyncMessage(decoder, answer, d.ydoc, 'remote')
      const rest = decoder.arr.length - decoder.pos
      return { messageType, syncType, answer: encoding.length(answer) > 1 ? hex(encoding.toUint8Array(answer)) : null, rest }
    }
    const awareness = new awarenessProtocol.Awareness(new Y.Doc())
    awarenessProtocol.applyAwarenessUpdate(awareness, decoding.readVarUint8Array(decoder), 'remote')
    const states = []
    awareness.getStates().forEach((state, client) => { if (client !== awareness.clientID) states.push([client, state]) })
    awareness.destroy()
    return { messageType, states, rest: decoder.arr.length - decoder.pos }
  }
}

readline.createInterface({ input: process.stdin }).on('line', line => {
  let reply
  try {
    const request = JSON.parse(line)
    const value = handlers[request.op](request)
    reply = { ok: true, value: value === undefined ? null : value }
  } catch (e) {
    reply = { ok: false, error: String(e && e.message) }
  }
  process.stdout.write(JSON.stringify(reply) + '\n')
})
