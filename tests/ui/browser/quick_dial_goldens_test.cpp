/*
 * Paints one quick dial tile for each kind of pinned link in each theme and compares it with a
 * stored picture. A case is turned into a full link row, the row is given to a real dial, and the
 * dial builds the tile that is then painted. The window, the surface and the dial live on the
 * test's stack, so the test takes them apart itself at the end.
 */
#include <gtest/gtest.h>
#include <gtkmm/window.h>

#include <memory>
#include <optional>
#include <string>
#include <tuple>

#include "state/kit/kit_paint.h"
#include "support/golden_image.h"
#include "test_paths.h"
#include "ui/browser/quick_dial.h"
#include "ui/golden_cases.h"
#include "ui/golden_display.h"
#include "ui/gtk_test.h"
#include "ui/sheet_window.h"

namespace vessa {
namespace {

// The fields that change the picture: title and address for the text and letter, owner and version
// for the sync state, and two flags for the pin and the icon. An empty title leaves the dial to
// name the tile from its address.
struct TileCase {
  const char* name;
  const char* url;
  std::optional<std::string> title;
  const char* userId;
  std::int64_t version;
  bool dialPinned;
  bool icon;
};

void PrintTo(const TileCase& tile, std::ostream* out) { *out << tile.name; }

const TileCase kTiles[] = {
    {"quick_dial_letter", "http://localhost:5173/", "Vite app", "u1", 2, false, false},
    {"quick_dial_globe", "http://192.168.1.5:8080/", std::nullopt, "u1", 2, false, false},
    {"quick_dial_icon", "https://example.com/", "Example", "u1", 2, false, true},
    {"quick_dial_pinned", "http://devbox:3000/", "Dev box", "u1", 2, true, false},
    {"quick_dial_local_only", "http://localhost:8000/", "Docs", "local", 0, false, false},
    {"quick_dial_both_badges", "http://localhost:4000/", "A page title far too long for two lines under a tile",
     "local", 0, true, false},
};

// Times and revisions are fixed values, so a picture cannot depend on the clock. The local and the
// synced revision are equal and nothing is pending, which keeps unsynced changes out of the cases.
PinnedLink linkOf(const TileCase& tile) {
  const Instant epoch = Instant::fromMillisecondsSinceEpoch(0, true);
  std::optional<Blob> icon;
  // Without the flag the icon stays empty and the tile has to draw its letter or globe. The PNG is
  // made in memory, so no icon file is needed.
  if (tile.icon) {
    const std::string png = test::solidPng(32, 32, 0.85, 0.35, 0.1);
    icon = Blob(png.begin(), png.end());
  }
  return PinnedLink{.userId = tile.userId,
                    .id = tile.name,
                    .url = tile.url,
                    .title = tile.title,
                    .pinnedAtMs = 1000,
                    .dialPinnedAtMs = tile.dialPinned ? std::optional<std::int64_t>(2000) : std::nullopt,
                    .localLastOpenedAtMs = std::nullopt,
                    .localIconBytes = icon,
                    .localIconFetchedAtMs = std::nullopt,
                    .contentSealed = std::nullopt,
                    .version = tile.version,
                    .recipientEpoch = 1,
                    .originInstallationId = std::nullopt,
                    .createdAt = epoch,
                    .updatedAt = epoch,
                    .deletedAt = std::nullopt,
                    .localPendingSync = false,
                    .localRevision = 1,
                    .localSyncedRevision = 1,
                    .localSyncError = std::nullopt};
}

// The window's surface colour under the dial, as the home page sits on it.
class Surface : public Gtk::Box {
 public:
  explicit Surface(AppTheme theme) : Gtk::Box(Gtk::ORIENTATION_VERTICAL), theme_(std::move(theme)) {
    set_app_paintable(true);
  }

 protected:
  // Filled first and the children drawn after, or the colour would hide the dial.
  bool on_draw(const Cairo::RefPtr<Cairo::Context>& cr) override {
    setSourceArgb(cr->cobj(), theme_.colorScheme.surface);
    cr->paint();
    return Gtk::Box::on_draw(cr);
  }

 private:
  AppTheme theme_;
};

class QuickDialGoldensTest : public test::OnGoldenDisplay<test::GtkTest>,
                             public ::testing::WithParamInterface<std::tuple<TileCase, test::GoldenTheme>> {};

TEST_P(QuickDialGoldensTest, the_tile_paints_as_its_golden) {
  const auto& [tile, golden] = GetParam();
  ASSERT_TRUE(readyForPictures());
  const AppTheme theme = test::goldenAppTheme(golden.dark);
  Gtk::Window window;
  // Placed on the golden display before it is shown, so that it is mapped there from the start.
  display_->take(window);
  // One column of one 64 tile with room for its badges.
  window.set_default_size(100, 120);
  Surface surface(theme);
  ui::QuickDial dial([theme] { return theme; }, {});
  dial.setLinks({linkOf(tile)});
  surface.pack_start(dial, Gtk::PACK_EXPAND_WIDGET);
  window.add(surface);
  window.show_all();
  // Looked up afresh on each turn, because the dial may replace its tiles while it lays them out.
  // A width of 100 means that the single column fills the window.
  ui::QuickDialTile* shown = nullptr;
  ASSERT_TRUE(pumpUntil([&] {
    const auto tiles = dial.builtTiles();
    shown = tiles.empty() ? nullptr : tiles.front();
    return shown != nullptr && shown->get_mapped() && shown->get_allocated_width() == 100;
  }));
  // Checked before the picture, so that an icon that failed to load is reported as such and not
  // only as differing pixels.
  EXPECT_EQ(shown->showsIcon(), tile.icon);
  ASSERT_TRUE(test::paintFrames(window, [&](auto done) { return pumpUntil(done); }));
  EXPECT_TRUE(test::widgetMatchesGolden(
      *shown, VESSA_TESTS_DIR + "/ui/browser/goldens/" + tile.name + "_" + golden.name + ".png"));
  // Both children are detached by hand while all three objects are alive, as the window and the
  // surface do not own them.
  window.remove();
  surface.remove(dial);
}

INSTANTIATE_TEST_SUITE_P(Tiles, QuickDialGoldensTest,
                         ::testing::Combine(::testing::ValuesIn(kTiles), ::testing::ValuesIn(test::kGoldenThemes)),
                         test::goldenCaseName<TileCase>);

}  // namespace
}  // namespace vessa
