#include "database/sql/sql_connection.h"

#include <gtest/gtest.h>
#include <sqlite3.h>

#include <filesystem>
#include <string>

#include "support/temp_dir.h"

namespace vessa {
namespace {

// Counts without end unless something stops it.
constexpr const char* kEndlessCount =
    "WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n) SELECT count(*) AS c FROM n";

TEST(SqlConnectionStopCheck, stops_a_read_while_it_says_stop_and_then_runs_reads_again) {
  const test::TempDir directory;
  const std::filesystem::path file = directory / "stop.sqlite";
  SqlConnection connection;
  connection.open(file);
  connection.execute("CREATE TABLE t (x INTEGER)", {});
  connection.execute("INSERT INTO t VALUES (7)", {});

  // Stops once asked a few times: the endless read is under way by then.
  int asked = 0;
  connection.setStopCheck([&asked] { return ++asked > 3; });
  try {
    connection.select(kEndlessCount, {});
    FAIL() << "the endless read finished";
  } catch (const SqlError& error) {
    EXPECT_EQ(error.resultCode(), SQLITE_INTERRUPT);
  }
  EXPECT_GT(asked, 3);
  // Even a short read is stopped while the check says stop.
  EXPECT_THROW(connection.select("SELECT x FROM t", {}), SqlError);

  connection.setStopCheck({});
  const auto rows = connection.select("SELECT x FROM t", {});
  ASSERT_EQ(rows.size(), 1u);
  EXPECT_EQ(std::get<std::int64_t>(rows[0].at("x")), 7);
  connection.setStopCheck([] { return false; });
  EXPECT_EQ(connection.select("SELECT x FROM t", {}).size(), 1u);
}

// The connection keeps a bounded number of statements prepared: past it the
// oldest are finalized, and a text seen again is prepared anew.
TEST(SqlConnectionStatements, runs_more_distinct_statements_than_it_keeps_prepared_twice_over) {
  const test::TempDir directory;
  SqlConnection connection;
  connection.open(directory / "statements.sqlite");
  connection.execute("CREATE TABLE t (x INTEGER)", {});
  connection.execute("INSERT INTO t VALUES (7)", {});
  for (int round = 0; round < 2; ++round) {
    for (int i = 0; i < 300; ++i) {
      SCOPED_TRACE(i);
      const auto rows = connection.select("SELECT x + " + std::to_string(i) + " AS y FROM t", {});
      ASSERT_EQ(rows.size(), 1u);
      EXPECT_EQ(std::get<std::int64_t>(rows[0].at("y")), 7 + i);
    }
  }
}

}  // namespace
}  // namespace vessa
