/*
 * Keeps the single task-local slot that run() binds and current() reads.
 */
#include "domain/diagnostics/connection_retry_context.h"

namespace vessa {

const TaskLocal<ConnectionRetryContext>& ConnectionRetryContext::slot() {
  static const TaskLocal<ConnectionRetryContext> local;
  return local;
}

}  // namespace vessa
