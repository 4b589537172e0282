#include "state/settings_pane/sessions_detail_model.h"

#include "domain/kit/relative_time.h"
#include "l10n/gen/app_localizations.h"

namespace vessa {

std::string lastCleanupText(const AppLocalizations& texts, const SessionReapStatus& status, Instant now) {
  if (!status.lastReapAt) return std::string(texts.profileNoSessionsCleanedUp());
  const int count = status.lastReapedCount.value_or(0);
  // The line ends in " ago": a cleanup under a minute old reads "1m ago",
  // never "now ago".
  std::string age = relativeTime(status.lastReapAt, now);
  if (age == "now") age = relativeTime(*status.lastReapAt - std::chrono::minutes(1), now);
  return texts.profileLastCleanupAgo(count, count == 1 ? "session" : "sessions", age);
}

SessionsDetailModel sessionsDetailModel(const AppLocalizations& texts, const SessionsDetailInputs& inputs) {
  SessionsDetailModel model;
  model.revealSwitchOn = inputs.hiddenRevealed;
  model.hiddenCountShown = inputs.hiddenRevealed;
  if (inputs.hiddenRevealed) {
    model.hiddenCountText = texts.profileHiddenSessionCount(inputs.hiddenCount);
    model.unhideAllEnabled = inputs.hiddenCount > 0;
  }
  model.autoCleanupSwitchOn = inputs.autoCleanupEnabled;
  model.lastCleanupText = lastCleanupText(texts, inputs.reap, inputs.now);
  model.cleanUpLabel = inputs.checking ? std::string(texts.profileChecking()) : std::string(texts.profileCleanUpNow());
  model.cleanUpEnabled = !inputs.checking && !inputs.reap.running;
  return model;
}

}  // namespace vessa
