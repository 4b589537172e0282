// Drives the collaborative-document library through its C interface, with
// the argument and reply layouts the app's bridge uses.
#pragma once

#include <cstdint>
#include <cstring>
#include <map>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

#include "vessa_crdt_native.h"

namespace vessa::test::crdt {

// Carries the message of an error reply. Replies with an unexpected layout raise std::logic_error
// instead, so a test can tell a refused call from a broken reply.
struct CallError : std::runtime_error {
  using std::runtime_error::runtime_error;
};

// Builds an argument block by appending values without padding or type marks, so the order of the
// chained calls is the layout itself.
class ArgWriter {
 public:
  ArgWriter& u32(uint32_t v) { return raw(&v, 4); }
  ArgWriter& u64(uint64_t v) { return raw(&v, 8); }
  ArgWriter& flag(bool v) {
    bytes_.push_back(v ? 1 : 0);
    return *this;
  }
  // A 32-bit byte count precedes the content, so "local" takes 4 + 5 = 9 bytes and may be followed
  // directly by the next argument.
  ArgWriter& bytes(const std::string& b) {
    u32(static_cast<uint32_t>(b.size()));
    bytes_ += b;
    return *this;
  }
  const std::string& data() const { return bytes_; }

 private:
  ArgWriter& raw(const void* p, size_t n) {
    bytes_.append(static_cast<const char*>(p), n);
    return *this;
  }
  std::string bytes_;
};

// The payload after the tag; throws the library's message on an error reply.
inline std::string call(int32_t id, const ArgWriter& args) {
  size_t length = 0;
  uint8_t* reply = vessa_crdt_call(id, reinterpret_cast<const uint8_t*>(args.data().data()), args.data().size(), &length);
  std::string out(reinterpret_cast<const char*>(reply), length);
  // The reply is copied first and released here, before the checks below can throw, so error
  // replies are freed as well.
  vessa_crdt_free_reply(reply);
  if (out.empty()) throw std::logic_error("empty reply");
  const char tag = out[0];
  out.erase(0, 1);
  if (tag == VESSA_CRDT_ERROR) {
    int32_t n;
    std::memcpy(&n, out.data(), 4);
    // An error payload is a 32-bit length followed by that many bytes of message.
    throw CallError(out.substr(4, static_cast<size_t>(n)));
  }
  if (tag != VESSA_CRDT_OK) throw std::logic_error("unknown reply tag");
  return out;
}

// Unwraps a 32-bit count and its bytes. The count must account for the whole payload: three bytes
// of content make a payload of exactly seven, and leftover bytes are refused.
inline std::string byteListReply(const std::string& payload) {
  int32_t n;
  std::memcpy(&n, payload.data(), 4);
  if (n < 0 || static_cast<size_t>(n) + 4 != payload.size()) throw std::logic_error("bad byte list reply");
  return payload.substr(4);
}

inline bool boolReply(const std::string& payload) {
  if (payload.size() != 1) throw std::logic_error("bad bool reply");
  return payload[0] != 0;
}

// Collects the messages posted to ports (localUpdates items).
struct Posts {
  // The map is a function-local static, so every file that includes this header shares one
  // instance, and posts stay there until they are taken.
  static std::map<std::string, std::vector<std::string>>& byPort() {
    static std::map<std::string, std::vector<std::string>> posts;
    return posts;
  }
  static void post(void*, const char* port, const uint8_t* message, size_t length) {
    byPort()[port].emplace_back(reinterpret_cast<const char*>(message), length);
  }
};

// One document, holding the reference createDoc hands over.
class NativeDoc {
 public:
  explicit NativeDoc(std::optional<uint64_t> client = std::nullopt) {
    const std::string reply = call(4, ArgWriter().bytes("markdown").u32(1).bytes("local"));
    // The first 8 of the 12 bytes are the handle; the other 4 are not used here.
    if (reply.size() != 12) throw std::logic_error("bad document reply");
    std::memcpy(&handle_, reply.data(), 8);
    if (client) call(VESSA_CRDT_SET_CLIENT_ID, doc().u64(*client));
  }
  ~NativeDoc() { vessa_crdt_doc_decrement_ref(handle_); }
  // The destructor gives back one reference, so a copied object would give the same one back
  // twice.
  NativeDoc(const NativeDoc&) = delete;
  NativeDoc& operator=(const NativeDoc&) = delete;

  uint64_t handle() const { return handle_; }
  // Starts the arguments of a call on this document with its handle. u64 returns a reference to
  // the temporary writer, and the move builds the result from it before that temporary ends.
  ArgWriter doc() const { return std::move(ArgWriter().u64(handle_)); }

  std::string text() const { return byteListReply(call(7, doc())); }
  void insert(uint32_t index, const std::string& text, const std::string& origin = "seed") {
    call(9, doc().u32(index).bytes(text).bytes(origin));
  }
  void remove(uint32_t index, uint32_t length, const std::string& origin = "seed") {
    call(15, doc().u32(index).u32(length).bytes(origin));
  }
  // Unlike insert and remove, which default to "seed" and let the caller choose, this always sends
  // the origin "local", the string also passed at creation.
  void replace(uint32_t index, uint32_t length, const std::string& text) {
    call(16, doc().u32(index).u32(length).bytes(text).bytes("local"));
  }
  void apply(const std::string& update) { call(1, doc().bytes(update)); }
  std::string stateVector() const { return byteListReply(call(6, doc())); }
  std::string diff(const std::string& sv) const { return byteListReply(call(5, doc().flag(true).bytes(sv))); }
  std::string relative(uint32_t index) const { return byteListReply(call(13, doc().u32(index).flag(false))); }
  std::optional<uint32_t> resolve(const std::string& position) const {
    const std::string reply = call(14, doc().bytes(position));
    // A lone zero byte means no value; otherwise a 1 is followed by the 4-byte index, five bytes
    // in total. The index starts at an odd offset, hence the memcpy.
    if (reply.size() == 1 && reply[0] == 0) return std::nullopt;
    if (reply.size() != 5 || reply[0] != 1) throw std::logic_error("bad optional reply");
    uint32_t v;
    std::memcpy(&v, reply.data() + 1, 4);
    return v;
  }
  bool undo() { return boolReply(call(18, doc())); }
  bool redo() { return boolReply(call(12, doc())); }
  bool canUndo() const { return boolReply(call(3, doc())); }
  bool canRedo() const { return boolReply(call(2, doc())); }
  void stopCapturing() { call(17, doc()); }

  // Subscribes a sink named after the handle; returns its port name.
  std::string subscribe() {
    // The post function is installed before the subscription starts, so the first item already has
    // somewhere to go. Putting the handle in the port name keeps the updates of different
    // documents apart.
    vessa_crdt_set_post(&Posts::post, nullptr);
    const std::string port = "updates-" + std::to_string(handle_);
    const std::string reply = "reply-" + std::to_string(handle_);
    const ArgWriter args = doc().bytes(port);
    vessa_crdt_call_async(11, reply.c_str(), reinterpret_cast<const uint8_t*>(args.data().data()), args.data().size());
    return port;
  }
  // The update bytes of the items posted to the port since the last take.
  static std::vector<std::string> take(const std::string& port) {
    std::vector<std::string> out;
    // A port that has received nothing gives an empty list. The posts are cleared only after all
    // of them have been unpacked, so a bad message throws and leaves them in place.
    for (const std::string& m : Posts::byPort()[port]) {
      if (m.empty() || m[0] != VESSA_CRDT_STREAM_ITEM) throw std::logic_error("not a stream item");
      out.push_back(byteListReply(m.substr(1)));
    }
    Posts::byPort()[port].clear();
    return out;
  }

 private:
  uint64_t handle_ = 0;
};

}  // namespace vessa::test::crdt
