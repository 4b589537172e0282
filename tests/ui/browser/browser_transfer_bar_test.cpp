/*
 * Drives the transfer bar through the provider state it listens to, then reads back its label,
 * fraction and cancel button, and compares painted pictures with stored ones. A test shows the bar
 * first and then sets a transfer, which travels from the notifier to the bar while the loop is
 * pumped. The picture tests build the bar by hand instead, since their window has to be on the
 * golden display before it is shown.
 */
#include "ui/browser/browser_transfer_bar.h"

#include <gtest/gtest.h>
#include <gtkmm/window.h>

#include <memory>
#include <optional>
#include <string>
#include <tuple>

#include "core/providers/provider_container.h"
#include "state/browser/browser_transfer.h"
#include "test_paths.h"
#include "ui/golden_cases.h"
#include "ui/golden_display.h"
#include "ui/gtk_test.h"
#include "ui/sheet_window.h"

namespace vessa {
namespace {

// The bar alone in a window of 420 wide over the real transfer state, which
// the test sets as a coordinator would.
class BrowserTransferBarTest : public test::GtkTest {
 protected:
  // Taken down from the outside in: the window lets go of the bar, which the fixture owns, then
  // bar and window die. The container goes last because the bar was built on a reference to it.
  void TearDown() override {
    if (window_) window_->remove();
    bar_.reset();
    window_.reset();
    container_.reset();
  }
  void showBar(AppTheme theme) {
    theme_ = theme;
    container_.emplace(std::vector<ProviderOverride>{});
    bar_ = std::make_unique<ui::BrowserTransferBar>(*container_, [this] { return theme_; }, L10nContext());
    window_ = std::make_unique<Gtk::Window>();
    window_->set_default_size(420, -1);
    window_->add(*bar_);
    window_->show_all();
    pumpUntil([&] { return window_->get_mapped(); });
  }
  // An empty optional clears the state. The predicate that is never true makes the pump run for
  // its full 30 ms, which gives the bar time to follow the change.
  void set(std::optional<BrowserTransfer> transfer) {
    auto notifier = container_->read(browserTransferProvider.notifier());
    transfer ? notifier->show(std::move(*transfer)) : notifier->clear();
    container_->flush();
    pumpUntil([] { return false; }, std::chrono::milliseconds(30));
  }

  AppTheme theme_ = test::goldenAppTheme(false);
  std::optional<ProviderContainer> container_;
  std::unique_ptr<ui::BrowserTransferBar> bar_;
  std::unique_ptr<Gtk::Window> window_;
};

TEST_F(BrowserTransferBarTest, shows_a_running_transfer_and_its_cancel_runs_the_transfers_own) {
  showBar(test::goldenAppTheme(false));
  EXPECT_FALSE(bar_->showsTransfer());
  int cancels = 0;
  set(BrowserTransfer{"Downloading report.pdf", 0.4, [&] { ++cancels; }});
  EXPECT_TRUE(bar_->showsTransfer());
  EXPECT_EQ(bar_->labelText(), "Downloading report.pdf");
  EXPECT_EQ(bar_->shownFraction(), 0.4);
  EXPECT_EQ(std::string(bar_->cancelButton().get_accessible()->get_name()), "Cancel");
  // clicked() emits its signal even on an insensitive button, so the sensitivity needs a check of
  // its own.
  ASSERT_TRUE(bar_->cancelButton().get_sensitive());
  bar_->cancelButton().clicked();
  EXPECT_EQ(cancels, 1);

  set(BrowserTransfer{"Uploading photo.png", std::nullopt, nullptr});
  EXPECT_EQ(bar_->shownFraction(), std::nullopt);
  EXPECT_FALSE(bar_->cancelButton().get_sensitive()) << "nothing to cancel";

  set(std::nullopt);
  EXPECT_FALSE(bar_->showsTransfer());
}

// The closure still has ++cancels to run after clear() has dropped the transfer it came with. That
// works only if the bar keeps the callback alive for the length of the call.
TEST_F(BrowserTransferBarTest, a_cancel_that_clears_the_transfer_does_not_pull_the_callback_from_under_itself) {
  showBar(test::goldenAppTheme(false));
  int cancels = 0;
  std::shared_ptr<BrowserTransferNotifier> notifier = container_->read(browserTransferProvider.notifier());
  set(BrowserTransfer{"Downloading a.zip", 0.1, [&, notifier] {
                        notifier->clear();
                        container_->flush();
                        ++cancels;
                      }});
  bar_->cancelButton().clicked();
  EXPECT_EQ(cancels, 1);
  EXPECT_FALSE(bar_->showsTransfer());
}

// An empty progress stands for a transfer of unknown length; the picture test then also leaves out
// the cancel callback, so the button paints disabled.
struct BarCase {
  const char* name;
  std::optional<double> progress;
};

// GoogleTest finds this by argument lookup and prints the name instead of the raw bytes of the
// case.
void PrintTo(const BarCase& bar, std::ostream* out) { *out << bar.name; }

constexpr BarCase kBars[] = {
    {"progress", 0.4},
    {"indeterminate", std::nullopt},
};

class BrowserTransferBarGoldensTest : public test::OnGoldenDisplay<BrowserTransferBarTest>,
                                      public ::testing::WithParamInterface<std::tuple<BarCase, test::GoldenTheme>> {};

TEST_P(BrowserTransferBarGoldensTest, each_state_paints_as_its_golden) {
  const auto& [bar, golden] = GetParam();
  ASSERT_TRUE(readyForPictures());
  theme_ = test::goldenAppTheme(golden.dark);
  container_.emplace(std::vector<ProviderOverride>{});
  bar_ = std::make_unique<ui::BrowserTransferBar>(*container_, [this] { return theme_; }, L10nContext());
  window_ = std::make_unique<Gtk::Window>();
  display_->take(*window_);
  window_->set_default_size(420, -1);
  window_->add(*bar_);
  // A label longer than the row: cut at its end.
  set(BrowserTransfer{"Downloading quarterly-report-with-a-very-long-name-final-version-2.pdf", bar.progress,
                      bar.progress ? std::function<void()>([] {}) : nullptr});
  window_->show_all();
  // A width of 420 means that the layout has reached the window's size; a picture taken earlier
  // could catch the bar half laid out.
  ASSERT_TRUE(pumpUntil([&] { return bar_->get_allocated_width() == 420 && bar_->showsTransfer(); }));
  ASSERT_TRUE(test::paintFrames(*window_, [&](auto done) { return pumpUntil(done); }));
  EXPECT_TRUE(test::widgetMatchesGolden(*bar_, VESSA_TESTS_DIR + "/ui/browser/goldens/browser_transfer_bar_" +
                                                   std::string(bar.name) + "_" + golden.name + ".png"));
}

INSTANTIATE_TEST_SUITE_P(States, BrowserTransferBarGoldensTest,
                         ::testing::Combine(::testing::ValuesIn(kBars), ::testing::ValuesIn(test::kGoldenThemes)),
                         test::goldenCaseName<BarCase>);

}  // namespace
}  // namespace vessa
