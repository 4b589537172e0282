// A Yjs replica driven by JSON lines on stdin, one reply line per request,
// for the document library's tests. Bytes travel as hex.
const Y = require('yjs')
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
  merge ({ updates }) { return hex(Y.mergeUpdates(updates.map(bytes))) }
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
