// The C interface over TextDoc: argument decoding, reply encoding, handles
// with reference counts, and the port messages of the asynchronous calls.
#include "vessa_crdt_native.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <random>
#include <unordered_map>

#include "text_doc.h"

namespace {

using vessa::crdt::Error;
using vessa::crdt::TextDoc;

// The count starts at 1 for the handle that the create call returns. A port registered twice is
// listed twice in sinks and gets each message twice.
struct Entry {
  std::unique_ptr<TextDoc> doc;
  uint64_t references = 1;
  std::vector<std::string> sinks;
};

struct Message {
  std::string port;
  std::string bytes;
};

// One lock covers the table, the post function and the work on every document, so calls on
// different documents wait for each other. It isn't recursive: code that runs under it, such as
// the onLocalUpdate callback, must neither take it again nor post directly.
std::mutex lock;
std::unordered_map<uint64_t, Entry> documents;
uint64_t nextHandle = 1;
vessa_crdt_post_fn postFn = nullptr;
void* postContext = nullptr;
// Messages made under the lock, posted after it is released.
thread_local std::vector<Message> outbox;

// A cursor over the caller's buffer, which it neither copies nor owns. Since take is the one place
// that moves pos, pos never exceeds size.
struct Args {
  const uint8_t* data;
  size_t size;
  size_t pos = 0;

  const uint8_t* take(size_t n) {
    // Comparing with what is left, rather than testing pos + n against size, keeps a huge n from
    // overflowing the sum.
    if (n > size - pos) throw Error("arguments end early");
    const uint8_t* p = data + pos;
    pos += n;
    return p;
  }
  uint32_t u32() {
    uint32_t v;
    std::memcpy(&v, take(4), 4);
    return v;
  }
  uint64_t u64() {
    uint64_t v;
    std::memcpy(&v, take(8), 8);
    return v;
  }
  bool flag() { return *take(1) != 0; }
  std::string bytes() {
    const uint32_t n = u32();
    // The bounds check comes before the string is built, so a length larger than the buffer throws
    // without allocating for it.
    const uint8_t* p = take(n);
    return std::string(reinterpret_cast<const char*>(p), n);
  }
  std::string text() {
    std::string t = bytes();
    vessa::crdt::utf8ToUtf16(t);  // refuses what is not UTF-8
    return t;
  }
};

void putI32(std::string& out, int32_t v) { out.append(reinterpret_cast<const char*>(&v), 4); }
void putU32(std::string& out, uint32_t v) { out.append(reinterpret_cast<const char*>(&v), 4); }
void putU64(std::string& out, uint64_t v) { out.append(reinterpret_cast<const char*>(&v), 8); }
void putBytes(std::string& out, const std::string& b) {
  putI32(out, static_cast<int32_t>(b.size()));
  out += b;
}

std::string errorReply(const std::string& message) {
  std::string out(1, static_cast<char>(VESSA_CRDT_ERROR));
  putBytes(out, message);
  return out;
}

uint8_t* toBuffer(const std::string& reply, size_t* length) {
  // Uses malloc because vessa_crdt_free_reply releases with free. At least one byte is requested,
  // as malloc(0) may return null and would then end in the abort below.
  auto* buffer = static_cast<uint8_t*>(std::malloc(reply.size() ? reply.size() : 1));
  if (!buffer) std::abort();
  std::memcpy(buffer, reply.data(), reply.size());
  if (length) *length = reply.size();
  return buffer;
}

Entry& entryOf(uint64_t handle) {
  // The reference survives later insertions, since unordered_map keeps its elements in place on a
  // rehash. It ends with the erase in the last decrement, so it must not be kept beyond the lock.
  auto it = documents.find(handle);
  if (it == documents.end()) throw Error("unknown document");
  return it->second;
}

uint64_t randomClientId() {
  std::random_device device;
  return device() & 0xffffffffu;  // Yjs replicas pick 32-bit ids
}

// The braces choose the initializer-list constructor and give two bytes, 0 then 1 for true.
// Parentheses would mean a count and a fill character.
std::string boolReply(bool value) { return std::string{static_cast<char>(VESSA_CRDT_OK), static_cast<char>(value)}; }

std::string dispatch(int32_t id, Args& a) {
  std::string ok(1, static_cast<char>(VESSA_CRDT_OK));
  if (id == 4) {
    const std::string name = a.text();
    const uint32_t count = a.u32();
    std::vector<std::string> origins;
    // Nothing is reserved from count, so an overlarge one fails at the first origin missing from
    // the buffer.
    for (uint32_t i = 0; i < count; ++i) origins.push_back(a.text());
    const uint64_t handle = nextHandle++;
    Entry entry;
    entry.doc = std::make_unique<TextDoc>(name, std::move(origins), randomClientId());
    TextDoc* doc = entry.doc.get();
    // Captures the handle rather than the local entry, which is moved into the table below.
    // Looking the entry up on each update also finds sinks registered since. The lock is held
    // here, so messages are queued and left for flush.
    doc->onLocalUpdate = [handle](const std::string& update) {
      auto it = documents.find(handle);
      if (it == documents.end()) return;
      std::string message(1, static_cast<char>(VESSA_CRDT_STREAM_ITEM));
      putBytes(message, update);
      for (const std::string& sink : it->second.sinks) outbox.push_back({sink, message});
    };
    documents.emplace(handle, std::move(entry));
    putU64(ok, handle);
    putI32(ok, 4096);
    return ok;
  }
  // Must be kept in step with the switch: a case whose id is absent here can't be reached. Testing
  // the id before reading the handle makes an unknown function report itself, not a bad document.
  static const std::vector<int32_t> documentCalls = {1, 2, 3, 5, 6, 7, 9, 12, 13, 14, 15, 16, 17, 18, VESSA_CRDT_SET_CLIENT_ID};
  if (std::find(documentCalls.begin(), documentCalls.end(), id) == documentCalls.end()) {
    throw Error("unknown function " + std::to_string(id));
  }
  Entry& entry = entryOf(a.u64());
  TextDoc& doc = *entry.doc;
  switch (id) {
    case 1: doc.applyUpdate(a.bytes()); return ok;
    case 2: return boolReply(doc.canRedo());
    case 3: return boolReply(doc.canUndo());
    case 5: {
      // A single 0 byte is a state vector with no clients, so without one from the caller the
      // whole document is encoded.
      std::string sv(1, '\0');
      if (a.flag()) sv = a.bytes();
      putBytes(ok, doc.encodeStateAsUpdate(sv));
      return ok;
    }
    case 6: putBytes(ok, doc.encodeStateVector()); return ok;
    case 7: putBytes(ok, vessa::crdt::utf16ToUtf8(doc.text())); return ok;
    case 9: {
      // Each argument but the last goes into a local first. C++ doesn't fix the order in which
      // call arguments are evaluated, and the reads must follow the buffer.
      const uint32_t index = a.u32();
      const std::u16string text = vessa::crdt::utf8ToUtf16(a.bytes());
      doc.insert(index, text, a.text());
      return ok;
    }
    case 12: return boolReply(doc.redo());
    case 13: {
      const uint32_t index = a.u32();
      const bool assoc = a.flag();
      // The end itself is a valid position: with a length of 5, index 5 passes and 6 is refused.
      if (index > doc.length()) throw Error("index out of range");
      putBytes(ok, doc.relativePosition(index, assoc));
      return ok;
    }
    case 14: {
      auto index = doc.resolveRelativePosition(a.bytes());
      // A position that doesn't resolve is a successful reply with flag 0 and no index after it,
      // not an error.
      ok.push_back(index ? 1 : 0);
      if (index) putU32(ok, static_cast<uint32_t>(*index));
      return ok;
    }
    case 15: {
      const uint32_t index = a.u32();
      const uint32_t length = a.u32();
      doc.remove(index, length, a.text());
      return ok;
    }
    case 16: {
      const uint32_t index = a.u32();
      const uint32_t length = a.u32();
      const std::u16string text = vessa::crdt::utf8ToUtf16(a.bytes());
      doc.replace(index, length, text, a.text());
      return ok;
    }
    case 17: doc.stopCapturing(); return ok;
    case 18: return boolReply(doc.undo());
    case VESSA_CRDT_SET_CLIENT_ID: doc.setClientId(a.u64()); return ok;
    default: throw Error("unknown function " + std::to_string(id));
  }
}

// Turns exceptions into error replies so that they don't cross the C boundary. Null arguments
// count as zero bytes, whatever the length says, so a function that needs some answers that they
// end early.
std::string guardedDispatch(int32_t id, const uint8_t* arguments, size_t length) {
  try {
    Args a{arguments, arguments ? length : 0};
    return dispatch(id, a);
  } catch (const std::exception& e) {
    return errorReply(e.what());
  }
}

void flush(std::vector<Message> messages) {
  vessa_crdt_post_fn post;
  void* context;
  {
    // Function and context are copied together, so a batch keeps a matching pair even if another
    // thread replaces them meanwhile. Without a function the messages are dropped.
    std::lock_guard guard(lock);
    post = postFn;
    context = postContext;
  }
  if (!post) return;
  for (const Message& m : messages) {
    post(context, m.port.c_str(), reinterpret_cast<const uint8_t*>(m.bytes.data()), m.bytes.size());
  }
}

}  // namespace

extern "C" {

void vessa_crdt_set_post(vessa_crdt_post_fn post, void* context) {
  std::lock_guard guard(lock);
  postFn = post;
  postContext = context;
}

uint8_t* vessa_crdt_call(int32_t function_id, const uint8_t* arguments, size_t length, size_t* reply_length) {
  std::string reply;
  std::vector<Message> messages;
  {
    std::lock_guard guard(lock);
    reply = guardedDispatch(function_id, arguments, length);
    // Emptying the outbox before posting matters because a callback may call the library again on
    // this thread, and would otherwise find these messages still queued.
    messages.swap(outbox);
  }
  // Sinks receive the updates before the caller gets its reply.
  flush(std::move(messages));
  return toBuffer(reply, reply_length);
}

void vessa_crdt_call_async(int32_t function_id, const char* reply_port, const uint8_t* arguments, size_t length) {
  std::string reply;
  std::vector<Message> messages;
  const std::string port = reply_port ? reply_port : "";
  {
    std::lock_guard guard(lock);
    try {
      Args a{arguments, arguments ? length : 0};
      if (function_id == 8) {
        reply = std::string(1, static_cast<char>(VESSA_CRDT_OK));
      } else if (function_id == 11) {
        Entry& entry = entryOf(a.u64());
        entry.sinks.push_back(a.text());
        reply = std::string(1, static_cast<char>(VESSA_CRDT_OK));
      } else {
        throw Error("function " + std::to_string(function_id) + " is not asynchronous");
      }
    } catch (const std::exception& e) {
      reply = errorReply(e.what());
    }
    messages.swap(outbox);
  }
  // The reply is posted on the calling thread, before this function returns.
  messages.push_back({port, reply});
  flush(std::move(messages));
}

void vessa_crdt_free_reply(uint8_t* reply) { std::free(reply); }

void vessa_crdt_doc_increment_ref(uint64_t handle) {
  std::lock_guard guard(lock);
  auto it = documents.find(handle);
  if (it != documents.end()) ++it->second.references;
}

void vessa_crdt_doc_decrement_ref(uint64_t handle) {
  std::vector<Message> messages;
  {
    std::lock_guard guard(lock);
    auto it = documents.find(handle);
    if (it == documents.end()) return;
    if (--it->second.references > 0) return;
    // The end messages are built before the erase, which destroys the sink names along with the
    // document.
    for (const std::string& sink : it->second.sinks) {
      messages.push_back({sink, std::string(1, static_cast<char>(VESSA_CRDT_STREAM_END))});
    }
    documents.erase(it);
  }
  flush(std::move(messages));
}

}  // extern "C"
