/*
 * Runs one periodic timer whose pace follows the agent's kind: start arms it, update re-arms it
 * only when work begins or ends, and stop cancels it and clears the kind.
 */
#include "state/agent_presence/agent_presence_ticker.h"

namespace vessa {

Duration AgentPresenceTicker::intervalFor(AgentPresenceKind kind) {
  return kind == AgentPresenceKind::working ? Duration(seconds(1)) : Duration(seconds(30));
}

void AgentPresenceTicker::start(const AgentPresence& presence, std::function<void()> tick) {
  tick_ = std::move(tick);
  arm(presence.presenceKind);
}

void AgentPresenceTicker::update(const AgentPresence& presence) {
  // No kind is held before start and after stop, so a late presence cannot bring the timer back.
  if (!kind_) return;
  const bool wasWorking = *kind_ == AgentPresenceKind::working;
  const bool working = presence.presenceKind == AgentPresenceKind::working;
  kind_ = presence.presenceKind;
  // Re-arming between resting kinds would restart the 30 s wait each time.
  if (wasWorking != working) arm(presence.presenceKind);
}

void AgentPresenceTicker::stop() {
  timer_.cancel();
  kind_.reset();
}

std::optional<Duration> AgentPresenceTicker::interval() const {
  if (!timer_.isActive()) return std::nullopt;
  return interval_;
}

void AgentPresenceTicker::arm(AgentPresenceKind kind) {
  kind_ = kind;
  interval_ = intervalFor(kind);
  timer_ = Timer::periodic(interval_, [this] {
    if (tick_) tick_();
  });
}

}  // namespace vessa
