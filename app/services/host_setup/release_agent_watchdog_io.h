#pragma once

// Keeps the release agent session of a development machine running: where
// the product's release checkout is found, its own session script is asked
// once per start to make sure the session is alive.

#include <functional>
#include <optional>
#include <string>

#include "core/async/clock.h"
#include "core/async/task.h"

namespace vessa {

class ReleaseAgentWatchdog {
 public:
  using EnvironmentLookup = std::function<std::optional<std::string>(const std::string& name)>;

  explicit ReleaseAgentWatchdog(EnvironmentLookup environment, Duration delay = seconds(20),
                                Duration limit = seconds(90));

  // Runs the check once; later calls return at once. Never fails.
  Task<void> ensureAlive();

  // The checkout whose session script exists, or nothing.
  std::optional<std::string> findRepository() const;

 private:
  EnvironmentLookup environment_;
  Duration delay_;
  Duration limit_;
  bool ran_ = false;
};

// The process's one watchdog over the real environment.
Task<void> ensureReleaseAgentAlive();

// Called by the entry after the first frame. Only a build configured with
// the developer option starts the watchdog: an environment variable or a
// folder in the home decides which script it runs.
void startReleaseAgentWatchdog();

}  // namespace vessa
