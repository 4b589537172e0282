/*
 * Pins down how a reply preview turns user input and host updates into what it shows: its height
 * during a drag, its open-full control and the view each section is built with. The tests call the
 * model directly, with no window or event loop. A drag runs from gripDelta to gripEnd and lasts
 * until heightGiven brings a matching height; a section build pairs beginSection with
 * resolvedView.
 */
#include "state/reply_preview/reply_preview_model.h"

#include <gtest/gtest.h>

namespace vessa {
namespace {

TEST(ReplyPreviewDrag, stays_between_96_and_the_limit_and_commits_once_caught_up) {
  struct Case {
    double height;
    double max;
    std::vector<double> deltas;
    double dragged;
  };
  const Case cases[] = {
      {200, 400, {30, 20}, 250},
      {200, 400, {500}, 400},
      {200, 400, {-500}, 96},
      {200, 50, {40}, 96},  // a viewport too small for a drag still allows 96
      {500, 300, {0}, 300},  // a stored height above the limit is held to it
  };
  for (const auto& c : cases) {
    ReplyPreviewModel model;
    // Deltas add up on the stored height and the sum is clamped: 200 + 30 + 20 gives 250, while
    // 200 + 500 stops at 400. The lower bound wins when the two conflict, so a limit of 50 still
    // yields 96.
    for (double delta : c.deltas) model.gripDelta(delta, c.height, c.max);
    EXPECT_EQ(model.effectiveHeight(c.height, c.max), c.dragged);
    EXPECT_EQ(model.gripEnd(), c.dragged);
  }

  ReplyPreviewModel model;
  EXPECT_EQ(model.gripEnd(), std::nullopt) << "no drag, nothing to commit";
  model.gripDelta(60, 200, 400);
  model.heightGiven(200);
  EXPECT_EQ(model.effectiveHeight(200, 400), 260) << "the host has not stored it yet";
  // 259.5 is close enough to the dragged 260 to count as stored, so the drag is dropped and the
  // host's own value applies. The 200 given before was too far off to end it.
  model.heightGiven(259.5);
  EXPECT_EQ(model.dragHeight(), std::nullopt);
  EXPECT_EQ(model.effectiveHeight(259.5, 400), 259.5);
}

TEST(ReplyPreviewOpenFull, shows_while_overflowing_under_the_pointer_or_without_a_mouse) {
  struct Case {
    bool overflow;
    bool mouse;
    bool hovered;
    bool visible;
  };
  const Case cases[] = {
      {false, true, true, false}, {false, false, false, false}, {true, true, false, false},
      {true, true, true, true},   {true, false, false, true},
  };
  for (const auto& c : cases) {
    ReplyPreviewModel model;
    model.overflowChanged(c.overflow);
    model.setHovered(c.hovered);
    // Without overflow the control stays hidden whatever the pointer does. With it, a mouse has to
    // hover, and without a mouse it shows at once, as nothing could hover.
    EXPECT_EQ(model.openFullVisible(c.mouse), c.visible);
    EXPECT_EQ(model.mayResize(false), c.overflow) << "a short reply resizes only while live";
    EXPECT_TRUE(model.mayResize(true));
  }
  ReplyPreviewModel model;
  EXPECT_FALSE(model.overflowChanged(false)) << "starts without overflow";
  EXPECT_TRUE(model.overflowChanged(true));
  EXPECT_FALSE(model.overflowChanged(true));
}

// While frozen a section is built with the view it resolved before, unless
// the reader picked a new one for it.
TEST(ReplyPreviewSections, frozen_sections_keep_their_view_unless_the_reader_changes_it) {
  ReplyPreviewModel model;
  auto build = model.beginSection("t1", WorkViewMode::all(), false);
  EXPECT_EQ(build.frozenView, std::nullopt);
  model.resolvedView("t1", WorkViewMode::all(), build);

  model.setFrozen(true);
  build = model.beginSection("t1", WorkViewMode::collapsed(), false);
  EXPECT_EQ(build.frozenView, WorkViewMode::all());
  model.resolvedView("t1", WorkViewMode::collapsed(), build);
  EXPECT_EQ(model.beginSection("t1", WorkViewMode::collapsed(), false).frozenView, WorkViewMode::all())
      << "a frozen build does not store its view";

  // The flag alone does not lift the freeze: once solo("edit") is stored, the same call further
  // down gets it back as the frozen view.
  build = model.beginSection("t1", WorkViewMode::solo("edit"), true);
  EXPECT_EQ(build.frozenView, std::nullopt) << "the reader's own choice applies at once";
  model.resolvedView("t1", WorkViewMode::solo("edit"), build);
  EXPECT_EQ(model.beginSection("t1", WorkViewMode::solo("edit"), true).frozenView, WorkViewMode::solo("edit"))
      << "an unchanged choice is held like any view";

  // The run state is the same object across builds, and goes with its turn.
  auto* runs = model.beginSection("t1", WorkViewMode::all(), false).runState;
  runs->expandRun("run-1");
  EXPECT_EQ(model.beginSection("t1", WorkViewMode::all(), false).runState, runs);
  model.beginSection("t2", WorkViewMode::all(), false);
  // Only t2 survives, so asking for t1 again makes a new run state in which run-1 is no longer
  // expanded.
  model.prune({"t2"});
  EXPECT_EQ(model.sectionCount(), 1u);
  EXPECT_TRUE(model.beginSection("t1", WorkViewMode::all(), false).runState->expandedRunIds().empty());
  model.clear();
  EXPECT_EQ(model.sectionCount(), 0u);
  EXPECT_FALSE(model.frozen());
}

}  // namespace
}  // namespace vessa
