#include <benchmark/benchmark.h>
#include <sys/stat.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "backend_program.h"
#include "bench_directory.h"
#include "bench_loop_wait.h"
#include "core/async/clock.h"
#include "core/async/event_loop.h"
#include "core/base/errors.h"
#include "core/text/json.h"
#include "database/app_database.h"
#include "services/diagnostics/connection_telemetry_host_io.h"
#include "state/diagnostics/connection_telemetry_host.h"

namespace vessa {
namespace {

namespace fs = std::filesystem;

constexpr const char* kUser = "bench-user";

// This host's record as the backend lists it: a Linux machine that may host.
Json hostRecord(const std::string& installationId) {
  return Json{{"installation_id", installationId},
              {"user_id", kUser},
              {"name", "studio"},
              {"platform", "linux"},
              {"app_build", 264},
              {"public_key", nullptr},
              {"can_host", true},
              {"ssh_username", nullptr},
              {"ssh_port", nullptr},
              {"device_semantics_sealed", nullptr},
              {"device_semantics_revision", 0},
              {"last_seen_at", "2026-12-17T09:00:00.000Z"},
              {"setup_state", nullptr},
              {"screen_access_default", nullptr},
              {"reachable_endpoints", Json::array()},
              {"session_id", nullptr},
              {"created_at", "2026-12-17T09:00:00.000Z"},
              {"data_route", "legacy"},
              {"data_route_min_build", 0},
              {"revoked_at", nullptr},
              {"session_alive", true},
              {"updated_at", "2026-12-17T09:00:00.000Z"}};
}

// From the bridge's rename of a hello request into the inbox to the inbox's
// answer file being there: directory event, read, device lookup, answer
// written through its temporary name. Goal: within 200 ms.
void BM_TelemetryInboxAnswersHello(benchmark::State& state) {
  EventLoop loop(std::make_shared<SystemClock>());
  bench::BenchDirectory directory;
  if (!directory.valid()) {
    state.SkipWithError("no temporary directory");
    return;
  }
  const fs::path inboxDirectory = directory.file("inbox");
  fs::create_directory(inboxDirectory);
  fs::permissions(inboxDirectory, fs::perms::owner_all, fs::perm_options::replace);
  auto database = std::make_shared<AppDatabase>(directory.file("app.sqlite3"));
  bench::await(loop, database->ready());
  const std::string hostId = bench::await(loop, database->installationId());
  bench::await(loop, database->reconcileDevices({}, {hostRecord(hostId)}, false));

  ConnectionTelemetryHostInbox::UserId userId = [] { return std::optional<std::string>(kUser); };
  ConnectionTelemetryHostInbox::Rpc rpc = [](std::string, Json) -> Task<Json> {
    throw StateError("a hello calls no backend");
    co_return Json();
  };
  auto inbox = ConnectionTelemetryHostInbox::create(database, inboxDirectory, std::move(userId), std::move(rpc));
  std::weak_ptr<ConnectionTelemetryHostInbox> weak = inbox;
  auto monitor = TelemetryInboxMonitor::watch(inboxDirectory, [weak] {
    if (auto alive = weak.lock()) spawn(alive->process(), "bench inbox");
  });

  const std::string body = toJsonText(Json{{"version", 1}, {"op", "hello"}});
  std::vector<double> millis;
  int round = 0;
  for (auto _ : state) {
    char digits[33];
    std::snprintf(digits, sizeof digits, "%032x", ++round);
    const fs::path request = inboxDirectory / (std::string(digits) + ".json");
    const fs::path temporary = request.string() + ".tmp";
    const fs::path ack = request.string() + ".ack";
    std::ofstream(temporary, std::ios::binary) << body;
    // Let the event of the temporary file pass before the clock starts.
    const auto settled = std::chrono::steady_clock::now() + std::chrono::milliseconds(20);
    bench::runUntil(loop, [&] { return std::chrono::steady_clock::now() > settled; });

    const auto start = std::chrono::steady_clock::now();
    fs::rename(temporary, request);
    struct stat info {};
    const bool answered = bench::runUntil(loop, [&] { return ::lstat(ack.c_str(), &info) == 0; });
    const double elapsed =
        std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
    if (!answered) {
      state.SkipWithError("the inbox never answered");
      break;
    }
    state.SetIterationTime(elapsed / 1000.0);
    millis.push_back(elapsed);
    fs::remove(request);
    fs::remove(ack);
  }
  monitor.reset();
  inbox->dispose();
  bench::runUntil(loop, [&] { return loop.externalWork() == 0; });
  bench::await(loop, database->close());
  bench::reportMedianAndMax(state, std::move(millis));
}
BENCHMARK(BM_TelemetryInboxAnswersHello)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(50);

}  // namespace
}  // namespace vessa
