/*
 * Writes database files in the form of older versions, opens them through AppDatabase and checks
 * what the upgrade to version 100 leaves behind. The table-driven tests list old files with their
 * seed rows and the rows expected afterwards, and checkUpgrade takes one file through writing,
 * opening, comparing and closing. The schema to reach is not written down here but read from a
 * freshly created file, so it follows the current code. The remaining tests cover a second open,
 * an upgrade that throws, a file of a later version and a new file. A log capture has to start
 * before the open whose lines it counts.
 */
#include <gtest/gtest.h>

#include <fstream>
#include <functional>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "core/text/uuid.h"
#include "database/app_database.h"
#include "database/old_schema_files.h"
#include "database/schema_snapshot.h"
#include "support/log_capture.h"
#include "support/loop_test.h"
#include "support/temp_dir.h"

namespace vessa {
namespace {

using test::contentsOf;
using test::differences;
using test::LegacyPreferences;
using test::schemaOf;
using test::Select;
using test::textOf;


// Shared by the legacy draft key in the seed and the draft key expected after the import, so both
// sides name the same draft.
const char kDraftUuid[] = "0f9a7c3e-5b2d-4e61-8a90-1c2b3d4e5f60";

using Rows = std::vector<std::string>;

// The query must yield its row as a single text, because column() reads just one value per row.
// Queries therefore join columns with ||, and nullable ones go through ifnull, since one NULL
// would turn the whole joined text into NULL.
struct Expectation {
  std::string sql;  // one column
  Rows rows;
};

// One upgrade case: a file of the given version, filled by the seed SQL, and what must be readable
// from it afterwards. The seed may also drop or rename tables and columns to reach a form that the
// plain old schema does not have.
struct OldFile {
  int version;
  std::string seed;
  std::vector<Expectation> expected;
  // The preference store's legacy drafts beside the file, if any.
  std::string legacyDrafts = {};
};

class SchemaUpgradeTest : public test::SchemaFileTest {
 protected:
  // Opens a file written as `old` says and checks it against the current
  // schema and the expected rows.
  void checkUpgrade(const OldFile& old, const std::map<std::string, std::string>& current) {
    // The loops run many files inside one test, so a failed check needs the version to tell which
    // file it belongs to.
    SCOPED_TRACE("version " + std::to_string(old.version));
    // Each file gets its own directory, so that no rows or schema from the previous case can be
    // found by the next open.
    test::TempDir dir;
    const auto path = dir / AppDatabase::fileName;
    // The fixture's preferences outlive a single case. Without this reset, drafts left by one file
    // would be offered to the next one and would also fail its closing check.
    preferences_.values.clear();
    if (!old.legacyDrafts.empty()) preferences_.values["composer_drafts_v1"] = old.legacyDrafts;
    test::writeOldSchemaFile(path, old.version, old.seed);
    test::LogCapture log;
    // open() waits for ready(), so the upgrade and the import of legacy drafts are over before the
    // first check reads the store.
    auto database = open(path);
    // The streamed message is evaluated only when the check fails, so front() is not called on an
    // empty list.
    EXPECT_TRUE(database->initializationFailures().empty()) << database->initializationFailures().front().second;
    // Comparing the list of differences with an empty one, instead of the two maps with each
    // other, makes a failure print just the tables and indexes that differ.
    EXPECT_EQ(differences(schemaOf(selectOn(database->store())), current), std::vector<std::string>{});
    EXPECT_EQ(column(*database, "PRAGMA user_version"), Rows{"100"});
    for (const auto& expectation : old.expected) {
      EXPECT_EQ(column(*database, expectation.sql), expectation.rows) << expectation.sql;
    }
    EXPECT_EQ(log.linesContaining("AppDatabase beforeOpen: created=false upgraded=true before=" +
                                  std::to_string(old.version) + " now=100")
                  .size(),
              1u);
    // Holds trivially for files without drafts. For the file that has them it shows that the
    // import removes the key once the drafts are in the database; a key left behind could be
    // imported again on a later open.
    EXPECT_TRUE(preferences_.values.empty()) << "the legacy drafts stay in the preferences";
    run(database->close());
  }

};

// Covers files from version 15 to 98 and asks of each that its rows survive and that columns and
// tables added later carry their defaults.
TEST_F(SchemaUpgradeTest, old_files_reach_the_current_schema_with_their_rows) {
  // Read once, since the schema of a new file is the same for all the cases below.
  const auto current = currentSchema();
  // In the file of version 15, project p1 has pin rank 1.5 and version 3 and ends as v4 with
  // pending=1, while p2 has no rank and stays at v1 with nothing pending. Of its four legacy
  // drafts two become rows: "new:local:" plus the uuid loses "local:" and is pending with revision
  // 1, and the session draft is kept without a pending change. The draft of blanks and the entry
  // that is a bare number give no row.
  const std::vector<OldFile> files = {
      {15,
       "INSERT INTO projects (id, machine_id, name, path, created_at, updated_at, version, local_pin_rank) VALUES"
       " ('p1', 'local', 'Web', '/srv/web', 10, 20, 3, 1.5), ('p2', 'local', 'Docs', '/srv/docs', 10, 20, 1, NULL);"
       "INSERT INTO ssh_hosts (id, name, address, port, username, auth, transport, created_at) VALUES"
       " ('h1', 'Box', '10.0.0.2', 2222, 'me', 'key', 'direct', 5);"
       "INSERT INTO starred_sessions (project_id, session_kind, session_id, host_id, title, starred_at) VALUES"
       " ('p1', 'agent', 's1', 'h1', 'Fix', 30);"
       "INSERT INTO device_preferences (id, rail_expanded) VALUES (1, 0);",
       {{"SELECT id || ' ' || name || ' ' || path || ' ' || ifnull(pin_rank, '-') || ' v' || version || ' pending=' ||"
         " local_pending_sync FROM projects ORDER BY id",
         {"p1 Web /srv/web 1.5 v4 pending=1", "p2 Docs /srv/docs - v1 pending=0"}},
        {"SELECT name || ' ' || address || ':' || port FROM ssh_hosts", {"Box 10.0.0.2:2222"}},
        {"SELECT session_id || ' starred=' || starred || ' pending=' || local_pending_sync || ' cloud=' ||"
         " local_pending_cloud_sync FROM starred_sessions",
         {"s1 starred=1 pending=1 cloud=1"}},
        {"SELECT draft_key || ' ' || text || ' pending=' || local_pending_sync || ' revision=' || local_revision ||"
         " ' origin=' || ifnull(origin_installation_id = machine_id, '-') FROM composer_drafts ORDER BY draft_key",
         {std::string("new:") + kDraftUuid + " half a thought pending=1 revision=1 origin=1",
          "session:claude:abc reply draft pending=0 revision=0 origin=-"}},
        {"SELECT rail_expanded || ' ' || docs_engine || ' ' || theme_mode FROM device_preferences",
         {"0 docsx system"}}},
       std::string("{\"new:local:") + kDraftUuid +
           "\": {\"t\": \"half a thought\", \"u\": 1700000000000.9},"
           " \"session:claude:abc\": {\"t\": \"reply draft\", \"u\": 5}, \"blank\": {\"t\": \"  \"}, \"odd\": 3}"},
      {22,
       "INSERT INTO profiles (id) VALUES ('user-1');"
       "INSERT INTO projects (id, machine_id, name, path, created_at, updated_at) VALUES"
       " ('p1', 'local', 'Web', '/srv/web', 10, 20);"
       "INSERT INTO starred_sessions (project_id, session_kind, session_id, host_id, starred_at) VALUES"
       " ('p1', 'agent', 's1', 'h1', 30);"
       "INSERT INTO host_session_catalogs (host_id, agent, session_id, project_path, ref_json, mtime_ms, size,"
       " activity_sort_ms) VALUES ('h1', 'claude', 's1', '/srv/web', '{}', 1, 2, 3);",
       {{"SELECT id || ' ' || user_id FROM projects", {"p1 user-1"}},
        {"SELECT profile_id || ' ' || project_id FROM account_projects", {"user-1 p1"}},
        {"SELECT profile_id || ' ' || session_id || ' ' || list_role FROM account_starred_sessions",
         {"user-1 s1 starred"}},
        {"SELECT session_id FROM host_session_catalogs", {"s1"}},
        {"SELECT key FROM local_schema_flags ORDER BY key",
         {"account_scoped_drafts_stars_v1", "account_scoped_mirror_v1", "resync_session_list_roles_v1"}}}},
      {30,
       "INSERT INTO virtual_display_preferences (host_id, mode) VALUES ('h1', 'virtual');"
       "INSERT INTO devices (user_id, installation_id, name, platform, created_at, updated_at,"
       " local_last_direct_address) VALUES ('u', 'i', 'Desk', 'linux', 1, 2, '192.168.1.4');",
       {{"SELECT host_id || ' ' || mode || ' ' || ifnull(bundle_id, '-') FROM virtual_display_preferences",
         {"h1 virtual -"}},
        {"SELECT installation_id || ' ' || local_last_direct_address || ' ' || data_route || ' ' ||"
         " data_route_min_build || ' ' || reachable_endpoints FROM devices",
         {"i 192.168.1.4 legacy 261 []"}}}},
      // app_releases before it had an id, with rows in it.
      {51,
       "CREATE TABLE app_releases (platform TEXT NOT NULL, channel TEXT NOT NULL, version TEXT NOT NULL,"
       " build_number INTEGER NOT NULL, release_url TEXT NOT NULL, published_at TEXT NOT NULL,"
       " updated_at TEXT NOT NULL, PRIMARY KEY (platform, channel));"
       "INSERT INTO app_releases VALUES ('linux', 'stable', '1.2.0', 120, 'https://r/1', 't1', 't2'),"
       " ('linux', 'beta', '1.3.0', 130, 'https://r/2', 't1', 't2');",
       {{"SELECT channel || ' ' || version || ' ' || build_number || ' ' || length(id) FROM app_releases"
         " ORDER BY channel",
         {"beta 1.3.0 130 32", "stable 1.2.0 120 32"}}}},
      {53,
       "INSERT INTO app_releases (id, platform, channel, version, build_number, release_url, published_at,"
       " updated_at) VALUES ('r1', 'linux', 'stable', '1.2.0', 120, 'https://r/1', 't1', 't2');",
       {{"SELECT id || ' ' || version FROM app_releases", {"r1 1.2.0"}}}},
      {65,
       "INSERT INTO device_preferences (id, theme_mode, pending_add_projects) VALUES (1, 'dark', 1);",
       {{"SELECT theme_mode || ' ' || pending_add_projects || ' ' || ifnull(flow_id, '-') FROM device_preferences",
         {"dark 1 -"}},
        {"SELECT count(*) FROM client_event_queue", {"0"}}}},
      {66,
       "INSERT INTO client_event_queue (name, props_json, client_ts, flow_id) VALUES ('opened', '{}', 5, 'f');",
       {{"SELECT name FROM client_event_queue", {"opened"}}, {"SELECT count(*) FROM terminal_font_faces", {"0"}}}},
      {71,
       "INSERT INTO host_session_runtimes (host_id, agent, session_id, present) VALUES ('h1', 'codex', 's2', 1);",
       {{"SELECT session_id || ' ' || present || ' ' || ifnull(observed_at, '-') FROM host_session_runtimes",
         {"s2 1 -"}}}},
      // Rows 3 and 7, no row 1: row 3 becomes row 1 and the claimed prompts merge.
      {90,
       "INSERT INTO device_preferences (id, theme_mode, connection_telemetry_prompt_state_json) VALUES"
       " (3, 'dark', '{\"a\":1,\"b\":1}'), (7, 'light', '{\"b\":2}');",
       {{"SELECT id || ' ' || theme_mode || ' ' || connection_telemetry_prompt_state_json FROM device_preferences",
         {"1 dark {\"a\":1,\"b\":2}"}}}},
      {98,
       "INSERT INTO devices (user_id, installation_id, name, platform, created_at, updated_at) VALUES"
       " ('u', 'i', 'Desk', 'linux', 1, 2);",
       {{"SELECT data_route || ' ' || data_route_min_build FROM devices", {"legacy 261"}},
        {"SELECT count(*) FROM local_send_outbox", {"0"}}}},
  };
  // In the file of version 90, row 3 holds {"a":1,"b":1} and row 7 {"b":2}. The one remaining row
  // has id 1, the theme of row 3 and {"a":1,"b":2}, so for a key found in both the higher row's
  // value wins.
  for (const auto& old : files) checkUpgrade(old, current);
}

// Where the test above asks whether rows survive, this one looks at values that are converted on
// the way: units, key formats, renamed columns and merged rows.
TEST_F(SchemaUpgradeTest, upgrade_steps_move_old_rows_into_their_current_form) {
  const auto current = currentSchema();
  // Shared by the three pinned_links cases, whose seeds differ but end in one table form. SQLite's
  // hex() gives an empty text for NULL, so nullif first turns that back into NULL and ifnull then
  // prints "-". The id is generated, hence only its length is compared.
  const std::string links = "SELECT user_id || ' ' || length(id) || ' ' || url || ' ' || ifnull(title, '-') || ' ' ||"
                            " pinned_at_ms || ' ' || created_at || ' ' || updated_at || ' ' ||"
                            " ifnull(dial_pinned_at_ms, '-') || ' ' || ifnull(local_last_opened_at_ms, '-') || ' ' ||"
                            " ifnull(nullif(hex(local_icon_bytes), ''), '-') || ' ' || local_pending_sync FROM pinned_links"
                            " ORDER BY url";
  // Pin times are milliseconds while created_at and updated_at are seconds: 1700000000123 gives
  // 1700000000, and 2500.9 is cut to 2500 and gives 2. A link without a pin time gets 0 in all
  // three. The idea cursor goes the other way, from 1714557600 seconds to the text
  // 2024-05-01T10:00:00.000Z, and its row id becomes a JSON array with one element.
  const std::vector<OldFile> files = {
      // Links kept by address with their pin time in pinned_at.
      {34,
       "INSERT INTO pinned_links (url, title, pinned_at) VALUES ('https://a.example', 'A', 1700000000123),"
       " ('https://b.example', NULL, NULL);",
       {{links,
         {"local 36 https://a.example A 1700000000123 1700000000 1700000000 - - - 0",
          "local 36 https://b.example - 0 0 0 - - - 0"}}}},
      {48,
       "INSERT INTO pinned_links (url, title, pinned_at_ms, dial_pinned_at_ms, local_last_opened_at_ms,"
       " local_icon_bytes, local_icon_fetched_at_ms) VALUES ('https://c.example', 'C', 2500.9, 7.5, 9, x'0102', 11);",
       {{links, {"local 36 https://c.example C 2500 2 2 7 9 0102 0"}}}},
      // The oldest names of the last-opened time and the icon, and no pin time at all.
      {48,
       "DROP TABLE pinned_links;"
       "CREATE TABLE pinned_links (url TEXT PRIMARY KEY, title TEXT, last_opened_at_ms INTEGER, icon_bytes BLOB);"
       "INSERT INTO pinned_links VALUES ('https://d.example', 'D', 42, x'ff');",
       {{links, {"local 36 https://d.example D 0 0 0 - 42 FF 0"}}}},
      {28,
       "INSERT INTO idea_sync_cursors (user_id, updated_at, row_id) VALUES ('user-1', 1714557600, 'idea-9');",
       {{"SELECT profile_id || ' ' || dataset || ' ' || updated_at || ' ' || row_id FROM downlink_cursors",
         {"user-1 ideas 2024-05-01T10:00:00.000Z [\"idea-9\"]"}}}},
      // A file of 16 whose pin rank already has its current name: nothing is bumped.
      {16,
       "ALTER TABLE projects RENAME COLUMN local_pin_rank TO pin_rank;"
       "INSERT INTO projects (id, machine_id, name, path, created_at, updated_at, pin_rank) VALUES"
       " ('p1', 'local', 'Web', '/srv/web', 1, 2, 1.0);",
       {{"SELECT version || ' ' || local_pending_sync FROM projects", {"1 0"}}}},
      // A claimed-prompt value that is not JSON ends the merge and is kept as it was.
      {90,
       "INSERT INTO device_preferences (id, theme_mode, connection_telemetry_prompt_state_json) VALUES"
       " (2, 'dark', '{\"a\":1}'), (4, 'light', 'not json'), (6, 'light', '{\"b\":1}');",
       {{"SELECT id || ' ' || theme_mode || ' ' || connection_telemetry_prompt_state_json FROM device_preferences",
         {"1 dark not json"}}}},
      // A row 1 keeps its own columns; the others only lend their claimed prompts.
      {90,
       "INSERT INTO device_preferences (id, theme_mode, connection_telemetry_prompt_state_json) VALUES"
       " (1, 'dark', NULL), (5, 'light', '{\"c\":true}');",
       {{"SELECT id || ' ' || theme_mode || ' ' || connection_telemetry_prompt_state_json FROM device_preferences",
         {"1 dark {\"c\":true}"}}}},
  };
  // For the claimed prompts of rows 2, 4 and 6, the unreadable text of row 4 is the final value:
  // {"a":1} from row 2 is replaced by it, and {"b":1} from row 6 is not taken in.
  for (const auto& old : files) checkUpgrade(old, current);
}

// Guards against steps that run again on a current file, such as a second bump of a project's
// version.
TEST_F(SchemaUpgradeTest, a_second_open_changes_nothing) {
  test::writeOldSchemaFile(file(), 15,
                           "INSERT INTO projects (id, machine_id, name, path, created_at, updated_at, local_pin_rank)"
                           " VALUES ('p1', 'local', 'Web', '/srv/web', 10, 20, 2);");
  std::string afterUpgrade;
  {
    // The block destroys the first database before the second open, so that the file is read anew
    // and not through a connection that is still there.
    auto database = open();
    afterUpgrade = contentsOf(selectOn(database->store()));
    run(database->close());
  }
  // Created after the first open, so the log of the real upgrade is not part of the count.
  test::LogCapture log;
  auto again = open();
  EXPECT_EQ(contentsOf(selectOn(again->store())), afterUpgrade);
  EXPECT_EQ(log.linesContaining("AppDatabase beforeOpen: created=false upgraded=false before=100 now=100").size(), 1u);
  run(again->close());
}

// Runs every upgrade step, then fails.
class FailingUpgrade : public AppDatabase {
 public:
  // While a base constructor runs, virtual calls do not reach the derived class. The start is
  // therefore deferred and made from this body, where runUpgrade already resolves to the override
  // below.
  explicit FailingUpgrade(std::filesystem::path file) : AppDatabase(std::move(file), {}, DeferStart{}) { start(); }

 protected:
  // The real steps are awaited first, so every change has been made by the time the error is
  // thrown. That leaves the most to undo.
  Task<void> runUpgrade(int from, int to) override {
    co_await AppDatabase::runUpgrade(from, to);
    throw StateError("disk full");
  }
};

// Binary mode keeps the bytes as they are on platforms that translate line ends in text mode.
std::string fileBytes(const std::filesystem::path& file) {
  std::ifstream in(file, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

// An upgrade that fails must be undone as a whole, because a half-upgraded file would match
// neither the old version nor the current one.
TEST_F(SchemaUpgradeTest, a_failed_upgrade_leaves_the_file_as_it_was) {
  test::writeOldSchemaFile(file(), 15,
                           "INSERT INTO projects (id, machine_id, name, path, created_at, updated_at, local_pin_rank)"
                           " VALUES ('p1', 'local', 'Web', '/srv/web', 10, 20, 2);");
  const std::string before = fileBytes(file());
  test::LogCapture log;
  {
    FailingUpgrade database(file());
    // Waiting for ready() still returns after the failed upgrade; the error shows up in
    // initializationFailures().
    await(database.ready());
    EXPECT_FALSE(database.initializationFailures().empty()) << "the steps find no usable file";
    // Closed before the bytes are compared, so the comparison does not depend on what an open
    // connection still holds.
    run(database.close());
  }
  EXPECT_EQ(log.linesContaining("AppDatabase migration 15\u2192100 failed: Bad state: disk full").size(), 1u);
  // The line is absent because the open does not get past the failed upgrade.
  EXPECT_EQ(log.linesContaining("AppDatabase beforeOpen").size(), 0u);
  EXPECT_EQ(fileBytes(file()), before);

  auto retried = open();
  // The query uses the current column name while the seed wrote local_pin_rank, so a result proves
  // both that the rename ran this time and that the value survived the failed attempt.
  EXPECT_EQ(column(*retried, "SELECT pin_rank FROM projects"), Rows{"2"}) << "the next open upgrades it";
  run(retried->close());
}

// Version 101 is one above the current 100. The file must open, keep the table this code does not
// know, and stay readable through the tables it does know.
TEST_F(SchemaUpgradeTest, a_file_from_a_newer_build_keeps_its_version_and_data) {
  test::writeOldSchemaFile(file(), 101,
                           "CREATE TABLE later_feature (id TEXT PRIMARY KEY);"
                           "INSERT INTO later_feature VALUES ('kept');"
                           "INSERT INTO projects (id, machine_id, name, path, created_at, updated_at)"
                           " VALUES ('p1', 'local', 'Web', '/srv/web', 10, 20);");
  test::LogCapture log;
  auto database = open();
  EXPECT_EQ(log.linesContaining("AppDatabase downgrade 101\u2192100: database comes from a newer app version; "
                                "skipping upgrade steps and keeping existing data.")
                .size(),
            1u);
  // upgraded=true appears although the steps are skipped: here it goes with a stored version that
  // differs from 100, not with steps having run. now=101 shows that the version was not lowered.
  EXPECT_EQ(log.linesContaining("AppDatabase beforeOpen: created=false upgraded=true before=101 now=101").size(), 1u);
  EXPECT_TRUE(database->initializationFailures().empty());
  EXPECT_EQ(column(*database, "PRAGMA user_version"), Rows{"101"}) << "lowering it would rerun the newer steps";
  EXPECT_EQ(column(*database, "SELECT id FROM later_feature"), Rows{"kept"});
  EXPECT_EQ(column(*database, "SELECT name FROM projects"), Rows{"Web"});
  run(database->close());
}

TEST_F(SchemaUpgradeTest, a_new_file_reports_its_creation) {
  test::LogCapture log;
  auto database = open();
  // before=null sets a new file apart from an old one, for which a number is logged.
  EXPECT_EQ(log.linesContaining("AppDatabase beforeOpen: created=true upgraded=false before=null now=100").size(), 1u);
  run(database->close());
}

}  // namespace
}  // namespace vessa
