#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "core/async/clock.h"
#include "core/async/future.h"
#include "core/async/task.h"
#include "core/async/timer.h"
#include "core/providers/providers.h"
#include "core/text/json.h"
#include "domain/host_setup/setup_checks.h"

namespace vessa {

class PreferenceStore;

// The ten host setup checks, in their fixed order.
struct HostSetupChecks {
  std::vector<SetupCheck> checks;

  bool operator==(const HostSetupChecks&) const = default;
};

// This build's own reading for the device report: "remoteLogin" passes and
// the first "tmux" check passes.
bool hostChecksReady(const HostSetupChecks& checks);

// What one refresh asks of this computer. The app's probes by default;
// tests hand in their own answers to drive the views.
using HostSetupProbe = std::function<Task<HostSetupProbeAnswers>(const Ref&)>;
extern const Provider<const HostSetupProbe> hostSetupProbeProvider;

// Keeps the checks, refreshes them, and polls: every 2 s while the
// assistant shows, every 300 s otherwise.
class HostSetupChecksNotifier : public Notifier<HostSetupChecks> {
 public:
  static constexpr Duration kAssistantInterval = seconds(2);
  static constexpr Duration kBackgroundInterval = seconds(300);

  HostSetupChecks build() override;
  // Completes when one full refresh has been applied. Calls while one runs
  // join it.
  virtual Task<void> refreshAll();
  // Refreshes at once, then every `interval`; one timer at a time.
  void startPolling(Duration interval = kAssistantInterval);
  void stopPolling();
  void resumeBackgroundPolling() { startPolling(kBackgroundInterval); }
  // The interval of the running poll, none when stopped.
  std::optional<Duration> pollingInterval() const { return pollInterval_; }

 private:
  Task<void> refreshOnce();

  std::optional<Future<void>> inFlight_;
  std::shared_ptr<int> alive_ = std::make_shared<int>(0);
  Timer poll_;
  std::optional<Duration> pollInterval_;
};

extern const NotifierProvider<HostSetupChecksNotifier> hostSetupChecksProvider;

// False exactly while the secure storage check fails.
extern const Provider<const bool> accountRelayStorageReadyProvider;

class HostSetupPreferencesStore {
 public:
  explicit HostSetupPreferencesStore(std::shared_ptr<PreferenceStore> store) : store_(std::move(store)) {}
  Task<HostSetupPreferences> load() const;
  // Completed now, with the ids of the checks that pass.
  Task<void> markCompleted(std::vector<SetupCheck> checks) const;

 private:
  std::shared_ptr<PreferenceStore> store_;
};
extern const FutureProvider<std::shared_ptr<const HostSetupPreferencesStore>> hostSetupPreferencesStoreProvider;

// The setup state for the device report, stamped now; none while the SSH
// check has not finished.
std::optional<Json> hostSetupStateForHeartbeat(const HostSetupChecks& checks);

// One scan shared by its callers: a running scan, or an answer under 30 s
// old, is handed to every caller; a blank answer or a failure is not kept.
class HostKeyscanCache {
 public:
  static constexpr Duration kReuse = seconds(30);
  explicit HostKeyscanCache(std::function<Task<std::string>()> scan);
  Task<std::string> get();

 private:
  std::function<Task<std::string>()> scan_;
  std::optional<Future<std::string>> current_;
  std::optional<MonoTime> answeredAt_;
  std::shared_ptr<int> alive_ = std::make_shared<int>(0);
};
// The app's one scan of this computer's Ed25519 host key on 127.0.0.1.
extern const Provider<HostKeyscanCache> hostKeyscanProvider;
// The MD5 fingerprint of that key, or none; a scan that cannot start fails.
Task<std::optional<std::string>> prebootSshHostKeyMd5(std::shared_ptr<HostKeyscanCache> scan);

// Kept by the frame's service host: installs the app's own tmux, polls the
// checks in the background, and raises the assistant at start when setup
// is incomplete or a required check regressed.
extern const Provider<const bool> hostSetupStartupProvider;

}  // namespace vessa
