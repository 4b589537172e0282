/*
 * Starts a database on a real file in a temporary directory and checks what initialization leaves
 * behind: tables, seeded rows, recorded failures and one summary log line. The steps run
 * asynchronously, so tests await ready() before they query. A derived class slows one step and
 * breaks another to show that a failure does not stop the sequence, and a directory in place of
 * the file makes the table steps fail.
 */
#include "database/app_database.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "core/async/async.h"
#include "core/text/uuid.h"
#include "database/expected_schema.h"
#include "support/log_capture.h"
#include "support/loop_test.h"
#include "support/temp_dir.h"

namespace vessa {
namespace {

class AppDatabaseTest : public test::LoopTest {
 protected:
  std::filesystem::path file() const { return directory_ / "data" / AppDatabase::fileName; }

  std::vector<ResultRow> select(AppDatabase& database, std::string sql) {
    return run(database.store().customSelect(std::move(sql)));
  }

  test::TempDir directory_;
};

std::string text(const ResultRow& row, const std::string& column) { return std::get<std::string>(row.at(column)); }

// Puts the expected statements in the order of allSchemaEntities(), so the comparison below covers
// the creation order of the tables as well as their text.
std::vector<std::string> expectedStatementsInOrder() {
  auto byTable = test::expectedCreateStatements();
  std::vector<std::string> ordered;
  AppDatabaseBase schema;
  for (const auto* table : schema.allSchemaEntities()) ordered.push_back(byTable[table->entityName()]);
  return ordered;
}

TEST_F(AppDatabaseTest, fresh_file_gets_the_exact_schema_the_local_profile_and_an_identity_row) {
  test::LogCapture log;
  AppDatabase database(file());
  await(database.ready());
  EXPECT_TRUE(std::filesystem::exists(file()));
  EXPECT_TRUE(database.initializationFailures().empty());
  EXPECT_EQ(log.linesContaining("AppDatabase initialization completed: failedSteps=").size(), 1u);
  // With no failures the summary line has nothing after the equals sign, so a stray separator
  // would show as a trailing comma.
  EXPECT_FALSE(log.linesContaining("AppDatabase initialization completed: failedSteps=").front().ends_with(","));

  // Names starting with sqlite_ are SQLite's own tables. In a fresh file the rowid order of
  // sqlite_master is the order of creation, which lets the rows be matched to the expected list by
  // index.
  auto tables = select(database,
                       "SELECT name, sql FROM sqlite_master WHERE type = 'table' AND name NOT LIKE 'sqlite_%' "
                       "ORDER BY rowid");
  auto expected = expectedStatementsInOrder();
  ASSERT_EQ(tables.size(), expected.size());
  for (std::size_t i = 0; i < tables.size(); ++i) {
    // SQLite keeps the statement as written, without IF NOT EXISTS and the final semicolon.
    std::string stored = "CREATE TABLE IF NOT EXISTS " + text(tables[i], "sql").substr(std::string("CREATE TABLE ").size()) + ";";
    EXPECT_EQ(stored, expected[i]) << "table " << i << " " << text(tables[i], "name");
  }
  auto version = select(database, "PRAGMA user_version");
  EXPECT_EQ(std::get<std::int64_t>(version.at(0).begin()->second), 100);

  auto profiles = select(database, "SELECT id, active_profile_section FROM profiles");
  ASSERT_EQ(profiles.size(), 1u);
  EXPECT_EQ(text(profiles[0], "id"), "local");
  EXPECT_EQ(text(profiles[0], "active_profile_section"), "devices") << "other columns take their defaults";
  auto identity = select(database, "SELECT id, installation_id FROM local_identity");
  ASSERT_EQ(identity.size(), 1u);
  EXPECT_EQ(std::get<std::int64_t>(identity[0].at("id")), 1);
  EXPECT_TRUE(isUuid(text(identity[0], "installation_id")));
  run(database.close());
}

TEST_F(AppDatabaseTest, second_start_keeps_the_profile_and_the_identity_row) {
  std::string firstId;
  {
    // The first instance is closed and destroyed before the second opens the same file, so the
    // second can only find what reached the disk.
    AppDatabase database(file());
    await(database.ready());
    firstId = text(select(database, "SELECT installation_id FROM local_identity").at(0), "installation_id");
    run(database.close());
  }
  AppDatabase again(file());
  await(again.ready());
  auto identity = select(again, "SELECT installation_id FROM local_identity");
  ASSERT_EQ(identity.size(), 1u);
  EXPECT_EQ(text(identity[0], "installation_id"), firstId);
  EXPECT_EQ(select(again, "SELECT id FROM profiles").size(), 1u);
  run(again.close());
}

// A store whose fourth step fails and whose second step takes a while.
class FaultyDatabase : public AppDatabase {
 public:
  // DeferStart holds back the steps in the base constructor. While that runs, virtual calls reach
  // AppDatabase's own steps and ran is not yet constructed, so start() is called here, once both
  // are in place.
  explicit FaultyDatabase(std::filesystem::path file) : AppDatabase(std::move(file), {}, DeferStart{}) { start(); }
  std::vector<std::string> ran;

 protected:
  Task<void> selfHealSchema() override {
    ran.push_back("selfHealSchema");
    co_await sleep(seconds(5));
  }
  Task<void> ensureCatalogIndexes() override {
    ran.push_back("ensureCatalogIndexes");
    throw StateError("host_session_catalogs is unreadable");
    // The unreachable co_return makes this function a coroutine, so the exception ends up in the
    // task and reaches whoever awaits it instead of leaving the call itself.
    co_return;
  }
  Task<void> ensureIdentityRow() override {
    ran.push_back("ensureIdentityRow");
    co_await AppDatabase::ensureIdentityRow();
  }
};

TEST_F(AppDatabaseTest, a_failing_step_is_logged_and_recorded_and_the_later_steps_still_run) {
  test::LogCapture log;
  FaultyDatabase database(file());
  advance(seconds(1));
  EXPECT_FALSE(database.ready().isCompleted()) << "readiness waits for every step";
  await(database.ready());
  EXPECT_EQ(database.ran,
            (std::vector<std::string>{"selfHealSchema", "ensureCatalogIndexes", "ensureIdentityRow"}));
  ASSERT_EQ(database.initializationFailures().size(), 1u);
  EXPECT_EQ(database.initializationFailures()[0].first, "ensureCatalogIndexes");
  EXPECT_EQ(log.linesContaining("AppDatabase initialization ensureCatalogIndexes failed: Bad state: "
                                "host_session_catalogs is unreadable")
                .size(),
            1u);
  EXPECT_EQ(log.linesContaining("AppDatabase initialization completed: failedSteps=ensureCatalogIndexes").size(),
            1u);
  // The identity row is written by the step after the failed one, so its presence shows that the
  // later step did its work and was not just called.
  EXPECT_EQ(select(database, "SELECT id FROM local_identity").size(), 1u);
  run(database.close());
}

TEST_F(AppDatabaseTest, boolean_columns_refuse_anything_but_zero_and_one) {
  AppDatabase database(file());
  await(database.ready());
  // The raw statement bypasses the typed row classes, so the refusal has to come from the table
  // itself. The same update with 1 changes one row, the local profile that initialization
  // inserted.
  EXPECT_THROW(run(database.store().customStatement("UPDATE profiles SET local_pending_sync = 2 WHERE id = 'local'",
                                                    {}, {"profiles"})),
               SqlError);
  auto accepted = run(database.store().customStatement("UPDATE profiles SET local_pending_sync = 1 WHERE id = 'local'",
                                                       {}, {"profiles"}));
  EXPECT_EQ(accepted.changes, 1);
  run(database.close());
}

TEST_F(AppDatabaseTest, a_file_that_cannot_be_opened_fails_the_table_steps_and_readiness_still_completes) {
  test::LogCapture log;
  std::filesystem::create_directories(file());  // a directory where the file should be
  AppDatabase database(file());
  await(database.ready());
  // Kept in the recorded order, because the comparison below also requires failures to follow the
  // order of initializationSteps().
  std::vector<std::string> failed;
  for (const auto& [step, error] : database.initializationFailures()) failed.push_back(step);
  // The legacy draft move only logs its failure: its preference stays for the next start.
  std::vector<std::string> expected;
  for (const auto& step : AppDatabase::initializationSteps()) {
    if (step != "migrateLegacyComposerDrafts") expected.push_back(step);
  }
  EXPECT_EQ(failed, expected);
  std::string names;
  // Joins the names with commas and no spaces, as the summary line does: steps a and b would give
  // "a,b".
  for (const auto& step : expected) names += (names.empty() ? "" : ",") + step;
  EXPECT_EQ(log.linesContaining("AppDatabase initialization completed: failedSteps=" + names).size(), 1u);
  EXPECT_EQ(log.linesContaining("AppDatabase self-heal failed: ").size(), 1u);
}

}  // namespace
}  // namespace vessa
