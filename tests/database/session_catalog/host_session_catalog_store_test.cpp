/*
 * Runs the session catalog store against real SQLite files in a temporary home and checks schema
 * upgrades, writes, listing diffs and queries. Most tests write through the store, then either ask
 * the store again or read the file through a second connection to see what was committed. The
 * shared thread is the catalog revision: a write that changes something takes the next number and
 * stamps it on the rows it touched, while a write that changes nothing or fails leaves the number
 * alone. Sessions that disappear stay as tombstones carrying their own revision, which is how
 * deltas report them.
 */
#include "database/session_catalog/host_session_catalog_store.h"

#include <gtest/gtest.h>

#include <fstream>

#include "core/base/errors.h"
#include "database/sql/sql_connection.h"
#include "support/file_helpers.h"
#include "support/session_index_entries.h"
#include "support/temp_dir.h"
#include "support/zone_guard.h"
#include "test_paths.h"

namespace vessa {
namespace {

using test::TempDir;

constexpr std::int64_t kBase = 1700000000000;  // 2023-11-14T22:13:20Z

SessionIndexEntry entry(AgentKind agent, const std::string& id, std::int64_t activityMs,
                        std::optional<PiFlavor> piFlavor = std::nullopt) {
  return test::indexEntryAt(agent, id, activityMs, piFlavor);
}

// The path is built from the id, so a scan state saved for "/t/c2.jsonl" belongs to the listed
// file c2. The size is fixed, which leaves the time, title and spawn flag as the differences a
// test can introduce.
ListedFile listed(AgentKind agent, const std::string& id, std::int64_t mtimeMs) {
  ListedFile file;
  file.agent = agent;
  file.id = id;
  file.path = "/t/" + id + ".jsonl";
  file.mtimeMs = mtimeMs;
  file.size = 100;
  return file;
}

// Marks tombstones in the text itself, so one comparison covers order, membership and deletion.
std::vector<std::string> idsOf(const std::vector<SessionCatalogEntry>& entries) {
  std::vector<std::string> ids;
  for (const auto& each : entries) ids.push_back(each.ref.id + (each.deleted ? "(deleted)" : ""));
  return ids;
}

// Both catalog files live in `.vessalink` under the temporary home. Tests that loop over cases
// remove that whole directory, which also takes any `-wal` and `-shm` files, so no case sees data
// from the one before.
class HostSessionCatalogStoreTest : public ::testing::Test {
 protected:
  std::filesystem::path databasePath() const { return home_ / ".vessalink" / "session-catalog-v2.sqlite3"; }
  std::filesystem::path earlierPath() const { return home_ / ".vessalink" / "session-catalog-v1.sqlite3"; }

  // Hands over the earlier catalog's path as well, though that file exists only in the test that
  // creates it.
  std::unique_ptr<HostSessionCatalogStore> openStore() {
    return HostSessionCatalogStore::open(databasePath(), earlierPath());
  }

  // Writes SQL straight into a catalog file, as an older build or another
  // process would have left it.
  void runSql(const std::filesystem::path& file, const std::string& sql) {
    SqlConnection connection;
    connection.open(file);
    connection.executeScript(sql);
    connection.close();
  }

  // Opens its own connection, so it sees what is committed in the file and not what the store may
  // hold in memory.
  std::vector<ResultRow> selectRaw(const std::string& sql) {
    SqlConnection connection;
    connection.open(databasePath());
    return connection.select(sql, {});
  }

  // Flattens each row to agent:session_id:deleted:revision in text order. A Pi session id contains
  // a colon itself: "pi:omp:p1:0:30" is agent pi, session omp:p1, live, at revision 30.
  std::vector<std::string> storedKeys() {
    std::vector<std::string> keys;
    for (const auto& row :
         selectRaw("SELECT agent || ':' || session_id || ':' || deleted || ':' || revision AS k FROM sessions ORDER BY k")) {
      keys.push_back(std::get<std::string>(row.at("k")));
    }
    return keys;
  }

  TempDir home_;
};

// --- schema and upgrades -------------------------------------------------

std::string fixture(const std::string& name) {
  return test::readWholeFile(std::string(VESSA_TESTS_DIR) + "/database/session_catalog/fixtures/" + name);
}

// One older schema and what the store must show after opening it: the catalog revision, the live
// projects with the latest first, and the stored rows in the order of `storedKeys`.
struct UpgradeCase {
  std::string script;
  std::int64_t revision;
  std::vector<ProjectCatalogActivity> projects;
  // agent:session_id:deleted:revision
  std::vector<std::string> rows;
};

TEST_F(HostSessionCatalogStoreTest, every_older_schema_upgrades_to_the_current_one) {
  // The second case holds a tombstone, codex:x2 at revision 6, which has to survive the upgrade
  // still marked deleted and with its old revision.
  const std::vector<UpgradeCase> cases = {
      {"host_catalog_v1.sql", 6, {{"/p", kBase + 2000}}, {"claude:c1:0:6"}},
      {"host_catalog_v2.sql", 7, {{"/p", kBase + 3000}}, {"codex:x1:0:7", "codex:x2:1:6"}},
      {"host_catalog_v3.sql", 11, {{"/p", kBase + 1500}}, {"claude:c1:0:11"}},
      {"host_catalog_v4.sql", 21, {{"/p", kBase + 4000}}, {"grok:k1:0:21"}},
      {"host_catalog_v5.sql", 21, {{"/p", kBase + 4000}, {"/q", kBase + 1000}}, {"grok:k1:0:21", "pi:pi:broken:0:19"}},
      {"host_catalog_v6.sql", 25, {{"/p", kBase + 4000}}, {"antigravity:a1:0:25"}},
      {"host_catalog_v7.sql", 30, {{"/p", kBase + 4000}}, {"pi:omp:p1:0:30"}},
  };
  for (const auto& upgrade : cases) {
    SCOPED_TRACE(upgrade.script);
    std::filesystem::remove_all(home_ / ".vessalink");
    // The table script comes first because the versioned script relies on the tables it creates.
    runSql(databasePath(), fixture("host_catalog_tables.sql") + fixture(upgrade.script));
    auto store = openStore();
    EXPECT_EQ(store->revision(), upgrade.revision);
    EXPECT_EQ(store->projectActivities().projects, upgrade.projects);
    // Closing first lets the raw reads below see the file as the finished upgrade left it.
    store->close();
    EXPECT_EQ(std::get<std::int64_t>(selectRaw("SELECT schema_version FROM catalog_meta").at(0).at("schema_version")), 8);
    EXPECT_EQ(storedKeys(), upgrade.rows);
  }
}

TEST_F(HostSessionCatalogStoreTest, upgrades_rewrite_activity_times_as_the_steps_say) {
  const auto refOf = [&](const std::string& key) {
    return std::get<std::string>(
        selectRaw("SELECT ref_json FROM sessions WHERE agent || ':' || session_id = '" + key + "'").at(0).at("ref_json"));
  };
  // This row ends up at 22:13:22.000, which is `kBase` plus 2000 ms and matches the project time
  // expected from the same script in the test above. The version 3 script below gives 1500 ms,
  // hence 22:13:21.500.
  runSql(databasePath(), fixture("host_catalog_tables.sql") + fixture("host_catalog_v1.sql"));
  openStore()->close();
  // The file time, in UTC with exactly three digits of milliseconds.
  EXPECT_NE(refOf("claude:c1").find(R"("activityAt":"2023-11-14T22:13:22.000Z")"), std::string::npos) << refOf("claude:c1");

  std::filesystem::remove_all(home_ / ".vessalink");
  runSql(databasePath(), fixture("host_catalog_tables.sql") + fixture("host_catalog_v3.sql"));
  openStore()->close();
  EXPECT_NE(refOf("claude:c1").find(R"("activityAt":"2023-11-14T22:13:21.500Z")"), std::string::npos) << refOf("claude:c1");

  std::filesystem::remove_all(home_ / ".vessalink");
  runSql(databasePath(), fixture("host_catalog_tables.sql") + fixture("host_catalog_v7.sql"));
  auto store = openStore();
  // No scan state remains for g1 after the upgrade, while p1 keeps its own with an empty carry, no
  // prompt time and its reply time intact.
  EXPECT_EQ(store->exchangeScanStateFor("/t/g1.jsonl"), std::nullopt);
  const auto kept = store->exchangeScanStateFor("/t/p1.jsonl");
  ASSERT_TRUE(kept.has_value());
  EXPECT_EQ(kept->carry, "");
  EXPECT_EQ(kept->lastPromptAt, std::nullopt);
  EXPECT_EQ(kept->lastReplyAt->millisecondsSinceEpoch(), kBase + 1000);
}

TEST_F(HostSessionCatalogStoreTest, an_upgrade_that_meets_a_ref_that_is_not_an_object_fails_the_open) {
  // The ref is valid JSON but an array. The file time 2000 differs from the sort time 1000, as it
  // does for c1 in the next test, so the first upgrade step already has to rewrite this row and
  // meets the array there.
  runSql(databasePath(), fixture("host_catalog_tables.sql") +
                             "INSERT INTO catalog_meta VALUES (1, 1, 5, 0);"
                             "INSERT INTO sessions VALUES ('claude', 'c1', '/p', '[1]', 2000, 10, 1000, 3, 0);");
  EXPECT_THROW(openStore(), FormatError);
  // The version must still be 1, so the next open meets the same unfinished upgrade again instead
  // of taking the file for a current one.
  EXPECT_EQ(std::get<std::int64_t>(selectRaw("SELECT schema_version FROM catalog_meta").at(0).at("schema_version")), 1);
}

TEST_F(HostSessionCatalogStoreTest, an_upgrade_failing_in_a_late_step_leaves_the_older_file_exactly_as_it_was) {
  // c1 is rewritten by the first step; c2, sorted at its file time with a
  // ref that is no object, fails the step that reads such rows, two later.
  runSql(databasePath(), fixture("host_catalog_tables.sql") +
                             "INSERT INTO catalog_meta VALUES (1, 1, 5, 0);"
                             "INSERT INTO sessions VALUES ('claude', 'c1', '/p', "
                             "'{\"agent\":\"claude\",\"id\":\"c1\",\"filePath\":\"/t/c1.jsonl\"}', "
                             "2000, 10, 1000, 3, 0);"
                             "INSERT INTO sessions VALUES ('claude', 'c2', '/p', '[1]', 2000, 10, 2000, 4, 0);");
  // Takes a snapshot of the schema objects, the meta row and the session rows. Including
  // `sqlite_master` reveals a table or index that an early step added, which comparing rows alone
  // would miss.
  const auto contents = [&] {
    std::vector<std::string> lines;
    for (const auto& row : selectRaw("SELECT type || ' ' || name AS line FROM sqlite_master ORDER BY line")) {
      lines.push_back(std::get<std::string>(row.at("line")));
    }
    for (const auto& row : selectRaw("SELECT schema_version || ' ' || revision AS line FROM catalog_meta")) {
      lines.push_back(std::get<std::string>(row.at("line")));
    }
    for (const auto& row : selectRaw("SELECT session_id || ' ' || ref_json || ' ' || activity_sort_ms || ' ' || "
                                     "revision AS line FROM sessions ORDER BY session_id")) {
      lines.push_back(std::get<std::string>(row.at("line")));
    }
    return lines;
  };
  const auto before = contents();
  EXPECT_THROW(openStore(), FormatError);
  // All steps have to share one transaction for this to hold: c1 was already rewritten when c2
  // failed, and that rewrite must be undone too.
  EXPECT_EQ(contents(), before);
}

TEST_F(HostSessionCatalogStoreTest, a_new_file_starts_current_and_private_and_reopening_changes_nothing) {
  {
    auto store = openStore();
    EXPECT_EQ(store->revision(), 0);
    store->upsertProjectEntries("/p", {entry(AgentKind::claude, "c1", kBase)});
    EXPECT_EQ(test::permissionBits(home_ / ".vessalink"), 0700u);
    // The `-wal` and `-shm` files exist only at times, depending on how SQLite has the database
    // open, so each is checked only if present. They hold catalog data as well and need the same
    // mode as the main file.
    for (const char* suffix : {"", "-wal", "-shm"}) {
      const std::filesystem::path file = databasePath().string() + suffix;
      if (std::filesystem::exists(file)) {
        EXPECT_EQ(test::permissionBits(file), 0600u) << suffix;
      }
    }
  }
  auto reopened = openStore();
  // Still 1 from the single upsert: opening a current file takes no revision.
  EXPECT_EQ(reopened->revision(), 1);
  const auto meta = selectRaw("SELECT schema_version, last_reconcile_ms FROM catalog_meta");
  EXPECT_EQ(std::get<std::int64_t>(meta.at(0).at("schema_version")), 8);
  EXPECT_EQ(std::get<std::int64_t>(meta.at(0).at("last_reconcile_ms")), 0);
  // Later opens tighten modes a looser umask or a copy left behind.
  reopened->close();
  std::filesystem::permissions(databasePath(), std::filesystem::perms::all);
  // Only the effect of opening matters here, so the returned store is dropped at once.
  openStore();
  EXPECT_EQ(test::permissionBits(databasePath()), 0600u);
}

TEST_F(HostSessionCatalogStoreTest, the_earlier_catalog_is_a_floor_of_the_revision_when_it_reads) {
  // `revision` is what a fresh catalog must start from when the earlier file has this content.
  struct FloorCase {
    std::string name;
    std::optional<std::string> sql;  // none: not a database at all
    std::int64_t revision;
  };
  // With 120 in the earlier catalog the new one opens at 120 and its first write returns 121, so
  // revisions do not run backwards between the two files. An earlier file that cannot be read
  // counts as 0 and must not make the open fail.
  const std::vector<FloorCase> cases = {
      {"higher", "CREATE TABLE catalog_meta (id INTEGER PRIMARY KEY, revision INTEGER); INSERT INTO catalog_meta VALUES (1, 120);", 120},
      {"no meta table", "CREATE TABLE other (x);", 0},
      {"not a database", std::nullopt, 0},
  };
  for (const auto& floor : cases) {
    SCOPED_TRACE(floor.name);
    std::filesystem::remove_all(home_ / ".vessalink");
    std::filesystem::create_directories(home_ / ".vessalink");
    if (floor.sql) {
      runSql(earlierPath(), *floor.sql);
    } else {
      // The temporary stream is destroyed at the end of this statement, which flushes the text
      // before the store opens. The text must not be empty, since SQLite accepts a zero-length
      // file as a valid empty database.
      std::ofstream(earlierPath()) << "plain text, long enough to not be an empty database file";
    }
    auto store = openStore();
    EXPECT_EQ(store->revision(), floor.revision);
    EXPECT_EQ(store->upsertProjectEntries("/p", {entry(AgentKind::claude, "c1", kBase)}), floor.revision + 1);
  }
}

TEST_F(HostSessionCatalogStoreTest, catalog_session_ids_carry_the_pi_flavour) {
  // Without a flavour a Pi session counts as "pi", so both flavours can hold the same id without
  // colliding. For other agents the flavour is ignored and the id stays bare.
  EXPECT_EQ(HostSessionCatalogStore::catalogSessionIdFor(AgentKind::pi, std::nullopt, "abc"), "pi:abc");
  EXPECT_EQ(HostSessionCatalogStore::catalogSessionIdFor(AgentKind::pi, PiFlavor::omp, "abc"), "omp:abc");
  EXPECT_EQ(HostSessionCatalogStore::catalogSessionIdFor(AgentKind::codex, PiFlavor::omp, "abc"), "abc");
  EXPECT_EQ(HostSessionCatalogStore::knownAgentSql(), "'claude','codex','grok','pi','antigravity'");
}

// --- writes and diffs ----------------------------------------------------

TEST_F(HostSessionCatalogStoreTest, unchanged_entries_take_no_revision_unless_known_changed) {
  auto store = openStore();
  const std::vector<SessionIndexEntry> entries = {entry(AgentKind::claude, "c1", kBase),
                                                  entry(AgentKind::pi, "p1", kBase + 1, PiFlavor::omp)};
  EXPECT_EQ(store->upsertProjectEntries("/p", entries), 1);
  // An upsert with nothing to change returns the current revision, not a new one.
  EXPECT_EQ(store->upsertProjectEntries("/p", entries), 1);
  EXPECT_EQ(storedKeys(), (std::vector<std::string>{"claude:c1:0:1", "pi:omp:p1:0:1"}));
  // The third argument forces the write: both rows are stamped with revision 2 although their
  // content is the same.
  EXPECT_EQ(store->upsertProjectEntries("/p", entries, true), 2);
  EXPECT_EQ(storedKeys(), (std::vector<std::string>{"claude:c1:0:2", "pi:omp:p1:0:2"}));
}

TEST_F(HostSessionCatalogStoreTest, a_session_written_under_another_project_moves_there) {
  auto store = openStore();
  store->upsertProjectEntries("/a", {entry(AgentKind::codex, "x1", kBase + 5)});
  // A row is identified by agent and session id, not by project, so this write takes the row over
  // from "/a" instead of adding a second one. With its last session gone, "/a" also drops out of
  // the project list.
  store->upsertProjectEntries("/b", {entry(AgentKind::codex, "x1", kBase + 5)});
  EXPECT_EQ(store->projectActivities().projects, (std::vector<ProjectCatalogActivity>{{"/b", kBase + 5}}));
  EXPECT_TRUE(store->page(std::nullopt, 10, "/a").entries.empty());
  EXPECT_EQ(idsOf(store->page(std::nullopt, 10, "/b").entries), (std::vector<std::string>{"x1"}));
}

TEST_F(HostSessionCatalogStoreTest, a_write_that_fails_leaves_revision_and_rows_as_they_were) {
  auto store = openStore();
  store->upsertProjectEntries("/p", {entry(AgentKind::claude, "c1", kBase)});
  // The trigger is stored in the database file, so it acts on the store's own connection too. It
  // refuses just the id 'bad', which comes second in the batch, so c2 has already been written
  // when the failure comes and must be rolled back with it.
  runSql(databasePath(),
         "CREATE TRIGGER refuse BEFORE INSERT ON sessions WHEN NEW.session_id = 'bad' "
         "BEGIN SELECT RAISE(ABORT, 'refused'); END;");
  EXPECT_THROW(store->upsertProjectEntries("/p", {entry(AgentKind::claude, "c2", kBase), entry(AgentKind::claude, "bad", kBase)}),
               SqlError);
  EXPECT_EQ(store->revision(), 1);
  EXPECT_EQ(storedKeys(), (std::vector<std::string>{"claude:c1:0:1"}));
  // The connection is usable again after the rollback.
  EXPECT_EQ(store->upsertProjectEntries("/p", {entry(AgentKind::claude, "c2", kBase)}), 2);
}

TEST_F(HostSessionCatalogStoreTest, a_complete_listing_tombstones_what_it_lacks) {
  auto store = openStore();
  store->upsertProjectEntries("/p", {entry(AgentKind::claude, "c1", kBase + 1), entry(AgentKind::claude, "c2", kBase + 2),
                                     entry(AgentKind::codex, "x1", kBase + 3)});
  // Saved so that the test can see c2's scan state go when c2 is tombstoned.
  store->saveExchangeScanState({AgentKind::claude, "/t/c2.jsonl", "1:2", 5, 5, "", std::nullopt, std::nullopt});

  // A partial listing never removes anything, and a new file is a change.
  const auto partial = store->diffProjectListing("/p", AgentKind::claude, {listed(AgentKind::claude, "c3", kBase)}, false);
  ASSERT_EQ(partial.size(), 1u);
  EXPECT_EQ(partial[0].id, "c3");
  EXPECT_EQ(store->revision(), 1);

  // Listing all it has takes no revision.
  EXPECT_TRUE(store->diffProjectListing("/p", AgentKind::claude,
                                        {listed(AgentKind::claude, "c1", kBase + 1), listed(AgentKind::claude, "c2", kBase + 2)},
                                        true)
                  .empty());
  EXPECT_EQ(store->revision(), 1);

  // Only Claude's own rows are judged; the Codex row stays.
  const auto complete = store->diffProjectListing("/p", AgentKind::claude, {listed(AgentKind::claude, "c1", kBase + 9)}, true);
  ASSERT_EQ(complete.size(), 1u);
  EXPECT_EQ(complete[0].id, "c1");
  EXPECT_EQ(storedKeys(), (std::vector<std::string>{"claude:c1:0:1", "claude:c2:1:2", "codex:x1:0:1"}));
  EXPECT_EQ(store->exchangeScanStateFor("/t/c2.jsonl"), std::nullopt);
  // The project's time now comes from the Codex row at plus 3.
  EXPECT_EQ(store->projectActivities().projects, (std::vector<ProjectCatalogActivity>{{"/p", kBase + 3}}));
  // Comes from c1's stored time, plus 1: neither the plus 9 from the listing, which is not stored
  // yet, nor the plus 2 of the tombstoned c2.
  EXPECT_EQ(store->projectHighWaterMs("/p", AgentKind::claude), kBase + 1);
}

TEST_F(HostSessionCatalogStoreTest, only_codex_listings_compare_titles_and_spawn_flags) {
  auto store = openStore();
  auto codex = entry(AgentKind::codex, "x1", kBase);
  codex.ref.title = "Old";
  auto claude = entry(AgentKind::claude, "c1", kBase);
  claude.ref.title = "Old";
  store->upsertProjectEntries("/p", {codex, claude});
  struct TitleCase {
    AgentKind agent;
    std::string id;
    std::optional<std::string> title;
    bool spawned;
    bool changed;
  };
  // The second case has no title, which means unknown and is no change against "Old". The third
  // repeats the stored title, so the spawn flag alone makes it a change. The Claude file differs
  // in both and is still unchanged.
  for (const auto& each : std::vector<TitleCase>{{AgentKind::codex, "x1", "New", false, true},
                                                 {AgentKind::codex, "x1", std::nullopt, false, false},
                                                 {AgentKind::codex, "x1", "Old", true, true},
                                                 {AgentKind::claude, "c1", "New", true, false}}) {
    // The time equals the stored one in every case, so it cannot be the cause of a reported
    // change.
    auto file = listed(each.agent, each.id, kBase);
    file.title = each.title;
    file.spawnedByAgent = each.spawned;
    // The listing is partial and the diff stores nothing for the file it reports, so each case
    // compares against the same original rows.
    EXPECT_EQ(store->diffProjectListing("/p", each.agent, {file}, false).size(), each.changed ? 1u : 0u)
        << each.id << " " << each.title.value_or("-") << " " << each.spawned;
  }
}

TEST_F(HostSessionCatalogStoreTest, exchange_scan_states_round_trip_and_replace_by_path) {
  auto store = openStore();
  // The text breaks off in the middle of a JSON string and has to come back exactly so. The
  // missing values must return as missing, not as empty text or zero.
  const ExchangeScanState state{AgentKind::codex,  "/t/x1.jsonl", std::nullopt, 40, 38, "{\"par",
                                Instant::fromMillisecondsSinceEpoch(kBase), std::nullopt};
  store->saveExchangeScanState(state);
  EXPECT_EQ(store->exchangeScanStateFor("/t/x1.jsonl"), state);
  auto moved = state;
  moved.offset = 40;
  moved.devIno = "7:9";
  // The path is the key: a second save replaces the first state whole, including the `devIno` that
  // was absent before.
  store->saveExchangeScanState(moved);
  EXPECT_EQ(store->exchangeScanStateFor("/t/x1.jsonl"), moved);
  // Scan states are bookkeeping beside the sessions and take no catalog revision.
  EXPECT_EQ(store->revision(), 0);
}

TEST_F(HostSessionCatalogStoreTest, a_prompt_touch_moves_only_forward_and_only_live_sessions_of_the_project) {
  auto store = openStore();
  store->upsertProjectEntries("/p", {entry(AgentKind::pi, "p1", kBase, PiFlavor::omp), entry(AgentKind::claude, "c1", kBase)});
  store->diffProjectListing("/p", AgentKind::claude, {}, true);  // c1 becomes a tombstone
  const auto at = Instant::fromMillisecondsSinceEpoch(kBase + 60000, true);

  // The upsert took revision 1 and the tombstone 2, so this touch gets 3. It also lifts the
  // project's activity by the same 60000 ms.
  const auto touched = store->touchPrompt(AgentKind::pi, at, PiFlavor::omp, "/p", "p1");
  ASSERT_TRUE(touched.has_value());
  EXPECT_EQ(touched->revision, 3);
  EXPECT_EQ(touched->ref.lastPromptAt, at);
  EXPECT_EQ(store->projectActivities().projects, (std::vector<ProjectCatalogActivity>{{"/p", kBase + 60000}}));

  // The same time is not a step forward. The caller still gets the session, but at the unchanged
  // revision 3, so a repeated touch causes no new delta.
  const auto again = store->touchPrompt(AgentKind::pi, at, PiFlavor::omp, "/p", "p1");
  ASSERT_TRUE(again.has_value());
  EXPECT_EQ(again->revision, 3);
  EXPECT_EQ(store->revision(), 3);

  // Each of these calls misses on one point: p1 is stored as omp, it belongs to "/p", and c1 is a
  // tombstone. None of them may create or revive a row.
  EXPECT_EQ(store->touchPrompt(AgentKind::pi, at, PiFlavor::pi, "/p", "p1"), std::nullopt);
  EXPECT_EQ(store->touchPrompt(AgentKind::pi, at, PiFlavor::omp, "/other", "p1"), std::nullopt);
  EXPECT_EQ(store->touchPrompt(AgentKind::claude, at, std::nullopt, "/p", "c1"), std::nullopt);
}

// The discovery parsers give local times; the rows keep them in UTC, so a
// device in another zone reads what the host meant.
TEST_F(HostSessionCatalogStoreTest, rows_keep_their_times_in_utc_and_read_older_rows_without_a_zone) {
  const auto refOf = [&](const std::string& id) {
    return std::get<std::string>(selectRaw("SELECT ref_json FROM sessions WHERE session_id = '" + id + "'").at(0).at("ref_json"));
  };
  auto store = openStore();
  {
    // In POSIX zone strings the sign is reversed, so this is twelve hours ahead of UTC. A time
    // written without conversion would read 10:13:20 on the 15th, which the checks below would
    // catch.
    test::ZoneGuard host("NZST-12");
    auto local = entry(AgentKind::claude, "c1", kBase);
    local.ref.updatedAt = Instant::fromMillisecondsSinceEpoch(kBase - 1000, false);
    local.ref.activityAt = Instant::fromMillisecondsSinceEpoch(kBase, false);
    store->upsertProjectEntries("/p", {local});
    // At minus 5000 ms this would be the oldest row, but the touch below moves it to plus 1000 and
    // so to the top of the page read at the end.
    store->upsertProjectEntries("/p", {entry(AgentKind::codex, "x1", kBase - 5000)});
    store->touchPrompt(AgentKind::codex, Instant::fromMillisecondsSinceEpoch(kBase + 1000, false), std::nullopt, "/p", "x1");
  }
  EXPECT_NE(refOf("c1").find(R"("updatedAt":"2023-11-14T22:13:19.000Z")"), std::string::npos) << refOf("c1");
  EXPECT_NE(refOf("c1").find(R"("activityAt":"2023-11-14T22:13:20.000Z")"), std::string::npos) << refOf("c1");
  EXPECT_NE(refOf("x1").find(R"("lastPromptAt":"2023-11-14T22:13:21.000Z")"), std::string::npos) << refOf("x1");

  // An older row whose time carries no zone mark. Its sort time, 1699999998000, is `kBase` minus
  // 2000 ms.
  runSql(databasePath(), "INSERT INTO sessions VALUES ('claude', 'old', '/p', "
                         "'{\"agent\":\"claude\",\"id\":\"old\",\"filePath\":\"/t/old.jsonl\","
                         "\"activityAt\":\"2023-11-14T17:13:18.000\"}', 1, 1, 1699999998000, 1, 0);");
  // Five hours behind UTC, and it must be set before the page is read, because a time without a
  // zone is taken as local: 17:13:18 here is 22:13:18 UTC, which agrees with the row's sort time.
  test::ZoneGuard device("EST5");
  const auto page = store->page(std::nullopt, 10, "/p");
  ASSERT_EQ(idsOf(page.entries), (std::vector<std::string>{"x1", "c1", "old"}));
  EXPECT_EQ(page.entries[0].ref.lastPromptAt, Instant::fromMillisecondsSinceEpoch(kBase + 1000, true));
  EXPECT_EQ(page.entries[1].ref.activityAt, Instant::fromMillisecondsSinceEpoch(kBase, true));
  EXPECT_EQ(page.entries[2].ref.activityAt->millisecondsSinceEpoch(), kBase - 2000);
}

// --- queries -------------------------------------------------------------

TEST_F(HostSessionCatalogStoreTest, pages_walk_ties_by_agent_and_id_without_loss_or_repetition) {
  auto store = openStore();
  // Three rows share the time plus 5. They are ordered by agent and then id, giving z of Claude,
  // then a and b of Codex. With two rows a page, the first page ends inside the tie, so a cursor
  // holding the time alone would lose or repeat rows.
  store->upsertProjectEntries("/p", {entry(AgentKind::codex, "b", kBase + 5), entry(AgentKind::claude, "z", kBase + 5),
                                     entry(AgentKind::codex, "a", kBase + 5), entry(AgentKind::grok, "old", kBase),
                                     entry(AgentKind::claude, "new", kBase + 9)});
  store->upsertProjectEntries("/other", {entry(AgentKind::claude, "elsewhere", kBase + 99)});
  std::vector<std::string> walked;
  std::optional<SessionCatalogCursor> cursor;
  int pages = 0;
  do {
    const auto page = store->page(cursor, 2, "/p");
    // The second upsert, for "/other", raised the catalog's revision to 2. The page reports that
    // number although it shows none of that project's rows.
    EXPECT_EQ(page.revision, 2);
    for (const auto& id : idsOf(page.entries)) walked.push_back(id);
    cursor = page.next;
    // The bound ends the loop if a faulty cursor keeps pointing to more.
    ++pages;
  } while (cursor && pages < 10);
  EXPECT_EQ(walked, (std::vector<std::string>{"new", "z", "a", "b", "old"}));
  EXPECT_EQ(pages, 3);
}

TEST_F(HostSessionCatalogStoreTest, page_limits_are_clamped_and_an_exact_fit_has_no_cursor) {
  auto store = openStore();
  std::vector<SessionIndexEntry> entries;
  // One row more than the largest page, with rising times, so s0 is the oldest and the one left
  // over.
  for (int i = 0; i < 1001; ++i) entries.push_back(entry(AgentKind::claude, "s" + std::to_string(i), kBase + i));
  store->upsertProjectEntries("/p", entries);

  // A limit of 0 is raised to 1 and 5000 is cut to 1000, so a caller cannot take the size it asked
  // for as the size it gets.
  EXPECT_EQ(store->page(std::nullopt, 0, "/p").entries.size(), 1u);
  const auto capped = store->page(std::nullopt, 5000, "/p");
  EXPECT_EQ(capped.entries.size(), 1000u);
  ASSERT_TRUE(capped.next.has_value());
  const auto last = store->page(capped.next, 5000, "/p");
  EXPECT_EQ(idsOf(last.entries), (std::vector<std::string>{"s0"}));
  EXPECT_FALSE(last.next.has_value());

  store->upsertProjectEntries("/small", {entry(AgentKind::claude, "a", kBase), entry(AgentKind::claude, "b", kBase + 1)});
  // Two rows fill a page of two, yet there is no cursor: a full page alone does not mean that more
  // follows.
  EXPECT_FALSE(store->page(std::nullopt, 2, "/small").next.has_value());
}

TEST_F(HostSessionCatalogStoreTest, a_page_skips_rows_that_do_not_decode_but_keeps_its_cursor_past_them) {
  auto store = openStore();
  store->upsertProjectEntries("/p", {entry(AgentKind::claude, "a", kBase + 3), entry(AgentKind::claude, "b", kBase + 2),
                                     entry(AgentKind::claude, "c", kBase + 1)});
  // Two kinds of bad row. b belongs to a known agent but its ref is not JSON. The gemini row has
  // an agent the store does not know and the latest sort time, so it would take the first place if
  // it were counted.
  runSql(databasePath(), "UPDATE sessions SET ref_json = 'broken' WHERE session_id = 'b';"
                         "INSERT INTO sessions VALUES ('gemini', 'g', '/p', '{}', 1, 1, 9999999999999, 1, 0);");
  const auto first = store->page(std::nullopt, 2, "/p");
  EXPECT_EQ(idsOf(first.entries), (std::vector<std::string>{"a"}));
  ASSERT_TRUE(first.next.has_value());
  // b used up a place in the page before it was dropped, while the gemini row used none. A page
  // can therefore be shorter than its limit and still have a successor, so callers must go by
  // `next` and not by the number of entries.
  EXPECT_EQ(first.next->id, "b");
  EXPECT_EQ(idsOf(store->page(first.next, 2, "/p").entries), (std::vector<std::string>{"c"}));
}

TEST_F(HostSessionCatalogStoreTest, deltas_carry_every_project_and_tombstones_after_a_revision) {
  auto store = openStore();
  store->upsertProjectEntries("/p", {entry(AgentKind::claude, "c1", kBase), entry(AgentKind::codex, "x1", kBase)});
  store->upsertProjectEntries("/q", {entry(AgentKind::grok, "k1", kBase)});
  // An empty complete listing for Codex tombstones x1 and moves it from revision 1 to 3.
  store->diffProjectListing("/p", AgentKind::codex, {}, true);

  // The start revision is exclusive: c1 at 1 is left out, k1 at 2 and x1 at 3 are returned. x1
  // appears once, in its latest state, and not also as the live row it was at revision 1.
  const auto all = store->delta(std::nullopt, 1, 10);
  EXPECT_EQ(all.revision, 3);
  EXPECT_EQ(idsOf(all.entries), (std::vector<std::string>{"k1", "x1(deleted)"}));
  EXPECT_FALSE(all.next.has_value());

  const auto first = store->delta(std::nullopt, 0, 1);
  EXPECT_EQ(idsOf(first.entries), (std::vector<std::string>{"c1"}));
  ASSERT_TRUE(first.next.has_value());
  // With a cursor the start revision is not used.
  const auto rest = store->delta(first.next, 99, 10);
  EXPECT_EQ(idsOf(rest.entries), (std::vector<std::string>{"k1", "x1(deleted)"}));
}

TEST_F(HostSessionCatalogStoreTest, lookup_finds_plain_ids_and_pi_sessions_of_either_flavour) {
  auto store = openStore();
  store->upsertProjectEntries("/p", {entry(AgentKind::pi, "a", kBase + 1, PiFlavor::omp), entry(AgentKind::pi, "a", kBase + 2),
                                     entry(AgentKind::codex, "a", kBase), entry(AgentKind::claude, "b", kBase + 3)});
  store->upsertProjectEntries("/q", {entry(AgentKind::claude, "a", kBase + 9)});
  // The empty id is skipped and the repeated one adds nothing. One plain id can match several
  // rows, here both Pi flavours and Codex, returned latest first. The later a in "/q" belongs to
  // another project and stays out.
  const auto found = store->lookup("/p", {"", "a", "a"});
  ASSERT_EQ(found.size(), 3u);
  EXPECT_EQ(found[0].ref.piFlavor, std::nullopt);  // pi:a, the latest
  EXPECT_EQ(found[1].ref.piFlavor, PiFlavor::omp);
  EXPECT_EQ(found[2].ref.agent, AgentKind::codex);
  // Once the empty ids are dropped nothing is left to look for, and the result is empty rather
  // than every session of the project.
  EXPECT_TRUE(store->lookup("/p", {"", ""}).empty());
}

}  // namespace
}  // namespace vessa
