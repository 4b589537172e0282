/*
 * Folds the three ways a request can end into one value, so the caller reads fields instead of
 * catching errors.
 */
#include "state/auth/reauthentication_code.h"

#include "config/backend_client/backend_client.h"
#include "config/backend_client/supabase_runtime.h"
#include "state/backend_client/backend_client_provider.h"

namespace vessa {

Task<ReauthenticationCodeRequest> requestReauthenticationCode(Ref ref) {
  ReauthenticationCodeRequest outcome;
  try {
    const std::shared_ptr<BackendClient> client = co_await ref.read(backendClientProvider)->ready();
    // Without a session there is nobody to mail, so both `sent` and `failure` stay unset.
    if (!client->currentSession()) {
      outcome.signedOut = true;
      co_return outcome;
    }
    co_await client->reauthenticate();
    outcome.sent = true;
  } catch (...) {
    outcome.failure = std::current_exception();
  }
  co_return outcome;
}

}  // namespace vessa
