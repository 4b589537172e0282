#pragma once

#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "services/local_host/local_login_environment.h"
#include "services/local_host/local_pty_connector.h"
#include "services/ssh/ssh_session_connector.h"
#include "support/loop_test.h"
#include "support/sshd_fixture.h"
#include "support/temp_dir.h"
#include "support/tmux_fixture.h"

namespace vessa::test {

// How a tmux test reaches its host: this computer through the local handle,
// or the sshd fixture on loopback through an SSH session.
enum class TmuxHostRoute { local, sshd };

inline std::string routeName(const ::testing::TestParamInfo<TmuxHostRoute>& info) {
  return info.param == TmuxHostRoute::local ? "local" : "sshd";
}

// A private tmux server and a handle to the host it runs on, the same
// server either way; parameterised so one test body runs over both routes:
//
//   class MyTest : public TmuxHostTest {};
//   TEST_P(MyTest, ...) { run(handle().run(...)); tmux().capturePane(...); }
//   INSTANTIATE_TEST_SUITE_P(Routes, MyTest, tmuxHostRoutes(), routeName);
//
// Skips when tmux (or, over sshd, sshd) is not installed.
class TmuxHostTest : public LoopTest, public ::testing::WithParamInterface<TmuxHostRoute> {
 protected:
  void SetUp() override {
    if (!TmuxFixture::available()) GTEST_SKIP() << "tmux is not installed";
    if (GetParam() == TmuxHostRoute::local) {
      tmux_ = std::make_unique<TmuxFixture>(TmuxFixtureOptions{.exportToProcess = true});
      LocalLoginEnvironment::shared().forget();
      handle_ = openLocalHandle();
      return;
    }
    if (!SshdFixture::available()) GTEST_SKIP() << "sshd is not installed";
    tmux_ = std::make_unique<TmuxFixture>();
    sshd_ = std::make_unique<SshdFixture>(SshdOptions{.sessionHome = tmux_->home(), .tmuxTmpDir = tmux_->tmuxTmpDir()});
    SshSessionConnector connector(HostKeyFiles{keys_ / "user_known_hosts", keys_ / "known_hosts"});
    handle_ = run(connector.connect(sshd_->hostConfig(), sshd_->privateKey()));
  }

  void TearDown() override {
    if (handle_) handle_->close();
    handle_.reset();
    sshd_.reset();
    tmux_.reset();
    LocalLoginEnvironment::shared().forget();
  }

  SshHandle& handle() { return *handle_; }
  std::shared_ptr<SshHandle> sharedHandle() { return handle_; }
  // The SSH session handle, for duplex execs; null on the local route.
  std::shared_ptr<SshSessionHandle> sessionHandle() { return std::dynamic_pointer_cast<SshSessionHandle>(handle_); }
  TmuxFixture& tmux() { return *tmux_; }
  // HOME of the host's commands.
  const std::filesystem::path& home() { return tmux_->home(); }

 private:
  TempDir keys_;
  std::unique_ptr<TmuxFixture> tmux_;
  std::unique_ptr<SshdFixture> sshd_;
  std::shared_ptr<SshHandle> handle_;
};

inline auto tmuxHostRoutes() { return ::testing::Values(TmuxHostRoute::local, TmuxHostRoute::sshd); }

}  // namespace vessa::test
