#include <gtkmm/box.h>
#include <gtkmm/cssprovider.h>
#include <gtkmm/window.h>

#include <memory>
#include <ostream>
#include <string>
#include <tuple>

#include "core/base/instant.h"
#include "core/text/json.h"
#include "state/host_setup/host_edit.h"
#include "state/hosts/expanded_account_device.h"
#include "state/kit/kit_paint.h"
#include "support/pinned_fonts.h"
#include "test_paths.h"
#include "theme/theme_style_sheet.h"
#include "ui/golden_cases.h"
#include "ui/gtk_test.h"
#include "ui/kit/action_button.h"
#include "ui/settings/device_card.h"
#include "ui/settings/devices_detail.h"
#include "ui/settings/host_cards.h"
#include "ui/settings/host_form.h"
#include "ui/settings/profile_pane.h"
#include "ui/settings/section_card.h"
#include "ui/sheet_window.h"
#include "../../state/projects/projects_fixture.h"

namespace vessa {
namespace {

// The virtual clock starts at 2026-01-01T00:00:00Z, so these ages read the
// same on every run.
Instant at(const char* iso) { return *Instant::parseIso8601(iso); }

AccountHost device(std::string id, std::string name, std::string platform, const char* lastSeen) {
  AccountHost host;
  host.id = std::move(id);
  host.name = std::move(name);
  host.platform = std::move(platform);
  host.canHost = true;
  host.sshUsername = "ana";
  host.sshPort = 22;
  host.lastSeenAt = at(lastSeen);
  return host;
}

// The account's devices, by installation id.
constexpr char kStudio[] = "7c1f3a20-4b1e-4c55-9a0e-1f2d3c4b5a61";
constexpr char kAttic[] = "a77c0e51-93d2-4f0b-8e6a-5b4c3d2e1f00";
constexpr char kWorkshop[] = "e2b94d17-0c3a-4a8e-b1f5-6d7e8f9a0b12";

const HostConfig kDirectHost{.id = "nas", .name = "NAS", .address = "10.0.0.2", .port = 2222, .username = "ana"};
const HostConfig kRelayHost{.id = "pi", .name = "Pi", .address = "pi.lan", .username = "pi",
                            .transport = HostTransport::cloudflare, .relayHostname = "pi.relay.example"};

// What the frame lays a pane on: the theme's surface.
class ThemeSurface : public Gtk::Box {
 public:
  explicit ThemeSurface(AppTheme theme) : Gtk::Box(Gtk::ORIENTATION_VERTICAL), theme_(std::move(theme)) {}

 protected:
  bool on_draw(const Cairo::RefPtr<Cairo::Context>& cr) override {
    setSourceArgb(cr->cobj(), theme_.colorScheme.surface);
    cairo_paint(cr->cobj());
    return Gtk::Box::on_draw(cr);
  }

 private:
  AppTheme theme_;
};

class SettingsGoldensTest;

struct GoldenView {
  const char* name;
  int windowWidth;
  Gtk::Widget* (SettingsGoldensTest::*show)();
};

void PrintTo(const GoldenView& view, std::ostream* out) { *out << view.name; }

// The settings views signed in over the real database and navigation, with
// three of the account's devices (seen 3 hours, 20 days and 3 minutes ago)
// and a saved host of each kind the host form offers, painted in a window
// on a display of the suite's own with the root style sheet of the theme
// and pinned fonts. Like the other golden suites it needs a process of its
// own, as ctest gives each suite.
class SettingsGoldensTest : public test::ProjectsTest<test::GtkTest>,
                            public ::testing::WithParamInterface<std::tuple<GoldenView, test::GoldenTheme>> {
 public:
  static void SetUpTestSuite() {
    // GTK opens the run's display before the private one names itself.
    if (!GtkTest::displayReady()) return;
    // One display for every case: painted after another display of the
    // process has closed, GTK 3 leaves some buttons blank.
    display_ = std::make_unique<test::PrivateGdkDisplay>();
    // The caret's blink and the stock widgets' style transitions run on
    // real time: off, a picture does not depend on when it was taken.
    if (auto* display = display_->display()) {
      g_object_set(gtk_settings_get_for_screen(gdk_display_get_default_screen(display)), "gtk-cursor-blink", FALSE,
                   "gtk-enable-animations", FALSE, nullptr);
    }
  }
  static void TearDownTestSuite() { display_.reset(); }

  void SetUp() override {
    ProjectsTest::SetUp();
    if (IsSkipped()) return;
    ASSERT_TRUE(test::pinTestFonts());
    ASSERT_NE(display_->display(), nullptr);
    watched(hostsProvider);
    users_.add(AuthUser{"user-1", "ana@example.com"});
    auto workshop = device(kWorkshop, "Workshop", "macos", "2025-12-31T23:57:00Z");
    workshop.reachableEndpoints = {ReachableEndpoint{.host = "2001:db8::7", .port = 2222, .transport = "ssh",
                                                     .routeClass = "public_direct"}};
    workshop.setupState = parseJson(R"({"remote_login":true,"screen_recording":false,"accessibility":true,)"
                                    R"("checked_at":"2025-12-31T23:00:00Z"})");
    machines_.add({device(kStudio, "Studio", "linux", "2025-12-31T21:00:00Z"),
                   device(kAttic, "Attic", "linux", "2025-12-12T00:00:00Z"), workshop});
    for (const auto& host : {kDirectHost, kRelayHost}) run(container_->read(hostsProvider.notifier())->upsert(host, ""));

    theme_ = theme(std::get<test::GoldenTheme>(GetParam()).dark);
    window_ = std::make_unique<Gtk::Window>();
    display_->take(*window_);
    window_->set_default_size(std::get<GoldenView>(GetParam()).windowWidth, 960);
    css_ = Gtk::CssProvider::create();
    css_->load_from_data(themeStyleSheet(theme_));
    Gtk::StyleContext::add_provider_for_screen(window_->get_screen(), css_, GTK_STYLE_PROVIDER_PRIORITY_APPLICATION);
    root_.get_style_context()->add_class("vessa-root");
    surface_ = std::make_unique<ThemeSurface>(theme_);
    root_.pack_start(*surface_, Gtk::PACK_EXPAND_WIDGET);
    window_->add(root_);
    window_->show_all();
    ASSERT_TRUE(pumpUntil([&] { return window_->get_mapped(); }));
    // Away from every window, so that nothing paints as hovered.
    auto* pointer = gdk_seat_get_pointer(gdk_display_get_default_seat(display_->display()));
    gdk_device_warp(pointer, gdk_display_get_default_screen(display_->display()), 1270, 1010);
  }
  void TearDown() override {
    if (surface_) {
      if (pane_) surface_->remove(*pane_);
      if (detail_) surface_->remove(*detail_);
    }
    pane_.reset();
    detail_.reset();
    if (window_) Gtk::StyleContext::remove_provider_for_screen(window_->get_screen(), css_);
    window_.reset();
    surface_.reset();
    ProjectsTest::TearDown();
  }

  static AppTheme theme(bool dark) {
    auto theme = dark ? AppTheme::dark(defaultThemeSeed) : AppTheme::light(defaultThemeSeed);
    theme.fontFamily = "DejaVu Sans";
    return theme;
  }

  // The views of the table, each shown in the window: the widget to
  // compare once it holds what its golden shows, or null when it never does.

  // Signed in, nothing recorded: the devices card is the selected one.
  Gtk::Widget* sectionCards() {
    pane_ = std::make_unique<ui::ProfilePane>(*container_, L10nContext(), [theme = theme_] { return theme; },
                                              ui::RetiredHostsSource{});
    surface_->pack_start(*pane_, Gtk::PACK_EXPAND_WIDGET);
    pane_->show_all();
    const bool shown = pumpUntil([&] {
      auto* devices = pane_->card("devices");
      return pane_->cards().size() == 6 && devices != nullptr && devices->model().selected &&
             devices->model().section.subtitle == "3 signed-in devices" && devices->get_allocated_height() > 1;
    });
    return shown ? pane_->card("account")->get_parent() : nullptr;
  }
  Gtk::Widget* collapsedDeviceCard() { return showDevices() ? deviceCard(kStudio, false) : nullptr; }
  Gtk::Widget* expandedDeviceCard() {
    if (!showDevices()) return nullptr;
    container_->read(expandedAccountDeviceProvider.notifier())->set(kWorkshop);
    return deviceCard(kWorkshop, true);
  }
  // Seen 20 days ago: the whole card at the dimmed opacity.
  Gtk::Widget* dimmedDeviceCard() { return showDevices() ? deviceCard(kAttic, false) : nullptr; }
  Gtk::Widget* directHostCard() { return hostCard(kDirectHost.id); }
  Gtk::Widget* relayHostCard() { return hostCard(kRelayHost.id); }
  // A password typed as a user types it, the show button not pressed: dots,
  // with the caret after them; the advanced fields open on the password
  // authentication chosen.
  Gtk::Widget* hostFormWithMaskedSecret() {
    if (!showDevices()) return nullptr;
    container_->read(hostEditProvider.notifier())->startEdit(kDirectHost);
    if (!pumpUntil([&] { return detail_->form() != nullptr && detail_->form()->get_mapped(); })) return nullptr;
    auto* form = detail_->form();
    form->advancedButton().clicked();
    if (!pumpUntil([&] { return form->advanced().get_mapped(); })) return nullptr;
    giveKeyboardFocus(*window_);
    form->password().grab_focus();
    for (const char typed : std::string("s3cret pass")) sendKey(*window_, gdk_unicode_to_keyval(typed));
    runUntilIdle();
    if (form->password().get_text() != "s3cret pass" || form->password().get_visibility()) return nullptr;
    return form;
  }

 protected:
  // The devices section once every device and saved host is listed: each
  // input that arrives later builds the list anew, and its cards with it.
  bool showDevices() {
    detail_ = std::make_unique<ui::DevicesDetail>(*container_, L10nContext(), [theme = theme_] { return theme; },
                                                  ui::RetiredHostsSource{}, ui::DevicesDetailActions{});
    surface_->pack_start(*detail_, Gtk::PACK_EXPAND_WIDGET);
    detail_->show_all();
    return pumpUntil([&] { return detail_->deviceCards().size() == 3 && detail_->hostCards().size() == 2; });
  }
  ui::DeviceCard* deviceCard(const std::string& id, bool expanded) {
    ui::DeviceCard* found = nullptr;
    pumpUntil([&] {
      found = nullptr;
      for (auto* card : detail_->deviceCards()) {
        if (card->model().device.id == id && card->model().expanded == expanded) found = card;
      }
      return found != nullptr && found->get_allocated_height() > 1;
    });
    return found;
  }
  ui::HostCard* hostCard(const std::string& id) {
    if (!showDevices()) return nullptr;
    ui::HostCard* found = nullptr;
    pumpUntil([&] {
      found = nullptr;
      for (auto* card : detail_->hostCards()) {
        if (card->host().id == id) found = card;
      }
      return found != nullptr && found->get_allocated_height() > 1;
    });
    return found;
  }

  // Past every entrance and fade on the virtual clock, and painted anew.
  void settle() {
    advance(std::chrono::seconds(2));
    ASSERT_TRUE(test::paintFrames(*window_, [&](auto done) { return pumpUntil(done); }));
  }

  static inline std::unique_ptr<test::PrivateGdkDisplay> display_;
  AppTheme theme_;
  std::unique_ptr<Gtk::Window> window_;
  Glib::RefPtr<Gtk::CssProvider> css_;
  Gtk::Box root_{Gtk::ORIENTATION_VERTICAL};
  std::unique_ptr<ThemeSurface> surface_;
  std::unique_ptr<ui::ProfilePane> pane_;
  std::unique_ptr<ui::DevicesDetail> detail_;
};

const GoldenView kViews[] = {
    {"section_cards", 360, &SettingsGoldensTest::sectionCards},
    {"device_card_collapsed", 560, &SettingsGoldensTest::collapsedDeviceCard},
    {"device_card_expanded", 560, &SettingsGoldensTest::expandedDeviceCard},
    {"device_card_dimmed", 560, &SettingsGoldensTest::dimmedDeviceCard},
    {"host_card_direct", 560, &SettingsGoldensTest::directHostCard},
    {"host_card_relay", 560, &SettingsGoldensTest::relayHostCard},
    {"host_form_masked_secret", 560, &SettingsGoldensTest::hostFormWithMaskedSecret},
};


TEST_P(SettingsGoldensTest, the_view_paints_as_its_golden) {
  const auto& [view, theme] = GetParam();
  auto* shown = (this->*view.show)();
  ASSERT_NE(shown, nullptr) << view.name << " never showed";
  settle();
  ASSERT_LE(shown->get_allocated_height(), window_->get_allocated_height()) << "the window cuts the view off";
  EXPECT_TRUE(test::widgetMatchesGolden(*shown, VESSA_TESTS_DIR + "/ui/settings/goldens/" + view.name + "_" +
                                                    theme.name + ".png"));
}

INSTANTIATE_TEST_SUITE_P(Views, SettingsGoldensTest,
                         ::testing::Combine(::testing::ValuesIn(kViews), ::testing::ValuesIn(test::kGoldenThemes)),
                         test::goldenCaseName<GoldenView>);

}  // namespace
}  // namespace vessa
