#pragma once

// The viewer session of the datagram checks: video may come as datagrams on
// the viewer's end of a loopback link, rebuilt with the transport library's
// erasure code.

#include <cstdint>
#include <memory>
#include <utility>
#include <vector>

#include "platform/transport_bridge/native_iroh_bridge.h"
#include "services/connection/video_fec.h"
#include "state/virtual_display/virtual_display_session.h"
#include "support/real_iroh_library.h"

namespace vessa::test {

inline VirtualDisplaySessionParams datagramSessionParams(std::shared_ptr<HostConnection> connection,
                                                         std::unique_ptr<VdVideoDecoderPort> decoder, int port,
                                                         std::shared_ptr<VdDatagramLink> viewerLink) {
  VirtualDisplaySessionParams params;
  params.connection = std::move(connection);
  params.decoder = std::move(decoder);
  params.options.port = port;
  params.options.datagramLinkOf = [link = std::move(viewerLink)](const SshHandle&) -> std::shared_ptr<VdDatagramLink> {
    return link;
  };
  NativeIrohBridgeApi* api = &RealIrohLibrary::bridge().api();
  params.options.shardRebuild = [api](int fecPercent, std::vector<int> indices, int length,
                                      std::vector<std::vector<std::uint8_t>> shards) {
    return videoFecDecode(fecPercent, std::move(indices), length, std::move(shards), api);
  };
  return params;
}

}  // namespace vessa::test
