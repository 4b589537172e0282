/*
 * Checks the arithmetic behind a zoomable picture and a paged gallery, with no event loop
 * involved. The picture is first fitted into the viewport, and scale and pan apply on top of that,
 * so a scale of 1 means fitted whatever the picture's own size. The gallery turns a finished drag
 * into at most one page step.
 */
#include "state/files/pan_zoom_model.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>

namespace vessa {
namespace {

// A square picture in a square view: fitted, it fills the view exactly.
PanZoomModel squareView() {
  // The limits 0.5 and 4 are relative to the fitted size: 400 by 400 content is already drawn at a
  // quarter here, and that counts as 1.
  PanZoomModel model(0.5, 4);
  model.setViewport(100, 100);
  model.setContent(400, 400);
  return model;
}

TEST(PanZoomModel, the_scale_stays_between_its_limits) {
  struct Case {
    std::string name;
    std::function<void(PanZoomModel&)> act;
    double scale;
  };
  // A zero or negative factor is ignored, so the scale stays at 1 and does not drop to the lower
  // limit.
  const Case cases[] = {
      {"one huge pinch", [](PanZoomModel& m) { m.zoomBy(100, 50, 50); }, 4},
      {"one tiny pinch", [](PanZoomModel& m) { m.zoomBy(0.01, 50, 50); }, 0.5},
      {"many zoom-in keys", [](PanZoomModel& m) { for (int i = 0; i < 20; ++i) m.zoomIn(); }, 4},
      {"many zoom-out keys", [](PanZoomModel& m) { for (int i = 0; i < 20; ++i) m.zoomOut(); }, 0.5},
      {"zoom then reset", [](PanZoomModel& m) { m.zoomIn(); m.reset(); }, 1},
      {"a broken factor", [](PanZoomModel& m) { m.zoomBy(0, 50, 50); m.zoomBy(-2, 50, 50); }, 1},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto model = squareView();
    c.act(model);
    EXPECT_DOUBLE_EQ(model.scale(), c.scale);
  }
}

TEST(PanZoomModel, fits_the_picture_inside_and_keeps_the_pinched_point_in_place) {
  PanZoomModel wide(0.5, 4);
  wide.setViewport(200, 100);
  wide.setContent(100, 100);
  auto rect = wide.pictureRect();
  EXPECT_DOUBLE_EQ(rect.x, 50);
  EXPECT_DOUBLE_EQ(rect.width, 100);
  EXPECT_DOUBLE_EQ(rect.height, 100);

  auto model = squareView();
  // Zooming about the corner doubles the width to 200 and puts the left edge at -100. Centred it
  // would be at -50, so the pan becomes -50.
  model.zoomBy(2, 100, 100);
  rect = model.pictureRect();
  // The bottom-right corner was under the fingers and still is.
  EXPECT_DOUBLE_EQ(rect.x + rect.width, 100);
  EXPECT_DOUBLE_EQ(rect.y + rect.height, 100);
  EXPECT_DOUBLE_EQ(rect.width, 200);
  EXPECT_TRUE(model.zoomedIn());
}

TEST(PanZoomModel, pans_only_as_far_as_the_zoomed_picture_reaches) {
  auto model = squareView();
  model.panBy(30, 30);
  EXPECT_DOUBLE_EQ(model.panX(), 0) << "a fitted picture does not move";
  EXPECT_FALSE(model.zoomedIn());
  model.zoomBy(2, 50, 50);
  model.panBy(500, -500);
  // At scale 2 the picture is 200 across in a view of 100, so it overhangs by 50 on each side and
  // the pan stops there.
  EXPECT_DOUBLE_EQ(model.panX(), 50);
  EXPECT_DOUBLE_EQ(model.panY(), -50);
  // Zooming back out pulls the picture back to the middle.
  model.zoomBy(0.5, 50, 50);
  EXPECT_DOUBLE_EQ(model.panX(), 0);
  EXPECT_DOUBLE_EQ(model.panY(), 0);
}

TEST(PanZoomModel, counts_as_zoomed_in_only_past_two_percent_over_the_fitted_size) {
  const struct {
    const char* name;
    double factor;
    bool zoomedIn;
  } cases[] = {
      {"fitted", 1, false},
      {"a pinch that stopped just short of fitted", 1.015, false},
      {"just past it", 1.025, true},
      {"well zoomed in", 3, true},
      {"zoomed out below fitted", 0.8, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto model = squareView();
    model.zoomBy(c.factor, 50, 50);
    EXPECT_EQ(model.zoomedIn(), c.zoomedIn);
  }
}

TEST(SwipeableGalleryModel, keys_and_long_enough_drags_turn_pages_within_the_ends) {
  // A start page of 9 is pulled back to the last index of five pages, 4.
  SwipeableGalleryModel clamped(5, 9);
  EXPECT_EQ(clamped.page(), 4u);
  EXPECT_FALSE(clamped.next());

  struct Case {
    std::string name;
    std::size_t start;
    double dx;
    double width;
    std::size_t page;
  };
  // The rows fit a threshold of 120 px or a quarter of the width, whichever is smaller: 120 for a
  // width of 800, 50 for a width of 200, where a drag of exactly 50 is enough.
  const Case cases[] = {
      {"left past 120 px in a wide view", 0, -130, 800, 1},
      {"left short of it", 0, -100, 800, 0},
      {"right brings the previous page", 2, 130, 800, 1},
      {"a quarter of a narrow view", 1, -50, 200, 2},
      {"right on the first page", 0, 300, 800, 0},
      {"left on the last page", 4, -300, 800, 4},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    SwipeableGalleryModel model(5, c.start);
    model.endDrag(c.dx, c.width);
    EXPECT_EQ(model.page(), c.page);
  }
}

}  // namespace
}  // namespace vessa
