/*
 * Paints the connection banner and four states of the placeholder and compares each with a stored
 * picture, once for every theme. The test parameter pairs a view with a theme: SetUp opens a
 * window in that theme, the view's member function builds the widget and waits until it is laid
 * out, settle moves the clock on and repaints, and only then is the picture compared. The private
 * display is shared by the suite, while window, widgets and controller are new for each test.
 */
#include <gtest/gtest.h>

#include <chrono>
#include <memory>
#include <optional>
#include <ostream>
#include <string>
#include <tuple>
#include <vector>

#include "state/terminal/open_tabs.h"
#include "state/terminal/terminal_session_controller.h"
#include "support/log_capture.h"
#include "support/pinned_fonts.h"
#include "test_paths.h"
#include "state/kit/overlays/snack_bars.h"
#include "ui/golden_cases.h"
#include "ui/kit/action_button.h"
#include "ui/gtk_test.h"
#include "ui/kit/overlays/unified_overlay.h"
#include "ui/sheet_window.h"
#include "ui/terminal_attach/no_tmux_placeholder.h"
#include "ui/terminal_attach/terminal_conn_banner.h"
#include "attach_views.h"
#include "../../state/projects/projects_fixture.h"

namespace vessa {
namespace {

// Declared ahead because GoldenView holds a pointer to a member of this class, while the class
// takes GoldenView as part of its parameter.
class TerminalAttachGoldensTest;

struct GoldenView {
  const char* name;
  // Builds the view and returns the widget to paint, or null when it did not appear in time.
  Gtk::Widget* (TerminalAttachGoldensTest::*show)();
};

// GoogleTest finds this by argument-dependent lookup and prints the view's name in its messages
// instead of the raw bytes of the struct.
void PrintTo(const GoldenView& view, std::ostream* out) { *out << view.name; }

// The banner box and the placeholder's states painted in a window 360 wide
// on a display of the suite's own, with pinned fonts, on the theme's
// surface. The spinner stands still outside a pulse scope, so the picture
// of a check does not depend on when it was taken.
class TerminalAttachGoldensTest : public test::ProjectsTest<test::GtkTest>,
                                  public ::testing::WithParamInterface<std::tuple<GoldenView, test::GoldenTheme>> {
 public:
  static void SetUpTestSuite() {
    if (!GtkTest::displayReady()) return;
    display_ = std::make_unique<test::PrivateGdkDisplay>();
    if (auto* display = display_->display()) {
      // A blinking cursor or a running transition would make the picture depend on the moment it
      // is taken.
      g_object_set(gtk_settings_get_for_screen(gdk_display_get_default_screen(display)), "gtk-cursor-blink", FALSE,
                   "gtk-enable-animations", FALSE, nullptr);
    }
  }
  // The display is a static member, so without this it would stay open until static objects are
  // destroyed at exit.
  static void TearDownTestSuite() { display_.reset(); }

  void SetUp() override {
    ProjectsTest::SetUp();
    // A skip in the base class returns only from its own SetUp, so it has to be asked for here
    // before the display is used.
    if (IsSkipped()) return;
    ASSERT_TRUE(test::pinTestFonts());
    ASSERT_NE(display_->display(), nullptr);
    const auto theme = test::goldenAppTheme(std::get<test::GoldenTheme>(GetParam()).dark);
    window_ = std::make_unique<test::AttachViewWindow>(theme, display_.get());
    // Away from every window, so that nothing paints as hovered.
    auto* pointer = gdk_seat_get_pointer(gdk_display_get_default_seat(display_->display()));
    gdk_device_warp(pointer, gdk_display_get_default_screen(display_->display()), 1270, 1010);
  }
  // The widgets go before the window whose theme they were built with, and the placeholder before
  // the overlay it points to.
  void TearDown() override {
    banner_.reset();
    placeholder_.reset();
    overlay_.reset();
    window_.reset();
    controller_->dispose();
    ProjectsTest::TearDown();
  }

  // A session waiting for a connection that failed with a long reason: two
  // lines, the second ending in an ellipsis.
  Gtk::Widget* bannerBox() {
    auto tab = std::make_shared<OpenTab>();
    tab->id = "box/build";
    tab->hostId = "box";
    tab->controller = controller_;
    banner_ = std::make_unique<ui::TerminalConnBanner>(L10nContext(), window_->theme(), tab);
    window_->show(*banner_);
    // Fails only after the banner is shown, so the text reaches it as a change of the controller.
    controller_->failConnection(
        "ssh: connect to host 192.168.1.20 port 22: No route to host; the address may have changed since the host was "
        "last seen on this network, or its firewall drops the connection");
    // A mapped widget can still have the tiny allocation it had before its first layout; a height
    // above 8 shows that the text has been given its room.
    const bool shown =
        pumpUntil([&] { return banner_->box().get_mapped() && banner_->box().get_allocated_height() > 8; });
    return shown ? banner_.get() : nullptr;
  }
  Gtk::Widget* checking() { return placeholder(std::nullopt, false, false); }
  Gtk::Widget* dead() { return placeholder(std::nullopt, true, false); }
  Gtk::Widget* checkFailed() { return placeholder(std::nullopt, false, true); }
  Gtk::Widget* withOwner() { return placeholder(test::claudeSession("7f3e9a21-0000", "Fix the build"), false, false); }

 private:
  // With neither flag nor owner the placeholder is checking; listed gives "not in tmux", graceOver
  // lets the check fail, and an owner gives the moved session.
  Gtk::Widget* placeholder(std::optional<AgentSessionRef> owner, bool listed, bool graceOver) {
    const auto session = test::claudeSession("5d2a0b6f-9c1e-4000-8000-000000000001", "Fix it");
    if (listed) run(database().applyHostCatalogRefresh(test::catalogWithoutTmux(session), test::kAttachHost, {}));
    // Has to be read before the next statement moves owner away.
    const auto ownerTmuxName = owner ? std::optional<std::string>("vc-7f3e9a21") : std::nullopt;
    const auto tab = test::agentTabOf(controller_, session, std::move(owner), ownerTmuxName);
    overlay_ = std::make_unique<ui::UnifiedOverlay>(*container_->read(snackBarSlotProvider), window_->theme(), "OK");
    placeholder_ =
        std::make_unique<ui::NoTmuxPlaceholder>(*container_, L10nContext(), window_->theme(), overlay_.get(), tab);
    window_->show(*placeholder_, true);
    if (graceOver) advance(std::chrono::seconds(12));
    // The number of buttons tells the states apart: two when listed or failed, one with an owner,
    // none while checking. With none the loop below has nothing to test, and the mapped message
    // alone decides.
    const std::size_t buttons = listed || graceOver ? 2 : tab->liveTerminalOwner ? 1 : 0;
    const bool shown = pumpUntil([&] {
      const auto shownButtons = placeholder_->buttons();
      if (shownButtons.size() != buttons) return false;
      for (auto* button : shownButtons) {
        if (!button->get_mapped()) return false;
      }
      return placeholder_->message().get_mapped();
    });
    return shown ? placeholder_.get() : nullptr;
  }

 protected:
  // Past every entrance on the virtual clock, and painted anew.
  void settle() {
    // Two seconds stay well below the 12 that end a check, so the checking view is still checking
    // when it is painted.
    advance(std::chrono::seconds(2));
    ASSERT_TRUE(test::paintFrames(window_->window(), [&](auto done) { return pumpUntil(done); }));
  }

  // One display for all tests of the suite; inline lets the static member be defined inside the
  // class.
  static inline std::unique_ptr<test::PrivateGdkDisplay> display_;
  test::LogCapture quiet_;
  std::shared_ptr<TerminalSessionController> controller_ =
      std::make_shared<TerminalSessionController>(std::nullopt, nullptr, false);
  std::unique_ptr<test::AttachViewWindow> window_;
  std::unique_ptr<ui::TerminalConnBanner> banner_;
  std::unique_ptr<ui::UnifiedOverlay> overlay_;
  std::unique_ptr<ui::NoTmuxPlaceholder> placeholder_;
};

// Each name is part of a golden's file name, so a renamed view needs its pictures renamed too.
const GoldenView kViews[] = {
    {"banner_box", &TerminalAttachGoldensTest::bannerBox},
    {"placeholder_checking", &TerminalAttachGoldensTest::checking},
    {"placeholder_dead", &TerminalAttachGoldensTest::dead},
    {"placeholder_check_failed", &TerminalAttachGoldensTest::checkFailed},
    {"placeholder_with_owner", &TerminalAttachGoldensTest::withOwner},
};


TEST_P(TerminalAttachGoldensTest, the_view_paints_as_its_golden) {
  const auto& [view, theme] = GetParam();
  auto* shown = (this->*view.show)();
  ASSERT_NE(shown, nullptr) << view.name << " never showed";
  settle();
  // The file is the view's name, an underscore and the theme's name, so placeholder_dead has one
  // picture for each theme.
  EXPECT_TRUE(test::widgetMatchesGolden(*shown, VESSA_TESTS_DIR + "/ui/terminal_attach/goldens/" + view.name + "_" +
                                                    theme.name + ".png"));
}

// Combines all five views with every golden theme, one test for each pair.
INSTANTIATE_TEST_SUITE_P(Views, TerminalAttachGoldensTest,
                         ::testing::Combine(::testing::ValuesIn(kViews), ::testing::ValuesIn(test::kGoldenThemes)),
                         test::goldenCaseName<GoldenView>);

}  // namespace
}  // namespace vessa
