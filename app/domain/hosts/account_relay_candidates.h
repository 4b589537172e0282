#pragma once

#include <string_view>
#include <vector>

#include "domain/connection/account_relay_candidate.h"

namespace vessa {

struct AccountHost;

// The account's other desktops that can relay to `targetId`: hosts with
// known SSH details and a verified relay capability, entered through their
// first presence global-address or manual app_auth_tcp_v1 endpoint of the
// capability's listener epoch. Ordered by installation id and started 25 ms
// apart.
std::vector<AccountRelayCandidate> accountRelayCandidatesFor(std::string_view ownId,
                                                             const std::vector<AccountHost>& hosts,
                                                             std::string_view targetId);

}  // namespace vessa
