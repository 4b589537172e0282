// A scripted stand-in for the native transport library: the same entry
// points, answering each dispatched call with what the test scripted, and
// recording what the application handed over (buffers, retains, releases)
// for the test to read. Built a second time without the connection's retain
// and release entry points, to show how a missing entry point surfaces.
#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "../../../transport/iroh_native_interface.h"

#define FAKE_EXPORT extern "C" __attribute__((visibility("default")))

namespace {

struct Dispatched {
  int32_t function;
  int64_t replyPort;
  int32_t capacity;
  int32_t used;
  std::string bytes;
  int64_t sinkPort;  // -1 when the last argument is no port number
};

struct RefEvent {
  bool retain;
  int32_t type;
  uint64_t address;
};

struct Script {
  std::map<int32_t, std::deque<std::string>> replies;
  std::map<int32_t, std::deque<std::string>> streamMessages;
};

std::mutex mutex;
IrohNativePoster poster = nullptr;
int32_t interfaceHash = vessa::iroh_native::kInterfaceHash;
Script script;
std::vector<Dispatched> dispatched;
std::vector<RefEvent> refEvents;
int32_t resizes = 0;
int32_t shutdownHookCalls = 0;
int32_t cleanupRuns = 0;

// A stream call's last argument is the sink port as decimal text: a 32-bit
// length, then that many digits, at the very end of the used bytes.
int64_t trailingPort(const std::string& bytes) {
  for (size_t digits = 1; digits <= 19 && digits + 4 <= bytes.size(); ++digits) {
    uint32_t length = 0;
    std::memcpy(&length, bytes.data() + bytes.size() - digits - 4, 4);
    if (length != digits) continue;
    const std::string text = bytes.substr(bytes.size() - digits);
    if (text.find_first_not_of("0123456789") != std::string::npos) continue;
    return std::stoll(text);
  }
  return -1;
}

void record(bool retain, int32_t type, uint64_t address) {
  std::lock_guard guard(mutex);
  refEvents.push_back({retain, type, address});
}

void runCleanup(void*) {
  std::lock_guard guard(mutex);
  ++cleanupRuns;
}

}  // namespace

FAKE_EXPORT int32_t iroh_native_interface_hash(void) {
  std::lock_guard guard(mutex);
  return interfaceHash;
}

FAKE_EXPORT void iroh_native_install_poster(IrohNativePoster installed) {
  std::lock_guard guard(mutex);
  poster = installed;
}

FAKE_EXPORT IrohNativeCleanup iroh_native_shutdown_hook(void) {
  std::lock_guard guard(mutex);
  ++shutdownHookCalls;
  return &runCleanup;
}

FAKE_EXPORT uint8_t* iroh_native_buffer_new(int32_t capacity) {
  return static_cast<uint8_t*>(std::malloc(static_cast<size_t>(capacity)));
}

FAKE_EXPORT uint8_t* iroh_native_buffer_resize(uint8_t* buffer, int32_t, int32_t new_capacity) {
  {
    std::lock_guard guard(mutex);
    ++resizes;
  }
  return static_cast<uint8_t*>(std::realloc(buffer, static_cast<size_t>(new_capacity)));
}

// Answers at once, on the calling thread: the poster still hands every
// message to the main loop as an event of its own.
FAKE_EXPORT void iroh_native_dispatch(int32_t function, int64_t reply_port, uint8_t* buffer, int32_t capacity,
                                      int32_t used) {
  Dispatched call{function, reply_port, capacity, used, std::string(reinterpret_cast<char*>(buffer), used), -1};
  std::free(buffer);
  call.sinkPort = trailingPort(call.bytes);
  std::optional<std::string> reply;
  std::deque<std::string> items;
  IrohNativePoster post = nullptr;
  {
    std::lock_guard guard(mutex);
    dispatched.push_back(call);
    auto& replies = script.replies[function];
    if (!replies.empty()) {
      reply = replies.front();
      replies.pop_front();
    }
    items.swap(script.streamMessages[function]);
    post = poster;
  }
  if (!post) return;
  if (call.sinkPort >= 0) {
    for (const std::string& item : items) {
      post(call.sinkPort, reinterpret_cast<const uint8_t*>(item.data()), item.size());
    }
  }
  if (reply) post(reply_port, reinterpret_cast<const uint8_t*>(reply->data()), reply->size());
}

FAKE_EXPORT void iroh_native_retain_EndpointHandle(uint64_t address) { record(true, 0, address); }
#ifndef FAKE_IROH_WITHOUT_CONNECTION_REFS
FAKE_EXPORT void iroh_native_retain_ConnectionHandle(uint64_t address) { record(true, 1, address); }
#endif
FAKE_EXPORT void iroh_native_retain_BiStreamHandle(uint64_t address) { record(true, 2, address); }
FAKE_EXPORT void iroh_native_release_EndpointHandle(uint64_t address) { record(false, 0, address); }
#ifndef FAKE_IROH_WITHOUT_CONNECTION_REFS
FAKE_EXPORT void iroh_native_release_ConnectionHandle(uint64_t address) { record(false, 1, address); }
#endif
FAKE_EXPORT void iroh_native_release_BiStreamHandle(uint64_t address) { record(false, 2, address); }

// ---- test control ----

// Clears scripts and records and restores the right interface hash. The
// shutdown hook count survives: the hook is asked for once per process.
FAKE_EXPORT void fake_iroh_reset(void) {
  std::lock_guard guard(mutex);
  interfaceHash = vessa::iroh_native::kInterfaceHash;
  script = Script();
  dispatched.clear();
  refEvents.clear();
  resizes = 0;
}

FAKE_EXPORT void fake_iroh_set_interface_hash(int32_t hash) {
  std::lock_guard guard(mutex);
  interfaceHash = hash;
}

// target 0: the reply of the next call of `function`; target 1: one more
// message posted to the sink port of that call, before its reply.
FAKE_EXPORT void fake_iroh_script(int32_t function, int32_t target, const uint8_t* message, size_t length) {
  std::lock_guard guard(mutex);
  std::string bytes(reinterpret_cast<const char*>(message), length);
  (target == 0 ? script.replies : script.streamMessages)[function].push_back(std::move(bytes));
}

// 1 when the port took the message, 0 when it refused, -1 with no poster.
FAKE_EXPORT int32_t fake_iroh_post(int64_t port, const uint8_t* message, size_t length) {
  IrohNativePoster post = nullptr;
  {
    std::lock_guard guard(mutex);
    post = poster;
  }
  if (!post) return -1;
  return post(port, message, length) ? 1 : 0;
}

FAKE_EXPORT int32_t fake_iroh_dispatch_count(void) {
  std::lock_guard guard(mutex);
  return static_cast<int32_t>(dispatched.size());
}

FAKE_EXPORT void fake_iroh_dispatch_info(int32_t index, int32_t* function, int64_t* sink_port, int32_t* capacity,
                                         int32_t* used) {
  std::lock_guard guard(mutex);
  const Dispatched& call = dispatched.at(static_cast<size_t>(index));
  *function = call.function;
  *sink_port = call.sinkPort;
  *capacity = call.capacity;
  *used = call.used;
}

// The port the call's reply goes to, so a test can answer a call it left
// unscripted later, after other events.
FAKE_EXPORT int64_t fake_iroh_dispatch_reply_port(int32_t index) {
  std::lock_guard guard(mutex);
  return dispatched.at(static_cast<size_t>(index)).replyPort;
}

// Copies up to `room` bytes of the call's used arguments; returns their count.
FAKE_EXPORT size_t fake_iroh_dispatch_bytes(int32_t index, uint8_t* out, size_t room) {
  std::lock_guard guard(mutex);
  const std::string& bytes = dispatched.at(static_cast<size_t>(index)).bytes;
  std::memcpy(out, bytes.data(), std::min(room, bytes.size()));
  return bytes.size();
}

// How often `address` of handle type `type` (0 endpoint, 1 connection,
// 2 stream) was retained (retain 1) or released (retain 0).
FAKE_EXPORT int32_t fake_iroh_ref_count(int32_t retain, int32_t type, uint64_t address) {
  std::lock_guard guard(mutex);
  int32_t count = 0;
  for (const RefEvent& event : refEvents) {
    if (event.retain == (retain != 0) && event.type == type && event.address == address) ++count;
  }
  return count;
}

FAKE_EXPORT int32_t fake_iroh_resize_count(void) {
  std::lock_guard guard(mutex);
  return resizes;
}

FAKE_EXPORT int32_t fake_iroh_shutdown_hook_calls(void) {
  std::lock_guard guard(mutex);
  return shutdownHookCalls;
}
