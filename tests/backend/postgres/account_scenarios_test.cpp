// Account scenarios played on the local backend and on the hosted database
// side by side: the same requests give the same rows and answers.
#include <gtest/gtest.h>

#include "backend/rest_tables.h"
#include "backend/support/side_by_side.h"

namespace vessa::backend_test {
namespace {

class AccountScenarios : public ::testing::Test {
 protected:
  void SetUp() override {
    if (!AccountDatabase::available()) GTEST_SKIP() << "PostgreSQL 15 is not installed";
    sides = std::make_unique<SideBySide>();
    a = sides->signUp("A", "alice@example.com");
    b = sides->signUp("B", "bob@example.com");
  }

  std::unique_ptr<SideBySide> sides;
  TwinUser a;
  TwinUser b;
};

TEST_F(AccountScenarios, projects_and_navigation_are_written_and_read_alike_and_only_by_their_owner) {
  // A new account has its profile and nothing else.
  sides->readSame(a, "profiles");
  sides->readSame(a, "projects");

  const Json project = {{"id", "p-1"},          {"machine_installation_id", "inst-a"},
                        {"sealed_meta", {{"v", 1}, {"c", "sealed"}}},
                        {"sealed_key_version", 2}, {"pin_rank", 1.5},
                        {"version", 3},           {"created_at", "2025-04-01T10:00:00Z"}};
  sides->same(sides->upsert(a, "projects", project));
  Json moved = project;
  moved["pin_rank"] = 0.5;
  moved["version"] = 4;
  sides->same(sides->upsert(a, "projects", moved));
  sides->readSame(a, "projects");

  sides->same(sides->upsert(a, "navigation_project_states",
                            Json{{"project_id", "p-1"}, {"selected_session_kind", "agent"},
                                 {"selected_session_id", "s-1"}, {"origin_installation_id", "inst-a"}}));
  sides->same(sides->upsert(a, "navigation_project_states",
                            Json{{"project_id", "p-1"}, {"selected_session_kind", "tmux"},
                                 {"selected_session_id", "s-2"}, {"origin_installation_id", "inst-b"}}));
  sides->readSame(a, "navigation_project_states");

  sides->same(sides->patch(a, "profiles", Json{{"id", "<user A>"}},
                           Json{{"active_nav_item_kind", "project"}, {"active_project_id", "p-1"},
                                {"nav_origin_installation_id", "inst-a"}}));
  sides->readSame(a, "profiles");

  // B sees none of it, and cannot write over A's project.
  sides->readSame(b, "projects");
  sides->readSame(b, "navigation_project_states");
  Json stolen = project;
  stolen["user_id"] = a.localUserId;
  sides->same(sides->upsert(b, "projects", stolen));
  sides->same(sides->patch(b, "profiles", Json{{"id", "<user A>"}}, Json{{"active_project_id", "p-9"}}));
  sides->readSame(a, "projects");
  sides->readSame(a, "profiles");
}

TEST_F(AccountScenarios, the_other_devices_hear_the_same_change_notices) {
  const TwinUser laptop = sides->signInAgain(a, "A laptop");
  sides->listen(a);
  sides->listen(b);

  sides->same(sides->patch(laptop, "profiles", Json{{"id", "<user A>"}},
                           Json{{"active_nav_item_kind", "project"}, {"active_project_id", "p-1"},
                                {"nav_origin_installation_id", "inst-laptop"}}));
  sides->same(sides->upsert(laptop, "navigation_project_states",
                            Json{{"project_id", "p-1"}, {"selected_session_kind", "agent"},
                                 {"selected_session_id", "s-1"}, {"origin_installation_id", "inst-laptop"}}));
  sides->same(sides->upsert(laptop, "projects",
                            Json::array({Json{{"id", "p-1"}, {"version", 1}}, Json{{"id", "p-2"}, {"version", 1}}})));
  sides->same(sides->upsert(laptop, "new_session_defaults", Json{{"payload", {{"agent", "claude"}}}, {"version", 1}}));
  const Json heard = sides->noticesSame(a);
  EXPECT_EQ(heard.size(), 4u) << heard.dump(1);

  // A refused write tells nobody anything; nor does another account's.
  sides->same(sides->patch(laptop, "profiles", Json{{"id", "<user A>"}}, Json{{"no_such_column", 1}}));
  EXPECT_EQ(sides->noticesSame(a), Json::array());
  EXPECT_EQ(sides->noticesSame(b), Json::array());
}

TEST_F(AccountScenarios, another_users_rows_are_refused_alike_whatever_the_write_names) {
  const Json project = {{"id", "shared-id"}, {"version", 3}, {"machine_installation_id", "ma"}};
  sides->same(sides->upsert(a, "projects", project));
  sides->same(sides->upsert(a, "navigation_project_states", Json{{"project_id", "shared-id"}}));
  sides->same(sides->upsert(a, "new_session_defaults", Json{{"payload", {{"agent", "a"}}}, {"version", 1}}));

  struct Attempt {
    const char* name;
    const char* table;
    Json rows;
  };
  const std::vector<Attempt> attempts = {
      {"takes over her project id", "projects", Json{{"id", "shared-id"}, {"machine_installation_id", "mb"}}},
      {"claims her user id", "projects", Json{{"id", "bobs-own"}, {"user_id", "<user A>"}}},
      {"claims her navigation state", "navigation_project_states",
       Json{{"user_id", "<user A>"}, {"project_id", "shared-id"}}},
      {"claims her session defaults", "new_session_defaults", Json{{"user_id", "<user A>"}, {"version", 9}}},
  };
  for (const Attempt& attempt : attempts) {
    SCOPED_TRACE(attempt.name);
    // Labels stand for each side's own id of the user, in rows as in matches.
    Json localRows = attempt.rows;
    Json hostedRows = attempt.rows;
    if (localRows.contains("user_id")) {
      localRows["user_id"] = a.localUserId;
      hostedRows["user_id"] = a.hosted.id;
    }
    TwinReply reply;
    reply.local = sides->normalised(Json{{"ok", false}});
    const HttpReply local = sides->local.call("POST", std::string("/rest/v1/") + attempt.table, localRows, b.localToken,
                                              {{"Prefer", "resolution=merge-duplicates,return=representation"}});
    const GatewayReply hosted = sides->hosted.upsert(b.hosted, attempt.table, hostedRows);
    EXPECT_EQ(local.status, 403) << local.body;
    EXPECT_FALSE(hosted.ok()) << hosted.body;
    EXPECT_EQ(hosted.body["code"], "42501") << hosted.body;
    EXPECT_EQ(local.json()["code"], "42501");
  }
  // Her profile matches nothing of his.
  EXPECT_EQ(sides->same(sides->patch(b, "profiles", Json{{"id", "<user A>"}},
                                     Json{{"active_profile_section", "hijacked"}}))["body"],
            Json::array());

  // Nothing of hers changed, and he reads none of it.
  for (const char* table : {"projects", "navigation_project_states", "new_session_defaults", "profiles"}) {
    sides->readSame(a, table);
    sides->readSame(b, table);
  }
}

// What only the hosted side can be asked: a caller who is not signed in
// reaches no table, and a signed-in one deletes from none, reads only the
// client tables, and sees none of another user's rows there.
TEST_F(AccountScenarios, the_hosted_database_keeps_every_table_closed_beyond_the_clients_reach) {
  sides->same(sides->upsert(a, "projects", Json{{"id", "p-a"}, {"version", 1}}));
  sides->same(sides->upsert(a, "navigation_project_states", Json{{"project_id", "p-a"}}));
  sides->rpc(a, "report_device", Json{{"device_installation_id", "inst-a"}, {"device_platform", "linux"}});

  const Json tables = sides->hosted.query(
      "SELECT jsonb_agg(tablename ORDER BY tablename) FROM pg_tables WHERE schemaname = 'public';");
  for (const Json& name : tables) {
    const std::string table = name.get<std::string>();
    SCOPED_TRACE(table);
    const backend::RestTable* rest = backend::findRestTable(table);
    EXPECT_FALSE(sides->hosted.attempt(std::nullopt, "SELECT count(*) FROM public." + table).ok);
    EXPECT_FALSE(sides->hosted.attempt(b.hosted, "WITH gone AS (DELETE FROM public." + table +
                                                     " RETURNING 1) SELECT count(*) FROM gone").ok);
    const PsqlResult read = sides->hosted.attempt(
        b.hosted, "SELECT count(*) FROM public." + table +
                      (rest != nullptr && !rest->ownerColumn.empty()
                           ? " WHERE " + std::string(rest->ownerColumn) + " <> auth.uid()"
                           : std::string()));
    if (rest == nullptr) {
      EXPECT_FALSE(read.ok) << read.out;
    } else {
      ASSERT_TRUE(read.ok) << read.err;
      EXPECT_EQ(read.out, "0\n") << "another user's rows are visible";
    }
  }
}

}  // namespace
}  // namespace vessa::backend_test
