/*
 * Builds the row for a running compaction, or none once the run is too old or no longer confirmed;
 * one elapsed time feeds both label and percentage.
 */
#include "state/chat_bubbles/compacting_indicator_model.h"

#include <chrono>

#include "l10n/gen/app_localizations.h"

namespace vessa {

std::optional<CompactingIndicatorFace> compactingIndicatorFace(const CompactionInProgress& run, bool showProgress,
                                                               Instant now, const std::optional<Instant>& lastSeen,
                                                               const AppLocalizations& texts) {
  using std::chrono::seconds;
  ChatDuration elapsed = now - run.startedAt;
  // Both limits are inclusive: exactly 600 seconds elapsed, or 10 since last seen, still shows.
  if (elapsed > seconds(600) || !lastSeen || now - *lastSeen > seconds(10)) return std::nullopt;
  // A start later than `now` counts as zero rather than a negative time.
  if (elapsed < ChatDuration::zero()) elapsed = ChatDuration::zero();
  CompactingIndicatorFace face;
  auto label = run.trigger == CompactionTrigger::automatic ? texts.chatCompactingAuto() : texts.chatCompacting();
  face.text = std::string(label) + " (" + formatCompactionElapsed(elapsed) + ")…";
  if (showProgress) face.percent = compactionProgressPercent(elapsed);
  return face;
}

}  // namespace vessa
