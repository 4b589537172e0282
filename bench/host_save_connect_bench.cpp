#include <benchmark/benchmark.h>

#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>

#include <algorithm>
#include <chrono>
#include <exception>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "bench_sshd.h"
#include "core/async/clock.h"
#include "core/async/event_loop.h"
#include "core/async/future.h"
#include "core/async/stream.h"
#include "core/base/errors.h"
#include "core/providers/provider_container.h"
#include "data/keyring/key_store.h"
#include "data/keyring/secret_file_fallback.h"
#include "services/connection/host_connection.h"
#include "state/app_core/core_providers.h"
#include "state/auth/auth_providers.h"
#include "state/connection/connection_manager.h"
#include "state/host_setup/host_edit.h"
#include "state/hosts/account_hosts_provider.h"
#include "state/hosts/hosts_provider.h"
#include "support/private_keyring.h"
#include "support/temp_dir.h"
#include "support/temp_paths.h"

extern char** environ;

// A new host with key auth saved through the devices section's edit, up to
// its connection being connected: the row in a real SQLite file, the key in
// a keyring of the benchmark's own, the login against the private sshd. Beside
// it, in the same run and alternating with it, OpenSSH's client making a
// fresh connection and running `true`: what a user compares it with.
namespace vessa {
namespace {

double wallMillis() {
  return std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now().time_since_epoch()).count();
}

double medianOf(std::vector<double> samples) {
  if (samples.empty()) return 0;
  std::sort(samples.begin(), samples.end());
  const auto middle = samples.size() / 2;
  return samples.size() % 2 == 1 ? samples[middle] : (samples[middle - 1] + samples[middle]) / 2;
}

// The exit status of the program run to its end, every stream on /dev/null
// (OpenSSH warns on standard error of each host key it adds); -1 when it
// could not start or did not exit.
int runQuietly(const std::vector<std::string>& argv) {
  std::vector<char*> args;
  for (const auto& arg : argv) args.push_back(const_cast<char*>(arg.c_str()));
  args.push_back(nullptr);
  posix_spawn_file_actions_t files;
  posix_spawn_file_actions_init(&files);
  posix_spawn_file_actions_addopen(&files, 0, "/dev/null", O_RDONLY, 0);
  posix_spawn_file_actions_addopen(&files, 1, "/dev/null", O_WRONLY, 0);
  posix_spawn_file_actions_addopen(&files, 2, "/dev/null", O_WRONLY, 0);
  pid_t pid = 0;
  const int spawned = posix_spawn(&pid, args[0], &files, nullptr, args.data(), environ);
  posix_spawn_file_actions_destroy(&files);
  if (spawned != 0) return -1;
  int status = 0;
  waitpid(pid, &status, 0);
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

// The program's providers over a database file and secrets in a temporary
// folder, signed in without account machines, with the real connectors.
class SavedHostApp {
 public:
  SavedHostApp() {
    auto secrets = directory_ / "support";
    auto keys = std::make_shared<const KeyStore>(
        std::make_shared<LinuxSecretFallbackStore>([secrets] { return secrets; }),
        std::make_shared<SecretServiceKeyring>());
    std::vector<ProviderOverride> overrides;
    overrides.push_back(test::pathsInsideOverride(directory_));
    overrides.push_back(test::databaseInsideOverride(directory_));
    overrides.push_back(keyStoreProvider.overrideWithValue(std::move(keys)));
    overrides.push_back(authUserProvider.overrideWith([this](Ref) { return users_.stream(); }));
    overrides.push_back(accountHostsProvider.overrideWith([this](Ref) { return machines_.stream(); }));
    // The agents' host integration starts once connected, after what is
    // measured; without it, deleting the host after each save cuts nothing
    // short.
    overrides.push_back(hostIntegrationHooksProvider.overrideWithValue(std::make_shared<const HostIntegrationHooks>()));
    container_.emplace(std::move(overrides));
    // As the open settings keep it: the list stays built between saves.
    keepHosts_ = container_->listen(hostsProvider, [](const auto&, const auto&) {});
    machines_.add({});
    users_.add(AuthUser{"user-1", "ana@example.com"});
  }
  ~SavedHostApp() {
    keepHosts_.close();
    container_->read(connectionManagerProvider)->disposeAll();
    container_.reset();
    settle();
  }
  SavedHostApp(const SavedHostApp&) = delete;
  SavedHostApp& operator=(const SavedHostApp&) = delete;

  std::shared_ptr<HostEditNotifier> edit() { return container_->read(hostEditProvider.notifier()); }
  std::shared_ptr<ConnectionManager> connections() { return container_->read(connectionManagerProvider); }

  void until(const std::function<bool()>& done) {
    while (!done()) loop_.iterate(true);
  }
  // Rethrows what the work failed with.
  template <class T>
  T await(Future<T> future) {
    until([&] { return future.isCompleted(); });
    return future.value();
  }
  // Until no worker holds a result for the loop and a pass over what is
  // ready starts none, so that one save's aftermath does not run into the
  // next one's time, and no result reaches the loop once it is gone.
  void settle() {
    while (true) {
      until([&] { return loop_.externalWork() == 0; });
      bool ran = false;
      while (loop_.iterate(false)) ran = true;
      if (!ran && loop_.externalWork() == 0) return;
    }
  }

 private:
  EventLoop loop_{std::make_shared<SystemClock>()};
  test::TempDir directory_;
  StreamController<std::optional<AuthUser>> users_;
  StreamController<std::vector<AccountHost>> machines_;
  std::optional<ProviderContainer> container_;
  ProviderSubscription keepHosts_;
};

// Milliseconds from the save to the connected phase; none after reporting
// why the host did not connect.
std::optional<double> saveAndConnect(SavedHostApp& app, const test::SshdFixture& sshd, benchmark::State& state) {
  auto edit = app.edit();
  const auto id = edit->startNew().id;
  edit->patch([&](HostDraft draft) {
    return draft.copyWith({.address = sshd.host(),
                           .auth = HostAuth::key,
                           .port = std::to_string(sshd.port()),
                           .secret = sshd.privateKey(),
                           .username = sshd.user()});
  });
  const double start = wallMillis();
  std::shared_ptr<HostConnection> connection;
  try {
    app.await(edit->save().start());
    connection = app.await(app.connections()->get(id));
  } catch (const std::exception& error) {
    state.SkipWithError(error.what());
    return std::nullopt;
  }
  app.until([&] {
    const auto phase = connection->currentState().phase;
    return phase != ConnPhase::idle && phase != ConnPhase::connecting;
  });
  const double elapsed = wallMillis() - start;
  const bool connected = connection->currentState().phase == ConnPhase::connected;
  if (!connected) {
    const auto why = "the saved host did not connect: " + connection->currentState().reason.value_or("no reason");
    state.SkipWithError(why.c_str());
  }
  // Removed again, so every save is of a new host into the same short list.
  edit->startEdit(connection->config());
  app.await(edit->deleteEditing().start());
  app.settle();
  if (!connected) return std::nullopt;
  return elapsed;
}

void BM_HostSaveToConnected(benchmark::State& state) {
  auto sshd = startSshd(state);
  if (!sshd) return;
  std::optional<test::PrivateKeyring> keyring;
  try {
    keyring.emplace();
  } catch (const std::exception& error) {
    return state.SkipWithError(error.what());
  }
  SavedHostApp app;
  const std::vector<std::string> openSsh = {"/usr/bin/ssh",
                                            "-o",
                                            "BatchMode=yes",
                                            "-o",
                                            "StrictHostKeyChecking=no",
                                            "-o",
                                            "UserKnownHostsFile=/dev/null",
                                            "-i",
                                            sshd->privateKeyPath().string(),
                                            "-p",
                                            std::to_string(sshd->port()),
                                            sshd->user() + "@" + sshd->host(),
                                            "true"};
  std::vector<double> ours;
  std::vector<double> theirs;
  for (auto _ : state) {
    const auto saved = saveAndConnect(app, *sshd, state);
    if (!saved) break;
    ours.push_back(*saved);
    state.SetIterationTime(*saved / 1e3);
    const double start = wallMillis();
    if (runQuietly(openSsh) != 0) {
      state.SkipWithError("ssh could not reach the test server");
      break;
    }
    theirs.push_back(wallMillis() - start);
  }
  const double oursMedian = medianOf(ours);
  const double sshMedian = medianOf(theirs);
  state.counters["ours_median_ms"] = oursMedian;
  state.counters["ssh_median_ms"] = sshMedian;
  state.counters["ours_per_ssh"] = sshMedian > 0 ? oursMedian / sshMedian : 0;
}
BENCHMARK(BM_HostSaveToConnected)->Unit(benchmark::kMillisecond)->Iterations(20)->UseManualTime();

}  // namespace
}  // namespace vessa
