/*
 * Tests SqlStore against real SQLite files in temporary directories, from opening and migrating
 * through statements, watches, transactions and batches to closing. Store calls hand back tasks or
 * streams: run drives a task to its end, await waits on a future already started, and settle lets
 * the loop go idle so that watches have had their chance to emit. Tests about ordering start work
 * without waiting for it, park a transaction body on a Completer, check that nothing slipped past,
 * and then release it. The small tables and row types at the top feed the typed calls, and their
 * defaults and keys decide many of the expected rows.
 */
#include "database/sql/sql_store.h"

#include <gtest/gtest.h>
#include <sqlite3.h>
#include <sys/stat.h>

#include <fstream>
#include <functional>
#include <memory>
#include <optional>
#include <ostream>
#include <string>
#include <utility>
#include <vector>

#include "core/async/async.h"
#include "core/base/errors.h"
#include "support/log_capture.h"
#include "support/loop_test.h"
#include "support/temp_dir.h"

namespace vessa {
namespace {

using test::LoopTest;

// Hand-written stand-ins for generated tables: notes(id, body, pinned),
// tags(note_id, label) and events(id auto-increment, kind with a default).

struct NoteRow {
  std::string id;
  std::string body;
  bool pinned = false;

  // Compares id, body and pinned, so a test can check a whole select result against a literal
  // NoteRows in one expectation.
  friend bool operator==(const NoteRow&, const NoteRow&) = default;
  ColumnMap toColumns() const {
    return {{"id", id}, {"body", body}, {"pinned", column_codec::write(pinned)}};
  }
  std::string toString() const {
    return "NoteRow(id: " + id + ", body: " + body + ", pinned: " + column_codec::toText(pinned) + ")";
  }
};

// GoogleTest finds this by argument-dependent lookup, so it has to stay in the namespace of
// NoteRow. With it a failed comparison prints the fields of the row.
void PrintTo(const NoteRow& row, std::ostream* out) { *out << row.toString(); }

// A partial row. A column whose Value is absent is left out of toColumns, so an insert falls back
// to the table's default for it and an update leaves the stored value alone. Absent is therefore
// different from present and empty.
struct NotesCompanion {
  Value<std::string> id;
  Value<std::string> body;
  Value<bool> pinned;

  ColumnMap toColumns() const {
    ColumnMap columns;
    if (id.present()) columns.emplace_back("id", column_codec::write(id.value()));
    if (body.present()) columns.emplace_back("body", column_codec::write(body.value()));
    if (pinned.present()) columns.emplace_back("pinned", column_codec::write(pinned.value()));
    return columns;
  }
  std::string toString() const {
    // The texts come from the Value wrappers, not from the bare values: an id of b prints as "id:
    // Value(b)". The test of refused inserts searches the error message for exactly that.
    return "NotesCompanion(id: " + column_codec::toText(id) + ", body: " + column_codec::toText(body) +
           ", pinned: " + column_codec::toText(pinned) + ")";
  }
};

// Any set of columns, for tables the tests only write to.
struct Columns {
  ColumnMap values;
  ColumnMap toColumns() const { return values; }
  // Gives the number of columns, not their contents. One column prints as "Columns(1)", which the
  // refused update expects to find in its error message.
  std::string toString() const { return "Columns(" + std::to_string(values.size()) + ")"; }
};

ColumnDescriptor describeColumn(std::string table, std::string name, ColumnType type,
                        std::optional<SqlValue> defaultValue = std::nullopt, bool autoIncrement = false) {
  ColumnDescriptor descriptor;
  // Copies name before the next statement moves it away. With the two swapped, field would be
  // filled from a moved-from string.
  descriptor.field = name;
  descriptor.name = std::move(name);
  descriptor.tableName = std::move(table);
  descriptor.type = type;
  descriptor.defaultValue = std::move(defaultValue);
  descriptor.autoIncrement = autoIncrement;
  return descriptor;
}

// Row and Companion name the types that go with this table, and map turns a result row into a Row.
// Of the three columns pinned alone has a default, 0 for false, so an insert has to bring id and
// body.
class NotesTable : public TableDescriptor {
 public:
  using Row = NoteRow;
  using Companion = NotesCompanion;

  NotesTable()
      : TableDescriptor("notes", std::nullopt,
                        {describeColumn("notes", "id", ColumnType::text), describeColumn("notes", "body", ColumnType::text),
                         describeColumn("notes", "pinned", ColumnType::boolean, SqlValue(std::int64_t{0}))},
                        {"id"}, {}, 1) {}

  Row map(const ResultRow& row, const std::optional<std::string>& prefix = std::nullopt) const {
    // The braces fill NoteRow by position, so the three reads must stay in the order in which
    // NoteRow declares its fields. The prefix is handed to each lookup, for results whose column
    // names carry one.
    return {column_codec::readText(lookup(row, prefix, "id")), column_codec::readText(lookup(row, prefix, "body")),
            column_codec::readBoolean(lookup(row, prefix, "pinned"))};
  }
};

// The key spans both columns: one note may have several labels, but not the same label twice.
// There is no Row type or map here, so the tests write tags through insert and read them back with
// raw SQL.
class TagsTable : public TableDescriptor {
 public:
  TagsTable()
      : TableDescriptor("tags", std::nullopt,
                        {describeColumn("tags", "note_id", ColumnType::text), describeColumn("tags", "label", ColumnType::text)},
                        {"note_id", "label"}, {}, 1) {}
};

class EventsTable : public TableDescriptor {
 public:
  // Both columns can be left out of an insert: id is assigned by the database and kind falls back
  // to "note". That is what makes an insert with no columns at all valid for this table.
  EventsTable()
      : TableDescriptor("events", std::nullopt,
                        {describeColumn("events", "id", ColumnType::integer, std::nullopt, true),
                         describeColumn("events", "kind", ColumnType::text, SqlValue(std::string("note")))},
                        {"id"}, {}, 1) {}
};

// Leaves pinned absent unless the caller passes it, which is not the same as passing false. The
// tests of insert modes depend on this: an absent pinned keeps the stored value in an update but
// takes the default in a replacement.
NotesCompanion note(std::string id, std::string body = "text", std::optional<bool> pinned = std::nullopt) {
  NotesCompanion companion{std::move(id), std::move(body), {}};
  if (pinned) companion.pinned = *pinned;
  return companion;
}

// g++ 12 rejects a braced list and breaks a braced aggregate written inside a
// co_await expression, so such calls are named first or wrapped.
template <class T>
Task<void> withoutResult(Task<T> task) {
  // The task is a by-value parameter, so it lives in this coroutine's frame until it has finished.
  // Its result is dropped, which lets writes returning a row count or id share one Task<void>
  // signature.
  co_await std::move(task);
}

template <class T>
struct Recorder {
  std::vector<T> values;
  std::vector<std::string> errors;
  bool done = false;

  // The three callbacks hold a pointer to this recorder, so it must neither move nor be destroyed
  // while the stream can still call them. The tests declare the recorder before the subscription,
  // which makes the subscription go first.
  StreamSubscription attach(const Stream<T>& stream) {
    return stream.listen([this](const T& value) { values.push_back(value); },
                         [this](std::exception_ptr error) { errors.push_back(describeError(error)); },
                         [this] { done = true; });
  }
};

using NoteRows = std::vector<NoteRow>;

class SqlStoreTest : public LoopTest {
 protected:
  // Nothing in the fixture creates the "data" directory, so opening a store here also covers
  // creating the parent directory, whose mode one test checks.
  std::filesystem::path file() const { return dir_ / "data" / "store.db"; }

  MigrationStrategy createsTables() {
    MigrationStrategy strategy;
    // The hook captures the fixture and passes the addresses of its table members, so a store
    // using this strategy must not run the hook after the fixture is gone.
    strategy.onCreate = [this](SqlStore& store) { return store.createAll({&notes_, &tags_, &events_}); };
    return strategy;
  }
  std::unique_ptr<SqlStore> openStore(const std::filesystem::path& path) {
    // Opens at schema version 1, the baseline from which the migration tests start. Waiting for
    // opened here makes a failed open surface in this helper and not in the first statement of the
    // test.
    auto store = std::make_unique<SqlStore>(path, 1, createsTables());
    await(store->opened());
    return store;
  }
  std::unique_ptr<SqlStore> openStore() { return openStore(file()); }

  std::int64_t scalar(SqlStore& store, const std::string& sql) {
    auto rows = run(store.customSelect(sql));
    // Takes the first column of the first row, whatever its name. An empty result makes at(0)
    // throw, and a value that is not an integer makes std::get throw, so a wrong query cannot pass
    // as a zero.
    return std::get<std::int64_t>(rows.at(0).begin()->second);
  }
  std::int64_t userVersion(SqlStore& store) { return scalar(store, "PRAGMA user_version"); }
  std::vector<std::string> columnNames(SqlStore& store, const std::string& table) {
    std::vector<std::string> names;
    for (const auto& row : run(store.customSelect("SELECT name FROM pragma_table_info(?)", {table}))) {
      names.push_back(std::get<std::string>(row.at("name")));
    }
    return names;
  }
  // Runs until no worker job is in flight and nothing is left to do now.
  void settle() {
    // Both counts must be zero at the same moment, since a finished job can leave microtasks
    // behind and a microtask can start another job. A body parked on a Completer counts as
    // neither, so settle returns while such a transaction is still open.
    ASSERT_TRUE(runUntil([&] { return loop().externalWork() == 0 && loop().pendingMicrotasks() == 0; }));
  }
  static unsigned modeOf(const std::filesystem::path& path) {
    struct stat info {};
    EXPECT_EQ(::stat(path.c_str(), &info), 0) << path;
    // The mask keeps the nine permission bits and drops the file type: a regular file with st_mode
    // 0100600 gives 0600. If stat fails, the expectation reports it and the zeroed struct gives 0.
    return info.st_mode & 0777;
  }

  test::TempDir dir_;
  NotesTable notes_;
  TagsTable tags_;
  EventsTable events_;
};

// ---- Opening and migrations

TEST_F(SqlStoreTest, new_file_runs_on_create_then_before_open_and_records_the_version) {
  std::vector<std::string> hooks;
  MigrationStrategy strategy;
  strategy.onCreate = [&](SqlStore& store) {
    hooks.push_back("create");
    return store.createAll({&notes_, &tags_});
  };
  strategy.onUpgrade = [&](SqlStore&, int, int) {
    hooks.push_back("upgrade");
    // Hooks must return a Task<void>. One with nothing to wait for wraps an already completed
    // future.
    return toTask(Future<void>::fromValue());
  };
  strategy.beforeOpen = [&](SqlStore& store) {
    hooks.push_back("before open");
    return store.executeScript("PRAGMA foreign_keys = ON");
  };
  SqlStore store(file(), 4, strategy);
  await(store.opened());

  // A new file goes straight to version 4 through onCreate. The upgrade hook is set as well, so
  // its absence from the list shows that creation is not followed by an upgrade from 0 to 4.
  EXPECT_EQ(hooks, (std::vector<std::string>{"create", "before open"}));
  EXPECT_EQ(userVersion(store), 4);
  EXPECT_EQ(scalar(store, "SELECT count(*) FROM sqlite_master WHERE type = 'table'"), 2);
  // Both the directory and the file must be closed to group and others: 0700 lets the owner enter
  // the directory, and 0600 lets the owner read and write the file.
  EXPECT_EQ(modeOf(file().parent_path()), 0700u);
  EXPECT_EQ(modeOf(file()), 0600u);
}

TEST_F(SqlStoreTest, older_version_runs_on_upgrade_in_one_transaction) {
  struct Case {
    const char* name;
    bool upgradeFails;
  };
  // Each case starts from its own version 1 file holding one note. The failing hook throws after
  // it has added a column and updated a row, so there is real work for the rollback to undo.
  for (const auto& c : {Case{"upgrade succeeds", false}, Case{"upgrade fails", true}}) {
    SCOPED_TRACE(c.name);
    test::TempDir dir;
    auto path = dir / "store.db";
    {
      auto store = openStore(path);
      run(store->insert(notes_, note("a")));
      run(store->close());
    }
    std::vector<std::pair<int, int>> upgrades;
    bool created = false;
    MigrationStrategy strategy;
    strategy.onCreate = [&](SqlStore&) {
      created = true;
      return toTask(Future<void>::fromValue());
    };
    // The default is grey and the hook then sets red. Finding one red row therefore proves two
    // things: the existing note got the column, and the statement after addColumn ran in the same
    // upgrade.
    auto colour = describeColumn("notes", "colour", ColumnType::text, SqlValue(std::string("grey")));
    bool upgradeFails = c.upgradeFails;
    strategy.onUpgrade = [&](SqlStore& store, int from, int to) -> Task<void> {
      upgrades.emplace_back(from, to);
      co_await store.addColumn(notes_, colour);
      std::vector<SqlValue> red{std::string("red")};
      co_await store.customStatement("UPDATE notes SET colour = ?", std::move(red));
      if (upgradeFails) throw StateError("upgrade refused");
    };
    test::LogCapture log;
    SqlStore upgraded(path, 3, strategy);
    if (c.upgradeFails) {
      EXPECT_THROW(await(upgraded.opened()), StateError);
      EXPECT_THROW(run(upgraded.customSelect("SELECT 1")), StateError) << "statements fail with the open error";
      EXPECT_EQ(log.linesContaining("database: open failed").size(), 1u);
      // Version 1 matches the file again, so this open runs no migration and shows what the failed
      // upgrade left behind. The version must still be 1 and the colour column must be gone,
      // although the hook had added it before throwing.
      auto again = openStore(path);
      EXPECT_EQ(userVersion(*again), 1);
      EXPECT_EQ(columnNames(*again, "notes"), (std::vector<std::string>{"id", "body", "pinned"}));
    } else {
      await(upgraded.opened());
      EXPECT_EQ(userVersion(upgraded), 3);
      EXPECT_EQ(scalar(upgraded, "SELECT count(*) FROM notes WHERE colour = 'red'"), 1);
    }
    // Going from 1 to 3 calls the hook once with both ends of the range, not once per version. A
    // hook has to cover the versions in between by itself.
    EXPECT_EQ(upgrades, (std::vector<std::pair<int, int>>{{1, 3}}));
    EXPECT_FALSE(created);
  }
}

TEST_F(SqlStoreTest, a_newer_file_opens_through_its_hook_and_keeps_its_version) {
  {
    SqlStore newer(file(), 7, createsTables());
    await(newer.opened());
    run(newer.insert(notes_, note("kept")));
    run(newer.close());
  }
  std::vector<std::string> hooks;
  MigrationStrategy strategy;
  strategy.onUpgrade = [&](SqlStore&, int, int) {
    hooks.push_back("upgrade");
    return toTask(Future<void>::fromValue());
  };
  // The file's version comes first and the build's second, here 7 and 2. Setting this hook is what
  // allows the open: the same pair of versions without it is refused in the test of failed opens.
  strategy.onNewerFile = [&](SqlStore&, int from, int to) {
    hooks.push_back("newer " + std::to_string(from) + " to " + std::to_string(to));
    return toTask(Future<void>::fromValue());
  };
  strategy.beforeOpen = [&](SqlStore&) {
    hooks.push_back("before open");
    return toTask(Future<void>::fromValue());
  };
  SqlStore older(file(), 2, strategy);
  await(older.opened());
  EXPECT_EQ(hooks, (std::vector<std::string>{"newer 7 to 2", "before open"}));
  // The version stays at 7 and is not lowered to 2, so a build that knows version 7 finds its own
  // number in the file again.
  EXPECT_EQ(userVersion(older), 7);
  EXPECT_EQ(scalar(older, "SELECT count(*) FROM notes"), 1);
}

TEST_F(SqlStoreTest, statements_issued_while_opening_run_after_the_hooks) {
  std::vector<std::string> order;
  MigrationStrategy strategy;
  strategy.onCreate = [&](SqlStore& store) -> Task<void> {
    // The opening waits here; the statements below must not slip past it.
    co_await sleep(seconds(1));
    co_await store.createTable(notes_);
    order.push_back("create");
  };
  strategy.beforeOpen = [&](SqlStore&) -> Task<void> {
    co_await sleep(seconds(1));
    order.push_back("before open");
  };
  SqlStore store(file(), 1, strategy);
  // The lambda needs a name because its coroutine reaches the captures through the lambda object.
  // A temporary would be destroyed while the coroutine is still suspended on the insert.
  auto write = [&]() -> Task<void> {
    co_await store.insert(notes_, note("early"));
    order.push_back("insert");
  };
  // Both statements are started before the opening has finished, when the notes table does not
  // exist yet. Had either run at once, it would have failed with a missing table.
  auto inserted = write().start();
  auto rows = store.select(notes_).start();

  await(inserted);
  EXPECT_EQ(order, (std::vector<std::string>{"create", "before open", "insert"}));
  // The select was issued after the insert, so it must also run after it and see the early note.
  EXPECT_EQ(await(rows), (NoteRows{{"early", "text", false}}));
}

TEST_F(SqlStoreTest, failed_open_fails_every_statement_with_its_error) {
  struct Case {
    const char* name;
    std::function<void(const std::filesystem::path&)> prepare;
    const char* message;
  };
  const std::vector<Case> cases = {
      {"not a database",
       [](const std::filesystem::path& path) {
         // The text has no SQLite header, so SQLite can open the path but rejects the contents as
         // soon as it reads them.
         std::ofstream(path) << std::string(4096, 'x');
       },
       "file is not a database"},
      {"a directory", [](const std::filesystem::path& path) { std::filesystem::create_directories(path); },
       "unable to open database file"},
      {"written by a newer build",
       [this](const std::filesystem::path& path) {
         // Writes a file at version 7. The strategy used below sets no onNewerFile, so a build at
         // version 2 must refuse the file.
         SqlStore newer(path, 7, createsTables());
         await(newer.opened());
         run(newer.close());
       },
       "the file has schema version 7, newer than this build's 2"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    test::TempDir dir;
    auto path = dir / "store.db";
    c.prepare(path);
    bool hookRan = false;
    MigrationStrategy strategy;
    strategy.beforeOpen = [&](SqlStore&) {
      hookRan = true;
      return toTask(Future<void>::fromValue());
    };
    test::LogCapture log;
    SqlStore store(path, 2, strategy);
    try {
      await(store.opened());
      ADD_FAILURE() << "opened";
    } catch (const PlatformError& error) {
      EXPECT_EQ(error.code(), "database_open_failed");
      EXPECT_EQ(error.message(), c.message);
      EXPECT_EQ(error.details(), path.string());
    }
    try {
      // A statement issued after the failed open must report the cause of that failure, not some
      // general message about a closed store.
      run(store.customStatement("SELECT 1"));
      ADD_FAILURE() << "statement ran";
    } catch (const PlatformError& error) {
      EXPECT_EQ(error.message(), c.message);
    }
    // The beforeOpen hook must not run on a file that was refused, since it is free to use the
    // store it is given.
    EXPECT_FALSE(hookRan);
    // One line, although a statement has failed as well by now: the failure is logged for the open
    // and not again for each statement.
    EXPECT_EQ(log.linesContaining("database: open failed").size(), 1u);
  }
}

// ---- Raw statements

TEST_F(SqlStoreTest, every_value_type_round_trips_through_bound_parameters) {
  auto store = openStore();
  // Two statements in one call: executeScript accepts that, while customStatement refuses it, as
  // the next test checks.
  run(store->executeScript("CREATE TABLE things (value ANY); CREATE TABLE other (x)"));
  // Values that are easily damaged on the way. The smallest 64-bit integer is written as a
  // subtraction because its digits alone overflow the positive range. The text with a NUL passes
  // its length, 3 + 1 + 6 = 10, or it would end at the NUL. The empty blob must not come back as
  // NULL.
  const std::vector<SqlValue> values = {
      SqlValue{},
      std::int64_t{-9223372036854775807 - 1},
      0.1,
      std::string("Zoë \"quoted\" '); DROP TABLE things; --"),
      std::string("nul\0inside", 10),
      Blob{},
      Blob{0, 255, 7},
  };
  for (const auto& value : values) run(store->customStatement("INSERT INTO things (value) VALUES (?)", {value}));
  auto rows = run(store->customSelect("SELECT value FROM things ORDER BY rowid"));
  ASSERT_EQ(rows.size(), values.size());
  // Compares the variants, so the type has to match as well as the contents: an integer that
  // returned as a double would fail.
  for (std::size_t i = 0; i < values.size(); ++i) EXPECT_EQ(rows[i].at("value"), values[i]) << i;
}

TEST_F(SqlStoreTest, refused_statements_fail_with_what_sqlite_said) {
  auto store = openStore();
  run(store->insert(notes_, note("a")));
  struct Case {
    const char* sql;
    std::vector<SqlValue> params;
    int resultCode;  // 0: refused before SQLite ran it
    const char* message;
  };
  const std::vector<Case> cases = {
      {"INSERT INTO missing VALUES (1)", {}, SQLITE_ERROR, "no such table: missing"},
      {"INSERT INTO notes (id, body) VALUES (?, ?)", {std::string("a"), std::string("b")},
       SQLITE_CONSTRAINT_PRIMARYKEY, "UNIQUE constraint failed: notes.id"},
      {"INSERT INTO notes (id, body, pinned) VALUES ('b', 'b', 2)", {}, SQLITE_CONSTRAINT_CHECK,
       "CHECK constraint failed: pinned"},
      {"SELEKT 1", {}, SQLITE_ERROR, "near \"SELEKT\": syntax error"},
      {"DELETE FROM notes WHERE id = ?", {}, 0, "statement takes 1 parameters, 0 given"},
      {"DELETE FROM notes; DELETE FROM tags", {}, 0, "more than one SQL statement"},
  };
  // The two kinds of refusal arrive as different types. What SQLite rejects is a SqlError with its
  // extended result code, while a wrong parameter count or a second statement is an ArgumentError.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.sql);
    try {
      run(store->customStatement(c.sql, c.params));
      ADD_FAILURE() << "no error";
    } catch (const SqlError& error) {
      EXPECT_EQ(error.code(), "sqlite_error");
      EXPECT_EQ(error.resultCode(), c.resultCode);
      EXPECT_EQ(error.message(), c.message);
      EXPECT_EQ(error.details(), c.sql);
    } catch (const ArgumentError& error) {
      // An ArgumentError is right just for the cases marked 0. For the others it would mean that
      // the statement never reached SQLite.
      EXPECT_EQ(c.resultCode, 0) << error.what();
      EXPECT_NE(error.message().find(c.message), std::string::npos) << error.message();
    }
  }
  // The last case starts with a complete DELETE FROM notes. The row is still there, so the text
  // was refused as a whole before its first statement ran.
  EXPECT_EQ(run(store->select(notes_)).size(), 1u);
}

TEST_F(SqlStoreTest, execute_result_counts_only_rows_the_statement_changed) {
  auto store = openStore();
  auto first = run(store->customStatement("INSERT INTO events (kind) VALUES (?)", {std::string("a")}));
  auto second = run(store->customStatement("INSERT INTO events (kind) VALUES (?)", {std::string("b")}));
  // The first number is the count of changed rows, the second the id of the inserted row. Both
  // inserts change one row, and the ids run 1, 2.
  EXPECT_EQ(first, (ExecuteResult{1, 1}));
  EXPECT_EQ(second, (ExecuteResult{1, 2}));
  EXPECT_EQ(run(store->customStatement("UPDATE events SET kind = 'c'")).changes, 2);
  EXPECT_EQ(run(store->customStatement("UPDATE events SET kind = 'd' WHERE id = 99")).changes, 0);
  // DDL after a write must not report the write's rows.
  EXPECT_EQ(run(store->customStatement("CREATE INDEX events_kind ON events (kind)")).changes, 0);
}

// ---- Typed statements

TEST_F(SqlStoreTest, refused_values_write_nothing) {
  auto store = openStore();
  run(store->insert(notes_, note("a", "kept")));
  struct Case {
    const char* name;
    std::function<Task<std::int64_t>()> write;
    const char* mentions;
  };
  const std::vector<Case> cases = {
      {"insert without a required column", [&] { return store->insert(notes_, NotesCompanion{.id = "b"}); },
       "NotesCompanion(id: Value(b)"},
      {"update writing NULL into a NOT NULL column",
       [&] { return store->update(notes_, Columns{{{"body", SqlValue{}}}}, {"id = ?", {std::string("a")}}); },
       "Columns(1)"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    try {
      run(callKeepingAlive(c.write));
      ADD_FAILURE() << "written";
    } catch (const InvalidDataError& error) {
      // The message has to contain the text form of the refused data, so that a log line tells
      // which row was meant.
      EXPECT_NE(error.message().find(c.mentions), std::string::npos) << error.message();
    }
    EXPECT_EQ(run(store->select(notes_)), (NoteRows{{"a", "kept", false}}));
  }
}

TEST_F(SqlStoreTest, insert_modes_resolve_a_key_conflict) {
  struct Case {
    InsertMode mode;
    bool fails;
    // Expected state of row a once the second insert has been tried, whether or not it failed.
    NoteRow after;
  };
  const std::vector<Case> cases = {
      {InsertMode::insert, true, {"a", "old", true}},
      {InsertMode::insertOrIgnore, false, {"a", "old", true}},
      // The old row goes away whole: the absent pinned takes its default.
      {InsertMode::insertOrReplace, false, {"a", "new", false}},
      // Only the present columns are written: pinned stays.
      {InsertMode::insertOrUpdate, false, {"a", "new", true}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(static_cast<int>(c.mode));
    test::TempDir dir;
    auto store = openStore(dir / "store.db");
    // Pinned is true here and absent in the clashing note, which tells the modes apart: a
    // replacement falls back to false, an update keeps true. Row b is there to show that the
    // conflict touches no other row.
    run(store->insert(notes_, note("a", "old", true)));
    run(store->insert(notes_, note("b", "other", false)));
    if (c.fails) {
      EXPECT_THROW(run(store->insert(notes_, note("a", "new"), c.mode)), SqlError);
    } else {
      run(store->insert(notes_, note("a", "new"), c.mode));
    }
    EXPECT_EQ(run(store->select(notes_, {.orderBy = "id"})), (NoteRows{c.after, {"b", "other", false}}));
  }
}

TEST_F(SqlStoreTest, insert_without_present_columns_takes_every_default) {
  auto store = openStore();
  // The returned number is the id of the new row, so the three inserts give 1, 2 and 3.
  EXPECT_EQ(run(store->insert(events_, Columns{})), 1);
  EXPECT_EQ(run(store->insert(events_, Columns{{{"kind", std::string("sync")}}})), 2);
  // With no columns present there is no key to conflict with and nothing to update, so this mode
  // has to act as a plain insert.
  EXPECT_EQ(run(store->insert(events_, Columns{}, InsertMode::insertOrUpdate)), 3);
  auto rows = run(store->customSelect("SELECT kind FROM events ORDER BY id"));
  ASSERT_EQ(rows.size(), 3u);
  EXPECT_EQ(rows[0].at("kind"), SqlValue(std::string("note")));
  EXPECT_EQ(rows[1].at("kind"), SqlValue(std::string("sync")));
  EXPECT_EQ(rows[2].at("kind"), SqlValue(std::string("note")));
}

TEST_F(SqlStoreTest, update_writes_present_columns_of_matching_rows_only) {
  auto store = openStore();
  run(store->insert(notes_, note("a", "old", true)));
  run(store->insert(notes_, note("b", "other", true)));
  EXPECT_EQ(run(store->update(notes_, NotesCompanion{.body = "edited"}, {"id = ?", {std::string("a")}})), 1);
  // Row b matches the filter, but nothing is present to write. The call reports 0 changed rows and
  // does not fail on an UPDATE with an empty SET list.
  EXPECT_EQ(run(store->update(notes_, NotesCompanion{}, {"id = ?", {std::string("b")}})), 0);
  EXPECT_EQ(run(store->select(notes_, {.orderBy = "id"})), (NoteRows{{"a", "edited", true}, {"b", "other", true}}));
  // Both notes are pinned, so the second condition alone spares a. The parameters are bound in the
  // order of their question marks.
  EXPECT_EQ(run(store->deleteWhere(notes_, {"pinned = ? AND id <> ?", {std::int64_t{1}, std::string("a")}})), 1);
  EXPECT_EQ(run(store->select(notes_)), (NoteRows{{"a", "edited", true}}));
  // A limit on a delete is refused. Dropping it silently would delete more rows than the caller
  // asked for.
  EXPECT_THROW(run(store->deleteWhere(notes_, {.limit = 1})), ArgumentError);
}

TEST_F(SqlStoreTest, select_filters_orders_and_limits_with_bound_values) {
  auto store = openStore();
  for (const char* id : {"c", "a", "d", "b"}) run(store->insert(notes_, note(id, "text", id[0] != 'd')));
  // The filter removes d, descending order makes the rest c, b, a, and the limit of 2 keeps c and
  // b. Each part changes the result, so leaving one out would show.
  auto rows = run(store->select(notes_, {"pinned = ?", {std::int64_t{1}}, "id DESC", 2}));
  EXPECT_EQ(rows, (NoteRows{{"c", "text", true}, {"b", "text", true}}));
}

TEST_F(SqlStoreTest, single_and_optional_selects_enforce_the_row_count) {
  auto store = openStore();
  run(store->insert(notes_, note("one")));
  run(store->insert(notes_, note("two")));
  struct Case {
    const char* where;
    bool singleFails;
    bool optionalFails;
    std::optional<NoteRow> optionalRow;
  };
  // No match, one match and two matches, in that order. A single select accepts exactly one row,
  // an optional select none or one, and both refuse two instead of picking the first.
  const std::vector<Case> cases = {
      {"id = 'none'", true, false, std::nullopt},
      {"id = 'one'", false, false, NoteRow{"one", "text", false}},
      {"id <> 'none'", true, true, std::nullopt},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.where);
    if (c.singleFails) {
      EXPECT_THROW(run(store->selectSingle(notes_, {c.where})), StateError);
    } else {
      // The optional is filled in the one case that reaches this line, so reading through it is
      // valid.
      EXPECT_EQ(run(store->selectSingle(notes_, {c.where})), *c.optionalRow);
    }
    if (c.optionalFails) {
      EXPECT_THROW(run(store->selectOptional(notes_, {c.where})), StateError);
    } else {
      EXPECT_EQ(run(store->selectOptional(notes_, {c.where})), c.optionalRow);
    }
  }
}

// ---- Watches

TEST_F(SqlStoreTest, watch_emits_on_listen_and_once_per_commit) {
  auto store = openStore();
  Recorder<NoteRows> seen;
  auto subscription = seen.attach(store->watch(notes_, {.orderBy = "id"}));
  settle();
  // Listening alone produces a first result, even from an empty table. Later counts in these tests
  // include it.
  EXPECT_EQ(seen.values, std::vector<NoteRows>{NoteRows{}});

  run(store->insert(notes_, note("a")));
  settle();
  auto several = [&]() -> Task<void> {
    co_await store->insert(notes_, note("b"));
    NotesCompanion edit{.body = "edited"};
    Query onlyA{"id = 'a'"};
    co_await store->update(notes_, edit, std::move(onlyA));
    co_await store->insert(notes_, note("c"));
  };
  run(store->transaction(several));
  settle();

  // Three emissions: the empty start, the single insert, and the transaction as a whole. Its three
  // writes never show one by one, so a listener does not see a half-finished state.
  EXPECT_EQ(seen.values, (std::vector<NoteRows>{
                             {},
                             {{"a", "text", false}},
                             {{"a", "edited", false}, {"b", "text", false}, {"c", "text", false}},
                         }));
  EXPECT_TRUE(seen.errors.empty());
}

TEST_F(SqlStoreTest, watch_stays_quiet_when_no_committed_row_of_its_tables_changed) {
  auto store = openStore();
  run(store->insert(notes_, note("a")));
  struct Case {
    const char* name;
    std::function<Task<void>()> write;
  };
  // Writes a row and then throws, so the table did change for a while. The case that uses it waits
  // on settled, which keeps the expected error from ending the test.
  auto rolledBack = [&]() -> Task<void> {
    co_await store->insert(notes_, note("b"));
    throw StateError("undo");
  };
  const std::vector<Case> cases = {
      {"rolled back", [&]() -> Task<void> { co_await store->transaction(rolledBack).start().settled(); }},
      {"update matching no row",
       [&] { return withoutResult(store->update(notes_, NotesCompanion{.body = "x"}, {"id = 'none'"})); }},
      {"update without present columns",
       [&] { return withoutResult(store->update(notes_, NotesCompanion{}, {"id = 'a'"})); }},
      {"raw statement matching no row",
       [&] { return withoutResult(store->customStatement("DELETE FROM notes WHERE id = 'none'", {}, {"notes"})); }},
      {"write to another table",
       [&] {
         return withoutResult(
             store->insert(tags_, Columns{{{"note_id", std::string("a")}, {"label", std::string("x")}}}));
       }},
  };
  Recorder<NoteRows> seen;
  auto subscription = seen.attach(store->watch(notes_));
  settle();
  // The first result is the baseline. It must have arrived before the writes begin, or it could be
  // mistaken for an emission caused by one of them.
  ASSERT_EQ(seen.values.size(), 1u);
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    run(callKeepingAlive(c.write));
    settle();
    // The recorder is shared by the cases, so the count stays at 1 through the whole loop and not
    // just within one case.
    EXPECT_EQ(seen.values.size(), 1u);
  }
  EXPECT_EQ(run(store->select(notes_)).size(), 1u);
}

TEST_F(SqlStoreTest, join_watch_reruns_after_a_change_to_either_table) {
  auto store = openStore();
  using Rows = std::vector<ResultRow>;
  Recorder<Rows> seen;
  auto subscription = seen.attach(store->watchCustomSelect(
      "SELECT n.id AS \"n.id\", t.label AS \"t.label\" FROM notes n JOIN tags t ON t.note_id = n.id", {},
      {"notes", "tags"}));
  settle();
  // The note does not exist yet, so the join stays empty. The re-run is still delivered, because
  // this watch was not asked to drop equal results.
  run(store->insert(tags_, Columns{{{"note_id", std::string("a")}, {"label", std::string("work")}}}));
  settle();
  run(store->insert(notes_, note("a")));
  settle();
  ASSERT_EQ(seen.values.size(), 3u);
  EXPECT_TRUE(seen.values[0].empty());
  EXPECT_TRUE(seen.values[1].empty()) << "the tag alone joins nothing yet";
  ASSERT_EQ(seen.values[2].size(), 1u);
  EXPECT_EQ(seen.values[2][0].at("t.label"), SqlValue(std::string("work")));
}

TEST_F(SqlStoreTest, distinct_watch_drops_a_result_equal_to_the_last) {
  auto store = openStore();
  using Rows = std::vector<ResultRow>;
  const std::string pinnedCount = "SELECT count(*) AS n FROM notes WHERE pinned = ?";
  Recorder<Rows> every;
  Recorder<Rows> distinct;
  auto everySubscription = every.attach(store->watchCustomSelect(pinnedCount, {std::int64_t{1}}, {"notes"}));
  auto distinctSubscription =
      distinct.attach(store->watchCustomSelect(pinnedCount, {std::int64_t{1}}, {"notes"}, true));
  settle();
  // Changes the table but not the answer: the count of pinned notes stays 0. The plain watch
  // repeats the 0, and the distinct one, created with the last argument true, stays silent.
  run(store->insert(notes_, note("unpinned", "text", false)));
  settle();
  run(store->insert(notes_, note("pinned", "text", true)));
  settle();
  auto counts = [](const Recorder<Rows>& recorder) {
    std::vector<std::int64_t> values;
    for (const auto& rows : recorder.values) values.push_back(std::get<std::int64_t>(rows.at(0).at("n")));
    return values;
  };
  EXPECT_EQ(counts(every), (std::vector<std::int64_t>{0, 0, 1}));
  EXPECT_EQ(counts(distinct), (std::vector<std::int64_t>{0, 1}));
}

TEST_F(SqlStoreTest, burst_of_commits_during_a_rerun_causes_one_more_rerun) {
  auto store = openStore();
  Recorder<NoteRows> seen;
  auto subscription = seen.attach(store->watch(notes_));
  settle();
  std::vector<Future<std::int64_t>> writes;
  // All six writes are started before the loop gets to run again, so their commits land close
  // together while a re-run may be under way.
  for (const char* id : {"a", "b", "c", "d", "e", "f"}) writes.push_back(store->insert(notes_, note(id)).start());
  settle();
  for (auto& write : writes) await(write);
  // One re-run per commit would make seven emissions.
  EXPECT_LE(seen.values.size(), 3u);
  // Merging re-runs must not lose the end state: the last emission has to contain all six rows,
  // whichever commit caused it.
  EXPECT_EQ(seen.values.back().size(), 6u);
}

TEST_F(SqlStoreTest, failing_watch_query_reports_an_error_and_goes_on) {
  auto store = openStore();
  using Rows = std::vector<ResultRow>;
  Recorder<Rows> seen;
  // json() fails on a body that is not JSON.
  auto subscription = seen.attach(store->watchCustomSelect("SELECT json(body) AS body FROM notes", {}, {"notes"}));
  settle();
  run(store->insert(notes_, note("a", "{broken")));
  settle();
  run(store->update(notes_, NotesCompanion{.body = "[1]"}, {"id = 'a'"}));
  settle();
  // An empty table gives json() nothing to parse, so the first result is fine. The broken body
  // then causes the one error, and the repaired body gives the second result, which shows that the
  // stream survived the error.
  EXPECT_EQ(seen.errors, (std::vector<std::string>{"sqlite_error: malformed JSON"}));
  ASSERT_EQ(seen.values.size(), 2u);
  EXPECT_EQ(seen.values[1].at(0).at("body"), SqlValue(std::string("[1]")));
}

TEST_F(SqlStoreTest, cancelled_watch_stops_and_close_ends_the_others) {
  auto store = openStore();
  Recorder<NoteRows> cancelled;
  Recorder<NoteRows> open;
  auto cancelledSubscription = cancelled.attach(store->watch(notes_));
  auto openSubscription = open.attach(store->watch(notes_));
  settle();
  cancelledSubscription.cancel();
  run(store->insert(notes_, note("a")));
  // The other watch is the control: it reaches 2 results, so the write did cause a re-run and the
  // cancelled listener was really skipped.
  settle();
  EXPECT_EQ(cancelled.values.size(), 1u);
  EXPECT_EQ(open.values.size(), 2u);

  run(store->close());
  settle();
  EXPECT_TRUE(open.done);
  EXPECT_FALSE(cancelled.done) << "a cancelled listener hears nothing more";
}

// ---- Transactions

TEST_F(SqlStoreTest, transaction_body_joins_across_awaits_spawned_tasks_and_nested_transactions) {
  for (bool bodyFails : {false, true}) {
    SCOPED_TRACE(bodyFails ? "body fails" : "body succeeds");
    test::TempDir dir;
    auto store = openStore(dir / "store.db");
    auto spawned = [&]() -> Task<void> { co_await store->insert(notes_, note("spawned")); };
    auto nested = [&]() -> Task<void> { co_await store->insert(notes_, note("nested")); };
    // Three writes reach the same transaction by different routes: directly, from a spawned task
    // and from a nested transaction. If either of the last two queued as outside work, it would
    // wait for a transaction that is itself waiting for it.
    auto body = [&]() -> Task<std::size_t> {
      co_await store->insert(notes_, note("direct"));
      co_await sleep(milliseconds(10));
      auto background = spawned().start();
      co_await background;
      co_await store->transaction(nested);
      auto rows = co_await store->select(notes_);
      if (bodyFails) throw StateError("changed my mind");
      co_return rows.size();
    };
    if (bodyFails) {
      EXPECT_THROW(run(store->transaction(body)), StateError);
      // The nested transaction had already finished when the body threw. Its row is gone too, so
      // nesting joins the outer transaction and does not commit on its own.
      EXPECT_EQ(run(store->select(notes_)).size(), 0u);
    } else {
      EXPECT_EQ(run(store->transaction(body)), 3u);
      EXPECT_EQ(run(store->select(notes_)).size(), 3u);
    }
  }
}

TEST_F(SqlStoreTest, statement_from_outside_waits_until_the_transaction_commits) {
  auto store = openStore();
  // Holds the transaction open between its two writes for as long as the test wants, without
  // relying on timing.
  Completer<void> finishBody;
  auto body = [&]() -> Task<void> {
    co_await store->insert(notes_, note("a"));
    co_await finishBody.future();
    co_await store->insert(notes_, note("b"));
  };
  auto transaction = store->transaction(body).start();
  settle();
  auto outside = store->select(notes_).start();
  settle();
  EXPECT_FALSE(outside.isCompleted());
  finishBody.complete();
  // Two rows, not one or none: the outside select ran after the commit and saw neither the state
  // before the transaction nor the one halfway through it.
  EXPECT_EQ(await(outside).size(), 2u);
  await(transaction);
}

TEST_F(SqlStoreTest, task_outliving_its_transaction_queues_like_any_other) {
  auto store = openStore();
  Completer<void> wakeStraggler;
  auto straggle = [&]() -> Task<void> {
    co_await wakeStraggler.future();
    co_await store->insert(notes_, note("late"));
  };
  Future<void> straggler;
  auto first = [&]() -> Task<void> {
    // Started inside, so it carries the first transaction with it.
    straggler = straggle().start();
    co_await store->insert(notes_, note("first"));
  };
  run(store->transaction(first));

  Completer<void> finishSecond;
  auto second = [&]() -> Task<void> {
    co_await store->insert(notes_, note("doomed"));
    co_await finishSecond.future();
    throw StateError("second rolls back");
  };
  auto rolledBack = store->transaction(second).start();
  settle();
  // Wakes the straggler while the second transaction is open. It still carries the first one,
  // which has ended, so that must no longer count as being inside a transaction.
  wakeStraggler.complete();
  settle();
  EXPECT_FALSE(straggler.isCompleted()) << "it must wait for the second transaction, not run inside it";
  finishSecond.complete();
  EXPECT_THROW(await(rolledBack), StateError);
  await(straggler);
  // The second transaction rolled back and took its own row along. Had the late insert joined it,
  // that row would be missing here as well.
  EXPECT_EQ(run(store->select(notes_, {.orderBy = "id"})),
            (NoteRows{{"first", "text", false}, {"late", "text", false}}));
}

TEST_F(SqlStoreTest, transaction_of_another_store_inside_the_body_keeps_both_joined) {
  auto first = openStore(dir_ / "first.db");
  auto second = openStore(dir_ / "second.db");
  // Runs inside the transactions of both stores, with the second one innermost. The insert into
  // the first store must still find its own transaction further out, or it would wait for one that
  // cannot end before this body does.
  auto inner = [&]() -> Task<void> {
    co_await first->insert(notes_, note("in first"));
    co_await second->insert(notes_, note("in second"));
  };
  auto outer = [&]() -> Task<void> { co_await second->transaction(inner); };
  run(first->transaction(outer));
  EXPECT_EQ(run(first->select(notes_)), (NoteRows{{"in first", "text", false}}));
  EXPECT_EQ(run(second->select(notes_)), (NoteRows{{"in second", "text", false}}));
}

// ---- Batches

TEST_F(SqlStoreTest, a_batch_writes_all_of_its_rows_or_none) {
  // Tells where a batch is expected to fail, and with it the error type: SqlError when SQLite
  // rejects a write, InvalidDataError when a row is refused before anything is written.
  enum class Failure { none, byTheDatabase, beforeWriting };
  struct Case {
    const char* name;
    std::function<void(SqlBatch&)> fill;
    Failure failure;
    NoteRows after;
  };
  const NoteRow stored{"a", "old", true};
  const std::vector<Case> cases = {
      {"every write lands",
       [&](SqlBatch& batch) {
         batch.insert(notes_, note("b"));
         batch.insert(notes_, note("a", "new"), InsertMode::insertOrUpdate);
       },
       Failure::none,
       {{"a", "new", true}, {"b", "text", false}}},
      {"a failing write undoes the earlier ones",
       [&](SqlBatch& batch) {
         batch.insert(notes_, note("b"));
         batch.insert(notes_, note("a", "clash"));
       },
       Failure::byTheDatabase,
       {stored}},
      {"a refused row keeps every row out",
       [&](SqlBatch& batch) {
         batch.insert(notes_, note("b"));
         // The body is missing and has no default. The bad row comes second on purpose, so the
         // valid one before it must stay out as well.
         batch.insert(notes_, NotesCompanion{.id = "c"});
       },
       Failure::beforeWriting,
       {stored}},
      {"an empty batch", [](SqlBatch&) {}, Failure::none, {stored}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    test::TempDir dir;
    auto store = openStore(dir / "store.db");
    run(store->insert(notes_, note("a", "old", true)));
    SqlBatch batch;
    c.fill(batch);
    auto written = store->batch(std::move(batch)).start();
    settle();
    ASSERT_TRUE(written.isCompleted());
    // A batch that succeeded leaves a null pointer here, which both checks below read as neither
    // kind of error.
    const auto error = written.hasError() ? written.error() : nullptr;
    EXPECT_EQ(errorAs<SqlError>(error) != nullptr, c.failure == Failure::byTheDatabase) << describeError(error);
    EXPECT_EQ(errorAs<InvalidDataError>(error) != nullptr, c.failure == Failure::beforeWriting)
        << describeError(error);
    EXPECT_EQ(run(store->select(notes_, {.orderBy = "id"})), c.after);
  }
}

TEST_F(SqlStoreTest, a_batch_joins_the_callers_transaction_and_wakes_watches_at_its_commit) {
  for (bool bodyFails : {false, true}) {
    SCOPED_TRACE(bodyFails ? "body fails" : "body succeeds");
    test::TempDir dir;
    auto store = openStore(dir / "store.db");
    Recorder<NoteRows> seen;
    auto subscription = seen.attach(store->watch(notes_, {.orderBy = "id"}));
    settle();
    auto body = [&]() -> Task<std::size_t> {
      SqlBatch batch;
      batch.insert(notes_, note("a"));
      batch.insert(notes_, note("b"));
      co_await store->batch(std::move(batch));
      // Reads inside the same transaction, so both batch rows are visible before the commit. That
      // is the 2 the body returns.
      auto rows = co_await store->select(notes_);
      if (bodyFails) throw StateError("changed my mind");
      co_return rows.size();
    };
    if (bodyFails) {
      EXPECT_THROW(run(store->transaction(body)), StateError);
    } else {
      EXPECT_EQ(run(store->transaction(body)), 2u);
    }
    settle();
    // A failed body leaves just the first, empty result. A successful one adds a single emission
    // with both rows, since the batch does not wake watches before the surrounding commit.
    const auto expected = bodyFails ? std::vector<NoteRows>{{}}
                                    : std::vector<NoteRows>{{}, {{"a", "text", false}, {"b", "text", false}}};
    EXPECT_EQ(seen.values, expected);
  }
}

TEST_F(SqlStoreTest, close_runs_after_queued_work_and_refuses_later_statements) {
  auto store = openStore();
  // The three calls are started back to back, so their order in the queue is decided before any
  // has finished. The write comes before the close and must complete, while the select comes after
  // it and must fail.
  auto write = store->insert(notes_, note("a")).start();
  auto closing = store->close().start();
  auto after = store->select(notes_).start();
  EXPECT_EQ(await(write), 1);
  await(closing);
  EXPECT_THROW(await(after), StateError);
  EXPECT_THROW(run(store->transaction([]() -> Task<void> { co_return; })), StateError);
  // Closing a second time succeeds, unlike a statement or a transaction on the closed store.
  run(store->close());

  // Reads the file through a fresh store, which shows that the write queued ahead of the close
  // really reached the disk.
  auto reopened = openStore();
  EXPECT_EQ(run(reopened->select(notes_)).size(), 1u);
}

}  // namespace
}  // namespace vessa
