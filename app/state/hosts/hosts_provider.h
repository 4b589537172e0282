#pragma once

#include <memory>
#include <string>
#include <vector>

#include "core/providers/providers.h"
#include "domain/hosts/host_config.h"
#include "state/app_core/core_providers.h"

namespace vessa {

// This computer, first in every host list. USER is read on each call; when
// it is unset the user name is empty and the host is still listed.
HostConfig localHost();

// The variable from the process environment; empty text when it is unset.
std::string envVar(const std::string& name);

// All eight fields equal.
bool sameHostConfig(const HostConfig& a, const HostConfig& b);
// The same list object, or the same length and pairwise sameHostConfig.
bool sameHostConfigs(const std::vector<HostConfig>& a, const std::vector<HostConfig>& b);

// This installation's id, as the watched database settles it.
extern const FutureProvider<std::string> installationIdProvider;

// The hosts the user can reach. Empty once sign-out is confirmed; otherwise
// this computer, the saved SSH hosts in the store's order, then the account's
// machines that can host and have shared their SSH login, without this
// installation and without offline duplicates. Rebuilt when the user, the
// saved hosts or the machines change; an unchanged list keeps its object so
// that its watchers need not redo their work. An error of an input becomes
// the error state over the last list.
class HostsNotifier : public AsyncNotifier<std::vector<HostConfig>> {
 public:
  Task<std::vector<HostConfig>> build() override;

  // Writes a saved host (an edited one moves to the end of the saved hosts),
  // then its secret under the host's id when `secret` is not blank: a
  // password as typed, a private key trimmed. A keyring failure comes after
  // the row was written and reaches the caller. This computer is never
  // written.
  Task<void> upsert(HostConfig host, std::string secret);
  // Deletes a saved host, soft-deletes its projects (marked for sync) and
  // removes its secret. Nothing for this computer.
  Task<void> remove(std::string hostId);
};

// A failure is a fact of the inputs, and a change of them rebuilds anyway.
extern const AsyncNotifierProvider<HostsNotifier> hostsProvider;

}  // namespace vessa
