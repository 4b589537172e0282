// Each database function of the account backend on both of its engines: the
// local backend program (a request's round trip over loopback HTTP) and the
// hosted deployment's PostgreSQL migrations (the function's own time inside
// the database, and the round trip through the test gateway, which starts a
// psql client per call). The calls are those of an account scenario that
// stays valid when repeated: compare-and-swap writes expect the version the
// previous run left.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "backend/support/account_database.h"
#include "backend_client.h"
#include "backend_program.h"
#include "core/text/json.h"

namespace vessa::bench {
namespace {

using backend_test::AccountDatabase;
using backend_test::DatabaseUser;

// The parameters of the call numbered `run` from 0, for the user with this id.
using Params = std::function<Json(int run, const std::string& userId)>;

// The name serves both engines: it ends the REST path of the local call and is passed to rpc() for
// the hosted one. The parameters are built anew for each engine, because the user id differs
// between them.
struct Function {
  const char* name;
  Params params;
};

// Callers pass run + 1 as the revision next to an expected version of run, and the same epoch in
// the envelope as in p_recipient_epoch; these pairs have to change together.
Json sealedEnvelope(int revision, int epoch) {
  return Json{{"v", 1}, {"alg", "x"}, {"n", "n"}, {"c", "c"}, {"r", {{"k", "w"}}}, {"rev", revision}, {"epoch", epoch}};
}

// The order matters in one place: BM_BackendFunction takes entry 1, report_device, for its setup.
// The registered benchmarks keep pointers to the elements, so the vector is static and const and
// never reallocates.
const std::vector<Function>& functions() {
  static const std::vector<Function> kFunctions = {
      {"get_server_time", [](int, const std::string&) { return Json::object(); }},
      {"report_device",
       [](int, const std::string&) {
         // Entries that name an installation, machine or host reuse this id, and the setup of
         // every benchmark reports it first; change it everywhere at once.
         return Json{{"device_installation_id", "inst-bench"}, {"device_platform", "linux"}, {"device_name", "Desk"},
                     {"device_can_host", true}, {"device_app_build", 300}};
       }},
      {"list_account_devices", [](int, const std::string&) { return Json::object(); }},
      {"list_account_devices_downlink",
       [](int, const std::string&) { return Json{{"p_since", "2025-01-01T00:00:00Z"}}; }},
      {"set_screen_access_default",
       [](int run, const std::string&) {
         // Even runs enable and odd runs disable, so consecutive calls never send the same value.
         return Json{{"p_machine_installation_id", "inst-bench"}, {"p_enabled", run % 2 == 0}};
       }},
      {"set_device_reachable_endpoints",
       [](int, const std::string&) {
         return Json{{"p_installation_id", "inst-bench"},
                     {"p_endpoints", Json::array({Json{{"host", "203.0.113.7"}, {"port", 4433},
                                                       {"transport", "quic"}, {"route_class", "public_direct"}}})}};
       }},
      {"get_device_seal_mode", [](int, const std::string&) { return Json::object(); }},
      {"list_device_seal_recipients", [](int, const std::string&) { return Json::object(); }},
      {"upsert_starred_session",
       [](int run, const std::string&) {
         // The seconds run from 10 to 49 and then start over, which keeps them two digits and the
         // timestamp valid: run 0 gives 10, run 39 gives 49, run 40 gives 10 again.
         return Json{{"p_project_id", "p-1"}, {"p_session_kind", "agent"}, {"p_session_id", "s-1"},
                     {"p_host_id", "inst-bench"}, {"p_agent", "claude"}, {"p_starred", true},
                     {"p_list_role", "starred"}, {"p_done", false}, {"p_hidden", false},
                     {"p_starred_at", "2025-01-01T00:00:" + std::to_string(10 + run % 40) + "Z"}};
       }},
      {"put_composer_draft",
       [](int run, const std::string&) {
         // Run 0 expects version 0, run 1 expects version 1, and so on, so the runs must go up by
         // one without a gap or a repeat. The mutation id is new each time, from m-0 on.
         return Json{{"p_machine_id", "inst-bench"}, {"p_draft_key", "p-1/agent/s-1"},
                     {"p_content_sealed", {{"v", 1}, {"c", "draft"}}}, {"p_sealed_key_version", 1},
                     {"p_origin_installation_id", "inst-bench"}, {"p_expected_version", run},
                     {"p_mutation_id", "m-" + std::to_string(run)}};
       }},
      {"upsert_idea",
       [](int run, const std::string&) {
         return Json{{"p_id", "idea-1"}, {"p_project_id", "p-1"}, {"p_content_sealed", {{"v", 1}, {"c", "idea"}}},
                     {"p_sealed_key_version", 1}, {"p_origin_installation_id", "inst-bench"},
                     {"p_expected_version", run}, {"p_created_at", "2025-01-01T00:00:00Z"}};
       }},
      {"upsert_pinned_path",
       [](int run, const std::string&) {
         return Json{{"p_id", "pin-1"}, {"p_project_id", "p-1"}, {"p_host_id", "inst-bench"}, {"p_scope", "project"},
                     {"p_is_dir", false}, {"p_sealed_meta", "sealed"}, {"p_sealed_key_version", 1},
                     {"p_pin_rank", 1.0}, {"p_pinned_at", "2025-01-01T00:00:" + std::to_string(10 + run % 40) + "Z"}};
       }},
      {"upsert_pinned_link",
       [](int run, const std::string&) {
         return Json{{"p_id", "link-1"}, {"p_expected_version", run}, {"p_recipient_epoch", 0},
                     {"p_origin_installation_id", "inst-bench"}, {"p_content_sealed", sealedEnvelope(run + 1, 0)}};
       }},
      {"upsert_browser_navigation_state",
       [](int run, const std::string&) {
         return Json{{"p_content_sealed", sealedEnvelope(run + 1, 0)}, {"p_expected_version", run},
                     {"p_recipient_epoch", 0}, {"p_origin_installation_id", "inst-bench"}};
       }},
      {"log_client_events",
       [](int run, const std::string&) {
         return Json{{"events", Json::array({Json{{"name", "opened"}, {"n", run}}})}};
       }},
      {"submit_keyring_diagnostic",
       [](int, const std::string& userId) {
         // The one entry that uses the user id: each engine gets the id of its own user in the
         // payload.
         return Json{{"payload", {{"user_id", userId}, {"code", "locked"}, {"detail", "the keyring was locked"}}}};
       }},
      {"record_connection_telemetry_choice",
       [](int, const std::string&) {
         return Json{{"p_installation_id", "inst-bench"}, {"p_app_build", 300}, {"p_platform", "linux"},
                     {"p_choice", "allow"}, {"p_occurred_at", "2025-01-01T00:00:00Z"}, {"p_schema_version", 1}};
       }},
      {"report_install_blocker",
       [](int, const std::string&) { return Json{{"blocker", "no_admin"}, {"note", "a work laptop"}}; }},
      {"schedule_install_reminder",
       [](int, const std::string&) { return Json{{"remind_at", "2025-02-01T09:00:00Z"}}; }},
  };
  return kFunctions;
}

// Sorts its own copy. With an even count it takes the upper of the two middle values, not their
// mean: of ten times, the sixth smallest. No values give 0.
double median(std::vector<double> values) {
  std::sort(values.begin(), values.end());
  return values.empty() ? 0 : values[values.size() / 2];
}

double millisSince(std::chrono::steady_clock::time_point start) {
  return std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
}

// Both engines for the whole run: started on first use.
struct Engines {
  // Members are built in this order and destroyed in reverse. If the hosted database throws while
  // starting, the local program is already complete and its destructor stops it.
  BackendProgram local;
  AccountDatabase hosted;
};

// Starts the engines at most once per process. A failed start is remembered, so later benchmarks
// skip with the same reason instead of trying again. A null result means the state is already
// marked as skipped and the caller only has to return.
Engines* engines(benchmark::State& state) {
  static std::unique_ptr<Engines> started;
  static std::string failure;
  if (!started && failure.empty()) {
    // Asked before anything starts, so a machine without PostgreSQL doesn't launch the local
    // program for nothing.
    if (!AccountDatabase::available()) {
      failure = "PostgreSQL 15 is not installed";
    } else {
      try {
        started = std::make_unique<Engines>();
        // The shared database server was started inside, so it would go
        // first at exit and leave the engines a server that is gone; they
        // go before it.
        std::atexit([] { started.reset(); });
      } catch (const std::exception& error) {
        failure = error.what();
      }
    }
  }
  if (!started) state.SkipWithError(failure.c_str());
  return started.get();
}

// Runs one function on both engines, alternating local and hosted calls with the same run number,
// and reports medians as counters. The first failed call on either side ends the benchmark with an
// error and no counters.
void BM_BackendFunction(benchmark::State& state, const Function* function) {
  Engines* both = engines(state);
  if (both == nullptr) return;
  // A user of its own per function, so no function's rows slow another's.
  static int users = 0;
  const std::string email = "bench" + std::to_string(++users) + "@example.com";
  BackendClient client(both->local);
  if (!client.signIn(email)) {
    state.SkipWithError(client.failure().c_str());
    return;
  }
  const DatabaseUser user = both->hosted.signUp(email);
  // This entry ignores the run number and the user id, so any values do here.
  const Json device = functions()[1].params(0, "");
  // The device is reported on both engines before any timing, so the timed calls start from the
  // same state on each.
  client.call("POST", "/rest/v1/rpc/report_device", toJsonText(device), 200);
  both->hosted.rpc(user, "report_device", device);

  constexpr int kRuns = 10;
  std::vector<double> local;
  std::vector<double> hostedInside;
  std::vector<double> hostedGateway;
  // Declared outside the loop and never reset, as each engine's stored versions carry on from one
  // iteration to the next. With ten runs and one iteration it goes from 0 to 9.
  int run = 0;
  for (auto _ : state) {
    for (int i = 0; i < kRuns; ++i, ++run) {
      auto started = std::chrono::steady_clock::now();
      // The local time covers building the parameters and their JSON text as well as the round
      // trip. A status other than 200 gives no answer, and failure() has the reason.
      if (!client.call("POST", std::string("/rest/v1/rpc/") + function->name,
                       toJsonText(function->params(run, client.userId())), 200)) {
        // Cut to 300 characters, so that a long error body doesn't flood the report.
        state.SkipWithError(client.failure().substr(0, 300).c_str());
        return;
      }
      local.push_back(millisSince(started));
      started = std::chrono::steady_clock::now();
      // Timed from outside like the local call, parameters included; the function's own time comes
      // back separately in the reply.
      const auto reply = both->hosted.rpc(user, function->name, function->params(run, user.id));
      hostedGateway.push_back(millisSince(started));
      if (!reply.ok()) {
        state.SkipWithError(("hosted: " + reply.body.dump()).substr(0, 300).c_str());
        return;
      }
      // Microseconds to milliseconds, the unit of the other two series: 1500 becomes 1.5. The cast
      // keeps the fraction.
      hostedInside.push_back(static_cast<double>(reply.functionMicros) / 1000);
    }
  }
  // The benchmark's own time adds up both engines over all ten runs, so these counters are the
  // figures to compare.
  state.counters["local_ms"] = median(local);
  state.counters["hosted_ms"] = median(hostedInside);
  state.counters["hosted_gateway_ms"] = median(hostedGateway);
}

// Registers during static initialization, before main runs the benchmarks. functions() builds its
// table on first use, so it is ready here, and the addresses passed on stay valid until exit. A
// single iteration means exactly kRuns calls per engine.
[[maybe_unused]] const bool kRegistered = [] {
  for (const Function& function : functions()) {
    benchmark::RegisterBenchmark((std::string("BM_BackendFunction/") + function.name).c_str(), BM_BackendFunction,
                                 &function)
        ->Iterations(1)
        ->Unit(benchmark::kMillisecond);
  }
  return true;
}();

}  // namespace
}  // namespace vessa::bench
