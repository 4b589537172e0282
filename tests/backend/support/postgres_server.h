#pragma once

// PostgreSQL 15 in a private data directory, reached only through a socket
// in that directory, for the tests of the hosted backend's migrations. Driven
// through the real psql program.

#include <sys/types.h>

#include <filesystem>
#include <string>
#include <utility>
#include <vector>

namespace vessa::backend_test {

struct PsqlResult {
  bool ok = false;
  std::string out;
  std::string err;
};

// psql variables, read in the script as :'name' (a quoted literal).
using PsqlVariables = std::vector<std::pair<std::string, std::string>>;

class PostgresServer {
 public:
  // Where PostgreSQL 15's programs are; empty when it is not installed.
  static std::filesystem::path programs();

  // Creates and starts the cluster; throws std::runtime_error with the
  // programs' output when that fails.
  PostgresServer();
  ~PostgresServer();
  PostgresServer(const PostgresServer&) = delete;
  PostgresServer& operator=(const PostgresServer&) = delete;

  // Runs the script as the superuser, stopping at its first error.
  PsqlResult psql(const std::string& database, const std::string& script, const PsqlVariables& variables = {}) const;
  // The script's output; throws std::runtime_error with psql's errors when it fails.
  std::string run(const std::string& database, const std::string& script, const PsqlVariables& variables = {}) const;
  // Runs each file in one transaction of its own, in order.
  void apply(const std::string& database, const std::vector<std::filesystem::path>& files) const;
  // A new database, a copy of `templateName` when given.
  void createDatabase(const std::string& name, const std::string& templateName = {}) const;

 private:
  void stop();

  std::filesystem::path directory_;
  std::filesystem::path programs_;
  // Prefix that runs the server's programs as its own user when we are root,
  // since PostgreSQL refuses to run as root.
  std::vector<std::string> asOwner_;
  bool started_ = false;
};

// The migrations' folder in the source tree, and its files in the order they
// are applied.
std::filesystem::path migrationsDirectory();
std::vector<std::filesystem::path> migrationFiles();

}  // namespace vessa::backend_test
