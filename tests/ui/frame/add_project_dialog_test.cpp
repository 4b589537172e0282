#include "ui/frame/add_project_dialog.h"

#include <unistd.h>

#include <filesystem>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "domain/files/project_folder_choice.h"
#include "state/connection/connection_manager.h"
#include "state/projects/projects_provider.h"
#include "support/local_agent_home.h"
#include "ui/files/project_folder_picker.h"
#include "ui/frame_bars/project_host_chips.h"
#include "frame_overlay_fixture.h"

namespace vessa {
namespace {

namespace fs = std::filesystem;

// The whole flow through the frame's real overlay: the dialog, its host
// chips and the folder picker over this computer's own shell, in a home of
// the test's own; a second saved host that never answers.
class AddProjectDialogTest : public test::FrameOverlayFixture {
 protected:
  // Only what the flow starts runs on this computer.
  std::vector<ProviderOverride> extraOverrides() override {
    return {hostIntegrationHooksProvider.overrideWithValue(std::make_shared<const HostIntegrationHooks>())};
  }
  void SetUp() override {
    home_ = fs::temp_directory_path() / ("add-project-home-" + std::to_string(::getpid()));
    fs::remove_all(home_);
    fs::create_directories(home_ / "app" / "src");
    fs::create_directories(home_ / "it's \"x\" y");
    localHome_.emplace(home_);
    FrameOverlayFixture::SetUp();
    if (IsSkipped()) return;
    signIn();
    run(database().upsertSshHost(
        HostConfig{.id = "box", .name = "Build box", .address = "127.0.0.1", .port = 1, .username = "me"}));
    keep_.push_back(container_->listen(hostsProvider, [](const auto&, const auto&) {}));
    ASSERT_TRUE(runUntil([&] {
      const auto* hosts = container_->read(hostsProvider).valueOrNull();
      return hosts != nullptr && hosts->size() == 2;
    }));
    flow_ = ui::makeFrameAddProjectFlow(*context_, [] { return true; });
  }
  void TearDown() override {
    keep_.clear();
    FrameOverlayFixture::TearDown();
    localHome_.reset();
    fs::remove_all(home_);
  }

  // The top panel's buttons that show, host chips apart.
  std::vector<std::string> actions() {
    std::vector<std::string> names;
    for (auto* button : descendants<Gtk::Button>(overlay_->topPanel())) {
      if (dynamic_cast<ui::ProjectHostChip*>(button) == nullptr && button->is_visible()) {
        names.push_back(nameOf(*button));
      }
    }
    return names;
  }
  ui::ProjectHostChip* chip(int index) {
    return descendants<ui::ProjectHostChip>(overlay_->topPanel()).at(static_cast<std::size_t>(index));
  }
  ui::ProjectFolderPickerPane* picker() {
    auto found = descendants<ui::ProjectFolderPickerPane>(overlay_->topPanel());
    return found.empty() ? nullptr : found.front();
  }
  // Waits for the picker on top to have listed `path`.
  bool pickerAt(const fs::path& path) {
    return pumpUntil([&] {
      auto* pane = picker();
      if (pane == nullptr || pane->picker().path() != path.string()) return false;
      auto& list = pane->list();
      return list.model().scope().path == path.string() && !list.model().state().isLoading() &&
             list.view().body != LevelListBody::spinner;
    });
  }
  // The picker's folder rows, then its bar's buttons in order.
  std::pair<std::set<std::string>, std::vector<std::string>> pickerActions() {
    auto names = actions();
    const auto barStart = names.size() >= kPickerBar.size() ? names.size() - kPickerBar.size() : 0;
    return {std::set<std::string>(names.begin(), names.begin() + static_cast<std::ptrdiff_t>(barStart)),
            std::vector<std::string>(names.begin() + static_cast<std::ptrdiff_t>(barStart), names.end())};
  }
  // Rows are built once the list has laid them out.
  bool pickerShows(const std::set<std::string>& rows) {
    return pumpUntil([&] { return pickerActions() == std::pair{rows, kPickerBar}; });
  }
  inline static const std::vector<std::string> kPickerBar{"Open parent folder", "Create folder here",
                                                          "Hidden files are hidden. Select to show.",
                                                          "Find recent projects", "Select"};
  std::vector<ProjectConfig> projects() {
    const auto* listed = container_->read(projectsProvider).valueOrNull();
    return listed ? *listed : std::vector<ProjectConfig>{};
  }
  Future<void> addProject() { return flow_->addProject().start(); }

  fs::path home_;
  std::optional<test::LocalAgentHome> localHome_;
  std::shared_ptr<AddProjectFlow> flow_;
  std::vector<ProviderSubscription> keep_;
};

TEST_F(AddProjectDialogTest, the_dialog_offers_recent_projects_only_for_this_computer) {
  auto flow = addProject();
  ASSERT_TRUE(panelShown());
  EXPECT_TRUE(says("Add new project"));
  EXPECT_TRUE(says("Pick the computer and the folder your agents will work in. Vessa Link uses it to start and "
                   "group sessions."));
  EXPECT_TRUE(says("Host"));
  EXPECT_TRUE(chip(0)->selected()) << "the first host";
  EXPECT_FALSE(chip(1)->selected());
  EXPECT_EQ(actions(), (std::vector<std::string>{"Cancel", "Find recent projects", "Use General", "Select project"}));

  chip(1)->clicked();
  ASSERT_TRUE(pumpUntil([&] { return chip(1)->selected() && !chip(0)->selected(); }));
  EXPECT_EQ(actions(), (std::vector<std::string>{"Cancel", "Use General", "Select project"}));
  chip(0)->clicked();
  ASSERT_TRUE(pumpUntil([&] { return chip(0)->selected(); }));
  EXPECT_EQ(actions(), (std::vector<std::string>{"Cancel", "Find recent projects", "Use General", "Select project"}));

  ASSERT_TRUE(press("Cancel"));
  ASSERT_TRUE(closed());
  ASSERT_TRUE(pumpUntil([&] { return flow.isCompleted(); }));
  EXPECT_TRUE(projects().empty());
}

TEST_F(AddProjectDialogTest, a_folder_picked_in_the_home_is_added_once) {
  for (int attempt = 0; attempt < 2; ++attempt) {
    SCOPED_TRACE(attempt == 0 ? "first" : "again");
    auto flow = addProject();
    ASSERT_TRUE(panelShown());
    ASSERT_TRUE(press("Select project"));
    ASSERT_TRUE(pumpUntil([&] { return overlay_->routeCount() == 2; }));
    ASSERT_TRUE(pickerAt(home_));
    EXPECT_TRUE(pickerShows({"app", "it's \"x\" y"})) << testing::PrintToString(pickerActions());
    ASSERT_TRUE(press("app"));
    ASSERT_TRUE(pickerAt(home_ / "app"));
    EXPECT_TRUE(pickerShows({"src"})) << testing::PrintToString(pickerActions());
    ASSERT_TRUE(press("Select"));
    ASSERT_TRUE(closed());
    ASSERT_TRUE(pumpUntil([&] { return flow.isCompleted(); }));
    ASSERT_TRUE(pumpUntil([&] { return projects().size() == 1; }));
  }
  EXPECT_EQ(projects()[0].name, "app");
  EXPECT_EQ(projects()[0].path, (home_ / "app").string());
  ASSERT_NE(bar(), nullptr);
  EXPECT_EQ(bar()->message, "This project is already added. Choose a different folder.");
}

TEST_F(AddProjectDialogTest, the_pickers_parent_and_find_recent_projects) {
  auto flow = addProject();
  ASSERT_TRUE(panelShown());
  ASSERT_TRUE(press("Select project"));
  ASSERT_TRUE(pickerAt(home_));
  ASSERT_TRUE(press("Open parent folder"));
  ASSERT_TRUE(pickerAt(home_.parent_path()));
  // Dismissing the picker leaves the dialog open.
  overlay_->closeTop();
  ASSERT_TRUE(pumpUntil([&] { return overlay_->routeCount() == 1; }));
  runUntilIdle();
  EXPECT_TRUE(says("Add new project"));

  ASSERT_TRUE(press("Select project"));
  ASSERT_TRUE(pickerAt(home_));
  ASSERT_TRUE(press("Find recent projects"));
  // Nothing is found yet, so adding by hand starts over with the dialog.
  ASSERT_TRUE(pumpUntil([&] { return flow.isCompleted() && overlay_->routeCount() == 1 && says("Add new project"); }));
  EXPECT_TRUE(projects().empty());
}

}  // namespace
}  // namespace vessa
