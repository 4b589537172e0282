/*
 * Reads the inventory and detail providers against a fixture host whose home is a real directory.
 * A test writes files there, connects through handleOf() and then reads. The host's count of
 * started sessions shows whether a read went to the host or was answered from a kept scan.
 */
#include "state/agent_extensions/agent_extensions.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "../agent_cli/sshd_hosts_fixture.h"

namespace vessa {
namespace {

namespace fs = std::filesystem;

// Parent directories that already exist are fine, so several files can share a folder.
void writeUnder(const fs::path& home, const std::string& relative, const std::string& content) {
  fs::create_directories((home / relative).parent_path());
  std::ofstream(home / relative) << content;
}

class AgentExtensionsTest : public test::SshdHostsFixture {
 protected:
  std::optional<AgentExtensionInventory> inventory(const std::string& hostId, const std::string& project = "") {
    const auto provider = agentExtensionsProvider({hostId, project});
    std::optional<AgentExtensionInventory> value;
    {
      // The subscription holds the provider while its future is awaited. The inner scope ends it
      // before runUntilIdle(), so work set off by letting go is finished before the next read.
      auto keep = real_->listen(provider, [](const auto&, const auto&) {});
      value = await(real_->read(provider.future()), minutes(2));
    }
    runUntilIdle();
    return value;
  }
  std::optional<AgentExtensionDetail> detail(const std::string& hostId, const AgentExtensionItem& item) {
    const auto provider = agentExtensionDetailProvider({hostId, item});
    auto keep = real_->listen(provider, [](const auto&, const auto&) {});
    return await(real_->read(provider.future()), minutes(2));
  }
};

TEST_F(AgentExtensionsTest, a_complete_scan_is_kept_and_its_items_open_with_secrets_redacted) {
  auto& box = addHost("box");
  writeUnder(box.home(), ".agents/skills/alpha/SKILL.md", "# Alpha\nAPI_TOKEN=sekrit-value\n  sekrit-more\nDone.\n");
  writeUnder(box.home(), ".claude.json", R"({"mcpServers":{"fs":{"command":"npx","env":{"KEY":"sekrit-env"}}}})");
  // This gives the host its connection; without it both providers answer nullopt, as the last test
  // shows.
  handleOf("box");

  const auto first = inventory("box");
  ASSERT_TRUE(first);
  EXPECT_TRUE(first->complete);
  std::vector<std::string> names;
  for (const auto& item : first->items) names.push_back(item.name);
  // The order matters below, where items[0] is opened as the skill and items[1] as the server.
  EXPECT_EQ(names, (std::vector<std::string>{"alpha", "fs"}));

  const auto sessions = box.sessionsStarted();
  EXPECT_EQ(inventory("box"), first);
  EXPECT_EQ(box.sessionsStarted(), sessions) << "a second scan runs no command";

  const auto skill = detail("box", first->items[0]);
  ASSERT_TRUE(skill);
  // Redaction goes by line: the token's line and the indented line after it are each replaced, and
  // the rest stays.
  EXPECT_EQ(skill->body, "# Alpha\n[redacted]\n[redacted]\nDone.\n");
  const auto server = detail("box", first->items[1]);
  ASSERT_TRUE(server);
  // For env just the name KEY is listed, not its value.
  EXPECT_EQ(server->facts, (std::vector<AgentExtensionFact>{{"Transport", "stdio"}, {"Command", "npx"}, {"env", "KEY"}}));
  // Each planted value contains "sekrit", so one search covers them.
  EXPECT_EQ(server->body->find("sekrit"), std::string::npos);
}

TEST_F(AgentExtensionsTest, an_incomplete_scan_is_scanned_again) {
  auto& box = addHost("box");
  // Broken JSON marks the scan incomplete, yet the skill found elsewhere is still listed.
  writeUnder(box.home(), ".claude.json", "{ not json");
  writeUnder(box.home(), ".agents/skills/alpha/SKILL.md", "x");
  handleOf("box");

  const auto first = inventory("box");
  ASSERT_TRUE(first);
  EXPECT_FALSE(first->complete);
  EXPECT_EQ(first->items.size(), 1u);
  const auto sessions = box.sessionsStarted();
  EXPECT_EQ(inventory("box"), first);
  // The result is equal, but new sessions show that it was scanned afresh.
  EXPECT_GT(box.sessionsStarted(), sessions);
}

TEST_F(AgentExtensionsTest, a_host_without_a_connection_gives_nothing_and_is_not_connected) {
  auto& box = addHost("box");
  writeUnder(box.home(), ".agents/skills/alpha/SKILL.md", "x");
  EXPECT_EQ(inventory("box"), std::nullopt);
  // The item is built by hand, since there is no inventory to take one from.
  EXPECT_EQ(detail("box", {AgentExtensionKind::skill, "alpha", "~/.agents/skills/alpha", {}}), std::nullopt);
  EXPECT_EQ(box.sessionsStarted(), 0u);
  // Reading must not have created a connection as a side effect.
  EXPECT_EQ(real_->read(connectionManagerProvider)->peek("box"), nullptr);
}

}  // namespace
}  // namespace vessa
