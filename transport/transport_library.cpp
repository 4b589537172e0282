// The native transport library behind the C entry points of
// iroh_native_interface.h.
//
// How it is organised: one worker thread (TransportWorker) runs an epoll loop
// and owns every socket and native object. The entry points never do the work
// themselves: dispatch queues the call and wakes the worker through an
// eventfd; retain and release only count references under the registry's
// lock, and an object whose last reference goes is handed to the worker to be
// closed. The worker decodes each call's arguments with bounds checks, runs
// the operation and posts exactly one reply through the installed poster; an
// exception becomes a panic reply, so none crosses the C boundary. Sockets
// are watched on the same epoll loop, and the QUIC connections' timers are
// served there too, the loop's wait bounded by the nearest expiry, so a
// connection never needs a thread or a lock of its own. Calls that wait
// (dial, openBi, acceptBi, write) answer their reply port themselves later.
#include "transport_library.h"

#include <chrono>
#include <cinttypes>
#include <cstdio>
#include <cstdlib>
#include <exception>
#include <future>
#include <memory>
#include <utility>
#include <vector>

#include "quic_dial.h"
#include "udp_endpoint.h"

namespace vessa::transport {

namespace {
// How long the end of the process waits for its endpoints to close.
constexpr std::chrono::milliseconds kShutdownCloseWait{500};
}  // namespace
namespace {

// A text payload must be UTF-8; an exception's text from elsewhere may not be.
std::string asUtf8(std::string text) {
  if (isStrictUtf8(text)) return text;
  for (char& c : text) {
    if (static_cast<uint8_t>(c) >= 0x80) c = '?';
  }
  return text;
}

ReplyWriter panicReply(const std::string& text) {
  ReplyWriter reply(ReplyAction::panic);
  reply.text(asUtf8(text));
  return reply;
}

}  // namespace

TransportLibrary& TransportLibrary::instance() {
  static auto* library = new TransportLibrary();
  return *library;
}

TransportWorker* TransportLibrary::worker(std::string& failure) {
  std::lock_guard guard(workerMutex_);
  if (shutDown_) {
    failure = "the transport library has shut down";
    return nullptr;
  }
  if (!worker_) {
    try {
      worker_ = std::make_unique<TransportWorker>();
      TransportWorker* made = worker_.get();
      made->post([this, made] { made->setWaitBound([this] { return serviceTimers(); }); });
    } catch (const std::exception& error) {
      failure = std::string("the transport worker cannot start: ") + error.what();
      return nullptr;
    }
  }
  return worker_.get();
}

TransportWorker* TransportLibrary::runningWorker() {
  std::lock_guard guard(workerMutex_);
  return shutDown_ ? nullptr : worker_.get();
}

bool TransportLibrary::post(int64_t port, const ReplyWriter& message) {
  const IrohNativePoster poster = poster_.load();
  if (!poster) return false;
  return poster(port, message.message().data(), message.message().size());
}

void TransportLibrary::dispatch(int32_t function, int64_t replyPort, uint8_t* buffer, int32_t capacity, int32_t used) {
  // Owned from here on, whatever happens to the call.
  std::shared_ptr<uint8_t> owned(buffer, [](uint8_t* bytes) { std::free(bytes); });
  std::string failure;
  TransportWorker* running = worker(failure);
  const bool queued = running && running->post([this, function, replyPort, owned, capacity, used] {
    runCall(function, replyPort, owned.get(), capacity, used);
  });
  if (!queued) {
    post(replyPort, panicReply(failure.empty() ? "the transport library has shut down" : failure));
  }
}

std::shared_ptr<NativeObject> TransportLibrary::handleArgument(Call& call, HandleType type) {
  const uint64_t address = call.arguments.u64();
  std::shared_ptr<NativeObject> object = registry_.find(type, address);
  if (!object) {
    char text[24];
    std::snprintf(text, sizeof text, "0x%" PRIx64, address);
    throw MalformedArguments(std::string("no live ") + handleTypeName(type) + " at " + text);
  }
  call.borrowed.emplace_back(type, address);
  return object;
}

std::shared_ptr<UdpEndpoint> TransportLibrary::endpointArgument(Call& call) {
  return std::static_pointer_cast<UdpEndpoint>(handleArgument(call, HandleType::endpoint));
}

void TransportLibrary::runCall(int32_t function, int64_t replyPort, const uint8_t* buffer, int32_t capacity,
                               int32_t used) {
  Call call{ArgumentReader(buffer, 0), {}, replyPort};
  ReplyWriter reply(ReplyAction::success);
  try {
    if (used < 0 || used > capacity || (used > 0 && !buffer)) {
      throw MalformedArguments("the argument buffer claims " + std::to_string(used) + " used bytes of " +
                               std::to_string(capacity));
    }
    call.arguments = ArgumentReader(buffer, static_cast<std::size_t>(used));
    reply = perform(function, call);
  } catch (const std::exception& error) {
    call.deferred = false;
    reply = panicReply("operation " + std::to_string(function) + " failed: " + error.what());
  } catch (...) {
    call.deferred = false;
    reply = panicReply("operation " + std::to_string(function) + " failed with a non-standard exception");
  }
  if (!call.deferred) post(replyPort, reply);
  for (const auto& [type, address] : call.borrowed) release(type, address);
}

void TransportLibrary::release(HandleType type, uint64_t address) {
  std::shared_ptr<NativeObject> last = registry_.release(type, address);
  if (last) retire(std::move(last));
}

void TransportLibrary::retire(std::shared_ptr<NativeObject> object) {
  TransportWorker* running = runningWorker();
  auto close = [this, object] {
    switch (object->type()) {
      case HandleType::endpoint:
        closeAndNotify(static_cast<UdpEndpoint&>(*object));
        break;
      case HandleType::connection:
        static_cast<QuicConnection&>(*object).close(monotonicNow());
        break;
      case HandleType::biStream: {
        const auto& stream = static_cast<BiStream&>(*object);
        stream.connection->releaseStream(stream.id);
        stream.connection->settle(monotonicNow());
        break;
      }
    }
  };
  if (running && running->onWorkerThread()) {
    close();
    return;
  }
  // Without a worker nothing is watched and nobody listens: the destructor
  // closes the socket.
  if (running) running->post(std::move(close));
}

void TransportLibrary::closeAndNotify(UdpEndpoint& endpoint) {
  const Timestamp now = monotonicNow();
  for (const std::shared_ptr<PendingDial>& dial : std::vector(endpoint.dials())) {
    finishDial(*dial, Failure{ErrorKind::transportClosed, "the endpoint closed"});
  }
  endpoint.dials().clear();
  // Each peer hears of the close while the socket is still there.
  for (const std::shared_ptr<QuicConnection>& connection : std::vector(endpoint.connections())) {
    connection->close(now);
    connection->detachFromEndpoint();
  }
  endpoint.connections().clear();
  if (endpoint.isOpen()) {
    if (TransportWorker* running = runningWorker()) running->unwatch(endpoint.fd());
    endpoint.closeSocket();
  }
  for (const int64_t sink : endpoint.takeAcceptSinks()) post(sink, ReplyWriter(ReplyAction::closeStream));
}

void TransportLibrary::shutdown() {
  TransportWorker* stopping = nullptr;
  {
    std::lock_guard guard(workerMutex_);
    if (shutDown_) return;
    shutDown_ = true;
    stopping = worker_.get();
  }
  // Nothing else touches the objects now.
  const std::vector<std::shared_ptr<NativeObject>> objects = registry_.takeAll();
  if (stopping) {
    // Each peer hears that its connection closed now rather than at its idle
    // timeout, so it can find this computer's next endpoint at once. The
    // process is ending: the wait is short, and what it cuts off the
    // destructors finish without a word.
    auto closed = std::make_shared<std::promise<void>>();
    std::future<void> done = closed->get_future();
    const bool posted = stopping->post([this, objects, closed] {
      for (const auto& object : objects) {
        if (object && object->type() == HandleType::endpoint) closeAndNotify(static_cast<UdpEndpoint&>(*object));
      }
      closed->set_value();
    });
    if (posted) done.wait_for(kShutdownCloseWait);
    // The stopped worker is kept: a late post to it must fail, not crash.
    stopping->stop();
  }
}

}  // namespace vessa::transport

// ---- the C entry points ----

namespace {

using vessa::transport::HandleType;
using vessa::transport::TransportLibrary;

void runShutdown(void*) { TransportLibrary::instance().shutdown(); }

}  // namespace

#define VESSA_EXPORT extern "C" __attribute__((visibility("default")))

VESSA_EXPORT int32_t iroh_native_interface_hash(void) { return vessa::iroh_native::kInterfaceHash; }

VESSA_EXPORT void iroh_native_install_poster(IrohNativePoster poster) {
  TransportLibrary::instance().installPoster(poster);
}

VESSA_EXPORT IrohNativeCleanup iroh_native_shutdown_hook(void) { return &runShutdown; }

VESSA_EXPORT uint8_t* iroh_native_buffer_new(int32_t capacity) {
  if (capacity < 0) return nullptr;
  // malloc(0) may return null; a valid empty buffer keeps dispatch simple.
  return static_cast<uint8_t*>(std::malloc(capacity > 0 ? static_cast<size_t>(capacity) : 1));
}

VESSA_EXPORT uint8_t* iroh_native_buffer_resize(uint8_t* buffer, int32_t, int32_t new_capacity) {
  if (new_capacity < 0) return nullptr;
  return static_cast<uint8_t*>(std::realloc(buffer, new_capacity > 0 ? static_cast<size_t>(new_capacity) : 1));
}

VESSA_EXPORT void iroh_native_dispatch(int32_t function, int64_t reply_port, uint8_t* buffer, int32_t capacity,
                                       int32_t used) {
  try {
    TransportLibrary::instance().dispatch(function, reply_port, buffer, capacity, used);
  } catch (const std::exception& error) {
    // Only allocation can fail here; the call then gets no reply.
    std::fprintf(stderr, "transport library: dispatch of operation %d failed: %s\n", function, error.what());
  }
}

VESSA_EXPORT void iroh_native_retain_EndpointHandle(uint64_t address) {
  TransportLibrary::instance().retain(HandleType::endpoint, address);
}
VESSA_EXPORT void iroh_native_retain_ConnectionHandle(uint64_t address) {
  TransportLibrary::instance().retain(HandleType::connection, address);
}
VESSA_EXPORT void iroh_native_retain_BiStreamHandle(uint64_t address) {
  TransportLibrary::instance().retain(HandleType::biStream, address);
}

VESSA_EXPORT void iroh_native_release_EndpointHandle(uint64_t address) {
  TransportLibrary::instance().release(HandleType::endpoint, address);
}
VESSA_EXPORT void iroh_native_release_ConnectionHandle(uint64_t address) {
  TransportLibrary::instance().release(HandleType::connection, address);
}
VESSA_EXPORT void iroh_native_release_BiStreamHandle(uint64_t address) {
  TransportLibrary::instance().release(HandleType::biStream, address);
}
