#include "database/sql/sql_connection.h"

#include <fcntl.h>
#include <sqlite3.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cctype>
#include <cerrno>
#include <utility>

#include "core/memory/c_handle.h"

namespace vessa {
namespace {

// Enough for every statement the application writes; SQL built per call
// (different column sets) cycles through the rest.
constexpr std::size_t maxCachedStatements = 128;

// Missing directories are created private; a failure shows up as SQLite's
// own message when the file cannot be opened.
void createPrivateParents(const std::filesystem::path& file) {
  std::filesystem::path current;
  for (const auto& part : file.parent_path()) {
    current /= part;
    if (current.empty() || current == current.root_path()) continue;
    if (::mkdir(current.c_str(), 0700) != 0 && errno != EEXIST) return;
  }
}

// The file holds private data, so it does not take the umask's default mode.
void createPrivateFile(const std::filesystem::path& file) {
  int fd = ::open(file.c_str(), O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
  if (fd >= 0) ::close(fd);
}

bool onlySpaceAndSemicolons(const char* text) {
  for (; *text != '\0'; ++text) {
    if (*text != ';' && std::isspace(static_cast<unsigned char>(*text)) == 0) return false;
  }
  return true;
}

SqlValue readColumn(sqlite3_stmt* statement, int index) {
  switch (sqlite3_column_type(statement, index)) {
    case SQLITE_INTEGER: return std::int64_t(sqlite3_column_int64(statement, index));
    case SQLITE_FLOAT: return sqlite3_column_double(statement, index);
    case SQLITE_TEXT: {
      const auto* text = reinterpret_cast<const char*>(sqlite3_column_text(statement, index));
      return std::string(text, static_cast<std::size_t>(sqlite3_column_bytes(statement, index)));
    }
    case SQLITE_BLOB: {
      const auto* bytes = static_cast<const std::uint8_t*>(sqlite3_column_blob(statement, index));
      return Blob(bytes, bytes + sqlite3_column_bytes(statement, index));
    }
    default: return SqlValue{};
  }
}

}  // namespace

SqlError::SqlError(int resultCode, std::string message, std::string sql)
    : PlatformError("sqlite_error", std::move(message), std::move(sql)), resultCode_(resultCode) {}

class SqlConnection::Use {
 public:
  explicit Use(sqlite3_stmt* statement) : statement_(statement) {}
  ~Use() {
    sqlite3_reset(statement_);
    sqlite3_clear_bindings(statement_);
  }
  Use(const Use&) = delete;
  Use& operator=(const Use&) = delete;

 private:
  sqlite3_stmt* statement_;
};

SqlConnection::~SqlConnection() { close(); }

OpenedFile SqlConnection::open(const std::filesystem::path& file) {
  if (handle_ != nullptr) throw StateError("the database is already open");
  createPrivateParents(file);
  createPrivateFile(file);
  int opened = sqlite3_open_v2(file.c_str(), outPtr(handle_),
                               SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE | SQLITE_OPEN_NOMUTEX, nullptr);
  if (opened != SQLITE_OK) {
    std::string message = handle_ != nullptr ? sqlite3_errmsg(handle_.get()) : sqlite3_errstr(opened);
    handle_.reset();
    throw PlatformError("database_open_failed", message, file.string());
  }
  sqlite3_extended_result_codes(handle_.get(), 1);
  // Another process (a backup tool, the sqlite3 shell) may hold the file
  // briefly; waiting beats failing the user's write.
  sqlite3_busy_timeout(handle_.get(), 5000);
  try {
    // SQLite reads the file only now: a file that is not a database fails here.
    OpenedFile found;
    auto version = select("PRAGMA user_version", {});
    found.userVersion = static_cast<int>(std::get<std::int64_t>(version.at(0).at("user_version")));
    auto tables = select("SELECT EXISTS (SELECT 1 FROM sqlite_master WHERE type = 'table') AS found", {});
    found.hasTables = std::get<std::int64_t>(tables.at(0).at("found")) != 0;
    return found;
  } catch (const SqlError& error) {
    close();
    throw PlatformError("database_open_failed", error.message(), file.string());
  }
}

sqlite3_stmt* SqlConnection::prepare(const std::string& sql) {
  if (handle_ == nullptr) throw StateError("the database is not open");
  if (auto cached = statements_.find(sql); cached != statements_.end()) return cached->second.get();
  SqliteStatementPtr statement;
  const char* tail = nullptr;
  int prepared =
      sqlite3_prepare_v2(handle_.get(), sql.c_str(), static_cast<int>(sql.size() + 1), outPtr(statement), &tail);
  if (prepared != SQLITE_OK) fail(prepared, sql);
  if (statement == nullptr) throw ArgumentError("no SQL statement in \"" + sql + "\"");
  if (tail != nullptr && !onlySpaceAndSemicolons(tail)) {
    // Only a second statement matters; a trailing comment does not.
    SqliteStatementPtr second;
    sqlite3_prepare_v2(handle_.get(), tail, -1, outPtr(second), nullptr);
    if (second != nullptr) throw ArgumentError("more than one SQL statement (use executeScript) in \"" + sql + "\"");
  }
  if (statements_.size() >= maxCachedStatements) statements_.erase(statements_.begin());
  return statements_.emplace(sql, std::move(statement)).first->second.get();
}

void SqlConnection::bindAll(sqlite3_stmt* statement, const std::string& sql, const std::vector<SqlValue>& params) {
  int expected = sqlite3_bind_parameter_count(statement);
  if (static_cast<std::size_t>(expected) != params.size()) {
    throw ArgumentError("statement takes " + std::to_string(expected) + " parameters, " +
                        std::to_string(params.size()) + " given: " + sql);
  }
  // The values outlive the statement's use (bindings are cleared at its end),
  // so SQLite need not copy them.
  struct Bind {
    sqlite3_stmt* statement;
    int index;
    int operator()(std::monostate) const { return sqlite3_bind_null(statement, index); }
    int operator()(std::int64_t value) const { return sqlite3_bind_int64(statement, index, value); }
    int operator()(double value) const { return sqlite3_bind_double(statement, index, value); }
    int operator()(const std::string& value) const {
      return sqlite3_bind_text64(statement, index, value.data(), value.size(), SQLITE_STATIC, SQLITE_UTF8);
    }
    int operator()(const Blob& value) const {
      // A null pointer would bind NULL, not an empty blob.
      if (value.empty()) return sqlite3_bind_zeroblob(statement, index, 0);
      return sqlite3_bind_blob64(statement, index, value.data(), value.size(), SQLITE_STATIC);
    }
  };
  for (std::size_t i = 0; i < params.size(); ++i) {
    int bound = std::visit(Bind{statement, static_cast<int>(i + 1)}, params[i]);
    if (bound != SQLITE_OK) fail(bound, sql);
  }
}

ExecuteResult SqlConnection::execute(const std::string& sql, const std::vector<SqlValue>& params) {
  failWhenStopped(sql);
  auto* statement = prepare(sql);
  Use use(statement);
  bindAll(statement, sql, params);
  auto changesBefore = sqlite3_total_changes64(handle_.get());
  int stepped;
  do {
    stepped = sqlite3_step(statement);
  } while (stepped == SQLITE_ROW);
  if (stepped != SQLITE_DONE) fail(stepped, sql);
  ExecuteResult result;
  // sqlite3_changes keeps the count of the last INSERT, UPDATE or DELETE, so
  // a DDL statement after one would otherwise report its rows.
  if (sqlite3_total_changes64(handle_.get()) != changesBefore) result.changes = sqlite3_changes64(handle_.get());
  result.lastInsertRowId = sqlite3_last_insert_rowid(handle_.get());
  return result;
}

std::vector<ResultRow> SqlConnection::select(const std::string& sql, const std::vector<SqlValue>& params) {
  failWhenStopped(sql);
  auto* statement = prepare(sql);
  Use use(statement);
  bindAll(statement, sql, params);
  int columnCount = sqlite3_column_count(statement);
  std::vector<std::string> names;
  names.reserve(static_cast<std::size_t>(columnCount));
  for (int i = 0; i < columnCount; ++i) names.emplace_back(sqlite3_column_name(statement, i));
  std::vector<ResultRow> rows;
  int stepped;
  while ((stepped = sqlite3_step(statement)) == SQLITE_ROW) {
    ResultRow row;
    row.reserve(names.size());
    // With two result columns of one name the first wins, as in a lookup by name.
    for (int i = 0; i < columnCount; ++i) row.emplace(names[static_cast<std::size_t>(i)], readColumn(statement, i));
    rows.push_back(std::move(row));
  }
  if (stepped != SQLITE_DONE) fail(stepped, sql);
  return rows;
}

void SqlConnection::executeScript(const std::string& sql) {
  if (handle_ == nullptr) throw StateError("the database is not open");
  SqliteStringPtr message;
  int result = sqlite3_exec(handle_.get(), sql.c_str(), nullptr, nullptr, outPtr(message));
  if (result == SQLITE_OK) return;
  std::string text = message != nullptr ? message.get() : sqlite3_errstr(result);
  throw SqlError(sqlite3_extended_errcode(handle_.get()), std::move(text), sql);
}

void SqlConnection::rollback() {
  // After some errors (a full disk, an interrupted write) SQLite has already
  // rolled back, and a second ROLLBACK would fail.
  if (handle_ != nullptr && sqlite3_get_autocommit(handle_.get()) == 0) execute("ROLLBACK", {});
}

void SqlConnection::fail(int resultCode, const std::string& sql) const {
  throw SqlError(resultCode, sqlite3_errmsg(handle_.get()), sql);
}

void SqlConnection::failWhenStopped(const std::string& sql) const {
  if (stopNow_ && stopNow_()) throw SqlError(SQLITE_INTERRUPT, sqlite3_errstr(SQLITE_INTERRUPT), sql);
}

void SqlConnection::setStopCheck(std::function<bool()> stopNow) {
  if (handle_ == nullptr) throw StateError("the database is not open");
  stopNow_ = std::move(stopNow);
  if (!stopNow_) {
    sqlite3_progress_handler(handle_.get(), 0, nullptr, nullptr);
    return;
  }
  // Every thousand virtual machine steps: a check costs far less than the
  // steps themselves.
  sqlite3_progress_handler(
      handle_.get(), 1000, [](void* self) -> int { return static_cast<SqlConnection*>(self)->stopNow_() ? 1 : 0; },
      this);
}

void SqlConnection::close() {
  if (handle_ == nullptr) return;
  statements_.clear();
  handle_.reset();
}

}  // namespace vessa
