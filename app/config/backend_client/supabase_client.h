#pragma once

// The application's own client of the hosted backend: the auth session with
// its storage and refresh, backend functions (rpc) and edge functions, all
// over the routed HTTP client. Main loop only.

#include <cstdint>
#include <memory>
#include <optional>
#include <string>

#include "config/backend_client/backend_client.h"
#include "config/backend_client/realtime_client.h"
#include "config/backend_client/session_storage.h"
#include "core/base/errors.h"

namespace vessa {

class HttpClient;

namespace detail {
struct SupabaseClientState;
}

struct SupabaseClientConfig {
  // Without a trailing slash, e.g. "https://abcd.example.co".
  std::string projectUrl;
  std::string publishableKey;
  // Opens the realtime socket; the routed one in the application, a plain
  // socket to the project when none is given.
  RealtimeClient::Transport realtimeTransport;
};

// The auth service refused a request; `message` is the server's "msg".
class AuthApiError : public AppError {
 public:
  AuthApiError(int status, std::string errorCode, std::string message);
  std::string_view kind() const noexcept override { return "auth-api"; }
  int status() const noexcept { return status_; }
  const std::string& errorCode() const noexcept { return errorCode_; }

 protected:
  std::string_view prefix() const noexcept override { return "AuthApiError"; }

 private:
  int status_;
  std::string errorCode_;
};

// A backend function or the REST layer refused a request.
class BackendApiError : public AppError {
 public:
  BackendApiError(int status, std::string code, std::string message, std::optional<std::string> details,
                  std::optional<std::string> hint, std::string errorCode = {});
  std::string_view kind() const noexcept override { return "backend-api"; }
  int status() const noexcept { return status_; }
  // The SQLSTATE or the REST layer's code.
  const std::string& code() const noexcept { return code_; }
  // The name of a refusal the client acts on (backend_refusal.h); empty when
  // the server sent none.
  const std::string& errorCode() const noexcept { return errorCode_; }
  const std::optional<std::string>& details() const noexcept { return details_; }
  const std::optional<std::string>& hint() const noexcept { return hint_; }

 protected:
  std::string_view prefix() const noexcept override { return "BackendApiError"; }

 private:
  int status_;
  std::string code_;
  std::optional<std::string> details_;
  std::optional<std::string> hint_;
  std::string errorCode_;
};

class SupabaseClient final : public BackendClient {
 public:
  // Refreshes this long before the access token expires, and at start when
  // less than this is left.
  static constexpr Duration kRefreshMargin = seconds(60);
  // After a refresh that did not reach the backend.
  static constexpr Duration kRefreshRetryDelay = seconds(10);

  SupabaseClient(SupabaseClientConfig config, std::shared_ptr<HttpClient> http, SupabaseAuthStorageOptions auth);
  ~SupabaseClient() override;
  SupabaseClient(const SupabaseClient&) = delete;
  SupabaseClient& operator=(const SupabaseClient&) = delete;

  std::optional<AuthSession> currentSession() const override;
  Stream<AuthState> authStateChanges() override;
  Task<Json> rpc(std::string function, Json params) override;
  Task<Json> selectRows(TableSelect select) override;
  // Ask for the written rows back; an update needs at least one filter.
  Task<Json> updateRows(TableUpdate update) override;
  // Merges duplicates of the conflict columns.
  Task<Json> upsertRows(TableUpsert upsert) override;
  // Authorised with the current session's token, handed a new one whenever
  // the session changes.
  RealtimeClient& realtime() override;

  // Restores the persisted session (refreshing it when it is about to
  // expire) and emits initialSession. Call once, after listening.
  Task<void> initialize();

  Task<void> signInWithOtp(std::string email, bool createUser) override;
  Task<AuthSession> verifyOtp(std::string email, std::string token) override;
  Task<AuthSession> verifyOtpTokenHash(std::string tokenHash) override;
  Task<AuthSession> signInWithPassword(std::string email, std::string password) override;
  Task<void> reauthenticate() override;
  Task<void> signOut(SignOutScope scope = SignOutScope::local) override;
  // StateError without a session; the backend's refusal drops the session.
  Task<AuthSession> refreshSession();

  Task<FunctionResponse> invokeFunction(std::string name, Json body) override;

  // The refresh token and the expiry (seconds since the epoch) of the
  // current session.
  std::optional<std::string> refreshToken() const;
  std::optional<std::int64_t> expiresAt() const;

 private:
  std::shared_ptr<detail::SupabaseClientState> state_;
};

}  // namespace vessa
