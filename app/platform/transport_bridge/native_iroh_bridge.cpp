#include "platform/transport_bridge/native_iroh_bridge.h"

#include <utility>

#include "../../../transport/iroh_native_interface.h"
#include "core/base/errors.h"
#include "platform/transport_bridge/main_loop_ports.h"

namespace vessa {

// The call builder's numbers are the shared interface's.
#define VESSA_SAME_OPERATION(name) \
  static_assert(static_cast<int32_t>(NativeIrohBridgeApi::name) == static_cast<int32_t>(iroh_native::name));
VESSA_SAME_OPERATION(kAcceptBi)
VESSA_SAME_OPERATION(kAcceptConnections)
VESSA_SAME_OPERATION(kAllowRelayFallback)
VESSA_SAME_OPERATION(kCloseConnection)
VESSA_SAME_OPERATION(kCloseEndpoint)
VESSA_SAME_OPERATION(kCloseStream)
VESSA_SAME_OPERATION(kConnectionEvents)
VESSA_SAME_OPERATION(kDatagramStatus)
VESSA_SAME_OPERATION(kDestroyStream)
VESSA_SAME_OPERATION(kDial)
VESSA_SAME_OPERATION(kEndpointIdentity)
VESSA_SAME_OPERATION(kFinish)
VESSA_SAME_OPERATION(kGrantRead)
VESSA_SAME_OPERATION(kOpenBi)
VESSA_SAME_OPERATION(kReadBytes)
VESSA_SAME_OPERATION(kReadDatagrams)
VESSA_SAME_OPERATION(kSendDatagram)
VESSA_SAME_OPERATION(kStartEndpoint)
VESSA_SAME_OPERATION(kVideoFecDecode)
VESSA_SAME_OPERATION(kVideoFecEncode)
VESSA_SAME_OPERATION(kWrite)
#undef VESSA_SAME_OPERATION

namespace {

std::vector<std::string>& sharedCandidates() {
  static std::vector<std::string> candidates = NativeIrohBridge::defaultLibraryCandidates();
  return candidates;
}

}  // namespace

NativeIrohBridge::NativeIrohBridge(std::vector<std::string> libraryCandidates)
    : candidates_(std::move(libraryCandidates)) {}

std::vector<std::string> NativeIrohBridge::defaultLibraryCandidates() { return {iroh_native::kLibraryFileName}; }

NativeIrohBridge& NativeIrohBridge::shared() {
  static auto* bridge = new NativeIrohBridge(sharedCandidates());  // handles may outlive main's locals
  return *bridge;
}

void NativeIrohBridge::setSharedLibraryCandidates(std::vector<std::string> candidates) {
  sharedCandidates() = std::move(candidates);
}

int32_t NativeIrohBridge::expectedInterfaceHash() { return iroh_native::kInterfaceHash; }

Future<void> NativeIrohBridge::initialize() {
  try {
    std::shared_ptr<NativeIrohBridgeWire> wire = NativeIrohBridgeWire::open(candidates_);
    if (isInitialized()) throw StateError("the native transport bridge is already initialised");
    const int32_t libraryHash = wire->interfaceHash();
    if (libraryHash != expectedInterfaceHash()) {
      throw StateError("the native transport library was built against call interface hash " +
                       std::to_string(libraryHash) + " and the application against " +
                       std::to_string(expectedInterfaceHash()) + ": the two sides are out of step");
    }
    auto api = std::make_unique<NativeIrohBridgeApi>(wire);
    wire->installPoster(&MainLoopPorts::postToPort);
    // Another native bridge may have claimed the process's one cleanup.
    if (!NativeShutdownCleanup::isRegistered()) {
      void (*cleanup)(void*) = wire->shutdownHook();
      NativeShutdownCleanup::registerOnce([cleanup] {
        if (cleanup) cleanup(nullptr);
      });
    }
    wire_ = std::move(wire);
    api_ = std::move(api);
    return Future<void>::fromValue();
  } catch (...) {
    return Future<void>::fromError(std::current_exception());
  }
}

NativeIrohBridgeApi& NativeIrohBridge::api() {
  if (!api_) throw StateError("the native transport bridge has not been initialised");
  return *api_;
}

NativeIrohBridgeWire& NativeIrohBridge::wire() {
  if (!wire_) throw StateError("the native transport bridge has not been initialised");
  return *wire_;
}

}  // namespace vessa
