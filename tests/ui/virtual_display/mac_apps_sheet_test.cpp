#include "ui/virtual_display/mac_apps_sheet.h"

#include <gtkmm/button.h>
#include <gtkmm/label.h>
#include <gtkmm/menubutton.h>
#include <gtkmm/popover.h>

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
#include "state/virtual_display/host_displays.h"
#include "state/virtual_display/vd_host_service.h"
#include "support/closed_port.h"
#include "support/display_viewer.h"
#include "support/pinned_fonts.h"
#include "support/scripted_display_plugin.h"
#include "test_paths.h"
#include "ui/gtk_test.h"
#include "ui/sheet_window.h"
#include "../../state/projects/projects_fixture.h"

namespace vessa {
namespace {

using engine::Value;
using engine::ValueList;
using engine::ValueMap;
using test::PluginAnswer;

AppTheme lightTheme() {
  auto theme = AppTheme::light(defaultThemeSeed);
  theme.fontFamily = "DejaVu Sans";
  return theme;
}

class OnlyThisComputer final : public HostsNotifier {
 public:
  Task<std::vector<HostConfig>> build() override { co_return std::vector<HostConfig>{localHost()}; }
};

Value pluginDisplay(std::int64_t id, std::string name, bool primary) {
  return ValueMap{{"id", id}, {"name", std::move(name)}, {"pixelWidth", 2560}, {"pixelHeight", 1440},
                  {"scale", 2.0}, {"isPrimary", primary}};
}

// This computer as a host with a built-in and an external display that can
// be woken.
PluginAnswer hostList() {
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
  static void SetUpTestSuite() {
    // Settings in memory: GTK then starts no session bus of its own, which
    // this computer's display service would take down with it.
    g_setenv("GSETTINGS_BACKEND", "memory", TRUE);
    ::setenv("VESSA_DISPLAY_PORT", std::to_string(test::closedLoopbackPort()).c_str(), 1);
  }

  std::vector<ProviderOverride> extraOverrides() override {
    return {hostsProvider.overrideWith([] { return std::make_shared<OnlyThisComputer>(); }),
            appMessengerOverride(engine_.appMessenger())};
  }

  void SetUp() override {
    ProjectsTest::SetUp();
    if (IsSkipped()) return;
    plugin_.answer("listDisplays", hostList());
    watched(vdHostServiceProvider);
    runUntilIdle();
    sheets_.emplace(*container_, lightTheme, 720, 480);
    ASSERT_TRUE(pumpUntil([&] { return sheets_->window().get_mapped(); }));
  }
  void TearDown() override {
    if (sheets_) sheets_->overlay().closeAll();
    pumpUntil([&] { return closed_.valid() && closed_.isCompleted(); }, std::chrono::seconds(2));
    sheets_.reset();
    runUntilIdle();
    ProjectsTest::TearDown();
  }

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
            .onSelectVirtual =
                [this](std::optional<VdVirtualAspect> aspect) {
                  chosen_.push_back("virtual " +
                                    (aspect ? std::string(vdVirtualAspectName(*aspect)) : std::string("stored")));
                  return Future<void>::fromValue();
                }};
  }

  Gtk::Widget* open(bool viewingDisplay) {
    // Opened from the window's content, below the overlay stack.
    closed_ = ui::showMacAppsSheet(*sheets_->overlay().get_child(), *container_, lightTheme, texts_, "local",
                                   viewingDisplay, recordingActions());
    return sheets_->shownPanel([&](auto done) { return pumpUntil(done); });
  }
  // The row's pill views by their accessible names, left to right.
  std::vector<std::string> pillNames(Gtk::Widget* panel) {
    std::vector<std::string> names;
    for (auto* button : test::descendants<Gtk::Button>(panel)) {
      if (button->get_name() == "displays-virtual-aspect" || !button->get_mapped()) continue;
      const auto name = button->get_accessible()->get_name();
      if (!name.empty() && name != "OK") names.push_back(name);
    }
    return names;
  }
  Gtk::Button* pillNamed(Gtk::Widget* panel, const std::string& name) {
    for (auto* button : test::descendants<Gtk::Button>(panel)) {
      if (button->get_accessible()->get_name() == name) return button;
    }
    return nullptr;
  }
  // Waits on the real sockets without moving the virtual clock.
  bool settle(const std::function<bool()>& done) {
    return test::settleOnLoop(loop(), [&] {
      while (Gtk::Main::events_pending()) Gtk::Main::iteration(false);
      return done();
    });
  }

  engine::Engine engine_;
  test::ScriptedDisplayPlugin plugin_{engine_.platformMessenger()};
  std::shared_ptr<const AppLocalizations> texts_ = lookupAppLocalizations(AppLocale{"en"});
  std::optional<test::SheetWindow> sheets_;
  Future<void> closed_;
  std::vector<std::string> chosen_;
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

  advance(seconds(3));
  ASSERT_TRUE(settle([&] { return plugin_.count("listDisplays") == 2u; })) << "probed again every 3 s";

  pillNamed(panel, "Studio")->clicked();
  ASSERT_TRUE(pumpUntil([&] { return closed_.isCompleted(); })) << "a choice closes the sheet";
  EXPECT_EQ(chosen_, (std::vector<std::string>{"display 2"}));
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
  advance(seconds(9));
  runUntilIdle();
  pumpUntil([] { return false; }, std::chrono::milliseconds(200));
  EXPECT_EQ(plugin_.count("listDisplays"), 0u);
  EXPECT_EQ(test::namedWidget(panel, "displays-wake"), nullptr);
  EXPECT_EQ(test::namedWidget(panel, "displays-loading"), nullptr) << "no ring while nothing is probed";
  EXPECT_EQ(pillNames(panel), (std::vector<std::string>{"Primary", "Virtual · 3:2"}));

  // What the viewer session reported shows, and the stored source selects.
  VdHostDisplayState reported;
  reported.canWake = true;
  reported.displays = {VdDisplay{1, "Built-in", 3024, 1964, 2.0, true, false}};
  container_->read(hostDisplaysProvider("local").notifier())->setFromSession(reported, {});
  VdSourcePreference virtualSource;
  virtualSource.mode = "virtual";
  virtualSource.virtualAspect = VdVirtualAspect::fourThree;
  run(setVirtualDisplayPreference(*container_, "local", virtualSource));
  ASSERT_TRUE(pumpUntil([&] { return pillNamed(panel, "Virtual · 4:3") != nullptr; }));
  EXPECT_EQ(pillNames(panel), (std::vector<std::string>{"[Primary] Built-in", "Virtual · 4:3"}));
  EXPECT_EQ(plugin_.count("listDisplays"), 0u);
}

TEST_F(MacAppsSheetTest, the_virtual_pill_and_its_menu_choose_the_stored_or_a_listed_aspect) {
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
  wake->clicked();
  wake->clicked();
  pumpUntil([] { return false; }, std::chrono::milliseconds(200));
  EXPECT_TRUE(chosen_.empty()) << "the running probe ends first";
  EXPECT_FALSE(closed_.isCompleted());
  ASSERT_TRUE(plugin_.release(hostList()));
  ASSERT_TRUE(settle([&] { return closed_.isCompleted(); }));
  EXPECT_EQ(chosen_, (std::vector<std::string>{"wake"}));
}

TEST_F(MacAppsSheetTest, the_display_row_paints_as_its_golden) {
  ASSERT_TRUE(test::pinTestFonts());
  VdHostDisplayState reported;
  reported.displays = {VdDisplay{1, "Built-in", 3024, 1964, 2.0, true, false},
                       VdDisplay{2, "Studio Display", 5120, 2880, 2.0, false, true}};
  container_->read(hostDisplaysProvider("local").notifier())->setFromSession(reported, {});
  VdSourcePreference virtualSource;
  virtualSource.mode = "virtual";
  virtualSource.virtualAspect = VdVirtualAspect::sixteenNine;
  run(setVirtualDisplayPreference(*container_, "local", virtualSource));
  auto* panel = open(true);
  ASSERT_NE(panel, nullptr);
  ASSERT_TRUE(pumpUntil([&] { return pillNamed(panel, "Virtual · 16:9") != nullptr; }));
  // The sheet's entrance runs on the loop's clock.
  advance(seconds(1));
  auto* row = test::namedWidget(panel, "mac-apps-display-row");
  ASSERT_NE(row, nullptr);
  ASSERT_TRUE(test::paintFrames(sheets_->window(), [&](auto done) { return pumpUntil(done); }));
  EXPECT_TRUE(test::widgetMatchesGolden(*row, VESSA_TESTS_DIR + "/ui/virtual_display/goldens/mac_apps_display_row.png"));
}

}  // namespace
}  // namespace vessa
