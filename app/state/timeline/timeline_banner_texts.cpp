/*
 * Maps connection and loading situations to a status or hint, then to localized text. The status
 * is decided first by chatCacheStatusFor, and chatCacheStatusText words it, with no text when
 * there is nothing to announce.
 */
#include "state/timeline/timeline_banner_texts.h"

#include "l10n/gen/app_localizations.h"

namespace vessa {

ChatCacheStatus chatCacheStatusFor(bool cacheCheckRunning, bool dataVerified, std::optional<ConnPhase> phase) {
  if (!cacheCheckRunning || dataVerified) return ChatCacheStatus::verified;
  // An absent phase equals none of these, so a running check without a known connection state
  // reads as checking.
  if (phase == ConnPhase::reconnecting || phase == ConnPhase::gaveUp || phase == ConnPhase::policyBlocked) {
    return ChatCacheStatus::offlineCached;
  }
  return ChatCacheStatus::checking;
}

std::optional<std::string> chatCacheStatusText(const AppLocalizations& texts, ChatCacheStatus status) {
  switch (status) {
    case ChatCacheStatus::checking:
      return std::string(texts.chatCheckingUpdates());
    case ChatCacheStatus::offlineCached:
      return std::string(texts.chatOfflineCachedCopy());
    case ChatCacheStatus::verified:
      break;
  }
  return std::nullopt;
}

CenteredHintFace centeredHintFace(const AppLocalizations& texts, CenteredHintSituation situation) {
  switch (situation) {
    case CenteredHintSituation::noAgentSessions:
      return {std::string(texts.chatNoAgentSessionsProject()), true};
    case CenteredHintSituation::sessionsFailed:
      return {std::string(texts.chatCouldNotFindSessions()), true};
    case CenteredHintSituation::chatFailed:
      return {std::string(texts.chatCouldNotLoadSession()), true};
    case CenteredHintSituation::noMessages:
      // The empty chat leaves the switch for the final return, the one face without a retry: there
      // is no failure to repeat.
      break;
  }
  return {std::string(texts.chatNoMessagesYetType()), false};
}

}  // namespace vessa
