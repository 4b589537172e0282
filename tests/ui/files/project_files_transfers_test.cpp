#include <gtest/gtest.h>
#include <gtkmm/window.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <string>

#include "state/files/file_transfer_controller.h"
#include "state/kit/overlays/snack_bars.h"
#include "support/downloads_folder_override.h"
#include "ui/files/file_preview_view.h"
#include "ui/files/file_transfer_bar.h"
#include "ui/files/project_files_pane.h"
#include "ui/kit/action_button.h"
#include "ui/kit/overlays/unified_overlay.h"
#include "local_files_test.h"

namespace vessa {
namespace {

AppTheme lightTheme() { return AppTheme::light(defaultThemeSeed); }

// The files pane of this computer in a window, with a downloads folder of
// the test's own.
class ProjectFilesTransfersTest : public test::LocalFilesTest {
 protected:
  void TearDown() override {
    if (window_) window_->remove();
    pane_.reset();
    window_.reset();
    overlay_.reset();
    LocalFilesTest::TearDown();
  }

  ui::ProjectFilesPane& show(std::optional<std::string> openFile = std::nullopt) {
    auto& snackBars = *container_->read(snackBarSlotProvider);
    overlay_ = std::make_unique<ui::UnifiedOverlay>(snackBars, lightTheme, "OK");
    FileDockPaneInputs inputs;
    inputs.hostId = "local";
    inputs.rootPath = files().string();
    inputs.seed.filePath = std::move(openFile);
    pane_ = std::make_unique<ui::ProjectFilesPane>(
        ui::ProjectFilesPane::Context{*container_, lightTheme, L10nContext(), snackBars, *overlay_}, inputs,
        ui::FileDockPaneActions{});
    window_ = std::make_unique<Gtk::Window>();
    window_->set_default_size(700, 500);
    window_->add(pane_->widget());
    window_->show_all();
    EXPECT_TRUE(pumpUntil([&] { return pane_->widget().get_allocated_height() > 1; }));
    return *pane_;
  }
  ui::AppActionButton* buttonNamed(Gtk::Widget& inside, const std::string& name) {
    return findWidget<ui::AppActionButton>(inside, [&](ui::AppActionButton& button) {
      return button.get_accessible()->get_name() == name;
    });
  }
  std::string snackMessage() {
    const auto& current = container_->read(snackBarSlotProvider)->current();
    return current ? current->message : "";
  }

  std::filesystem::path downloads() const { return directory_.path() / "Downloads"; }

  test::DownloadsFolderOverride folder_{directory_.path() / "config", downloads()};
  std::unique_ptr<ui::UnifiedOverlay> overlay_;
  std::unique_ptr<ui::ProjectFilesPane> pane_;
};

TEST_F(ProjectFilesTransfersTest, the_preview_downloads_its_file_and_the_pane_tells_where_it_was_saved) {
  const auto path = write("docs/report.txt", "the report\n");
  auto& pane = show(path);
  ASSERT_TRUE(settle([&] { return pane.preview() != nullptr; }));
  auto* download = buttonNamed(*pane.preview()->bar(), "Download file");
  ASSERT_NE(download, nullptr);
  download->clicked();

  const auto saved = downloads() / "report.txt";
  ASSERT_TRUE(settle([&] { return snackMessage() == "Saved " + saved.string(); })) << snackMessage();
  std::ifstream in(saved, std::ios::binary);
  EXPECT_EQ(std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()), "the report\n");
  EXPECT_EQ(*container_->read(fileTransferControllerProvider), FileTransferState{}) << "the notice clears it";
}

TEST_F(ProjectFilesTransfersTest, the_more_group_offers_an_upload_into_the_shown_folder) {
  write("notes.md", "x");
  auto& pane = show();
  EXPECT_EQ(buttonNamed(*pane.bar(), "Upload files here"), nullptr);
  auto* more = buttonNamed(*pane.bar(), "More");
  ASSERT_NE(more, nullptr);
  more->clicked();
  ASSERT_TRUE(pumpUntil([&] { return buttonNamed(*pane.bar(), "Upload files here") != nullptr; }));
}

TEST_F(ProjectFilesTransfersTest, a_running_transfer_shows_its_bar_below_the_folder) {
  auto& pane = show();
  auto* bar = findWidget<ui::FileTransferBar>(pane.widget());
  ASSERT_NE(bar, nullptr);
  EXPECT_FALSE(bar->showsTransfer());
  container_->read(fileTransferControllerProvider.notifier())
      ->setState(FileTransferState::started(FileTransferKind::download, std::nullopt, 10));
  container_->flush();
  ASSERT_TRUE(pumpUntil([&] { return bar->showsTransfer() && bar->get_allocated_height() > 10; }));
  EXPECT_EQ(bar->titleText(), "Downloading");
}

}  // namespace
}  // namespace vessa
