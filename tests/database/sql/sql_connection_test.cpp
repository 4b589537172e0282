#include "database/sql/sql_connection.h"

#include <gtest/gtest.h>
#include <sqlite3.h>

#include <chrono>
#include <filesystem>

#include "support/temp_dir.h"

namespace vessa {
namespace {

// Counts without end unless something stops it.
constexpr const char* kEndlessCount =
    "WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n) SELECT count(*) AS c FROM n";

TEST(SqlConnectionDeadline, stops_a_read_running_past_it_and_then_runs_reads_again) {
  const test::TempDir directory;
  const std::filesystem::path file = directory / "deadline.sqlite";
  SqlConnection connection;
  connection.open(file);
  connection.execute("CREATE TABLE t (x INTEGER)", {});
  connection.execute("INSERT INTO t VALUES (7)", {});

  connection.setStatementDeadline(std::chrono::steady_clock::now() + std::chrono::milliseconds(20));
  try {
    connection.select(kEndlessCount, {});
    FAIL() << "the endless read finished";
  } catch (const SqlError& error) {
    EXPECT_EQ(error.resultCode(), SQLITE_INTERRUPT);
  }
  // Past the deadline, even a short read is stopped while it stays set.
  EXPECT_THROW(connection.select("SELECT x FROM t", {}), SqlError);

  connection.setStatementDeadline(std::nullopt);
  const auto rows = connection.select("SELECT x FROM t", {});
  ASSERT_EQ(rows.size(), 1u);
  EXPECT_EQ(std::get<std::int64_t>(rows[0].at("x")), 7);
  connection.setStatementDeadline(std::chrono::steady_clock::now() + std::chrono::hours(1));
  EXPECT_EQ(connection.select("SELECT x FROM t", {}).size(), 1u);
}

}  // namespace
}  // namespace vessa
