#include "state/backend_client/backend_client_provider.h"

#include <glib.h>
#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "config/backend_client/backend_client.h"
#include "core/text/json.h"
#include "core/providers/provider_container.h"
#include "support/backend_process.h"
#include "support/loop_test.h"
#include "support/private_keyring.h"
#include "support/temp_dir.h"
#include "support/temp_paths.h"
#include "test_paths.h"

namespace vessa {
namespace {

// The client each container builds from the environment. The process reads
// the backend settings once, so the suite's tests share one backend and home.
class BackendClientProviderTest : public test::LoopTest {
 protected:
  static void SetUpTestSuite() {
    // HTTP reads the proxy settings through dconf over the keyring's bus,
    // which goes at the end of the test and would take the process with it.
    g_setenv("GSETTINGS_BACKEND", "memory", TRUE);
    backend_ = new test::BackendProcess(VESSA_BACKEND_BINARY);
    home_ = new test::TempDir();
    environment_ = new test::ScopedEnvironment();
    environment_->set("HOME", home_->path().string());
    environment_->set("XDG_DATA_HOME", (*home_ / "data").string());
    environment_->set("XDG_CONFIG_HOME", (*home_ / "config").string());
    environment_->set("VESSA_BACKEND_URL", backend_->url());
    environment_->set("VESSA_BACKEND_PROXY_URL", backend_->proxyUrl());
    environment_->set("VESSA_PUBLISHABLE_KEY", backend_->publishableKey());
  }
  static void TearDownTestSuite() {
    delete environment_;
    delete home_;
    delete backend_;
  }
  void TearDown() override {
    next_.reset();
    first_.reset();
  }

  // One run of the application: its own container over the directories of `run`.
  ProviderContainer& start(std::optional<ProviderContainer>& container, const test::TempDir& run) {
    return container.emplace(std::vector<ProviderOverride>{test::pathsInsideOverride(run)});
  }

  static test::BackendProcess* backend_;
  static test::TempDir* home_;
  static test::ScopedEnvironment* environment_;
  test::TempDir run_;
  std::optional<ProviderContainer> first_;
  std::optional<ProviderContainer> next_;
};

test::BackendProcess* BackendClientProviderTest::backend_ = nullptr;
test::TempDir* BackendClientProviderTest::home_ = nullptr;
test::ScopedEnvironment* BackendClientProviderTest::environment_ = nullptr;

TEST_F(BackendClientProviderTest, a_read_starts_nothing_and_the_next_run_restores_the_sign_in_of_this_one) {
  test::PrivateKeyring keyring;
  // Tokens expire by the backend's clock, the real one.
  matchRealWallClock();

  auto runtime = start(first_, run_).read(backendClientProvider);
  runUntilIdle();
  EXPECT_EQ(runtime->clientOrNull(), nullptr) << "the application starts the client itself, at launch";
  EXPECT_FALSE(runtime->ready().isCompleted());
  EXPECT_EQ(first_->read(backendClientProvider), runtime) << "one start-up per container";

  runtime->start();
  auto client = await(runtime->ready());
  await(runtime->authRestored());
  EXPECT_EQ(client->currentSession(), std::nullopt);
  const std::string email = "provider-restore@example.com";
  run(client->signInWithOtp(email, true));
  const AuthSession signedIn = run(client->verifyOtp(email, backend_->lastCode(email)));

  auto nextRuntime = start(next_, run_).read(backendClientProvider);
  EXPECT_NE(nextRuntime, runtime) << "a container of its own starts a client of its own";
  nextRuntime->start();
  auto restored = await(nextRuntime->ready());
  await(nextRuntime->authRestored());
  ASSERT_TRUE(restored->currentSession().has_value());
  EXPECT_EQ(restored->currentSession()->userId, signedIn.userId);
  EXPECT_TRUE(run(restored->rpc("get_server_time", Json())).is_string()) << "the environment's backend answers";
}

}  // namespace
}  // namespace vessa
