#pragma once

#include <optional>

#include "core/providers/provider_container.h"
#include "services/local_host/local_login_environment.h"
#include "state/connection/connection_manager.h"
#include "support/sshd_fixture.h"
#include "connection_fixture.h"

namespace vessa::test {

// The registry with its real connectors in a second container: this
// computer through the local handle, saved hosts through SSH. Locally the
// test's directory is HOME, so the login shell reads none of the user's
// start files; the sshd fixture has a temporary home of its own.
class RealConnectionsFixture : public ConnectionFixture {
 protected:
  void SetUp() override {
    if (!SshdFixture::available()) GTEST_SKIP() << "sshd is not installed";
    ConnectionFixture::SetUp();
    home_.set("HOME", directory_.path().string());
    // A login environment captured earlier in the process holds the old HOME.
    LocalLoginEnvironment::shared().forget();
    // The real connectors, over the test's in-memory ones.
    real_.emplace(realConnectorOverrides());
  }
  void TearDown() override {
    if (real_) {
      real_->read(connectionManagerProvider)->disposeAll();
      real_.reset();
    }
    if (container_) ConnectionFixture::TearDown();
    LocalLoginEnvironment::shared().forget();
  }

  ScopedEnvironment home_;
  std::optional<ProviderContainer> real_;
};

}  // namespace vessa::test
