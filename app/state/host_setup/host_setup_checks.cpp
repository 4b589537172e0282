#include "state/host_setup/host_setup_checks.h"

#include <algorithm>

#include "config/backend_client/backend_client.h"
#include "config/backend_client/supabase_runtime.h"
#include "core/async/async.h"
#include "core/async/event_loop.h"
#include "core/base/log.h"
#include "core/io/process_runner.h"
#include "data/preferences/preference_store.h"
#include "services/host_setup/host_setup_io.h"
#include "state/app_core/core_providers.h"
#include "state/backend_client/backend_client_provider.h"
#include "state/diagnostics/keyring_diagnostics.h"
#include "state/host_sessions/tmux_installer_provider.h"
#include "state/host_setup/setup_assistant.h"

namespace vessa {
namespace {

bool signedInNow(const Ref& ref) {
  const auto runtime = ref.read(backendClientProvider);
  const auto client = runtime ? runtime->clientOrNull() : nullptr;
  return client && client->currentSession().has_value();
}

Task<HostSetupProbeAnswers> probeThisComputer(Ref ref) {
  HostSetupProbeAnswers answers;
  answers.signedIn = signedInNow(ref);
  auto report = [ref](std::string code, std::string message) {
    if (ref.mounted()) captureKeyringDiagnostic(ref, std::move(code), std::move(message));
  };
  // Together: the slow ones (the keyring, a shell, the port) overlap.
  auto loginItem = loginItemStatus().start();
  auto storage = secureStorageStatus(report).start();
  auto autostart = autostartStatus().start();
  auto remote = remoteLoginAvailable().start();
  auto tmux = tmuxStatus().start();
  auto screen = screenRecordingStatus().start();
  auto access = accessibilityStatus().start();
  auto fullDisk = fullDiskStatus().start();
  auto remoteFullDisk = remoteFullDiskStatus().start();
  answers.loginItem = co_await loginItem;
  answers.secureStorage = co_await storage;
  answers.autostart = co_await autostart;
  answers.remoteLogin = co_await remote;
  answers.tmux = co_await tmux;
  co_await screen;
  co_await access;
  answers.fullDisk = co_await fullDisk;
  answers.remoteFullDisk = co_await remoteFullDisk;
  co_return answers;
}

// Installs the app's own tmux (and, on other desktops, asks for screen
// recording); the answers are not used.
Task<void> installHostTools(std::shared_ptr<const TmuxInstaller> installer) {
  try {
    co_await installer->provisionBundledTmuxLocal();
  } catch (const std::exception& error) {
    logLine(std::string("Bundled tmux not installed: ") + error.what());
  }
  co_await requestScreenRecording();
}

}  // namespace

bool hostChecksReady(const HostSetupChecks& checks) {
  return setupCheckStatusOf(checks.checks, setup_check::remoteLogin) == SetupCheckStatus::pass &&
         setupCheckStatusOf(checks.checks, setup_check::tmux) == SetupCheckStatus::pass;
}

const Provider<const HostSetupProbe> hostSetupProbeProvider("hostSetupProbe", [](Ref) {
  return std::make_shared<const HostSetupProbe>([](const Ref& ref) { return probeThisComputer(ref); });
});

HostSetupChecks HostSetupChecksNotifier::build() {
  ref().onDispose([this] { stopPolling(); });
  return HostSetupChecks{initialSetupChecks()};
}

Task<void> HostSetupChecksNotifier::refreshAll() {
  if (!inFlight_) {
    auto future = refreshOnce().start();
    inFlight_ = future;
    future.onComplete([this, weak = std::weak_ptr<int>(alive_), future] {
      if (weak.expired()) return;
      if (inFlight_ && *inFlight_ == future) inFlight_.reset();
    });
  }
  auto joined = *inFlight_;
  co_await joined;
}

Task<void> HostSetupChecksNotifier::refreshOnce() {
  const auto probe = ref().read(hostSetupProbeProvider);
  const auto answers = co_await (*probe)(ref());
  // The app may have closed meanwhile.
  if (!ref().mounted()) co_return;
  auto next = setupChecksFromProbes(answers);
  if (next != state().checks) setState(HostSetupChecks{std::move(next)});
}

void HostSetupChecksNotifier::startPolling(Duration interval) {
  poll_.cancel();
  pollInterval_ = interval;
  auto tick = [this] {
    refreshAll().start().onComplete([] {});
  };
  tick();
  poll_ = Timer::periodic(interval, tick);
}

void HostSetupChecksNotifier::stopPolling() {
  poll_.cancel();
  pollInterval_.reset();
}

const NotifierProvider<HostSetupChecksNotifier> hostSetupChecksProvider("hostSetupChecks");

const Provider<const bool> accountRelayStorageReadyProvider("accountRelayStorageReady", [](Ref ref) {
  const auto checks = ref.watch(hostSetupChecksProvider);
  return std::make_shared<const bool>(setupCheckStatusOf(checks->checks, setup_check::secureStorage) !=
                                      SetupCheckStatus::fail);
});

Task<HostSetupPreferences> HostSetupPreferencesStore::load() const {
  const auto text = co_await store_->getString(hostSetupPreferencesKey);
  if (!text) co_return HostSetupPreferences{};
  co_return decodeHostSetupPreferences(*text);
}

Task<void> HostSetupPreferencesStore::markCompleted(std::vector<SetupCheck> checks) const {
  const auto stored = co_await load();
  const auto now = EventLoop::current().clock().now();
  co_await store_->setString(hostSetupPreferencesKey,
                             encodeHostSetupPreferences(completedHostSetupPreferences(stored, checks, now)));
}

const FutureProvider<std::shared_ptr<const HostSetupPreferencesStore>> hostSetupPreferencesStoreProvider(
    "hostSetupPreferencesStore", [](Ref ref) -> Task<std::shared_ptr<const HostSetupPreferencesStore>> {
      co_return std::make_shared<const HostSetupPreferencesStore>(ref.read(preferenceStoreProvider));
    });

std::optional<Json> hostSetupStateForHeartbeat(const HostSetupChecks& checks) {
  const auto now = EventLoop::current().clock().now();
  return hostSetupStateForHeartbeat(checks.checks, now);
}

HostKeyscanCache::HostKeyscanCache(std::function<Task<std::string>()> scan) : scan_(std::move(scan)) {}

Task<std::string> HostKeyscanCache::get() {
  auto& clock = EventLoop::current().clock();
  if (current_ && current_->isCompleted() && !(answeredAt_ && clock.monotonicNow() - *answeredAt_ < kReuse)) {
    current_.reset();
    answeredAt_.reset();
  }
  if (!current_) {
    auto scan = scan_().start();
    current_ = scan;
    scan.onComplete([this, weak = std::weak_ptr<int>(alive_), scan] {
      if (weak.expired() || !current_ || !(*current_ == scan)) return;
      // A blank answer or a failure to start is asked again next time.
      if (scan.hasError() || scan.value().find_first_not_of(" \t\r\n") == std::string::npos) {
        current_.reset();
        answeredAt_.reset();
      } else {
        answeredAt_ = EventLoop::current().clock().monotonicNow();
      }
    });
  }
  auto scan = *current_;
  co_return co_await scan;
}

const Provider<HostKeyscanCache> hostKeyscanProvider("hostKeyscan", [](Ref) {
  return std::make_shared<HostKeyscanCache>([] { return sshKeyscanLocal(); });
});

Task<std::optional<std::string>> prebootSshHostKeyMd5(std::shared_ptr<HostKeyscanCache> scan) {
  co_return sshEd25519HostKeyMd5(co_await scan->get());
}

const Provider<const bool> hostSetupStartupProvider("hostSetupStartup", [](Ref ref) {
  auto alive = std::make_shared<bool>(true);
  ref.onDispose([alive] { *alive = false; });
  const auto installer = ref.read(tmuxInstallerProvider);
  installHostTools(installer).start().onComplete([] {});
  auto checks = ref.read(hostSetupChecksProvider.notifier());
  checks->startPolling(HostSetupChecksNotifier::kBackgroundInterval);
  auto decide = [](Ref ref, std::shared_ptr<bool> alive,
                   std::shared_ptr<HostSetupChecksNotifier> checks) -> Task<void> {
    try {
      const auto store = co_await ref.read(hostSetupPreferencesStoreProvider.future());
      const auto preferences = co_await store->load();
      co_await checks->refreshAll();
      if (!*alive || !ref.mounted()) co_return;
      if (shouldShowSetupAssistantOnStartup(checks->state().checks, preferences)) {
        ref.read(setupAssistantVisibleProvider.notifier())->set(true);
      }
    } catch (const std::exception& error) {
      logLine(std::string("Host setup at start: ") + error.what());
    }
  };
  decide(ref, alive, checks).start().onComplete([] {});
  return std::make_shared<const bool>(true);
});

}  // namespace vessa
