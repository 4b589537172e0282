#include <benchmark/benchmark.h>

#include <gio/gio.h>

#include <algorithm>
#include <chrono>
#include <memory>
#include <vector>

#include "config/backend_client/supabase_runtime.h"
#include "core/async/timer.h"
#include "core/io/process_runner.h"
#include "core/memory/gobject_ptr.h"
#include "core/providers/provider_container.h"
#include "data/preferences/preference_store.h"
#include "state/app_core/core_providers.h"
#include "state/backend_client/backend_client_provider.h"
#include "state/host_setup/host_setup_checks.h"
#include "bench_sshd.h"
#include "bench_timing.h"
#include "../tests/support/temp_dir.h"

namespace vessa {
namespace {

using Clock = std::chrono::steady_clock;

// A connection to a loopback port nothing listens on, as the SSH probe
// makes when no server runs.
double closedPortConnectMs() {
  GObjectPtr<GSocket> probe(g_socket_new(G_SOCKET_FAMILY_IPV4, G_SOCKET_TYPE_STREAM, G_SOCKET_PROTOCOL_TCP, nullptr));
  GObjectPtr<GInetAddress> loopback(g_inet_address_new_loopback(G_SOCKET_FAMILY_IPV4));
  GObjectPtr<GSocketAddress> any(g_inet_socket_address_new(loopback.get(), 0));
  g_socket_bind(probe.get(), any.get(), TRUE, nullptr);
  GObjectPtr<GSocketAddress> bound(g_socket_get_local_address(probe.get(), nullptr));
  const auto port = g_inet_socket_address_get_port(G_INET_SOCKET_ADDRESS(bound.get()));
  g_socket_close(probe.get(), nullptr);
  GObjectPtr<GSocketClient> client(g_socket_client_new());
  const auto started = Clock::now();
  GObjectPtr<GSocketConnection> connection(g_socket_client_connect_to_host(client.get(), "127.0.0.1", port, nullptr, nullptr));
  return millisecondsSince(started);
}

// One refresh of the ten checks on this computer, as the assistant's poll
// runs it, signed out. Counters: stall_ms, the longest the loop went
// without running a 1 ms timer during the refreshes; anchor_ms, three runs
// of /bin/sh -c true and one connection to a closed loopback port, the
// median of 15.
void BM_HostSetupRefresh(benchmark::State& state) {
  HostBenchLoop loop;
  test::TempDir directory;
  ProviderContainer container({
      backendClientProvider.overrideWith([](Ref) { return SupabaseRuntime::startedWith(nullptr); }),
      preferenceStoreProvider.overrideWithValue(
          std::make_shared<JsonFilePreferenceStore>(directory.path() / "preferences.json")),
  });
  auto checks = container.read(hostSetupChecksProvider.notifier());
  double stall = 0;
  auto last = Clock::now();
  auto tick = Timer::periodic(milliseconds(1), [&] {
    const auto now = Clock::now();
    stall = std::max(stall, std::chrono::duration<double, std::milli>(now - last).count());
    last = now;
  });
  for (auto _ : state) {
    last = Clock::now();
    loop.run(checks->refreshAll());
  }
  tick.cancel();
  state.counters["stall_ms"] = stall;
  std::vector<double> anchors;
  for (int i = 0; i < 15; ++i) {
    const auto started = Clock::now();
    for (int shell = 0; shell < 3; ++shell) {
      ProcessOptions options;
      options.argv = {"/bin/sh", "-c", "true"};
      loop.run(runProcess(std::move(options)));
    }
    const double connecting = closedPortConnectMs();
    (void)connecting;
    anchors.push_back(millisecondsSince(started));
  }
  std::sort(anchors.begin(), anchors.end());
  state.counters["anchor_ms"] = anchors[anchors.size() / 2];
}
BENCHMARK(BM_HostSetupRefresh)->Unit(benchmark::kMillisecond)->Iterations(15)->UseRealTime();

}  // namespace
}  // namespace vessa
