/*
 * An AccountDatabase is a SQLite file that replicates one account's rows from a journal, and these
 * tests check its schema, upgrades, identity binding and page handling. A file is opened, bound to
 * an authority and account, and then fed pages; a page holds batches numbered in sequence, and a
 * batch holds row changes. The cursor records the epoch and the last sequence applied, which
 * decides whether a batch is new, a replay or a gap. A refused page leaves both rows and cursor as
 * they were. The helpers build valid rows and pages, which the tests then spoil one detail at a
 * time.
 */
#include "database/host_data/account_database.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <map>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "core/base/errors.h"
#include "database/sql/sql_connection.h"
#include "database/sql/sql_store.h"
#include "support/failures.h"
#include "support/loop_test.h"
#include "support/temp_dir.h"

namespace vessa {
namespace {

// Used both in the identity and as user_id in the built rows; a row for another user is refused.
const std::string kAccount = "c40e9f7a-5d26-4b1e-9e70-3a6b2c8d1e4f";
// The authority is a JSON array held as plain text. Both it and the account must match when the
// file is bound again.
const AccountIdentity kIdentity{R"(["ssh:00112233445566778899aabbccddeeff:18767","probe-1"])", kAccount};

// The schema a new replica file holds, statement for statement.
const std::map<std::string, std::string> kVersion4Schema = {
    {"local_account_mutations",
     "CREATE TABLE local_account_mutations(authority TEXT NOT NULL,account_id TEXT NOT NULL,epoch TEXT NOT "
     "NULL,mutation_id TEXT NOT NULL,body TEXT NOT NULL,expected_seq TEXT NOT NULL,state TEXT NOT NULL CHECK(state "
     "IN (\"pending\",\"conflict\",\"acknowledged\")),ack_seq TEXT,client_context TEXT,projection_applied INTEGER NOT "
     "NULL DEFAULT 0,PRIMARY KEY(authority,account_id,epoch,mutation_id))"},
    {"chat_render_snapshots",
     "CREATE TABLE chat_render_snapshots (user_id TEXT NOT NULL,snapshot_id TEXT NOT NULL,source_id TEXT NOT "
     "NULL,source_hash TEXT NOT NULL,harness TEXT NOT NULL,session_id TEXT NOT NULL,parser_version TEXT NOT "
     "NULL,version TEXT NOT NULL,payload TEXT NOT NULL,updated_at TEXT NOT NULL,host_revision TEXT NOT "
     "NULL,PRIMARY KEY(user_id,snapshot_id))"},
    {"projects",
     "CREATE TABLE projects (user_id TEXT NOT NULL,id TEXT NOT NULL,machine_installation_id TEXT,sealed_meta "
     "TEXT,sealed_key_version TEXT,pin_rank REAL,version TEXT,created_at TEXT,updated_at TEXT,deleted_at "
     "TEXT,host_revision TEXT,PRIMARY KEY(user_id,id))"},
    {"ideas",
     "CREATE TABLE ideas (user_id TEXT NOT NULL,id TEXT NOT NULL,project_id TEXT,key_machine_id TEXT,content_sealed "
     "TEXT,sealed_key_version TEXT,origin_installation_id TEXT,version TEXT,created_at TEXT,updated_at "
     "TEXT,deleted_at TEXT,host_revision TEXT,PRIMARY KEY(user_id,id))"},
    {"pinned_paths",
     "CREATE TABLE pinned_paths (user_id TEXT NOT NULL,id TEXT NOT NULL,project_id TEXT,host_id TEXT,scope "
     "TEXT,session_kind TEXT,session_id TEXT,is_dir INTEGER,sealed_meta TEXT,sealed_key_version TEXT,pin_rank "
     "REAL,pinned_at TEXT,updated_at TEXT,deleted_at TEXT,host_revision TEXT,PRIMARY KEY(user_id,id))"},
    {"starred_sessions",
     "CREATE TABLE starred_sessions (user_id TEXT NOT NULL,project_id TEXT NOT NULL,session_kind TEXT NOT "
     "NULL,session_id TEXT NOT NULL,host_id TEXT,agent TEXT,starred INTEGER,list_role TEXT,done INTEGER,hidden "
     "INTEGER,starred_at TEXT,updated_at TEXT,host_revision "
     "TEXT,PRIMARY KEY(user_id,project_id,session_kind,session_id))"},
    {"navigation_project_states",
     "CREATE TABLE navigation_project_states (user_id TEXT NOT NULL,project_id TEXT NOT NULL,selected_session_kind "
     "TEXT,selected_session_id TEXT,creating_session_idea_id TEXT,file_browser_state_sealed "
     "TEXT,origin_installation_id TEXT,version TEXT,updated_at TEXT,host_revision TEXT,PRIMARY "
     "KEY(user_id,project_id))"},
    {"composer_drafts",
     "CREATE TABLE composer_drafts (user_id TEXT NOT NULL,machine_id TEXT NOT NULL,draft_key TEXT NOT "
     "NULL,content_sealed TEXT,sealed_key_version TEXT,origin_installation_id TEXT,version TEXT,updated_at "
     "TEXT,last_applied_mutation_id TEXT,base_version TEXT,last_legacy_write_at TEXT,host_revision TEXT,PRIMARY "
     "KEY(user_id,machine_id,draft_key))"},
    {"pinned_links",
     "CREATE TABLE pinned_links (user_id TEXT NOT NULL,id TEXT NOT NULL,content_sealed TEXT,version "
     "TEXT,recipient_epoch TEXT,origin_installation_id TEXT,created_at TEXT,updated_at TEXT,deleted_at "
     "TEXT,host_revision TEXT,PRIMARY KEY(user_id,id))"},
    {"browser_navigation_states",
     "CREATE TABLE browser_navigation_states (user_id TEXT NOT NULL,content_sealed TEXT,version "
     "TEXT,recipient_epoch TEXT,origin_installation_id TEXT,updated_at TEXT,host_revision TEXT,PRIMARY "
     "KEY(user_id))"},
    {"new_session_defaults",
     "CREATE TABLE new_session_defaults (user_id TEXT NOT NULL,payload TEXT,version TEXT,updated_at "
     "TEXT,host_revision TEXT,PRIMARY KEY(user_id))"},
    {"profiles",
     "CREATE TABLE profiles (id TEXT NOT NULL,active_nav_item_kind TEXT,active_project_id "
     "TEXT,active_profile_section TEXT,nav_origin_installation_id TEXT,nav_version TEXT,nav_updated_at "
     "TEXT,host_revision TEXT,PRIMARY KEY(id))"},
    {"local_account_identity",
     "CREATE TABLE local_account_identity(singleton INTEGER PRIMARY KEY CHECK(singleton=1),authority TEXT NOT "
     "NULL,account_id TEXT NOT NULL)"},
    {"local_account_cursor",
     "CREATE TABLE local_account_cursor(account_id TEXT PRIMARY KEY,epoch TEXT NOT NULL,after_seq INTEGER NOT "
     "NULL)"},
};

// A null or a number gives an empty string, so a value of the wrong type shows up as a failed
// comparison instead of an exception.
std::string text(const SqlValue& value) {
  const auto* found = std::get_if<std::string>(&value);
  return found != nullptr ? *found : std::string();
}

// name -> stored CREATE text of every table in the file.
std::map<std::string, std::string> storedSchema(const std::filesystem::path& file) {
  SqlConnection connection;
  connection.open(file);
  std::map<std::string, std::string> schema;
  // The filter on type leaves out the indexes SQLite creates by itself for primary keys, which
  // have no CREATE text.
  for (const auto& row : connection.select("SELECT name, sql FROM sqlite_master WHERE type='table'", {})) {
    schema[text(row.at("name"))] = text(row.at("sql"));
  }
  return schema;
}

// name -> column names in order, for files whose stored text an upgrade
// wrote differently.
std::map<std::string, std::vector<std::string>> storedColumns(const std::filesystem::path& file) {
  SqlConnection connection;
  connection.open(file);
  std::map<std::string, std::vector<std::string>> columns;
  for (const auto& [name, sql] : storedSchema(file)) {
    for (const auto& row : connection.select("PRAGMA table_info(" + name + ")", {})) {
      columns[name].push_back(text(row.at("name")));
    }
  }
  return columns;
}

// Holds every column of chat_render_snapshots, none of them null, as the replica demands. The
// sequence becomes host_revision and must equal that of the batch carrying the row. The hash is 64
// lowercase hex digits; capitals are refused. The payload is an object here and is stored as JSON
// text.
Json renderRow(std::string seq, std::string snapshotId = "snap-1", std::string sourceId = "source-1") {
  return Json{{"user_id", kAccount},
              {"snapshot_id", std::move(snapshotId)},
              {"source_id", std::move(sourceId)},
              {"source_hash", std::string(64, 'a')},
              {"harness", "claude"},
              {"session_id", "session-1"},
              {"parser_version", "7"},
              {"version", "1"},
              {"payload", Json{{"title", "Hello"}}},
              {"updated_at", "2026-12-01T10:00:00Z"},
              {"host_revision", std::move(seq)}};
}

// Holds every column of projects. A null such as deleted_at is accepted, but a column left out
// makes an upsert incomplete. Counters travel as decimal strings, while pin_rank is a real number.
Json projectRow(std::string seq, std::string id = "p1") {
  return Json{{"user_id", kAccount},      {"id", std::move(id)},      {"machine_installation_id", "m1"},
              {"sealed_meta", Json::object()}, {"sealed_key_version", "3"}, {"pin_rank", 1.5},
              {"version", "2"},           {"created_at", "2026-01-01"}, {"updated_at", "2026-01-02"},
              {"deleted_at", nullptr},    {"host_revision", std::move(seq)}};
}

// An upsert needs the full row. A delete gets by with the key columns and host_revision. Other
// operations, such as "replace", are refused.
Json change(std::string table, Json row, std::string op = "upsert") {
  return Json{{"table", std::move(table)}, {"op", std::move(op)}, {"row", std::move(row)}};
}

// Sequences are decimal strings without leading zeros. A row inside must carry the same number as
// its host_revision.
Json batch(std::string seq, std::vector<Json> changes) {
  return Json{{"seq", std::move(seq)}, {"changes", Json(std::move(changes))}};
}

// The next cursor must equal the sequence reached by the batches: with the cursor at 2, a page
// holding batch 3 must name "3". An empty page can therefore not move the cursor forward.
Json page(std::vector<Json> batches, std::string next, std::string epoch = "e1", bool hasMore = false) {
  return Json{{"scope", "account"},     {"account_id", kAccount},   {"schema_version", 2},
              {"epoch", std::move(epoch)}, {"batches", Json(std::move(batches))}, {"has_more", hasMore},
              {"next_cursor", std::move(next)}};
}

class AccountDatabaseTest : public test::LoopTest {
 protected:
  // The replica directory does not exist at first; opening the file has to create it, which lets a
  // test check the directory's mode as well.
  std::filesystem::path file() const { return directory_ / "replica" / "account-x.db"; }
  void TearDown() override {
    // Tests that close the database themselves also reset the pointer, so it is not closed a
    // second time here.
    if (database_) run(database_->close());
  }
  AccountDatabase& open() {
    database_ = std::make_unique<AccountDatabase>(file());
    // Opening finishes asynchronously, and a test that reads the file directly afterwards relies
    // on the schema being complete.
    await(database_->opened());
    return *database_;
  }
  AccountDatabase& bound() {
    auto& database = open();
    run(database.bindIdentity(kIdentity));
    return database;
  }
  // The callback tells applyPage whether access to the account still holds; here it does
  // throughout.
  void apply(const Json& journalPage) { run(database_->applyPage(kAccount, journalPage, [] { return true; })); }
  // For pages that must be refused: gives the message of the error. A test can pass its own
  // callback to withdraw access before or during the work.
  std::string failureText(const Json& journalPage, std::function<bool()> isActive = [] { return true; }) {
    return test::messageOf(failureOf(database_->applyPage(kAccount, journalPage, std::move(isActive))));
  }
  AccountCursor cursor() { return run(database_->cursor(kAccount)); }

  // Declared before the database, so it is destroyed after it and the directory outlives the
  // object using it.
  test::TempDir directory_;
  std::unique_ptr<AccountDatabase> database_;
};

TEST_F(AccountDatabaseTest, new_file_holds_the_version_4_schema_private_to_the_user) {
  open();
  // Closed and released before a second connection reads the file, so the check sees what was
  // really stored.
  run(database_->close());
  database_.reset();
  EXPECT_EQ(storedSchema(file()), kVersion4Schema);
  SqlConnection connection;
  EXPECT_EQ(connection.open(file()).userVersion, 4);
  struct stat info {};
  ASSERT_EQ(stat(file().c_str(), &info), 0);
  // The mask drops the file type bits. What remains must be read and write for the owner alone,
  // and for the directory below also search.
  EXPECT_EQ(info.st_mode & 0777, 0600u);
  ASSERT_EQ(stat(file().parent_path().c_str(), &info), 0);
  EXPECT_EQ(info.st_mode & 0777, 0700u);
}

TEST_F(AccountDatabaseTest, older_files_upgrade_to_the_same_tables_and_keep_their_rows) {
  // The mutations table of version 3, without client_context and projection_applied, which the
  // upgrade has to add.
  const std::string oldMutations =
      "CREATE TABLE IF NOT EXISTS local_account_mutations(authority TEXT NOT NULL,account_id TEXT NOT NULL,epoch "
      "TEXT NOT NULL,mutation_id TEXT NOT NULL,body TEXT NOT NULL,expected_seq TEXT NOT NULL,state TEXT NOT NULL "
      "CHECK(state IN (\"pending\",\"conflict\",\"acknowledged\")),ack_seq TEXT,PRIMARY "
      "KEY(authority,account_id,epoch,mutation_id))";
  std::map<std::string, std::vector<std::string>> expectedColumns;
  {
    // The expected columns come from a newly created file. Names and order are compared instead of
    // the CREATE text, because a table that was altered keeps a different text from one created
    // whole.
    test::TempDir fresh;
    {
      AccountDatabase reference(fresh / "new.db");
      await(reference.opened());
      run(reference.close());
    }
    expectedColumns = storedColumns(fresh / "new.db");
  }
  for (int version : {1, 2, 3}) {
    SCOPED_TRACE("version " + std::to_string(version));
    // Removes the previous round's file with its directory, so each version is built from nothing.
    std::filesystem::remove_all(file().parent_path());
    {
      SqlConnection connection;
      connection.open(file());
      for (const auto& [name, sql] : kVersion4Schema) {
        // Versions 1 and 2 are built without this table, and version 3 gets its older form further
        // down.
        if (name == "local_account_mutations") continue;
        // Version 1 also lacks the snapshot table, so its upgrade has two whole tables to create.
        if (name == "chat_render_snapshots" && version < 2) continue;
        connection.executeScript(sql);
      }
      if (version == 3) connection.executeScript(oldMutations);
      // One row from before the upgrade, to show at the end that tables are extended and not
      // rebuilt empty.
      connection.execute("INSERT INTO projects (user_id, id, host_revision) VALUES (?, 'p1', '1')",
                         {SqlValue(kAccount)});
      // The version number tells the database which upgrade steps to run. This block then ends,
      // releasing the connection before the file is opened for the upgrade.
      connection.executeScript("PRAGMA user_version=" + std::to_string(version));
    }
    open();
    run(database_->close());
    database_.reset();
    EXPECT_EQ(storedColumns(file()), expectedColumns);
    SqlConnection connection;
    EXPECT_EQ(connection.open(file()).userVersion, 4);
    EXPECT_EQ(connection.select("SELECT id FROM projects", {}).size(), 1u);
  }
}

TEST_F(AccountDatabaseTest, binding_accepts_its_own_identity_again_and_refuses_any_other) {
  auto& database = bound();
  run(database.bindIdentity(kIdentity));
  // The first identity differs in the account alone, the second in the authority alone, so both
  // parts are shown to be compared.
  for (const auto& other : {AccountIdentity{kIdentity.authority, "another-account"},
                            AccountIdentity{R"(["http://127.0.0.1:1","probe-2"])", kAccount}}) {
    auto error = failureOf(database.bindIdentity(other));
    ASSERT_NE(errorAs<StateError>(error), nullptr);
    EXPECT_EQ(errorAs<StateError>(error)->message(), "Account binding mismatch");
  }
}

TEST_F(AccountDatabaseTest, a_file_with_rows_but_no_identity_can_never_be_bound) {
  {
    // Builds a file of the current version with a row in it but no identity, so no upgrade step is
    // involved and the owner of the row is unknown.
    SqlConnection connection;
    connection.open(file());
    for (const auto& [name, sql] : kVersion4Schema) connection.executeScript(sql);
    connection.execute("INSERT INTO chat_render_snapshots VALUES (?,'s','src','h','c','sid','1','1','{}','t','1')",
                       {SqlValue(kAccount)});
    connection.executeScript("PRAGMA user_version=4");
  }
  auto& database = open();
  // The row carries the very account being bound, yet binding is still refused: the row does not
  // prove which authority it came from.
  auto error = failureOf(database.bindIdentity(kIdentity));
  ASSERT_NE(errorAs<StateError>(error), nullptr);
  EXPECT_EQ(errorAs<StateError>(error)->message(), "Unbound account cache sealed");
  // Reading is refused as well, because the file is bound to no account.
  EXPECT_EQ(test::messageOf(failureOf(database.cursor(kAccount))), "Account scope mismatch");
}

TEST_F(AccountDatabaseTest, pages_apply_in_order_and_the_summary_counts_the_account_rows) {
  bound();
  // Batch 1 brings a snapshot and project p1, batch 2 brings p2. The next page deletes p1 in batch
  // 3, so one snapshot and one project remain.
  apply(page({batch("1", {change("chat_render_snapshots", renderRow("1")), change("projects", projectRow("1"))}),
              batch("2", {change("projects", projectRow("2", "p2"))})},
             "2"));
  apply(page({batch("3", {change("projects", Json{{"user_id", kAccount}, {"id", "p1"}, {"host_revision", "3"}},
                                  "delete")})},
             "3"));
  // The cursor holds the sequence as a number, while the summary below gives it as the string "3".
  EXPECT_EQ(cursor(), (AccountCursor{"e1", 3}));
  const auto summary = run(database_->summary(kAccount));
  EXPECT_EQ(summary["chat_render_snapshots"], 1);
  EXPECT_EQ(summary["projects"], 1);
  EXPECT_EQ(summary["profiles"], 0);
  EXPECT_EQ(summary["epoch"], "e1");
  EXPECT_EQ(summary["cursor"], "3");
  // Eleven tables hold account rows, the three local_account tables left out; with epoch and
  // cursor that makes 13 entries.
  EXPECT_EQ(summary.size(), 13u);
  const auto payloads = run(database_->renderSnapshotPayloads(kAccount, "source-1"));
  // The payload arrived as an object and comes back as compact JSON text.
  EXPECT_EQ(payloads, std::vector<std::string>{R"({"title":"Hello"})"});
  // The remaining project is p2. Its rank is stored as a real number, its object as JSON text, and
  // its version stays a string.
  const auto rows = run(database_->store().customSelect("SELECT pin_rank, sealed_meta, version FROM projects"));
  ASSERT_EQ(rows.size(), 1u);
  EXPECT_EQ(rows[0].at("pin_rank"), SqlValue(1.5));
  EXPECT_EQ(rows[0].at("sealed_meta"), SqlValue(std::string("{}")));
  EXPECT_EQ(rows[0].at("version"), SqlValue(std::string("2")));
}

TEST_F(AccountDatabaseTest, a_page_that_breaks_a_rule_is_refused_and_changes_nothing) {
  bound();
  // Both batches write p1, the second replacing the first. The cursor now stands at 2, so the
  // pages below must start at batch 3 to be in order.
  apply(page({batch("1", {change("projects", projectRow("1"))}), batch("2", {change("projects", projectRow("2"))})},
             "2"));
  // Wraps a row in a page whose batch and next cursor agree, so that the row, table or operation
  // is the one thing wrong.
  auto withRow = [](Json row, std::string seq = "3", std::string table = "projects", std::string op = "upsert") {
    return page({batch(seq, {change(table, std::move(row), op)})}, seq);
  };
  // Takes the row by value, so the caller's row is not changed.
  auto edited = [](Json row, const std::string& key, Json value) {
    row[key] = std::move(value);
    return row;
  };
  // A missing column is a different error from a null one, so it is erased instead of set to null.
  Json withoutPinRank = projectRow("3");
  withoutPinRank.erase("pin_rank");
  Json renderWithNull = renderRow("3");
  renderWithNull["harness"] = nullptr;
  // Claims sequence 3 without the batch that would lead there from 2.
  Json noBatches = page({}, "3");
  // Its cursor stays at 2, which is valid for a page without batches, leaving the schema version
  // as its single error.
  Json badEnvelope = page({}, "2");
  badEnvelope["schema_version"] = 1;
  // Pairs of expected message and offending page. In the gap case row, batch and cursor all say 4,
  // but 3 was not applied. The sequence 9223372036854775808 is one more than a signed 64-bit
  // integer can hold. "007" is refused for its leading zeros, in version as well as in
  // host_revision. The revision case puts a row marked 2 into batch 3.
  const std::vector<std::pair<std::string, Json>> cases = {
      {"Account sequence gap", withRow(projectRow("4"), "4")},
      {"Account cursor advance rejected", page({batch("3", {change("projects", projectRow("3"))})}, "4")},
      {"Account cursor advance rejected", noBatches},
      {"Unordered account batch", page({batch("3", {}), batch("3", {})}, "3")},
      {"Unordered account batch", page({batch("4", {})}, "3")},
      {"Sequence must be an unsigned decimal string", withRow(edited(projectRow("3"), "host_revision", "007"))},
      {"Sequence must be an unsigned decimal string", withRow(edited(projectRow("3"), "version", "007"))},
      {"Sequence overflow", page({}, "9223372036854775808")},
      {"Sequence overflow", withRow(edited(projectRow("3"), "sealed_key_version", "99999999999999999999"))},
      {"Account revision mismatch", withRow(projectRow("2"))},
      {"Invalid account row scope", withRow(edited(projectRow("3"), "nickname", "x"))},
      {"Invalid account row scope", withRow(edited(projectRow("3"), "user_id", "someone-else"))},
      {"Invalid account row scope", withRow(projectRow("3"), "3", "local_account_identity")},
      {"Invalid account row scope", withRow(projectRow("3"), "3", "projects", "replace")},
      {"Invalid account row key", withRow(edited(projectRow("3"), "id", ""))},
      {"Invalid account integer: pin_rank", withRow(edited(projectRow("3"), "pin_rank", "1.5"))},
      {"Invalid account JSON object: sealed_meta", withRow(edited(projectRow("3"), "sealed_meta", "[]"))},
      {"Invalid account text: machine_installation_id",
       withRow(edited(projectRow("3"), "machine_installation_id", 5))},
      {"Incomplete account row: pin_rank", withRow(withoutPinRank)},
      {"Render columns must be non-null", withRow(renderWithNull, "3", "chat_render_snapshots")},
      {"Invalid render source hash",
       withRow(edited(renderRow("3"), "source_hash", std::string(64, 'A')), "3", "chat_render_snapshots")},
      {"Render version must be positive",
       withRow(edited(renderRow("3"), "version", "0"), "3", "chat_render_snapshots")},
      {"Invalid account envelope", badEnvelope},
      {"Account epoch mismatch", page({batch("3", {change("projects", projectRow("3"))})}, "3", "e2")},
  };
  // Since a refused page changes nothing, every case meets the same state with the cursor at 2.
  for (const auto& [expected, journalPage] : cases) {
    SCOPED_TRACE(journalPage.dump());
    EXPECT_EQ(failureText(journalPage), expected);
  }
  // A valid batch before the bad one is rolled back with it.
  EXPECT_EQ(failureText(page({batch("3", {change("projects", projectRow("3", "p3"))}),
                              batch("4", {change("projects", edited(projectRow("4"), "pin_rank", "x"))})},
                             "4")),
            "Invalid account integer: pin_rank");
  // Access is already withdrawn at the first question, so even a valid page is refused.
  EXPECT_EQ(failureText(withRow(projectRow("3", "p9")), [] { return false; }), "Account access sealed");
  bool active = true;
  // The exchange answers true once and false from then on, so access ends while the page is being
  // applied. The work must ask again before it is final, and p9 must not be kept.
  EXPECT_EQ(failureText(page({batch("3", {change("projects", projectRow("3", "p9"))})}, "3"),
                        [&active] { return std::exchange(active, false); }),
            "Account access sealed");
  EXPECT_EQ(cursor(), (AccountCursor{"e1", 2}));
  // Still p1 alone: neither p3 from the rolled-back page nor p9 was stored.
  EXPECT_EQ(run(database_->summary(kAccount))["projects"], 1);
}

TEST_F(AccountDatabaseTest, replayed_batches_are_skipped_and_deletes_need_only_key_columns) {
  bound();
  apply(page({batch("1", {change("projects", projectRow("1"))})}, "1"));
  // Everything here was applied before: not even the bad change is read.
  apply(page({batch("1", {Json("not a change")})}, "1"));
  // With the cursor at 1, batch 1 is skipped and batch 2 is applied, so a page may overlap what is
  // already stored. The delete names just the keys and its revision.
  apply(page({batch("1", {}), batch("2", {change("projects",
                                                  Json{{"user_id", kAccount}, {"id", "p1"}, {"host_revision", "2"}},
                                                  "delete")})},
             "2"));
  EXPECT_EQ(cursor(), (AccountCursor{"e1", 2}));
  EXPECT_EQ(run(database_->summary(kAccount))["projects"], 0);
}

TEST_F(AccountDatabaseTest, another_epoch_is_refused_until_the_scope_is_cleared) {
  bound();
  apply(page({batch("1", {change("chat_render_snapshots", renderRow("1"))})}, "1"));
  // The sequence would count as a replay in the old epoch. Numbers from different epochs cannot be
  // compared, so the page is refused instead of skipped.
  EXPECT_EQ(failureText(page({batch("1", {change("projects", projectRow("1"))})}, "1", "e2")),
            "Account epoch mismatch");
  // Drops the account's rows together with the cursor, so the new epoch can begin at sequence 1
  // without old rows mixed in.
  run(database_->clearScope(kAccount));
  // A default cursor means nothing has been applied.
  EXPECT_EQ(cursor(), AccountCursor{});
  apply(page({batch("1", {change("projects", projectRow("1"))})}, "1", "e2"));
  const auto summary = run(database_->summary(kAccount));
  // The snapshot from epoch e1 is gone, and the one project comes from e2.
  EXPECT_EQ(summary["chat_render_snapshots"], 0);
  EXPECT_EQ(summary["projects"], 1);
  EXPECT_EQ(summary["epoch"], "e2");
  // Still bound: the identity survived the clearing.
  AccountIdentity other{kIdentity.authority, "x"};
  EXPECT_EQ(test::messageOf(failureOf(database_->bindIdentity(other))), "Account binding mismatch");
}

}  // namespace
}  // namespace vessa
