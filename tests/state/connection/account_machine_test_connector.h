#pragma once

#include <filesystem>
#include <fstream>
#include <memory>
#include <optional>
#include <string>
#include <utility>

#include "core/base/errors.h"
#include "core/providers/provider_container.h"
#include "database/app_database.h"
#include "services/connection/account_machine_connector.h"
#include "services/ssh/ssh_handle.h"
#include "state/app_core/core_providers.h"
#include "state/connection/account_machine_wiring.h"
#include "state/connection/connection_manager.h"
#include "support/intercepting_link.h"
#include "support/sshd_fixture.h"

namespace vessa::test {

// The commands that read each host file, over every handle handed out.
struct HostFileReads {
  int catalog = 0;
  int semanticKey = 0;
};

// A paired machine's own connector, whose logged-in handles count the
// commands that read the host files.
class CountingMachineConnector final : public SshConnector {
 public:
  CountingMachineConnector(std::shared_ptr<SshConnector> real, std::shared_ptr<HostFileReads> reads)
      : real_(std::move(real)), reads_(std::move(reads)) {}

  Task<std::shared_ptr<SshHandle>> connect(HostConfig host, std::string credential) override {
    auto raced = real_->connect(std::move(host), std::move(credential));
    auto link = co_await std::move(raced);
    auto counted = std::make_shared<InterceptingHandle>(std::move(link));
    counted->beforeRun = [reads = reads_](const std::string& command) {
      if (command.find("catalog.json") != std::string::npos) ++reads->catalog;
      if (command.find("host-semantic-key") != std::string::npos) ++reads->semanticKey;
    };
    co_return counted;
  }

 private:
  std::shared_ptr<SshConnector> real_;
  std::shared_ptr<HostFileReads> reads_;
};

// The probe's answer off loopback: the tests dial nothing beyond 127.0.0.1,
// not even the interface addresses the host reports about itself.
inline Task<int> unreachableOffLoopback(std::string address) {
  throw PlatformError("ECONNREFUSED", "not dialed off loopback: " + address);
  co_return -1;
}

// The registry's connector of every paired machine, over the registry's own
// wiring of its inputs, counting into `reads`. The account lists the machine
// with LAN address 127.0.0.1 to reach the sshd fixture.
inline ProviderOverride countedAccountMachineConnector(std::shared_ptr<HostFileReads> reads) {
  return accountMachineConnectorProvider.overrideWith([reads](Ref ref, const std::string& hostId) {
    auto creation = std::make_shared<AccountMachineCreation>();
    creation->hostId = hostId;
    creation->database = ref.read(databaseProvider);
    auto inputs = accountMachineConnectorInputs(ref, creation, std::make_shared<ChannelNotifier>(std::nullopt));
    inputs.probe = [dial = std::move(inputs.probe)](std::string address, int port, Duration limit) {
      if (address != "127.0.0.1") return unreachableOffLoopback(std::move(address));
      return dial(std::move(address), port, limit);
    };
    auto real = std::make_shared<AccountMachineConnector>(std::move(inputs));
    return std::shared_ptr<SshConnector>(std::make_shared<CountingMachineConnector>(std::move(real), reads));
  });
}

// Lets the device's own key log in to the sshd fixture, as pairing would.
inline void authorizeOnFixture(const SshdFixture& sshd, const std::string& devicePublicKey) {
  std::ofstream(sshd.directory() / "authorized_keys", std::ios::app) << devicePublicKey << "\n";
}

}  // namespace vessa::test
