#pragma once

// Which device of the account relays each machine whose connection runs on
// the account relay, and the names the views give those hops.

#include <map>
#include <optional>
#include <string>
#include <vector>

#include "core/providers/providers.h"
#include "domain/connection/relay_hop_labels.h"

namespace vessa {

// Target installation id → relaying installation id, as each connection's
// last won race left it; the signed-in user's, emptied when the user changes.
class AccountRelayHops : public Notifier<std::map<std::string, std::string>> {
 public:
  std::map<std::string, std::string> build() override;
  // None: the target's connection won off the account relay.
  void record(const std::string& target, const std::optional<std::string>& relay);
};
extern const NotifierProvider<AccountRelayHops> accountRelayHopsProvider;

// The name of the device relaying that machine's connection, or none.
extern const ProviderFamily<Provider<const std::optional<std::string>>, std::string> accountRelayHopNameProvider;

// The hops of connections running on the account relay now, by target id.
extern const Provider<const std::vector<RelayHopLabels>> accountRelayHopLabelsProvider;

}  // namespace vessa
