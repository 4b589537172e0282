/*
 * Times a client paging through a catalog of 10,000 sessions over an SSH connection to a private
 * sshd. The store is filled and the server started first; then the connector opens a handle,
 * through which the client asks for its pages. One HostBenchLoop drives the asynchronous steps of
 * both sides. A first page is fetched untimed before the measured walks. At the end the server is
 * disposed before the handle is closed.
 */
#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "core/async/clock.h"
#include "core/async/event_loop.h"
#include "core/async/task.h"
#include "database/session_catalog/host_session_catalog_store.h"
#include "services/session_catalog/host_session_catalog_client.h"
#include "services/session_catalog/host_session_catalog_server.h"
#include "services/ssh/ssh_session_connector.h"
#include "bench_sshd.h"

namespace vessa {
namespace {

using Clock = std::chrono::steady_clock;

constexpr int kSessions = 10000;
constexpr std::int64_t kPageSize = 200;
const std::string kProject = "/w/app";

// Session i is i seconds older than session 0, so the list runs newest first and no two times are
// equal. The agents rotate with i % 3: session 2 is a grok session, 2,000 ms before the newest.
std::vector<SessionIndexEntry> generatedSessions() {
  constexpr AgentKind kAgents[] = {AgentKind::claude, AgentKind::codex, AgentKind::grok};
  constexpr std::int64_t kNewest = 1700000000000;
  std::vector<SessionIndexEntry> sessions;
  sessions.reserve(kSessions);
  for (int i = 0; i < kSessions; ++i) {
    SessionIndexEntry session;
    session.ref.agent = kAgents[i % 3];
    session.ref.id = "session-" + std::to_string(i);
    session.ref.filePath = "/home/user/.agent/sessions/" + session.ref.id + ".jsonl";
    session.ref.title = "Session number " + std::to_string(i) + " about the catalog";
    session.ref.activityAt = Instant::fromMillisecondsSinceEpoch(kNewest - i * 1000LL, true);
    session.mtimeMs = kNewest - i * 1000LL;
    session.size = 4096 + i;
    sessions.push_back(std::move(session));
  }
  return sessions;
}

double millisecondsSince(Clock::time_point start) {
  return std::chrono::duration<double, std::milli>(Clock::now() - start).count();
}

// 10,000 sessions of one project in a host's catalog, paged 200 at a time
// by a device through the private sshd's forward, as a session list walks a
// host it has not seen: each iteration's time is the whole walk (50 pages),
// the counter the median page.
void BM_SessionCatalogPagesOverSshd(benchmark::State& state) {
  auto sshd = startSshd(state);
  if (!sshd) return;
  HostBenchLoop loop;
  auto store = HostSessionCatalogStore::open(sshd->directory() / "bench_catalog" / "session-catalog-v2.sqlite3",
                                             sshd->directory() / "bench_catalog" / "session-catalog-v1.sqlite3");
  store->upsertProjectEntries(kProject, generatedSessions());
  HostSessionCatalogServer server(*store, sshd->home() / ".vessalink" / "session-catalog-endpoint-v1.json");
  loop.run(server.start());
  SshSessionConnector connector(benchHostKeys(*sshd));
  auto handle = loop.run(connector.connect(sshd->hostConfig(), sshd->privateKey()));
  const HostSessionCatalogClient client(handle, "bench-host", std::make_shared<HostCatalogEndpoints>());
  // The endpoint file is read once per host, before the first page.
  if (!loop.run(client.page(kProject, kPageSize))) state.SkipWithError("the catalog did not answer");

  std::vector<double> pageTimes;
  for (auto _ : state) {
    const auto walkStart = Clock::now();
    std::optional<SessionCatalogCursor> cursor;
    std::size_t seen = 0;
    do {
      const auto pageStart = Clock::now();
      const auto page = loop.run(client.page(kProject, kPageSize, cursor));
      pageTimes.push_back(millisecondsSince(pageStart));
      if (!page) {
        state.SkipWithError("a page did not arrive");
        break;
      }
      seen += page->entries.size();
      // The next request continues from the cursor this page returned; a page without one ends the
      // walk.
      cursor = page->next;
    } while (cursor);
    // SetIterationTime takes seconds, hence the division, and UseManualTime makes this the
    // reported time.
    state.SetIterationTime(millisecondsSince(walkStart) / 1000);
    if (seen != kSessions) state.SkipWithError("the walk did not see every session once");
  }
  // If the benchmark was skipped before the loop, no page was timed and there is no element to
  // index.
  if (!pageTimes.empty()) {
    std::sort(pageTimes.begin(), pageTimes.end());
    // Five walks of 50 pages give 250 times, so after sorting the median is element 125 and the
    // 90th percentile is element 225.
    state.counters["page_median_ms"] = pageTimes[pageTimes.size() / 2];
    state.counters["page_p90_ms"] = pageTimes[pageTimes.size() * 9 / 10];
  }
  loop.run(server.dispose());
  handle->close();
  loop.waitFor(handle->done());
}
BENCHMARK(BM_SessionCatalogPagesOverSshd)->Unit(benchmark::kMillisecond)->UseManualTime()->Iterations(5);

}  // namespace
}  // namespace vessa
