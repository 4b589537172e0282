#include "ui/virtual_display/screen_access_sheet.h"

#include <gtkmm/spinner.h>
#include <gtkmm/window.h>

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "core/async/future.h"
#include "l10n/gen/app_localizations.h"
#include "state/kit/overlays/snack_bars.h"
#include "support/temp_dir.h"
#include "support/temp_paths.h"
#include "support/pinned_fonts.h"
#include "test_paths.h"
#include "ui/gtk_test.h"
#include "ui/sheet_window.h"

namespace vessa {
namespace {

AppTheme lightTheme() { return AppTheme::light(0xFF4682B4); }

// The host-wide sheet: no session, so the switch stores only the default.
class ScreenAccessSheetTest : public test::GtkTest {
 protected:
  void SetUp() override {
    GtkTest::SetUp();
    if (IsSkipped()) return;
    container_.emplace(
        std::vector<ProviderOverride>{test::pathsInsideOverride(directory_), test::databaseInsideOverride(directory_)});
    texts_ = lookupAppLocalizations(AppLocale{"en"});
    model_ = std::make_shared<ScreenAccessSheetModel>(
        texts_, ScreenAccessSheetInputs{.hostId = "box"},
        []() -> Task<std::shared_ptr<SshHandle>> { co_return nullptr; },
        [this](bool enabled) -> Task<void> {
          stored_.push_back(enabled);
          co_await release_.future();
        },
        [this]() -> Task<void> {
          ++refreshes_;
          co_return;
        },
        *container_->read(snackBarSlotProvider));
    window_ = std::make_unique<Gtk::Window>();
    // A display of its own: the golden reads the screen, where another
    // test's window may lie over this one on the shared display.
    display_.take(*window_);
    view_ = Gtk::make_managed<ui::ScreenAccessContentView>(*container_, model_, "box", lightTheme, texts_);
    window_->add(*view_);
    window_->show_all();
  }
  void TearDown() override {
    window_.reset();
    container_.reset();
    runUntilIdle();
    GtkTest::TearDown();
  }

  test::TempDir directory_;
  test::PrivateGdkDisplay display_;
  std::optional<ProviderContainer> container_;
  std::shared_ptr<const AppLocalizations> texts_;
  std::shared_ptr<ScreenAccessSheetModel> model_;
  std::unique_ptr<Gtk::Window> window_;
  ui::ScreenAccessContentView* view_ = nullptr;
  std::vector<bool> stored_;
  Completer<void> release_;
  int refreshes_ = 0;
};

TEST_F(ScreenAccessSheetTest, the_switch_stores_the_hosts_default_showing_progress_until_it_is_stored) {
  auto* toggle = view_->accessSwitch();
  ASSERT_NE(toggle, nullptr);
  EXPECT_FALSE(toggle->get_active()) << "no default stored";
  EXPECT_TRUE(toggle->get_sensitive());

  toggle->set_active(true);
  ASSERT_TRUE(pumpUntil([&] { return !stored_.empty(); }));
  EXPECT_EQ(stored_, std::vector<bool>{true});
  EXPECT_EQ(view_->accessSwitch(), nullptr) << "a spinner stands in the switch's place while it is stored";
  EXPECT_FALSE(test::descendants<Gtk::Spinner>(view_).empty());

  release_.complete();
  ASSERT_TRUE(pumpUntil([&] { return refreshes_ == 1; }));
  ASSERT_NE(view_->accessSwitch(), nullptr);
  EXPECT_TRUE(view_->accessSwitch()->get_sensitive());
}

TEST_F(ScreenAccessSheetTest, the_sheet_paints_as_its_golden) {
  ASSERT_TRUE(test::pinTestFonts());
  window_->set_default_size(600, -1);
  ASSERT_TRUE(pumpUntil([&] { return window_->get_mapped() && view_->accessSwitch(); }));
  ASSERT_TRUE(test::paintFrames(*window_, [&](auto done) { return pumpUntil(done); }));
  EXPECT_TRUE(test::widgetMatchesGolden(*view_, VESSA_TESTS_DIR + "/ui/virtual_display/goldens/screen_access_sheet.png"));
}

}  // namespace
}  // namespace vessa
