#include "state/timeline/timeline_banner_texts.h"

#include "l10n/gen/app_localizations.h"

namespace vessa {

ChatCacheStatus chatCacheStatusFor(bool, bool, std::optional<ConnPhase>) { return ChatCacheStatus::verified; }
std::optional<std::string> chatCacheStatusText(const AppLocalizations&, ChatCacheStatus) { return std::nullopt; }
CenteredHintFace centeredHintFace(const AppLocalizations&, CenteredHintSituation) { return {}; }

}  // namespace vessa
