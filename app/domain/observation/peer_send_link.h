#pragma once

// Which agent session a shell tool call typed into through tmux.

#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "domain/discovery/agent_session_ref.h"
#include "domain/observation/peer_send_target_ref.h"

namespace vessa {

struct PeerSendTarget {
  std::string tmuxName;
  AgentSessionRef session;

  bool operator==(const PeerSendTarget&) const = default;
};

// The command's tmux targets in order, without the sender's own session.
std::vector<PeerSendTargetRef> peerSendTargets(std::string_view command, std::string_view ownTmuxName);

// A canonical "vc-" name by the unique host session whose id it starts;
// any other name through the routing's owners.
std::optional<AgentSessionRef> resolvePeerSendTarget(std::string_view tmuxName,
                                                     const std::map<std::string, AgentSessionRef>& sessionsByTmuxName,
                                                     const std::vector<AgentSessionRef>& hostSessions);

}  // namespace vessa
