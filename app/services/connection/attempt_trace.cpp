#include "services/connection/attempt_trace.h"

namespace vessa {

const TaskLocal<std::shared_ptr<ConnectionAttemptTrace>>& ConnectionAttemptTrace::slot() {
  static const TaskLocal<std::shared_ptr<ConnectionAttemptTrace>> local;
  return local;
}

std::shared_ptr<ConnectionAttemptTrace> ConnectionAttemptTrace::current() { return slot().get().value_or(nullptr); }

void ConnectionAttemptTrace::recordPhase(const std::string& phase, std::int64_t milliseconds) {
  phases_[phase] = milliseconds;
}

void ConnectionAttemptTrace::markFailed(std::string phase) { failurePhase_ = std::move(phase); }

Json ConnectionAttemptTrace::fields() const {
  Json fields = phases_;
  if (failurePhase_) fields["failure_phase"] = *failurePhase_;
  fields["suspended_during_attempt"] = suspended_;
  return fields;
}

}  // namespace vessa
