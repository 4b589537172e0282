#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdint>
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
#include "core/async/task.h"
#include "core/text/json.h"
#include "database/app_database.h"
#include "database/diagnostics/connection_telemetry_queries.h"
#include "domain/diagnostics/connection_telemetry.h"

namespace vessa {
namespace {

// Cycled through the attempt: mostly the stages a real race logs, with the
// key stages that survive trimming among them.
constexpr const char* kStages[] = {"probe", "probe_ok", "dial", "ready", "cancel", "fail", "grace", "probe_winner"};

// A long attempt: 128 events of three candidates each, with the details and
// error fields a failing dial carries.
std::vector<ConnectionTelemetryEvent> longAttempt(const Instant& start) {
  std::vector<ConnectionTelemetryEvent> events;
  events.reserve(128);
  for (int index = 0; index < 128; ++index) {
    ConnectionTelemetryEvent event;
    event.time = start + std::chrono::milliseconds(index * 25);
    event.stage = kStages[index % std::size(kStages)];
    event.result = index % 3 == 0 ? "failed" : "selected";
    event.candidates = {{"lan", "ssh"}, {"tailscale", "ssh"}, {"account_relay", "app_auth_tcp_v1"}};
    event.durationMs = index * 7;
    if (index % 3 == 0) {
      event.errorType = "SocketException";
      event.errorKind = "transport";
      event.errorDetail = "SocketException";
      event.errorOrigin = "socket";
    }
    event.details = {{"rank", index % 3}, {"probe_ms", 40 + index}, {"socket_errno", 111}, {"route_name", "lan"}};
    events.push_back(std::move(event));
  }
  return events;
}

ConnectionTelemetryAttempt benchAttempt() {
  return ConnectionTelemetryAttempt{.attemptId = "6f1c2b3a-4d5e-4f60-8a71-92b3c4d5e6f7",
                                    .previousAttemptId = "0d3c9a4e-2f1b-4c5d-8e6f-7a8b9c0d1e2f",
                                    .trigger = "reconnect",
                                    .hostInstallationId = "host-install-1",
                                    .hostAppBuild = 264,
                                    .hostHealthSnapshot = nullptr,
                                    .networkType = "unknown"};
}

// The collector of one long attempt, from its first event to the report
// handed to the sink. Goal: at most 5 ms.
void BM_TelemetryCollectorRecordAndFinish(benchmark::State& state) {
  VirtualClock clock;
  const auto events = longAttempt(clock.now());
  Json report;
  for (auto _ : state) {
    ConnectionTelemetryCollector collector(
        clock, benchAttempt(), [] { return true; }, [] { return Json::object(); },
        [&report](Json finished) { report = std::move(finished); });
    for (const auto& event : events) collector.record(event);
    collector.finishOnce(ConnectionTelemetryCandidate{"lan", "ssh"});
    benchmark::DoNotOptimize(report);
  }
  state.counters["rows"] = static_cast<double>(report["events"].size());
  state.counters["report_bytes"] = static_cast<double>(toJsonText(report).size());
  state.SetItemsProcessed(state.iterations() * static_cast<std::int64_t>(events.size()));
}
BENCHMARK(BM_TelemetryCollectorRecordAndFinish)->Unit(benchmark::kMicrosecond);

// The anchor: the same finished report encoded once as JSON text.
void BM_TelemetryReportEncodeOnce(benchmark::State& state) {
  VirtualClock clock;
  Json report;
  ConnectionTelemetryCollector collector(
      clock, benchAttempt(), [] { return true; }, [] { return Json::object(); },
      [&report](Json finished) { report = std::move(finished); });
  for (const auto& event : longAttempt(clock.now())) collector.record(event);
  collector.finishOnce(ConnectionTelemetryCandidate{"lan", "ssh"});
  for (auto _ : state) {
    auto text = toJsonText(report);
    benchmark::DoNotOptimize(text);
  }
}
BENCHMARK(BM_TelemetryReportEncodeOnce)->Unit(benchmark::kMicrosecond);

// The loop as the application runs it: real time, blocking until an event.
class RealLoop {
 public:
  RealLoop() : loop_(std::make_shared<SystemClock>()) {}

  template <class T>
  T waitFor(Future<T> future) {
    while (!future.isCompleted()) loop_.iterate(true);
    if (future.hasError()) std::rethrow_exception(future.error());
    if constexpr (!std::is_void_v<T>) return future.value();
  }

 private:
  EventLoop loop_;
};

constexpr char kUser[] = "user-1";
constexpr char kInstallation[] = "install-1";
const Instant kChoiceAt = *Instant::parseIso8601("2027-01-02T12:00:00Z");

// A finished report of twelve events as the collector hands it on, under
// attempt id and time `number` (the queue keeps the newest by that time).
Json queuedReport(std::int64_t number) {
  VirtualClock clock;
  Json report;
  auto attempt = benchAttempt();
  attempt.attemptId = "attempt-" + std::to_string(number);
  ConnectionTelemetryCollector collector(
      clock, std::move(attempt), [] { return true; }, [] { return Json::object(); },
      [&report](Json finished) { report = std::move(finished); });
  const auto events = longAttempt(clock.now());
  for (std::size_t index = 0; index < 12; ++index) collector.record(events[index]);
  collector.finishOnce(ConnectionTelemetryCandidate{"lan", "ssh"});
  report["occurred_at"] = (kChoiceAt + std::chrono::seconds(60 + number)).toUtc().toIso8601();
  return report;
}

// A database file whose queue already holds the user's newest 200 reports,
// under an acknowledged "allow".
struct QueueBench {
  explicit QueueBench(const bench::BenchDirectory& directory)
      : database(std::make_shared<AppDatabase>(directory.file(AppDatabase::fileName))) {
    loop.waitFor(database->ready());
    choiceStamp = loop.waitFor(database->recordTelemetryChoice(kUser, kInstallation, "allow", kChoiceAt).start())
                      .occurredAt;
    loop.waitFor(database->store()
                     .customStatement("UPDATE connection_telemetry_choices SET received_at = occurred_at, "
                                      "local_uploaded_at = occurred_at",
                                      {}, {"connection_telemetry_choices"})
                     .start());
    std::vector<ConnectionTelemetryReportsCompanion> rows;
    for (; next < 200; ++next) rows.push_back(*telemetryReportRow(queuedReport(next), kUser, kInstallation));
    loop.waitFor(database->storeTelemetryReports(std::move(rows)).start());
  }
  ~QueueBench() { loop.waitFor(AppDatabase::closeWhenStarted(database).start()); }

  RealLoop loop;
  std::shared_ptr<AppDatabase> database;
  Instant choiceStamp = kChoiceAt;
  std::int64_t next = 0;
};

// One report through the retry series into the queue, with the series
// written back and the queue pruned to 200. Goal: at most 5 times the anchor.
void BM_TelemetryQueueReport(benchmark::State& state) {
  bench::BenchDirectory directory;
  if (!directory.valid()) {
    state.SkipWithError("mkdtemp failed");
    return;
  }
  QueueBench bench(directory);
  for (auto _ : state) {
    state.PauseTiming();
    TelemetryQueueRequest request;
    request.userId = kUser;
    request.installationId = kInstallation;
    request.report = queuedReport(bench.next);
    request.choiceStamp = bench.choiceStamp;
    request.accountMachines = {"host-install-1"};
    request.allowed = [] { return true; };
    request.now = kChoiceAt + std::chrono::seconds(61 + bench.next);
    ++bench.next;
    state.ResumeTiming();
    const bool stored = bench.loop.waitFor(bench.database->queueTelemetryReport(std::move(request)).start());
    if (!stored) {
      state.SkipWithError("the report was not queued");
      return;
    }
  }
}
BENCHMARK(BM_TelemetryQueueReport)->Unit(benchmark::kMicrosecond);

// The anchor: the same row stored by one insert-or-ignore into the same
// 200-row table, the row removed again outside the timing.
void BM_TelemetryReportInsertOrIgnore(benchmark::State& state) {
  bench::BenchDirectory directory;
  if (!directory.valid()) {
    state.SkipWithError("mkdtemp failed");
    return;
  }
  QueueBench bench(directory);
  const auto row = *telemetryReportRow(queuedReport(bench.next), kUser, kInstallation);
  const std::string attemptId = "attempt-" + std::to_string(bench.next);
  auto& store = bench.database->store();
  for (auto _ : state) {
    bench.loop.waitFor(store.insert(bench.database->connectionTelemetryReports(), row, InsertMode::insertOrIgnore).start());
    state.PauseTiming();
    bench.loop.waitFor(store
                           .customStatement("DELETE FROM connection_telemetry_reports WHERE attempt_id = ?",
                                            {attemptId}, {"connection_telemetry_reports"})
                           .start());
    state.ResumeTiming();
  }
}
BENCHMARK(BM_TelemetryReportInsertOrIgnore)->Unit(benchmark::kMicrosecond);

}  // namespace
}  // namespace vessa
