#include "platform/vessa_crdt/native_crdt_bridge.h"

#include <dlfcn.h>

#include <atomic>
#include <filesystem>
#include <functional>
#include <map>
#include <mutex>
#include <type_traits>
#include <utility>

#include "core/async/event_loop.h"
#include "core/base/errors.h"

namespace vessa {

using PostFn = void (*)(void*, const char*, const uint8_t*, size_t);

struct NativeCrdtLibrary {
  void* file = nullptr;
  void (*setPost)(PostFn, void*) = nullptr;
  uint8_t* (*call)(int32_t, const uint8_t*, size_t, size_t*) = nullptr;
  void (*callAsync)(int32_t, const char*, const uint8_t*, size_t) = nullptr;
  void (*freeReply)(uint8_t*) = nullptr;
  void (*incrementRef)(uint64_t) = nullptr;
  void (*decrementRef)(uint64_t) = nullptr;
};

namespace {

constexpr const char* kLibraryFile = "libvessa_crdt_native.so";
constexpr uint8_t kReplyOk = 0;
constexpr uint8_t kReplyError = 1;
constexpr uint8_t kStreamItem = 0;
constexpr uint8_t kStreamError = 1;
constexpr uint8_t kStreamEnd = 2;

enum FunctionId : int32_t {
  kApplyUpdate = 1,
  kCanRedo = 2,
  kCanUndo = 3,
  kCreateDoc = 4,
  kEncodeStateAsUpdate = 5,
  kEncodeStateVector = 6,
  kGetString = 7,
  kInitApp = 8,
  kInsertAtUtf16 = 9,
  kLocalUpdates = 11,
  kRedo = 12,
  kRelativePositionFromUtf16Index = 13,
  kRelativePositionToUtf16Index = 14,
  kRemoveRangeUtf16 = 15,
  kReplaceRangeUtf16 = 16,
  kStopCapturing = 17,
  kUndo = 18,
};

bool isStrictUtf8(std::string_view text) {
  size_t i = 0;
  while (i < text.size()) {
    const auto lead = static_cast<uint8_t>(text[i]);
    size_t extra = 0;
    uint32_t code = 0;
    uint32_t least = 0;
    if (lead < 0x80) {
      ++i;
      continue;
    } else if ((lead & 0xE0) == 0xC0) {
      extra = 1, code = lead & 0x1F, least = 0x80;
    } else if ((lead & 0xF0) == 0xE0) {
      extra = 2, code = lead & 0x0F, least = 0x800;
    } else if ((lead & 0xF8) == 0xF0) {
      extra = 3, code = lead & 0x07, least = 0x10000;
    } else {
      return false;
    }
    if (i + extra >= text.size()) return false;
    for (size_t k = 1; k <= extra; ++k) {
      const auto next = static_cast<uint8_t>(text[i + k]);
      if ((next & 0xC0) != 0x80) return false;
      code = (code << 6) | (next & 0x3F);
    }
    // Overlong forms, surrogates and values past the last code point.
    if (code < least || (code >= 0xD800 && code <= 0xDFFF) || code > 0x10FFFF) return false;
    i += extra + 1;
  }
  return true;
}

// Ports carry asynchronous replies and stream items. The library posts on
// whatever thread produced the message; each message is handed to the loop
// that opened the port, and the handler runs there.
class PortRegistry {
 public:
  using Handler = std::function<void(const std::string&)>;

  static PortRegistry& instance() {
    static auto* registry = new PortRegistry();  // outlives late posts at exit
    return *registry;
  }

  std::string open(Handler handler) {
    const std::string name = "vessa-crdt-port-" + std::to_string(next_.fetch_add(1));
    std::lock_guard guard(mutex_);
    ports_[name] = Entry{&EventLoop::current(), std::make_shared<Handler>(std::move(handler))};
    return name;
  }
  void close(const std::string& name) {
    std::lock_guard guard(mutex_);
    ports_.erase(name);
  }

  static void post(void*, const char* port, const uint8_t* message, size_t length) {
    PortRegistry& self = instance();
    std::string name = port ? port : "";
    EventLoop* loop = nullptr;
    {
      std::lock_guard guard(self.mutex_);
      auto it = self.ports_.find(name);
      if (it == self.ports_.end()) return;  // a cancelled stream's late item
      loop = it->second.loop;
    }
    std::string bytes(reinterpret_cast<const char*>(message), length);
    loop->postFromAnyThread([name = std::move(name), bytes = std::move(bytes)] { instance().deliver(name, bytes); });
  }

 private:
  struct Entry {
    EventLoop* loop;
    std::shared_ptr<Handler> handler;
  };

  void deliver(const std::string& name, const std::string& message) {
    std::shared_ptr<Handler> handler;
    {
      std::lock_guard guard(mutex_);
      auto it = ports_.find(name);
      if (it == ports_.end()) return;
      handler = it->second.handler;
    }
    (*handler)(message);
  }

  std::atomic<uint64_t> next_{1};
  std::mutex mutex_;
  std::map<std::string, Entry> ports_;
};

std::vector<std::string>& sharedCandidates() {
  static std::vector<std::string> candidates = NativeCrdtBridgePlatform::defaultLibraryCandidates();
  return candidates;
}

// The shared codec's messages describe a reply; say whose reply it was.
template <class Read>
auto decodedCrdtReply(Read read) {
  try {
    return read();
  } catch (const InvalidDataError& error) {
    throw NativeCrdtError("native CRDT " + error.message());
  }
}

}  // namespace

// ---- wire ----

NativeCrdtBridgeWire::Writer& NativeCrdtBridgeWire::Writer::u32(uint32_t value) {
  output_.number(value);
  return *this;
}
NativeCrdtBridgeWire::Writer& NativeCrdtBridgeWire::Writer::u64(uint64_t value) {
  output_.number(value);
  return *this;
}
NativeCrdtBridgeWire::Writer& NativeCrdtBridgeWire::Writer::flag(bool value) {
  output_.number(static_cast<uint8_t>(value ? 1 : 0));
  return *this;
}
NativeCrdtBridgeWire::Writer& NativeCrdtBridgeWire::Writer::bytes(const CrdtBytes& value) {
  NativeIrohBridgeApi::sse_encode_list_prim_u_8_loose(value, output_);
  return *this;
}
NativeCrdtBridgeWire::Writer& NativeCrdtBridgeWire::Writer::text(std::string_view value) {
  NativeIrohBridgeApi::sse_encode_list_prim_u_8_loose(value, output_);
  return *this;
}
NativeCrdtBridgeWire::Writer& NativeCrdtBridgeWire::Writer::texts(const std::vector<std::string>& values) {
  u32(static_cast<uint32_t>(values.size()));
  for (const std::string& value : values) text(value);
  return *this;
}
NativeCrdtBridgeWire::Writer& NativeCrdtBridgeWire::Writer::optionalBytes(const std::optional<CrdtBytes>& value) {
  flag(value.has_value());
  return value ? bytes(*value) : *this;
}

uint32_t NativeCrdtBridgeWire::Reader::u32() {
  return decodedCrdtReply([&] { return input_.number<uint32_t>(); });
}
uint64_t NativeCrdtBridgeWire::Reader::u64() {
  return decodedCrdtReply([&] { return input_.number<uint64_t>(); });
}
int32_t NativeCrdtBridgeWire::Reader::i32() {
  return decodedCrdtReply([&] { return input_.number<int32_t>(); });
}
bool NativeCrdtBridgeWire::Reader::flag() {
  return decodedCrdtReply([&] { return NativeIrohBridgeApi::sse_decode_bool(input_); });
}
CrdtBytes NativeCrdtBridgeWire::Reader::byteList() {
  return decodedCrdtReply([&] { return NativeIrohBridgeApi::sse_decode_list_prim_u_8_strict(input_); });
}
std::string NativeCrdtBridgeWire::Reader::text() {
  const CrdtBytes bytes = byteList();
  std::string out(bytes.begin(), bytes.end());
  if (!isStrictUtf8(out)) throw NativeCrdtError("native CRDT reply text is not UTF-8");
  return out;
}
std::optional<uint32_t> NativeCrdtBridgeWire::Reader::optionalU32() {
  if (!flag()) return std::nullopt;
  return u32();
}
void NativeCrdtBridgeWire::Reader::finish() const {
  if (!input_.remaining().empty()) throw NativeCrdtError("native CRDT reply has trailing bytes");
}

std::string_view NativeCrdtBridgeWire::payloadOf(std::string_view reply) {
  if (reply.empty()) throw NativeCrdtError("native CRDT reply is empty");
  const auto tag = static_cast<uint8_t>(reply[0]);
  std::string_view payload = reply.substr(1);
  if (tag == kReplyOk) return payload;
  if (tag == kReplyError) {
    Reader reader(payload);
    throw NativeCrdtError(reader.text());
  }
  throw NativeCrdtError("native CRDT reply has an unknown tag");
}

// ---- platform ----

std::vector<std::string> NativeCrdtBridgePlatform::defaultLibraryCandidates() {
  std::vector<std::string> out;
  std::error_code error;
  const std::filesystem::path program = std::filesystem::read_symlink("/proc/self/exe", error);
  if (!error) out.push_back((program.parent_path() / "lib" / kLibraryFile).string());
  out.emplace_back(kLibraryFile);
  return out;
}

std::shared_ptr<const NativeCrdtLibrary> NativeCrdtBridgePlatform::load(const std::vector<std::string>& candidates) {
  std::string failure = "no place to load " + std::string(kLibraryFile) + " from";
  for (const std::string& candidate : candidates) {
    void* file = dlopen(candidate.c_str(), RTLD_NOW | RTLD_LOCAL);
    if (!file) {
      const char* message = dlerror();
      failure = message ? message : "cannot load " + candidate;
      continue;
    }
    // The file stays loaded for the rest of the process: documents and
    // streams may outlive any one owner.
    auto library = std::make_shared<NativeCrdtLibrary>();
    library->file = file;
    auto find = [&](auto& slot, const char* name) {
      slot = reinterpret_cast<std::remove_reference_t<decltype(slot)>>(dlsym(file, name));
      return slot != nullptr;
    };
    if (find(library->setPost, "vessa_crdt_set_post") && find(library->call, "vessa_crdt_call") &&
        find(library->callAsync, "vessa_crdt_call_async") && find(library->freeReply, "vessa_crdt_free_reply") &&
        find(library->incrementRef, "vessa_crdt_doc_increment_ref") &&
        find(library->decrementRef, "vessa_crdt_doc_decrement_ref")) {
      return library;
    }
    failure = candidate + " lacks the native CRDT calls";
  }
  throw NativeCrdtError(failure);
}

// ---- bridge ----

NativeCrdtBridge::NativeCrdtBridge(std::vector<std::string> libraryCandidates)
    : candidates_(std::move(libraryCandidates)) {}

NativeCrdtBridge::~NativeCrdtBridge() {
  if (!initPort_.empty()) PortRegistry::instance().close(initPort_);
}

NativeCrdtBridge& NativeCrdtBridge::shared() {
  static auto* bridge = new NativeCrdtBridge(sharedCandidates());  // documents may outlive main's locals
  return *bridge;
}

void NativeCrdtBridge::setSharedLibraryCandidates(std::vector<std::string> candidates) {
  sharedCandidates() = std::move(candidates);
}

bool NativeCrdtBridge::isInitialized() const { return ready_; }

Future<void> NativeCrdtBridge::initialize() {
  if (initialized_.valid()) return initialized_;
  ++loadAttempts_;
  try {
    library_ = NativeCrdtBridgePlatform::load(candidates_);
  } catch (...) {
    initialized_ = Future<void>::fromError(std::current_exception());
    return initialized_;
  }
  library_->setPost(&PortRegistry::post, nullptr);
  Completer<void> done;
  initialized_ = done.future();
  // The destructor closes this port, so a late reply never reaches a gone bridge.
  initPort_ = PortRegistry::instance().open([this, done](const std::string& reply) {
    PortRegistry::instance().close(initPort_);
    try {
      NativeCrdtBridgeWire::payloadOf(reply);
      ready_ = true;
      done.tryComplete();
    } catch (...) {
      done.tryCompleteError(std::current_exception());
    }
  });
  callAsync(kInitApp, initPort_, NativeCrdtBridgeWire::Writer());
  return initialized_;
}

const NativeCrdtLibrary& NativeCrdtBridge::library() const {
  if (!ready_ || !library_) throw StateError("the native CRDT library is not initialised");
  return *library_;
}

std::string NativeCrdtBridge::call(int32_t functionId, const NativeCrdtBridgeWire::Writer& arguments) const {
  const NativeCrdtLibrary& lib = library();
  size_t length = 0;
  uint8_t* reply = lib.call(functionId, reinterpret_cast<const uint8_t*>(arguments.data().data()),
                            arguments.data().size(), &length);
  std::string copy(reinterpret_cast<const char*>(reply), length);
  lib.freeReply(reply);
  return std::string(NativeCrdtBridgeWire::payloadOf(copy));
}

void NativeCrdtBridge::callAsync(int32_t functionId, const std::string& replyPort,
                                 const NativeCrdtBridgeWire::Writer& arguments) const {
  // initApp runs before the bridge counts as ready, so this checks only the load.
  if (!library_) throw StateError("the native CRDT library is not loaded");
  library_->callAsync(functionId, replyPort.c_str(), reinterpret_cast<const uint8_t*>(arguments.data().data()),
                      arguments.data().size());
}

namespace {
using Writer = NativeCrdtBridgeWire::Writer;
using Reader = NativeCrdtBridgeWire::Reader;

Writer docArgs(uint64_t doc) {
  Writer writer;
  writer.u64(doc);
  return writer;
}
bool boolOf(const std::string& payload) {
  Reader reader(payload);
  const bool value = reader.flag();
  reader.finish();
  return value;
}
CrdtBytes bytesOf(const std::string& payload) {
  Reader reader(payload);
  CrdtBytes value = reader.byteList();
  reader.finish();
  return value;
}
}  // namespace

void NativeCrdtBridge::applyUpdate(uint64_t doc, const CrdtBytes& update) {
  call(kApplyUpdate, docArgs(doc).bytes(update));
}
bool NativeCrdtBridge::canRedo(uint64_t doc) { return boolOf(call(kCanRedo, docArgs(doc))); }
bool NativeCrdtBridge::canUndo(uint64_t doc) { return boolOf(call(kCanUndo, docArgs(doc))); }

uint64_t NativeCrdtBridge::createDoc(const std::string& sharedTextName,
                                     const std::vector<std::string>& trackedOrigins) {
  const std::string payload = call(kCreateDoc, Writer().text(sharedTextName).texts(trackedOrigins));
  Reader reader(payload);
  const uint64_t handle = reader.u64();
  reader.i32();  // the size hint is for a runtime's memory accounting; unused here
  reader.finish();
  return handle;
}

CrdtBytes NativeCrdtBridge::encodeStateAsUpdate(uint64_t doc, const CrdtBytes& stateVector) {
  return bytesOf(call(kEncodeStateAsUpdate, docArgs(doc).optionalBytes(stateVector)));
}
CrdtBytes NativeCrdtBridge::encodeStateVector(uint64_t doc) { return bytesOf(call(kEncodeStateVector, docArgs(doc))); }

std::string NativeCrdtBridge::getString(uint64_t doc) {
  const std::string payload = call(kGetString, docArgs(doc));
  Reader reader(payload);
  std::string text = reader.text();
  reader.finish();
  return text;
}

void NativeCrdtBridge::insertAtUtf16(uint64_t doc, uint32_t index, const std::string& text,
                                     const std::string& origin) {
  call(kInsertAtUtf16, docArgs(doc).u32(index).text(text).text(origin));
}

Stream<CrdtBytes> NativeCrdtBridge::localUpdates(uint64_t doc) {
  library();
  StreamController<CrdtBytes> controller;
  auto sink = std::make_shared<std::string>();
  *sink = PortRegistry::instance().open([controller, sink](const std::string& message) {
    if (message.empty() || controller.isClosed()) return;
    const auto tag = static_cast<uint8_t>(message[0]);
    const std::string_view body = std::string_view(message).substr(1);
    try {
      if (tag == kStreamItem) {
        Reader reader(body);
        controller.add(reader.byteList());
      } else if (tag == kStreamError) {
        Reader reader(body);
        controller.addError(std::make_exception_ptr(NativeCrdtError(reader.text())));
      } else if (tag == kStreamEnd) {
        PortRegistry::instance().close(*sink);
        controller.close();
      }
    } catch (...) {
      controller.addError(std::current_exception());
    }
  });
  controller.setOnCancel([sink] { PortRegistry::instance().close(*sink); });
  auto reply = std::make_shared<std::string>();
  *reply = PortRegistry::instance().open([controller, sink, reply](const std::string& message) {
    PortRegistry::instance().close(*reply);
    try {
      NativeCrdtBridgeWire::payloadOf(message);
    } catch (...) {
      PortRegistry::instance().close(*sink);
      if (!controller.isClosed()) {
        controller.addError(std::current_exception());
        controller.close();
      }
    }
  });
  callAsync(kLocalUpdates, *reply, docArgs(doc).text(*sink));
  return controller.stream();
}

bool NativeCrdtBridge::redo(uint64_t doc) { return boolOf(call(kRedo, docArgs(doc))); }

CrdtBytes NativeCrdtBridge::relativePositionFromUtf16Index(uint64_t doc, uint32_t index) {
  return bytesOf(call(kRelativePositionFromUtf16Index, docArgs(doc).u32(index).flag(false)));
}

std::optional<uint32_t> NativeCrdtBridge::relativePositionToUtf16Index(uint64_t doc, const CrdtBytes& position) {
  const std::string payload = call(kRelativePositionToUtf16Index, docArgs(doc).bytes(position));
  Reader reader(payload);
  std::optional<uint32_t> index = reader.optionalU32();
  reader.finish();
  return index;
}

void NativeCrdtBridge::removeRangeUtf16(uint64_t doc, uint32_t index, uint32_t length, const std::string& origin) {
  call(kRemoveRangeUtf16, docArgs(doc).u32(index).u32(length).text(origin));
}

void NativeCrdtBridge::replaceRangeUtf16(uint64_t doc, uint32_t index, uint32_t length, const std::string& text,
                                         const std::string& origin) {
  call(kReplaceRangeUtf16, docArgs(doc).u32(index).u32(length).text(text).text(origin));
}

void NativeCrdtBridge::stopCapturing(uint64_t doc) { call(kStopCapturing, docArgs(doc)); }
bool NativeCrdtBridge::undo(uint64_t doc) { return boolOf(call(kUndo, docArgs(doc))); }
void NativeCrdtBridge::retainDoc(uint64_t doc) { library().incrementRef(doc); }
void NativeCrdtBridge::releaseDoc(uint64_t doc) { library().decrementRef(doc); }

}  // namespace vessa
