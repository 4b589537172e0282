/*
 * Checks how the live-editing configuration follows from a host id, the VESSA_SYNC_URL variable
 * and the client's session. Each test calls config(), which listens to the provider for one host
 * and path, runs the loop in real time until its future completes and returns the optional result.
 * The signed-in client is created in extraOverrides() against a backend process the fixture owns.
 * The two environment variables belong to the whole process, so SetUp() clears them before the
 * provider container is used.
 */
#include <gtest/gtest.h>

#include <cstdlib>
#include <optional>
#include <string>

#include "config/backend_client/supabase_runtime.h"
#include "state/backend_client/backend_client_provider.h"
#include "state/markdown_editor/markdown_collab.h"
#include "support/backend_process.h"
#include "support/real_time_run.h"
#include "support/signed_in_client.h"
#include "test_paths.h"
#include "../projects/projects_fixture.h"

namespace vessa {
namespace {

// The live-editing configuration over the real host list and a client
// signed in at the local backend.
class MarkdownCollabConfigTest : public test::ProjectsTest<> {
 protected:
  void SetUp() override {
    ::unsetenv("VESSA_SYNC_URL");
    ::unsetenv("VESSA_BACKEND_URL");
    // Must run before the next line, which dereferences client_: extraOverrides() is where that
    // pointer gets its value.
    ProjectsTest::SetUp();
    users_.add(AuthUser{client_->currentSession()->userId});
  }
  void TearDown() override {
    ProjectsTest::TearDown();
    ::unsetenv("VESSA_SYNC_URL");
  }
  std::vector<ProviderOverride> extraOverrides() override {
    client_ = test::backendClientOf(driver_, backend_, "config@example.org");
    return {backendClientProvider.overrideWithValue(
        std::shared_ptr<SupabaseRuntime>(SupabaseRuntime::startedWith(client_)))};
  }
  std::optional<MarkdownCollabConfig> config(const std::string& hostId, const std::string& path) {
    const auto provider = markdownCollabConfigProvider(MarkdownCollabKey{hostId, path});
    // Keeps a listener on the provider while the loop runs, so the pending computation has a
    // subscriber until the future completes.
    auto kept = container_->listen(provider, [](const auto&, const auto&) {});
    auto future = container_->read(provider.future());
    EXPECT_TRUE(test::runUntilRealTime(loop(), clock(), [&] { return future.isCompleted(); }));
    return future.value();
  }
  AccountHost thisComputerAsHost() {
    AccountHost machine;
    machine.id = installationId();
    machine.name = "this computer";
    machine.canHost = true;
    return machine;
  }

  // Declared before client_, so the fixture drops its reference to the client before the backend
  // process object is destroyed.
  test::BackendProcess backend_{VESSA_BACKEND_BINARY};
  std::shared_ptr<SupabaseClient> client_;
};

TEST_F(MarkdownCollabConfigTest, this_computer_is_its_installation_once_the_account_lists_it_as_a_host) {
  const HostConfig local = localHost();
  const auto alone = config(local.id, "/notes.md");
  ASSERT_TRUE(alone.has_value());
  EXPECT_EQ(alone->hostKey, local.username + "@" + local.address + ":" + std::to_string(local.port))
      << "not yet an account host: its login and address";
  EXPECT_EQ(alone->syncBaseUrl, "ws://127.0.0.1:54321/doc");
  EXPECT_EQ(alone->accessToken, client_->currentSession()->accessToken);
  EXPECT_EQ(alone->userLabel, "Linux");

  machines_.add({thisComputerAsHost()});
  runUntilIdle();
  // A new path makes a new provider key, so this result cannot be the one computed for /notes.md.
  const auto listed = config(local.id, "/other.md");
  ASSERT_TRUE(listed.has_value());
  EXPECT_EQ(listed->hostKey, installationId()) << "the id the account's other devices reach it by";
}

TEST_F(MarkdownCollabConfigTest, none_for_an_unknown_host_an_untrusted_service_or_no_session) {
  EXPECT_EQ(config("no-such-host", "/notes.md"), std::nullopt);
  ::setenv("VESSA_SYNC_URL", "ws://sync.example.com/doc", 1);
  EXPECT_EQ(config(localHost().id, "/a.md"), std::nullopt) << "the token would travel in the clear";
  ::setenv("VESSA_SYNC_URL", "wss://sync.example.com/doc", 1);
  const auto trusted = config(localHost().id, "/b.md");
  ASSERT_TRUE(trusted.has_value());
  EXPECT_EQ(trusted->syncBaseUrl, "wss://sync.example.com/doc");
  run(client_->signOut());
  EXPECT_EQ(config(localHost().id, "/c.md"), std::nullopt) << "signed out, the file is edited alone";
}

}  // namespace
}  // namespace vessa
