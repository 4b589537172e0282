/*
 * Takes a bubble's text and its tooltip from the same `expanded` flag, so the two agree: full
 * timestamp when expanded, time of day otherwise.
 */
#include "state/chat_bubbles/bubble_time_meta.h"

#include "l10n/gen/app_localizations.h"
#include "state/timeline/chat_time_format.h"

namespace vessa {

BubbleTimeMetaFace bubbleTimeMetaFace(const Instant& time, bool expanded, const AppLocalizations& texts) {
  BubbleTimeMetaFace face;
  face.text = expanded ? formatChatFullTimestamp(time, texts) : formatChatTimeOfDay(time, texts);
  face.tooltip = std::string(expanded ? texts.chatFullTimestampSelectShow() : texts.chatCompactTimestampSelectShow());
  return face;
}

}  // namespace vessa
