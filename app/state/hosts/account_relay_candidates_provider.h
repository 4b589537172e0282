#pragma once

#include <memory>
#include <string>
#include <vector>

#include "core/providers/providers.h"
#include "domain/connection/account_relay_candidate.h"

namespace vessa {

// The relay candidates for reaching one device of the account; an empty
// list while this installation's id or the account hosts are not known yet.
std::shared_ptr<const std::vector<AccountRelayCandidate>> watchAccountRelayCandidates(Ref ref,
                                                                                      const std::string& targetId);
extern const ProviderFamily<Provider<const std::vector<AccountRelayCandidate>>, std::string> accountRelayCandidatesProvider;

}  // namespace vessa
