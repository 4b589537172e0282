#pragma once

// What the timeline's banners and centred hints say, decided without GTK.

#include <optional>
#include <string>

#include "services/connection/conn_state.h"
#include "state/timeline/timeline_items.h"

namespace vessa {

class AppLocalizations;

// Verified data, or no cache check running, needs no banner; an unreachable
// host says the copy is cached.
ChatCacheStatus chatCacheStatusFor(bool cacheCheckRunning, bool dataVerified, std::optional<ConnPhase> phase);
// None for verified.
std::optional<std::string> chatCacheStatusText(const AppLocalizations& texts, ChatCacheStatus status);

enum class CenteredHintSituation { noAgentSessions, sessionsFailed, chatFailed, noMessages };

struct CenteredHintFace {
  std::string text;
  bool offersRetry = false;

  bool operator==(const CenteredHintFace&) const = default;
};

CenteredHintFace centeredHintFace(const AppLocalizations& texts, CenteredHintSituation situation);

}  // namespace vessa
