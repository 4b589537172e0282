#pragma once

#include <optional>
#include <string>
#include <vector>

#include "core/text/json.h"
#include "core/providers/providers.h"
#include "core/async/task.h"

namespace vessa {

enum class SetupCheckStatus { unknown, pass, fail };

// One check of this computer's readiness to host, such as "remoteLogin" or
// "tmux".
struct SetupCheck {
  std::string id;
  SetupCheckStatus status = SetupCheckStatus::unknown;

  bool operator==(const SetupCheck&) const = default;
};

// The outcome of the host setup checks, in the order they run. This build
// runs no checks yet, so the list is empty.
struct HostSetupChecks {
  std::vector<SetupCheck> checks;

  bool operator==(const HostSetupChecks&) const = default;
};

// "remoteLogin" passes and the first "tmux" check passes.
bool hostChecksReady(const HostSetupChecks& checks);

class HostSetupChecksNotifier : public Notifier<HostSetupChecks> {
 public:
  HostSetupChecks build() override;
  // Re-runs every check. With no checks there is nothing to re-run, so it
  // completes at once.
  virtual Task<void> refreshAll();
};

extern const NotifierProvider<HostSetupChecksNotifier> hostSetupChecksProvider;

// What the device report tells the account about this computer's setup.
// None in this build: host setup reports no state yet.
std::optional<Json> hostSetupStateForHeartbeat(const HostSetupChecks& checks);

// The MD5 fingerprint of this computer's Ed25519 SSH host key; none until
// host setup scans the local host key.
Task<std::optional<std::string>> prebootSshHostKeyMd5();

}  // namespace vessa
