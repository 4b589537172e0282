#pragma once

// The transport library the program ships, loaded for a test that runs real
// QUIC on 127.0.0.1.

#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "platform/transport_bridge/native_iroh_bridge.h"
#include "services/connection/iroh_bridge_transport.h"
#include "test_paths.h"
#include "../../transport/iroh_native_interface.h"

namespace vessa::test {

inline std::string realIrohLibraryPath() {
  return programDirectoryPath() + "/lib/" + iroh_native::kLibraryFileName;
}
inline bool realIrohLibraryBuilt() { return std::filesystem::exists(realIrohLibraryPath()); }

// The library behind its own bridge; the test awaits `initialize()` before
// it asks for the transport.
struct RealIrohLibrary {
  std::unique_ptr<NativeIrohBridge> bridge =
      std::make_unique<NativeIrohBridge>(std::vector<std::string>{realIrohLibraryPath()});
  std::shared_ptr<IrohTransport> transport() const { return std::make_shared<IrohBridgeTransport>(&bridge->api()); }
};

}  // namespace vessa::test
