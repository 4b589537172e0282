/*
 * Gives each test its own database, copied from a template migrated once per process, and stands
 * in for the HTTP gateway by running psql scripts. The public request methods just build a call
 * expression and its psql variables; request wraps these in a transaction with the user's claims
 * and role, then splits the output into the reply and the change notices. query and the helpers
 * built on it set neither claims nor role, while attempt sets a role but rolls back. Calls made as
 * a user need the ids that signUp or signInAgain returned.
 */
#include "backend/support/account_database.h"

#include <unistd.h>

#include <atomic>
#include <stdexcept>

#include "test_paths.h"

namespace vessa::backend_test {

namespace {

constexpr const char* kTemplate = "vessa_migrated";

std::filesystem::path testSql(const char* name) {
  return std::filesystem::path(test::testsDirectoryPath()) / "backend" / "postgres" / name;
}

// Started once per test program, with the migrated template every test's
// database copies; stopped when the program ends.
PostgresServer& sharedServer() {
  // The static is initialised on the first call, and the lambda returns only after apply, so no
  // database is copied from a half-migrated template. If it throws, the next call tries again.
  static const std::unique_ptr<PostgresServer> server = [] {
    auto started = std::make_unique<PostgresServer>();
    started->createDatabase(kTemplate);
    std::vector<std::filesystem::path> files = {testSql("auth_stand_in.sql")};
    for (const auto& file : migrationFiles()) files.push_back(file);
    files.push_back(testSql("gateway.sql"));
    started->apply(kTemplate, files);
    return started;
  }();
  return *server;
}

// A text as an SQL literal.
std::string literal(const std::string& text) {
  // Doubles each single quote so the text cannot end the literal early: o'neil becomes 'o''neil'.
  std::string quoted = "'";
  for (const char c : text) quoted += c == '\'' ? std::string("''") : std::string(1, c);
  return quoted + "'";
}

// Only the end is trimmed, so output of nothing but a newline becomes empty, which query reads as
// no value.
std::string trimmed(std::string text) {
  while (!text.empty() && (text.back() == '\n' || text.back() == ' ')) text.pop_back();
  return text;
}

// Users from signUp and signInAgain share sub and email and differ only in session_id. The role
// claim matches the role that request and attempt switch to.
Json claimsOf(const DatabaseUser& user) {
  return Json{{"sub", user.id}, {"role", "authenticated"}, {"email", user.email}, {"session_id", user.sessionId}};
}

}  // namespace

bool AccountDatabase::available() { return !PostgresServer::programs().empty(); }

AccountDatabase::AccountDatabase() {
  static std::atomic<int> counter{0};
  // The atomic increment gives each object its own number, even across threads: the third in
  // process 4120 is account_4120_3.
  name_ = "account_" + std::to_string(::getpid()) + "_" + std::to_string(++counter);
  sharedServer().createDatabase(name_, kTemplate);
}

AccountDatabase::~AccountDatabase() {
  try {
    // Connects to "postgres" because PostgreSQL refuses to drop the database a session is
    // connected to. FORCE ends sessions still open on it. An exception leaving a destructor would
    // end the program, hence the catch.
    sharedServer().run("postgres", "DROP DATABASE IF EXISTS \"" + name_ + "\" WITH (FORCE);\n");
  } catch (const std::exception&) {
    // The server's end removes it anyway.
  }
}

Json AccountDatabase::query(const std::string& sql) {
  const std::string out = trimmed(sharedServer().run(name_, sql + "\n"));
  // A statement that prints nothing, such as a plain DELETE, gives a JSON null; any other output
  // must parse as one JSON value.
  if (out.empty()) return nullptr;
  return parseJson(out);
}

DatabaseUser AccountDatabase::signUp(const std::string& email) {
  // One statement makes both rows: s takes the new id from u, and the last SELECT returns both
  // ids, so a failure leaves neither a user nor a session behind.
  const Json made = query(
      "WITH u AS (INSERT INTO auth.users (id, email) VALUES (gen_random_uuid(), " + literal(email) +
      ") RETURNING id), s AS (INSERT INTO auth.sessions (id, user_id) "
      "SELECT gen_random_uuid(), id FROM u RETURNING id, user_id) "
      "SELECT jsonb_build_object('id', user_id, 'session', id) FROM s;");
  return DatabaseUser{made.at("id").get<std::string>(), email, made.at("session").get<std::string>()};
}

DatabaseUser AccountDatabase::signInAgain(const DatabaseUser& user) {
  // to_jsonb puts the uuid in double quotes; printed bare it would not parse as JSON.
  const Json made = query("INSERT INTO auth.sessions (id, user_id) VALUES (gen_random_uuid(), '" + user.id +
                          "') RETURNING to_jsonb(id);");
  return DatabaseUser{user.id, user.email, made.get<std::string>()};
}

void AccountDatabase::signOut(const DatabaseUser& user) {
  query("DELETE FROM auth.sessions WHERE id = '" + user.sessionId + "';");
}

void AccountDatabase::mailReauthenticationCode(const DatabaseUser& user, const std::string& code) {
  // Only the hex SHA-256 of the code's UTF-8 bytes is stored. There is one row per user, so a
  // second code replaces the first and also resets its attempts and consumed mark.
  query("INSERT INTO auth.reauthentication_codes (user_id, code_hash, expires_at) VALUES ('" + user.id +
        "', encode(sha256(convert_to(" + literal(code) + ", 'UTF8')), 'hex'), "
        "clock_timestamp() + interval '10 minutes') ON CONFLICT (user_id) DO UPDATE SET "
        "code_hash = EXCLUDED.code_hash, expires_at = EXCLUDED.expires_at, attempts = 0, consumed_at = NULL;");
}

GatewayReply AccountDatabase::request(const DatabaseUser& as, const std::string& call,
                                      const PsqlVariables& variables) {
  PsqlVariables all = variables;
  all.emplace_back("claims", claimsOf(as).dump());
  // LISTEN comes before the transaction so that this session hears what its own COMMIT sends. The
  // SET LOCAL settings end with the transaction.
  const std::string script =
      "LISTEN vessa_nav;\n"
      "BEGIN;\n"
      "SET LOCAL \"request.jwt.claims\" = :'claims';\n"
      "SET LOCAL ROLE authenticated;\n"
      "SELECT " + call + ";\n"
      "COMMIT;\n";
  // psql prints the notices that arrived with the commit after its answer.
  constexpr std::string_view kNotice = "Asynchronous notification \"vessa_nav\" with payload \"";
  constexpr std::string_view kNoticeEnd = "\" received from server process";
  // Cleared before the script runs, so a run that throws does not leave the previous request's
  // notices behind.
  notices_.clear();
  std::string answer;
  const std::string out = sharedServer().run(name_, script, all);
  std::size_t start = 0;
  while (start < out.size()) {
    std::size_t end = out.find('\n', start);
    if (end == std::string::npos) end = out.size();
    const std::string_view line(out.data() + start, end - start);
    if (line.starts_with(kNotice)) {
      // Searches from the right, so a payload that itself contains the closing phrase is still
      // taken whole.
      const std::size_t stop = line.rfind(kNoticeEnd);
      notices_.push_back(parseJson(line.substr(kNotice.size(), stop - kNotice.size())));
    } else if (!line.empty()) {
      // Later lines overwrite earlier ones: the answer is the last non-empty line that is not a
      // notice, and it has to fit on one line.
      answer = line;
    }
    start = end + 1;
  }
  const Json reply = parseJson(answer);
  // status and body must be present, or at throws; a missing micros counts as 0.
  return GatewayReply{reply.at("status").get<int>(), reply.at("body"), reply.value("micros", std::int64_t{0})};
}

PsqlResult AccountDatabase::attempt(const std::optional<DatabaseUser>& as, const std::string& sql) {
  PsqlVariables variables;
  std::string script = "BEGIN;\n";
  if (as) {
    variables.emplace_back("claims", claimsOf(*as).dump());
    script += "SET LOCAL \"request.jwt.claims\" = :'claims';\nSET LOCAL ROLE authenticated;\n";
  } else {
    script += "SET LOCAL ROLE anon;\n";
  }
  // The rollback discards what the statement changed, and PostgreSQL delivers notifications only
  // on commit, so notices_ stays as the last request left it. The semicolon is added here.
  return sharedServer().psql(name_, script + sql + ";\nROLLBACK;\n", variables);
}

GatewayReply AccountDatabase::rpc(const DatabaseUser& as, const std::string& name, const Json& params) {
  // Values travel as psql variables, and the :'name' form makes psql quote them, so apostrophes in
  // the JSON need no care here.
  return request(as, "vessa_test.rpc(:'name', :'body'::jsonb)", {{"name", name}, {"body", params.dump()}});
}

GatewayReply AccountDatabase::read(const DatabaseUser& as, const std::string& table) {
  return request(as, "vessa_test.read(:'table')", {{"table", table}});
}

GatewayReply AccountDatabase::upsert(const DatabaseUser& as, const std::string& table, const Json& rows) {
  return request(as, "vessa_test.upsert(:'table', :'rows'::jsonb)", {{"table", table}, {"rows", rows.dump()}});
}

GatewayReply AccountDatabase::patch(const DatabaseUser& as, const std::string& table, const Json& match,
                                    const Json& values) {
  return request(as, "vessa_test.patch(:'table', :'match'::jsonb, :'values'::jsonb)",
                 {{"table", table}, {"match", match.dump()}, {"values", values.dump()}});
}

GatewayReply AccountDatabase::remove(const DatabaseUser& as, const std::string& table, const Json& match) {
  return request(as, "vessa_test.remove(:'table', :'match'::jsonb)", {{"table", table}, {"match", match.dump()}});
}

}  // namespace vessa::backend_test
