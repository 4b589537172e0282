#pragma once

// Who else has a collaboration document open, and where their selection
// is: each replica's short-lived state, merged from the peers' awareness
// updates by clock, and forgotten after 30 s of silence.

#include <nlohmann/json.hpp>

#include <cstdint>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/async/clock.h"
#include "core/providers/listenable.h"
#include "domain/vessa_crdt/y_protocol.h"

namespace vessa {

using AwarenessState = nlohmann::ordered_json;

class Awareness : public Listenable {
 public:
  explicit Awareness(std::uint64_t clientId) : clientId_(clientId) {}

  std::uint64_t clientId() const { return clientId_; }
  // Client id to state; a replica without an entry has none.
  const std::map<std::uint64_t, AwarenessState>& states() const { return states_; }
  std::optional<std::uint64_t> clockOf(std::uint64_t client) const;

  // `state` must be an object. Raises the own clock by one.
  void setLocalState(AwarenessState state, MonoTime now);
  // For each id in order: the id, its clock (0 when none) and its state's
  // JSON (null when none).
  Bytes encodeUpdate(const std::vector<std::uint64_t>& clients) const;
  // A peer's body. A failure part way keeps the entries before it and
  // tells no listener.
  void applyUpdate(ByteView body, MonoTime now);
  // Forgets every replica, this one too, silent for 30 s or more.
  void sweep(MonoTime now);

 private:
  std::uint64_t clientId_;
  std::map<std::uint64_t, AwarenessState> states_;
  std::map<std::uint64_t, std::uint64_t> clocks_;
  std::map<std::uint64_t, MonoTime> lastSeen_;
};

// "hsl(H, 70%, 50%)", H from a 31-times hash of the label's UTF-16 units.
std::string markdownCollabColorCss(std::string_view label);

struct RemotePeer {
  std::uint64_t clientId = 0;
  std::string name;
  std::string color;
  // Where the peer's selection head stands here, in UTF-16 units.
  std::optional<int> caret;

  bool operator==(const RemotePeer&) const = default;
};

// The other replicas with a state, by client id. `resolve` turns an encoded
// relative position into an index here, or none.
std::vector<RemotePeer> remotePeersOf(const Awareness& awareness,
                                      const std::function<std::optional<int>(const Bytes& position)>& resolve);

}  // namespace vessa
