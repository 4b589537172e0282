/*
 * Follows a click on the project files button through the whole app window. A project over a real
 * folder is stored and selected, the click makes the file dock present that project's root
 * browser, and the test then checks the dock's state, the pane's entries and the dock's place
 * among the overlay's layers. Each stage is waited for before the next is read, because selection,
 * presentation and listing finish on the main loop.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "state/app_core/core_providers.h"
#include "state/connection/connection_manager.h"
#include "state/files/file_dock.h"
#include "state/navigation/shell_nav.h"
#include "ui/files/dock_chrome.h"
#include "ui/files/level_list.h"
#include "ui/files/project_files_pane.h"
#include "ui/files/file_dock.h"
#include "ui/frame/app_shell_fixture.h"
#include "ui/frame_bars/terminal_op_bar.h"
#include "ui/kit/action_button.h"
#include "ui/kit/overlays/snack_bar_overlay.h"
#include "ui/kit/overlays/unified_overlay.h"

namespace vessa {
namespace {

class ProjectFilesButtonTest : public test::AppShellTest {
 protected:
  void TearDown() override {
    // Connections are closed while the container still exists. It may be null here, hence the
    // check.
    if (container_) container_->read(connectionManagerProvider)->disposeAll();
    AppShellTest::TearDown();
  }
};

// The whole root view, signed in, with a project in a folder of this
// computer selected.
TEST_F(ProjectFilesButtonTest, files_presents_the_projects_root_browser_as_a_sheet_between_the_frame_and_the_dialogs) {
  open(true, 1000);
  const auto folder = directory_.path() / "General";
  std::filesystem::create_directories(folder / "src");
  std::ofstream(folder / "readme.md") << "# General\n";
  run(container_->read(databaseProvider)
          ->upsertProject({"p1", "General", "local", folder.string(), std::nullopt, std::nullopt}, "user-1", false));
  run(container_->read(shellNavProvider.notifier())->selectProject("p1"));
  auto* files = shell().opBarButtons().button("project-files-entry");
  ASSERT_NE(files, nullptr);
  // The button can exist before it is usable, so the click waits until it is sensitive.
  ASSERT_TRUE(pumpUntil([&] { return files->get_sensitive(); }, std::chrono::seconds(20)));
  EXPECT_EQ(std::string(files->get_accessible()->get_name()), "View and edit project files");

  files->clicked();
  const FileDockOrigin root = RootOrigin{"p1"};
  ASSERT_TRUE(runUntil([&] { return container_->read(fileDockProvider)->presented == root; }, seconds(30)));
  // The wait above ended with this root presented, so the lookup has an instance to dereference.
  const auto instance = *container_->read(fileDockProvider)->find(root);
  EXPECT_EQ(instance.geometry, FileDockGeometry::sheet);
  EXPECT_EQ(instance.rootPath, folder.string());
  EXPECT_EQ(instance.pinContext.projectId, "p1");

  auto& dock = root_->fileDock();
  auto* view = dock.instanceView(instance.serial);
  ASSERT_NE(view, nullptr);
  ASSERT_TRUE(pumpUntil([&] { return view->get_mapped(); }));
  EXPECT_EQ(view->chrome().presentation(), DockChromePresentation::windowed);
  // A cast to a reference throws std::bad_cast if the dock holds some other content, which fails
  // the test here.
  auto& pane = dynamic_cast<ui::ProjectFilesPane&>(view->content());
  // Sorted by name, because the list itself orders by freshness and the two entries are made
  // almost together.
  const auto names = [&] {
    std::vector<std::string> shown;
    for (const auto& entry : pane.list().view().entries) shown.push_back(entry.name);
    std::sort(shown.begin(), shown.end());
    return shown;
  };
  ASSERT_TRUE(runUntil([&] { return names().size() == 2; }, seconds(60)));
  EXPECT_EQ(names(), (std::vector<std::string>{"readme.md", "src"}));

  // Over the frame, under the window's snack bars and every dialog, with a
  // snack bar host of its own on top while it presents.
  auto& overlay = root_->overlay();
  // A widget's position among the overlay's children stands for its layer: a higher index is drawn
  // later, so on top. A widget that is not a child gets the count of layers.
  const auto layers = overlay.get_children();
  const auto at = [&](const Gtk::Widget& widget) {
    return std::find(layers.begin(), layers.end(), &widget) - layers.begin();
  };
  EXPECT_GT(at(dock), 0) << "the frame comes first";
  EXPECT_LT(at(dock), at(overlay.windowSnackBarHost()));
  EXPECT_NE(dock.snackBarHost(), nullptr);
  // With pass-through set, input that the dock does not take reaches the frame below it.
  EXPECT_TRUE(overlay.get_overlay_pass_through(dock));
}

}  // namespace
}  // namespace vessa
