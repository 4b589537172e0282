/*
 * Writes recovery states straight into the recovery provider's notifier and checks which parts of
 * the pane are on screen afterwards. SetUp builds the container, the pane and the window in that
 * order and waits for the first layout. From then on tell() is the one way in: it sets a state and
 * lets the loop run for a moment, so the expectations can follow it directly.
 */
#include "ui/frame/local_data_unavailable_pane.h"

#include <gtkmm/window.h>

#include <stdexcept>
#include <string>

#include "support/temp_dir.h"
#include "support/temp_paths.h"
#include "ui/gtk_test.h"

namespace vessa {
namespace {

// The pane in a window, told the recovery's state as the recovery would.
class LocalDataUnavailablePaneTest : public test::GtkTest {
 protected:
  void SetUp() override {
    GtkTest::SetUp();
    if (IsSkipped()) return;
    container_.emplace(std::vector<ProviderOverride>{test::pathsInsideOverride(directory_)});
    pane_ = std::make_unique<ui::LocalDataUnavailablePane>(*container_, L10nContext{},
                                                           [] { return AppTheme::light(0xFF4682B4); });
    window_ = std::make_unique<Gtk::Window>();
    window_->set_default_size(360, 640);
    window_->add(*pane_);
    window_->show_all();
    // The pane keeps 24 clear on either side.
    ASSERT_TRUE(pumpUntil([&] { return pane_->get_mapped() && pane_->get_allocated_width() == 360 - 48; }));
  }
  // The window goes before the pane it holds, and the pane before the container it was built on.
  // The last wait lets work outside the loop finish while directory_ still exists.
  void TearDown() override {
    window_.reset();
    pane_.reset();
    container_.reset();
    runUntil([&] { return loop().externalWork() == 0; });
  }
  // An empty `error` leaves state.error null, which stands for a failure without a message. The
  // condition of the closing pumpUntil never holds, so the loop runs for the full 50 ms.
  void tell(int attempt, bool retrying, bool exhausted, std::string error = "") {
    LocalDataRecoveryState state;
    state.attempt = attempt;
    state.retrying = retrying;
    state.exhausted = exhausted;
    if (!error.empty()) state.error = std::make_exception_ptr(std::runtime_error(error));
    container_->read(localDataRecoveryProvider.notifier())->setState(state);
    pumpUntil([] { return false; }, std::chrono::milliseconds(50));
  }

  test::TempDir directory_;
  std::optional<ProviderContainer> container_;
  std::unique_ptr<ui::LocalDataUnavailablePane> pane_;
  std::unique_ptr<Gtk::Window> window_;
};

TEST_F(LocalDataUnavailablePaneTest, a_pending_retry_shows_the_ring_and_exhaustion_brings_the_button_back) {
  tell(0, true, false);
  EXPECT_TRUE(pane_->ring().is_visible());
  EXPECT_TRUE(pane_->ring().get_mapped());
  EXPECT_FALSE(pane_->retryButton().get_mapped());
  for (int attempt : {1, 2}) {
    tell(attempt, true, false);
    EXPECT_FALSE(pane_->retryButton().get_mapped()) << attempt;
  }
  tell(3, false, true);
  EXPECT_TRUE(pane_->retryButton().get_mapped());
  EXPECT_EQ(pane_->retryButton().get_label(), "Try again");
  EXPECT_FALSE(pane_->ring().get_mapped());
}

TEST_F(LocalDataUnavailablePaneTest, a_long_error_is_trimmed_and_cut_after_three_lines) {
  std::string longError = "\n   unable to open database file: ";
  for (int i = 0; i < 40; ++i) longError += "/home/user/.local/share/vessa-link/support/database.sqlite ";
  longError += "  \t\n";
  tell(3, false, true, longError);
  auto& label = pane_->errorLabel();
  ASSERT_TRUE(label.get_mapped());
  // The first character is the u of "unable" and the last the e of "sqlite", so the blanks at both
  // ends are gone. get_text() gives the whole text; the cut exists only in the layout checked
  // below.
  EXPECT_EQ(label.get_text().raw().front(), 'u');
  EXPECT_EQ(label.get_text().raw().back(), 'e');
  EXPECT_FALSE(label.get_use_markup());
  ASSERT_TRUE(pumpUntil([&] { return label.get_layout()->is_ellipsized(); }));
  EXPECT_EQ(label.get_layout()->get_line_count(), 3);

  tell(3, false, true);
  EXPECT_FALSE(label.get_mapped()) << "no error, no line";
}

}  // namespace
}  // namespace vessa
