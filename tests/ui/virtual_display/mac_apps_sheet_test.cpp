/*
 * Opens the app sheet in a real GTK window and checks what it shows and which callback a choice
 * runs. The base fixture answers display probes through a scripted plugin and records each
 * callback as a string in `chosen_`, while `closed_` completes when the sheet closes. A derived
 * fixture pushes a fixed set of apps, windows, Dock items and icons into the providers of host
 * "local", and the golden fixture paints that state in each theme. Tests open the sheet first,
 * then poll for widgets, because provider changes reach the panel only as the loop runs. Timed
 * behaviour is driven by `advance`, and work that ends outside the virtual clock is awaited with
 * `settle`.
 */
#include "ui/virtual_display/mac_apps_sheet.h"

#include <gdk/gdkx.h>
#include <gtkmm/button.h>
#include <gtkmm/cssprovider.h>
#include <gtkmm/stylecontext.h>
#include <gtkmm/label.h>
#include <gtkmm/menubutton.h>
#include <gtkmm/popover.h>
#include <gtkmm/scrolledwindow.h>

#include <cstdlib>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "config/virtual_display/display_port.h"
#include "engine/messenger.h"
#include "engine/value.h"
#include "l10n/gen/app_localizations.h"
#include "services/connection/host_connection.h"
#include "state/app_core/app_messenger.h"
#include "state/connection/connection_manager.h"
#include "state/hosts/hosts_provider.h"
#include "state/virtual_display/display_source.h"
#include "state/kit/overlays/snack_bars.h"
#include "state/settings/device_preferences.h"
#include "state/virtual_display/host_displays.h"
#include "state/virtual_display/mac_apps.h"
#include "state/virtual_display/vd_host_service.h"
#include "support/closed_port.h"
#include "support/display_viewer.h"
#include "support/golden_image.h"
#include "support/pinned_fonts.h"
#include "support/scripted_display_plugin.h"
#include "test_paths.h"
#include "theme/theme_style_sheet.h"
#include "ui/golden_cases.h"
#include "ui/gtk_test.h"
#include "ui/sheet_window.h"
#include "ui/virtual_display/mac_apps_search_bar.h"
#include "ui/virtual_display/mac_apps_tiles.h"
#include "../../state/projects/projects_fixture.h"

namespace vessa {
namespace {

using engine::Value;
using engine::ValueList;
using engine::ValueMap;
using test::PluginAnswer;

// The list is ready without waiting on anything, and it holds one host, so no stored host can
// change what the sheet sees.
class OnlyThisComputer final : public HostsNotifier {
 public:
  Task<std::vector<HostConfig>> build() override { co_return std::vector<HostConfig>{localHost()}; }
};

// A host's application list as the catalogue would have read it.
class ListedApps final : public MacAppsNotifier {
 public:
  ListedApps(std::string hostId, std::vector<MacAppInfo> apps)
      : MacAppsNotifier(std::move(hostId)), apps_(std::move(apps)) {}
  // `co_return` of a member copies it, so building the same notifier again lists the same apps.
  Task<std::vector<MacAppInfo>> build() override { co_return apps_; }

 private:
  std::vector<MacAppInfo> apps_;
};

MacAppInfo app(std::string name, std::string path, std::string bundleId) {
  return {.name = std::move(name), .path = std::move(path), .bundleId = std::move(bundleId)};
}

// Apps, one of them with an open window, a Dock of two and three icons.
struct Catalogue {
  // The entries overlap on purpose. Mail is an installed app that also has an open window, and
  // Safari is both in this list and in the Dock under one path. The name 微信 lets the search be
  // tried with pinyin.
  std::vector<MacAppInfo> apps = {app("Safari", "/Applications/Safari.app", "com.apple.Safari"),
                                  app("Mail", "/System/Applications/Mail.app", "com.apple.mail"),
                                  app("微信", "/Applications/WeChat.app", "com.tencent.xinWeChat"),
                                  app("Photo Booth", "/System/Applications/Photo Booth.app", "com.apple.PhotoBooth"),
                                  app("Notes", "/System/Applications/Notes.app", "com.apple.Notes")};
  // The window's id 41 and its bundle id come back in the expected values of the tap and close
  // tests, so change them together.
  std::vector<VdApplication> windows = {{.bundleId = "com.apple.mail",
                                         .name = "Mail",
                                         .windowCount = 1,
                                         .path = "/System/Applications/Mail.app",
                                         .windows = {VdWindow{.id = 41, .title = "Inbox"}}}};
  // Finder is in the Dock but not among the apps, so it has a tile in the strip and none in the
  // grid.
  std::vector<MacDockItem> dock = {{"/System/Library/CoreServices/Finder.app", "Finder", "com.apple.finder"},
                                   {"/Applications/Safari.app", "Safari", "com.apple.Safari"}};
};

// One flat colour per icon keeps the tiles apart in the goldens. The PNG arrives as text and is
// copied byte by byte into the icon type.
MacAppIconBytes iconPng(double red, double green, double blue) {
  const auto text = test::solidPng(128, 128, red, green, blue);
  return MacAppIconBytes(text.begin(), text.end());
}

// Builds one display in the map form of a platform reply, not as the app's own `VdDisplay`, so the
// decoding of that reply is exercised too.
Value pluginDisplay(std::int64_t id, std::string name, bool primary) {
  return ValueMap{{"id", id}, {"name", std::move(name)}, {"pixelWidth", 2560}, {"pixelHeight", 1440},
                  {"scale", 2.0}, {"isPrimary", primary}};
}

// This computer as a host with a built-in and an external display that can
// be woken.
PluginAnswer hostList() {
  // The names and flags here decide the pills: display 1 is primary and reads "[Primary]
  // Built-in", display 2 reads "Studio", and `canWake` adds "Wake displays".
  return PluginAnswer::of(ValueMap{{"displays", ValueList{pluginDisplay(1, "Built-in", true), pluginDisplay(2, "Studio", false)}},
                                   {"applications", ValueList{}},
                                   {"headless", false},
                                   {"canWake", true},
                                   {"locked", false}});
}

// The sheet over a real database, its displays probed from this computer's
// own display service, answered by the scripted platform side.
class MacAppsSheetTest : public test::ProjectsTest<test::GtkTest> {
 protected:
  // GoogleTest calls this before it constructs the suite's first fixture, so both variables are
  // set before the engine, the container or a window exists. The final 1 replaces a port inherited
  // from the environment.
  static void SetUpTestSuite() {
    // Settings in memory: GTK then starts no session bus of its own, which
    // this computer's display service would take down with it.
    g_setenv("GSETTINGS_BACKEND", "memory", TRUE);
    ::setenv("VESSA_DISPLAY_PORT", std::to_string(test::closedLoopbackPort()).c_str(), 1);
  }

  // The app list is chosen when the provider is built, not when this method runs. `catalogue_`
  // must therefore be filled, and edited if need be, before a sheet reads the provider; later
  // edits do not reach the `ListedApps` copy. With `catalogue_` empty, the real notifier runs.
  std::vector<ProviderOverride> extraOverrides() override {
    return {hostsProvider.overrideWith([] { return std::make_shared<OnlyThisComputer>(); }),
            appMessengerOverride(engine_.appMessenger()),
            macAppsProvider.overrideWith([this](const std::string& hostId) -> std::shared_ptr<MacAppsNotifier> {
              if (catalogue_) return std::make_shared<ListedApps>(hostId, catalogue_->apps);
              return std::make_shared<MacAppsNotifier>(hostId);
            })};
  }

  // The base set-up can skip the test, and then nothing after it may be used. The plugin gets its
  // answer before the display service is started, so an early probe finds one. The sheet window
  // takes the theme as a callback, which lets a test set `dark_` after this method has run.
  void SetUp() override {
    ProjectsTest::SetUp();
    if (IsSkipped()) return;
    plugin_.answer("listDisplays", hostList());
    watched(vdHostServiceProvider);
    runUntilIdle();
    sheets_.emplace(*container_, [this] { return test::goldenAppTheme(dark_); }, 720, 480);
    ASSERT_TRUE(pumpUntil([&] { return sheets_->window().get_mapped(); }));
  }
  // Also runs after a skipped test, when `sheets_` is still empty. The sheet is closed and its
  // future awaited before the window goes, and queued work is drained while the container is still
  // there. The wait is limited to two seconds and its result ignored, because `closed_` is not
  // valid in a test that opened no sheet.
  void TearDown() override {
    if (sheets_) sheets_->overlay().closeAll();
    pumpUntil([&] { return closed_.valid() && closed_.isCompleted(); }, std::chrono::seconds(2));
    sheets_.reset();
    runUntilIdle();
    ProjectsTest::TearDown();
  }

  // Each callback adds one line to `chosen_` and returns a finished future, so the sheet never
  // waits on the action itself. An empty option gets a word of its own: display id 2 gives
  // "display 2", no id gives "display primary", and no aspect gives "virtual stored". Comparing
  // the whole vector also catches an action that ran twice.
  ui::MacAppsSheetActions recordingActions() {
    return {.onWake =
                [this] {
                  chosen_.push_back("wake");
                  return Future<void>::fromValue();
                },
            .onSelectDisplay =
                [this](std::optional<std::int64_t> id) {
                  chosen_.push_back("display " + (id ? std::to_string(*id) : std::string("primary")));
                  return Future<void>::fromValue();
                },
            .onShowApp =
                [this](std::string bundleId) {
                  chosen_.push_back("app " + bundleId);
                  return Future<void>::fromValue();
                },
            .onSelectVirtual =
                [this](std::optional<VdVirtualAspect> aspect) {
                  chosen_.push_back("virtual " +
                                    (aspect ? std::string(vdVirtualAspectName(*aspect)) : std::string("stored")));
                  return Future<void>::fromValue();
                },
            .onShowWindow =
                [this](std::string bundleId, std::int64_t windowId) {
                  chosen_.push_back("window " + bundleId + " " + std::to_string(windowId));
                  return Future<void>::fromValue();
                }};
  }

  // Each call replaces `closed_`, so a test may open a second sheet once the first has closed. The
  // host id "local" must match the one tests use to read the host's providers.
  Gtk::Widget* open(bool viewingDisplay) {
    // Opened from the window's content, below the overlay stack.
    closed_ = ui::showMacAppsSheet(*sheets_->overlay().get_child(), *container_,
                                   [this] { return test::goldenAppTheme(dark_); }, texts_, "local", viewingDisplay,
                                   recordingActions());
    return sheets_->shownPanel([&](auto done) { return pumpUntil(done); });
  }
  // The row's pill views by their accessible names, left to right.
  std::vector<std::string> pillNames(Gtk::Widget* panel) {
    // `Gtk::MenuButton` is a `Gtk::Button` as well, so the aspect menu's button turns up in this
    // walk and is left out by its widget name. Unmapped buttons are left out because the user
    // can't see them.
    std::vector<std::string> names;
    for (auto* button : test::descendants<Gtk::Button>(test::namedWidget(panel, "mac-apps-display-row"))) {
      if (button->get_name() == "displays-virtual-aspect" || !button->get_mapped()) continue;
      const auto name = button->get_accessible()->get_name();
      if (!name.empty() && name != "OK") names.push_back(name);
    }
    return names;
  }
  // Searches the whole panel, not only the display row, and returns the first match or null. It
  // does not ask whether the button is mapped. Null is the normal answer until the panel has
  // rebuilt, which is why tests poll it.
  Gtk::Button* pillNamed(Gtk::Widget* panel, const std::string& name) {
    for (auto* button : test::descendants<Gtk::Button>(panel)) {
      if (button->get_accessible()->get_name() == name) return button;
    }
    return nullptr;
  }
  // Waits on the real sockets without moving the virtual clock.
  bool settle(const std::function<bool()>& done) {
    // Each pass first handles the GTK events already queued, without blocking for new ones, so
    // `done` looks at widgets that reflect the latest replies.
    return test::settleOnLoop(loop(), [&] {
      while (Gtk::Main::events_pending()) Gtk::Main::iteration(false);
      return done();
    });
  }

  // Must stay above `plugin_`, whose initialiser takes the engine's messenger: members are built
  // in the order they are declared and destroyed in reverse.
  engine::Engine engine_;
  test::ScriptedDisplayPlugin plugin_{engine_.platformMessenger()};
  std::shared_ptr<const AppLocalizations> texts_ = lookupAppLocalizations(AppLocale{"en"});
  // Optional because it needs the container, which exists only once the base set-up has run, and
  // because it has to be gone before the base tear-down.
  std::optional<test::SheetWindow> sheets_;
  // Completes when the most recently opened sheet has closed; not valid before the first `open`.
  Future<void> closed_;
  std::vector<std::string> chosen_;
  // Empty in this fixture, which leaves the real app listing in place. The catalogue fixture fills
  // it.
  std::optional<Catalogue> catalogue_;
  // Read through the theme callbacks, so set it before the sheet is opened.
  bool dark_ = false;
};

TEST_F(MacAppsSheetTest, without_a_display_open_it_probes_this_computer_and_lists_its_displays) {
  auto* panel = open(false);
  ASSERT_NE(panel, nullptr);
  ASSERT_TRUE(settle([&] { return pillNamed(panel, "[Primary] Built-in") != nullptr; }))
      << "the probe after the first frame brings the displays";
  EXPECT_EQ(plugin_.count("listDisplays"), 1u);
  EXPECT_EQ(pillNames(panel),
            (std::vector<std::string>{"[Primary] Built-in", "Studio", "Wake displays", "Virtual · 3:2"}));
  EXPECT_EQ(test::namedWidget(panel, "displays-primary"), pillNamed(panel, "[Primary] Built-in"));
  EXPECT_EQ(test::namedWidget(panel, "displays-wake"), pillNamed(panel, "Wake displays"));

  // The virtual clock starts the next probe, but its answer takes real time, so the count is
  // awaited with `settle` and not read at once.
  advance(seconds(3));
  ASSERT_TRUE(settle([&] { return plugin_.count("listDisplays") == 2u; })) << "probed again every 3 s";

  pillNamed(panel, "Studio")->clicked();
  ASSERT_TRUE(pumpUntil([&] { return closed_.isCompleted(); })) << "a choice closes the sheet";
  EXPECT_EQ(chosen_, (std::vector<std::string>{"display 2"}));
  // Counted after the sheet has closed, so the probes made while it was open don't matter. Nine
  // seconds would hold three more rounds of the 3 s interval.
  const auto probes = plugin_.count("listDisplays");
  advance(seconds(9));
  runUntilIdle();
  EXPECT_EQ(plugin_.count("listDisplays"), probes) << "a closed sheet probes no more";
}

TEST_F(MacAppsSheetTest, while_a_display_is_viewed_it_never_probes_and_offers_no_wake) {
  auto* panel = open(true);
  ASSERT_NE(panel, nullptr);
  ASSERT_TRUE(pumpUntil([&] { return test::namedWidget(panel, "displays-unavailable") != nullptr; }));
  EXPECT_EQ(dynamic_cast<Gtk::Label*>(test::namedWidget(panel, "displays-unavailable"))->get_text(),
            "Display list unavailable while viewing a display.");
  // Nine seconds would bring three probes at the 3 s interval. The pump after it has a condition
  // that is never true, so it simply runs for 200 ms and gives a wrongly started probe time to
  // reach the plugin.
  advance(seconds(9));
  runUntilIdle();
  pumpUntil([] { return false; }, std::chrono::milliseconds(200));
  EXPECT_EQ(plugin_.count("listDisplays"), 0u);
  EXPECT_EQ(test::namedWidget(panel, "displays-wake"), nullptr);
  EXPECT_EQ(test::namedWidget(panel, "displays-loading"), nullptr) << "no ring while nothing is probed";
  // With no report yet, a single "Primary" pill stands in for the display list, and the virtual
  // pill shows the default aspect 3:2.
  EXPECT_EQ(pillNames(panel), (std::vector<std::string>{"Primary", "Virtual · 3:2"}));

  // What the viewer session reported shows, and the stored source selects.
  VdHostDisplayState reported;
  // The report says the host can wake, yet the pill list checked below has no "Wake displays":
  // viewing a display rules that pill out by itself.
  reported.canWake = true;
  reported.displays = {VdDisplay{1, "Built-in", 3024, 1964, 2.0, true, false}};
  container_->read(hostDisplaysProvider("local").notifier())->setFromSession(reported, {});
  // Storing the 4:3 aspect changes the pill's text from "Virtual · 3:2" to "Virtual · 4:3", which
  // is the sign that the preference reached the open sheet.
  VdSourcePreference virtualSource;
  virtualSource.mode = "virtual";
  virtualSource.virtualAspect = VdVirtualAspect::fourThree;
  run(setVirtualDisplayPreference(*container_, "local", virtualSource));
  ASSERT_TRUE(pumpUntil([&] { return pillNamed(panel, "Virtual · 4:3") != nullptr; }));
  EXPECT_EQ(pillNames(panel), (std::vector<std::string>{"[Primary] Built-in", "Virtual · 4:3"}));
  EXPECT_EQ(plugin_.count("listDisplays"), 0u);
}

TEST_F(MacAppsSheetTest, the_virtual_pill_and_its_menu_choose_the_stored_or_a_listed_aspect) {
  // The pill passes no aspect, which is recorded as "virtual stored". A menu item passes its own,
  // so "16:10" is recorded as "virtual sixteenTen".
  struct Case {
    const char* name;
    std::optional<std::string> menuItem;  // none: the pill itself
    std::string chosen;
  };
  const Case cases[] = {
      {"the pill keeps the stored aspect", std::nullopt, "virtual stored"},
      {"a menu item names its aspect", "16:10", "virtual sixteenTen"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    chosen_.clear();
    // Every choice closes the sheet, so each case opens a new one, and `closed_` then belongs to
    // that one.
    auto* panel = open(true);
    ASSERT_NE(panel, nullptr);
    ASSERT_TRUE(pumpUntil([&] { return test::namedWidget(panel, "displays-virtual") != nullptr; }));
    auto* menuButton = dynamic_cast<Gtk::MenuButton*>(test::namedWidget(panel, "displays-virtual-aspect"));
    ASSERT_NE(menuButton, nullptr);
    EXPECT_EQ(menuButton->get_accessible()->get_name(), "Choose virtual display size");
    if (!c.menuItem) {
      dynamic_cast<Gtk::Button*>(test::namedWidget(panel, "displays-virtual"))->clicked();
    } else {
      menuButton->clicked();
      auto* menu = menuButton->get_popover();
      ASSERT_NE(menu, nullptr);
      ASSERT_TRUE(pumpUntil([&] { return menu->get_visible(); })) << "the menu opens under the button";
      // All labels are collected before the click, so the check covers the order and completeness
      // of the menu as well as the item wanted.
      std::vector<std::string> items;
      Gtk::Button* wanted = nullptr;
      for (auto* item : test::descendants<Gtk::Button>(menu)) {
        items.push_back(item->get_label());
        if (item->get_label() == *c.menuItem) wanted = item;
      }
      EXPECT_EQ(items, (std::vector<std::string>{"3:2", "16:9", "16:10", "4:3", "Full screen"}));
      ASSERT_NE(wanted, nullptr);
      wanted->clicked();
    }
    ASSERT_TRUE(pumpUntil([&] { return closed_.isCompleted(); }));
    EXPECT_EQ(chosen_, (std::vector<std::string>{c.chosen}));
  }
}

TEST_F(MacAppsSheetTest, wake_acts_once_after_the_running_probe_and_closes_the_sheet) {
  // The held answer keeps the first probe unfinished until `release`, which gives the test a
  // stretch of time in which wake has to wait.
  plugin_.answer("listDisplays", PluginAnswer::held());
  auto* panel = open(false);
  ASSERT_NE(panel, nullptr);
  ASSERT_TRUE(settle([&] { return plugin_.heldCount() == 1u; })) << "the first probe is under way";
  // The wake pill needs a record that can wake: the session's report gives one.
  VdHostDisplayState reported;
  reported.canWake = true;
  reported.displays = {VdDisplay{1, "Built-in", 3024, 1964, 2.0, true, false}};
  container_->read(hostDisplaysProvider("local").notifier())->setFromSession(reported, {});
  ASSERT_TRUE(pumpUntil([&] { return pillNamed(panel, "Wake displays") != nullptr; }));
  auto* wake = pillNamed(panel, "Wake displays");
  // The second click comes while the first is still waiting for the probe. The single "wake"
  // expected at the end shows that it added nothing.
  wake->clicked();
  wake->clicked();
  // Runs the loop for 200 ms, as the condition is never true. A wake that didn't wait for the
  // probe would show up in `chosen_` by then.
  pumpUntil([] { return false; }, std::chrono::milliseconds(200));
  EXPECT_TRUE(chosen_.empty()) << "the running probe ends first";
  EXPECT_FALSE(closed_.isCompleted());
  ASSERT_TRUE(plugin_.release(hostList()));
  ASSERT_TRUE(settle([&] { return closed_.isCompleted(); }));
  EXPECT_EQ(chosen_, (std::vector<std::string>{"wake"}));
}

// The sheet over a catalogue fed straight into the host's providers, as a
// Mac host's listing, Dock reading, icon fetch and viewer session leave them.
class MacAppsCatalogueSheetTest : public MacAppsSheetTest {
 protected:
  // The constructor runs before `SetUp`, so the catalogue is in place before anything can build
  // the app provider.
  MacAppsCatalogueSheetTest() { catalogue_.emplace(); }

  // Opens the sheet, then pushes state into the same "local" providers the panel watches, so
  // callers still have to pump until the tiles appear. Viewing a display is the default because
  // the sheet then makes no probe, and no probe result can replace the display record set here.
  // Returns null, with a failure recorded, if the icon cache is not read in time.
  Gtk::Widget* openWithCatalogue(bool viewingDisplay = true) {
    const std::string host = "local";
    auto* panel = open(viewingDisplay);
    container_->read(macDockProvider(host).notifier())->set(catalogue_->dock);
    container_->read(hostWindowsProvider(host).notifier())->set(catalogue_->windows);
    VdHostDisplayState reported;
    reported.displays = {VdDisplay{1, "Built-in", 3024, 1964, 2.0, true, false}};
    container_->read(hostDisplaysProvider(host).notifier())->setFromSession(reported, catalogue_->windows);
    // After the disk cache is merged, which would keep these anyway.
    auto icons = container_->read(macAppIconsProvider(host).notifier());
    // Reading the cache takes real time, so it is awaited with `settle`. Setting the icons only
    // afterwards fixes the final map whatever the cache held.
    auto hydrated = icons->ensureHydrated();
    if (!settle([&] { return hydrated.isCompleted(); })) {
      ADD_FAILURE() << "the icon cache was not read";
      return nullptr;
    }
    // The keys are the app paths used in `Catalogue`. 微信, Photo Booth and Notes get no entry, so
    // tests that wait for a picture wait for Safari or Finder.
    icons->setState(MacAppIconMap{{"/Applications/Safari.app", iconPng(0.1, 0.5, 0.95)},
                                  {"/System/Applications/Mail.app", iconPng(0.95, 0.6, 0.1)},
                                  {"/System/Library/CoreServices/Finder.app", iconPng(0.3, 0.8, 0.9)}});
    return panel;
  }

  // The accessible names of the tiles under the named section, in order.
  std::vector<std::string> tileNames(Gtk::Widget* panel, const std::string& section) {
    // A section that is missing, unmapped or without tiles gives an empty list in each case. The
    // Dock tests rely on this: they need not know how the strip is hidden.
    std::vector<std::string> names;
    auto* root = test::namedWidget(panel, section);
    if (root == nullptr || !root->get_mapped()) return names;
    for (auto* tile : test::descendants<ui::MacAppsTileView>(root)) names.push_back(tile->get_accessible()->get_name());
    return names;
  }
  // Unlike `tileNames`, this also finds tiles in an unmapped section. Tests look a tile up again
  // on each poll instead of keeping the pointer, since a rebuild may replace the widget.
  ui::MacAppsTileView* tileNamed(Gtk::Widget* panel, const std::string& section, const std::string& name) {
    auto* root = test::namedWidget(panel, section);
    if (root == nullptr) return nullptr;
    for (auto* tile : test::descendants<ui::MacAppsTileView>(root)) {
      if (tile->get_accessible()->get_name() == name) return tile;
    }
    return nullptr;
  }
  // A click as the window system delivers it: to the topmost window under
  // the pointer, whichever widget that window belongs to.
  bool clickOnScreen(Gtk::Widget& widget) {
    // Aims at the middle of the widget in window coordinates: a 100 by 80 tile at (20, 30) is
    // clicked at (70, 70). The widget must have its final allocation by then, or the point is
    // wrong. True means only that xdotool ran and exited with 0; the click still arrives as an
    // ordinary event, so the caller has to pump for its effect.
    int x = 0, y = 0;
    auto& window = sheets_->window();
    widget.translate_coordinates(window, widget.get_allocated_width() / 2, widget.get_allocated_height() / 2, x, y);
    const auto xid = gdk_x11_window_get_xid(window.get_window()->gobj());
    const std::string command = "xdotool mousemove --sync --window " + std::to_string(xid) + " " + std::to_string(x) +
                                " " + std::to_string(y) + " click 1";
    return std::system(command.c_str()) == 0;
  }
  // `get_visible` is the notice's own flag and says nothing about its parents. A notice that was
  // never built counts as not shown.
  bool noticeShown(Gtk::Widget* panel, const std::string& key) {
    auto* notice = test::namedWidget(panel, key);
    return notice != nullptr && notice->get_visible();
  }
  // Requires a mapped button, unlike `pillNamed`, so a dialog's button is not returned before the
  // dialog is on screen.
  Gtk::Button* buttonLabelled(Gtk::Widget* root, const std::string& label) {
    for (auto* button : test::descendants<Gtk::Button>(root)) {
      if (button->get_accessible()->get_name() == label && button->get_mapped()) return button;
    }
    return nullptr;
  }
};

// The apps in catalogue order without Mail, then the open window, then the Dock switch: five apps
// less one, plus two, makes six tiles.
const std::vector<std::string> kAllTiles = {"Safari", "微信", "Photo Booth", "Notes", "Inbox", "Dock"};

TEST_F(MacAppsCatalogueSheetTest, the_search_narrows_tiles_and_dock_by_name_and_pinyin) {
  auto* panel = openWithCatalogue();
  ASSERT_NE(panel, nullptr);
  ASSERT_TRUE(pumpUntil([&] { return tileNames(panel, "mac-apps-grid") == kAllTiles; }))
      << "Mail shows only through its window; the Dock switch comes last";
  EXPECT_EQ(tileNames(panel, "mac-apps-dock-strip"), (std::vector<std::string>{"Finder", "Safari"}));
  auto* field = dynamic_cast<Gtk::Entry*>(test::namedWidget(panel, "mac-apps-search-field"));
  ASSERT_NE(field, nullptr);
  EXPECT_EQ(field->get_placeholder_text(), "Search apps");
  auto* bar = dynamic_cast<ui::MacAppsSearchBar*>(test::namedWidget(panel, "mac-apps-search-bar"));
  ASSERT_NE(bar, nullptr);
  giveKeyboardFocus(sheets_->window());
  EXPECT_FALSE(field->is_focus()) << "the sheet opens with the field unfocused";
  EXPECT_TRUE(bar->idleLook());
  auto* clear = test::namedWidget(panel, "mac-apps-search-clear");
  EXPECT_FALSE(clear->get_visible()) << "nothing to clear";

  // "weixin" is the full pinyin of 微信 and "WX" its initials, in capitals to show that case is
  // ignored. Two spaces in "photo  booth" still match a name with one. "mail" finds the Inbox
  // window through its app's name, and "dock" finds the switch while the strip's items drop out.
  // Three spaces count as no search and bring every tile back, but the clear button stays because
  // the field is not empty.
  struct Case {
    const char* query;
    std::vector<std::string> grid;
    std::vector<std::string> dock;
    bool noMatch;
  } cases[] = {
      {"weixin", {"微信"}, {}, false},
      {"WX", {"微信"}, {}, false},
      {"photo  booth", {"Photo Booth"}, {}, false},
      {"inbox", {"Inbox"}, {}, false},
      {"mail", {"Inbox"}, {}, false},
      {"safari", {"Safari"}, {"Safari"}, false},
      {"dock", {"Dock"}, {}, false},
      {"zzz", {}, {}, true},
      {"   ", kAllTiles, {"Finder", "Safari"}, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.query);
    field->set_text(c.query);
    ASSERT_TRUE(pumpUntil([&] { return tileNames(panel, "mac-apps-grid") == c.grid; }));
    EXPECT_EQ(tileNames(panel, "mac-apps-dock-strip"), c.dock);
    EXPECT_EQ(noticeShown(panel, "mac-apps-search-empty"), c.noMatch);
    EXPECT_TRUE(clear->get_visible());
  }
  EXPECT_EQ(dynamic_cast<Gtk::Label*>(test::namedWidget(panel, "mac-apps-search-empty"))->get_text(),
            "No apps match your search");

  // The last case left every tile showing, so a query without matches comes first; otherwise
  // clearing would change nothing in the grid.
  field->set_text("zzz");
  ASSERT_TRUE(pumpUntil([&] { return noticeShown(panel, "mac-apps-search-empty"); }));
  dynamic_cast<Gtk::Button*>(clear)->clicked();
  ASSERT_TRUE(pumpUntil([&] { return tileNames(panel, "mac-apps-grid") == kAllTiles; }));
  EXPECT_EQ(field->get_text(), "");
  EXPECT_FALSE(noticeShown(panel, "mac-apps-search-empty"));
  EXPECT_FALSE(clear->get_visible());
  EXPECT_TRUE(field->is_focus()) << "clearing leaves the field ready for typing";
  EXPECT_FALSE(bar->idleLook()) << "a focused field looks active";
}

// The grid is asked for its height before it knows its width; answered for
// a single column, the sheet stood at its full height with blank space
// under the display row.
TEST_F(MacAppsCatalogueSheetTest, the_sheet_stands_as_tall_as_its_content) {
  // The fixture's window is 480 high. At 1000 there is room for a sheet that asks for too much
  // height, so blank space below the display row would show.
  sheets_->window().resize(720, 1000);
  ASSERT_TRUE(pumpUntil([&] { return sheets_->window().get_allocated_height() == 1000; }));
  auto* panel = openWithCatalogue();
  ASSERT_NE(panel, nullptr);
  ASSERT_TRUE(pumpUntil([&] { return tileNames(panel, "mac-apps-grid") == kAllTiles; }));
  auto* content = test::namedWidget(panel, "mac-apps-content");
  ASSERT_NE(content, nullptr);
  // Climbs from the content to the nearest scrolled window around it, whose height is the visible
  // height of the sheet.
  Gtk::Widget* scroller = content;
  while (scroller != nullptr && dynamic_cast<Gtk::ScrolledWindow*>(scroller) == nullptr) scroller = scroller->get_parent();
  ASSERT_NE(scroller, nullptr);
  auto* row = test::namedWidget(panel, "mac-apps-display-row");
  // Where the display row ends, from the top of the sheet's view.
  const auto rowEnd = [&] {
    // Takes the row's bottom edge in the scroller's coordinates and adds the content's bottom
    // margin. A row ending at 560 with a margin of 16 gives 576, and the view must be exactly that
    // high: more would be blank space, less would cut the row off.
    int x = 0, y = 0;
    row->translate_coordinates(*scroller, 0, row->get_allocated_height(), x, y);
    return y + content->get_margin_bottom();
  };
  ASSERT_TRUE(pumpUntil([&] { return row->get_mapped() && rowEnd() == scroller->get_allocated_height(); }))
      << "the display row ends at " << rowEnd() << " in a view of " << scroller->get_allocated_height();
}

TEST_F(MacAppsCatalogueSheetTest, tapping_a_window_closes_the_sheet_and_shows_it) {
  auto* panel = openWithCatalogue();
  ASSERT_NE(panel, nullptr);
  ASSERT_TRUE(pumpUntil([&] { return tileNamed(panel, "mac-apps-grid", "Inbox") != nullptr; }));
  // Calls the tile directly, without a pointer event. The recorded line must name the window, not
  // just its app, so it carries both the bundle id and 41.
  tileNamed(panel, "mac-apps-grid", "Inbox")->tap();
  ASSERT_TRUE(pumpUntil([&] { return closed_.isCompleted(); }));
  EXPECT_EQ(chosen_, (std::vector<std::string>{"window com.apple.mail 41"}));
}

TEST_F(MacAppsCatalogueSheetTest, closing_a_window_is_asked_first_and_a_cancel_closes_nothing) {
  auto* panel = openWithCatalogue(true);
  ASSERT_NE(panel, nullptr);
  ASSERT_TRUE(pumpUntil([&] { return tileNamed(panel, "mac-apps-grid", "Inbox") != nullptr; }));
  // Holds the id of the window waiting to be closed, or nothing. "Cancel" has to be the first
  // case, since the 41 left by "Close window" would spoil its check for nothing.
  const auto pending = [&] { return *container_->read(pendingWindowCloseProvider("local")); };
  struct Case {
    const char* answer;
    std::optional<std::int64_t> pending;
  } cases[] = {{"Cancel", std::nullopt}, {"Close window", 41}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.answer);
    // The long press asks for the close, where a tap would show the window. Two routes then mean
    // the sheet with the question above it, and one means the question is gone.
    holdWidget(*tileNamed(panel, "mac-apps-grid", "Inbox"), std::chrono::milliseconds(1200));
    ASSERT_TRUE(pumpUntil([&] { return sheets_->overlay().routeCount() == 2; })) << "the question opens over the sheet";
    auto* dialog = sheets_->overlay().topPanel();
    ASSERT_TRUE(pumpUntil([&] { return buttonLabelled(dialog, "Close window") != nullptr; }));
    ASSERT_NE(buttonLabelled(dialog, "Cancel"), nullptr);
    buttonLabelled(dialog, c.answer)->clicked();
    ASSERT_TRUE(pumpUntil([&] { return sheets_->overlay().routeCount() == 1; }));
    runUntilIdle();
    EXPECT_EQ(pending(), c.pending) << "viewing a display, the display screen's session closes it";
    EXPECT_FALSE(closed_.isCompleted()) << "the sheet stays open";
  }
  // The close request travels through the provider, so none of the sheet's callbacks may have run.
  EXPECT_TRUE(chosen_.empty());
}

TEST_F(MacAppsCatalogueSheetTest, the_dock_switch_hides_and_shows_the_strip) {
  auto* panel = openWithCatalogue();
  ASSERT_NE(panel, nullptr);
  ASSERT_TRUE(pumpUntil([&] { return !tileNames(panel, "mac-apps-dock-strip").empty(); }));
  // The strip starts out shown, so the first tap hides it and the second brings it back. The
  // tooltip names what the next tap does: after hiding it reads "Show Dock".
  struct Step {
    bool expanded;
    const char* tooltip;
  } steps[] = {{false, "Show Dock"}, {true, "Hide Dock"}};
  for (const auto& step : steps) {
    SCOPED_TRACE(step.tooltip);
    auto* toggle = tileNamed(panel, "mac-apps-grid", "Dock");
    ASSERT_NE(toggle, nullptr);
    toggle->tap();
    ASSERT_TRUE(pumpUntil([&] {
      auto* now = tileNamed(panel, "mac-apps-grid", "Dock");
      return now != nullptr && now->get_tooltip_text() == step.tooltip;
    }));
    EXPECT_EQ(container_->read(devicePreferencesProvider)->macDockExpanded, step.expanded);
    EXPECT_EQ(tileNames(panel, "mac-apps-dock-strip").empty(), !step.expanded);
  }
}

TEST_F(MacAppsCatalogueSheetTest, a_failing_launch_dims_the_app_and_its_dock_item_until_it_fails) {
  auto* panel = openWithCatalogue();
  ASSERT_NE(panel, nullptr);
  ASSERT_TRUE(pumpUntil([&] { return tileNamed(panel, "mac-apps-dock-strip", "Safari") != nullptr; }));
  // The click needs the tile's real place on screen. GTK gives a widget a width of 1 until it is
  // laid out, so the wait asks for more than 1, and for the icon as well.
  ASSERT_TRUE(pumpUntil([&] {
    auto* tile = tileNamed(panel, "mac-apps-grid", "Safari");
    return tile && tile->icon().picture() && tile->get_allocated_width() > 1;
  }));
  ASSERT_TRUE(clickOnScreen(*tileNamed(panel, "mac-apps-grid", "Safari")));
  // The grid tile and the Dock tile share the path /Applications/Safari.app, so one click marks
  // both. Notes has another path and must stay unmarked.
  ASSERT_TRUE(pumpUntil([&] {
    auto* inGrid = tileNamed(panel, "mac-apps-grid", "Safari");
    auto* inDock = tileNamed(panel, "mac-apps-dock-strip", "Safari");
    return inGrid && inDock && inGrid->launching() && inDock->launching();
  })) << "marks go by path";
  EXPECT_FALSE(tileNamed(panel, "mac-apps-grid", "Notes")->launching());
  // This computer has no `open` for application bundles.
  ASSERT_TRUE(settle([&] {
    auto* inGrid = tileNamed(panel, "mac-apps-grid", "Safari");
    return inGrid && !inGrid->launching();
  }));
  EXPECT_FALSE(closed_.isCompleted()) << "a failed launch leaves the sheet open";
  const auto bar = container_->read(snackBarSlotProvider)->current();
  ASSERT_NE(bar, nullptr);
  EXPECT_EQ(bar->kind, SnackBarKind::error);
  // `rfind` with position 0 can match only at the start, so this compares the prefix and leaves
  // the reason after it open.
  EXPECT_EQ(bar->message.rfind("Couldn't open Safari: ", 0), 0u) << bar->message;
  // Launching an app from the catalogue is the sheet's own work, so a failed launch must not run
  // `onShowApp` or another callback.
  EXPECT_TRUE(chosen_.empty());
}

TEST_F(MacAppsCatalogueSheetTest, a_locked_host_says_why_no_windows_show) {
  auto* panel = openWithCatalogue();
  ASSERT_NE(panel, nullptr);
  // The notice needs both conditions: a locked host and no window to show. A locked host that
  // still reports a window shows the tile and no notice.
  struct Case {
    const char* name;
    bool locked;
    bool withWindows;
    bool notice;
  } cases[] = {
      {"locked, no windows", true, false, true},
      {"locked with a window", true, true, false},
      {"unlocked, no windows", false, false, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    VdHostDisplayState reported;
    reported.locked = c.locked;
    reported.displays = {VdDisplay{1, "Built-in", 3024, 1964, 2.0, true, false}};
    const auto windows = c.withWindows ? catalogue_->windows : std::vector<VdApplication>{};
    // The windows go to both providers, so the display record and the window list agree. The Inbox
    // tile comes back in the second case and goes in the third, which gives the wait below a
    // change to see.
    container_->read(hostDisplaysProvider("local").notifier())->setFromSession(reported, windows);
    container_->read(hostWindowsProvider("local").notifier())->set(windows);
    ASSERT_TRUE(pumpUntil([&] { return (tileNamed(panel, "mac-apps-grid", "Inbox") != nullptr) == c.withWindows; }));
    EXPECT_EQ(noticeShown(panel, "mac-apps-locked-windows"), c.notice);
  }
  // The last case hides the notice, but a hidden label keeps its text, so it can still be read
  // here.
  EXPECT_EQ(dynamic_cast<Gtk::Label*>(test::namedWidget(panel, "mac-apps-locked-windows"))->get_text(),
            "This computer is locked. Open windows are hidden until unlocked.");
}

// Without a catalogue: this computer is no Mac, and says so.
TEST_F(MacAppsSheetTest, a_host_that_lists_no_apps_offers_retry_and_keeps_search_and_displays) {
  auto* panel = open(true);
  ASSERT_NE(panel, nullptr);
  ASSERT_TRUE(settle([&] { return test::namedWidget(panel, "mac-apps-retry") != nullptr; }));
  auto* failed = test::namedWidget(panel, "mac-apps-failed");
  ASSERT_NE(failed, nullptr);
  std::vector<std::string> texts;
  // The walk goes into the button too, so its "Retry" label follows the message in the list.
  for (auto* label : test::descendants<Gtk::Label>(failed)) texts.push_back(label->get_text());
  const std::string why = "Couldn't list apps on this Mac. Application listing requires a macOS host with mdfind";
  EXPECT_EQ(texts, (std::vector<std::string>{why, "Retry"}));
  EXPECT_NE(test::namedWidget(panel, "mac-apps-search-field"), nullptr);
  EXPECT_EQ(pillNames(panel), (std::vector<std::string>{"Primary", "Virtual · 3:2"}));
  EXPECT_EQ(test::namedWidget(panel, "mac-apps-grid"), nullptr) << "no windows and no Dock on this host";

  // The list's own states, since a quick failure can pass before a frame
  // draws its loading.
  bool reloaded = false;
  // The returned handle is kept in a variable so that the listener lasts through the waits below.
  auto watching = container_->listen(macAppsProvider("local"), [&](const auto&, const auto& now) {
    reloaded = reloaded || now.isLoading();
  });
  dynamic_cast<Gtk::Button*>(test::namedWidget(panel, "mac-apps-retry"))->clicked();
  ASSERT_TRUE(pumpUntil([&] { return reloaded; })) << "Retry lists the apps again";
  ASSERT_TRUE(settle([&] { return test::namedWidget(panel, "mac-apps-retry") != nullptr; }));
}

// The whole sheet over the catalogue, and its display row alone with the
// primary display chosen, an asleep one dimmed and the virtual pill's menu.
struct SheetView {
  // Also the first part of the golden's file name, so renaming a view means renaming its images.
  const char* name;
  bool wholeSheet;
};
// GoogleTest finds this by argument type and prints the view's name for a failing case instead of
// the struct's raw bytes.
void PrintTo(const SheetView& view, std::ostream* out) { *out << view.name; }
const SheetView kSheetViews[] = {{"mac_apps_sheet", true}, {"mac_apps_display_row", false}};

class MacAppsSheetGoldensTest : public MacAppsCatalogueSheetTest,
                                public ::testing::WithParamInterface<std::tuple<SheetView, test::GoldenTheme>> {
 protected:
  // The style provider is attached to the screen, not to the window, so it would style the windows
  // of later tests in this process. It is removed while the window can still name its screen,
  // before the base tear-down destroys it. `css_` is empty if the test stopped before styling.
  void TearDown() override {
    if (css_ && sheets_) Gtk::StyleContext::remove_provider_for_screen(sheets_->window().get_screen(), css_);
    MacAppsCatalogueSheetTest::TearDown();
  }
  // The app's style sheet paints the sheet's surface; nothing blinks or
  // hovers.
  void styleForPictures() {
    // Reads `dark_` right here to build the style sheet, so the theme has to be chosen before this
    // call.
    css_ = Gtk::CssProvider::create();
    css_->load_from_data(themeStyleSheet(test::goldenAppTheme(dark_)));
    auto screen = sheets_->window().get_screen();
    Gtk::StyleContext::add_provider_for_screen(screen, css_, GTK_STYLE_PROVIDER_PRIORITY_APPLICATION);
    sheets_->window().get_style_context()->add_class("vessa-root");
    // These settings belong to the screen. A blinking cursor or a running animation would make the
    // picture depend on the moment it was taken.
    g_object_set(gtk_settings_get_for_screen(screen->gobj()), "gtk-cursor-blink", FALSE, "gtk-enable-animations",
                 FALSE, nullptr);
    auto* display = sheets_->window().get_display()->gobj();
    // Parks the pointer far to the lower right, so that no tile or pill under it is painted as
    // hovered.
    gdk_device_warp(gdk_seat_get_pointer(gdk_display_get_default_seat(display)),
                    gdk_display_get_default_screen(display), 1900, 1060);
  }

  Glib::RefPtr<Gtk::CssProvider> css_;
};

TEST_P(MacAppsSheetGoldensTest, the_sheet_paints_as_its_golden) {
  const auto& [view, look] = GetParam();
  // Comes before the sheet is opened, so that its text is laid out with the pinned fonts from the
  // start.
  ASSERT_TRUE(test::pinTestFonts());
  // The theme and the shortened app list must both be settled before `openWithCatalogue`: the
  // style sheet is built from one, and the app provider copies the other when it is first built.
  dark_ = look.dark;
  // The pinned fonts have no Chinese; the search test covers that name.
  std::erase_if(catalogue_->apps, [](const MacAppInfo& app) { return app.name == "微信"; });
  styleForPictures();
  auto* panel = openWithCatalogue();
  ASSERT_NE(panel, nullptr);
  // Waits for one icon in the grid and one in the Dock strip, so the picture isn't taken before
  // the icons set after opening have been drawn.
  ASSERT_TRUE(pumpUntil([&] {
    auto* safari = tileNamed(panel, "mac-apps-grid", "Safari");
    auto* finder = tileNamed(panel, "mac-apps-dock-strip", "Finder");
    return safari && finder && safari->icon().picture() && finder->icon().picture();
  }));
  Gtk::Widget* shown = panel;
  if (!view.wholeSheet) {
    // Replaces the single display set on opening with two, the second asleep. The "Studio Display"
    // pill shows that the row has been rebuilt before it is taken as the picture.
    VdHostDisplayState reported;
    reported.displays = {VdDisplay{1, "Built-in", 3024, 1964, 2.0, true, false},
                         VdDisplay{2, "Studio Display", 5120, 2880, 2.0, false, true}};
    container_->read(hostDisplaysProvider("local").notifier())->setFromSession(reported, catalogue_->windows);
    ASSERT_TRUE(pumpUntil([&] { return pillNamed(panel, "Studio Display") != nullptr; }));
    shown = test::namedWidget(panel, "mac-apps-display-row");
  }
  // The sheet's entrance runs on the loop's clock.
  advance(seconds(1));
  // Draws the window after the entrance has ended, so the comparison sees the settled sheet and
  // not a frame of its motion.
  ASSERT_TRUE(test::paintFrames(sheets_->window(), [&](auto done) { return pumpUntil(done); }));
  EXPECT_TRUE(test::widgetMatchesGolden(
      *shown, VESSA_TESTS_DIR + "/ui/virtual_display/goldens/" + view.name + "_" + look.name + ".png"));
}

// Pairs both views with every golden theme. Each pair is a test of its own and has its own image,
// named from the view and the theme.
INSTANTIATE_TEST_SUITE_P(Sheet, MacAppsSheetGoldensTest,
                         ::testing::Combine(::testing::ValuesIn(kSheetViews), ::testing::ValuesIn(test::kGoldenThemes)),
                         test::goldenCaseName<SheetView>);

}  // namespace
}  // namespace vessa
