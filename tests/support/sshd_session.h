#pragma once

#include <filesystem>
#include <memory>

#include "core/async/task.h"
#include "services/ssh/ssh_session_connector.h"
#include "support/loop_test.h"
#include "support/sshd_fixture.h"
#include "support/temp_dir.h"

namespace vessa::test {

// An SSH session to the fixture as its user, recording the host key on first
// use in files below `keys`. For the services suite, which links the client.
inline Task<std::shared_ptr<SshHandle>> connectToSshd(const SshdFixture& sshd, const std::filesystem::path& keys) {
  SshSessionConnector connector(HostKeyFiles{keys / "user_known_hosts", keys / "known_hosts"});
  co_return co_await connector.connect(sshd.hostConfig(), sshd.privateKey());
}

// A test with a private sshd and an open session to it, closed at the end;
// skipped where sshd is not installed. `dir_` is scratch space outside the
// session's home.
class SshdSessionTest : public LoopTest {
 protected:
  void SetUp() override {
    if (!SshdFixture::available()) GTEST_SKIP() << "sshd is not installed";
    sshd_ = std::make_unique<SshdFixture>();
    handle_ = run(connectToSshd(*sshd_, dir_.path()));
  }
  void TearDown() override {
    if (handle_) handle_->close();
  }

  TempDir dir_;
  std::unique_ptr<SshdFixture> sshd_;
  std::shared_ptr<SshHandle> handle_;
};

}  // namespace vessa::test
