#pragma once

#include <memory>
#include <string>
#include <utility>

#include "services/ssh/ssh_session_connector.h"
#include "support/intercepting_link.h"
#include "support/sshd_fixture.h"

namespace vessa::test {

// Dials the sshd fixture whatever host and credential it is given, and
// counts the commands that read each host file.
class SshdMachineConnector final : public SshConnector {
 public:
  SshdMachineConnector(const SshdFixture& sshd, HostKeyFiles hostKeys)
      : sshd_(sshd), inner_(std::move(hostKeys)) {}

  Task<std::shared_ptr<SshHandle>> connect(HostConfig, std::string) override {
    auto host = sshd_.hostConfig();
    auto key = sshd_.privateKey();
    auto link = co_await inner_.connect(std::move(host), std::move(key));
    co_return counting(std::move(link));
  }

  int catalogReads = 0;
  int keyReads = 0;

 private:
  std::shared_ptr<SshHandle> counting(std::shared_ptr<SshHandle> link) {
    auto counted = std::make_shared<InterceptingHandle>(std::move(link));
    counted->beforeRun = [this](const std::string& command) {
      if (command.find("catalog.json") != std::string::npos) ++catalogReads;
      if (command.find("host-semantic-key") != std::string::npos) ++keyReads;
    };
    return counted;
  }

  const SshdFixture& sshd_;
  SshSessionConnector inner_;
};

}  // namespace vessa::test
