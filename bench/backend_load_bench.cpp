// The backend under many concurrent clients: each signs in by e-mail code,
// then writes and reads rows of its own over loopback HTTP.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cctype>
#include <cmath>
#include <cstdlib>
#include <fstream>
#include <latch>
#include <optional>
#include <sstream>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "backend_program.h"
#include "core/errors.h"
#include "core/json.h"
#include "loopback_http_client.h"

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

std::string percentEncoded(std::string_view text) {
  static constexpr char kHex[] = "0123456789ABCDEF";
  std::string encoded;
  for (const unsigned char c : text) {
    if (std::isalnum(c) != 0 || c == '-' || c == '.' || c == '_') {
      encoded += static_cast<char>(c);
    } else {
      encoded += '%';
      encoded += kHex[c >> 4];
      encoded += kHex[c & 15];
    }
  }
  return encoded;
}

// The last run of six digits in the newest mail: the sign-in code.
std::string lastCodeIn(const std::string& outboxBody) {
  Json mails;
  try {
    mails = parseJson(outboxBody);
  } catch (const FormatError&) {
    return "";
  }
  if (!mails.is_array() || mails.empty() || !mails.back()["body"].is_string()) return "";
  const std::string text = mails.back()["body"].get<std::string>();
  std::string code;
  for (std::size_t i = 0; i < text.size();) {
    std::size_t end = i;
    while (end < text.size() && std::isdigit(static_cast<unsigned char>(text[end])) != 0) ++end;
    if (end - i == 6) code = text.substr(i, 6);
    i = end == i ? i + 1 : end;
  }
  return code;
}

class LoadClient {
 public:
  LoadClient(const BackendProgram& server, ClientRecord& record) : server_(server), record_(record) {}

  // False, with the failure recorded, unless the answer has the status.
  bool call(const std::string& method, const std::string& target, const Json& body, int expectedStatus,
            std::string* answer = nullptr, std::vector<std::pair<std::string, std::string>> headers = {}) {
    headers.emplace_back("apikey", server_.publishableKey());
    if (!accessToken_.empty()) headers.emplace_back("Authorization", "Bearer " + accessToken_);
    const LoopbackRequest request{method, target, std::move(headers), body.is_null() ? "" : toJsonText(body)};
    const LoopbackReply reply = sendOverLoopback(server_.port(), request);
    ++record_.requests;
    if (reply.status != expectedStatus) {
      record_.failure = method + " " + target + ": " +
                        (reply.status == 0 ? reply.failure : std::to_string(reply.status) + " " + reply.body);
      return false;
    }
    if (answer != nullptr) *answer = reply.body;
    return true;
  }

  bool signIn(const std::string& email) {
    const auto start = Clock::now();
    std::string outbox;
    std::string session;
    if (!call("POST", "/auth/v1/otp", Json{{"email", email}, {"create_user", true}}, 200) ||
        !call("GET", "/_test/outbox?to=" + percentEncoded(email), nullptr, 200, &outbox) ||
        !call("POST", "/auth/v1/verify", Json{{"type", "email"}, {"email", email}, {"token", lastCodeIn(outbox)}},
              200, &session)) {
      return false;
    }
    try {
      accessToken_ = parseJson(session).at("access_token").get<std::string>();
    } catch (const std::exception& error) {
      record_.failure = std::string("no access token: ") + error.what();
      return false;
    }
    record_.signInMilliseconds = millisecondsSince(start);
    return true;
  }

  bool write(const std::string& target, const Json& row,
             std::vector<std::pair<std::string, std::string>> headers = {}) {
    const auto start = Clock::now();
    if (!call("POST", target, row, 201, nullptr, std::move(headers))) return false;
    record_.writeMilliseconds.push_back(millisecondsSince(start));
    return true;
  }

 private:
  const BackendProgram& server_;
  ClientRecord& record_;
  std::string accessToken_;
};

// Three writes for every read, as a syncing client makes them: new rows and
// updates of one row it keeps changing.
void runClient(const BackendProgram& server, const std::string& name, int operations, Clock::time_point deadline,
               ClientRecord& record) {
  LoadClient client(server, record);
  if (!client.signIn(name + "@example.com")) return;
  for (int operation = 0; operation < operations && Clock::now() < deadline; ++operation) {
    bool answered = false;
    if (operation % 4 == 3) {
      answered = client.call("GET", "/rest/v1/projects?select=id,pin_rank,version&order=updated_at.desc&limit=20",
                             nullptr, 200);
    } else if (operation % 2 == 0) {
      answered = client.write("/rest/v1/projects",
                              Json{{"id", name + "-" + std::to_string(operation)}, {"sealed_meta", Json{{"n", name}}}});
    } else {
      answered = client.write("/rest/v1/projects?on_conflict=id", Json{{"id", name + "-kept"}, {"pin_rank", operation}},
                              {{"Prefer", "resolution=merge-duplicates"}});
    }
    if (!answered) return;
  }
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
  try {
    server.emplace();
  } catch (const std::exception& error) {
    state.SkipWithError(error.what());
    return;
  }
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
  const char* full = std::getenv("VESSA_BACKEND_LOAD_FULL");
  if (full != nullptr && *full != '\0' && std::string_view(full) != "0") load->Args({200, 20});
  return true;
}();

}  // namespace
}  // namespace vessa::bench
