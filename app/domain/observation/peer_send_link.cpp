/*
 * Finds which tmux sessions a shell command types into and which agent session owns such a name.
 * Targets come from extractTmuxInjections. The lookup is a separate step that holds no state and
 * gives nothing when the owner is missing or ambiguous.
 */
#include "domain/observation/peer_send_link.h"

#include "core/text/regex.h"
#include "domain/observation/tmux_injection_extractor.h"

namespace vessa {

std::vector<PeerSendTargetRef> peerSendTargets(std::string_view command, std::string_view ownTmuxName) {
  // Cuts "vc-1:0.1" to "vc-1", the form extracted targets have; without a colon, find gives npos
  // and the name stays whole.
  const std::string_view own = ownTmuxName.substr(0, ownTmuxName.find(':'));
  std::vector<PeerSendTargetRef> targets;
  for (TmuxInjection& injection : extractTmuxInjections(command)) {
    if (injection.target == own) continue;
    targets.push_back({std::move(injection.target), std::move(injection.text)});
  }
  return targets;
}

std::optional<AgentSessionRef> resolvePeerSendTarget(std::string_view tmuxName,
                                                     const std::map<std::string, AgentSessionRef>& sessionsByTmuxName,
                                                     const std::vector<AgentSessionRef>& hostSessions) {
  static const Regex canonical("^vc-([a-fA-F0-9]{8})$");
  if (const auto found = canonical.match(tmuxName)) {
    const std::string_view prefix = *found->group(1);
    std::optional<AgentSessionRef> match;
    for (const AgentSessionRef& session : hostSessions) {
      if (!session.id.starts_with(prefix)) continue;
      // A second session with the same prefix makes the owner ambiguous, so neither is picked.
      if (match) return std::nullopt;
      match = session;
    }
    return match;
  }
  const auto owner = sessionsByTmuxName.find(std::string(tmuxName));
  if (owner == sessionsByTmuxName.end()) return std::nullopt;
  return owner->second;
}

}  // namespace vessa
