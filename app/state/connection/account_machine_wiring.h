#pragma once

#include <memory>
#include <string>
#include <vector>

#include "core/providers/providers.h"
#include "domain/reachable/direct_address.h"
#include "services/connection/account_machine_connector.h"

namespace vessa {

class AppDatabase;

// What one creation of a paired machine's connection keeps for the
// connector's callbacks: the addresses that carried a connection and the
// ones the machine itself reported.
struct AccountMachineCreation {
  std::string hostId;
  std::shared_ptr<AppDatabase> database;
  std::vector<DirectAddressEntry> knownDirectAddresses;
  std::vector<std::string> hostReportedAddresses;
};

// The machine's own IPv4 addresses, from its interface listing over the
// handle within 10 s; empty on failure.
Task<std::vector<std::string>> discoverHostReportedAddresses(std::shared_ptr<SshHandle> handle);

// The published MD5 host key fingerprint of a machine's setup state, as 32
// lowercase hex digits; none when absent or malformed.
std::optional<std::string> publishedHostKeyMd5(const std::optional<Json>& setupState);

// The connector's inputs, each "on each call" input reading the providers
// when the connector asks.
AccountMachineConnectorInputs accountMachineConnectorInputs(Ref ref, std::shared_ptr<AccountMachineCreation> creation,
                                                            std::shared_ptr<ChannelNotifier> channel);

}  // namespace vessa
