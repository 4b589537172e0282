/*
 * Classifies push failures: the exception_ptr forms look for a BackendApiError and pass it to the
 * reference forms, which hand its message and details to the two-string overloads that decide.
 */
#include "state/browser/browser_record_errors.h"

#include "config/backend_client/supabase_client.h"
#include "core/base/errors.h"
#include "services/browser/browser_record_seals.h"

namespace vessa {

bool isBrowserNavigationConflict(const BackendApiError& error) {
  return isBrowserNavigationConflict(error.message(), error.details());
}

bool isPinnedLinkConflict(const BackendApiError& error) {
  return isPinnedLinkConflict(error.message(), error.details());
}

bool isBrowserNavigationConflict(const std::exception_ptr& error) {
  const auto* backend = errorAs<BackendApiError>(error);
  // The null test must come first; any other kind of failure is no conflict.
  return backend != nullptr && isBrowserNavigationConflict(*backend);
}

bool isPinnedLinkConflict(const std::exception_ptr& error) {
  const auto* backend = errorAs<BackendApiError>(error);
  return backend != nullptr && isPinnedLinkConflict(*backend);
}

// Returns an owned string, so the text outlives the exception.
std::string syncErrorText(const std::exception_ptr& error) {
  const auto* backend = errorAs<BackendApiError>(error);
  // An empty message would read as no error on the row.
  if (backend == nullptr || backend->message().empty()) return std::string(kBrowserRecordSyncFailed);
  return backend->message();
}

}  // namespace vessa
