#include "state/projects/project_nav_painter.h"

#include <gtest/gtest.h>

#include "support/pinned_fonts.h"
#include "theme/app_theme.h"

namespace vessa {
namespace {

class ProjectNavPainterTest : public ::testing::Test {
 protected:
  void SetUp() override { ASSERT_TRUE(test::pinTestFonts()); }
  static ProjectNavTile tile(std::string title) {
    ProjectNavTile tile;
    tile.title = std::move(title);
    tile.availabilityLabel = "Connected";
    return tile;
  }
};

TEST_F(ProjectNavPainterTest, the_strongest_state_gives_the_overlay) {
  const std::pair<ProjectNavPaintState, std::optional<double>> cases[] = {
      {{}, std::nullopt},
      {{.hovered = true}, 0.08},
      {{.focused = true}, 0.10},
      {{.hovered = true, .focused = true}, 0.10},
      {{.hovered = true, .focused = true, .pressed = true}, 0.12},
  };
  for (const auto& [state, expected] : cases) {
    EXPECT_EQ(projectNavOverlayOpacity(state), expected) << state.hovered << state.focused << state.pressed;
  }
}

TEST_F(ProjectNavPainterTest, a_wide_tile_leads_with_a_folder_and_lines_the_host_up_under_the_name) {
  auto general = tile("General");
  general.hostLine = "Build box";
  const auto narrow = layoutProjectNavTile(general, kProjectNavWideTile - 1, "DejaVu Sans");
  EXPECT_FALSE(narrow.folder.has_value());
  ASSERT_TRUE(narrow.hostLine.has_value());
  EXPECT_EQ(narrow.hostLine->x, narrow.title.x);

  const auto wide = layoutProjectNavTile(general, kProjectNavWideTile, "DejaVu Sans");
  ASSERT_TRUE(wide.folder.has_value());
  ASSERT_TRUE(wide.hostLine.has_value());
  EXPECT_GT(wide.title.x, wide.folder->x + wide.folder->width);
  EXPECT_EQ(wide.hostLine->x, wide.title.x);
  EXPECT_GT(wide.hostLine->y, wide.title.y + wide.title.height - 1);

  // The pin mark leads the name; a wide host line still starts where the
  // name's column does.
  auto pinned = tile("api");
  pinned.pinned = true;
  pinned.hostLine = "Build box";
  const auto marked = layoutProjectNavTile(pinned, 200, "DejaVu Sans");
  ASSERT_TRUE(marked.pin.has_value());
  EXPECT_GT(marked.title.x, marked.pin->x + marked.pin->width);
  EXPECT_EQ(marked.hostLine->x, marked.pin->x);
}

TEST_F(ProjectNavPainterTest, a_long_title_stops_at_two_lines) {
  const auto layout =
      layoutProjectNavTile(tile("a project name long enough to need many lines in a narrow rail"), 90, "DejaVu Sans");
  EXPECT_EQ(layout.titleLines, 2);
  const auto one = layoutProjectNavTile(tile("api"), 90, "DejaVu Sans");
  EXPECT_EQ(one.titleLines, 1);
  EXPECT_GT(layout.height, one.height);
}

}  // namespace
}  // namespace vessa
