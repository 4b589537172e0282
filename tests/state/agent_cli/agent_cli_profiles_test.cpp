#include "state/agent_cli/agent_cli_profiles.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "support/file_helpers.h"
#include "sshd_hosts_fixture.h"

namespace vessa {
namespace {

namespace fs = std::filesystem;

class AgentCliProfilesTest : public test::SshdHostsFixture {
 protected:
  std::vector<AgentCliProfile> profilesOf(const std::string& hostId) {
    return await(real_->read(agentCliProfilesProvider(hostId).future()));
  }
  std::optional<std::string> save(const std::string& hostId, std::vector<AgentCliProfile> profiles) {
    return await(writeAgentCliProfiles(*real_, hostId, std::move(profiles)).start());
  }
  static void writeManifest(const test::SshdFixture& sshd, const std::string& text) {
    fs::create_directories(sshd.home() / ".vessalink");
    std::ofstream(sshd.home() / ".vessalink/agent_profiles.json") << text;
  }
};

TEST_F(AgentCliProfilesTest, a_save_replaces_the_manifest_and_every_reader_sees_it) {
  auto& sshd = addHost("box");
  EXPECT_TRUE(profilesOf("box").empty());

  EXPECT_EQ(save("box", {{"p2", AgentCliKind::codex, "Team", "/h/codex-team", true},
                         {"p1", AgentCliKind::claude, " Work ", "/h/claude-work", true},
                         {"p3", AgentCliKind::claude, "work", "/h/claude-other", false}}),
            std::nullopt);
  const std::vector<AgentCliProfile> saved = {{"p1", AgentCliKind::claude, "Work", "/h/claude-work", true},
                                              {"p2", AgentCliKind::codex, "Team", "/h/codex-team", true}};
  EXPECT_EQ(test::readWholeFile(sshd.home() / ".vessalink/agent_profiles.json"),
            encodeAgentCliProfilesManifest(saved));
  EXPECT_EQ(profilesOf("box"), saved) << "the cached list was not read again after the save";
}

TEST_F(AgentCliProfilesTest, an_unreachable_host_has_no_profiles_and_cannot_be_saved) {
  addHost("stopped").stop();
  for (const char* hostId : {"stopped", "never-configured"}) {
    SCOPED_TRACE(hostId);
    EXPECT_TRUE(profilesOf(hostId).empty());
    EXPECT_EQ(save(hostId, {{"p1", AgentCliKind::pi, "Home", "/h/pi", true}}), "not connected");
  }
}

TEST_F(AgentCliProfilesTest, a_refused_save_answers_its_reason_and_leaves_the_host_alone) {
  auto& sshd = addHost("box");
  fs::create_directories(sshd.home() / ".vessalink");
  { std::ofstream(directory_ / "elsewhere.json") << "mine"; }
  fs::create_symlink(directory_ / "elsewhere.json", sshd.home() / ".vessalink/agent_profiles.json");
  auto reason = save("box", {{"p1", AgentCliKind::claude, "Work", "/h/c", true}});
  ASSERT_TRUE(reason.has_value());
  EXPECT_NE(reason->find("symbolic link"), std::string::npos) << *reason;
  EXPECT_EQ(test::readWholeFile(directory_ / "elsewhere.json"), "mine");
}

TEST_F(AgentCliProfilesTest, a_host_that_comes_back_is_read_again) {
  auto& sshd = addHost("box");
  auto keep = real_->listen(agentCliProfilesProvider("box"), [](const auto&, const auto&) {});
  EXPECT_TRUE(profilesOf("box").empty());
  const std::vector<AgentCliProfile> edited = {{"p9", AgentCliKind::omp, "Lab", "/h/omp", true}};
  writeManifest(sshd, encodeAgentCliProfilesManifest(edited));
  EXPECT_TRUE(profilesOf("box").empty()) << "read again without a reconnection";

  auto connection = real_->read(connectionManagerProvider)->peek("box");
  ASSERT_NE(connection, nullptr);
  sshd.stop();
  ASSERT_TRUE(test::runUntilReal(loop(), [&] { return connection->currentState().phase != ConnPhase::connected; }));
  sshd.restart();
  connection->retryNow();
  EXPECT_TRUE(runUntil([&] {
    const auto* value = real_->read(agentCliProfilesProvider("box")).valueOrNull();
    return value != nullptr && *value == edited;
  }, minutes(5)));
}

}  // namespace
}  // namespace vessa
