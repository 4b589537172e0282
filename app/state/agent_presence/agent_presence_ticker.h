#pragma once

#include <functional>
#include <optional>

#include "core/async/clock.h"
#include "core/async/timer.h"
#include "domain/session_list/agent_presence.h"

namespace vessa {

// Keeps the presence row's elapsed and "ago" texts current: a tick every
// second while the agent works, every 30 seconds otherwise. A new presence
// re-arms the timer only when it starts or stops working, so changes among
// the resting kinds keep the 30 s rhythm.
class AgentPresenceTicker {
 public:
  static Duration intervalFor(AgentPresenceKind kind);

  // Arms the timer for `presence`; `tick` runs on each firing.
  void start(const AgentPresence& presence, std::function<void()> tick);
  void update(const AgentPresence& presence);
  void stop();
  // The running timer's interval, none while stopped.
  std::optional<Duration> interval() const;

 private:
  void arm(AgentPresenceKind kind);

  std::function<void()> tick_;
  std::optional<AgentPresenceKind> kind_;
  Duration interval_{0};
  Timer timer_;
};

}  // namespace vessa
