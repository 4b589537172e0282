/*
 * Reduces what is known about a session to one presence by a chain of early returns, so the order
 * of the checks is the priority. Lost contact comes first, then an open question, then a stopped
 * agent, then the live turn, and last the catalog's activity.
 */
#include "domain/session_list/agent_presence.h"

namespace vessa {
namespace {

// The working clock shows whole seconds; a start with a fraction would make
// it tick at a different moment than the pane's own counter.
Instant wholeSecondBefore(Instant now, ChatDuration elapsed) {
  const std::int64_t micros = (now - elapsed).microsecondsSinceEpoch();
  // Integer division rounds toward zero, so negative times are shifted first to round down.
  // 1500000 gives 1, and -1 gives -1, not 0.
  const std::int64_t floored = micros >= 0 ? micros / 1'000'000 : (micros - 999'999) / 1'000'000;
  return Instant::fromMicrosecondsSinceEpoch(floored * 1'000'000, now.isUtc());
}

bool queuedRecently(const SessionActivity& activity, Instant now) {
  if (activity.reason != "Queuing" || !activity.at) return false;
  const auto age = now - *activity.at;
  // A prompt time ahead of `now` gives a negative age and does not count as recent.
  return age >= ChatDuration::zero() && age < kPresenceQueuingWindow;
}

}  // namespace

AgentPresence resolveAgentPresence(const SessionActivity& activity, bool connected, bool hasPromptMenu,
                                   std::optional<Instant> lastObservedAt, Instant now,
                                   AgentRuntimeStatus runtimeStatus, const std::optional<AgentTurnState>& liveTurn) {
  // A missing observation time is not taken as stale; with a connection, the checks go on.
  if (!connected || (lastObservedAt && now - *lastObservedAt > kPresencePaneStaleAfter)) {
    return {.presenceKind = AgentPresenceKind::disconnected, .paneObservedAt = lastObservedAt};
  }
  if (hasPromptMenu) return {.presenceKind = AgentPresenceKind::needsInput};
  if (runtimeStatus == AgentRuntimeStatus::stopped) return {.presenceKind = AgentPresenceKind::stopped};
  const std::optional<Instant> since = activity.anchorAt;
  if (liveTurn && liveTurn->phase == AgentTurnPhase::working) {
    return {.presenceKind = AgentPresenceKind::working,
            .activityLabel = liveTurn->activity,
            .activeSince = liveTurn->elapsed ? std::optional(wholeSecondBefore(now, *liveTurn->elapsed)) : since,
            .fromLiveTurn = true};
  }
  if (liveTurn) {
    // A live turn that is not working still shows as working while a queued prompt is less than
    // ten seconds old.
    if (queuedRecently(activity, now)) {
      return {.presenceKind = AgentPresenceKind::working,
              .activityLabel = "Queuing",
              .activeSince = since ? since : activity.at};
    }
    return {.presenceKind = AgentPresenceKind::idle,
            .activeSince = activity.at,
            .doneText = liveTurn->doneText,
            .fromLiveTurn = true};
  }
  if (activity.state == SessionActivityState::working) {
    return {.presenceKind = AgentPresenceKind::working, .activityLabel = activity.reason, .activeSince = since};
  }
  return {.presenceKind = AgentPresenceKind::idle,
          .activityLabel = activity.state == SessionActivityState::error ? activity.reason : std::nullopt,
          .activeSince = activity.at};
}

}  // namespace vessa
