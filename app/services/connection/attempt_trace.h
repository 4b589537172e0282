#pragma once

#include <memory>
#include <optional>
#include <string>
#include <utility>

#include "core/text/json.h"
#include "core/async/task_local.h"

namespace vessa {

// Phase timings of one connection attempt, carried by the attempt's
// asynchronous context so that every diagnostics event recorded inside it
// carries them.
class ConnectionAttemptTrace {
 public:
  // The trace of the attempt the caller runs in, if any.
  static std::shared_ptr<ConnectionAttemptTrace> current();
  template <class Body>
  static decltype(auto) run(std::shared_ptr<ConnectionAttemptTrace> trace, Body&& body) {
    return slot().run(std::move(trace), std::forward<Body>(body));
  }

  void recordPhase(const std::string& phase, std::int64_t milliseconds);
  void markFailed(std::string phase);
  void markSuspended() { suspended_ = true; }

  const std::optional<std::string>& failurePhase() const { return failurePhase_; }
  // One key per phase (milliseconds), "failure_phase" when a phase failed,
  // and "suspended_during_attempt".
  Json fields() const;

 private:
  static const TaskLocal<std::shared_ptr<ConnectionAttemptTrace>>& slot();

  Json phases_ = Json::object();
  std::optional<std::string> failurePhase_;
  bool suspended_ = false;
};

}  // namespace vessa
