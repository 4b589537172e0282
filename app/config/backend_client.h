#pragma once

#include <memory>
#include <optional>
#include <string>

#include "core/future.h"
#include "core/json.h"
#include "core/stream.h"
#include "core/task.h"

namespace vessa {

// The signed-in session of the hosted backend.
struct AuthSession {
  std::string userId;
  std::string accessToken;
  friend bool operator==(const AuthSession&, const AuthSession&) = default;
};

enum class AuthChangeEvent { initialSession, signedIn, signedOut, tokenRefreshed, userUpdated };

struct AuthState {
  AuthChangeEvent event = AuthChangeEvent::initialSession;
  std::optional<AuthSession> session;
};

// The hosted backend client as the rest of the application sees it. Main
// loop only.
class BackendClient {
 public:
  virtual ~BackendClient() = default;

  virtual std::optional<AuthSession> currentSession() const = 0;
  // Broadcast; every change of the session after the client started.
  virtual Stream<AuthState> authStateChanges() = 0;
  // Calls a backend function with named parameters; fails with the backend's
  // error.
  virtual Task<Json> rpc(std::string function, Json params) = 0;
};

// Starts the backend client once per process and returns at once.
void startSupabase();

// Completes with the client once it has started; every use of the backend
// waits for it.
Future<std::shared_ptr<BackendClient>> supabaseReady();

// The started client, or null before start-up completed.
std::shared_ptr<BackendClient> supabaseClientOrNull();

// Tests run against a client of their own; null puts back the state of a
// process that has not started the client.
void setBackendClientForTest(std::shared_ptr<BackendClient> client);

}  // namespace vessa
