/*
 * Times SqlStore on a database file in a fresh directory: one write until a watched query emits
 * again, 1,000 inserts in one transaction, and 1,000 runtime rows written singly or as a batch.
 * Each benchmark drives its own RealLoop by hand, so waiting for a future or an emission means
 * iterating that loop. The loop is declared before the store so that it outlives it, and a
 * completed run waits for the store to close before leaving.
 */
#include <benchmark/benchmark.h>

#include <cstdlib>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "bench_directory.h"
#include "core/async/clock.h"
#include "core/async/event_loop.h"
#include "core/async/future.h"
#include "core/async/stream.h"
#include "core/async/task.h"
#include "database/sql/sql_store.h"
#include "database/tables/host_session_runtimes.h"

namespace vessa {
namespace {

// The loop as the application runs it: real time, blocking until an event.
class RealLoop {
 public:
  RealLoop() : loop_(std::make_shared<SystemClock>()) {}

  // The condition is tested before the first iteration, so something already done returns without
  // blocking. Otherwise iterate(true) sleeps until an event, so `done` must depend on work that
  // wakes this loop.
  template <class Done>
  void waitUntil(const Done& done) {
    while (!done()) loop_.iterate(true);
  }
  template <class T>
  void waitFor(const Future<T>& future) {
    waitUntil([&] { return future.isCompleted(); });
    // Without this a failed statement would pass for a finished one; the error leaves the
    // benchmark as an exception.
    if (future.hasError()) std::rethrow_exception(future.error());
  }

 private:
  EventLoop loop_;
};

MigrationStrategy notesTable() {
  MigrationStrategy strategy;
  strategy.onCreate = [](SqlStore& store) {
    return store.executeScript(
        "CREATE TABLE notes (id INTEGER PRIMARY KEY, body TEXT NOT NULL, pinned INTEGER NOT NULL DEFAULT 0)");
  };
  return strategy;
}

// One row written, then the watch on a 100-row query sees it.
void BM_WatchRerunAfterOneRowWrite(benchmark::State& state) {
  bench::BenchDirectory directory;
  if (!directory.valid()) {
    state.SkipWithError("mkdtemp failed");
    return;
  }
  RealLoop loop;
  SqlStore store(directory.file("bench.db"), 1, notesTable());
  // These rows leave pinned at its default of 0, so the query below matches all 100.
  for (int i = 0; i < 100; ++i) {
    loop.waitFor(store.customStatement("INSERT INTO notes (body) VALUES (?)", {std::string("note")}).start());
  }
  std::size_t emissions = 0;
  auto subscription = store.watchCustomSelect("SELECT * FROM notes WHERE pinned = ? ORDER BY id", {std::int64_t{0}},
                                              {"notes"})
                          .listen([&](const std::vector<ResultRow>& rows) {
                            benchmark::DoNotOptimize(rows.size());
                            ++emissions;
                          });
  // The first result has to arrive before timing starts, or it could pass for the answer to the
  // first write.
  loop.waitUntil([&] { return emissions == 1; });
  std::int64_t round = 0;
  for (auto _ : state) {
    // Read before the write starts: the watch may emit while the write is still being awaited, and
    // a count taken after that would leave the wait below blocked on an emission that already
    // came.
    auto seen = emissions;
    // The body differs each time ("round 1", "round 2"), while row 1 keeps pinned at 0, so the
    // watched result stays at 100 rows.
    auto write = store.customStatement("UPDATE notes SET body = ? WHERE id = 1", {"round " + std::to_string(++round)},
                                       {"notes"});
    loop.waitFor(std::move(write).start());
    loop.waitUntil([&] { return emissions > seen; });
  }
  subscription.cancel();
  loop.waitFor(store.close().start());
}
BENCHMARK(BM_WatchRerunAfterOneRowWrite)->Unit(benchmark::kMicrosecond);

Task<void> insertBatch(SqlStore& store, int count) {
  for (int i = 0; i < count; ++i) {
    // Built before the co_await: g++ 12 cannot hold a braced list across it.
    auto insert = store.customStatement("INSERT INTO notes (body, pinned) VALUES (?, ?)",
                                        {std::string("batch note"), std::int64_t{i % 2}}, {"notes"});
    co_await std::move(insert);
  }
}

void BM_ThousandInsertsInOneTransaction(benchmark::State& state) {
  bench::BenchDirectory directory;
  if (!directory.valid()) {
    state.SkipWithError("mkdtemp failed");
    return;
  }
  RealLoop loop;
  SqlStore store(directory.file("bench.db"), 1, notesTable());
  // The table is created as part of opening, so that is waited for outside the timed loop.
  loop.waitFor(store.opened());
  auto batch = [&store] { return insertBatch(store, 1000); };
  // Rows are not removed between iterations: the third one of a run inserts its 1,000 into a table
  // already holding 2,000.
  for (auto _ : state) loop.waitFor(store.transaction(batch).start());
  state.SetItemsProcessed(state.iterations() * 1000);
  loop.waitFor(store.close().start());
}
BENCHMARK(BM_ThousandInsertsInOneTransaction)->Unit(benchmark::kMillisecond);

std::vector<HostSessionRuntimesCompanion> runtimeRows(int count) {
  std::vector<HostSessionRuntimesCompanion> rows;
  rows.reserve(count);
  for (int i = 0; i < count; ++i) {
    HostSessionRuntimesCompanion optional;
    optional.presenceKnown = true;
    // Rows 0, 3, 6 and so on are marked absent, 334 of 1,000; they still get a terminal session
    // id.
    optional.present = i % 3 != 0;
    optional.terminalSessionId = std::optional<std::string>("vessa-" + std::to_string(i));
    rows.push_back(HostSessionRuntimesCompanion::insert("host-1", "claude", "session-" + std::to_string(i), optional));
  }
  return rows;
}

Task<void> insertEach(SqlStore& store, const HostSessionRuntimesTable& table,
                      const std::vector<HostSessionRuntimesCompanion>& rows) {
  for (const auto& row : rows) co_await store.insert(table, row, InsertMode::insertOrUpdate);
}

Task<void> insertAsBatch(SqlStore& store, const HostSessionRuntimesTable& table,
                         const std::vector<HostSessionRuntimesCompanion>& rows) {
  SqlBatch batch;
  // This only collects the rows; the store sees them at the single co_await below.
  for (const auto& row : rows) batch.insert(table, row, InsertMode::insertOrUpdate);
  co_await store.batch(std::move(batch));
}

// The runtime rows of a refresh of 1,000 sessions inside its transaction:
// one trip to the worker per row (0) or one batch (1).
void BM_ThousandRuntimeRowsInOneRefresh(benchmark::State& state) {
  bench::BenchDirectory directory;
  if (!directory.valid()) {
    state.SkipWithError("mkdtemp failed");
    return;
  }
  RealLoop loop;
  // Declared before the store because onCreate and the timed writes hold it by reference.
  const HostSessionRuntimesTable table;
  MigrationStrategy strategy;
  strategy.onCreate = [&table](SqlStore& store) { return store.createTable(table); };
  SqlStore store(directory.file("bench.db"), 1, strategy);
  loop.waitFor(store.opened());
  const auto rows = runtimeRows(1000);
  const bool batched = state.range(0) != 0;
  auto write = [&]() { return batched ? insertAsBatch(store, table, rows) : insertEach(store, table, rows); };
  // The same rows are written on every iteration, so insertOrUpdate is needed for a key that is
  // already there. Waiting for each transaction keeps `rows` and `table` alive for as long as the
  // tasks refer to them.
  for (auto _ : state) loop.waitFor(store.transaction(write).start());
  state.SetItemsProcessed(state.iterations() * 1000);
  loop.waitFor(store.close().start());
}
BENCHMARK(BM_ThousandRuntimeRowsInOneRefresh)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace vessa
