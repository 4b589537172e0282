#include "state/host_setup/host_setup_checks.h"

#include <algorithm>

namespace vessa {

bool hostChecksReady(const HostSetupChecks& checks) {
  auto passes = [&](const char* id) {
    const auto found = std::find_if(checks.checks.begin(), checks.checks.end(),
                                    [&](const SetupCheck& check) { return check.id == id; });
    return found != checks.checks.end() && found->status == SetupCheckStatus::pass;
  };
  return passes("remoteLogin") && passes("tmux");
}

HostSetupChecks HostSetupChecksNotifier::build() { return {}; }

Task<void> HostSetupChecksNotifier::refreshAll() { co_return; }

std::optional<Json> hostSetupStateForHeartbeat(const HostSetupChecks&) { return std::nullopt; }

Task<std::optional<std::string>> prebootSshHostKeyMd5() { co_return std::nullopt; }

const NotifierProvider<HostSetupChecksNotifier> hostSetupChecksProvider("hostSetupChecks");

}  // namespace vessa
