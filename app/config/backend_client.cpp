#include "config/backend_client.h"

#include "core/errors.h"

namespace vessa {
namespace {

// Until the backend is configured for this build there is no account to sign
// in to: no session, no auth changes, and every call fails plainly.
class UnconfiguredBackendClient final : public BackendClient {
 public:
  std::optional<AuthSession> currentSession() const override { return std::nullopt; }
  Stream<AuthState> authStateChanges() override { return changes_.stream(); }
  Task<Json> rpc(std::string function, Json) override {
    throw StateError("hosted backend is not configured; cannot call " + function);
    co_return Json();
  }

 private:
  StreamController<AuthState> changes_ = StreamController<AuthState>::broadcast();
};

struct BackendState {
  Completer<std::shared_ptr<BackendClient>> ready;
  std::shared_ptr<BackendClient> client;
  bool started = false;
};

BackendState& state() {
  static BackendState backend;
  return backend;
}

}  // namespace

void startSupabase() {
  auto& backend = state();
  if (backend.started) return;
  backend.started = true;
  backend.client = std::make_shared<UnconfiguredBackendClient>();
  backend.ready.complete(backend.client);
}

Future<std::shared_ptr<BackendClient>> supabaseReady() { return state().ready.future(); }

std::shared_ptr<BackendClient> supabaseClientOrNull() { return state().client; }

void setBackendClientForTest(std::shared_ptr<BackendClient> client) {
  auto& backend = state();
  backend = BackendState{};
  if (client) {
    backend.started = true;
    backend.client = client;
    backend.ready.complete(std::move(client));
  }
}

}  // namespace vessa
