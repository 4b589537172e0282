#pragma once

// What the peer chips show and when they open: the chip above a prompt
// another session sent, the chip under a call that typed into another
// session, and the colour of a peer prompt's accent bar.

#include <optional>
#include <string>

#include "core/async/async_value.h"
#include "domain/agent_cli/agent_brand.h"
#include "domain/chat/chat_models.h"
#include "domain/observation/peer_send_link.h"
#include "state/chat/peer_session_lookup.h"
#include "theme/color_scheme.h"

namespace vessa {

class AppLocalizations;

// Codex secondary; Claude or no brand tertiary (secondary in a scheme
// without one); every other brand primary.
Argb peerAccentColor(const ColorScheme& scheme, std::optional<AgentBrand> brand);

// The origin is only what the prompt claims: it names a session to show
// and to open, never a sender to trust.
bool peerOriginIsTmux(const PeerMessageOrigin& origin);
// A process id, or a sender session id that is not blank.
bool peerOriginHasTarget(const PeerMessageOrigin& origin);
// The catalog entry naming the sender; none unless its agent is known and
// its session id is not blank.
std::optional<PeerSenderKey> peerSenderTitleKey(const PeerMessageOrigin& origin, const std::string& hostId);
// The loaded title, trimmed; none while loading, on error or when blank.
std::optional<std::string> peerSenderTitle(const AsyncValue<std::optional<std::string>>& loaded);
// A tmux sender as its brand (and title once known); anything else by the
// origin's own name.
std::string peerOriginLabel(const PeerMessageOrigin& origin, const std::optional<std::string>& senderTitle,
                            const AppLocalizations& texts);

struct PeerOriginChipFace {
  // "From " and the label.
  std::string text;
  // The agent whose brand icon leads the chip; none for the generic glyph.
  std::optional<AgentKind> brandAgent;
  bool canOpen = false;
  // "via tmux" for the tmux channel, as the tooltip and the line below.
  std::optional<std::string> viaTmux;
  // The sender's mode, trimmed, beside the chip.
  std::optional<std::string> mode;
  bool operator==(const PeerOriginChipFace&) const = default;
};
PeerOriginChipFace peerOriginChipFace(const PeerMessageOrigin& origin, const std::optional<std::string>& senderTitle,
                                      bool busy, const AppLocalizations& texts);

// The target's brand label, and " · " with its title when that is not blank.
std::string peerSendChipLabel(const PeerSendTarget& target, const AppLocalizations& texts);

struct PeerSendChipFace {
  // "Sent to " and the label.
  std::string text;
  // The tmux target the agent addressed.
  std::string tooltip;
  bool canOpen = false;
  bool operator==(const PeerSendChipFace&) const = default;
};
PeerSendChipFace peerSendChipFace(const PeerSendTarget& target, bool busy, const AppLocalizations& texts);

// The openers' answer with a raised error taken as false.
Task<bool> openPeerOriginOrFalse(std::shared_ptr<const PeerSessionOpener> opener, std::string hostId,
                                 PeerMessageOrigin origin);
Task<bool> openPeerTargetOrFalse(std::shared_ptr<const PeerSessionByIdOpener> opener, std::string hostId,
                                 PeerSendTarget target);

}  // namespace vessa
