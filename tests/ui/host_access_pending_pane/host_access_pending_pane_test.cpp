/*
 * Tests the pane shown when the account has registered computers this device cannot reach yet. The
 * fixture overrides the account list with a stream, so open() builds container, window and pane
 * once, and tell() then pushes lists for the pane to rebuild from. The tests read the mapped
 * labels, press the pane's buttons and advance the fake clock. A golden suite paints the same pane
 * for each view and theme, and a last test checks that the frame puts it in its list slot.
 */
#include "ui/host_access_pending_pane/host_access_pending_pane.h"

#include <gtkmm/box.h>
#include <gtkmm/cssprovider.h>
#include <gtkmm/label.h>

#include <memory>
#include <optional>
#include <ostream>
#include <string>
#include <tuple>
#include <vector>

#include "state/hosts/account_hosts_provider.h"
#include "state/hosts/registered_host_state.h"
#include "state/navigation/shell_nav.h"
#include "support/pinned_fonts.h"
#include "support/temp_dir.h"
#include "support/temp_paths.h"
#include "test_paths.h"
#include "theme/theme_style_sheet.h"
#include "ui/frame/app_shell.h"
#include "ui/frame/app_shell_fixture.h"
#include "ui/golden_cases.h"
#include "ui/gtk_test.h"
#include "ui/kit/action_button.h"
#include "ui/kit/pulse/pulse_spinner.h"
#include "ui/sheet_window.h"

namespace vessa {
namespace {

// Starts from a computer with complete connection details. A test that wants one still syncing
// clears sshUsername and sets waitingForConnectionDetails afterwards.
AccountHost computer(std::string name, std::string platform, std::optional<Instant> seen) {
  AccountHost host;
  host.name = std::move(name);
  host.platform = std::move(platform);
  host.canHost = true;
  host.sshUsername = "ana";
  host.sshPort = 22;
  host.lastSeenAt = seen;
  return host;
}

// Unmapped labels are skipped, so text that exists in a hidden part of the pane does not count as
// shown.
std::vector<std::string> labelTexts(Gtk::Widget& root) {
  std::vector<std::string> texts;
  for (auto* label : test::descendants<Gtk::Label>(&root)) {
    if (label->get_mapped() && !label->get_text().empty()) texts.push_back(label->get_text());
  }
  return texts;
}

// Compares the whole text of a label, so a fragment of a longer sentence is not found.
bool shows(Gtk::Widget& root, const std::string& text) {
  const auto texts = labelTexts(root);
  return std::find(texts.begin(), texts.end(), text) != texts.end();
}

// The pane in a window of its own display, over the account list the test
// pushes and a real database for the navigation it writes.
class HostAccessPendingPaneTest : public test::GtkTest {
 protected:
  void open(bool dark = false) {
    ASSERT_TRUE(test::pinTestFonts());
    // Paths and database live inside the temporary directory, so navigation written by a test
    // stays with that test.
    container_.emplace(std::vector<ProviderOverride>{
        test::pathsInsideOverride(directory_), test::databaseInsideOverride(directory_),
        accountHostsProvider.overrideWith([this](Ref) { return hosts_.stream(); })});
    const auto theme = test::goldenAppTheme(dark);
    window_.emplace(*container_, [theme] { return theme; }, 480, 720);
    // The provider applies to the whole screen, not to this window alone, so it is kept in css_
    // for TearDown to take off again.
    css_ = Gtk::CssProvider::create();
    css_->load_from_data(themeStyleSheet(theme));
    Gtk::StyleContext::add_provider_for_screen(window_->window().get_screen(), css_,
                                               GTK_STYLE_PROVIDER_PRIORITY_APPLICATION);
    window_->window().get_style_context()->add_class("vessa-root");
    // A blinking cursor or a running animation would make the painted picture depend on when it
    // was taken.
    g_object_set(gtk_settings_get_for_screen(window_->window().get_screen()->gobj()), "gtk-cursor-blink", FALSE,
                 "gtk-enable-animations", FALSE, nullptr);
    auto* holder = dynamic_cast<Gtk::Box*>(window_->overlay().get_child());
    // The box owns the managed pane once it is packed, so pane_ is a borrowed pointer that dies
    // with window_.
    pane_ = Gtk::make_managed<ui::HostAccessPendingPane>(window_->context());
    holder->pack_start(*pane_, Gtk::PACK_EXPAND_WIDGET);
    holder->show_all();
    // The window is 720 high, so a height above 600 means the expanding pane has received its real
    // allocation and not a first small one.
    ASSERT_TRUE(pumpUntil([&] { return pane_->get_mapped() && pane_->get_allocated_height() > 600; }));
  }
  // The order matters: the style provider is removed while the window can still name its screen,
  // and the window with its pane goes before the container they read from. Work still running
  // outside the loop is then waited out before the base class tears down. If open() stopped before
  // making a window, there is no provider to remove.
  void TearDown() override {
    if (window_) Gtk::StyleContext::remove_provider_for_screen(window_->window().get_screen(), css_);
    window_.reset();
    container_.reset();
    runUntil([&] { return loop().externalWork() == 0; });
    GtkTest::TearDown();
  }
  void tell(std::vector<AccountHost> hosts) {
    hosts_.add(std::move(hosts));
    runUntilIdle();
    // The condition is never true, so this pumps for the full 50 ms and gives the rebuilt pane
    // time to be laid out and mapped.
    pumpUntil([] { return false; }, std::chrono::milliseconds(50));
  }
  // Counts back from the fixture's clock, so ages come out exact: hoursAgo(2) reads as "Last seen
  // 2h ago".
  Instant hoursAgo(int hours) { return clock().now() - std::chrono::hours(hours); }

  test::TempDir directory_;
  // Declared before container_, whose override captures this fixture and reads the stream, so the
  // stream outlives it.
  StreamController<std::vector<AccountHost>> hosts_;
  std::optional<ProviderContainer> container_;
  std::optional<test::SheetWindow> window_;
  Glib::RefPtr<Gtk::CssProvider> css_;
  ui::HostAccessPendingPane* pane_ = nullptr;
};

TEST_F(HostAccessPendingPaneTest, the_pane_follows_the_account_list_and_refresh_holds_for_two_seconds) {
  open();
  EXPECT_TRUE(shows(*pane_, "Your computer is already registered")) << "no list yet counts as none";
  EXPECT_FALSE(shows(*pane_, "Your computer looks asleep or offline. Wake it to continue."));

  tell({computer("studio", "linux", hoursAgo(2))});
  EXPECT_TRUE(shows(*pane_, "Last seen 2h ago"));
  EXPECT_TRUE(shows(*pane_, "Your computer looks asleep or offline. Wake it to continue."));
  EXPECT_EQ(pane_->spinner(), nullptr);
  // The window is 480 wide, so this shows that the column is capped and does not simply fill the
  // pane.
  EXPECT_LE(pane_->column().get_allocated_width(), 420);

  pane_->refreshButton().clicked();
  EXPECT_FALSE(pane_->refreshButton().get_sensitive());
  // One computer without its details is enough for the syncing text and spinner, although studio
  // beside it is complete.
  auto syncing = computer("new-mac", "macos", clock().now());
  syncing.sshUsername.clear();
  syncing.waitingForConnectionDetails = true;
  tell({syncing, computer("studio", "linux", hoursAgo(2))});
  EXPECT_TRUE(shows(*pane_, "Syncing secure connection details…"));
  ASSERT_NE(pane_->spinner(), nullptr);
  EXPECT_TRUE(pane_->spinner()->get_mapped());
  EXPECT_FALSE(pane_->refreshButton().get_sensitive()) << "a rebuild keeps the hold";
  // 1900 ms and then 100 ms make exactly 2000 ms after the press, which pins both sides of the
  // two-second edge.
  advance(milliseconds(1900));
  EXPECT_FALSE(pane_->refreshButton().get_sensitive());
  advance(milliseconds(100));
  EXPECT_TRUE(pane_->refreshButton().get_sensitive());
}

TEST_F(HostAccessPendingPaneTest, account_and_settings_opens_the_profile) {
  open();
  // Checked first, so that an open profile afterwards can only come from the click.
  ASSERT_FALSE(container_->read(shellNavProvider)->profileOpen());
  pane_->accountSettingsButton().clicked();
  EXPECT_TRUE(runUntil([&] { return container_->read(shellNavProvider)->profileOpen(); }, seconds(30)));
}

// One picture to paint; name is also the first part of the golden's file name.
struct GoldenView {
  const char* name;
  // Hours since each computer was seen; negative: waiting for its details.
  std::vector<int> seen;
};
// GoogleTest finds this overload by the argument's type and prints the view's name in place of its
// raw bytes.
void PrintTo(const GoldenView& view, std::ostream* out) { *out << view.name; }

class HostAccessPendingPaneGoldenTest : public HostAccessPendingPaneTest,
                                        public ::testing::WithParamInterface<std::tuple<GoldenView, test::GoldenTheme>> {
};

TEST_P(HostAccessPendingPaneGoldenTest, the_pane_paints_as_its_golden) {
  const auto& [view, theme] = GetParam();
  open(theme.dark);
  const char* platforms[] = {"linux", "macos", "windows", "linux", "haiku"};
  std::vector<AccountHost> hosts;
  for (std::size_t i = 0; i < view.seen.size(); ++i) {
    // A negative entry is a marker and not an age, so it is clamped to 0, which means seen just
    // now instead of in the future. Names count from 1 and platforms repeat after five, so {-1, 6}
    // gives computer-1 on linux, waiting, and computer-2 on macos, seen 6 hours ago.
    auto host = computer("computer-" + std::to_string(i + 1), platforms[i % 5], hoursAgo(std::max(view.seen[i], 0)));
    if (view.seen[i] < 0) {
      host.sshUsername.clear();
      host.waitingForConnectionDetails = true;
    }
    hosts.push_back(std::move(host));
  }
  tell(std::move(hosts));
  // Frames are painted before the comparison, so the picture holds the list just pushed.
  ASSERT_TRUE(test::paintFrames(window_->window(), [&](auto done) { return pumpUntil(done); }));
  EXPECT_TRUE(test::widgetMatchesGolden(
      *pane_, VESSA_TESTS_DIR + "/ui/host_access_pending_pane/goldens/" + view.name + "_" + theme.name + ".png"));
}

// Each view is painted once per theme, so a new entry here needs one golden file for each theme.
const GoldenView kViews[] = {
    {"one_asleep", {2}},
    {"syncing", {-1, 6}},
    {"five_computers", {0, 3, 30, 5, 1}},
};

INSTANTIATE_TEST_SUITE_P(Views, HostAccessPendingPaneGoldenTest,
                         ::testing::Combine(::testing::ValuesIn(kViews), ::testing::ValuesIn(test::kGoldenThemes)),
                         test::goldenCaseName<GoldenView>);

// The frame's own rule: with the account's computers registered and this
// device's host list empty, the list slot holds the pane.
class HostAccessPendingPlacementTest : public test::AppShellTest {};

TEST_F(HostAccessPendingPlacementTest, the_frame_shows_the_pane_while_host_access_is_pending) {
  // The pending flag itself is overridden, so this covers where the frame places the pane and not
  // how the flag is worked out.
  open(true, 1200, {hostAccessPendingProvider.overrideWithValue(std::make_shared<const bool>(true))});
  auto* pane = shell().hostAccessPendingPane();
  ASSERT_NE(pane, nullptr);
  EXPECT_TRUE(pumpUntil([&] { return pane->get_mapped(); }));
  EXPECT_TRUE(test::inside(*pane, shell().listPane()));
  EXPECT_TRUE(shows(*pane, "Your computer is already registered"));
}

}  // namespace
}  // namespace vessa
