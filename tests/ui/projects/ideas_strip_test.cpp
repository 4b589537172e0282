/*
 * Tests the strip of a project's ideas in two ways. The behaviour tests save ideas to the real
 * store, let the main loop bring them to the strip, then use mouse and keyboard and check the
 * recorded ids and the overlay's routes. The golden tests skip the store: they compute a layout
 * from fixed inputs, stack its cards and summary row in a plain column on a private display and
 * compare the pixels. Times matter in both, as ideas are ordered and labelled by them.
 */
#include "ui/projects/ideas_strip.h"

#include <gdk/gdkkeysyms.h>
#include <gtkmm/window.h>

#include <memory>
#include <optional>
#include <ostream>
#include <string>
#include <tuple>
#include <vector>

#include "state/kit/kit_paint.h"
#include "state/kit/overlays/snack_bars.h"
#include "state/hosts/hosts_provider.h"
#include "state/projects/ideas_store.h"
#include "state/settings/device_preferences.h"
#include "support/english_texts.h"
#include "support/pinned_fonts.h"
#include "test_paths.h"
#include "ui/golden_cases.h"
#include "ui/gtk_test.h"
#include "ui/kit/action_button.h"
#include "ui/kit/overlays/unified_overlay.h"
#include "ui/private_gdk_display.h"
#include "ui/sheet_window.h"
#include "../kit/overlays/overlay_panel_lookup.h"
#include "../../state/projects/projects_fixture.h"

namespace vessa {
namespace {

// The strip of a project of this computer in a 400 x 500 window under the
// window's overlay, over the real store; the launcher's pick recorded.
class IdeasStripTest : public test::ProjectsTest<test::GtkTest> {
 protected:
  void SetUp() override {
    ProjectsTest::SetUp();
    // With a skipped base there is nothing to build on; overlay_ and window_ stay null, and
    // TearDown copes with that.
    if (IsSkipped()) return;
    project_ = store("app", "local", "/work/app").id;
    watched(hostsProvider);
    watched(devicePreferencesProvider);
    auto theme = [] { return AppTheme::light(0xFF4682B4); };
    overlay_ = std::make_unique<ui::UnifiedOverlay>(*container_->read(snackBarSlotProvider), theme, "OK");
    // The strip is managed, so it is freed with its parent and strip_ must not be used once the
    // window and overlay are gone. It refers to the overlay, which is therefore made first.
    strip_ = Gtk::make_managed<ui::IdeasStrip>(*container_, L10nContext{}, theme, *overlay_, project_,
                                               [this](const IdeaRow& idea) { used_.push_back(idea.id); });
    auto* column = Gtk::make_managed<Gtk::Box>(Gtk::ORIENTATION_VERTICAL);
    column->pack_start(*strip_, Gtk::PACK_EXPAND_WIDGET);
    overlay_->add(*column);
    window_ = std::make_unique<Gtk::Window>();
    window_->set_default_size(400, 500);
    window_->add(*overlay_);
    window_->show_all();
    ASSERT_TRUE(pumpUntil([&] { return window_->get_mapped(); }));
  }
  void TearDown() override {
    // The window goes before the overlay it holds: the overlay is owned by its own pointer and not
    // by the window.
    if (overlay_) overlay_->closeAll();
    window_.reset();
    overlay_.reset();
    // A closed sheet is freed as an event of its own, which must run while
    // the snack-bar slot its bar registered with is still there.
    runUntilIdle();
    ProjectsTest::TearDown();
  }
  // Runs the save to its end and returns the stored row, whose id the tests compare. The strip
  // hears of it later, through the main loop.
  IdeaRow save(const std::string& text) { return run(container_->read(ideasStoreProvider)->save(text, "local", project_)); }
  // Lists the cards that exist as widgets, in the strip's order. In a long strip these are fewer
  // than the ideas in the store.
  std::vector<std::string> shownIds() {
    std::vector<std::string> ids;
    for (auto* card : strip_->cards()) ids.push_back(card->card().idea.id);
    return ids;
  }
  ui::AppActionButton* action(const std::string& label) { return test::overlayAction(*overlay_, label); }
  // Exactly one route is asked for, so a sheet opened twice counts as a failure; the delete action
  // shows that it is the sheet of an idea.
  bool actionsOpen() { return overlay_->routeCount() == 1 && action("Delete idea") != nullptr; }
  // Waits until the route is really gone. Otherwise the next actionsOpen() could be satisfied by
  // the sheet that is still closing.
  void closeActions() {
    overlay_->closeTop();
    ASSERT_TRUE(pumpUntil([&] { return overlay_->routeCount() == 0; }));
  }

  std::string project_;
  std::unique_ptr<ui::UnifiedOverlay> overlay_;
  ui::IdeasStrip* strip_ = nullptr;
  std::unique_ptr<Gtk::Window> window_;
  std::vector<std::string> used_;
};

TEST_F(IdeasStripTest, the_strip_lists_the_ideas_and_each_way_of_asking_opens_their_actions) {
  // The condition is never true, so this simply runs the loop for 50 ms. A strip that wrongly
  // showed itself would have had time to do so.
  pumpUntil([] { return false; }, std::chrono::milliseconds(50));
  EXPECT_FALSE(strip_->get_visible()) << "no ideas: no space taken";
  const IdeaRow first = save("first idea");
  // Gives the two ideas different times, on which the order checked below depends.
  advance(seconds(1));
  const IdeaRow second = save("second idea");
  ASSERT_TRUE(pumpUntil([&] { return strip_->cards().size() == 2 && strip_->get_mapped(); }));
  EXPECT_EQ(shownIds(), (std::vector<std::string>{first.id, second.id}));
  auto* card = strip_->cardOf(first.id);
  EXPECT_EQ(card->get_name(), "idea-" + first.id);
  EXPECT_EQ(std::string(card->get_accessible()->get_name()), "first idea");
  EXPECT_EQ(std::string(card->get_accessible()->get_description()), "just now");
  ASSERT_NE(strip_->summaryRow(), nullptr);
  EXPECT_EQ(strip_->summaryRow()->get_name(), "ideas-summary-row");
  EXPECT_EQ(strip_->summaryRow()->text().get_text(), "2 ideas");

  // Keys go to the widget with the focus in this window, so the window needs the keyboard before a
  // card grabs it.
  giveKeyboardFocus(*window_);
  card->grab_focus();
  sendKey(*window_, GDK_KEY_Return);
  ASSERT_TRUE(pumpUntil([&] { return used_.size() == 1; }));
  strip_->cardOf(second.id)->grab_focus();
  sendKey(*window_, GDK_KEY_space);
  ASSERT_TRUE(pumpUntil([&] { return used_.size() == 2; }));
  EXPECT_EQ(used_, (std::vector<std::string>{first.id, second.id}));

  // One way to ask for the actions; the name only tells the failures in the loop below apart.
  struct Way {
    const char* name;
    std::function<void()> ask;
  };
  const std::vector<Way> ways = {
      {"Shift+F10", [&] {
         strip_->cardOf(first.id)->grab_focus();
         sendKey(*window_, GDK_KEY_F10, GDK_SHIFT_MASK);
       }},
      {"the menu key", [&] {
         strip_->cardOf(first.id)->grab_focus();
         sendKey(*window_, GDK_KEY_Menu);
       }},
      {"a secondary click", [&] {
         auto* target = strip_->cardOf(first.id);
         // The event is built by hand and given straight to the card. It lives on the stack and
         // borrows the card's GdkWindow, so it must not go to gdk_event_free, which would drop a
         // reference that was never taken.
         GdkEventButton press{};
         press.type = GDK_BUTTON_PRESS;
         press.button = GDK_BUTTON_SECONDARY;
         press.window = target->get_window()->gobj();
         gtk_widget_event(GTK_WIDGET(target->gobj()), reinterpret_cast<GdkEvent*>(&press));
       }},
  };
  for (const auto& way : ways) {
    way.ask();
    ASSERT_TRUE(pumpUntil([&] { return actionsOpen(); })) << way.name;
    EXPECT_NE(action("Pin idea"), nullptr) << way.name;
    closeActions();
  }

  // Pinned from the sheet: the idea moves into the pinned group below.
  strip_->openActions(first.id);
  ASSERT_TRUE(pumpUntil([&] { return actionsOpen(); }));
  action("Pin idea")->clicked();
  // The order turns from first, second to second, first, since the pinned group stands below the
  // others.
  ASSERT_TRUE(pumpUntil([&] { return shownIds() == std::vector<std::string>{second.id, first.id}; }));
  EXPECT_TRUE(strip_->cardOf(first.id)->card().pinned);
  EXPECT_EQ(strip_->summaryRow()->text().get_text(), "2 ideas, 1 pinned");

  // The summary row folds the strip to itself and opens it again.
  strip_->summaryRow()->clicked();
  ASSERT_TRUE(pumpUntil([&] { return strip_->cards().empty() && strip_->summaryRow() != nullptr; }));
  EXPECT_TRUE(strip_->summaryRow()->row().collapsed);
  strip_->summaryRow()->clicked();
  ASSERT_TRUE(pumpUntil([&] { return strip_->cards().size() == 2; }));
}

// Through the window system's path: a click uses the idea and never turns
// into a long press, however long after; a held press opens the actions
// once and its release uses nothing.
TEST_F(IdeasStripTest, a_click_uses_the_idea_and_a_held_press_only_opens_its_actions) {
  const IdeaRow idea = save("first idea");
  // GTK gives a widget a size of 1 before its first layout, so a larger width means the card has a
  // real place to click on.
  ASSERT_TRUE(pumpUntil([&] { return strip_->cardOf(idea.id) && strip_->cardOf(idea.id)->get_allocated_width() > 1; }));
  tapWidget(*strip_->cardOf(idea.id));
  ASSERT_TRUE(pumpUntil([&] { return used_ == std::vector<std::string>{idea.id}; }));
  // Expected to run out: the loop runs for 1200 ms, as long as the hold below, so a press still
  // counted as held after the click would show up here.
  EXPECT_FALSE(pumpUntil([&] { return overlay_->routeCount() > 0; }, std::chrono::milliseconds(1200)))
      << "a click also opened the actions";

  holdWidget(*strip_->cardOf(idea.id), std::chrono::milliseconds(1200));
  // Leaves time for the release to be handled; only then does an unchanged used_ mean anything.
  pumpUntil([] { return false; }, std::chrono::milliseconds(100));
  EXPECT_TRUE(actionsOpen()) << "a held press opens the actions once";
  EXPECT_EQ(used_, std::vector<std::string>{idea.id}) << "the held press's release used the idea";
}

TEST_F(IdeasStripTest, a_long_strip_builds_the_cards_near_its_view_and_the_keyboard_reaches_every_other_one) {
  // Oldest first: the strip lists them so from the top, the newest above
  // the summary row.
  std::vector<std::string> ids;
  // Each idea is a second younger than the one before it, so ids runs from oldest to newest.
  for (int i = 0; i < 30; ++i) {
    ids.push_back(save("idea number " + std::to_string(i)).id);
    advance(seconds(1));
  }
  ASSERT_TRUE(pumpUntil([&] { return !strip_->cards().empty() && strip_->summaryRow() != nullptr; }));
  // Lets the strip finish building, so that the count below is of a settled view.
  pumpUntil([] { return false; }, std::chrono::milliseconds(200));
  const auto built = shownIds();
  EXPECT_LT(built.size(), 20u) << "a 500 px strip builds about a view of cards, not all 30";
  ASSERT_FALSE(built.empty());
  // Compares with the tail of ids: if eight cards were built, they must be ids[22] to ids[29], in
  // that order.
  EXPECT_EQ(built, std::vector<std::string>(ids.end() - static_cast<long>(built.size()), ids.end()))
      << "the newest, from the bottom up";

  giveKeyboardFocus(*window_);
  strip_->summaryRow()->grab_focus();
  auto& list = strip_->list();
  // Empty when the focus is on something other than a card, such as the summary row the walk
  // starts from.
  const auto focusedId = [&]() -> std::string {
    auto* card = dynamic_cast<ui::IdeaCardView*>(window_->get_focus());
    return card == nullptr ? "" : card->card().idea.id;
  };
  // Row 1 is the newest card, row 30 the oldest.
  for (int row = 1; row <= 30; ++row) {
    // Row 1 maps to ids[29] and row 30 to ids[0].
    const std::string& expected = ids[static_cast<std::size_t>(30 - row)];
    // The card above the focus is built (and placed) before the next key.
    ASSERT_TRUE(pumpUntil([&] {
      auto* above = list.builtRow(row);
      return above != nullptr && above->get_allocated_width() > 1;
    })) << "row " << row;
    // Shift+Tab moves one row up. The focus can only land on a card that exists, hence the wait
    // above before each key.
    sendKey(*window_, GDK_KEY_Tab, GDK_SHIFT_MASK);
    ASSERT_TRUE(pumpUntil([&] { return focusedId() == expected && list.isDisplayed(row); }))
        << "Shift+Tab number " << row << " did not bring the card of row " << row << " into view";
  }
}

// The name is the first part of the golden's file name, so renaming a view means renaming its
// pictures.
struct GoldenView {
  const char* name;
  bool collapsed;
};

// GoogleTest finds this by its name and prints the view's name in failures instead of the raw
// bytes of the struct.
void PrintTo(const GoldenView& view, std::ostream* out) { *out << view.name; }

// Created and updated get the same time, and the key belongs to "install-1", the installation the
// test passes in. An idea of another machine has to change keyMachineId afterwards.
IdeaRow ideaRow(std::string id, std::optional<std::string> body, Instant updated) {
  IdeaRow idea{.createdAt = updated, .updatedAt = updated};
  idea.userId = "local";
  idea.id = std::move(id);
  idea.projectId = "p";
  idea.keyMachineId = "install-1";
  idea.body = std::move(body);
  return idea;
}

// Cards as the strip lays them out, on the theme's surface in a column 400
// wide: a locked idea of another machine, one held on this device, the one
// being turned into a session and a pinned one, then the summary row.
class IdeasStripGoldensTest : public test::GtkTest,
                              public ::testing::WithParamInterface<std::tuple<GoldenView, test::GoldenTheme>> {
 public:
  // One private display serves all cases of the suite, so its server is started once. Blinking and
  // animations are turned off on that display's screen, as they would make the picture depend on
  // the moment it is taken.
  static void SetUpTestSuite() {
    if (!GtkTest::displayReady()) return;
    display_ = std::make_unique<test::PrivateGdkDisplay>();
    if (auto* display = display_->display()) {
      g_object_set(gtk_settings_get_for_screen(gdk_display_get_default_screen(display)), "gtk-cursor-blink", FALSE,
                   "gtk-enable-animations", FALSE, nullptr);
    }
  }
  static void TearDownTestSuite() { display_.reset(); }

 protected:
  void SetUp() override {
    GtkTest::SetUp();
    if (IsSkipped()) return;
    ASSERT_TRUE(test::pinTestFonts());
    // display_ is null when SetUpTestSuite returned early, so the skip check above has to come
    // before this.
    ASSERT_NE(display_->display(), nullptr);
  }
  // Each case drops its window, so none is left on the shared display when the suite closes it.
  void TearDown() override { window_.reset(); }

  static inline std::unique_ptr<test::PrivateGdkDisplay> display_;
  std::unique_ptr<Gtk::Window> window_;
};

// Fills itself with the theme's surface colour and lets the children draw on top. The fill has to
// come before Box::on_draw, or it would cover the cards.
class GoldenSurface : public Gtk::Box {
 public:
  explicit GoldenSurface(AppTheme theme) : Gtk::Box(Gtk::ORIENTATION_VERTICAL, 8), theme_(std::move(theme)) {}

 protected:
  bool on_draw(const Cairo::RefPtr<Cairo::Context>& cr) override {
    setSourceArgb(cr->cobj(), theme_.colorScheme.surface);
    cairo_paint(cr->cobj());
    return Gtk::Box::on_draw(cr);
  }

 private:
  AppTheme theme_;
};

TEST_P(IdeasStripGoldensTest, the_cards_and_summary_paint_as_their_golden) {
  const auto& [view, brightness] = GetParam();
  const auto theme = test::goldenAppTheme(brightness.dark);
  // All ages are counted back from this one moment, which is also passed in as inputs.now, so the
  // ages on the cards are the same on each run.
  const Instant now = clock().now();
  auto locked = ideaRow("locked", std::nullopt, now - minutes(90));
  locked.keyMachineId = "studio";
  auto localOnly = ideaRow("local-only", "Sketch the release notes from the merged pull requests", now - minutes(30));
  localOnly.localSyncError = "sync_limit";
  auto creating = ideaRow("creating",
                          "Refactor the parser into a tokenizer and a tree builder.\nKeep the public API.\n"
                          "Add tests for every error path.",
                          now - minutes(12));
  auto pinned = ideaRow("pinned", "Look at /home/u/.vessalink/pasted/img-1.png and fix the layout", now - minutes(3));
  pinned.pinnedAt = now - minutes(3);
  IdeasStripInputs inputs;
  // Handed over in mixed order; the layout sorts them into the pinned and the other group.
  inputs.ideas = {pinned, creating, localOnly, locked};
  inputs.creatingSessionIdeaId = "creating";
  inputs.hosts = {{.id = "local", .name = "Laptop"}, {.id = "studio", .name = "Studio"}};
  inputs.installationId = "install-1";
  inputs.collapsed = view.collapsed;
  inputs.now = now;
  const auto layout = ideasStripLayout(*test::english, inputs);

  auto themed = [theme] { return theme; };
  auto* surface = Gtk::make_managed<GoldenSurface>(theme);
  auto* column = Gtk::make_managed<Gtk::Box>(Gtk::ORIENTATION_VERTICAL, 8);
  column->set_border_width(12);
  // The other ideas come first and the pinned ones below them, with the summary row last, the same
  // order the strip shows.
  for (const auto* group : {&layout.others, &layout.pinned}) {
    for (const auto& card : *group) {
      // The cards are only painted here, so they get no callbacks.
      column->pack_start(*Gtk::make_managed<ui::IdeaCardView>(card, themed, nullptr, nullptr), Gtk::PACK_SHRINK);
    }
  }
  column->pack_start(*Gtk::make_managed<ui::IdeasSummaryRowView>(*layout.summary, themed), Gtk::PACK_SHRINK);
  surface->pack_start(*column, Gtk::PACK_SHRINK);
  window_ = std::make_unique<Gtk::Window>();
  display_->take(*window_);
  // A height of 10 is less than the content needs; GTK raises it to the content's minimum, so the
  // cards decide the height.
  window_->set_default_size(400, 10);
  window_->add(*surface);
  window_->show_all();
  auto* pointer = gdk_seat_get_pointer(gdk_display_get_default_seat(display_->display()));
  // Parks the pointer far to the lower right, since a card beneath it could be painted as hovered.
  gdk_device_warp(pointer, gdk_display_get_default_screen(display_->display()), 1270, 1010);
  ASSERT_TRUE(pumpUntil([&] { return window_->get_mapped() && surface->get_allocated_width() > 1; }));
  pumpUntil([] { return false; }, std::chrono::milliseconds(100));
  ASSERT_TRUE(test::paintFrames(*window_, [&](auto done) { return pumpUntil(done); }));
  EXPECT_TRUE(test::widgetMatchesGolden(*column, VESSA_TESTS_DIR + "/ui/projects/goldens/" + std::string(view.name) +
                                                      "_" + brightness.name + ".png"));
}

const GoldenView kViews[] = {{"idea_cards", false}, {"ideas_summary_collapsed", true}};

// Each view is painted in each theme, and the two names joined by an underscore pick the golden,
// as in "idea_cards_" followed by the theme's name.
INSTANTIATE_TEST_SUITE_P(Views, IdeasStripGoldensTest,
                         ::testing::Combine(::testing::ValuesIn(kViews), ::testing::ValuesIn(test::kGoldenThemes)),
                         test::goldenCaseName<GoldenView>);

}  // namespace
}  // namespace vessa
