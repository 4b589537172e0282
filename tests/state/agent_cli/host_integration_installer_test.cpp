/*
 * Drives HostIntegrationInstaller with fake load and install operations and counts what it starts.
 * The fixture's install coroutines record their call first and then wait on one shared gate, so a
 * test can look at the calls while the installs are still pending. Completing the gate lets
 * waiting and later installs finish, and failing it makes them throw. The tests use this to check
 * which requests join a running install, which are skipped because their key is installed, and
 * which install again.
 */
#include "state/agent_cli/host_integration_installer.h"

#include <gtest/gtest.h>

#include <vector>

#include "core/async/future.h"
#include "support/loop_test.h"

namespace vessa {
namespace {

// Installs that wait until the test lets them finish, recording their calls.
class HostIntegrationInstallerTest : public test::LoopTest {
 protected:
  struct Call {
    std::string kind;
    std::string hostId;
    bool onboarding = false;
    std::optional<std::string> home;
  };

  HostIntegrationInstallerTest() {
    HostIntegrationInstaller::Operations operations;
    // The name is taken by value so that it lives in the coroutine frame. The count goes up when a
    // load runs, not when it is requested, so loads_ shows whether a loaded asset is reused.
    auto load = [this](std::string name) -> Task<std::string> {
      ++loads_;
      co_return name;
    };
    operations.loadSessionHook = [load] { return load("claude"); };
    operations.loadCodexSessionHook = [load] { return load("codex"); };
    operations.loadCodexTrustHook = [load] { return load("trust"); };
    operations.loadAntigravitySessionHook = [load] { return load("agy"); };
    operations.installClaudeHostIntegration = [this](HookHost host, std::string, bool onboarding,
                                                     std::optional<std::string> home) -> Task<void> {
      calls_.push_back({"claude", host.hostId, onboarding, home});
      co_await gate_.future();
    };
    operations.installCodexSessionHookOnHost = [this](HookHost host, std::string, std::string,
                                                      std::optional<std::string> home) -> Task<bool> {
      calls_.push_back({"codex", host.hostId, false, home});
      co_await gate_.future();
      // Read after the gate opens, so a test can still change the answer while the install waits.
      // False stands for a host without the codex CLI.
      co_return codexPresent_;
    };
    operations.installAntigravitySessionHookOnHost = [this](HookHost host, std::string) -> Task<bool> {
      // The fields left out keep their defaults: onboarding is false and home is empty.
      calls_.push_back({"antigravity", host.hostId});
      co_await gate_.future();
      co_return true;
    };
    installer_ = std::make_shared<HostIntegrationInstaller>(std::move(operations));
  }

  std::size_t callsOf(const std::string& kind) const {
    return static_cast<std::size_t>(
        std::count_if(calls_.begin(), calls_.end(), [&](const Call& call) { return call.kind == kind; }));
  }

  // What a connection change starts, side by side.
  std::vector<Future<void>> connectionChange(const std::string& hostId) {
    // The three tasks are started before any is awaited. Awaiting one here would block on the
    // closed gate.
    return {installer_->ensure(hostId, nullptr).start(), installer_->ensureCodex(hostId, nullptr).start(),
            installer_->ensureAntigravity(hostId, nullptr).start()};
  }

  // Once completed it stays completed, so installs started later pass straight through.
  Completer<void> gate_;
  bool codexPresent_ = true;
  int loads_ = 0;
  std::vector<Call> calls_;
  std::shared_ptr<HostIntegrationInstaller> installer_;
};

TEST_F(HostIntegrationInstallerTest, two_connection_changes_start_one_install_per_kind) {
  auto first = connectionChange("h1");
  auto second = connectionChange("h1");
  runUntilIdle();
  // Six requests are pending here, but the second one of each kind has joined the first, so three
  // calls are recorded.
  EXPECT_EQ(callsOf("claude"), 1u);
  EXPECT_EQ(callsOf("codex"), 1u);
  EXPECT_EQ(callsOf("antigravity"), 1u);
  gate_.complete();
  for (auto& future : first) await(future);
  for (auto& future : second) await(future);
  for (auto& future : connectionChange("h1")) await(future);
  EXPECT_EQ(calls_.size(), 3u) << "an installed key was installed again";
  // The four are the Claude hook, the Codex hook, the Codex trust hook and the Antigravity hook.
  // Loading per request instead would give more.
  EXPECT_EQ(loads_, 4) << "each asset is loaded once";
  // The installed mark belongs to a host: h2 adds three calls of its own to the three of h1.
  for (auto& future : connectionChange("h2")) await(future);
  EXPECT_EQ(calls_.size(), 6u);
}

TEST_F(HostIntegrationInstallerTest, onboarding_installs_again_once) {
  auto plain = installer_->ensure("h", nullptr).start();
  auto withOnboarding = installer_->ensure("h", nullptr, true).start();
  runUntilIdle();
  // The onboarding request neither starts beside the plain install nor counts as done by it. It
  // waits, and then installs itself as the second call.
  ASSERT_EQ(calls_.size(), 1u);
  gate_.complete();
  await(plain);
  await(withOnboarding);
  ASSERT_EQ(calls_.size(), 2u) << "the caller asking for onboarding did not install after the plain one";
  EXPECT_TRUE(calls_[1].onboarding);
  await(installer_->ensure("h", nullptr, true).start());
  // The default home spelled out, with spaces around it, has the same key as no home at all, and
  // an install with onboarding also covers a plain request. The count therefore stays at two.
  await(installer_->ensure("h", nullptr, false, " $HOME/.claude ").start());
  EXPECT_EQ(calls_.size(), 2u);

  installer_->forgetClaude("h");
  await(installer_->ensure("h", nullptr).start());
  EXPECT_EQ(calls_.size(), 3u);
}

TEST_F(HostIntegrationInstallerTest, codex_homes_share_keys_and_a_missing_cli_is_checked_again) {
  gate_.complete();
  codexPresent_ = false;
  await(installer_->ensureCodex("h", nullptr).start());
  await(installer_->ensureCodex("h", nullptr).start());
  EXPECT_EQ(callsOf("codex"), 2u) << "a host without codex was marked installed";

  codexPresent_ = true;
  // After the two calls above, "/p/x" makes the third and " /p/x " shares its key. The blank home
  // means the default one and makes the fourth, which "$HOME/.codex" below then shares.
  for (const char* home : {"/p/x", " /p/x ", "  "}) await(installer_->ensureCodex("h", nullptr, home).start());
  await(installer_->ensureCodex("h", nullptr, "$HOME/.codex").start());
  EXPECT_EQ(callsOf("codex"), 4u);
}

TEST_F(HostIntegrationInstallerTest, a_failed_install_reaches_every_waiter_and_is_tried_again) {
  auto first = installer_->ensure("h", nullptr).start();
  auto joined = installer_->ensure("h", nullptr).start();
  runUntilIdle();
  gate_.completeError(std::make_exception_ptr(StateError("host went away")));
  auto expectFailure = [this](Future<void> future) {
    auto failure = failureOf(future);
    EXPECT_NE(errorAs<StateError>(failure), nullptr) << describeError(failure);
  };
  expectFailure(first);
  expectFailure(joined);
  // The failure left no installed mark, so this request calls the install again. The gate still
  // holds the error, so it fails too and the count becomes two.
  expectFailure(installer_->ensure("h", nullptr).start());
  EXPECT_EQ(callsOf("claude"), 2u);
}

}  // namespace
}  // namespace vessa
