// The backend under many concurrent clients: each signs in by e-mail code,
// then writes and reads rows of its own over loopback HTTP.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <memory>
#include <cmath>
#include <fstream>
#include <latch>
#include <optional>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "backend_client.h"
#include "backend_program.h"
#include "core/text/json.h"

namespace vessa::bench {
namespace {

using Clock = std::chrono::steady_clock;

// Bounds a round even when the server crawls; clients stop starting
// requests after it.
constexpr auto kRoundTimeLimit = std::chrono::seconds(60);

double millisecondsSince(Clock::time_point start) {
  return std::chrono::duration<double, std::milli>(Clock::now() - start).count();
}

// What one client saw.
struct ClientRecord {
  std::vector<double> writeMilliseconds;
  std::optional<double> signInMilliseconds;
  int requests = 0;
  std::string failure;
};

// Three writes for every read, as a syncing client makes them: new rows and
// updates of one row it keeps changing. Stops at the first failed request.
void runOperations(BackendClient& client, const std::string& name, int operations, Clock::time_point deadline,
                   ClientRecord& record) {
  const auto signInStart = Clock::now();
  if (!client.signIn(name + "@example.com")) return;
  record.signInMilliseconds = millisecondsSince(signInStart);
  for (int operation = 0; operation < operations && Clock::now() < deadline; ++operation) {
    const auto start = Clock::now();
    const bool reads = operation % 4 == 3;
    std::optional<std::string> answer;
    if (reads) {
      answer = client.call("GET", "/rest/v1/projects?select=id,pin_rank,version&order=updated_at.desc&limit=20", "", 200);
    } else if (operation % 2 == 0) {
      answer = client.call(
          "POST", "/rest/v1/projects",
          toJsonText(Json{{"id", name + "-" + std::to_string(operation)}, {"sealed_meta", Json{{"n", name}}}}), 201);
    } else {
      answer = client.call("POST", "/rest/v1/projects?on_conflict=id",
                           toJsonText(Json{{"id", name + "-kept"}, {"pin_rank", operation}}), 201,
                           {{"Prefer", "resolution=merge-duplicates"}});
    }
    if (!answer) return;
    if (!reads) record.writeMilliseconds.push_back(millisecondsSince(start));
  }
}

void runClient(const BackendProgram& server, const std::string& name, int operations, Clock::time_point deadline,
               ClientRecord& record) {
  BackendClient client(server);
  runOperations(client, name, operations, deadline, record);
  record.requests = client.requestsSent();
  record.failure = client.failure();
}

// Connections the kernel dropped because a listening socket's accept queue
// was full; each costs its client a SYN retry a second or more later. The
// count is system-wide, so other programs' listeners add to it.
std::optional<double> listenOverflows() {
  std::ifstream in("/proc/net/netstat");
  std::string names;
  std::string values;
  while (std::getline(in, names) && std::getline(in, values)) {
    if (!names.starts_with("TcpExt:")) continue;
    std::istringstream nameStream(names);
    std::istringstream valueStream(values);
    std::string name;
    std::string value;
    while (nameStream >> name && valueStream >> value) {
      if (name == "ListenOverflows") return std::stod(value);
    }
  }
  return std::nullopt;
}

double percentile(std::vector<double> values, double fraction) {
  if (values.empty()) return 0;
  std::sort(values.begin(), values.end());
  const auto rank = static_cast<std::size_t>(std::ceil(fraction * static_cast<double>(values.size())));
  return values[std::max<std::size_t>(rank, 1) - 1];
}

void BM_BackendLoad(benchmark::State& state) {
  const auto clients = static_cast<int>(state.range(0));
  const auto operations = static_cast<int>(state.range(1));
  std::optional<BackendProgram> server;
  if (!startOrSkip(server, state)) return;
  std::vector<ClientRecord> records;
  const std::optional<double> overflowsBefore = listenOverflows();
  double seconds = 0;
  int round = 0;
  for (auto _ : state) {
    std::vector<ClientRecord> roundRecords(static_cast<std::size_t>(clients));
    // All clients start together, so the sign-ins meet the server at once.
    std::latch ready(clients + 1);
    const auto deadline = Clock::now() + kRoundTimeLimit;
    std::vector<std::thread> threads;
    threads.reserve(roundRecords.size());
    for (int index = 0; index < clients; ++index) {
      threads.emplace_back([&, index] {
        ready.arrive_and_wait();
        const std::string name = "load-" + std::to_string(round) + "-" + std::to_string(index);
        runClient(*server, name, operations, deadline, roundRecords[static_cast<std::size_t>(index)]);
      });
    }
    ready.arrive_and_wait();
    const auto start = Clock::now();
    for (auto& thread : threads) thread.join();
    seconds += millisecondsSince(start) / 1000;
    records.insert(records.end(), roundRecords.begin(), roundRecords.end());
    ++round;
  }

  const std::optional<double> overflowsAfter = listenOverflows();
  std::vector<double> writes;
  std::vector<double> signIns;
  double requests = 0;
  double failed = 0;
  std::string firstFailure;
  for (const ClientRecord& record : records) {
    writes.insert(writes.end(), record.writeMilliseconds.begin(), record.writeMilliseconds.end());
    if (record.signInMilliseconds) signIns.push_back(*record.signInMilliseconds);
    requests += record.requests;
    if (!record.failure.empty()) {
      ++failed;
      if (firstFailure.empty()) firstFailure = record.failure;
    }
  }
  // A client stops at its first failed request, so its later latencies are
  // missing: the figures flatter a server that fails clients.
  if (!firstFailure.empty()) state.SetLabel("first failure: " + firstFailure);
  state.counters["failed_clients"] = failed;
  state.counters["requests_per_s"] = requests / seconds;
  state.counters["write_p50_ms"] = percentile(writes, 0.50);
  state.counters["write_p99_ms"] = percentile(writes, 0.99);
  state.counters["sign_in_p99_ms"] = percentile(signIns, 0.99);
  state.counters["requests"] = requests;
  if (overflowsBefore && overflowsAfter) state.counters["listen_drops"] = *overflowsAfter - *overflowsBefore;
}

// The heaviest read the limits allow: every column of a thousand rows, past
// a filter of two hundred conditions.
std::string heaviestRead(const std::string& name) {
  std::string conditions;
  for (int i = 0; i < 199; ++i) conditions += "id.eq." + name + "-absent-" + std::to_string(i) + ",";
  conditions += "id.like." + name + "-*";
  return "/rest/v1/projects?select=*&limit=1000&or=(" + conditions + ")";
}

// One request a client repeats.
struct Request {
  std::string method;
  std::string target;
  std::string body;
  int status = 200;
  std::vector<std::pair<std::string, std::string>> headers;
};

// One user's light read and light write, the kinds the app makes all the time.
const Request kLightRead{"GET", "/rest/v1/projects?select=id,version&order=updated_at.desc&limit=20", "", 200, {}};
const Request kLightWrite{"POST", "/rest/v1/projects?on_conflict=id", R"({"id":"light-kept","pin_rank":1})", 201,
                          {{"Prefer", "resolution=merge-duplicates,return=minimal"}}};

// The largest write the limits allow: ten thousand rows merged, the same
// ones each time so that every round writes them all again.
Request heaviestWrite(const std::string& name) {
  Json rows = Json::array();
  for (int row = 0; row < 10000; ++row) rows.push_back(Json{{"id", name + "-" + std::to_string(row)}});
  return {"POST", "/rest/v1/projects?on_conflict=id", toJsonText(rows), 201,
          {{"Prefer", "resolution=merge-duplicates,return=minimal"}}};
}

// A thousand rows of a kilobyte each, for the heaviest read to find.
bool seedHeavyReads(BackendClient& client, const std::string& name) {
  Json rows = Json::array();
  for (int row = 0; row < 1000; ++row) {
    rows.push_back(Json{{"id", name + "-" + std::to_string(row)}, {"sealed_meta", Json{{"blob", std::string(1000, 'x')}}}});
  }
  return client.call("POST", "/rest/v1/projects", toJsonText(rows), 201).has_value();
}

bool send(BackendClient& client, const Request& request) {
  return client.call(request.method, request.target, request.body, request.status, request.headers).has_value();
}

// Medians of a light client's requests alone and while four clients repeat
// the heaviest request of the same kind: one user's reads or writes must not
// hold up everyone's.
void BM_BackendFairness(benchmark::State& state) {
  const bool writes = state.range(0) == 1;
  std::optional<BackendProgram> server;
  if (!startOrSkip(server, state)) return;
  constexpr int kHeavy = 4;
  constexpr int kLightRequests = 40;
  std::vector<std::unique_ptr<BackendClient>> heavy;
  std::vector<Request> heavyRequests;
  for (int index = 0; index < kHeavy; ++index) {
    auto client = std::make_unique<BackendClient>(*server);
    const std::string name = "heavy-" + std::to_string(index);
    if (!client->signIn(name + "@example.com") || (!writes && !seedHeavyReads(*client, name))) {
      state.SkipWithError(client->failure().c_str());
      return;
    }
    heavyRequests.push_back(writes ? heaviestWrite(name) : Request{"GET", heaviestRead(name), "", 200, {}});
    heavy.push_back(std::move(client));
  }
  BackendClient light(*server);
  if (!light.signIn("light@example.com")) {
    state.SkipWithError(light.failure().c_str());
    return;
  }
  const Request& lightRequest = writes ? kLightWrite : kLightRead;
  const auto lightMedian = [&] {
    std::vector<double> times;
    for (int i = 0; i < kLightRequests; ++i) {
      const auto start = Clock::now();
      if (!send(light, lightRequest)) break;
      times.push_back(millisecondsSince(start));
    }
    return percentile(times, 0.5);
  };
  double idle = 0;
  double loaded = 0;
  double heavyMedian = 0;
  for (auto _ : state) {
    idle = lightMedian();
    std::atomic<bool> running{true};
    std::vector<std::vector<double>> heavyTimes(kHeavy);
    std::vector<std::thread> threads;
    for (int index = 0; index < kHeavy; ++index) {
      threads.emplace_back([&, index] {
        const auto at = static_cast<std::size_t>(index);
        while (running.load()) {
          const auto start = Clock::now();
          if (!send(*heavy[at], heavyRequests[at])) break;
          heavyTimes[at].push_back(millisecondsSince(start));
        }
      });
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
    loaded = lightMedian();
    running = false;
    for (auto& thread : threads) thread.join();
    std::vector<double> all;
    for (const auto& times : heavyTimes) all.insert(all.end(), times.begin(), times.end());
    heavyMedian = percentile(all, 0.5);
  }
  state.counters["light_idle_p50_ms"] = idle;
  state.counters["light_loaded_p50_ms"] = loaded;
  state.counters["light_slowdown"] = idle > 0 ? loaded / idle : 0;
  state.counters["heavy_p50_ms"] = heavyMedian;
}

// The small load always runs, so that the quick smoke run of the benchmarks
// stays within seconds. The full one can take half a minute when the server
// drops connections and its clients wait out the retries: opt in with
// VESSA_BACKEND_LOAD_FULL=1.
[[maybe_unused]] const bool kLoadsRegistered = [] {
  auto* load = benchmark::RegisterBenchmark("BM_BackendLoad", BM_BackendLoad)
                   ->ArgNames({"clients", "operations"})
                   ->Args({16, 8})
                   ->Iterations(1)
                   ->UseRealTime()
                   ->Unit(benchmark::kMillisecond);
  if (fullBackendLoadRequested()) {
    load->Args({200, 20});
    benchmark::RegisterBenchmark("BM_BackendFairness", BM_BackendFairness)
        ->ArgNames({"writes"})
        ->Arg(0)
        ->Arg(1)
        ->Iterations(1)
        ->UseRealTime()
        ->Unit(benchmark::kMillisecond);
  }
  return true;
}();

}  // namespace
}  // namespace vessa::bench
