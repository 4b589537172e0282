/*
 * Checks the timing model of the new-session chip, then its geometry and painting. Events and
 * timed readings are handed their time, so the model tests wait for nothing real. A scroll event
 * sets the visibility and starts or resets the runs; the readings derive the label factor and the
 * presence from the time given. The last test feeds label factors into the chip's width and
 * painter and compares the picture with stored images.
 */
#include "state/launcher/pinned_new_session_chip.h"

#include <cairo.h>
#include <gtest/gtest.h>

#include <vector>

#include "support/golden_image.h"
#include "support/pinned_fonts.h"
#include "test_paths.h"
#include "theme/app_theme.h"

namespace vessa {
namespace {

const MonoTime t0 = MonoTime(seconds(1000));
MonoTime at(int ms) { return t0 + milliseconds(ms); }

TEST(PinnedNewSessionChipModelTest, shows_only_past_the_threshold) {
  struct Case {
    std::optional<double> offset;
    bool visible;
  };
  // The limit is exclusive: 64 still hides the chip and 64.5 shows it. Without an offset a fresh
  // model stays hidden.
  const std::vector<Case> cases = {{0, false}, {64, false}, {64.5, true}, {800, true}, {std::nullopt, false}};
  for (const auto& c : cases) {
    PinnedNewSessionChipModel model;
    model.onScroll(c.offset, t0);
    EXPECT_EQ(model.visible(), c.visible) << (c.offset ? *c.offset : -1);
  }
}

TEST(PinnedNewSessionChipModelTest, a_list_without_scroll_area_keeps_the_flag) {
  PinnedNewSessionChipModel model;
  model.onScroll(200, t0);
  // A missing offset is not offset 0: it neither hides the chip nor stops the label run begun at
  // t0, so the label is full at 1000 ms.
  model.onScroll(std::nullopt, at(100));
  EXPECT_TRUE(model.visible());
  EXPECT_EQ(model.labelFactor(at(1000)), 1);
}

TEST(PinnedNewSessionChipModelTest, label_unfolds_and_folds_over_one_chrome_run) {
  PinnedNewSessionChipModel model;
  model.onScroll(100, t0);
  struct Case {
    int ms;
    double factor;
  };
  // The label unfolds in 150 ms, is still full at 4200 ms and folded at 5000 ms. Both ramps are
  // linear: 75 is half of 150, and 4600 lies midway between 4200 and 5000.
  const std::vector<Case> cases = {{0, 0},    {75, 0.5}, {150, 1}, {2000, 1},
                                   {4200, 1}, {4600, 0.5}, {5000, 0}, {9000, 0}};
  for (const auto& c : cases) EXPECT_NEAR(model.labelFactor(at(c.ms)), c.factor, 1e-9) << c.ms << " ms";
  // Asked after the reading at 9000 ms, so a reading must not move the model on. The end itself,
  // 5000 ms, counts as finished.
  EXPECT_TRUE(model.animating(at(4999)));
  EXPECT_FALSE(model.animating(at(5000)));
}

TEST(PinnedNewSessionChipModelTest, scrolling_back_within_a_second_hides_and_resets_the_label) {
  PinnedNewSessionChipModel model;
  model.onScroll(100, t0);
  // Hiding has to cut the label's run short; left running, it would still read 1 at 2000 ms.
  model.onScroll(30, at(600));
  EXPECT_FALSE(model.visible());
  EXPECT_EQ(model.chromeValue(at(600)), 0);
  EXPECT_EQ(model.labelFactor(at(2000)), 0);
  // Shown again, the label starts over from folded.
  model.onScroll(100, at(900));
  EXPECT_EQ(model.labelFactor(at(900)), 0);
  EXPECT_NEAR(model.labelFactor(at(975)), 0.5, 1e-9);
}

TEST(PinnedNewSessionChipModelTest, gestures_replay_the_label_only_at_rest_and_from_the_list_itself) {
  struct Case {
    const char* name;
    int gestureMs;
    int depth;
    bool hiddenFirst;
    int readMs;
    double factor;
  };
  const std::vector<Case> cases = {
      // A restart at 100 ms would still show the label at 4600 ms.
      {"while unfolding", 100, 0, false, 4600, 0.5},
      {"while shown at full", 2000, 0, false, 4600, 0.5},
      {"at rest", 6000, 0, false, 6150, 1},
      {"nested scrollable", 6000, 1, false, 6150, 0},
      {"while hidden", 6000, 0, true, 6150, 0},
  };
  // At 4600 ms a factor of 0.5 means that the run from t0 went on undisturbed; a restart at 2000
  // ms would read 1 there. By 6000 ms that run is over, and 6150 ms is one full unfolding later.
  for (const auto& c : cases) {
    PinnedNewSessionChipModel model;
    if (c.hiddenFirst) model.onScroll(10, t0);
    else model.onScroll(100, t0);
    model.onScrollStart(c.depth, at(c.gestureMs));
    EXPECT_NEAR(model.labelFactor(at(c.readMs)), c.factor, 1e-9) << c.name;
  }
}

TEST(PinnedNewSessionChipModelTest, slides_in_and_out_over_300_ms_from_where_it_stands) {
  PinnedNewSessionChipModel model;
  EXPECT_EQ(model.face(t0).presence, 0);
  model.onScroll(100, t0);
  EXPECT_EQ(model.face(t0).presence, 0);
  const double midway = model.face(at(150)).presence;
  EXPECT_GT(midway, 0.5);  // eased out: most of the way by half time
  EXPECT_LT(midway, 1);
  EXPECT_EQ(model.face(at(300)).presence, 1);
  // Turned back halfway, it slides down from where it was, not from the top.
  PinnedNewSessionChipModel turned;
  turned.onScroll(100, t0);
  const double reached = turned.face(at(150)).presence;
  // The way in is cut off at 150 ms, yet the way out takes its own full 300 ms and ends at 450 ms.
  turned.onScroll(0, at(150));
  EXPECT_NEAR(turned.face(at(150)).presence, reached, 1e-9);
  EXPECT_LT(turned.face(at(300)).presence, reached);
  EXPECT_EQ(turned.face(at(450)).presence, 0);
  // Hiding must reset the label as well, since its run would otherwise keep the model animating
  // until 5000 ms.
  EXPECT_FALSE(turned.animating(at(450)));
}

TEST(CollapsingChipSegmentTest, narrows_and_fades_by_the_factor) {
  struct Case {
    double factor;
    std::optional<CollapsedSegment> segment;
  };
  const std::vector<Case> cases = {
      {-0.2, std::nullopt},
      {0, std::nullopt},
      {0.25, CollapsedSegment{.width = 20, .opacity = 0.25}},
      {1, CollapsedSegment{.width = 80, .opacity = 1}},
      {1.5, CollapsedSegment{.width = 80, .opacity = 1}},
  };
  // Factors above 1 are held at 1, and at 0 or below there is no segment at all. The product 80 *
  // 0.25 = 20 is exact in binary, so plain equality works.
  for (const auto& c : cases) EXPECT_EQ(collapsingChipSegment(80, c.factor), c.segment) << c.factor;
}

TEST(NewSessionAccentChipTest, folds_to_a_circle_and_grows_with_the_label) {
  EXPECT_EQ(newSessionAccentChipWidth(90, 0), newSessionAccentChipHeight);
  const double open = newSessionAccentChipWidth(90, 1);
  EXPECT_GT(open, newSessionAccentChipHeight + 90);
  // The width is linear in the factor, so the half-open chip is the mean of the circle and the
  // open chip.
  EXPECT_DOUBLE_EQ(newSessionAccentChipWidth(90, 0.5), (newSessionAccentChipHeight + open) / 2);
}

TEST(NewSessionAccentChipTest, painted_folded_and_open_in_both_brightnesses) {
  // The glyphs decide the pixels, so without the pinned fonts the comparison would mean nothing
  // and the test ends here.
  ASSERT_TRUE(test::pinTestFonts());
  const std::filesystem::path goldens = VESSA_TESTS_DIR + "/state/launcher/goldens";
  struct Case {
    const char* golden;
    AppTheme theme;
  };
  const std::vector<Case> cases = {{"new_session_chip_light.png", AppTheme::light(0xFF4682B4)},
                                   {"new_session_chip_dark.png", AppTheme::dark(0xFF4682B4)}};
  const double margin = newSessionAccentChipShadowMargin;
  for (const auto& c : cases) {
    const double labelWidth = newSessionAccentChipLabelWidth("New session", c.theme);
    const double open = newSessionAccentChipWidth(labelWidth, 1);
    const int width = static_cast<int>(open + 2 * margin);
    // Three chips with a margin above, between and below them: 3 heights and 4 margins.
    const int height = static_cast<int>(3 * (newSessionAccentChipHeight + margin) + margin);
    EXPECT_TRUE(test::matchesGolden(goldens / c.golden, width, height, [&](cairo_t* cr) {
      cairo_set_source_rgb(cr, c.theme.colorScheme.isDark() ? 0.1 : 0.97, c.theme.colorScheme.isDark() ? 0.1 : 0.97,
                           c.theme.colorScheme.isDark() ? 0.12 : 0.97);
      cairo_paint(cr);
      double y = margin;
      for (const double factor : {0.0, 0.5, 1.0}) {
        // y counts from the top of the picture, so each chip's translation is undone before the
        // next one; otherwise the shifts would add up.
        cairo_save(cr);
        cairo_translate(cr, margin, y);
        paintNewSessionAccentChip(cr, "New session", factor, c.theme);
        cairo_restore(cr);
        y += newSessionAccentChipHeight + margin;
      }
    })) << c.golden;
  }
}

}  // namespace
}  // namespace vessa
