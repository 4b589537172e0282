#pragma once

// The transport library the program ships, loaded for a test that runs real
// QUIC on 127.0.0.1.

#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "core/async/future.h"
#include "platform/transport_bridge/native_iroh_bridge.h"
#include "services/connection/iroh_bridge_transport.h"
#include "test_paths.h"
#include "../../transport/iroh_native_interface.h"

namespace vessa::test {

inline std::string realIrohLibraryPath() {
  return programDirectoryPath() + "/lib/" + iroh_native::kLibraryFileName;
}
inline bool realIrohLibraryBuilt() { return std::filesystem::exists(realIrohLibraryPath()); }

// The library behind one bridge for the whole test process, never
// destroyed: a socket of a test that ended may still be closing through it,
// as in the app, whose bridge also lives to the end.
struct RealIrohLibrary {
  static NativeIrohBridge& bridge() {
    static auto* shared = new NativeIrohBridge(std::vector<std::string>{realIrohLibraryPath()});
    return *shared;
  }
  // What the test awaits before it asks for the transport; at once once done.
  static Future<void> initialize() {
    return bridge().isInitialized() ? Future<void>::fromValue() : bridge().initialize();
  }
  static std::shared_ptr<IrohTransport> transport() { return std::make_shared<IrohBridgeTransport>(&bridge().api()); }
};

}  // namespace vessa::test
