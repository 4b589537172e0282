#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "core/async/future.h"
#include "platform/transport_bridge/native_iroh_bridge_api.h"
#include "platform/transport_bridge/native_iroh_bridge_wire.h"

namespace vessa {

// The entry to the native transport library: loads it, checks that both
// sides were built against one call interface, gives it the way to post to
// the main loop, and then hands out the call builder. One per process.
class NativeIrohBridge {
 public:
  // By default the bare file name: the executable has already mapped it.
  explicit NativeIrohBridge(std::vector<std::string> libraryCandidates = defaultLibraryCandidates());
  NativeIrohBridge(const NativeIrohBridge&) = delete;
  NativeIrohBridge& operator=(const NativeIrohBridge&) = delete;

  static std::vector<std::string> defaultLibraryCandidates();
  // The process's bridge.
  static NativeIrohBridge& shared();
  // Where the shared bridge looks for the library; only before its first use.
  static void setSharedLibraryCandidates(std::vector<std::string> candidates);
  // The hash of the call interface this application was built against.
  static int32_t expectedInterfaceHash();

  // One loading attempt, complete when it returns. A failed attempt leaves
  // the bridge uninitialised, so a later call may try again; a call after a
  // success fails with a state error.
  Future<void> initialize();
  bool isInitialized() const { return api_ != nullptr; }

  // The call builder; a state error, and nothing dispatched, before
  // initialisation.
  NativeIrohBridgeApi& api();
  NativeIrohBridgeWire& wire();

 private:
  std::vector<std::string> candidates_;
  std::shared_ptr<NativeIrohBridgeWire> wire_;
  std::unique_ptr<NativeIrohBridgeApi> api_;
};

}  // namespace vessa
