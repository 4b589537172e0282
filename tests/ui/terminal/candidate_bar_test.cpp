/*
 * Shows a candidate bar over one fixed composition, sends it taps and wheel turns, and checks the
 * indexes and page directions that its two callbacks record. The golden suite runs the same show()
 * on its own display and compares the painted bar with a picture for each theme. show() has to
 * come first in a test, since it makes the window and the bar.
 */
#include "ui/terminal/candidate_bar.h"

#include <gtest/gtest.h>

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "test_paths.h"
#include "ui/golden_cases.h"
#include "ui/golden_display.h"
#include "ui/gtk_test.h"
#include "ui/private_gdk_display.h"
#include "ui/sheet_window.h"
#include "../terminal_attach/attach_views.h"

namespace vessa {
namespace {

// A composition an input method could report: no engine exists here.
const ImeComposition kComposition{"ni hao", {"nǐ hǎo", "ní hào", "nǐhao", "ni", "nì", "nǐ", "ní", "hǎo"}};

class CandidateBarTest : public test::GtkTest {
 protected:
  void show(bool dark, const test::PrivateGdkDisplay* display = nullptr) {
    window_ = std::make_unique<test::AttachViewWindow>(test::goldenAppTheme(dark), display, 44);
    bar_ = std::make_unique<ui::CandidateBar>(
        kComposition, [this](std::size_t index) { selected_.push_back(index); },
        [this](bool backward) { pages_.push_back(backward); }, window_->theme());
    window_->show(*bar_);
    // Events are sent to the candidate's own input window, so it has to be mapped before a test
    // can tap it.
    ASSERT_TRUE(pumpUntil([&] { return bar_->candidate(0).get_mapped(); }));
  }
  void TearDown() override {
    bar_.reset();
    window_.reset();
  }

  std::unique_ptr<test::AttachViewWindow> window_;
  std::unique_ptr<ui::CandidateBar> bar_;
  std::vector<std::size_t> selected_;
  std::vector<bool> pages_;
};

TEST_F(CandidateBarTest, a_tap_selects_its_candidate_and_a_wheel_past_the_row_ends_turns_the_page) {
  show(false);
  EXPECT_EQ(bar_->get_allocated_height(), 44);
  // Candidates are indexed from zero but announced from one: index 1 is read out as "2 ní hào" and
  // reported to the callback as 1.
  EXPECT_EQ(bar_->candidate(1).get_accessible()->get_name(), "2 ní hào");
  tapWidget(bar_->candidate(1));
  EXPECT_EQ(selected_, std::vector<std::size_t>{1});

  // The row starts at its beginning: a turn back pages back, a turn forward scrolls.
  auto* row = ownInputWindow(bar_->candidate(0));
  sendWheel(row, 5, 20, -1);
  EXPECT_EQ(pages_, std::vector<bool>{true});
  // How many turns cross the row depends on its width, so the loop runs until the second page
  // call. The limit of 40 turns makes a missing call fail the check below and not hang the test.
  for (int i = 0; i < 40 && pages_.size() < 2; ++i) {
    sendWheel(row, 5, 20, 1);
    pumpUntil([] { return true; });
  }
  EXPECT_EQ(pages_, (std::vector<bool>{true, false})) << "forward only once the row's end is reached";
}

class CandidateBarGoldensTest : public test::OnGoldenDisplay<CandidateBarTest>,
                                public ::testing::WithParamInterface<test::GoldenTheme> {};

TEST_P(CandidateBarGoldensTest, the_bar_paints_as_its_golden) {
  const auto& theme = GetParam();
  ASSERT_TRUE(readyForPictures());
  show(theme.dark, display_.get());
  ASSERT_TRUE(test::paintFrames(window_->window(), [&](auto done) { return pumpUntil(done); }));
  EXPECT_TRUE(test::widgetMatchesGolden(*bar_, VESSA_TESTS_DIR + "/ui/terminal/goldens/candidate_bar_" +
                                                   std::string(theme.name) + ".png"));
}

INSTANTIATE_TEST_SUITE_P(Themes, CandidateBarGoldensTest, ::testing::ValuesIn(test::kGoldenThemes),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace vessa
