/*
 * Turns a sync failure into log text, such as "BackendApiError: HTTP 409 (23505)"; without a code
 * the parentheses are left out.
 */
#include "state/sync/downlink_log.h"

#include "config/backend_client/supabase_client.h"
#include "core/base/errors.h"

namespace vessa {

std::string downlinkErrorText(const std::exception_ptr& error) {
  if (const auto* refused = errorAs<BackendApiError>(error)) {
    std::string text = "BackendApiError: HTTP " + std::to_string(refused->status());
    if (!refused->code().empty()) text += " (" + refused->code() + ")";
    return text;
  }
  return describeError(error);
}

}  // namespace vessa
