#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <utility>

#include "core/async/task_local.h"

namespace vessa {

// Why a connection attempt was made and after what wait, bound to the
// attempt's asynchronous work so that the telemetry of the attempt can read
// it without the connection code passing it along.
struct ConnectionRetryContext {
  // "user", "backoff", "policy_cooldown" and the other retry words.
  std::optional<std::string> source;
  std::int64_t delayMs = 0;
  // This attempt starts a new retry series.
  bool newSeries = false;
  // The reconnect policy has already made 50 or more attempts.
  bool longRun = false;

  bool operator==(const ConnectionRetryContext&) const = default;

  // Runs `body` with `context` bound; tasks it starts keep it.
  template <class Body>
  static decltype(auto) run(ConnectionRetryContext context, Body&& body) {
    return slot().run(std::move(context), std::forward<Body>(body));
  }
  // The context bound to the work running now, if any.
  static std::optional<ConnectionRetryContext> current() { return slot().get(); }

 private:
  static const TaskLocal<ConnectionRetryContext>& slot();
};

}  // namespace vessa
