/*
 * Paints the view shown while a launch is under way and compares it with stored pictures, once
 * with a prompt and once without, in each golden theme. The fixture prepares fonts and the theme
 * and owns the objects; the test builds container, view and window in that order, lets time pass,
 * paints frames and compares.
 */
#include <gtest/gtest.h>

#include <memory>
#include <optional>
#include <ostream>
#include <string>
#include <tuple>

#include "support/pinned_fonts.h"
#include "test_paths.h"
#include "ui/golden_cases.h"
#include "ui/sheet_window.h"
#include "ui/gtk_test.h"
#include "ui/launcher_pane/launcher_reaching_view.h"
#include "../terminal_attach/attach_views.h"

namespace vessa {
namespace {

struct ReachingCase {
  // Forms the picture's file name together with the theme's name.
  const char* name;
  // Empty stands for a launch without a prompt and selects the spinner.
  const char* prompt;
};

void PrintTo(const ReachingCase& c, std::ostream* out) { *out << c.name; }

// The launcher while its launch runs: a prompt on its way, or the spinner of
// a launch without one, painted with pinned fonts on the theme's surface.
class LauncherReachingGoldensTest
    : public test::GtkTest,
      public ::testing::WithParamInterface<std::tuple<ReachingCase, test::GoldenTheme>> {
 public:
  void SetUp() override {
    GtkTest::SetUp();
    if (IsSkipped()) return;
    ASSERT_TRUE(test::pinTestFonts());
    const auto theme = test::goldenAppTheme(std::get<test::GoldenTheme>(GetParam()).dark);
    theme_ = [theme] { return theme; };
  }
  void TearDown() override {
    // Pending work runs while the view is still alive. The window then goes before the view it
    // displays, and the container last, since the view was given a reference to it.
    runUntilIdle();
    surface_.reset();
    view_.reset();
    container_.reset();
  }

 protected:
  std::function<AppTheme()> theme_;
  test::PrivateGdkDisplay display_;
  std::optional<ProviderContainer> container_;
  std::unique_ptr<test::AttachViewWindow> surface_;
  std::unique_ptr<ui::LauncherReachingView> view_;
};

const ReachingCase kCases[] = {
    {"reaching_prompt", "Count the files in this project and list the three largest."},
    {"reaching_starting", ""},
};

TEST_P(LauncherReachingGoldensTest, the_view_paints_as_its_golden) {
  const auto& [c, theme] = GetParam();
  container_.emplace();
  view_ = std::make_unique<ui::LauncherReachingView>(*container_, L10nContext{}, theme_, "host-1", c.prompt);
  surface_ = std::make_unique<test::AttachViewWindow>(theme_(), &display_, 220);
  surface_->window().set_default_size(560, 220);
  // The view asks for the full window size, which ties the picture's dimensions to 560 x 220 and
  // not to the length of the prompt.
  view_->set_size_request(560, 220);
  surface_->show(*view_);
  // A height above 100 shows that the real layout has arrived, not just the mapping.
  ASSERT_TRUE(pumpUntil([&] { return view_->get_mapped() && view_->get_allocated_height() > 100; }));
  // Moves past short opening transitions, so the picture shows a settled view.
  advance(std::chrono::seconds(2));
  ASSERT_TRUE(test::paintFrames(*static_cast<Gtk::Window*>(view_->get_toplevel()),
                                [&](auto done) { return pumpUntil(done); }));
  EXPECT_TRUE(test::widgetMatchesGolden(
      *view_, VESSA_TESTS_DIR + "/ui/launcher_pane/goldens/" + c.name + "_" + theme.name + ".png"));
}

INSTANTIATE_TEST_SUITE_P(Views, LauncherReachingGoldensTest,
                         ::testing::Combine(::testing::ValuesIn(kCases), ::testing::ValuesIn(test::kGoldenThemes)),
                         test::goldenCaseName<ReachingCase>);

}  // namespace
}  // namespace vessa
