/*
 * Changes a closed database file with raw SQL, opens it again through AppDatabase, and checks what
 * the start-up steps repaired, copied or left alone. The fixture's helpers create the file, edit
 * it and reopen it, so a test has to close the database before each edit. Results are read back as
 * rows of text joined in SQL, next to the captured log and the recorded initialization failures.
 * The flags in local_schema_flags and the draft book in the preferences decide whether a one-time
 * step still has work.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "core/text/uuid.h"
#include "database/app_database.h"
#include "database/schema_snapshot.h"
#include "database/sql/sql_connection.h"
#include "support/log_capture.h"

namespace vessa {
namespace {

using Rows = std::vector<std::string>;

// Each helper has one form for the fixture's own file and one for a given path, which the case
// loops need because every case starts from a file of its own.
class StartUpStepsTest : public test::SchemaFileTest {
 protected:
  // Runs SQL on the closed file, as another program or an older build would.
  void onFile(const std::string& sql) { onFile(file(), sql); }
  // Goes through a bare SqlConnection and not AppDatabase, so no start-up step runs while the file
  // is being changed.
  void onFile(const std::filesystem::path& path, const std::string& sql) {
    SqlConnection connection;
    connection.open(path);
    connection.executeScript(sql);
    connection.close();
  }

  // A current file, closed again.
  void createFile() { createFile(file()); }
  void createFile(const std::filesystem::path& path) { run(open(path)->close()); }
};

TEST_F(StartUpStepsTest, self_heal_restores_a_dropped_column_and_a_dropped_table) {
  const auto current = currentSchema();
  createFile();
  // The row goes in before the column is dropped, so its data_route is lost with the column and
  // the value read back later can only come from the start-up.
  onFile("INSERT INTO devices (user_id, installation_id, name, platform, created_at, updated_at)"
         " VALUES ('u', 'laptop', 'Laptop', 'linux', 1, 2);"
         "ALTER TABLE devices DROP COLUMN data_route; DROP TABLE account_starred_sessions;");
  test::LogCapture log;
  auto database = open();
  EXPECT_TRUE(database->initializationFailures().empty());
  EXPECT_EQ(test::differences(test::schemaOf(selectOn(database->store())), current), Rows{});
  EXPECT_EQ(column(*database, "SELECT installation_id || ' ' || data_route FROM devices"), Rows{"laptop legacy"});
  // upgraded=false means that no version step was due, so the repair must have been found by
  // looking at the schema itself.
  EXPECT_EQ(log.linesContaining("upgraded=false before=100").size(), 1u) << "the version alone does not say it";
  run(database->close());
}

TEST_F(StartUpStepsTest, a_failing_repair_is_logged_and_recorded_and_the_next_steps_run) {
  createFile();
  // A view where the table should be: it can be neither created nor altered.
  onFile("DROP TABLE account_starred_sessions; CREATE VIEW account_starred_sessions AS SELECT 1 AS x;");
  test::LogCapture log;
  auto database = open();
  ASSERT_FALSE(database->initializationFailures().empty());
  // The failure is recorded under the name of the step and does not keep open() from returning a
  // database that answers queries.
  EXPECT_EQ(database->initializationFailures().front().first, "selfHealSchema");
  EXPECT_EQ(log.linesContaining("AppDatabase self-heal failed: ").size(), 1u);
  EXPECT_EQ(column(*database, "SELECT id FROM profiles"), Rows{"local"}) << "the later steps ran";
  run(database->close());
}

// Legacy drafts and stars, cursors of every dataset, and the flags gone.
const char kBeforeAccountScopes[] =
    "DELETE FROM local_schema_flags;"
    "INSERT INTO projects (id, machine_id, name, path, created_at, updated_at) VALUES"
    " ('live', 'local', 'Web', '/srv/web', 1, 2);"
    "INSERT INTO projects (id, machine_id, name, path, created_at, updated_at, deleted_at) VALUES"
    " ('gone', 'local', 'Old', '/srv/old', 1, 2, 3);"
    "INSERT INTO composer_drafts (machine_id, draft_key, text, updated_at, version, local_revision) VALUES"
    " ('m1', 'session:claude:a', 'draft', 5, 2, 3);"
    "INSERT INTO starred_sessions (project_id, session_kind, session_id, host_id, starred_at) VALUES"
    " ('live', 'agent', 's1', 'h1', 30);"
    "INSERT INTO downlink_cursors (profile_id, dataset, updated_at, row_id) VALUES"
    " ('user-1', 'projects', 't', '[]'), ('user-1', 'drafts', 't', '[]'),"
    " ('user-1', 'starredSessions', 't', '[]'), ('user-1', 'ideas', 't', '[]');";

// With user-1 as the one signed-in profile, the project live gets it as owner and a row in
// account_projects, while gone, which has deleted_at 3, stays without an owner. The draft keeps
// version 2 and revision 3. With user-1 and user-2 there is no single owner to pick, so nothing is
// copied, yet the flags are set and the cursors cleared all the same.
TEST_F(StartUpStepsTest, once_only_migrations_copy_for_the_one_signed_in_profile_and_set_their_flags) {
  struct Case {
    const char* name;
    const char* profiles;
    Rows projectOwners;
    Rows accountProjects;
    Rows accountDrafts;
    Rows accountStars;
  };
  const std::vector<Case> cases = {
      {"one profile", "INSERT INTO profiles (id) VALUES ('user-1');", {"gone -", "live user-1"}, {"user-1 live"},
       {"user-1 m1 session:claude:a draft v2 r3"}, {"user-1 s1 starred"}},
      {"two profiles", "INSERT INTO profiles (id) VALUES ('user-1'), ('user-2');", {"gone -", "live -"}, {}, {}, {}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    test::TempDir dir;
    const auto path = dir / AppDatabase::fileName;
    createFile(path);
    // The seed script empties local_schema_flags first, so the next open takes the migrations as
    // not yet done.
    onFile(path, std::string(kBeforeAccountScopes) + c.profiles);
    auto database = open(path);
    EXPECT_TRUE(database->initializationFailures().empty());
    EXPECT_EQ(column(*database, "SELECT id || ' ' || ifnull(user_id, '-') FROM projects ORDER BY id"),
              c.projectOwners);
    EXPECT_EQ(column(*database, "SELECT profile_id || ' ' || project_id FROM account_projects"), c.accountProjects);
    EXPECT_EQ(column(*database,
                     "SELECT profile_id || ' ' || machine_id || ' ' || draft_key || ' ' || text || ' v' || version ||"
                     " ' r' || local_revision FROM account_composer_drafts"),
              c.accountDrafts);
    EXPECT_EQ(column(*database, "SELECT profile_id || ' ' || session_id || ' ' || list_role FROM"
                                " account_starred_sessions"),
              c.accountStars);
    EXPECT_EQ(column(*database, "SELECT dataset FROM downlink_cursors"), Rows{"ideas"});
    EXPECT_EQ(column(*database, "SELECT key FROM local_schema_flags ORDER BY key"),
              (Rows{"account_scoped_drafts_stars_v1", "account_scoped_mirror_v1", "resync_session_list_roles_v1"}));
    run(database->close());

    // With their flags set they never run again.
    onFile(path,
           "INSERT INTO composer_drafts (machine_id, draft_key, text, updated_at) VALUES ('m2', 'k', 'later', 9);"
           "INSERT INTO downlink_cursors (profile_id, dataset, updated_at, row_id) VALUES ('user-1', 'drafts', 't',"
           " '[]');");
    auto again = open(path);
    EXPECT_EQ(column(*again, "SELECT count(*) FROM account_composer_drafts WHERE machine_id = 'm2'"), Rows{"0"});
    // The new draft would be copied by a second run only in the one-profile case, so the surviving
    // drafts cursor is what shows for both cases that nothing ran again.
    EXPECT_EQ(column(*again, "SELECT dataset FROM downlink_cursors ORDER BY dataset"), (Rows{"drafts", "ideas"}));
    run(again->close());
  }
}

// A book maps each draft key to a text t and a time u. In the one-profile case new:host-7: plus a
// UUID is split: host-7 becomes the machine, the key shrinks to new: plus the UUID, and the row is
// pending. With draft-1 in place of the UUID the key stays whole and pending is 0. For session:x
// the stored time 90 beats the book's 10, so the stored text stays.
TEST_F(StartUpStepsTest, legacy_drafts_move_into_the_database_once_without_overwriting_newer_rows) {
  struct Case {
    const char* name;
    const char* profiles;
    const char* existing;  // rows already in the database
    std::string book;
    bool bookRemoved;
    Rows drafts;  // of both draft tables
  };
  const std::string uuid = "9B2E4C1A-7D3F-4A5B-8C6D-0E1F2A3B4C5D";
  // Reads both tables as one list: the first word is plain for composer_drafts and the profile id
  // for account_composer_drafts, so a draft in the wrong table or in both shows up. ORDER BY 1
  // fixes the order that the expected rows rely on.
  const std::string drafts =
      "SELECT 'plain ' || machine_id || ' ' || draft_key || ' ' || text || ' ' || updated_at || ' pending=' ||"
      " local_pending_sync FROM composer_drafts UNION ALL SELECT profile_id || ' ' || machine_id || ' ' || draft_key ||"
      " ' ' || text || ' ' || updated_at || ' pending=' || local_pending_sync FROM account_composer_drafts ORDER BY 1";
  const std::vector<Case> cases = {
      {"one signed-in profile", "INSERT INTO profiles (id) VALUES ('user-1');", "",
       R"({"new:host-7:)" + uuid + R"(": {"t": "plan", "u": 7}})", true,
       {"user-1 host-7 new:" + uuid + " plan 7 pending=1"}},
      {"a newer row in the database stays", "",
       "INSERT INTO composer_drafts (machine_id, draft_key, text, updated_at) VALUES ('', 'session:x', 'newer', 90);",
       R"({"session:x": {"t": "older", "u": 10}, "session:y": {"t": "other", "u": 11}})", true,
       {"plain  session:x newer 90 pending=0", "plain  session:y other 11 pending=0"}},
      {"a key with no UUID keeps its machine and is not marked", "", "",
       R"({"new:host-7:draft-1": {"t": "idea", "u": 3}})", true, {"plain host-7 new:host-7:draft-1 idea 3 pending=0"}},
      {"a list is not a draft book", "", "", "[1, 2]", false, {}},
      {"text that is not JSON stays for the next start", "", "", R"({"broken)", false, {}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    test::TempDir dir;
    const auto path = dir / AppDatabase::fileName;
    createFile(path);
    onFile(path, std::string(c.profiles) + c.existing);
    // Replaces the whole map, so the book is its only entry and an empty map afterwards means that
    // the book was removed.
    preferences_.values = {{"composer_drafts_v1", c.book}};
    test::LogCapture log;
    auto database = open(path);
    EXPECT_TRUE(database->initializationFailures().empty());
    EXPECT_EQ(column(*database, drafts), c.drafts);
    EXPECT_EQ(preferences_.values.empty(), c.bookRemoved);
    // Matches just the broken JSON case, by its name. That failure is logged but is not among the
    // initialization failures checked above.
    if (std::string(c.name).starts_with("text")) {
      EXPECT_EQ(log.linesContaining("AppDatabase legacy composer drafts not migrated: ").size(), 1u);
    }
    run(database->close());
  }
}

}  // namespace
}  // namespace vessa
