/*
 * Opens terminal tabs over the real connection stack and checks when a tab appears relative to its
 * host's connection. An agent tab is listed at once and its controller receives the connection
 * later, or fails if none can be made. Attaching a tmux session works the other way round: it
 * waits for the connection first and adds a tab only on success. Tabs are looked up by an id that
 * begins with the host's id, so the same session name on two hosts gives two tabs.
 */
#include "state/terminal/session_opening_paths.h"

#include <gtest/gtest.h>

#include "domain/host_sessions/tmux_session_control.h"
#include "state/connection/connection_manager.h"
#include "state/terminal/open_tabs.h"
#include "state/terminal/terminal_session_controller.h"
#include "../connection/real_connections_fixture.h"

namespace vessa {
namespace {

// The tab list over the real connectors, a saved host reached through a
// private sshd on loopback.
class SessionOpeningTest : public test::RealConnectionsFixture {
 protected:
  void SetUp() override {
    RealConnectionsFixture::SetUp();
    // A skip in the base SetUp returns from that function alone, so this override has to stop by
    // itself.
    if (IsSkipped()) return;
    users_.add(AuthUser{"user-1"});
    sshd_ = std::make_unique<test::SshdFixture>();
    auto host = sshd_->hostConfig();
    // Set before the writes below, since the private key is stored under this id.
    host.id = "box";
    run(container_->read(keyStoreProvider)->write(host.id, sshd_->privateKey()));
    run(database()->upsertSshHost(host));
  }
  void TearDown() override {
    // Still null when the setup stopped early.
    if (real_) {
      for (const auto& tab : real_->read(tabsProvider)->tabs) tab->controller->dispose();
    }
    RealConnectionsFixture::TearDown();
    // The server goes last, after the controllers and the base fixture's connections have been
    // taken down.
    sshd_.reset();
  }

  static ProjectEntry project(std::string hostId) {
    return {.project = {.id = "p", .name = "app", .hostId = std::move(hostId), .path = "/w/app"}};
  }
  static AgentSessionRef agentSession(std::string id) {
    AgentSessionRef session;
    session.id = std::move(id);
    return session;
  }
  std::shared_ptr<const OpenTab> tab(const std::string& id) {
    for (const auto& each : real_->read(tabsProvider)->tabs) {
      if (each->id == id) return each;
    }
    // Null means no such tab, which a test can also assert as the wanted result.
    return nullptr;
  }

  std::unique_ptr<test::SshdFixture> sshd_;
};

TEST_F(SessionOpeningTest, an_agent_tab_opens_before_its_host_connection_exists_and_gets_it_when_it_does) {
  openAgentSessionTab(*real_, project("box"), std::string("vc-s1"), agentSession("s1"), {.select = false});
  const auto opened = tab("box/agent:claude:s1");
  ASSERT_NE(opened, nullptr) << "the tab exists in the same turn";
  // The loop has not been run since the tab was opened, so no connection can have been bound yet.
  EXPECT_EQ(opened->controller->connection(), nullptr);
  EXPECT_EQ(opened->controller->attachCommand().value(), attachExistingShellCommand("vc-s1"));

  ASSERT_TRUE(test::runUntilReal(loop(), [&] { return opened->controller->connection() != nullptr; }));
  // The tab shares the manager's connection for the host and does not make one of its own.
  EXPECT_EQ(opened->controller->connection(), real_->read(connectionManagerProvider)->peek("box"));

  openAgentSessionTab(*real_, project("box"), std::string("vc-s1"), agentSession("s1"), {.select = false});
  EXPECT_EQ(real_->read(tabsProvider)->tabs.size(), 1u) << "the same session keeps one tab";
}

TEST_F(SessionOpeningTest, a_host_that_cannot_be_reached_fails_only_its_own_tab) {
  openAgentSessionTab(*real_, project("box"), std::nullopt, agentSession("good"), {.select = false});
  openAgentSessionTab(*real_, project("unknown-host"), std::nullopt, agentSession("bad"), {.select = false});
  const auto good = tab("box/agent:claude:good");
  const auto bad = tab("unknown-host/agent:claude:bad");
  ASSERT_NE(good, nullptr);
  ASSERT_NE(bad, nullptr);
  ASSERT_TRUE(test::runUntilReal(loop(), [&] { return good->controller->connection() != nullptr; }));
  // An unknown host is given up only after the host list's wait.
  ASSERT_TRUE(runUntil([&] { return bad->controller->status().value() == TabStatus::failed; }));
  EXPECT_TRUE(bad->controller->error().value().has_value());
  // Checked after the other tab has failed, so a failure that spread would show here.
  EXPECT_NE(good->controller->status().value(), TabStatus::failed);
}

TEST_F(SessionOpeningTest, attaching_a_tmux_session_waits_for_the_connection_then_opens_its_tab) {
  run(attachSessionTab(*real_, "box", "p", "build", {.dir = "/tmp", .select = false}));
  const auto opened = tab("box/build");
  ASSERT_NE(opened, nullptr);
  EXPECT_NE(opened->controller->connection(), nullptr);

  // The failure goes to the caller, unlike an agent tab, which stays listed with a failed status.
  EXPECT_NE(failureOf(attachSessionTab(*real_, "unknown-host", "p", "build", {.select = false})), nullptr);
  EXPECT_EQ(tab("unknown-host/build"), nullptr) << "no tab without a connection";
}

}  // namespace
}  // namespace vessa
