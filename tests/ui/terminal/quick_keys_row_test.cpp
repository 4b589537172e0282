/*
 * Sends pointer input to the quick keys row and checks what its handlers record, how the ctrl
 * latch changes and how a held arrow repeats. The golden suite reuses the fixture but sets the
 * latch on the model directly, then compares the painted row with a picture for each pair of latch
 * state and theme. show() makes the window and the row, so it runs before anything else touches
 * them.
 */
#include "ui/terminal/quick_keys_row.h"

#include <gtest/gtest.h>

#include <memory>
#include <ostream>
#include <string>
#include <tuple>
#include <vector>

#include "support/key_output.h"
#include "test_paths.h"
#include "ui/golden_cases.h"
#include "ui/golden_display.h"
#include "ui/gtk_test.h"
#include "ui/sheet_window.h"
#include "../terminal_attach/attach_views.h"

namespace vessa {
namespace {

// Wide enough for the swap cap and all eighteen caps, so that the strip is
// centred.
constexpr int kWindowWidth = 960;
// Caps are addressed by their position in the strip, 0 to 17, so a changed order breaks the
// indexes used in these tests. The click test confirms this one by its accessible name.
constexpr std::size_t kCtrlCap = 3;

using Sent = test::KeyOutput;

// The row on the theme's surface in a window of its own, reporting what it
// sends as the panel under the terminal would receive it.
class QuickKeysRowTest : public test::GtkTest {
 protected:
  void show(bool dark, const test::PrivateGdkDisplay* display = nullptr) {
    auto theme = dark ? AppTheme::dark(defaultThemeSeed) : AppTheme::light(defaultThemeSeed);
    theme.fontFamily = "DejaVu Sans";
    window_ = std::make_unique<test::AttachViewWindow>(theme, display, ui::QuickKeysRow::kHeight);
    window_->window().set_default_size(kWindowWidth, ui::QuickKeysRow::kHeight);
    // Texts and keys go into the one list, so their order relative to each other is checked too.
    // The third field marks a text: "/" is recorded as {"/", {}, true}, and ^C as {"c", {"ctrl"}}.
    row_ = std::make_unique<ui::QuickKeysRow>(
        QuickKeysModel::Handlers{
            .onSwap = [this] { ++swaps_; },
            .onText = [this](const std::string& text) { sent_.push_back({text, {}, true}); },
            .onKey = [this](const std::string& key,
                            const std::vector<std::string>& modifiers) { sent_.push_back({key, modifiers}); },
        },
        window_->theme(), L10nContext());
    window_->show(*row_);
    // Cap 17 is the last one. Waiting for it and for the full width means that the whole strip is
    // laid out before input is sent or pixels are read.
    ASSERT_TRUE(pumpUntil([&] { return row_->cap(17).get_mapped() && row_->get_allocated_width() >= kWindowWidth; }));
  }
  void TearDown() override {
    row_.reset();
    window_.reset();
  }
  // Split from release() so that a test can let time pass in between. Both use the same point, so
  // the release lands where the press did.
  void press(Gtk::Widget& cap) { sendPointer(ownInputWindow(cap), GDK_BUTTON_PRESS, 10, 20); }
  void release(Gtk::Widget& cap) { sendPointer(ownInputWindow(cap), GDK_BUTTON_RELEASE, 10, 20); }

  std::unique_ptr<test::AttachViewWindow> window_;
  std::unique_ptr<ui::QuickKeysRow> row_;
  std::vector<Sent> sent_;
  int swaps_ = 0;
};

// The tap on ctrl sends nothing and only arms the latch. ^C then carries a single ctrl although
// the latch was armed, "/" goes out without one, and the latch is off again by the end.
TEST_F(QuickKeysRowTest, clicks_on_the_caps_reach_the_latch_and_the_handlers) {
  show(false);
  tapWidget(row_->cap(kCtrlCap));
  EXPECT_EQ(row_->model().latch(), CtrlLatch::armed);
  tapWidget(row_->cap(9));  // ^C
  tapWidget(row_->cap(0));  // "/"
  tapWidget(row_->swapCap());
  const std::vector<Sent> expected = {{"c", {"ctrl"}}, {"/", {}, true}};
  EXPECT_EQ(sent_, expected);
  EXPECT_EQ(row_->model().latch(), CtrlLatch::off);
  EXPECT_EQ(swaps_, 1);
  EXPECT_EQ(row_->cap(kCtrlCap).get_accessible()->get_name(), "ctrl");
  EXPECT_EQ(row_->swapCap().get_accessible()->get_name(), "Switch input mode");
}

TEST_F(QuickKeysRowTest, holding_an_arrow_repeats_until_the_button_is_let_go) {
  show(false);
  auto& up = row_->cap(5);
  press(up);
  // The hold is recognised in real time, the repeat runs on the loop's clock.
  ASSERT_TRUE(pumpUntil([&] { return row_->model().repeating(); }));
  // By the time the repeat begins, the press has already sent its first "up".
  ASSERT_EQ(sent_.size(), 1u);
  // These 440 ms of loop time add two repeats to the first send, which makes the three expected
  // below.
  advance(milliseconds(350 + 90));
  release(up);
  ASSERT_TRUE(pumpUntil([&] { return !row_->model().repeating(); }));
  // A further second with the button up must add nothing, which shows that the repeat really
  // ended.
  advance(seconds(1));
  const std::vector<Sent> expected(3, Sent{"up", {}});
  EXPECT_EQ(sent_, expected);
  EXPECT_FALSE(row_->model().isPressed(5));
}

struct LatchView {
  const char* name;
  int ctrlTaps;
};

// GoogleTest finds this by argument-dependent lookup, so it has to stay in the namespace of
// LatchView. Without it a failing case would print the raw bytes of the struct.
void PrintTo(const LatchView& view, std::ostream* out) { *out << view.name; }

const LatchView kLatchViews[] = {{"latch_off", 0}, {"latch_armed", 1}, {"latch_locked", 2}};

// The row painted with pinned fonts on a display of the suite's own.
class QuickKeysRowGoldensTest : public test::OnGoldenDisplay<QuickKeysRowTest>,
                                public ::testing::WithParamInterface<std::tuple<LatchView, test::GoldenTheme>> {};

TEST_P(QuickKeysRowGoldensTest, the_row_paints_as_its_golden) {
  const auto& [view, theme] = GetParam();
  ASSERT_TRUE(readyForPictures());
  show(theme.dark, display_.get());
  // No taps leave the latch off, one arms it and two lock it. Each press is paired with a release
  // so that the cap is not painted as held down.
  for (int i = 0; i < view.ctrlTaps; ++i) {
    row_->model().press(kCtrlCap);
    row_->model().release(kCtrlCap);
  }
  ASSERT_TRUE(test::paintFrames(window_->window(), [&](auto done) { return pumpUntil(done); }));
  EXPECT_TRUE(test::widgetMatchesGolden(
      *row_, VESSA_TESTS_DIR + "/ui/terminal/goldens/quick_keys_" + view.name + "_" + theme.name + ".png"));
}

INSTANTIATE_TEST_SUITE_P(Latches, QuickKeysRowGoldensTest,
                         ::testing::Combine(::testing::ValuesIn(kLatchViews), ::testing::ValuesIn(test::kGoldenThemes)),
                         test::goldenCaseName<LatchView>);

}  // namespace
}  // namespace vessa
