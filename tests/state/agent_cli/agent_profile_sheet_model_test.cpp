#include "state/agent_cli/agent_profile_sheet_model.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>

#include "l10n/gen/app_localizations.h"
#include "sshd_hosts_fixture.h"
#include "state/agent_cli/agent_cli_profiles.h"
#include "support/file_helpers.h"
#include "support/english_texts.h"

namespace vessa {
namespace {

namespace fs = std::filesystem;

const std::vector<AgentCliProfile> listed = {
    {"c1", AgentCliKind::claude, "Work", "/h/.vessalink/profiles/claude-work", true},
    {"x1", AgentCliKind::codex, "Team", "/h/.vessalink/profiles/codex-team", true},
    {"c2", AgentCliKind::claude, "Home", "/h/.vessalink/profiles/claude-home", false},
};

TEST(AgentProfileSheetRules, segments_are_default_the_agent_s_profiles_then_the_add_field) {
  const std::vector<AgentProfileSegmentItem> expected = {
      {"", "Default"}, {"c1", "Work"}, {"c2", "Home"}, {kAddProfileSegmentValue, ""}};
  EXPECT_EQ(agentProfileSegments(listed, AgentCliKind::claude, "Default"), expected);
  EXPECT_EQ(kAddProfileSegmentValue.size(), 12u) << "NUL and add-profile";
  EXPECT_EQ(kAddProfileSegmentValue.front(), '\0');
}

TEST(AgentProfileSheetRules, a_current_id_of_no_listed_profile_of_the_agent_selects_the_default) {
  const std::tuple<AgentCliKind, std::string, std::string> cases[] = {
      {AgentCliKind::claude, "c2", "c2"},
      {AgentCliKind::claude, "gone", ""},
      {AgentCliKind::claude, "x1", ""},  // another agent's profile
      {AgentCliKind::codex, "", ""},
  };
  for (const auto& [kind, current, selected] : cases) {
    EXPECT_EQ(agentProfileSelection(listed, kind, current), selected) << current;
  }
}

TEST(AgentProfileSheetRules, default_in_any_case_and_the_agent_s_own_labels_are_taken) {
  const std::tuple<AgentCliKind, std::string, std::string, bool> cases[] = {
      {AgentCliKind::claude, "default", "Default", true},
      {AgentCliKind::claude, "  DEFAULT ", "Default", true},
      {AgentCliKind::claude, "Standard", "Standard", true},  // the catalogue's word in another language
      {AgentCliKind::claude, "standard ", " Standard", true},
      {AgentCliKind::claude, "Defaults", "Default", false},
      {AgentCliKind::claude, "work", "Default", true},
      {AgentCliKind::claude, "Team", "Default", false},  // a Codex label does not block Claude
      {AgentCliKind::codex, "Work", "Default", false},
      {AgentCliKind::claude, "   ", "Default", false},
      {AgentCliKind::claude, "", "Default", false},
  };
  for (const auto& [kind, label, defaultLabel, taken] : cases) {
    EXPECT_EQ(agentProfileSheetLabelTaken(listed, kind, label, defaultLabel), taken) << "'" << label << "'";
  }
}

TEST(AgentProfileSheetRules, the_field_width_follows_its_text_within_bounds) {
  const std::pair<double, double> cases[] = {{0, 8}, {5, 8}, {6, 8}, {40, 42}, {238, 240}, {500, 240}};
  for (const auto& [measured, width] : cases) EXPECT_EQ(agentProfileFieldWidth(measured), width) << measured;
}

TEST(AgentProfileSheetRules, a_new_profile_is_the_agent_s_default_only_when_it_has_none) {
  const auto claude = newAgentCliProfile(listed, AgentCliKind::claude, " Work ", "/h", "n1");
  EXPECT_EQ(claude, (AgentCliProfile{"n1", AgentCliKind::claude, "Work", "/h/.vessalink/profiles/claude-work-2", false}))
      << "the home is unique on the host";
  const auto pi = newAgentCliProfile(listed, AgentCliKind::pi, "Work", "/h/", "n2");
  EXPECT_EQ(pi, (AgentCliProfile{"n2", AgentCliKind::pi, "Work", "/h/.vessalink/profiles/pi-work", true}));
}

class AgentProfileSheetModelTest : public test::SshdHostsFixture {
 protected:
  std::unique_ptr<AgentProfileSheetModel> modelFor(const std::string& hostId, AgentCliKind kind) {
    auto model = std::make_unique<AgentProfileSheetModel>(*real_, hostId, kind, test::english);
    EXPECT_TRUE(runUntil([&] { return !real_->read(agentCliProfilesProvider(hostId)).isLoading(); }, minutes(2)));
    return model;
  }
  std::optional<AgentCliProfile> add(AgentProfileSheetModel& model, std::string label) {
    model.setLabel(std::move(label));
    return await(model.add([] { return true; }).start(), minutes(2));
  }
  static unsigned modeOf(const fs::path& path) {
    struct stat status {};
    EXPECT_EQ(::stat(path.c_str(), &status), 0) << path;
    return status.st_mode & 0777;
  }
};

TEST_F(AgentProfileSheetModelTest, the_first_profile_of_an_agent_is_its_default_in_a_private_manifest) {
  auto& sshd = addHost("box");
  const std::string home = sshd.home().string();
  auto model = modelFor("box", AgentCliKind::claude);

  const auto first = add(*model, "Work");
  ASSERT_TRUE(first.has_value()) << model->errorLine().value_or("");
  EXPECT_TRUE(first->isDefault);
  EXPECT_EQ(first->configHome, home + "/.vessalink/profiles/claude-work");
  EXPECT_EQ(first->id.size(), 36u);
  EXPECT_EQ(modeOf(sshd.home() / ".vessalink"), 0700u);
  EXPECT_EQ(modeOf(sshd.home() / ".vessalink/agent_profiles.json"), 0600u);

  model = modelFor("box", AgentCliKind::claude);
  ASSERT_EQ(model->profiles(), std::vector<AgentCliProfile>{*first}) << "the save had every reader read again";
  const auto second = add(*model, "Private");
  ASSERT_TRUE(second.has_value());
  EXPECT_FALSE(second->isDefault);
  auto codex = modelFor("box", AgentCliKind::codex);
  const auto other = add(*codex, "work");
  ASSERT_TRUE(other.has_value()) << "a Claude label does not block Codex";
  EXPECT_TRUE(other->isDefault);

  const auto saved = parseAgentCliProfilesManifest(test::readWholeFile(sshd.home() / ".vessalink/agent_profiles.json"));
  EXPECT_EQ(saved, parseAgentCliProfilesManifest(encodeAgentCliProfilesManifest({*first, *second, *other})))
      << "each add kept the profiles before it";
}

TEST_F(AgentProfileSheetModelTest, a_taken_label_is_refused_before_the_host_is_asked) {
  addHost("box");
  auto model = modelFor("box", AgentCliKind::claude);
  model->setLabel(" DeFault ");
  EXPECT_FALSE(model->canAdd());
  EXPECT_EQ(model->errorLine(), "That label is already used for this agent.");
  EXPECT_EQ(await(model->add([] { return true; }).start()), std::nullopt);
  EXPECT_FALSE(model->busy());
  model->setLabel("Work");
  EXPECT_TRUE(model->canAdd());
  EXPECT_EQ(model->errorLine(), std::nullopt) << "typing clears the error";
}

TEST_F(AgentProfileSheetModelTest, a_refused_save_names_its_reason_and_keeps_the_label_for_another_try) {
  auto& sshd = addHost("box");
  fs::create_directories(sshd.home() / ".vessalink");
  fs::create_symlink(sshd.home() / "elsewhere.json", sshd.home() / ".vessalink/agent_profiles.json");
  auto model = modelFor("box", AgentCliKind::claude);
  EXPECT_EQ(add(*model, "Work"), std::nullopt);
  const auto line = model->errorLine().value_or("");
  EXPECT_TRUE(line.starts_with("Could not save profiles: ")) << line;
  EXPECT_NE(line.find("symbolic link"), std::string::npos) << line;
  EXPECT_FALSE(model->busy());
  EXPECT_EQ(model->label(), "Work");
  EXPECT_TRUE(model->canAdd());
  EXPECT_FALSE(fs::exists(sshd.home() / "elsewhere.json")) << "nothing written through the link";
}

TEST_F(AgentProfileSheetModelTest, an_unreachable_host_asks_to_connect_first_and_keeps_the_label) {
  addHost("down").stop();
  auto model = modelFor("down", AgentCliKind::codex);
  EXPECT_EQ(add(*model, "Work"), std::nullopt);
  EXPECT_EQ(model->errorLine(), "Connect to this computer first.");
  EXPECT_FALSE(model->busy());
  EXPECT_EQ(model->label(), "Work");
  EXPECT_TRUE(model->canAdd()) << "the user can try again";
}

}  // namespace
}  // namespace vessa
