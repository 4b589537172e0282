// The CPU of one registry sync on a host shared by many sessions (decode,
// merge a project's index and one role change, encode), a session list
// rebuilt from 5,000 mirrored catalog rows with one changed, through the
// row decoder's cache beside decoding every row, and a project's bucketed
// structure recomputed over 5,000 stored rows and 200 tmux sessions.

#include <benchmark/benchmark.h>

#include <stdlib.h>

#include <cstdio>
#include <filesystem>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "core/async/clock.h"
#include "core/async/event_loop.h"
#include "core/providers/provider_container.h"
#include "database/app_database.h"
#include "domain/host_sessions/host_session_registry.h"
#include "domain/session_catalog/session_catalog_entry.h"
#include "state/app_core/core_providers.h"
#include "state/session_catalog/reactive_session_catalog.h"
#include "domain/session_catalog/catalog_session_ref_decoder.h"
#include "domain/session_catalog/session_reactive_projection.h"

namespace vessa {
namespace {

constexpr int kSessions = 5000;

// Pads the number to twelve digits, so 7 ends in 000000000007 and the ids used here are 36
// characters long, well within the buffer.
std::string sessionId(int i) {
  char id[64];
  std::snprintf(id, sizeof id, "0a1b2c3d-0000-4000-8000-%012d", i);
  return id;
}

// The result depends on i alone, so two calls with the same number give equal references. Times
// rise by 1 ms with i, so no two sessions tie.
AgentSessionRef sessionRef(int i) {
  AgentSessionRef ref;
  ref.id = sessionId(i);
  ref.filePath = "/home/u/.claude/projects/-work-app/" + ref.id + ".jsonl";
  ref.title = "Session number " + std::to_string(i) + " about the login page";
  ref.updatedAt = Instant::fromMillisecondsSinceEpoch(1'780'000'000'000 + i, true);
  ref.activityAt = ref.updatedAt;
  return ref;
}

// The file is encoded once, from an empty registry and the index. Each iteration merges that same
// index in again, so the role change is the only new input.
void BM_RegistrySync5000(benchmark::State& state) {
  SessionIndex index;
  for (int i = 0; i < kSessions; ++i) {
    const auto ref = sessionRef(i);
    index.entries.put(ref.indexKey(),
                      std::make_shared<const SessionIndexEntry>(SessionIndexEntry{.ref = ref, .mtimeMs = 1000 + i, .size = 4096}));
  }
  const std::string file =
      encodeHostSessionRegistry(*mergeHostSessionRegistry(emptyHostSessionRegistry(), index, "/work/app", {}));
  std::int64_t at = 1;
  for (auto _ : state) {
    const auto read = decodeHostSessionRegistry(file);
    // ++at gives each change a later time than the one before, starting at 2. Merged results are
    // not carried over: each iteration decodes the original file again.
    const HostSessionStarMutation change{.sessionKind = "agent", .agent = AgentKind::claude, .sessionId = sessionId(7),
                                         .projectPath = "/work/app", .listRole = SessionListRole::pinned, .updatedAtMs = ++at};
    const auto merged = mergeHostSessionRegistry(read, index, "/work/app", {change});
    benchmark::DoNotOptimize(encodeHostSessionRegistry(*merged));
  }
  state.counters["file_bytes"] = static_cast<double>(file.size());
}
BENCHMARK(BM_RegistrySync5000)->Unit(benchmark::kMillisecond);

// The reference is kept as encoded text, so getting an AgentSessionRef back from a row costs a
// decode.
struct CatalogRow {
  std::string hostId;
  std::string agent;
  std::string sessionId;
  std::string refJson;
};

std::vector<CatalogRow> catalogRows() {
  std::vector<CatalogRow> rows;
  rows.reserve(kSessions);
  for (int i = 0; i < kSessions; ++i) rows.push_back({"host", "claude", sessionId(i), encodeAgentSessionRef(sessionRef(i))});
  return rows;
}

void BM_CatalogRebuildOneChanged(benchmark::State& state) {
  auto rows = catalogRows();
  CatalogSessionRefDecoder decoder;
  // Passes each row through the decoder before timing starts, so the loop begins with rows it has
  // already seen.
  for (const auto& row : rows) decoder.decode(row);
  int round = 0;
  for (auto _ : state) {
    auto ref = sessionRef(0);
    // The counter makes the text of row 0 new in each round: Retitled 1, then Retitled 2. A fixed
    // title would repeat the previous round's text from the second round on, leaving nothing
    // changed. The other 4,999 rows keep their text.
    ref.title = "Retitled " + std::to_string(++round);
    rows[0].refJson = encodeAgentSessionRef(ref);
    decoder.retainRows(rows);
    for (const auto& row : rows) benchmark::DoNotOptimize(decoder.decode(row));
  }
}
BENCHMARK(BM_CatalogRebuildOneChanged)->Unit(benchmark::kMillisecond);

// The baseline for the cached rebuild: equally many rows, each decoded directly, with none changed
// between iterations.
void BM_CatalogRebuildDecodingEveryRow(benchmark::State& state) {
  const auto rows = catalogRows();
  for (auto _ : state) {
    for (const auto& row : rows) benchmark::DoNotOptimize(decodeAgentSessionRef(row.refJson));
  }
}
BENCHMARK(BM_CatalogRebuildDecodingEveryRow)->Unit(benchmark::kMillisecond);

// Starts the task and turns the loop until its future completes. Nothing else turns the loop
// meanwhile, and value() is read only once there is a result.
template <class T>
T waitFor(EventLoop& loop, Task<T> task) {
  auto future = std::move(task).start();
  while (!future.isCompleted()) loop.iterate(true);
  return future.value();
}

// Every recomputation after the first decodes nothing again (the rows are
// unchanged), so this is the bucketing, projection and stable merge a bucket
// boundary costs the list pane. Goal: under 20 ms; about 6.5 ms on a quiet
// machine, most of it finding each row in the decoder's cache and comparing
// its stored text, then allocating the keys the structure holds.
void BM_ProjectStructureRecompute5000Rows200Tmux(benchmark::State& state) {
  // mkdtemp replaces the X characters in place, so this has to be a writable array and not a
  // pointer to a literal.
  char pattern[] = "/tmp/vessa-session-list-bench-XXXXXX";
  if (!mkdtemp(pattern)) {
    state.SkipWithError("mkdtemp failed");
    return;
  }
  const std::filesystem::path root = pattern;
  {
    // Declared before the container, so it is destroyed after it. The inner scope ends both before
    // the folder is removed.
    EventLoop loop(std::make_shared<SystemClock>());
    PathRoots roots;
    roots.applicationSupport = root / "support";
    roots.home = root;
    const auto file = root / AppDatabase::fileName;
    ProviderContainer container(std::vector<ProviderOverride>{
        pathProviderProvider.overrideWithValue(std::make_shared<const PathProvider>(PathProvider::withRoots(roots))),
        databaseProvider.overrideWith([file](Ref ref) {
          auto database = std::make_shared<AppDatabase>(file);
          // The callback holds its own shared_ptr, so the database is still alive when the close
          // is spawned, even though the local reference has been reset by then.
          ref.onDispose([database] { spawn(AppDatabase::closeWhenStarted(database), "database close"); });
          return database;
        })});
    const ProjectCatalogKey key{.hostId = "host", .projectPath = "/work/app"};
    auto database = container.read(databaseProvider);
    std::vector<SessionCatalogEntry> entries;
    entries.reserve(kSessions);
    for (int i = 0; i < kSessions; ++i) {
      entries.push_back({.projectPath = key.projectPath, .ref = sessionRef(i), .mtimeMs = 1, .size = 4096});
    }
    waitFor(loop, database->applyHostCatalogRefresh(std::move(entries), key.hostId, {}));
    std::vector<TmuxSession> tmux;
    std::map<std::string, std::string> paths;
    for (int i = 0; i < 200; ++i) {
      // Half run listed agents, half are plain terminals.
      const bool agent = i % 2 == 1;
      const std::string name = (agent ? "agent-" : "term-") + std::to_string(i);
      std::optional<TmuxAgentBinding> binding;
      if (agent) binding = TmuxAgentBinding{.agent = "claude", .sessionId = sessionId(i)};
      tmux.push_back({.id = "$" + std::to_string(i),
                      .name = name,
                      .activity = Instant::fromMillisecondsSinceEpoch(1'780'000'000'000 + i, true),
                      .paneCommand = agent ? "claude" : "bash",
                      .binding = binding});
      paths[name] = key.projectPath;
    }
    waitFor(loop, database->replaceHostTmuxSessions(key.hostId, paths, tmux));
    // Holds a subscription to the structure through the waiting and the timed loop. The callback
    // is empty because the results are read directly.
    auto watch = container.listen(projectCatalogSessionStructureProvider(key), [](const auto&, const auto&) {});
    // Waits for the rows, the tmux sessions and the full count, so that the first load stays out
    // of the timings.
    while (!container.read(projectCatalogSessionStructureProvider(key))->rowsLoaded ||
           !container.read(projectCatalogSessionStructureProvider(key))->tmuxLoaded ||
           container.read(projectCatalogSessionStructureProvider(key))->entries.size() < kSessions) {
      loop.iterate(true);
    }
    const auto epoch = container.read(sessionBucketEpochProvider(key).notifier());
    std::size_t listed = 0;
    for (auto _ : state) {
      // The loop is not turned between this signal and the read below, so the timing covers just
      // these two calls and no event handling.
      epoch->changed();
      listed = container.read(projectCatalogSessionStructureProvider(key))->entries.size();
      benchmark::DoNotOptimize(listed);
    }
    state.counters["entries"] = static_cast<double>(listed);
    watch.close();
    database.reset();
  }
  std::filesystem::remove_all(root);
}
BENCHMARK(BM_ProjectStructureRecompute5000Rows200Tmux)->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace vessa
