#include "ui/files/project_folder_picker.h"

#include <unistd.h>

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "domain/files/project_folder_choice.h"
#include "l10n/gen/app_localizations.h"
#include "state/connection/connection_manager.h"
#include "support/local_agent_home.h"
#include "../frame/frame_overlay_fixture.h"
#include "support/english_texts.h"

namespace vessa {
namespace {

namespace fs = std::filesystem;

// The picker alone over this computer's own shell, in a home of the test's
// own whose folder names a shell would take apart.
class ProjectFolderPickerPaneTest : public test::FrameOverlayFixture {
 protected:
  std::vector<ProviderOverride> extraOverrides() override {
    return {hostIntegrationHooksProvider.overrideWithValue(std::make_shared<const HostIntegrationHooks>())};
  }
  void SetUp() override {
    home_ = fs::temp_directory_path() / ("folder-picker-home-" + std::to_string(::getpid()));
    fs::remove_all(home_);
    fs::create_directories(home_ / "app");
    fs::create_directories(home_ / quoted_ / "inner");
    localHome_.emplace(home_);
    FrameOverlayFixture::SetUp();
    if (IsSkipped()) return;
    signIn();
  }
  void TearDown() override {
    FrameOverlayFixture::TearDown();
    localHome_.reset();
    fs::remove_all(home_);
  }

  Future<std::optional<std::string>> show(std::string hostId, fs::path start) {
    return ui::showProjectFolderPicker(*overlay_, *container_, *test::english,
        [] { return AppTheme::light(0xFF4682B4); },
                                       std::move(hostId), start.string());
  }
  ui::ProjectFolderPickerPane* pane() {
    auto found = descendants<ui::ProjectFolderPickerPane>(overlay_->topPanel());
    return found.empty() ? nullptr : found.front();
  }
  bool listed(const fs::path& path) {
    return pumpUntil([&] {
      auto* shown = pane();
      return shown != nullptr && !shown->picker().state().loading && shown->picker().state().path == path.string();
    });
  }

  const std::string quoted_ = "it's \"x\" $HOME";
  fs::path home_;
  std::optional<test::LocalAgentHome> localHome_;
};

TEST_F(ProjectFolderPickerPaneTest, a_folder_whose_name_holds_quotes_opens_and_is_selected_by_its_path) {
  auto chosen = show("local", home_);
  ASSERT_TRUE(panelShown());
  ASSERT_TRUE(listed(home_));
  EXPECT_TRUE(press("app"));
  ASSERT_TRUE(listed(home_ / "app"));
  ASSERT_TRUE(press(std::string(test::english->filesOpenParentFolder())));
  ASSERT_TRUE(listed(home_));

  ASSERT_TRUE(press(quoted_));
  ASSERT_TRUE(listed(home_ / quoted_));
  ASSERT_TRUE(press("inner"));
  ASSERT_TRUE(listed(home_ / quoted_ / "inner"));
  ASSERT_TRUE(press(std::string(test::english->filesSelect())));
  ASSERT_TRUE(pumpUntil([&] { return chosen.isCompleted(); }));
  EXPECT_EQ(chosen.value(), std::optional<std::string>((home_ / quoted_ / "inner").string()));
}

TEST_F(ProjectFolderPickerPaneTest, find_recent_projects_is_offered_on_this_computer_only) {
  auto local = show("local", home_);
  ASSERT_TRUE(panelShown());
  ASSERT_TRUE(listed(home_));
  ASSERT_TRUE(press(std::string(test::english->filesFindRecentProjects())));
  ASSERT_TRUE(pumpUntil([&] { return local.isCompleted(); }));
  EXPECT_EQ(local.value(), std::optional<std::string>(std::string(kFindRecentProjectsMarker)));

  auto other = show("box", "/");
  ASSERT_TRUE(panelShown());
  EXPECT_FALSE(press(std::string(test::english->filesFindRecentProjects())));
  overlay_->closeTop();
  ASSERT_TRUE(pumpUntil([&] { return other.isCompleted(); }));
  EXPECT_EQ(other.value(), std::nullopt);
}

}  // namespace
}  // namespace vessa
