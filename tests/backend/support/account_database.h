#pragma once

// The hosted backend's database for a test: a fresh database of the shared
// PostgreSQL server with the auth stand-in, the migrations and the gateway's
// test functions applied, and requests to it as a signed-in user.

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "backend/support/postgres_server.h"
#include "core/text/json.h"

namespace vessa::backend_test {

// A signed-in user of the database: the claims of their access token.
struct DatabaseUser {
  std::string id;
  std::string email;
  std::string sessionId;
};

// A request's answer as the gateway gives it.
struct GatewayReply {
  int status = 0;
  Json body;
  // How long a database function ran, for the benchmarks; 0 for the rest.
  std::int64_t functionMicros = 0;
  bool ok() const { return status >= 200 && status < 300; }
};

class AccountDatabase {
 public:
  // One server for the whole test program, started on first use; each
  // database is a copy of one migrated template. Throws when PostgreSQL is
  // missing or a migration fails.
  AccountDatabase();
  ~AccountDatabase();
  AccountDatabase(const AccountDatabase&) = delete;
  AccountDatabase& operator=(const AccountDatabase&) = delete;

  // Whether PostgreSQL 15 is installed here; the tests skip without it.
  static bool available();

  // A new user of the auth service, signed in once.
  DatabaseUser signUp(const std::string& email);
  // Another session of the same user, as a second sign-in makes.
  DatabaseUser signInAgain(const DatabaseUser& user);
  // Ends the session, as a sign-out does.
  void signOut(const DatabaseUser& user);
  // A reauthentication code, as the auth service mails one.
  void mailReauthenticationCode(const DatabaseUser& user, const std::string& code);

  // POST /rest/v1/rpc/<name> as the user.
  GatewayReply rpc(const DatabaseUser& as, const std::string& name, const Json& params);
  // GET /rest/v1/<table>?select=* as the user.
  GatewayReply read(const DatabaseUser& as, const std::string& table);
  // POST /rest/v1/<table> with merge-duplicates: an object or a list.
  GatewayReply upsert(const DatabaseUser& as, const std::string& table, const Json& rows);
  // PATCH /rest/v1/<table>?<column>=eq.<value>... as the user.
  GatewayReply patch(const DatabaseUser& as, const std::string& table, const Json& match, const Json& values);
  // DELETE /rest/v1/<table>?<column>=eq.<value>... as the user.
  GatewayReply remove(const DatabaseUser& as, const std::string& table, const Json& match);

  // A statement as the user (the role "authenticated" with their claims), or
  // with none as the role "anon"; psql's result, a refusal failing it.
  PsqlResult attempt(const std::optional<DatabaseUser>& as, const std::string& sql);

  // A query as the database's owner, past every policy: its single value as
  // JSON (write it to answer jsonb).
  Json query(const std::string& sql);

  const std::string& name() const { return name_; }
  // The change notices the last request's commit sent: {topic, event,
  // payload} each, in order.
  const std::vector<Json>& notices() const { return notices_; }

 private:
  GatewayReply request(const DatabaseUser& as, const std::string& call, const PsqlVariables& variables);

  std::string name_;
  std::vector<Json> notices_;
};

}  // namespace vessa::backend_test
