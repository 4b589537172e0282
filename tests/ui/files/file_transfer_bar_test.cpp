/*
 * Checks that the transfer bar follows the state of the file transfer controller: hidden without a
 * running transfer, otherwise with title, figures, fraction and a cancel button. No file is moved;
 * set() puts a state into the real controller, flushes the providers and lets GTK run, after which
 * the bar is read. The cancel test goes the other way, from the button to the controller and back
 * to the bar.
 */
#include "ui/files/file_transfer_bar.h"

#include <gtest/gtest.h>
#include <gtkmm/button.h>
#include <gtkmm/window.h>

#include <memory>
#include <optional>

#include "core/providers/provider_container.h"
#include "state/files/file_transfer_controller.h"
#include "ui/gtk_test.h"

namespace vessa {
namespace {

AppTheme lightTheme() { return AppTheme::light(defaultThemeSeed); }

// The bar alone in a window over the real controller, whose state the
// test sets as a transfer would.
class FileTransferBarTest : public test::GtkTest {
 protected:
  void SetUp() override {
    GtkTest::SetUp();
    // The base class may skip the test, and then nothing here is built. TearDown copes with that:
    // it tests window_ before using it, and resetting an empty pointer or optional does nothing.
    if (IsSkipped()) return;
    container_.emplace(std::vector<ProviderOverride>{});
    bar_ = std::make_unique<ui::FileTransferBar>(*container_, lightTheme, L10nContext());
    window_ = std::make_unique<Gtk::Window>();
    window_->set_default_size(500, 80);
    window_->add(*bar_);
    window_->show_all();
    pumpUntil([&] { return window_->get_mapped(); });
  }
  // The order matters: the window lets go of the bar, the bar is destroyed, and the container goes
  // last because the bar was built on a reference to it.
  void TearDown() override {
    if (window_) window_->remove();
    bar_.reset();
    window_.reset();
    container_.reset();
  }

  std::shared_ptr<FileTransferController> controller() {
    return container_->read(fileTransferControllerProvider.notifier());
  }
  void set(FileTransferState state) {
    controller()->setState(std::move(state));
    container_->flush();
    // The condition is never true, so this runs the main loop for the full 30 ms. There is no
    // single condition to wait for, since some states are meant to leave the bar hidden.
    pumpUntil([] { return false; }, std::chrono::milliseconds(30));
  }
  Gtk::Button& cancelButton() {
    // Found by its widget name, because its label is one of the things the tests check.
    return *findWidget<Gtk::Button>(*bar_, [](Gtk::Button& b) { return b.get_name() == "file-transfer-cancel"; });
  }

  std::optional<ProviderContainer> container_;
  std::unique_ptr<ui::FileTransferBar> bar_;
  std::unique_ptr<Gtk::Window> window_;
};

TEST_F(FileTransferBarTest, shows_nothing_unless_a_transfer_runs) {
  EXPECT_FALSE(bar_->showsTransfer());
  set(FileTransferState::completedWith("Uploaded a.txt"));
  EXPECT_FALSE(bar_->showsTransfer()) << "a finished transfer is told by the pane, not here";
}

TEST_F(FileTransferBarTest, a_running_transfer_shows_its_title_figures_and_progress) {
  struct Case {
    FileTransferState state;
    std::string title;
    std::string figures;
    std::optional<double> fraction;
  };
  // 1024 of 2048 bytes gives a fraction of 0.5. A total of 0 means the size is not known: there is
  // no fraction, the figures show just the bytes so far, and without a file name the title is the
  // bare verb.
  const Case cases[] = {
      {FileTransferState::started(FileTransferKind::upload, "photo.png", 2048).copyWith(std::nullopt, 1024),
       "Uploading photo.png", "1 KB / 2 KB", 0.5},
      {FileTransferState::started(FileTransferKind::download, std::nullopt, 0), "Downloading", "0 B", std::nullopt},
  };
  for (const auto& c : cases) {
    set(c.state);
    EXPECT_TRUE(bar_->showsTransfer());
    EXPECT_EQ(bar_->titleText(), c.title);
    EXPECT_EQ(bar_->figuresText(), c.figures);
    EXPECT_EQ(bar_->shownFraction(), c.fraction);
    EXPECT_TRUE(cancelButton().get_sensitive());
    EXPECT_EQ(cancelButton().get_label(), "Cancel");
  }
}

TEST_F(FileTransferBarTest, cancel_shows_canceling_with_the_button_disabled_and_the_figures_kept) {
  set(FileTransferState::started(FileTransferKind::upload, "big.bin", 4096).copyWith(std::nullopt, 1024));
  cancelButton().clicked();
  container_->flush();
  pumpUntil([&] { return bar_->titleText() == "Canceling…"; });

  EXPECT_EQ(bar_->titleText(), "Canceling…");
  EXPECT_FALSE(cancelButton().get_sensitive());
  // The figures still stand at 1024 of 4096 bytes, so canceling changes the title and the button
  // but does not reset the progress.
  EXPECT_EQ(bar_->figuresText(), "1 KB / 4 KB");
  EXPECT_TRUE(controller()->state().canceling);
}

}  // namespace
}  // namespace vessa
