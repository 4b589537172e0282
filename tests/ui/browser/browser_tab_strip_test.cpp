/*
 * Shows a real tab strip in a window, feeds it tile data and checks what the tiles display, which
 * callbacks run and how far the row scrolls. The fixture answers favicon requests from a local
 * coroutine and writes each callback into a list of strings, so a test acts and then compares that
 * list. Layout, icons and the actions sheet arrive through the main loop, which is why tests call
 * showStrip first and then pump or settle before they measure. A second fixture reuses the same
 * set-up to compare painted tiles with stored pictures.
 */
#include "ui/browser/browser_tab_strip.h"

#include <gdk-pixbuf/gdk-pixbuf.h>
#include <gdk/gdkkeysyms.h>
#include <gtest/gtest.h>
#include <gtkmm/adjustment.h>
#include <gtkmm/window.h>

#include <cmath>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <tuple>
#include <utility>
#include <vector>

#include "core/memory/gobject_ptr.h"
#include "l10n/gen/app_localizations.h"
#include "l10n/l10n_context.h"
#include "state/browser/page_favicon.h"
#include "state/kit/kit_paint.h"
#include "state/kit/overlays/snack_bars.h"
#include "test_paths.h"
#include "ui/golden_cases.h"
#include "ui/golden_display.h"
#include "ui/gtk_test.h"
#include "ui/kit/action_button.h"
#include "ui/kit/overlays/unified_overlay.h"
#include "ui/private_gdk_display.h"
#include "ui/sheet_window.h"
#include "../kit/overlays/overlay_panel_lookup.h"

namespace vessa {
namespace {

using Kind = BrowserTabGlyph::Kind;

// servedIcon picks its answer by comparing with these two; another origin gets no icon at all.
constexpr char kIconOrigin[] = "https://icons.test";
constexpr char kBrokenOrigin[] = "https://broken.test";

// A 16 × 16 PNG of one colour, as a site's favicon.
Blob pngIcon(std::uint32_t rgba) {
  const GObjectPtr<GdkPixbuf> pixbuf(gdk_pixbuf_new(GDK_COLORSPACE_RGB, TRUE, 8, 16, 16));
  // The lowest byte of the colour is its alpha, so a value ending in FF gives an opaque square.
  gdk_pixbuf_fill(pixbuf.get(), rgba);
  GlibMemory<gchar> buffer;
  gsize size = 0;
  gdk_pixbuf_save_to_buffer(pixbuf.get(), outPtr(buffer), &size, "png", nullptr, nullptr);
  const auto* data = reinterpret_cast<const std::uint8_t*>(buffer.get());
  // PNG data holds zero bytes, so the length has to come from size and not from a terminator.
  return Blob(data, data + size);
}

// Which origins the tiles asked for, across the suite.
std::map<std::string, int>& iconRequests() {
  // Lives as long as the process, so counts would carry over from one test to the next if SetUp
  // did not clear them.
  static std::map<std::string, int> requests;
  return requests;
}

// The page favicons as the favicon helper would answer them, without the
// network: one real PNG, bytes no decoder takes, and nothing for the rest.
Task<std::optional<Blob>> servedIcon(Ref, std::string origin) {
  // Counted before the answer is chosen, so origins that end in broken bytes or in nothing are
  // counted too. The origin is taken by value, which keeps it alive in the coroutine's own frame.
  ++iconRequests()[origin];
  if (origin == kIconOrigin) co_return pngIcon(0x2E7D32FF);
  if (origin == kBrokenOrigin) co_return Blob{'n', 'o', 't', ' ', 'a', 'n', ' ', 'i', 'c', 'o', 'n'};
  co_return std::nullopt;
}

// Label and tunnel flag follow from the key; title, favicon origin, loading and crashed keep their
// defaults until a test sets them.
BrowserTabTileData tileOf(std::string key, bool active = false) {
  BrowserTabTileData tile;
  tile.siteKey = key;
  tile.label = siteLabelForKey(key);
  tile.tunnel = isTunnelSiteKey(key);
  tile.active = active;
  return tile;
}

// The strip under the window's overlay in a window of the given width; the
// callbacks it runs recorded as "action key".
class BrowserTabStripTest : public test::GtkTest {
 protected:
  void SetUp() override {
    GtkTest::SetUp();
    // A skipped test never builds the overlay, which is why TearDown checks the pointer before
    // closing its routes.
    if (IsSkipped()) return;
    iconRequests().clear();
  }
  // Order matters: routes close while the window still stands, then the window goes and the
  // overlay after it. The container goes last, once the loop is idle, because the strip was built
  // with a reference to it and queued work may still reach it.
  void TearDown() override {
    if (overlay_) overlay_->closeAll();
    window_.reset();
    overlay_.reset();
    runUntilIdle();
    container_.reset();
  }

  // Has to run before a test touches strip_, column_ or overlay_. A given display takes the window
  // before it is shown; with null the window stays where it was created.
  void showStrip(int width = 480, const test::PrivateGdkDisplay* display = nullptr) {
    container_.emplace(std::vector<ProviderOverride>{pageFaviconProvider.overrideWith(servedIcon)});
    overlay_ = std::make_unique<ui::UnifiedOverlay>(*container_->read(snackBarSlotProvider), theme(), "OK");
    ui::BrowserTabStripActions actions;
    const auto record = [this](const char* name) {
      // Keeps only the pointer to the name, which is enough because the names passed below are
      // string literals. Closing b.test, for example, adds "close b.test".
      return [this, name](const std::string& key) { ran_.push_back(std::string(name) + " " + key); };
    };
    actions.activate = record("activate");
    actions.close = record("close");
    actions.closeOthers = record("closeOthers");
    actions.saveToDials = record("saveToDials");
    actions.copyLink = record("copyLink");
    strip_ = Gtk::make_managed<ui::BrowserTabStrip>(*container_, texts_, theme(), std::move(actions));
    column_ = Gtk::make_managed<Gtk::Box>(Gtk::ORIENTATION_VERTICAL);
    // The shell's surface behind the strip, which paints none of its own.
    column_->signal_draw().connect(
        [this](const Cairo::RefPtr<Cairo::Context>& cr) {
          setSourceArgb(cr->cobj(), theme_.colorScheme.surface);
          cr->paint();
          // False lets the box go on to draw its children. The false given to connect puts this
          // handler ahead of the default one, so the colour lands beneath the strip and not over
          // it.
          return false;
        },
        false);
    column_->pack_start(*strip_, Gtk::PACK_SHRINK);
    overlay_->add(*column_);
    window_ = std::make_unique<Gtk::Window>();
    if (display != nullptr) display->take(*window_);
    window_->set_default_size(width, 200);
    window_->add(*overlay_);
    window_->show_all();
    // A failed assertion in here leaves only this helper, not the test that called it.
    ASSERT_TRUE(pumpUntil([&] { return window_->get_mapped(); }));
  }
  // Reads theme_ at each call instead of keeping a copy, so whoever holds the function sees the
  // theme as it stands then.
  std::function<AppTheme()> theme() {
    return [this] { return theme_; };
  }
  // Lets the frames that follow a change run, with the loop's clock past
  // every entrance and reveal.
  void settle() {
    // The condition is never true, so each pump runs its full 40 ms. Three rounds move the clock
    // on by 600 ms in all, and the pump after the loop handles what the last step set off.
    for (int step = 0; step < 3; ++step) {
      pumpUntil([] { return false; }, std::chrono::milliseconds(40));
      advance(milliseconds(200));
    }
    pumpUntil([] { return false; }, std::chrono::milliseconds(40));
  }
  ui::AppActionButton* action(const std::string& label) { return test::overlayAction(*overlay_, label); }
  // Asks for exactly one route as well as the action, so a sheet opened twice does not count as
  // open.
  bool sheetOpen() { return overlay_->routeCount() == 1 && action("Close tab") != nullptr; }

  std::shared_ptr<const AppLocalizations> texts_ = L10nContext().l10n();
  AppTheme theme_ = test::goldenAppTheme(false);
  std::optional<ProviderContainer> container_;
  std::unique_ptr<ui::UnifiedOverlay> overlay_;
  std::unique_ptr<Gtk::Window> window_;
  // Both are managed widgets owned by their parents, so these pointers are good only while the
  // window's widget tree lives.
  Gtk::Box* column_ = nullptr;
  ui::BrowserTabStrip* strip_ = nullptr;
  std::vector<std::string> ran_;
};

TEST_F(BrowserTabStripTest, takes_no_space_without_tiles_and_a_row_of_48_with_them) {
  showStrip();
  settle();
  EXPECT_FALSE(strip_->get_visible()) << "no tiles: no space taken";
  strip_->setTiles({tileOf("example.com", true)});
  // Size is given on a later pass of the loop, so the height is waited for, not read straight
  // after setTiles.
  ASSERT_TRUE(pumpUntil([&] { return strip_->get_mapped() && strip_->get_allocated_height() == 48; }));
  auto* tile = strip_->tileView("example.com");
  ASSERT_NE(tile, nullptr);
  EXPECT_EQ(tile->get_allocated_width(), 44);
  EXPECT_EQ(tile->get_allocated_height(), 48);
  int x = 0, y = 0;
  tile->translate_coordinates(*strip_, 0, 0, x, y);
  EXPECT_EQ(x, 16) << "16 of space before the first tile";
  strip_->setTiles({});
  EXPECT_FALSE(strip_->get_visible());
  EXPECT_TRUE(strip_->tileViews().empty());
}

// One table supplies both the tiles and what each must show, and all of them stand in the strip
// together. The watched field is the origin the tile follows for its icon, empty where it follows
// none.
TEST_F(BrowserTabStripTest, each_tile_shows_its_state_and_glyph) {
  struct Case {
    const char* name;
    BrowserTabTileData tile;
    BrowserTabGlyph glyph;
    bool bar, dot, badge;
    std::string watched;
  };
  auto withIcon = [](BrowserTabTileData tile, std::string origin) {
    tile.faviconOrigin = std::move(origin);
    return tile;
  };
  // Setting both flags checks which one wins: a crashed tile shows its badge and no loading dot.
  auto loading = [](BrowserTabTileData tile, bool crashed) {
    tile.loading = true;
    tile.crashed = crashed;
    return tile;
  };
  BrowserTabTileData blank = tileOf("blank");
  // Only spaces: the glyph falls back to "?", while the tooltip and accessible name must still
  // carry the label unchanged.
  blank.label = "   ";
  const Case cases[] = {
      {"active, with an icon", withIcon(tileOf("icons.test", true), kIconOrigin), {Kind::image}, true, false, false,
       kIconOrigin},
      {"an icon that does not decode", withIcon(tileOf("broken.test"), kBrokenOrigin), {Kind::letter, "B"}, false,
       false, false, kBrokenOrigin},
      {"loading", loading(tileOf("loading.test"), false), {Kind::letter, "L"}, false, true, false, ""},
      {"crashed while loading", loading(tileOf("crashed.test"), true), {Kind::letter, "C"}, false, false, true, ""},
      {"through a host", withIcon(tileOf("h1:localhost:3000"), "http://127.0.0.1:41000"), {Kind::hostIcon}, false,
       false, false, ""},
      {"blank label", blank, {Kind::letter, "?"}, false, false, false, ""},
  };
  showStrip(640);
  std::vector<BrowserTabTileData> tiles;
  for (const auto& c : cases) tiles.push_back(c.tile);
  strip_->setTiles(tiles);
  // The image is the only icon answer that can be seen arriving. The broken one ends on its
  // letter, so settle gives it time to be tried before the checks.
  ASSERT_TRUE(pumpUntil([&] { return strip_->tileView("icons.test")->shownGlyph().kind == Kind::image; }));
  settle();
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto* view = strip_->tileView(c.tile.siteKey);
    ASSERT_NE(view, nullptr);
    EXPECT_EQ(view->shownGlyph(), c.glyph);
    EXPECT_EQ(view->showsActiveBar(), c.bar);
    EXPECT_EQ(view->showsLoadingDot(), c.dot);
    EXPECT_EQ(view->showsCrashedBadge(), c.badge);
    EXPECT_EQ(view->watchedOrigin(), c.watched);
    EXPECT_EQ(std::string(view->get_tooltip_text()), c.tile.label);
    EXPECT_EQ(std::string(view->get_accessible()->get_name()), c.tile.label);
  }
  // Uses count because indexing the map would insert the very entry whose absence is checked.
  EXPECT_EQ(iconRequests().count("http://127.0.0.1:41000"), 0u) << "a tunnel's origin is never asked for";
  EXPECT_EQ(iconRequests()[kIconOrigin], 1);
}

TEST_F(BrowserTabStripTest, a_tap_activates_and_the_hover_close_button_closes) {
  showStrip();
  strip_->setTiles({tileOf("a.test", true), tileOf("b.test")});
  settle();
  auto* view = strip_->tileView("b.test");
  tapWidget(*view);
  EXPECT_EQ(ran_, std::vector<std::string>{"activate b.test"});
  EXPECT_FALSE(view->closeButton().get_visible());
  crossWidget(*view, GDK_ENTER_NOTIFY);
  ASSERT_TRUE(view->closeButton().get_visible());
  EXPECT_EQ(std::string(view->closeButton().get_accessible()->get_name()), "Close tab");
  // The button has only just become visible; it needs its place in the layout before its
  // coordinates can be translated.
  settle();
  // Where the pointer stands over the close button, through the tile's own
  // window, which takes the tile's every pointer event.
  int closeX = 0, closeY = 0;
  view->closeButton().translate_coordinates(*view, 8, 8, closeX, closeY);
  GdkWindow* tileWindow = ownInputWindow(*view);
  ASSERT_NE(tileWindow, nullptr);
  sendPointer(tileWindow, GDK_BUTTON_PRESS, closeX, closeY);
  sendPointer(tileWindow, GDK_BUTTON_RELEASE, closeX, closeY);
  // The list is compared whole, so a press on the close button that also activated the tile would
  // fail here.
  EXPECT_EQ(ran_, (std::vector<std::string>{"activate b.test", "close b.test"}));
  crossWidget(*view, GDK_LEAVE_NOTIFY);
  EXPECT_FALSE(view->closeButton().get_visible());
}

// Every way of asking opens the same sheet: the label as its title, the
// page title trimmed as its text, the four actions in order.
TEST_F(BrowserTabStripTest, the_actions_sheet_opens_every_way_and_runs_the_chosen_action) {
  showStrip();
  auto tile = tileOf("docs.test", true);
  tile.title = "  Project docs  ";
  strip_->setTiles({tile, tileOf("other.test")});
  settle();
  auto* view = strip_->tileView("docs.test");
  struct Way {
    const char* name;
    std::function<void()> ask;
  };
  const std::vector<Way> ways = {
      {"the menu key", [&] {
         // The window gets the keyboard first and the tile the focus within it, so the key sent to
         // the window reaches this tile.
         giveKeyboardFocus(*window_);
         view->grab_focus();
         sendKey(*window_, GDK_KEY_Menu);
       }},
      {"Shift+F10", [&] {
         giveKeyboardFocus(*window_);
         view->grab_focus();
         sendKey(*window_, GDK_KEY_F10, GDK_SHIFT_MASK);
       }},
      {"a secondary click", [&] {
         // Only the press is sent, with no release, so the sheet has to open on the press itself.
         const auto place = leftMiddleOf(*view);
         sendPointerWithState(place.window, gdk_window_get_display(place.window), GDK_BUTTON_PRESS, place.x,
                              place.y, GDK_BUTTON_SECONDARY, 0, GDK_CURRENT_TIME);
       }},
      {"a long press", [&] { holdWidget(*view, std::chrono::milliseconds(900)); }},
  };
  for (const auto& way : ways) {
    SCOPED_TRACE(way.name);
    way.ask();
    ASSERT_TRUE(pumpUntil([&] { return sheetOpen(); }));
    EXPECT_TRUE(test::showsLabel(overlay_->topPanel(), "docs.test"));
    EXPECT_TRUE(test::showsLabel(overlay_->topPanel(), "Project docs"));
    const std::vector<Gtk::Widget*> rows = {action("Close tab"), action("Close other tabs"), action("Save to dials"),
                                            action("Copy link")};
    for (auto* row : rows) ASSERT_NE(row, nullptr);
    // GTK reports a size of 1 for a widget not yet laid out, so a greater height on the last row
    // shows that positions can be compared.
    ASSERT_TRUE(pumpUntil([&] { return rows.back()->get_mapped() && rows.back()->get_allocated_height() > 1; }));
    for (std::size_t i = 1; i < rows.size(); ++i) {
      int x = 0, y = 0;
      // Gives the row's top left corner in the coordinates of the row before it; a positive y
      // means it starts lower.
      rows[i]->translate_coordinates(*rows[i - 1], 0, 0, x, y);
      EXPECT_GT(y, 0) << "row " << i << " stands below the one before";
    }
    overlay_->closeTop();
    // sheetOpen wants a single route, so the sheet must be fully gone before the next way is
    // tried.
    ASSERT_TRUE(pumpUntil([&] { return overlay_->routeCount() == 0; }));
  }
  EXPECT_TRUE(ran_.empty()) << "a dismissed sheet does nothing, and a long press is no tap";

  const std::pair<const char*, const char*> choices[] = {
      {"Close tab", "close"}, {"Close other tabs", "closeOthers"}, {"Save to dials", "saveToDials"},
      {"Copy link", "copyLink"}};
  for (const auto& [label, callback] : choices) {
    SCOPED_TRACE(label);
    // Starting from an empty list makes the comparison below prove that one choice runs one
    // callback, with the right key.
    ran_.clear();
    strip_->openActions("docs.test");
    ASSERT_TRUE(pumpUntil([&] { return sheetOpen(); }));
    action(label)->clicked();
    ASSERT_TRUE(pumpUntil([&] { return !ran_.empty(); }));
    EXPECT_EQ(ran_, std::vector<std::string>{std::string(callback) + " docs.test"});
    ASSERT_TRUE(pumpUntil([&] { return overlay_->routeCount() == 0; }));
  }
}

TEST_F(BrowserTabStripTest, an_activated_tile_out_of_view_is_centred_once) {
  showStrip(300);
  std::vector<BrowserTabTileData> tiles;
  for (int i = 0; i < 20; ++i) tiles.push_back(tileOf("site" + std::to_string(i) + ".test"));
  const auto activate = [&](std::optional<int> index) {
    // An empty optional equals no number, so nullopt leaves all twenty tiles inactive.
    for (int i = 0; i < 20; ++i) tiles[static_cast<std::size_t>(i)].active = index == i;
    strip_->setTiles(tiles);
    settle();
  };
  activate(std::nullopt);
  EXPECT_EQ(strip_->revealCount(), 0);
  EXPECT_EQ(strip_->adjustment()->get_value(), 0);
  // A mouse wheel's turn down moves the row sideways.
  sendWheel(ownInputWindow(*strip_->tileView("site1.test")), 10, 10, 1.0);
  EXPECT_TRUE(pumpUntil([&] { return strip_->adjustment()->get_value() > 0; }));
  // Undoes the wheel's scrolling, so that the tile activated next starts out of view.
  strip_->adjustment()->set_value(0);

  // At 44 a tile plus 16 of leading space, this one starts at least 632 along a row seen through a
  // window 300 wide. The five tiles after it add at least 220, enough for it to reach the middle.
  activate(14);
  EXPECT_EQ(strip_->revealCount(), 1);
  auto* view = strip_->tileView("site14.test");
  int x = 0, y = 0;
  // Measured against the strip and not the row, so the scroll offset is already included.
  view->translate_coordinates(*strip_, 0, 0, x, y);
  const double centreOnScreen = x + view->get_allocated_width() / 2.0;
  EXPECT_NEAR(centreOnScreen, strip_->get_allocated_width() / 2.0, 1.0) << "centred in the strip";

  activate(14);
  EXPECT_EQ(strip_->revealCount(), 1) << "the same tab again does not scroll";
  // The row goes back to its start, so the tile is out of view again and a second reveal has
  // something to do.
  strip_->adjustment()->set_value(0);
  activate(std::nullopt);
  activate(14);
  EXPECT_EQ(strip_->revealCount(), 2) << "active again after a time without: revealed again";

  activate(19);
  EXPECT_EQ(strip_->revealCount(), 3);
  const auto adjustment = strip_->adjustment();
  // Upper less page size is the furthest an adjustment can go. No tile follows this one, so it
  // cannot reach the middle.
  EXPECT_NEAR(adjustment->get_value(), adjustment->get_upper() - adjustment->get_page_size(), 0.5)
      << "the last tile scrolls only as far as the row goes";
}

TEST_F(BrowserTabStripTest, the_toggle_names_what_it_will_do_and_runs_its_callback) {
  showStrip();
  // Counts the callback's runs, so a single click that ran it twice would show.
  int presses = 0;
  auto* toggle = Gtk::make_managed<ui::BrowserTabsToggleButton>(*texts_, theme(), true, [&] { ++presses; });
  column_->pack_start(*toggle, Gtk::PACK_SHRINK);
  toggle->show();
  settle();
  EXPECT_EQ(std::string(toggle->get_tooltip_text()), "Hide tabs");
  EXPECT_EQ(std::string(toggle->get_accessible()->get_name()), "Hide tabs");
  EXPECT_EQ(toggle->get_allocated_height(), 36);
  toggle->clicked();
  EXPECT_EQ(presses, 1);
  // The wording names the next action, not the present state: expanded reads "Hide tabs",
  // collapsed "Show tabs".
  toggle->setExpanded(false);
  EXPECT_EQ(std::string(toggle->get_tooltip_text()), "Show tabs");
  EXPECT_FALSE(toggle->expanded());
}

// Runs the strip fixture on the golden display, once for each theme in kGoldenThemes.
class BrowserTabStripGoldensTest : public test::OnGoldenDisplay<BrowserTabStripTest>,
                                   public ::testing::WithParamInterface<test::GoldenTheme> {};

TEST_P(BrowserTabStripGoldensTest, the_tiles_paint_as_their_golden) {
  const auto golden = GetParam();
  ASSERT_TRUE(readyForPictures());
  // Set before showStrip so that the widgets are built and first painted in the theme under test.
  theme_ = test::goldenAppTheme(golden.dark);
  showStrip(400, display_.get());
  auto icon = tileOf("icons.test", true);
  icon.faviconOrigin = kIconOrigin;
  auto loadingTile = tileOf("loading.test");
  loadingTile.loading = true;
  auto crashed = tileOf("crashed.test");
  crashed.crashed = true;
  auto blank = tileOf("blank");
  blank.label = " ";
  strip_->setTiles({icon, tileOf("example.com"), loadingTile, crashed, tileOf("h1:localhost:3000"), blank});
  // Without this wait the picture could be taken before the icon has replaced the tile's earlier
  // glyph.
  ASSERT_TRUE(pumpUntil([&] { return strip_->tileView("icons.test")->shownGlyph().kind == Kind::image; }));
  settle();
  ASSERT_TRUE(test::paintFrames(*window_, [&](auto done) { return pumpUntil(done); }));
  EXPECT_TRUE(test::widgetMatchesGolden(
      *strip_, VESSA_TESTS_DIR + "/ui/browser/goldens/browser_tab_strip_tiles_" + golden.name + ".png"));
}

// Names each run after its theme in place of a bare index. GoogleTest needs these names to be
// unique and made of letters, digits and underscores.
INSTANTIATE_TEST_SUITE_P(Themes, BrowserTabStripGoldensTest, ::testing::ValuesIn(test::kGoldenThemes),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace vessa
