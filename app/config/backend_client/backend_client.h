#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "core/text/json.h"
#include "core/async/stream.h"
#include "core/async/task.h"

namespace vessa {

class RealtimeClient;

// The signed-in session of the hosted backend.
struct AuthSession {
  std::string userId;
  std::string accessToken;
  std::optional<std::string> email;
  // The account's attributes the backend sets and the app only reads (an
  // object; empty when the backend sent none).
  Json appMetadata = Json::object();
  friend bool operator==(const AuthSession&, const AuthSession&) = default;
};

enum class AuthChangeEvent { initialSession, signedIn, signedOut, tokenRefreshed, userUpdated };

struct AuthState {
  AuthChangeEvent event = AuthChangeEvent::initialSession;
  std::optional<AuthSession> session;
};

enum class SignOutScope { local, global, others };

// An edge function's answer; the caller decides what a non-2xx status means.
struct FunctionResponse {
  int status = 0;
  // Null for an empty body; a JSON string when the body is not JSON.
  Json body;
};

// A read of one REST table. Each filter is a query parameter as the REST
// dialect has it: a column and "op.value" ("updated_at", "lte.2026-..."), or
// "or" and a parenthesised list. Every name and value is URL-encoded whole.
struct TableSelect {
  std::string table;
  // Empty: every column.
  std::vector<std::string> columns;
  std::vector<std::pair<std::string, std::string>> filters;
  // Terms such as "updated_at.asc.nullslast".
  std::vector<std::string> order;
  std::optional<std::int64_t> limit;
};

// An update of the rows of one REST table that the filters pick (filters as
// in TableSelect); only the columns of `values` change.
struct TableUpdate {
  std::string table;
  std::vector<std::pair<std::string, std::string>> filters;
  // A JSON object of column values.
  Json values;
  // The columns of each updated row sent back; empty: every column.
  std::vector<std::string> returning;
};

// An insert of rows that merges a row whose `onConflict` columns match an
// existing one: only the columns a row sends are updated.
struct TableUpsert {
  std::string table;
  // One row as a JSON object, or an array of them.
  Json rows;
  std::vector<std::string> onConflict;
  // The columns of each written row sent back; empty: every column.
  std::vector<std::string> returning;
  // A row whose key exists is left as it is and not sent back.
  bool ignoreDuplicates = false;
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
  // The rows the signed-in user may read, as a JSON array; fails with the
  // backend's error.
  virtual Task<Json> selectRows(TableSelect select);
  // The rows written, as a JSON array; fail with the backend's error.
  virtual Task<Json> updateRows(TableUpdate update);
  virtual Task<Json> upsertRows(TableUpsert upsert);

  // The auth operations and edge functions. A client that cannot reach an
  // auth service fails each with StateError.
  //
  // Mails a one-time code; the PKCE verifier is kept for the verification.
  virtual Task<void> signInWithOtp(std::string email, bool createUser);
  virtual Task<AuthSession> verifyOtp(std::string email, std::string token);
  // The token hash of a magic link.
  virtual Task<AuthSession> verifyOtpTokenHash(std::string tokenHash);
  virtual Task<AuthSession> signInWithPassword(std::string email, std::string password);
  // Mails a confirmation code to the signed-in user.
  virtual Task<void> reauthenticate();
  // The device forgets the session first; what the backend answers then does
  // not matter.
  virtual Task<void> signOut(SignOutScope scope);
  virtual Task<FunctionResponse> invokeFunction(std::string name, Json body);
  // The realtime channels; StateError for a client without them.
  virtual RealtimeClient& realtime();
};

}  // namespace vessa
