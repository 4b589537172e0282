/*
 * Runs a store's SQL on one serial worker and lets one section at a time use the connection: a
 * single statement, a whole transaction or the opening. Statements, selects and scripts wait at a
 * first-come gate unless the current task already runs inside a section of the same store, which a
 * task-local chain tells. The constructor takes the gate first, so calls made while the file opens
 * and migrates queue up, then run or fail with the opening's error. Changed table names are
 * matched against the listened watches, after COMMIT for a transaction, and a match makes the
 * watch query again. Coroutines share ownership of the state, so it can outlive the store object;
 * a waiting watch holds it only weakly.
 */
#include "database/sql/sql_store.h"

#include <algorithm>
#include <deque>
#include <string_view>

#include "core/text/ascii_text.h"
#include "core/base/log.h"
#include "core/async/worker_pool.h"

namespace vessa {
namespace detail {
namespace {

// The connection is free or held by one section (a transaction, the opening,
// a single statement); the others get it in the order they asked.
class ConnectionGate {
 public:
  // Complete when the caller holds the gate; it must call release() once.
  Future<void> acquire() {
    if (!busy_) {
      busy_ = true;
      return Future<void>::fromValue();
    }
    waiting_.emplace_back();
    return waiting_.back().future();
  }
  void release() {
    // With A holding and B, C waiting, A's release completes B's future and leaves busy_ true. A
    // new caller D still finds the gate busy and lands behind C.
    if (waiting_.empty()) {
      busy_ = false;
      return;
    }
    // Handed straight on, so that no later caller can slip in between.
    auto next = std::move(waiting_.front());
    waiting_.pop_front();
    next.complete();
  }

 private:
  bool busy_ = false;
  std::deque<Completer<void>> waiting_;
};

}  // namespace

// Owns the gate until released or destroyed.
class GateHold {
 public:
  GateHold() = default;
  // Does not acquire anything: the gate must already have been taken for this hold, since
  // destroying it releases the gate.
  explicit GateHold(std::shared_ptr<SqlStoreState> state) : state_(std::move(state)) {}
  // The source is left empty, so only one of the two objects releases the gate.
  GateHold(GateHold&& other) noexcept : state_(std::exchange(other.state_, nullptr)) {}
  GateHold& operator=(GateHold&& other) noexcept {
    // Without this test, assigning a hold to itself would release the gate and then keep nothing.
    if (this != &other) {
      release();
      state_ = std::exchange(other.state_, nullptr);
    }
    return *this;
  }
  GateHold(const GateHold&) = delete;
  GateHold& operator=(const GateHold&) = delete;
  ~GateHold() { release(); }
  void release();

 private:
  std::shared_ptr<SqlStoreState> state_;
};

// A stretch of work that holds the connection: a transaction, or the opening
// (whose hooks' statements run outside any transaction).
struct SqlSection {
  // Only a running section lets calls from inside it use the connection directly. In every other
  // phase activeSection skips it, and recordChanges reads the phase to decide what becomes of a
  // late result.
  enum class Phase { running, ending, finished, rolledBack };

  SqlSection(const SqlStoreState* store, bool transactional) : store(store), transactional(transactional) {}

  // Compared by address to tell which store the section belongs to; it does not keep the state
  // alive.
  const SqlStoreState* store;
  bool transactional;
  Phase phase = Phase::running;
  // Tables changed by the transaction's statements, told to watches at COMMIT.
  std::vector<std::string> changedTables;
  // Empty when the enclosing section holds the gate.
  GateHold hold;
};

// One node of an immutable list. Starting a section adds a node in front and leaves the old chain
// as it was, so tasks that hold the outer chain are not affected.
struct SqlSectionLink {
  std::shared_ptr<SqlSection> section;
  std::shared_ptr<const SqlSectionLink> outer;
};

namespace {

// A listened watch, as the change notifications see it.
struct Watcher {
  explicit Watcher(std::vector<std::string> tables) : readTables(std::move(tables)) {}

  // The flag is set even when nobody waits: a change that arrives while the query runs is then
  // seen by watchLoop before it goes to sleep. tryComplete is used because a second change may
  // come before the loop has cleared `wake`.
  void poke() {
    dirty = true;
    if (wake) wake->tryComplete();
  }
  void finish() {
    finished = true;
    if (wake) wake->tryComplete();
  }

  std::vector<std::string> readTables;
  bool dirty = false;
  bool finished = false;
  // Set while the watch waits for a change.
  std::optional<Completer<void>> wake;
};

// Fixed for the life of a watch and held by shared pointer, so the loop can rerun it without a
// copy of its own.
struct WatchQuery {
  std::string sql;
  std::vector<SqlValue> params;
  std::vector<std::string> readTables;
  // When set, a rerun whose rows equal the last emitted ones emits nothing.
  bool distinct = false;
};

}  // namespace

// What the store object, its coroutines and its gate holds share. Jobs on the worker capture the
// connection alone, so a queued job does not keep this state alive.
struct SqlStoreState {
  SqlStoreState(std::filesystem::path file, int schemaVersion, MigrationStrategy strategy)
      : file(std::move(file)), schemaVersion(schemaVersion), strategy(std::move(strategy)) {}

  std::filesystem::path file;
  int schemaVersion;
  MigrationStrategy strategy;
  // Null once the store object is gone; the hooks need it.
  SqlStore* owner = nullptr;
  // Touched only by jobs on the worker.
  std::shared_ptr<SqlConnection> connection = std::make_shared<SqlConnection>();
  ConnectionGate gate;
  Future<void> opened;
  // Set before the opening gives up the gate, so the callers queued behind it find the error when
  // their turn comes.
  std::exception_ptr openError;
  // Changed only by closeStore while it holds the gate, so it cannot turn true in the middle of
  // another section.
  bool closed = false;
  std::vector<std::shared_ptr<Watcher>> watchers;
  // Last: destroyed first, it finishes the queued jobs while the rest exists.
  SerialWorker worker;
};

// Clears the pointer before releasing, which makes a second call, or a call on an empty hold, do
// nothing. The exchanged pointer lives to the end of the statement, so the state survives the
// release even if this hold was its last owner.
void GateHold::release() {
  if (state_) std::exchange(state_, nullptr)->gate.release();
}

}  // namespace detail

namespace {

using detail::GateHold;
using detail::SqlSection;
using detail::SqlSectionLink;
using detail::SqlStoreState;
using detail::Watcher;
using detail::WatchQuery;
using Phase = detail::SqlSection::Phase;
using Rows = std::vector<ResultRow>;

using SectionChain = std::shared_ptr<const SqlSectionLink>;

// The sections of every store the current task runs inside, innermost first.
const TaskLocal<SectionChain> currentSections;

// The new link keeps the whole outer chain, including sections of other stores, so a transaction
// on one store can be nested in a transaction on another and both stay reachable.
SectionChain linkInside(std::shared_ptr<SqlSection> section) {
  auto outer = currentSections.get();
  return std::make_shared<const SqlSectionLink>(SqlSectionLink{std::move(section), outer ? *outer : nullptr});
}

// The innermost running section of this store the current task is inside. A
// section that ended is skipped: a task it started and that outlived it
// queues like any other.
std::shared_ptr<SqlSection> activeSection(const SqlStoreState& state) {
  auto chain = currentSections.get();
  if (!chain) return nullptr;
  // Inside a transaction on store A that encloses one on store B, the chain is B, then A. A call
  // on A passes over B's link and finds its own section instead of waiting for a gate that its own
  // task holds.
  for (const SqlSectionLink* link = chain->get(); link != nullptr; link = link->outer.get()) {
    if (link->section->store == &state && link->section->phase == Phase::running) return link->section;
  }
  return nullptr;
}

// Identifiers built into SQL; values never are.
std::string identifier(std::string_view name) {
  // Doubles embedded quotes, as SQL requires: the name a"b becomes "a""b". Names that are keywords
  // or contain spaces work too.
  std::string text = "\"";
  for (char c : name) {
    if (c == '"') text += '"';
    text += c;
  }
  return text + "\"";
}

// SQLite table names ignore ASCII case.
bool sameTable(std::string_view a, std::string_view b) { return equalsIgnoringAsciiCase(a, b); }

void notifyWatchers(const SqlStoreState& state, const std::vector<std::string>& tables) {
  if (tables.empty()) return;
  auto changed = [&](const std::string& read) {
    return std::any_of(tables.begin(), tables.end(), [&](const std::string& table) { return sameTable(read, table); });
  };
  // A watcher is poked at most once per call, however many of its tables changed.
  for (const auto& watcher : state.watchers) {
    if (std::any_of(watcher->readTables.begin(), watcher->readTables.end(), changed)) watcher->poke();
  }
}

void finishWatchers(const SqlStoreState& state) {
  for (const auto& watcher : state.watchers) watcher->finish();
}

// `section` is the one the statement ran in, null for none.
void recordChanges(const SqlStoreState& state, SqlSection* section, std::vector<std::string> tables) {
  // Changes in the opening's own section skip this block: there is no COMMIT to wait for, so
  // watches hear of them at once.
  if (section != nullptr && section->transactional) {
    switch (section->phase) {
      case Phase::running:
      case Phase::ending:
        // Kept back until COMMIT, because a rollback would make the news untrue. "Ending" is
        // included for a statement whose result arrives while the COMMIT is still pending. The
        // duplicate test is case-sensitive, so "Notes" and "notes" may both be listed;
        // notifyWatchers matches either.
        for (auto& table : tables) {
          auto& changed = section->changedTables;
          if (std::find(changed.begin(), changed.end(), table) == changed.end()) changed.push_back(std::move(table));
        }
        return;
      case Phase::rolledBack: return;
      // Ran before the COMMIT, but its result came back after it.
      case Phase::finished: break;
    }
  }
  notifyWatchers(state, tables);
}

void throwIfUnusable(const SqlStoreState& state) {
  if (state.closed) throw StateError("the database " + state.file.string() + " is closed");
  if (state.openError) std::rethrow_exception(state.openError);
}

// Waits for the gate; for work outside any section of the store.
Task<GateHold> enter(std::shared_ptr<SqlStoreState> state) {
  co_await state->gate.acquire();
  GateHold hold(state);
  // Checked after the wait, not before, since the store may have closed or failed to open in the
  // meantime. The hold already exists, so a throw passes the gate on and the next caller in the
  // queue gets its answer as well.
  throwIfUnusable(*state);
  co_return hold;
}

Task<ExecuteResult> runStatement(std::shared_ptr<SqlStoreState> state, std::string sql, std::vector<SqlValue> params,
                                 std::vector<std::string> touchedTables) {
  // A section found here already has the gate held on its behalf. Waiting for the gate again would
  // wait for the caller itself and never end. Otherwise the local hold keeps the gate until this
  // coroutine's body ends.
  auto section = activeSection(*state);
  GateHold hold;
  if (!section) hold = co_await enter(state);
  auto job = [connection = state->connection, sql = std::move(sql), params = std::move(params)] {
    return connection->execute(sql, params);
  };
  auto result = co_await state->worker.run(std::move(job));
  // A statement that changed no rows, DDL included, wakes no watch even if touchedTables names
  // some. The section taken at the start is used, as it may have ended by now.
  if (result.changes > 0) recordChanges(*state, section.get(), std::move(touchedTables));
  co_return result;
}

Task<Rows> runSelect(std::shared_ptr<SqlStoreState> state, std::string sql, std::vector<SqlValue> params) {
  auto section = activeSection(*state);
  GateHold hold;
  if (!section) hold = co_await enter(state);
  auto job = [connection = state->connection, sql = std::move(sql), params = std::move(params)] {
    return connection->select(sql, params);
  };
  co_return co_await state->worker.run(std::move(job));
}

Task<void> runScript(std::shared_ptr<SqlStoreState> state, std::string sql) {
  auto section = activeSection(*state);
  GateHold hold;
  if (!section) hold = co_await enter(state);
  auto job = [connection = state->connection, sql = std::move(sql)] { connection->executeScript(sql); };
  co_await state->worker.run(std::move(job));
}

Task<void> runScripts(std::shared_ptr<SqlStoreState> state, std::vector<std::string> scripts) {
  // One at a time and in order; the first failure stops the rest.
  for (auto& script : scripts) co_await runScript(state, std::move(script));
}

// A task that fails when awaited, for a call whose arguments were refused.
Task<std::int64_t> failedCount(std::exception_ptr error) {
  // The co_return below makes this a coroutine, so the exception is stored in the task instead of
  // leaving the call itself.
  std::rethrow_exception(error);
  co_return 0;
}

// After an insertOrIgnore that skipped its row, this is the id of the connection's previous
// insert, not of the existing row.
Task<std::int64_t> rowIdOf(Task<ExecuteResult> statement) {
  co_return (co_await std::move(statement)).lastInsertRowId;
}
Task<std::int64_t> changesOf(Task<ExecuteResult> statement) { co_return (co_await std::move(statement)).changes; }
Task<std::int64_t> nothingChanged() { co_return 0; }
Task<void> refusedBatch(std::exception_ptr error) {
  std::rethrow_exception(error);
  co_return;
}
Task<void> emptyBatch() { co_return; }
Task<void> withoutResult(Task<ExecuteResult> statement) { co_await std::move(statement); }

// Asked again before each hook, because the store object may be destroyed while an earlier hook is
// suspended.
SqlStore& ownerOf(const SqlStoreState& state) {
  if (state.owner == nullptr) throw StateError("the database " + state.file.string() + " went away while opening");
  return *state.owner;
}

// Runs as the body of the migration transaction.
Task<void> migrate(std::shared_ptr<SqlStoreState> state, bool isNew, int from) {
  // The version is written last and in the same transaction as the hook's changes, so a failed
  // hook leaves both the schema and the version as they were and the next opening tries again.
  if (isNew) {
    if (state->strategy.onCreate) co_await state->strategy.onCreate(ownerOf(*state));
  } else if (state->strategy.onUpgrade) {
    co_await state->strategy.onUpgrade(ownerOf(*state), from, state->schemaVersion);
  }
  // PRAGMA takes no parameters; the version is the program's own number.
  co_await runStatement(state, "PRAGMA user_version = " + std::to_string(state->schemaVersion), {}, {});
}

// Runs inside the opening section.
Task<void> runOpenHooks(std::shared_ptr<SqlStoreState> state, OpenedFile found) {
  if (found.userVersion > state->schemaVersion) {
    // With this hook the file is accepted as it is: migrate does not run, so the stored version is
    // not lowered here.
    if (state->strategy.onNewerFile) {
      co_await state->strategy.onNewerFile(ownerOf(*state), found.userVersion, state->schemaVersion);
      if (state->strategy.beforeOpen) co_await state->strategy.beforeOpen(ownerOf(*state));
      co_return;
    }
    // Written by a newer build: its data may mean what this build cannot know.
    throw PlatformError("database_open_failed",
                        "the file has schema version " + std::to_string(found.userVersion) +
                            ", newer than this build's " + std::to_string(state->schemaVersion),
                        state->file.string());
  }
  // With schemaVersion 3, version 0 without tables runs onCreate, version 0 with tables upgrades
  // from 0, version 2 upgrades from 2, and version 3 goes straight to beforeOpen. A file that has
  // tables but never had a version set is thus not mistaken for a new one.
  bool isNew = found.userVersion == 0 && !found.hasTables;
  if (isNew || found.userVersion < state->schemaVersion) {
    auto body = [state, isNew, from = found.userVersion] { return migrate(state, isNew, from); };
    co_await ownerOf(*state).transaction(std::move(body));
  }
  if (state->strategy.beforeOpen) co_await state->strategy.beforeOpen(ownerOf(*state));
}

// The first section: it holds the gate from the constructor on, so every
// other call queues behind it.
Task<void> openStore(std::shared_ptr<SqlStoreState> state, GateHold hold) {
  // A local, so the gate is released when the body ends, not with the frame.
  auto held = std::move(hold);
  auto section = std::make_shared<SqlSection>(state.get(), false);
  std::exception_ptr failure;
  try {
    auto open = [connection = state->connection, file = state->file] { return connection->open(file); };
    auto found = co_await state->worker.run(std::move(open));
    auto startHooks = [&] { return runOpenHooks(state, found); };
    // The hooks must run with the section in their chain. Their statements would otherwise queue
    // at the gate that this coroutine holds until they finish.
    auto hooks = currentSections.run(linkInside(section), startHooks);
    co_await std::move(hooks);
  } catch (...) {
    failure = std::current_exception();
  }
  // Ends the section before anything else is awaited, so a task that a hook left behind no longer
  // uses the connection directly and queues at the gate.
  section->phase = failure ? Phase::rolledBack : Phase::finished;
  if (!failure) co_return;
  state->openError = failure;
  logFailure("database", "open failed", failure);
  auto close = [connection = state->connection] { connection->close(); };
  co_await state->worker.run(std::move(close));
  std::rethrow_exception(failure);
}

Task<void> closeStore(std::shared_ptr<SqlStoreState> state) {
  // Inside a section, acquire() below would wait for a gate that is only freed once this call
  // returns.
  if (activeSection(*state)) throw StateError("close() inside a transaction or the opening of the same database");
  co_await state->gate.acquire();
  GateHold hold(state);
  // A second close() succeeds without doing anything. openError is not consulted, so a store that
  // failed to open can be closed too.
  if (state->closed) co_return;
  auto close = [connection = state->connection] { connection->close(); };
  co_await state->worker.run(std::move(close));
  state->closed = true;
  finishWatchers(*state);
}

// One listened watch: queries, emits, waits for a change, again, until the
// listener leaves or the store closes. It runs in the listener's context.
Task<void> watchLoop(std::weak_ptr<SqlStoreState> weakState, std::shared_ptr<const WatchQuery> query,
                     StreamEmitter<Rows> emitter) {
  auto watcher = std::make_shared<Watcher>(query->readTables);
  if (auto state = weakState.lock(); state && !state->closed) {
    state->watchers.push_back(watcher);
  } else {
    emitter.emitError(std::make_exception_ptr(StateError("watching a closed database")));
    co_return;
  }
  // Stopping only marks the watcher as finished and wakes it; the loop then leaves by itself and
  // removes it from the list at the end.
  auto stopped = emitter.stop().onCancel([watcher] { watcher->finish(); });
  std::optional<Rows> lastEmitted;
  while (!watcher->finished) {
    // Cleared before the query, not after it: a change that comes in while the query runs sets the
    // flag again, and the loop queries once more instead of sleeping on old rows.
    watcher->dirty = false;
    auto state = weakState.lock();
    if (!state) break;
    std::optional<Rows> rows;
    std::exception_ptr failure;
    try {
      rows = co_await runSelect(state, query->sql, query->params);
    } catch (...) {
      failure = std::current_exception();
    }
    // Not kept while waiting: a watch does not keep the store alive.
    state.reset();
    // The listener may have left or the store closed during the query; rows or an error that
    // arrive after that are dropped.
    if (watcher->finished) break;
    if (failure) {
      emitter.emitError(failure);
    } else if (!query->distinct) {
      // An error does not end the watch: the loop goes on to wait for the next change.
      emitter.emit(std::move(*rows));
    } else if (rows != lastEmitted) {
      // lastEmitted starts without a value, which differs from an empty result, so the first
      // result is emitted even when it has no rows.
      lastEmitted = rows;
      emitter.emit(std::move(*rows));
    }
    // Skips the wait if a change or the end came during the query. Otherwise `wake` is created
    // just before waiting, for poke() or finish() to complete.
    if (!watcher->dirty && !watcher->finished) {
      watcher->wake.emplace();
      co_await watcher->wake->future();
      watcher->wake.reset();
    }
  }
  if (auto state = weakState.lock()) std::erase(state->watchers, watcher);
}

const char* insertVerb(InsertMode mode) {
  switch (mode) {
    case InsertMode::insertOrReplace: return "INSERT OR REPLACE INTO ";
    case InsertMode::insertOrIgnore: return "INSERT OR IGNORE INTO ";
    case InsertMode::insert:
    // A plain INSERT here; insertSql adds the ON CONFLICT clause that turns it into an update.
    case InsertMode::insertOrUpdate: break;
  }
  return "INSERT INTO ";
}

std::string joined(const std::vector<std::string>& parts) {
  std::string text;
  for (std::size_t i = 0; i < parts.size(); ++i) text += (i == 0 ? "" : ", ") + parts[i];
  return text;
}

std::string insertSql(const TableDescriptor& table, const ColumnMap& columns, InsertMode mode) {
  std::string sql = insertVerb(mode) + identifier(table.entityName());
  // SQLite does not accept empty column and value lists, so a row without given columns needs this
  // form.
  if (columns.empty()) return sql + " DEFAULT VALUES";
  std::vector<std::string> names;
  std::vector<std::string> slots(columns.size(), "?");
  names.reserve(columns.size());
  for (const auto& [name, value] : columns) names.push_back(identifier(name));
  sql += " (" + joined(names) + ") VALUES (" + joined(slots) + ")";
  if (mode != InsertMode::insertOrUpdate) return sql;
  const auto& key = table.primaryKey();
  if (key.empty()) throw ArgumentError("insertOrUpdate needs a primary key, and " + table.entityName() + " has none");
  std::vector<std::string> target;
  std::vector<std::string> assignments;
  for (const auto& name : key) target.push_back(identifier(name));
  for (const auto& [name, value] : columns) {
    // Key columns identify the conflicting row and are not assigned. For columns id and name with
    // key id, the clause is ON CONFLICT ("id") DO UPDATE SET "name" = excluded."name". If only key
    // columns were given, nothing is left to assign and it becomes DO NOTHING.
    if (std::find(key.begin(), key.end(), name) != key.end()) continue;
    assignments.push_back(identifier(name) + " = excluded." + identifier(name));
  }
  sql += " ON CONFLICT (" + joined(target) + ")";
  return sql + (assignments.empty() ? " DO NOTHING" : " DO UPDATE SET " + joined(assignments));
}

// The update and delete builders use only the where text. Refusing the rest keeps a caller who
// asked for a limit from changing every matching row.
void requireWhereOnly(const Query& where, const char* statement) {
  if (!where.orderBy.empty() || where.limit) {
    throw ArgumentError(std::string(statement) + " takes only a where clause, not an order or a limit");
  }
}

}  // namespace

SqlStore::SqlStore(std::filesystem::path file, int schemaVersion, MigrationStrategy strategy)
    : state_(std::make_shared<SqlStoreState>(std::move(file), schemaVersion, std::move(strategy))) {
  // Set before the opening starts, because its hooks are handed the store through this pointer.
  state_->owner = this;
  // The gate is free, so this takes it at once.
  (void)state_->gate.acquire();
  state_->opened = openStore(state_, GateHold(state_)).start();
  // Logged by the opening itself, and handed to every statement.
  state_->opened.onCompleteWith([](const FutureBase& opened) { (void)opened.error(); });
}

SqlStore::~SqlStore() {
  // Does not wait for work under way: coroutines that hold the state carry on without the store
  // object. An opening that still has a hook to call fails in ownerOf.
  state_->owner = nullptr;
  finishWatchers(*state_);
}

Future<void> SqlStore::opened() const { return state_->opened; }

Task<void> SqlStore::close() { return closeStore(state_); }

Task<ExecuteResult> SqlStore::customStatement(std::string sql, std::vector<SqlValue> params,
                                              std::vector<std::string> touchedTables) {
  return runStatement(state_, std::move(sql), std::move(params), std::move(touchedTables));
}

Task<std::vector<ResultRow>> SqlStore::customSelect(std::string sql, std::vector<SqlValue> params) {
  return runSelect(state_, std::move(sql), std::move(params));
}

Task<void> SqlStore::executeScript(std::string sql) { return runScript(state_, std::move(sql)); }

Stream<std::vector<ResultRow>> SqlStore::watchCustomSelect(std::string sql, std::vector<SqlValue> params,
                                                           std::vector<std::string> readTables, bool distinct) {
  auto query = std::make_shared<const WatchQuery>(
      WatchQuery{std::move(sql), std::move(params), std::move(readTables), distinct});
  std::weak_ptr<SqlStoreState> weakState = state_;
  return Stream<Rows>::generate(
      [weakState, query](StreamEmitter<Rows> emitter) { return watchLoop(weakState, query, std::move(emitter)); });
}

SqlStore::Statement SqlStore::selectStatement(const TableDescriptor& table, const Query& query) {
  Statement statement{"SELECT * FROM " + identifier(table.entityName()), query.params};
  if (table.isAliased()) statement.sql += " AS " + identifier(table.aliasedName());
  if (!query.where.empty()) statement.sql += " WHERE " + query.where;
  if (!query.orderBy.empty()) statement.sql += " ORDER BY " + query.orderBy;
  if (query.limit) {
    statement.sql += " LIMIT ?";
    // The LIMIT placeholder is the last in the text, so its value goes after the query's own
    // parameters.
    statement.params.emplace_back(*query.limit);
  }
  return statement;
}

Task<std::int64_t> SqlStore::insertColumns(const TableDescriptor& table, ColumnMap columns, InsertMode mode,
                                           std::exception_ptr invalid) {
  // Refused arguments come out when the task is awaited, like SQL errors, so callers have one
  // place to handle both.
  if (invalid) return failedCount(std::move(invalid));
  Statement statement;
  try {
    statement = insertStatement(table, std::move(columns), mode);
  } catch (...) {
    return failedCount(std::current_exception());
  }
  return rowIdOf(runStatement(state_, std::move(statement.sql), std::move(statement.params), {table.entityName()}));
}

SqlStore::Statement SqlStore::insertStatement(const TableDescriptor& table, ColumnMap columns, InsertMode mode) {
  // The SQL is built before the values are moved out. Both steps walk the same unchanged map,
  // which is what lines up each "?" with its value.
  Statement statement{insertSql(table, columns, mode), {}};
  statement.params.reserve(columns.size());
  for (auto& [name, value] : columns) statement.params.push_back(std::move(value));
  return statement;
}

Task<std::int64_t> SqlStore::updateColumns(const TableDescriptor& table, ColumnMap columns, Query where,
                                           std::exception_ptr invalid) {
  if (invalid) return failedCount(std::move(invalid));
  // An UPDATE with nothing to set is not valid SQL, so this reports 0 rows without using the
  // connection.
  if (columns.empty()) return nothingChanged();
  try {
    requireWhereOnly(where, "update");
  } catch (...) {
    return failedCount(std::current_exception());
  }
  std::vector<std::string> assignments;
  std::vector<SqlValue> params;
  assignments.reserve(columns.size());
  params.reserve(columns.size() + where.params.size());
  for (auto& [name, value] : columns) {
    assignments.push_back(identifier(name) + " = ?");
    params.push_back(std::move(value));
  }
  std::string sql = "UPDATE " + identifier(table.entityName()) + " SET " + joined(assignments);
  if (!where.where.empty()) sql += " WHERE " + where.where;
  // Parameters follow the order of the placeholders: SET comes before WHERE. Setting a and b where
  // "id = ?" binds a, b, then id.
  for (auto& param : where.params) params.push_back(std::move(param));
  return changesOf(runStatement(state_, std::move(sql), std::move(params), {table.entityName()}));
}

Task<std::int64_t> SqlStore::deleteWhere(const TableDescriptor& table, Query where) {
  try {
    requireWhereOnly(where, "deleteWhere");
  } catch (...) {
    return failedCount(std::current_exception());
  }
  std::string sql = "DELETE FROM " + identifier(table.entityName());
  if (!where.where.empty()) sql += " WHERE " + where.where;
  return changesOf(runStatement(state_, std::move(sql), std::move(where.params), {table.entityName()}));
}

void SqlBatch::addInsert(const TableDescriptor& table, ColumnMap columns, InsertMode mode, std::exception_ptr invalid) {
  // The first refusal sticks. Later rows are ignored, and batch() fails with that error before any
  // statement runs.
  if (refused_) return;
  if (invalid) {
    refused_ = std::move(invalid);
    return;
  }
  try {
    statements_.push_back(SqlStore::insertStatement(table, std::move(columns), mode));
  } catch (...) {
    refused_ = std::current_exception();
    return;
  }
  if (std::find(touchedTables_.begin(), touchedTables_.end(), table.entityName()) == touchedTables_.end()) {
    touchedTables_.push_back(table.entityName());
  }
}

Task<void> SqlStore::batch(SqlBatch batch) {
  if (batch.refused_) return refusedBatch(std::move(batch.refused_));
  if (batch.statements_.empty()) return emptyBatch();
  auto statements = std::make_shared<const std::vector<Statement>>(std::move(batch.statements_));
  auto body = [state = state_, statements = std::move(statements), tables = std::move(batch.touchedTables_)] {
    return runBatch(state, statements, tables);
  };
  return runTransaction(state_, std::move(body));
}

Task<void> SqlStore::runBatch(std::shared_ptr<SqlStoreState> state, std::shared_ptr<const std::vector<Statement>> statements,
                              std::vector<std::string> touchedTables) {
  // Always inside the batch's transaction or the caller's.
  auto section = activeSection(*state);
  // The whole batch is one worker job, which saves a round trip per row. If a statement throws,
  // the rest are skipped, and undoing the earlier ones is up to the surrounding transaction.
  auto job = [connection = state->connection, statements = std::move(statements)] {
    std::int64_t changes = 0;
    for (const auto& statement : *statements) changes += connection->execute(statement.sql, statement.params).changes;
    return changes;
  };
  // The count covers the whole batch, so one changed row reports every table the batch names.
  if (co_await state->worker.run(std::move(job)) > 0) recordChanges(*state, section.get(), std::move(touchedTables));
}

Task<void> SqlStore::createTable(const TableDescriptor& table) { return runScript(state_, table.createStatement()); }

Task<void> SqlStore::addColumn(const TableDescriptor& table, const ColumnDescriptor& column) {
  return withoutResult(
      runStatement(state_, "ALTER TABLE " + identifier(table.entityName()) + " ADD COLUMN " + column.definition(), {}, {}));
}

Task<void> SqlStore::createAll(std::vector<const TableDescriptor*> tables) {
  std::vector<std::string> statements;
  statements.reserve(tables.size());
  // The statements are built during the call, so the descriptors need not live until the task
  // runs.
  for (const auto* table : tables) statements.push_back(table->createStatement());
  auto body = [state = state_, statements = std::move(statements)] { return runScripts(state, statements); };
  return runTransaction(state_, std::move(body));
}

bool SqlStore::isInsideTransaction(const SqlStoreState& state) {
  auto section = activeSection(state);
  // False inside the opening section, which holds the gate but has no SQL transaction open.
  return section && section->transactional;
}

Task<std::shared_ptr<SqlSection>> SqlStore::beginTransaction(std::shared_ptr<SqlStoreState> state) {
  // Inside the opening the gate is already held.
  GateHold hold;
  if (!activeSection(*state)) hold = co_await enter(state);
  // IMMEDIATE takes SQLite's write lock now, so a conflict with another process shows up here and
  // not at the first write. If it fails, the local hold frees the gate and no section exists.
  auto begin = [connection = state->connection] { connection->execute("BEGIN IMMEDIATE", {}); };
  co_await state->worker.run(std::move(begin));
  auto section = std::make_shared<SqlSection>(state.get(), true);
  section->hold = std::move(hold);
  co_return section;
}

Task<void> SqlStore::endTransaction(std::shared_ptr<SqlStoreState> state, std::shared_ptr<SqlSection> section,
                                    std::exception_ptr failure) {
  // From here on, tasks the body started queue behind the transaction.
  section->phase = Phase::ending;
  // A COMMIT that fails sets `failure` and falls through to the rollback below, so the connection
  // is not handed on with the transaction still open.
  if (!failure) {
    auto commit = [connection = state->connection] { connection->execute("COMMIT", {}); };
    try {
      co_await state->worker.run(std::move(commit));
    } catch (...) {
      failure = std::current_exception();
    }
    if (!failure) {
      section->phase = Phase::finished;
      auto changed = std::move(section->changedTables);
      // The gate is freed before the watches are told, so their new queries find it released or
      // already passed to the next in line. The hold is empty, and this does nothing, for a
      // transaction inside the opening.
      section->hold.release();
      notifyWatchers(*state, changed);
      co_return;
    }
  }
  auto rollback = [connection = state->connection] { connection->rollback(); };
  try {
    co_await state->worker.run(std::move(rollback));
  } catch (...) {
    // The caller needs the error that caused the rollback more than this one.
    logFailure("database", "rollback failed", std::current_exception());
  }
  section->phase = Phase::rolledBack;
  // Undone changes are not reported. With the phase set to rolledBack, recordChanges also drops
  // results that come in later.
  section->changedTables.clear();
  section->hold.release();
  std::rethrow_exception(failure);
}

const TaskLocal<SqlStore::SectionChain>& SqlStore::enclosingSections() { return currentSections; }

// A transaction's body has to run under this chain; only then does activeSection find the section
// and let the body's statements pass the gate.
SqlStore::SectionChain SqlStore::chainInside(std::shared_ptr<SqlSection> section) {
  return linkInside(std::move(section));
}

}  // namespace vessa
