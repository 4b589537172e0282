#include "state/hosts/account_relay_candidates_provider.h"

#include "domain/hosts/account_relay_candidates.h"
#include "state/hosts/account_hosts_provider.h"
#include "state/hosts/hosts_provider.h"

namespace vessa {

std::shared_ptr<const std::vector<AccountRelayCandidate>> watchAccountRelayCandidates(Ref ref,
                                                                                      const std::string& targetId) {
  const auto installationId = ref.watch(installationIdProvider);
  const auto hosts = ref.watch(accountHostsProvider);
  const auto* ownId = installationId.valueOrNull();
  const auto* accountHosts = hosts.valueOrNull();
  if (ownId == nullptr || accountHosts == nullptr) return std::make_shared<const std::vector<AccountRelayCandidate>>();
  return std::make_shared<const std::vector<AccountRelayCandidate>>(
      accountRelayCandidatesFor(*ownId, *accountHosts, targetId));
}

const ProviderFamily<Provider<const std::vector<AccountRelayCandidate>>, std::string> accountRelayCandidatesProvider("accountRelayCandidates", watchAccountRelayCandidates, {.autoDispose = true});

}  // namespace vessa
