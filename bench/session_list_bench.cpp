// The CPU of one registry sync on a host shared by many sessions (decode,
// merge a project's index and one role change, encode), and a session list
// rebuilt from 5,000 mirrored catalog rows with one changed, through the
// row decoder's cache beside decoding every row.

#include <benchmark/benchmark.h>

#include <cstdio>
#include <string>
#include <vector>

#include "domain/host_sessions/host_session_registry.h"
#include "domain/session_catalog/catalog_session_ref_decoder.h"
#include "domain/session_catalog/session_reactive_projection.h"

namespace vessa {
namespace {

constexpr int kSessions = 5000;

std::string sessionId(int i) {
  char id[64];
  std::snprintf(id, sizeof id, "0a1b2c3d-0000-4000-8000-%012d", i);
  return id;
}

AgentSessionRef sessionRef(int i) {
  AgentSessionRef ref;
  ref.id = sessionId(i);
  ref.filePath = "/home/u/.claude/projects/-work-app/" + ref.id + ".jsonl";
  ref.title = "Session number " + std::to_string(i) + " about the login page";
  ref.updatedAt = Instant::fromMillisecondsSinceEpoch(1'780'000'000'000 + i, true);
  ref.activityAt = ref.updatedAt;
  return ref;
}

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
    const HostSessionStarMutation change{.sessionKind = "agent", .agent = AgentKind::claude, .sessionId = sessionId(7),
                                         .projectPath = "/work/app", .listRole = SessionListRole::pinned, .updatedAtMs = ++at};
    const auto merged = mergeHostSessionRegistry(read, index, "/work/app", {change});
    benchmark::DoNotOptimize(encodeHostSessionRegistry(*merged));
  }
  state.counters["file_bytes"] = static_cast<double>(file.size());
}
BENCHMARK(BM_RegistrySync5000)->Unit(benchmark::kMillisecond);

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
  for (const auto& row : rows) decoder.decode(row);
  int round = 0;
  for (auto _ : state) {
    auto ref = sessionRef(0);
    ref.title = "Retitled " + std::to_string(++round);
    rows[0].refJson = encodeAgentSessionRef(ref);
    decoder.retainRows(rows);
    for (const auto& row : rows) benchmark::DoNotOptimize(decoder.decode(row));
  }
}
BENCHMARK(BM_CatalogRebuildOneChanged)->Unit(benchmark::kMillisecond);

void BM_CatalogRebuildDecodingEveryRow(benchmark::State& state) {
  const auto rows = catalogRows();
  for (auto _ : state) {
    for (const auto& row : rows) benchmark::DoNotOptimize(decodeAgentSessionRef(row.refJson));
  }
}
BENCHMARK(BM_CatalogRebuildDecodingEveryRow)->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace vessa
