/*
 * Loads a native shared library with dlopen and turns typed operations on collaborative documents
 * into byte messages for it. An operation packs its arguments with a Writer, sends them with a
 * function id through a looked-up pointer, strips the status tag from the reply and decodes the
 * rest with a Reader. Initialisation and update streams answer through main-loop ports instead,
 * whose numbers travel to the library as text and are turned back by postToNamedPort. The future
 * from initialize has to complete first, because library() throws until then. Documents are plain
 * 64-bit handles, and callers balance their references with releaseDoc.
 */
#include "platform/vessa_crdt/native_crdt_bridge.h"

#include <dlfcn.h>

#include <charconv>
#include <filesystem>
#include <functional>
#include <type_traits>
#include <utility>

#include "core/async/event_loop.h"
#include "core/base/errors.h"
#include "platform/transport_bridge/main_loop_ports.h"

namespace vessa {

using PostFn = void (*)(void*, const char*, const uint8_t*, size_t);

// Filled by load, which hands it out only when every function pointer was found. dlsym knows no
// types, so each signature here has to match the library's own; the compiler cannot catch a
// difference.
struct NativeCrdtLibrary {
  void* file = nullptr;
  void (*setPost)(PostFn, void*) = nullptr;
  // The reply buffer belongs to the library and goes back through freeReply, not free or delete;
  // its length comes out through the last argument.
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

// These numbers go to the library as they are, so they are part of its calling contract:
// renumbering one would select another function. They need not be contiguous, and 10 has no entry
// here.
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

// The library names its ports by text; the names wrap the shared main-loop
// port numbers, so its messages go through the same mechanism as every
// other native library's.
constexpr std::string_view kPortPrefix = "vessa-crdt-port-";

std::string portName(int64_t port) { return std::string(kPortPrefix) + std::to_string(port); }

// The callback the library posts its messages through. A name that is null, lacks the prefix or
// has no clean number after it is dropped without an error, since there is no port to report it
// to.
void postToNamedPort(void*, const char* name, const uint8_t* message, size_t length) {
  const std::string_view text = name ? name : "";
  if (!text.starts_with(kPortPrefix)) return;
  const std::string_view digits = text.substr(kPortPrefix.size());
  int64_t port = 0;
  const auto [end, error] = std::from_chars(digits.data(), digits.data() + digits.size(), port);
  // The whole rest of the name must be the number: "vessa-crdt-port-42" posts to port 42, while
  // "vessa-crdt-port-42x" stops at the x and is dropped, as is a number too large for int64_t.
  if (error != std::errc() || end != digits.data() + digits.size()) return;
  MainLoopPorts::instance().post(port, message, length);
}

std::vector<std::string>& sharedCandidates() {
  static std::vector<std::string> candidates = NativeCrdtBridgePlatform::defaultLibraryCandidates();
  return candidates;
}

// The shared codec's messages describe a reply; say whose reply it was.
template <class Read>
auto decodedCrdtReply(Read read) {
  // Callers of the Reader thus have one exception type to handle for malformed replies. Exceptions
  // other than these two codec errors pass through unchanged.
  try {
    return read();
  } catch (const InvalidDataError& error) {
    throw NativeCrdtError("native CRDT " + error.message());
  } catch (const FormatError& error) {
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
  // The cast picks the width: number() writes by argument type, and a bare 1 or 0 would go out as
  // a four-byte int instead of the single presence or bool byte.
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
  // The count comes first so the reader knows where the list ends: {"a", "b"} is written as 2,
  // then "a", then "b".
  u32(static_cast<uint32_t>(values.size()));
  for (const std::string& value : values) text(value);
  return *this;
}
NativeCrdtBridgeWire::Writer& NativeCrdtBridgeWire::Writer::optionalBytes(const std::optional<CrdtBytes>& value) {
  // Presence is separate from length, so an empty list that is present still gets flag 1 and its
  // own encoding, while nullopt is the flag 0 alone.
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
  return decodedCrdtReply([&] { return NativeIrohBridgeApi::sse_decode_String(input_); });
}
std::optional<uint32_t> NativeCrdtBridgeWire::Reader::optionalU32() {
  // The value follows only a true flag: bytes 1, 5, 0, 0, 0 give 5 on a little-endian machine, and
  // a single 0 gives nullopt with nothing more consumed.
  if (!flag()) return std::nullopt;
  return u32();
}
void NativeCrdtBridgeWire::Reader::finish() const {
  if (!input_.remaining().empty()) throw NativeCrdtError("native CRDT reply has trailing bytes");
}

// The result is a view into the reply, so the reply must outlive it. A reply of bytes 0, 1 yields
// the one-byte payload 1, which a bool operation reads as true; an empty reply has no tag and
// throws.
std::string_view NativeCrdtBridgeWire::payloadOf(std::string_view reply) {
  if (reply.empty()) throw NativeCrdtError("native CRDT reply is empty");
  const auto tag = static_cast<uint8_t>(reply[0]);
  std::string_view payload = reply.substr(1);
  if (tag == kReplyOk) return payload;
  if (tag == kReplyError) {
    // The message is itself encoded, and if it is malformed the Reader throws NativeCrdtError too,
    // so callers see the same type either way.
    Reader reader(payload);
    throw NativeCrdtError(reader.text());
  }
  throw NativeCrdtError("native CRDT reply has an unknown tag");
}

// ---- platform ----

std::vector<std::string> NativeCrdtBridgePlatform::defaultLibraryCandidates() {
  std::vector<std::string> out;
  std::error_code error;
  // The error_code overload keeps a failed lookup from throwing; the list then holds just the bare
  // name. A program at /opt/app/vessa gives /opt/app/lib/ as the first place to look.
  const std::filesystem::path program = std::filesystem::read_symlink("/proc/self/exe", error);
  if (!error) out.push_back((program.parent_path() / "lib" / kLibraryFile).string());
  // Without a slash in the name, dlopen searches the loader's own paths. It comes last so that a
  // file beside the program wins.
  out.emplace_back(kLibraryFile);
  return out;
}

std::shared_ptr<const NativeCrdtLibrary> NativeCrdtBridgePlatform::load(const std::vector<std::string>& candidates) {
  // This text survives only when the candidate list is empty; otherwise the latest failed attempt
  // replaces it.
  std::string failure = "no place to load " + std::string(kLibraryFile) + " from";
  for (const std::string& candidate : candidates) {
    // RTLD_NOW makes unresolved symbols fail here, where the next candidate can still be tried,
    // rather than at some later call. RTLD_LOCAL keeps the library's symbols from serving
    // libraries loaded afterwards.
    void* file = dlopen(candidate.c_str(), RTLD_NOW | RTLD_LOCAL);
    if (!file) {
      // Reading dlerror clears it, so the result is kept and tested instead of calling it twice.
      const char* message = dlerror();
      failure = message ? message : "cannot load " + candidate;
      continue;
    }
    // The file stays loaded for the rest of the process: documents and
    // streams may outlive any one owner.
    auto library = std::make_shared<NativeCrdtLibrary>();
    library->file = file;
    auto find = [&](auto& slot, const char* name) {
      // The cast takes its type from the slot, which lets one lambda fill pointers of different
      // signatures.
      slot = reinterpret_cast<std::remove_reference_t<decltype(slot)>>(dlsym(file, name));
      return slot != nullptr;
    };
    // One missing symbol rejects the candidate and moves on to the next, so callers need no null
    // checks on the pointers.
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
  // Zero means no port was opened, as when initialize was never called or the load failed.
  if (initPort_ != 0) MainLoopPorts::instance().close(initPort_);
}

NativeCrdtBridge& NativeCrdtBridge::shared() {
  static auto* bridge = new NativeCrdtBridge(sharedCandidates());  // documents may outlive main's locals
  return *bridge;
}

void NativeCrdtBridge::setSharedLibraryCandidates(std::vector<std::string> candidates) {
  // The shared bridge copies this list when it is constructed, so a change made after the first
  // shared() call does not reach it.
  sharedCandidates() = std::move(candidates);
}

bool NativeCrdtBridge::isInitialized() const { return ready_; }

Future<void> NativeCrdtBridge::initialize() {
  // Set on the first call whatever the outcome, so a failed load is remembered and not retried,
  // and callers arriving during initialisation wait on the same future.
  if (initialized_.valid()) return initialized_;
  ++loadAttempts_;
  try {
    library_ = NativeCrdtBridgePlatform::load(candidates_);
  } catch (...) {
    initialized_ = Future<void>::fromError(std::current_exception());
    return initialized_;
  }
  // The callback has to be in place before the asynchronous init call below, whose answer arrives
  // through it.
  library_->setPost(&postToNamedPort, nullptr);
  Completer<void> done;
  initialized_ = done.future();
  // The destructor closes this port, so a late reply never reaches a gone bridge.
  initPort_ = MainLoopPorts::instance().openOneShot([this, done](std::string_view reply) {
    try {
      NativeCrdtBridgeWire::payloadOf(reply);
      // Set before the future completes, so code resumed by the future can already use the
      // document operations.
      ready_ = true;
      done.tryComplete();
    } catch (...) {
      done.tryCompleteError(std::current_exception());
    }
  });
  callAsync(kInitApp, portName(initPort_), NativeCrdtBridgeWire::Writer());
  return initialized_;
}

const NativeCrdtLibrary& NativeCrdtBridge::library() const {
  // A loaded file is not enough: between the load and the initialiser's good reply, ready_ is
  // still false and document calls throw.
  if (!ready_ || !library_) throw StateError("the native CRDT library is not initialised");
  return *library_;
}

std::string NativeCrdtBridge::call(int32_t functionId, const NativeCrdtBridgeWire::Writer& arguments) const {
  const NativeCrdtLibrary& lib = library();
  size_t length = 0;
  uint8_t* reply = lib.call(functionId, reinterpret_cast<const uint8_t*>(arguments.data().data()),
                            arguments.data().size(), &length);
  // Copying first lets the library's buffer be freed before payloadOf, which may throw on an error
  // reply. The payload is copied once more on return because it is a view into this local.
  std::string copy(reinterpret_cast<const char*>(reply), length);
  lib.freeReply(reply);
  return std::string(NativeCrdtBridgeWire::payloadOf(copy));
}

void NativeCrdtBridge::callAsync(int32_t functionId, const std::string& replyPort,
                                 const NativeCrdtBridgeWire::Writer& arguments) const {
  // initApp runs before the bridge counts as ready, so this checks only the load.
  if (!library_) throw StateError("the native CRDT library is not loaded");
  // The pointers are borrowed for this call only; at the call sites the port name and the Writer
  // are temporaries that end with their statement.
  library_->callAsync(functionId, replyPort.c_str(), reinterpret_cast<const uint8_t*>(arguments.data().data()),
                      arguments.data().size());
}

namespace {
using Writer = NativeCrdtBridgeWire::Writer;
using Reader = NativeCrdtBridgeWire::Reader;

// Document operations start their arguments with the handle. The result is a temporary that
// callers extend by chaining, and it lives until the surrounding call() returns.
Writer docArgs(uint64_t doc) {
  Writer writer;
  writer.u64(doc);
  return writer;
}
bool boolOf(const std::string& payload) {
  Reader reader(payload);
  const bool value = reader.flag();
  // A leftover byte means the two sides disagree about the reply's shape, so the value already
  // read is not returned.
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
  // The payload is ignored, but call() still throws when the library answers with an error.
  call(kApplyUpdate, docArgs(doc).bytes(update));
}
bool NativeCrdtBridge::canRedo(uint64_t doc) { return boolOf(call(kCanRedo, docArgs(doc))); }
bool NativeCrdtBridge::canUndo(uint64_t doc) { return boolOf(call(kCanUndo, docArgs(doc))); }

uint64_t NativeCrdtBridge::createDoc(const std::string& sharedTextName,
                                     const std::vector<std::string>& trackedOrigins) {
  const std::string payload = call(kCreateDoc, Writer().text(sharedTextName).texts(trackedOrigins));
  Reader reader(payload);
  const uint64_t handle = reader.u64();
  // It must still be read: skipping it would leave four bytes over and make finish() throw.
  reader.i32();  // the size hint is for a runtime's memory accounting; unused here
  reader.finish();
  return handle;
}

CrdtBytes NativeCrdtBridge::encodeStateAsUpdate(uint64_t doc, const CrdtBytes& stateVector) {
  // The vector converts to a filled optional, so the presence flag is 1 even for an empty state
  // vector.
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
  // The index goes through unchanged, so callers convert from byte offsets themselves: "é" is two
  // bytes in a UTF-8 std::string but one UTF-16 unit. Text and origin must keep this order, as
  // nothing in the message labels them.
  call(kInsertAtUtf16, docArgs(doc).u32(index).text(text).text(origin));
}

Stream<CrdtBytes> NativeCrdtBridge::localUpdates(uint64_t doc) {
  // Called for its check alone: it throws before any port is opened, so none has to be closed
  // again.
  library();
  StreamController<CrdtBytes> controller;
  MainLoopPorts& ports = MainLoopPorts::instance();
  // The handler needs its own port number to close itself, but open() returns that number only
  // after the handler is built. The shared cell is captured first and filled by the assignment.
  auto sink = std::make_shared<int64_t>(0);
  *sink = ports.open([controller, sink, &ports](std::string_view message) {
    // An empty message has no tag to read, and a message already queued when the stream closed is
    // dropped.
    if (message.empty() || controller.isClosed()) return;
    const auto tag = static_cast<uint8_t>(message[0]);
    const std::string_view body = message.substr(1);
    try {
      if (tag == kStreamItem) {
        Reader reader(body);
        controller.add(reader.byteList());
      } else if (tag == kStreamError) {
        // An error item leaves the stream and its port open, so later items still arrive; the end
        // tag is what closes both. Undecodable items are treated the same way by the catch below.
        Reader reader(body);
        controller.addError(std::make_exception_ptr(NativeCrdtError(reader.text())));
      } else if (tag == kStreamEnd) {
        ports.close(*sink);
        controller.close();
      }
    } catch (...) {
      controller.addError(std::current_exception());
    }
  });
  const int64_t sinkPort = *sink;
  controller.setOnCancel([sinkPort, &ports] { ports.close(sinkPort); });
  // A second port takes the one-time answer to the subscription request itself. A good answer
  // needs no action, since updates come through the sink; an error closes the sink and ends the
  // stream with that error.
  const int64_t reply = ports.openOneShot([controller, sinkPort, &ports](std::string_view message) {
    try {
      NativeCrdtBridgeWire::payloadOf(message);
    } catch (...) {
      ports.close(sinkPort);
      if (!controller.isClosed()) {
        controller.addError(std::current_exception());
        controller.close();
      }
    }
  });
  // Both ports exist before the request leaves, so neither the answer nor an early update can find
  // its port missing. The reply port is the call's own argument, while the sink's name travels
  // inside the message.
  callAsync(kLocalUpdates, portName(reply), docArgs(doc).text(portName(sinkPort)));
  return controller.stream();
}

bool NativeCrdtBridge::redo(uint64_t doc) { return boolOf(call(kRedo, docArgs(doc))); }

CrdtBytes NativeCrdtBridge::relativePositionFromUtf16Index(uint64_t doc, uint32_t index) {
  // The trailing flag is fixed at false and callers have no way to choose it.
  return bytesOf(call(kRelativePositionFromUtf16Index, docArgs(doc).u32(index).flag(false)));
}

std::optional<uint32_t> NativeCrdtBridge::relativePositionToUtf16Index(uint64_t doc, const CrdtBytes& position) {
  const std::string payload = call(kRelativePositionToUtf16Index, docArgs(doc).bytes(position));
  Reader reader(payload);
  // nullopt here is a normal answer, distinct from a library error, which call() throws.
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
// Retain and release skip call(), so no reply comes back to report a failure. They still throw
// StateError before initialisation has finished.
void NativeCrdtBridge::retainDoc(uint64_t doc) { library().incrementRef(doc); }
void NativeCrdtBridge::releaseDoc(uint64_t doc) { library().decrementRef(doc); }

}  // namespace vessa
