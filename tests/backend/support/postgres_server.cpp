#include "backend/support/postgres_server.h"

#include <glib.h>
#include <grp.h>
#include <pwd.h>
#include <unistd.h>

#include <algorithm>
#include <fstream>
#include <stdexcept>

#include "test_paths.h"

namespace vessa::backend_test {

namespace {

struct Ran {
  bool ok = false;
  std::string out;
  std::string err;
};

Ran runProgram(const std::vector<std::string>& argv) {
  std::vector<char*> args;
  for (const std::string& arg : argv) args.push_back(const_cast<char*>(arg.c_str()));
  args.push_back(nullptr);
  gchar* out = nullptr;
  gchar* err = nullptr;
  gint status = 0;
  GError* error = nullptr;
  Ran ran;
  if (!g_spawn_sync(nullptr, args.data(), nullptr, G_SPAWN_SEARCH_PATH, nullptr, nullptr, &out, &err, &status,
                    &error)) {
    ran.err = error->message;
    g_error_free(error);
    return ran;
  }
  ran.out = out != nullptr ? out : "";
  ran.err = err != nullptr ? err : "";
  g_free(out);
  g_free(err);
  ran.ok = g_spawn_check_wait_status(status, nullptr);
  return ran;
}

std::vector<std::string> joined(std::vector<std::string> prefix, const std::vector<std::string>& rest) {
  prefix.insert(prefix.end(), rest.begin(), rest.end());
  return prefix;
}

}  // namespace

std::filesystem::path PostgresServer::programs() {
  const std::filesystem::path candidate = "/usr/lib/postgresql/15/bin";
  std::error_code ignored;
  return std::filesystem::exists(candidate / "postgres", ignored) ? candidate : std::filesystem::path();
}

PostgresServer::PostgresServer() : programs_(programs()) {
  if (programs_.empty()) throw std::runtime_error("PostgreSQL 15 is not installed");
  char pattern[] = "/tmp/vessa-postgres-XXXXXX";
  if (::mkdtemp(pattern) == nullptr) throw std::runtime_error("no temporary directory");
  directory_ = pattern;
  if (::geteuid() == 0) {
    const passwd* owner = ::getpwnam("postgres");
    if (owner == nullptr) throw std::runtime_error("running as root needs the postgres user to run the server");
    if (::chown(directory_.c_str(), owner->pw_uid, owner->pw_gid) != 0) {
      throw std::runtime_error("cannot hand the data directory to postgres");
    }
    asOwner_ = {"runuser", "-u", "postgres", "--"};
  }
  const std::string data = (directory_ / "data").string();
  const Ran init = runProgram(joined(asOwner_, {(programs_ / "initdb").string(), "-D", data, "-A", "trust", "-U",
                                                "postgres", "-E", "UTF8", "--locale=C", "--no-sync"}));
  if (!init.ok) throw std::runtime_error("initdb failed: " + init.err + init.out);
  // No TCP at all: the socket in the private directory is the only way in.
  const std::string options = "-k " + directory_.string() +
                              " -c listen_addresses='' -c fsync=off -c synchronous_commit=off"
                              " -c full_page_writes=off -c max_connections=20";
  const Ran start = runProgram(joined(asOwner_, {(programs_ / "pg_ctl").string(), "-D", data, "-o", options, "-l",
                                                 (directory_ / "server.log").string(), "-w", "-t", "30", "start"}));
  if (!start.ok) {
    std::ifstream log(directory_ / "server.log");
    const std::string text((std::istreambuf_iterator<char>(log)), std::istreambuf_iterator<char>());
    throw std::runtime_error("the server did not start: " + start.err + start.out + text);
  }
  started_ = true;
}

PostgresServer::~PostgresServer() {
  stop();
  std::error_code ignored;
  std::filesystem::remove_all(directory_, ignored);
}

void PostgresServer::stop() {
  if (!started_) return;
  started_ = false;
  runProgram(joined(asOwner_, {(programs_ / "pg_ctl").string(), "-D", (directory_ / "data").string(), "-m",
                               "immediate", "-w", "stop"}));
}

PsqlResult PostgresServer::psql(const std::string& database, const std::string& script,
                                const PsqlVariables& variables) const {
  // A file rather than -c, since only scripts read psql variables.
  gchar* path = nullptr;
  const gint fd = g_file_open_tmp("vessa-psql-XXXXXX.sql", &path, nullptr);
  if (fd < 0) throw std::runtime_error("no temporary file for psql");
  ::close(fd);
  {
    std::ofstream file(path, std::ios::binary);
    file << script;
  }
  std::vector<std::string> argv = {(programs_ / "psql").string(), "-X", "-q", "-A", "-t", "-v", "ON_ERROR_STOP=1",
                                   "-h", directory_.string(), "-U", "postgres", "-d", database};
  for (const auto& [name, value] : variables) {
    argv.push_back("-v");
    argv.push_back(name + "=" + value);
  }
  argv.push_back("-f");
  argv.push_back(path);
  const Ran ran = runProgram(argv);
  ::unlink(path);
  g_free(path);
  return PsqlResult{ran.ok, ran.out, ran.err};
}

std::string PostgresServer::run(const std::string& database, const std::string& script,
                                const PsqlVariables& variables) const {
  PsqlResult result = psql(database, script, variables);
  if (!result.ok) throw std::runtime_error("psql failed: " + result.err);
  return result.out;
}

void PostgresServer::apply(const std::string& database, const std::vector<std::filesystem::path>& files) const {
  for (const auto& file : files) {
    std::ifstream in(file, std::ios::binary);
    if (!in) throw std::runtime_error("cannot read " + file.string());
    const std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    const PsqlResult result = psql(database, "BEGIN;\n" + text + "\nCOMMIT;\n");
    if (!result.ok) throw std::runtime_error(file.filename().string() + " did not apply: " + result.err);
  }
}

void PostgresServer::createDatabase(const std::string& name, const std::string& templateName) const {
  std::string statement = "CREATE DATABASE \"" + name + "\"";
  if (!templateName.empty()) statement += " TEMPLATE \"" + templateName + "\"";
  run("postgres", statement + ";\n");
}

std::filesystem::path migrationsDirectory() {
  return std::filesystem::path(test::testsDirectoryPath()).parent_path() / "backend" / "postgres" / "migrations";
}

std::vector<std::filesystem::path> migrationFiles() {
  std::vector<std::filesystem::path> files;
  for (const auto& entry : std::filesystem::directory_iterator(migrationsDirectory())) {
    if (entry.path().extension() == ".sql") files.push_back(entry.path());
  }
  std::sort(files.begin(), files.end());
  return files;
}

}  // namespace vessa::backend_test
