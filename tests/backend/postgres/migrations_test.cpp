// The hosted deployment's migrations against the local backend's own
// description of the same account data: tables, columns, keys, who reaches
// which rows, and the functions served. A change on one side only fails here.
#include <gtest/gtest.h>

#include <map>
#include <set>

#include "backend/backend.h"
#include "backend/rest_tables.h"
#include "backend/store.h"
#include "backend/support/account_database.h"
#include "support/temp_dir.h"

namespace vessa::backend_test {
namespace {

using backend::ColumnType;
using backend::ManagedBy;

// The local tables a deployment's auth and mail services hold instead.
const std::set<std::string> kServiceTables = {"users", "sessions", "refresh_tokens", "auth_codes",
                                              "password_failures", "mail_outbox"};

// One row of SQLite's table_info. keyPosition is 0 outside the primary key and counts from 1
// inside it, as the hosted query's ordinal_position does, so the two compare directly.
struct LocalColumn {
  std::string name;
  std::string type;
  bool notNull = false;
  int keyPosition = 0;
};

// The local store as a new backend creates it.
std::map<std::string, std::vector<LocalColumn>> localTables(const std::filesystem::path& file) {
  backend::SqliteBackendStore store(file);
  std::map<std::string, std::vector<LocalColumn>> tables;
  for (const auto& table : store.select("SELECT name FROM sqlite_master WHERE type = 'table' AND name NOT LIKE 'sqlite_%'")) {
    const std::string name = *backend::textOf(table, "name");
    for (const auto& column : store.select("PRAGMA table_info(" + name + ")")) {
      tables[name].push_back(LocalColumn{*backend::textOf(column, "name"), *backend::textOf(column, "type"),
                                         backend::integerOf(column, "notnull").value_or(0) != 0,
                                         static_cast<int>(backend::integerOf(column, "pk").value_or(0))});
    }
  }
  return tables;
}

// The PostgreSQL types a local storage class may stand for.
bool compatible(const std::string& local, const std::string& hosted) {
  // Both sides are matched by exact spelling, the hosted one as information_schema writes it:
  // "timestamp with time zone" passes, "timestamptz" would not. A local type with no entry here is
  // compatible with nothing.
  static const std::map<std::string, std::set<std::string>> kTypes = {
      {"TEXT", {"text", "jsonb", "uuid"}},
      {"INTEGER", {"bigint", "boolean", "timestamp with time zone"}},
      {"REAL", {"double precision"}},
      {"BLOB", {"bytea"}},
  };
  const auto found = kTypes.find(local);
  return found != kTypes.end() && found->second.contains(hosted);
}

// What a client column's type is on the hosted side: owners are the auth
// service's user ids.
std::string hostedType(const backend::RestColumn& column) {
  // Checked before the described type, which is therefore not consulted for an owner column.
  if (column.managedBy == ManagedBy::owner) return "uuid";
  return std::string(backend::typeName(column.type));
}

// Each test gets a fixture of its own and with it a new AccountDatabase.
class Migrations : public ::testing::Test {
 protected:
  void SetUp() override {
    // A skip in SetUp also keeps the test body from running, so no test meets the null database
    // pointer.
    if (!AccountDatabase::available()) GTEST_SKIP() << "PostgreSQL 15 is not installed";
    database = std::make_unique<AccountDatabase>();
  }

  std::unique_ptr<AccountDatabase> database;
};

TEST_F(Migrations, every_local_table_and_column_exists_on_the_hosted_side_with_its_keys_and_constraints) {
  test::TempDir dir;
  const auto local = localTables(dir.path() / "store.sqlite3");
  // Gives an object from table name to its columns in position order, views left out. The inner
  // select finds a column's place in the primary key: for a key on (a, b) that is 1 for a, 2 for b
  // and, through coalesce, 0 for the rest.
  const Json hosted = database->query(
      "SELECT jsonb_object_agg(table_name, columns) FROM (SELECT c.table_name, jsonb_agg(jsonb_build_object("
      "'name', c.column_name, 'type', c.data_type, 'not_null', c.is_nullable = 'NO', 'key', coalesce(("
      "SELECT k.ordinal_position FROM information_schema.key_column_usage k JOIN information_schema.table_constraints t "
      "ON t.constraint_name = k.constraint_name AND t.table_schema = k.table_schema "
      "WHERE t.constraint_type = 'PRIMARY KEY' AND k.table_schema = 'public' AND k.table_name = c.table_name "
      "AND k.column_name = c.column_name), 0)) ORDER BY c.ordinal_position) AS columns "
      "FROM information_schema.columns c JOIN information_schema.tables t ON t.table_name = c.table_name "
      "AND t.table_schema = c.table_schema WHERE c.table_schema = 'public' AND t.table_type = 'BASE TABLE' "
      "GROUP BY c.table_name) per_table;");

  std::set<std::string> expected;
  for (const auto& [name, columns] : local) {
    // A service table that turned up in the hosted public schema would be in present but not here,
    // and fail the comparison.
    if (!kServiceTables.contains(name)) expected.insert(name);
  }
  std::set<std::string> present;
  for (const auto& [name, columns] : hosted.items()) present.insert(name);
  EXPECT_EQ(present, expected) << "a table exists on one side only";

  for (const auto& [name, columns] : local) {
    // The set comparison has already reported this table, and the const hosted object must not be
    // indexed by a key it lacks.
    if (!hosted.contains(name)) continue;
    SCOPED_TRACE(name);
    const Json& hostedColumns = hosted[name];
    // An assertion, because the loop below indexes both lists by the same i. A mismatch ends the
    // whole test, so the tables after this one go uncompared in that run.
    ASSERT_EQ(hostedColumns.size(), columns.size()) << hostedColumns.dump();
    const backend::RestTable* rest = backend::findRestTable(name);
    for (std::size_t i = 0; i < columns.size(); ++i) {
      const LocalColumn& column = columns[i];
      const Json& other = hostedColumns[i];
      SCOPED_TRACE(column.name);
      // Columns pair up by position, not by name. One column inserted in the middle makes the
      // later ones fail too, so the first failure is the one to read.
      EXPECT_EQ(other["name"], column.name) << "columns in another order";
      const std::string type = other["type"].get<std::string>();
      // The loose check, for tables with and without a REST route: INTEGER passes for bigint,
      // boolean or a timestamp. Where a description exists, the comparison further down allows
      // just one of them.
      EXPECT_TRUE(compatible(column.type, type)) << column.type << " stored as " << type;
      // Local primary keys may be NULL in SQLite; they never are.
      EXPECT_EQ(other["not_null"].get<bool>(), column.notNull || column.keyPosition > 0);
      EXPECT_EQ(other["key"].get<int>(), column.keyPosition);
      if (rest != nullptr) {
        const backend::RestColumn* described = rest->column(column.name);
        ASSERT_NE(described, nullptr) << "not in the REST description";
        EXPECT_EQ(type, hostedType(*described));
      }
    }
  }
}

TEST_F(Migrations, clients_reach_exactly_the_rows_and_writes_the_local_routes_allow) {
  test::TempDir dir;
  const auto local = localTables(dir.path() / "store.sqlite3");
  const Json policies = database->query(
      "SELECT coalesce(jsonb_object_agg(tablename, commands), '{}') FROM (SELECT tablename, "
      "jsonb_agg(jsonb_build_object('command', cmd, 'using', qual, 'check', with_check) ORDER BY cmd) AS commands "
      "FROM pg_policies WHERE schemaname = 'public' GROUP BY tablename) p;");
  // PostgreSQL applies policies only on tables with row security enabled, so the policies compared
  // below would restrict nothing without this. It looks at every ordinary table in public, also
  // one the local store doesn't have.
  const Json unsecured = database->query(
      "SELECT coalesce(jsonb_agg(relname), '[]') FROM pg_class WHERE relnamespace = 'public'::regnamespace "
      "AND relkind = 'r' AND NOT relrowsecurity;");
  EXPECT_EQ(unsecured, Json::array()) << "tables without row security";

  // Policies and table privileges are separate gates, and a client needs both, so each is compared
  // with the REST description. The answer includes rights the role inherits or gets through
  // PUBLIC.
  const auto privilege = [&](const std::string& table, const std::string& what) {
    return database->query("SELECT to_jsonb(has_table_privilege('authenticated', 'public." + table + "', '" + what +
                           "'));")
        .get<bool>();
  };
  for (const auto& [name, columns] : local) {
    if (kServiceTables.contains(name)) continue;
    SCOPED_TRACE(name);
    const backend::RestTable* rest = backend::findRestTable(name);
    std::set<std::string> commands;
    if (policies.contains(name)) {
      for (const Json& policy : policies[name]) {
        // Kept as PostgreSQL names them. A policy written for all commands appears as "ALL", which
        // is never expected, so policies must be declared per command.
        commands.insert(policy["command"].get<std::string>());
        const std::string owner = rest != nullptr ? std::string(rest->ownerColumn) : "";
        // Each policy of an owned table names the owner column and the caller.
        const std::string rule = policy["using"].is_string() ? policy["using"].get<std::string>()
                                                             : policy["check"].get<std::string>();
        // The rule is PostgreSQL's own printing of the expression, so this is a text match. The
        // opening parenthesis keeps a longer name from passing: "(other_id = " does not contain
        // "(id = ". An INSERT policy has no using part, which is why its check is read instead.
        if (!owner.empty()) {
          EXPECT_NE(rule.find("(" + owner + " = "), std::string::npos) << rule;
          EXPECT_NE(rule.find("auth.uid()"), std::string::npos) << rule;
        } else {
          EXPECT_EQ(rule, "true");
        }
      }
    }
    std::set<std::string> expected;
    // A table without a REST route keeps an empty set: no policy and none of the privileges tested
    // below.
    if (rest != nullptr) {
      expected.insert("SELECT");
      if (rest->writes == backend::RestWrites::patch) expected.insert("UPDATE");
      // An upsert needs both, since its conflict branch updates the existing row.
      if (rest->writes == backend::RestWrites::upsert) expected.insert({"INSERT", "UPDATE"});
    }
    EXPECT_EQ(commands, expected);
    EXPECT_EQ(privilege(name, "SELECT"), rest != nullptr);
    EXPECT_EQ(privilege(name, "INSERT"), expected.contains("INSERT"));
    EXPECT_EQ(privilege(name, "UPDATE"), expected.contains("UPDATE"));
    EXPECT_FALSE(privilege(name, "DELETE"));
  }
}

// The columns the local routes write themselves are the hosted trigger's
// arguments: the stamp, the counter and the clock.
TEST_F(Migrations, the_server_written_columns_are_written_by_the_hosted_trigger_too) {
  // PostgreSQL stores trigger arguments as bytes, each ended by a zero byte, which the escape
  // encoding prints as \000. Arguments a, b and an empty one become a\000b\000\000, which splits
  // into "a", "b", "" and a trailing "". The slice up to tgnargs drops that last piece.
  const Json triggers = database->query(
      "SELECT coalesce(jsonb_object_agg(c.relname, to_jsonb((string_to_array(encode(t.tgargs, 'escape'), "
      "E'\\\\000'))[1:t.tgnargs])), '{}') FROM pg_trigger t "
      "JOIN pg_class c ON c.oid = t.tgrelid WHERE t.tgname = 'managed';");
  // The list is kept by hand: a table is compared only if it is named here.
  for (const char* name : {"profiles", "navigation_project_states", "composer_drafts", "projects", "starred_sessions",
                           "pinned_paths", "pinned_links", "browser_navigation_states", "new_session_defaults", "ideas",
                           "app_releases"}) {
    SCOPED_TRACE(name);
    const backend::RestTable* table = backend::findRestTable(name);
    ASSERT_NE(table, nullptr);
    // The trigger takes its arguments by position, so a table without one of the three kinds must
    // still pass an empty string there. With a stamp column s and a clock column c but no counter,
    // the expected list is "s", "", "c".
    Json expected = Json::array({"", "", ""});
    for (const backend::RestColumn& column : table->columns) {
      if (column.managedBy == ManagedBy::stamp) expected[0] = column.name;
      if (column.managedBy == ManagedBy::counter) expected[1] = column.name;
      if (column.managedBy == ManagedBy::clock) expected[2] = column.name;
    }
    ASSERT_TRUE(triggers.contains(name)) << "no trigger writes the server's columns";
    EXPECT_EQ(triggers[name], expected);
  }
}

TEST_F(Migrations, the_hosted_side_defines_exactly_the_functions_the_local_backend_serves) {
  test::TempDir dir;
  backend::BackendConfig config;
  config.dataDir = dir.path();
  config.publishableKey = "key";
  config.jwtSecret = "secret";
  // Built only to be asked for its function names. The directory is declared earlier and so
  // outlives the backend and the store file it holds.
  const backend::Backend local(config, std::make_unique<backend::SqliteBackendStore>(dir.path() / "store.sqlite3"));
  const std::vector<std::string> served = local.rpcNames();

  // Trigger functions are left out, as they cannot be called directly. Overloads of one name merge
  // in the set below.
  const Json defined = database->query(
      "SELECT coalesce(jsonb_agg(proname ORDER BY proname), '[]') FROM pg_proc "
      "WHERE pronamespace = 'public'::regnamespace AND prorettype <> 'trigger'::regtype;");
  std::set<std::string> hosted;
  for (const Json& name : defined) hosted.insert(name.get<std::string>());
  EXPECT_EQ(hosted, std::set<std::string>(served.begin(), served.end()));

  // Of the private helpers a client may run only the gateway's check before
  // each request and the realtime service's channel access; the rest
  // (sending notices, the write stamp, the parameter readers) only run
  // inside the functions.
  const Json callable = database->query(
      "SELECT coalesce(jsonb_agg(proname ORDER BY proname), '[]') FROM pg_proc "
      "WHERE pronamespace = 'vessa_private'::regnamespace AND prokind = 'f' "
      "AND (has_function_privilege('authenticated', oid, 'EXECUTE') OR has_function_privilege('anon', oid, 'EXECUTE'));");
  // Compared as an ordered list, hence the ORDER BY. PostgreSQL grants EXECUTE on a new function
  // to PUBLIC by default, so a private helper added without revoking that shows up here.
  EXPECT_EQ(callable, (Json::array({"pre_request", "realtime_access"})));

  // Each runs for a signed-in caller only.
  for (const std::string& name : served) {
    // The comparison above has reported it, and with no matching row the aggregates would return
    // null, which get<bool>() cannot convert.
    if (!hosted.contains(name)) continue;
    SCOPED_TRACE(name);
    // bool_and asks that every overload of the name be open to signed-in callers, while bool_or
    // below fails if even one is open to anonymous ones.
    EXPECT_TRUE(database->query("SELECT to_jsonb(bool_and(has_function_privilege('authenticated', oid, 'EXECUTE'))) "
                                "FROM pg_proc WHERE pronamespace = 'public'::regnamespace AND proname = '" +
                                name + "';")
                    .get<bool>());
    EXPECT_FALSE(database->query("SELECT to_jsonb(bool_or(has_function_privilege('anon', oid, 'EXECUTE'))) "
                                 "FROM pg_proc WHERE pronamespace = 'public'::regnamespace AND proname = '" +
                                 name + "';")
                     .get<bool>());
  }
}

}  // namespace
}  // namespace vessa::backend_test
