/*
 * Checks how window geometry is picked, restored, defaulted, parsed, written and updated, using
 * invented monitor layouts and no real window. The first four tests walk tables of named cases,
 * and SCOPED_TRACE puts the case name into a failure message. Layouts are work areas plus an
 * optional index of the primary, often built from fullHd and the smaller monitor to its right. The
 * last tests chain the functions: configure events change a geometry, and its text form is read
 * back to see what would be kept.
 */
#include "window_geometry.h"

#include <gtest/gtest.h>

#include <ostream>
#include <vector>

namespace vessa::runner {

// GoogleTest finds this by argument-dependent lookup, which does not look into an unnamed
// namespace, so it has to stay above the one below. A failure then shows 1600x1032+160+24 instead
// of raw bytes.
void PrintTo(const Rect& rect, std::ostream* out) {
  *out << rect.width << "x" << rect.height << "+" << rect.x << "+" << rect.y;
}

void PrintTo(const WindowGeometry& geometry, std::ostream* out) {
  *out << geometry.width << "x" << geometry.height;
  // The position is left out when there is none, so a failure message tells an unplaced window
  // from one placed at 0, 0.
  if (geometry.hasPosition) *out << "+" << geometry.x << "+" << geometry.y;
  if (geometry.maximized) *out << " maximized";
}

namespace {

constexpr Rect fullHd{0, 0, 1920, 1080};
// A second monitor to the right of fullHd, with a panel on top.
constexpr Rect rightOfFullHd{1920, 32, 1280, 992};

struct Screen {
  std::vector<Rect> workareas;
  std::optional<std::size_t> primary;

  // A default-constructed Screen gives no work areas and no primary, which is how the tables below
  // express "no monitor".
  Monitors monitors() const { return {workareas, primary}; }
};

// The two flags at the end are hasPosition and maximized, in that order.
WindowGeometry at(int x, int y, int width, int height) { return {x, y, width, height, true, false}; }
WindowGeometry unplaced(int width, int height) { return {0, 0, width, height, false, false}; }

struct PickCase {
  const char* name;
  Screen screen;
  // An empty rect stands for no window and is passed as a null pointer; an empty expected value
  // means there is no work area to pick.
  std::optional<Rect> rect;
  std::optional<Rect> expected;
};

TEST(WindowGeometry, picks_the_work_area_a_window_mostly_lies_on) {
  // Monitors big enough that an area in 32 bits would wrap negative.
  constexpr Rect huge0{0, 0, 50000, 50000};
  // huge0 covers 2,500,000,000 pixels, above the signed 32-bit limit of 2,147,483,647, while huge1
  // covers 1,600,000,000 and fits. The case lists huge1 first and makes it the primary, so huge0
  // can win only through a correct comparison of areas.
  constexpr Rect huge1{50000, 0, 40000, 40000};
  // The shares follow from the shared edge at x = 1920. A window at 1800 and 800 wide has 120
  // columns on the first monitor and 680 on the second; at 1500 it has 420 and 380. At 1820 and
  // 200 wide it has 100 on each, and the earlier monitor wins although the primary is the other
  // one. The second monitor ends at 3200, so a window starting there overlaps nothing and falls
  // back to the primary.
  const PickCase cases[] = {
      {"no monitors", {{}, std::nullopt}, Rect{0, 0, 10, 10}, std::nullopt},
      {"no monitors, no window", {{}, std::nullopt}, std::nullopt, std::nullopt},
      {"no window: the primary", {{fullHd, rightOfFullHd}, 1}, std::nullopt, rightOfFullHd},
      {"no window, no primary: monitor 0", {{fullHd, rightOfFullHd}, std::nullopt}, std::nullopt, fullHd},
      {"mostly on the second", {{fullHd, rightOfFullHd}, 0}, Rect{1800, 100, 800, 600}, rightOfFullHd},
      {"mostly on the first", {{fullHd, rightOfFullHd}, 1}, Rect{1500, 100, 800, 600}, fullHd},
      {"equal shares: the earlier monitor", {{fullHd, rightOfFullHd}, 1}, Rect{1820, 100, 200, 100}, fullHd},
      {"off every monitor: the primary", {{fullHd, rightOfFullHd}, 1}, Rect{9000, 9000, 800, 600}, rightOfFullHd},
      {"touching an edge is not lying on it", {{fullHd, rightOfFullHd}, 0}, Rect{3200, 100, 50, 50}, fullHd},
      {"areas beyond 32 bits", {{huge1, huge0}, 0}, Rect{0, 0, 90000, 50000}, huge0},
  };
  for (const auto& entry : cases) {
    SCOPED_TRACE(entry.name);
    // Points into the table entry, which outlives the call.
    const Rect* rect = entry.rect ? &*entry.rect : nullptr;
    EXPECT_EQ(pickWorkarea(entry.screen.monitors(), rect), entry.expected);
  }
}

struct RestoreCase {
  const char* name;
  Screen screen;
  WindowGeometry saved;
  WindowGeometry expected;
};

TEST(WindowGeometry, restores_a_saved_window_inside_the_work_area) {
  const Screen oneScreen{{fullHd}, 0};
  const Screen twoScreens{{fullHd, rightOfFullHd}, 0};
  // Size is settled before position: 200x150 grows to the 300x300 minimum and 3000x2000 shrinks to
  // 1920x1080. Then the window is pushed inside: 800 wide at x = 1500 would end at 2300, so x
  // becomes 1920 - 800 = 1120, and likewise y becomes 1080 - 600 = 480. Where minimum and work
  // area conflict, the work area wins. Without monitors nothing is changed, not even a size below
  // the minimum.
  const RestoreCase cases[] = {
      {"fits: unchanged", oneScreen, at(100, 80, 1024, 768), at(100, 80, 1024, 768)},
      {"smaller than the minimum grows to it", oneScreen, at(100, 100, 200, 150), at(100, 100, 300, 300)},
      {"larger than the work area shrinks and stays inside", oneScreen, at(500, 400, 3000, 2000),
       at(0, 0, 1920, 1080)},
      {"hanging over the bottom right is pushed back", oneScreen, at(1500, 900, 800, 600),
       at(1120, 480, 800, 600)},
      {"above and left of the work area is pulled in", oneScreen, at(-300, -50, 800, 600),
       at(0, 0, 800, 600)},
      {"on the second monitor, below its panel", twoScreens, at(2000, 0, 800, 600), at(2000, 32, 800, 600)},
      {"off every monitor lands on the primary", twoScreens, at(6000, 5000, 800, 600), at(1120, 480, 800, 600)},
      {"the minimum yields to a small work area", Screen{{Rect{0, 0, 250, 200}}, 0}, at(0, 0, 100, 100),
       at(0, 0, 250, 200)},
      {"no monitors: as saved", Screen{}, at(5000, 5000, 100, 100), at(5000, 5000, 100, 100)},
      {"without position only capped", oneScreen, unplaced(2500, 600), unplaced(1920, 600)},
      {"without position no minimum", oneScreen, unplaced(200, 150), unplaced(200, 150)},
      {"maximised stays maximised", oneScreen, WindowGeometry{10, 10, 800, 600, true, true},
       WindowGeometry{10, 10, 800, 600, true, true}},
  };
  for (const auto& entry : cases) {
    SCOPED_TRACE(entry.name);
    EXPECT_EQ(restoreGeometry(entry.saved, entry.screen.monitors()), entry.expected);
  }
}

struct DefaultCase {
  const char* name;
  Screen screen;
  Rect expected;
};

TEST(WindowGeometry, first_window_is_centred_with_a_margin_and_at_most1600_wide) {
  // The margin is 24 on each side. Full HD leaves 1920 - 48 = 1872, capped at 1600 and centred at
  // (1920 - 1600) / 2 = 160; the height is 1080 - 48 = 1032. A side of 48 would leave nothing, so
  // the whole work area is used, while 49 leaves a window of 1.
  const DefaultCase cases[] = {
      {"no monitor", Screen{}, Rect{24, 24, 1232, 672}},
      {"full HD", Screen{{fullHd}, 0}, Rect{160, 24, 1600, 1032}},
      {"primary right of another", Screen{{fullHd, rightOfFullHd}, 1}, Rect{1944, 56, 1232, 944}},
      {"odd width rounds both halves down", Screen{{Rect{0, 0, 1001, 500}}, 0}, Rect{24, 24, 953, 452}},
      {"too narrow for a margin: the work area", Screen{{Rect{5, 6, 48, 600}}, 0}, Rect{5, 6, 48, 600}},
      {"too low for a margin: the work area", Screen{{Rect{5, 6, 600, 48}}, 0}, Rect{5, 6, 600, 48}},
      {"just enough for a margin", Screen{{Rect{0, 0, 49, 49}}, 0}, Rect{24, 24, 1, 1}},
  };
  for (const auto& entry : cases) {
    SCOPED_TRACE(entry.name);
    EXPECT_EQ(defaultGeometry(entry.screen.monitors()), entry.expected);
  }
}

struct ParseCase {
  const char* name;
  const char* text;
  std::optional<WindowGeometry> expected;
};

TEST(WindowGeometry, reads_the_key_file_leniently) {
  // Only a missing or bad size rejects the text. A position counts when has_position is true and
  // both coordinates are numbers; otherwise it is dropped whole and the size is kept. A flag that
  // cannot be read counts as false.
  const ParseCase cases[] = {
      {"everything", "[window]\nwidth=800\nheight=600\nmaximized=true\nhas_position=true\nx=-20\ny=40\n",
       WindowGeometry{-20, 40, 800, 600, true, true}},
      {"only a size", "[window]\nwidth=800\nheight=600\n", unplaced(800, 600)},
      {"position without y keeps the size", "[window]\nwidth=800\nheight=600\nhas_position=true\nx=10\n",
       unplaced(800, 600)},
      {"position that is not a number", "[window]\nwidth=800\nheight=600\nhas_position=true\nx=10\ny=up\n",
       unplaced(800, 600)},
      {"position without has_position is ignored", "[window]\nwidth=800\nheight=600\nx=10\ny=20\n",
       unplaced(800, 600)},
      {"unreadable flags are false", "[window]\nwidth=800\nheight=600\nmaximized=yes\nhas_position=1x\nx=1\ny=2\n",
       unplaced(800, 600)},
      {"width below 1", "[window]\nwidth=0\nheight=600\n", std::nullopt},
      {"negative height", "[window]\nwidth=800\nheight=-1\n", std::nullopt},
      {"no height", "[window]\nwidth=800\n", std::nullopt},
      {"width not a number", "[window]\nwidth=wide\nheight=600\n", std::nullopt},
      {"another group", "[screen]\nwidth=800\nheight=600\n", std::nullopt},
      {"not a key file", "width 800, height 600", std::nullopt},
      {"empty", "", std::nullopt},
  };
  for (const auto& entry : cases) {
    SCOPED_TRACE(entry.name);
    EXPECT_EQ(parseGeometryKeyFile(entry.text), entry.expected);
  }
}

TEST(WindowGeometry, writes_what_it_reads_back_and_a_position_only_when_it_has_one) {
  for (const auto& geometry : {WindowGeometry{-20, 40, 800, 600, true, true}, unplaced(1024, 768)}) {
    EXPECT_EQ(parseGeometryKeyFile(geometryKeyFileText(geometry)), geometry);
  }
  // Without a position, the x and y lines are absent altogether.
  EXPECT_EQ(geometryKeyFileText(unplaced(1024, 768)),
            "[window]\nwidth=1024\nheight=768\nmaximized=false\nhas_position=false\n");
}

TEST(WindowGeometry, maximised_window_is_saved_with_its_last_normal_size) {
  // Starts at 1x1 with no position, so the size and position expected at the end can only come
  // from the first event.
  WindowGeometry geometry = unplaced(1, 1);
  EXPECT_TRUE(noteConfigure(geometry, {800, 600, true, 100, 50, false}));
  geometry.maximized = true;
  // An event that is not taken over returns false. This one would otherwise replace the normal
  // size with the maximised one.
  EXPECT_FALSE(noteConfigure(geometry, {1920, 1080, true, 0, 0, true}));
  // A width of 0 discards the whole event, its position 7, 7 included.
  EXPECT_FALSE(noteConfigure(geometry, {0, 600, true, 7, 7, false}));
  EXPECT_EQ(parseGeometryKeyFile(geometryKeyFileText(geometry)), (WindowGeometry{100, 50, 800, 600, true, true}));
}

TEST(WindowGeometry, a_position_is_saved_only_where_the_screen_tells_it) {
  // has_position without y: the size is restored, the position comes from
  // the first configure event on X11 and stays unknown on Wayland.
  auto saved = parseGeometryKeyFile("[window]\nwidth=800\nheight=600\nhas_position=true\nx=10\n");
  ASSERT_TRUE(saved);
  WindowGeometry onX11 = restoreGeometry(*saved, {});
  WindowGeometry onWayland = onX11;
  // The third field tells whether the event knows its position: here 30, 40 is taken over, in the
  // next call 0, 0 is not.
  noteConfigure(onX11, {800, 600, true, 30, 40, false});
  noteConfigure(onWayland, {800, 600, false, 0, 0, false});
  EXPECT_EQ(onX11, at(30, 40, 800, 600));
  EXPECT_EQ(onWayland, unplaced(800, 600));

  // On Wayland a restored position is written back as it was read.
  WindowGeometry restored = at(200, 100, 800, 600);
  // The new size is taken, while the zeros in the event must not overwrite 200, 100.
  noteConfigure(restored, {900, 700, false, 0, 0, false});
  EXPECT_EQ(restored, at(200, 100, 900, 700));
}

}  // namespace
}  // namespace vessa::runner
