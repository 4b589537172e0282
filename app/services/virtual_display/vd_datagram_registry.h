#pragma once

// The process-wide map from connection id to datagram link, through which
// the host's display session finds the link of the viewer's connection.

#include <cstddef>
#include <memory>
#include <string>
#include <string_view>

#include "services/virtual_display/vd_datagram_link.h"

namespace vessa {

class VdDatagramRegistry {
 public:
  // Connection ids are opaque texts the peer chose: non-empty, at most this
  // many UTF-8 bytes.
  static constexpr std::size_t kMaxConnectionIdBytes = 128;

  // Stores `link` under its connection id. The same link again is kept;
  // another link under a taken id fails with a StateError "Video datagram
  // connection ID already registered"; an id out of shape fails with an
  // ArgumentError before anything is stored. Main loop only, as are the
  // others.
  static void registerLink(const std::shared_ptr<VdDatagramLink>& link);
  // Removes the entry of the link's id only while it holds this very link,
  // so a late unregister of a replaced link leaves the newer one.
  static void unregisterLink(const std::shared_ptr<VdDatagramLink>& link);
  static std::shared_ptr<VdDatagramLink> lookup(std::string_view connectionId);
};

}  // namespace vessa
