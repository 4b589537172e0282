#pragma once

// The transport library the program ships, loaded for a test that runs real
// QUIC on 127.0.0.1, and a loopback TCP port nothing listens on, for routes
// that must fail.

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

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

inline int closedLoopbackPort() {
  const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t length = sizeof(address);
  ::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof(address));
  ::getsockname(fd, reinterpret_cast<sockaddr*>(&address), &length);
  ::close(fd);
  return ntohs(address.sin_port);
}

}  // namespace vessa::test
