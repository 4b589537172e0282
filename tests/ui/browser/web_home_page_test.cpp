/*
 * Runs the browser's home page and its sheet against a real database in a temporary folder, and
 * checks typed addresses, the dial, the actions of a tile and the sync button. Pins go in through
 * the database and come back to the page through its watched list, so most checks wait for the
 * page to catch up. What the page opens is collected in a list, and what it says is read from the
 * snack bar slot. Sign-in is an event the test puts on a stream, and a test starts signed out.
 * Tear-down has a strict order, since page, window and container lean on each other.
 */
#include "ui/browser/web_home_page.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <optional>
#include <string>
#include <vector>

#include "core/async/stream.h"
#include "database/app_database.h"
#include "state/app_core/core_providers.h"
#include "state/auth/auth_providers.h"
#include "state/kit/overlays/snack_bars.h"
#include "state/settings/device_preferences.h"
#include "state/sync/downlink_sync.h"
#include "support/log_capture.h"
#include "support/temp_dir.h"
#include "support/temp_paths.h"
#include "ui/browser/quick_dial.h"
#include "ui/gtk_test.h"
#include "ui/kit/gdk_owned.h"
#include "ui/sheet_window.h"

namespace vessa {
namespace {

// A write to the database and its row coming back take their time on a
// loaded machine; what waits for one waits this long.
constexpr std::chrono::seconds kStoreWait{20};

using test::descendants;

AppTheme lightTheme() {
  auto theme = AppTheme::light(defaultThemeSeed);
  theme.fontFamily = "DejaVu Sans";
  return theme;
}

// Hands a made-up button event straight to the widget, without the window system choosing a
// target. The widget must be realized, because its GDK window is used.
void sendButton(Gtk::Widget& widget, GdkEventType type, guint button) {
  const ui::GdkEventPtr event(gdk_event_new(type));
  // Freeing a GDK event drops a reference to its window, so the event is given one of its own;
  // otherwise the widget's window would lose a reference that it still needs.
  event->button.window = GDK_WINDOW(g_object_ref(widget.get_window()->gobj()));
  event->button.button = button;
  event->button.x = widget.get_allocated_width() / 2.0;
  event->button.y = 10;
  event->button.time = GDK_CURRENT_TIME;
  // gdk_event_new leaves the device unset, and GTK's gestures ask an event for it.
  gdk_event_set_device(event.get(), gdk_seat_get_pointer(gdk_display_get_default_seat(widget.get_display()->gobj())));
  gtk_widget_event(widget.gobj(), event.get());
}

// A primary click needs both halves. The tests that open a tile's sheet send only the secondary
// press, which is enough for that.
void click(Gtk::Widget& widget) {
  sendButton(widget, GDK_BUTTON_PRESS, GDK_BUTTON_PRIMARY);
  sendButton(widget, GDK_BUTTON_RELEASE, GDK_BUTTON_PRIMARY);
}

// The home page over a real database in a folder of the test's, in a window
// whose overlay stack its sheets open over, signed in or out as the test
// says.
class WebHomePageTest : public test::GtkTest {
 protected:
  void SetUp() override {
    GtkTest::SetUp();
    if (IsSkipped()) return;
    container_.emplace(std::vector<ProviderOverride>{
        test::pathsInsideOverride(dir_), test::databaseInsideOverride(dir_),
        authUserProvider.overrideWith([this](Ref) { return users_.stream(); }),
        downlinkSyncProvider.overrideWith([](Ref ref) { return std::make_shared<DownlinkSync>(ref); })});
    // Signed out is a value of its own and not the lack of one: until something is added, the user
    // provider has no data at all.
    users_.add(std::nullopt);
    sheets_.emplace(*container_, lightTheme, 560, 700);
    ASSERT_TRUE(pumpUntil([&] { return sheets_->window().get_mapped(); }));
  }
  // Sheets close first and the loop runs dry, then the page leaves its box and is deleted. Only
  // after that may the window go, and then the container, which the page and the sheets refer to.
  void TearDown() override {
    if (sheets_) sheets_->overlay().closeAll();
    runUntilIdle();
    if (base_ && page_) base_->remove(*page_);
    // showPage makes the page with a plain new and nothing else owns it. Tests that show no page
    // leave the pointer null, and deleting null does nothing.
    delete page_;
    sheets_.reset();
    container_.reset();
    // Letting go of the container can leave work running outside the loop, such as the database's.
    // It must finish before the base takes the loop down.
    runUntil([&] { return loop().externalWork() == 0; });
    GtkTest::TearDown();
  }

  std::shared_ptr<AppDatabase> database() { return container_->read(databaseProvider); }
  PinnedLink pin(std::string userId, std::string url, std::optional<std::string> title = std::nullopt) {
    return run(database()->pinLink(std::move(userId), std::move(url), std::move(title)));
  }
  // Takes the first list of a fresh watch, so a test compares what is stored and not what the page
  // shows.
  std::vector<PinnedLink> rows(const std::string& userId) {
    const Stream<std::vector<PinnedLink>> listed = database()->watchPinnedLinks(userId);
    return run(listed.first());
  }
  void signIn(std::string id) {
    users_.add(AuthUser{std::move(id), std::string("dev@example.com")});
    // Two levels are checked: the pointer is null while no value has arrived, and the optional
    // inside is empty while signed out. Returning earlier would let a test act before the sign-in
    // is seen.
    ASSERT_TRUE(pumpUntil([&] {
      const auto* user = container_->read(authUserProvider).valueOrNull();
      return user != nullptr && user->has_value();
    }));
  }

  // The page in the window's own content, below the overlay.
  ui::WebHomePage& showPage(std::string hostId = "") {
    ui::WebHomePageParams params;
    params.hostId = std::move(hostId);
    params.showHeading = true;
    params.open = [this](const std::string& uri) { opened_.push_back(uri); };
    page_ = new ui::WebHomePage(*container_, english(), lightTheme, std::move(params));
    // Borrowed from the overlay, which keeps it as its base child; the fixture only packs the page
    // into it and takes it out again.
    base_ = dynamic_cast<Gtk::Box*>(sheets_->overlay().get_child());
    base_->pack_start(*page_, Gtk::PACK_EXPAND_WIDGET);
    page_->show();
    // EXPECT and not ASSERT, because the function returns a reference. The height shows that the
    // page has been laid out and not merely mapped.
    EXPECT_TRUE(pumpUntil([&] { return page_->get_mapped() && page_->get_allocated_height() > 100; }));
    return *page_;
  }
  // The sheet, opened without a project unless one is given.
  ui::WebHomePage* openSheet(std::string hostId = "") {
    // The future completes when the sheet closes, and a later call replaces it. Null is returned
    // if no panel shows up or it holds no page, so callers assert on the result.
    sheetClosed_ = ui::showWebHomeDialog(sheets_->context(), std::move(hostId),
                                         [this](const std::string& uri) { opened_.push_back(uri); });
    auto* panel = sheets_->shownPanel([&](auto done) { return pumpUntil(done); });
    if (panel == nullptr) return nullptr;
    const auto pages = descendants<ui::WebHomePage>(panel);
    return pages.empty() ? nullptr : pages.front();
  }
  // Waits for a tile with this accessible name and gives null if none appears in time. If several
  // match, the last one wins. The pointer is good only until the dial rebuilds its tiles.
  ui::QuickDialTile* tileNamed(ui::WebHomePage& page, const std::string& name) {
    ui::QuickDialTile* found = nullptr;
    pumpUntil([&] {
      for (auto* tile : page.quickDial().builtTiles()) {
        // Placed: a tile of a row just built has no allocation yet.
        if (tile->get_mapped() && tile->get_allocated_width() > 1 && tile->get_accessible()->get_name() == name) {
          found = tile;
        }
      }
      return found != nullptr;
    });
    return found;
  }
  // A bar of another kind counts as none, so a leftover success message cannot pass for a warning.
  std::optional<std::string> barText(SnackBarKind kind) {
    const auto& bar = sheets_->slot().current();
    if (!bar || bar->kind != kind) return std::nullopt;
    return bar->message;
  }
  static std::shared_ptr<const AppLocalizations> english() {
    static const std::shared_ptr<const AppLocalizations> texts = lookupAppLocalizations(AppLocale{"en"});
    return texts;
  }

  test::LogCapture log_;
  // Declared before the container and so destroyed after it: the database inside never outlives
  // its folder.
  test::TempDir dir_;
  StreamController<std::optional<AuthUser>> users_;
  std::optional<ProviderContainer> container_;
  std::optional<test::SheetWindow> sheets_;
  Gtk::Box* base_ = nullptr;
  ui::WebHomePage* page_ = nullptr;
  std::vector<std::string> opened_;
  Future<void> sheetClosed_;
};

// A case either opens or warns, and opened decides which. The text left in the field is compared
// only after a warning, the landing host only after an opening.
struct TypedCase {
  const char* name;
  const char* hostId;
  const char* typed;
  std::optional<std::string> warning;
  std::optional<std::string> opened;
  // The field's text afterwards.
  const char* left;
  std::optional<std::string> landingHost;
};

TEST_F(WebHomePageTest, typed_addresses_open_remembered_or_warn_and_open_nothing) {
  const TypedCase cases[] = {
      {"not an address", "", "just words", "Enter a valid web address.", std::nullopt, "just words", std::nullopt},
      {"a dev server without a project", "", "localhost:3000", "Select a project to reach a dev server on its host.",
       std::nullopt, "", std::nullopt},
      {"a public site", "", "example.com", std::nullopt, "https://example.com", "", std::nullopt},
      {"a dev server of the selected project", "box", "localhost:3000", std::nullopt, "http://localhost:3000", "",
       "box"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // The fixture is shared by all cases in the loop, so the addresses and the message of the
    // previous case are cleared first.
    opened_.clear();
    sheets_->slot().dismiss();
    auto* page = openSheet(c.hostId);
    ASSERT_NE(page, nullptr);
    EXPECT_EQ(page->heading(), nullptr) << "the sheet's title is its only heading";
    page->addressField().set_text(c.typed);
    // The scheme is filled in by kind of host: example.com opens as https, localhost:3000 as http.
    // Without a project localhost:3000 is recognised but refused, and its field is emptied, while
    // "just words" stays for the user to correct.
    page->openAddressButton().clicked();
    if (c.opened) {
      ASSERT_TRUE(pumpUntil([&] { return !opened_.empty(); }));
      EXPECT_EQ(opened_, std::vector<std::string>{*c.opened});
      // The sheet closes and remembers where it went.
      ASSERT_TRUE(pumpUntil([&] { return sheetClosed_.isCompleted(); }));
      // The landing reaches the preferences once the database hands its row back.
      EXPECT_TRUE(pumpUntil(
          [&] {
            const auto prefs = container_->read(devicePreferencesProvider);
            return prefs->lastWebUrl == c.opened && prefs->lastWebHostId == c.landingHost;
          },
          kStoreWait));
      // Read again after the wait, so that a timeout still reports which of the two values is
      // wrong.
      const auto prefs = container_->read(devicePreferencesProvider);
      EXPECT_EQ(prefs->lastWebUrl, c.opened);
      EXPECT_EQ(prefs->lastWebHostId, c.landingHost);
      EXPECT_FALSE(barText(SnackBarKind::warning).has_value());
    } else {
      ASSERT_TRUE(pumpUntil([&] { return barText(SnackBarKind::warning).has_value(); }));
      EXPECT_EQ(barText(SnackBarKind::warning), c.warning);
      EXPECT_EQ(page->addressField().get_text(), c.left);
      // Gives an opening that was wrongly queued the time to arrive before the list is found
      // empty.
      runUntilIdle();
      EXPECT_TRUE(opened_.empty());
      EXPECT_EQ(sheets_->overlay().routeCount(), 1) << "a warning keeps the sheet open";
      sheets_->overlay().closeAll();
      ASSERT_TRUE(pumpUntil([&] { return sheetClosed_.isCompleted(); }));
    }
  }
}

TEST_F(WebHomePageTest, the_empty_dial_says_so_and_pins_appear_live_with_the_first_at_the_bottom_right) {
  auto& page = showPage("box");
  ASSERT_TRUE(pumpUntil([&] { return page.shownDialArea() == "empty"; }, kStoreWait));
  ASSERT_NE(page.heading(), nullptr);
  EXPECT_EQ(page.heading()->get_text(), "Browse and Dials");
  // A page made while the list is already loaded (the sheet opened beside
  // the browser's own home page) says so at once.
  ui::WebHomePageParams again;
  // Built without a window or any pumping, so the check that follows covers what the constructor
  // alone has set up.
  again.open = [](const std::string&) {};
  ui::WebHomePage second(*container_, english(), lightTheme, std::move(again));
  EXPECT_EQ(second.shownDialArea(), "empty");

  pin("local", "http://localhost:5173/", "Vite app");
  // Puts a second between the two pins, so that one of them is clearly the newest and the order
  // does not hang on a tie.
  advance(seconds(1));
  pin("local", "http://localhost:8080/");
  ASSERT_TRUE(pumpUntil([&] { return page.shownDialArea() == "dials"; }));
  ASSERT_TRUE(pumpUntil([&] { return page.quickDial().builtTiles().size() == 2; }));
  // This pin has no title, so its tile is named after the host of its address.
  auto* newest = tileNamed(page, "localhost");
  auto* older = tileNamed(page, "Vite app");
  ASSERT_NE(newest, nullptr);
  ASSERT_NE(older, nullptr);
  int newestX = 0, newestY = 0, olderX = 0, olderY = 0;
  // Both corners are translated into the page's coordinates; only then can they be compared with
  // each other and with the page's width.
  newest->translate_coordinates(page, 0, 0, newestX, newestY);
  older->translate_coordinates(page, 0, 0, olderX, olderY);
  EXPECT_GT(newestX, olderX) << "the newest pin is the right-most";
  EXPECT_EQ(newestY, olderY);
  // The right edge of the newest tile must lie within 60 pixels of the page's right edge, which
  // rules out a row that is ordered well but aligned left.
  EXPECT_GT(newestX + newest->get_allocated_width(), page.get_allocated_width() - 60);
}

TEST_F(WebHomePageTest, a_dial_click_touches_the_dial_and_opens_it_unless_its_host_is_missing) {
  const PinnedLink site = pin("local", "http://localhost:5173/", "Vite app");
  auto& page = showPage("box");
  auto* tile = tileNamed(page, "Vite app");
  ASSERT_NE(tile, nullptr);
  click(*tile);
  ASSERT_TRUE(pumpUntil([&] { return !opened_.empty(); }));
  EXPECT_EQ(opened_, std::vector<std::string>{"http://localhost:5173/"});
  // Read from the database, so the time of opening must have been stored and not just shown. The
  // id check at the end shows that the pinned row itself was touched and no second one made.
  const auto stored = rows("local");
  ASSERT_EQ(stored.size(), 1u);
  EXPECT_TRUE(stored[0].localLastOpenedAtMs.has_value()) << "opening did not move the dial up";
  // The page of the dock does not remember landings; the shell does.
  EXPECT_FALSE(container_->read(devicePreferencesProvider)->lastWebUrl.has_value());
  EXPECT_EQ(site.id, stored[0].id);
}

TEST_F(WebHomePageTest, a_host_local_dial_without_a_project_warns_instead_of_opening) {
  pin("local", "http://127.0.0.1:3000/", "Dashboard");
  // No host is given, which stands for no project selected. A loopback address then has no machine
  // to be reached on.
  auto& page = showPage();
  auto* tile = tileNamed(page, "Dashboard");
  ASSERT_NE(tile, nullptr);
  click(*tile);
  ASSERT_TRUE(pumpUntil([&] { return barText(SnackBarKind::warning).has_value(); }));
  EXPECT_EQ(barText(SnackBarKind::warning), "Select a project to reach a dev server on its host.");
  // The warning alone does not prove that nothing opens, so the loop is drained first. A refused
  // dial must not count as opened either, hence the check on its stored time.
  runUntilIdle();
  EXPECT_TRUE(opened_.empty());
  EXPECT_FALSE(rows("local")[0].localLastOpenedAtMs.has_value());
}

// The owner tells which of the two pinned dials is pressed; the actions are listed in the order in
// which the sheet shows them.
struct SheetCase {
  const char* name;
  bool signedIn;
  const char* owner;
  std::vector<std::string> actions;
};

TEST_F(WebHomePageTest, the_sheet_offers_sync_only_for_a_signed_out_dial_while_signed_in) {
  // The order of the cases is part of the test: signing in is not undone, so the signed-out case
  // has to come first.
  const SheetCase cases[] = {
      {"signed out", false, "local", {"togglePin", "remove"}},
      {"signed in, a dial of before", true, "local", {"togglePin", "syncToCloud", "remove"}},
      {"signed in, an account dial", true, "u1", {"togglePin", "remove"}},
  };
  pin("local", "http://localhost:5173/", "Saved signed out");
  pin("u1", "http://localhost:9000/", "Saved in the account");
  auto& page = showPage("box");
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    if (c.signedIn) signIn("u1");
    // In the second case the signed-in page must still show the dial saved under "local", or no
    // tile would be found to press.
    const std::string title = std::string(c.owner) == "local" ? "Saved signed out" : "Saved in the account";
    auto* tile = tileNamed(page, title);
    ASSERT_NE(tile, nullptr);
    sendButton(*tile, GDK_BUTTON_PRESS, GDK_BUTTON_SECONDARY);
    auto* panel = sheets_->shownPanel([&](auto done) { return pumpUntil(done); });
    ASSERT_NE(panel, nullptr);
    std::vector<std::string> shown;
    for (auto* widget : descendants<Gtk::Widget>(panel)) {
      const std::string name = widget->get_name();
      // The prefix is 16 characters long, so "web-home-action-remove" gives "remove". Other
      // widgets of the panel are passed over.
      if (name.starts_with("web-home-action-")) shown.push_back(name.substr(16));
    }
    EXPECT_EQ(shown, c.actions);
    // The wait for zero routes keeps the next case from finding the sheet of this one.
    sheets_->overlay().closeAll();
    ASSERT_TRUE(pumpUntil([&] { return sheets_->overlay().routeCount() == 0; }));
  }
}

TEST_F(WebHomePageTest, sheet_actions_pin_and_remove_the_dial_with_their_bars) {
  pin("local", "http://localhost:5173/", "Vite app");
  auto& page = showPage("box");
  // An ASSERT in here ends only the lambda, so a failed choice shows up again in the caller as a
  // message that does not come.
  auto choose = [&](const std::string& action) {
    auto* tile = tileNamed(page, "Vite app");
    ASSERT_NE(tile, nullptr);
    sendButton(*tile, GDK_BUTTON_PRESS, GDK_BUTTON_SECONDARY);
    auto* panel = sheets_->shownPanel([&](auto done) { return pumpUntil(done); });
    ASSERT_NE(panel, nullptr);
    auto* button = dynamic_cast<Gtk::Button*>(test::namedWidget(panel, "web-home-action-" + action));
    ASSERT_NE(button, nullptr);
    // Dismissed just before the press, so that the next success message can only be the one from
    // this action.
    sheets_->slot().dismiss();
    button->clicked();
  };

  choose("togglePin");
  ASSERT_TRUE(pumpUntil([&] { return barText(SnackBarKind::success).has_value(); }, kStoreWait));
  EXPECT_EQ(barText(SnackBarKind::success), "Pinned to bottom.");
  EXPECT_TRUE(rows("local")[0].dialPinnedAtMs.has_value());

  // The tile rebuilt for the pinned row offers the way back.
  ASSERT_TRUE(pumpUntil(
      [&] {
        auto* tile = tileNamed(page, "Vite app");
        return tile != nullptr && tile->link().dialPinnedAtMs.has_value();
      },
      kStoreWait));
  auto* tile = tileNamed(page, "Vite app");
  sendButton(*tile, GDK_BUTTON_PRESS, GDK_BUTTON_SECONDARY);
  auto* panel = sheets_->shownPanel([&](auto done) { return pumpUntil(done); });
  ASSERT_NE(panel, nullptr);
  // The same action name serves both directions; only its label tells that the dial is pinned now.
  auto* unpin = dynamic_cast<Gtk::Button*>(test::namedWidget(panel, "web-home-action-togglePin"));
  ASSERT_NE(unpin, nullptr);
  EXPECT_EQ(unpin->get_accessible()->get_name(), "Unpin from bottom");
  sheets_->overlay().closeAll();
  ASSERT_TRUE(pumpUntil([&] { return sheets_->overlay().routeCount() == 0; }));

  // The message, the stored rows and the page are checked one by one, since the page learns of the
  // removal only when its list comes back.
  choose("remove");
  ASSERT_TRUE(pumpUntil([&] { return barText(SnackBarKind::success).has_value(); }, kStoreWait));
  EXPECT_EQ(barText(SnackBarKind::success), "Removed from dials.");
  EXPECT_TRUE(rows("local").empty());
  ASSERT_TRUE(pumpUntil([&] { return page.shownDialArea() == "empty"; }, kStoreWait));
}

// The list reloading while the sheet is open rebuilds every tile; the action
// chosen afterwards still applies to the dial by its address.
TEST_F(WebHomePageTest, an_action_chosen_after_the_tiles_were_rebuilt_still_applies) {
  pin("local", "http://localhost:5173/", "Vite app");
  auto& page = showPage("box");
  auto* tile = tileNamed(page, "Vite app");
  ASSERT_NE(tile, nullptr);
  sendButton(*tile, GDK_BUTTON_PRESS, GDK_BUTTON_SECONDARY);
  auto* panel = sheets_->shownPanel([&](auto done) { return pumpUntil(done); });
  ASSERT_NE(panel, nullptr);
  // Taken before the list changes. The button belongs to the sheet and stays usable, while the
  // tile it was opened from must not be touched after the next pin.
  auto* button = dynamic_cast<Gtk::Button*>(test::namedWidget(panel, "web-home-action-togglePin"));
  ASSERT_NE(button, nullptr);

  pin("local", "http://localhost:8080/", "Docs");
  // Two tiles show that the reload has reached the dial while the sheet was open, which is the
  // situation the test needs.
  ASSERT_TRUE(pumpUntil([&] { return page.quickDial().builtTiles().size() == 2; }, kStoreWait));
  sheets_->slot().dismiss();
  button->clicked();
  ASSERT_TRUE(pumpUntil([&] { return barText(SnackBarKind::success).has_value(); }, kStoreWait));
  EXPECT_EQ(barText(SnackBarKind::success), "Pinned to bottom.");
  const auto stored = rows("local");
  // Searched by address, so the test does not depend on the order of the rows; two are stored by
  // now, and only this one may have been pinned by the action.
  const auto vite = std::find_if(stored.begin(), stored.end(), [](const PinnedLink& link) {
    return link.url == std::optional<std::string>("http://localhost:5173/");
  });
  ASSERT_NE(vite, stored.end());
  EXPECT_TRUE(vite->dialPinnedAtMs.has_value());
}

TEST_F(WebHomePageTest, the_address_sync_button_follows_the_sign_in_and_the_setting) {
  // Stands in no window; it follows the providers as long as the loop is pumped. As a local it is
  // gone before tear-down resets the container.
  ui::WebAddressSyncButton button(*container_, *english(), lightTheme);
  EXPECT_FALSE(button.get_sensitive());
  EXPECT_EQ(button.tooltip(), "Sign in to sync your web address across devices");
  // Signed out, the button is disabled but still shows the setting, which is on for a fresh
  // device.
  EXPECT_TRUE(button.syncShownOn());

  await(container_->read(devicePreferencesProvider.notifier())->setWebAddressSyncEnabled(false));
  ASSERT_TRUE(pumpUntil([&] { return !button.syncShownOn(); }));
  EXPECT_FALSE(button.get_sensitive()) << "signed out it only shows the stored setting";

  signIn("u1");
  // Signing in enables the button without touching the setting, so the tooltip must still be the
  // one for sync switched off.
  ASSERT_TRUE(pumpUntil([&] { return button.get_sensitive(); }));
  EXPECT_EQ(button.tooltip(),
            "Web address sync is off, so this website stays on this device. Select to sync across your devices.");
  // The accessible name repeats the tooltip, so a screen reader hears the same state and the same
  // hint.
  EXPECT_EQ(button.get_accessible()->get_name(), button.tooltip());
  await(container_->read(devicePreferencesProvider.notifier())->setWebAddressSyncEnabled(true));
  ASSERT_TRUE(pumpUntil([&] { return button.syncShownOn(); }));
  EXPECT_EQ(button.tooltip(),
            "Web address sync is on and end-to-end encrypted across your devices. Select to keep this website only "
            "here.");
}

}  // namespace
}  // namespace vessa
