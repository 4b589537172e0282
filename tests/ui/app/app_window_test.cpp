/*
 * Mounts the app's root in a real window over a provider container and checks what the two do
 * together: titles and first frame, size and focus, theme, language, sign-in, and the end of the
 * window. A test usually changes something at the providers, such as a preference, a stream or the
 * desktop's portal, and pumps the loop until the root's state or its widgets have followed. Tests
 * that need their own overrides replace `container_` before they call `openAppWindow`, because the
 * app window takes its lifecycle and diagnostics from it. Taking down runs the other way round:
 * app window, window, container.
 */
#include "ui/app/app_window.h"

#include <algorithm>
#include <optional>

#include <gmock/gmock.h>
#include <gtkmm/box.h>
#include <gtkmm/label.h>
#include <gtkmm/settings.h>

#include "engine/messenger.h"
#include "platform/path_provider.h"
#include "services/local_host/local_login_environment.h"
#include "state/app_core/app_lifecycle_provider.h"
#include "state/app_core/core_providers.h"
#include "state/auth/auth_providers.h"
#include "state/desktop_presence/desktop_presence.h"
#include "state/hosts/account_hosts_provider.h"
#include "state/settings/device_preferences.h"
#include "state/diagnostics/performance_diagnostics_provider.h"
#include "state/hosts/hosts_provider.h"
#include "state/projects/projects_provider.h"
#include "state/theme/terminal_surface_colors_provider.h"
#include "state/theme/platform_brightness.h"
#include "state/theme/reactive_dynamic_color_builder.h"
#include "ui/gtk_test.h"
#include "domain/projects/project_rules.h"
#include "domain/settings/local_data_failure.h"
#include "support/host_setup_at_rest.h"
#include "support/log_capture.h"
#include "support/private_keyring.h"
#include "support/settings_portal_service.h"
#include "support/temp_dir.h"
#include "support/temp_paths.h"
#include "ui/sign_in/sign_in_view.h"
#include "ui/app/vessa_link_app.h"
#include "ui/frame/app_shell.h"
#include "ui/settings/profile_detail_pane.h"
#include "ui/settings/profile_pane.h"
#include "ui/projects/project_nav_list.h"

namespace vessa {
namespace {

using ::testing::Contains;
using ::testing::Not;

class AppWindowTest : public test::GtkTest {
 protected:
  void SetUp() override {
    GtkTest::SetUp();
    if (IsSkipped()) return;
    // Set before the container is built, so that what is derived from HOME lands in the test's own
    // directory.
    environment_.set("HOME", directory_.path().string());
    container_ = std::make_unique<ProviderContainer>(
        std::vector<ProviderOverride>{engineOverride(), test::hostSetupAtRestOverride(), test::listenerAtRestOverride(), test::pathsInsideOverride(directory_)});
    window_ = std::make_unique<Gtk::Window>();
    // A managed widget belongs to the window it is added to, so `view_` is a borrowed pointer that
    // dangles once `window_` is reset.
    view_ = Gtk::make_managed<Gtk::Box>();
    window_->add(*view_);
  }
  // The app window goes first, as it was built on the other two. The loop then runs until it
  // counts no external work, so that nothing still under way meets the engine or the directory
  // being destroyed.
  void TearDown() override {
    appWindow_.reset();
    window_.reset();
    container_.reset();
    runUntil([&] { return loop().externalWork() == 0; });
  }

  // As start-up makes it: reporting to the container's lifecycle and
  // performance diagnostics.
  void openAppWindow() {
    // Gets the plain C objects of window and view; ownership stays with `window_`, which one test
    // uses to let the window outlive the app window.
    appWindow_ = std::make_unique<ui::AppWindow>(window_->gobj(), GTK_CONTAINER(view_->gobj()),
                                                 container_->read(appLifecycleProvider),
                                                 container_->read(performanceDiagnosticsProvider));
  }

  // The root sits one level down, as the first child of the ticker widget that the app window puts
  // into the view. Returns null when there is no such widget, as before mounting, so tests assert
  // on it or wait for it.
  ui::VessaLinkApp* root() {
    for (auto* child : view_->get_children()) {
      if (auto* ticker = dynamic_cast<ui::DesktopWindowTickerMode*>(child)) {
        return dynamic_cast<ui::VessaLinkApp*>(ticker->get_children().at(0));
      }
    }
    return nullptr;
  }

  ProviderOverride engineOverride() { return appMessengerOverride(engine_.appMessenger()); }

  // Declared first and therefore destroyed last, after the engine and the container that work with
  // files in it.
  test::TempDir directory_;
  test::ScopedEnvironment environment_;
  engine::Engine engine_;
  std::unique_ptr<ProviderContainer> container_;
  std::unique_ptr<Gtk::Window> window_;
  Gtk::Box* view_ = nullptr;
  std::unique_ptr<ui::AppWindow> appWindow_;
};

TEST_F(AppWindowTest, the_root_titles_the_window_publishes_terminal_colours_and_reports_its_first_frame_once) {
  openAppWindow();
  int firstFrames = 0;
  appWindow_->mountRoot(*container_, [&] { ++firstFrames; });
  ASSERT_NE(root(), nullptr);
  EXPECT_EQ(window_->get_title(), "Vessa Link");
  EXPECT_EQ(firstFrames, 0) << "nothing is drawn while the window is hidden";
  // The colours are published by mounting alone, before the window is shown or drawn.
  const auto colors = container_->read(terminalSurfaceColorsProvider);
  ASSERT_TRUE(colors->background().has_value());
  EXPECT_EQ(colors->background(), root()->state().theme.colorScheme.surface);

  window_->show_all();
  ASSERT_TRUE(pumpUntil([&] { return firstFrames > 0; }));
  // Asks for one more draw and gives it 200 ms, so that a callback firing on every frame would
  // push the count past 1.
  window_->queue_draw();
  pumpUntil([] { return false; }, std::chrono::milliseconds(200));
  EXPECT_EQ(firstFrames, 1);
  EXPECT_GT(container_->read(performanceDiagnosticsProvider)->snapshot()["frames"].get<int>(), 0)
      << "the window's frames reach the container's diagnostics";
}

// A box hands a child spare room along its own direction only if the child asks to expand. With
// both directions tried, a root that expands only one way fails in one of them.
TEST_F(AppWindowTest, the_root_fills_a_window_larger_than_its_natural_size_in_either_box_orientation) {
  // The executable's view is a vertical box; a horizontal one fails the other way.
  for (const auto orientation : {Gtk::ORIENTATION_VERTICAL, Gtk::ORIENTATION_HORIZONTAL}) {
    SCOPED_TRACE(orientation == Gtk::ORIENTATION_VERTICAL ? "vertical" : "horizontal");
    view_->set_orientation(orientation);
    openAppWindow();
    bool drawn = false;
    appWindow_->mountRoot(*container_, [&] { drawn = true; });
    window_->set_default_size(1280, 800);
    window_->show_all();
    // Waits for the height as well as for the draw, since a first frame may be drawn before the
    // window has reached its full size.
    ASSERT_TRUE(pumpUntil([&] { return drawn && view_->get_allocated_height() >= 800; }));
    // The root's parent is the view's direct child, the one the box gives its size to.
    auto* ticker = root()->get_parent();
    EXPECT_EQ(ticker->get_allocated_width(), view_->get_allocated_width());
    EXPECT_EQ(ticker->get_allocated_height(), view_->get_allocated_height());
    // Empties the view for the next pass, which mounts a new root into the same window.
    window_->hide();
    appWindow_.reset();
  }
}

TEST_F(AppWindowTest, tab_from_the_focused_view_moves_focus_into_the_signed_out_root) {
  // With no user and the restore reported as succeeded, the root settles on the sign-in view,
  // which has something that Tab can reach.
  container_ = std::make_unique<ProviderContainer>(std::vector<ProviderOverride>{
      engineOverride(), test::hostSetupAtRestOverride(), test::listenerAtRestOverride(), test::pathsInsideOverride(directory_), test::databaseInsideOverride(directory_),
      authUserProvider.overrideWith([](Ref) { return Stream<std::optional<AuthUser>>::fromValues({std::nullopt}); }),
      authSignOutObservedProvider.overrideWith([](Ref) { return Stream<bool>::fromValues({false}); }),
      authRestoreSucceededProvider.overrideWith([](Ref) { return Stream<bool>::fromValues({true}); }),
      authRestoreFailedProvider.overrideWith([](Ref) { return Stream<bool>::fromValues({false}); }),
      accountHostsProvider.overrideWith([](Ref) { return Stream<std::vector<AccountHost>>::fromValues({{}}); })});
  // Focusable and focused, as the executable makes it to take keys before the root.
  view_->set_can_focus(true);
  window_->show_all();
  view_->grab_focus();
  openAppWindow();
  appWindow_->mountRoot(*container_, [] {});
  // Waits until the view is mapped, because focus cannot move into widgets that are not on screen.
  ASSERT_TRUE(pumpUntil([&] { return root()->signInView() != nullptr && root()->signInView()->get_mapped(); }));
  giveKeyboardFocus(*window_);
  sendKey(*window_, GDK_KEY_Tab);
  auto* focused = window_->get_focus();
  ASSERT_NE(focused, nullptr);
  // The old focus, `view_`, is an ancestor of the root and not inside it, so this fails if Tab
  // left the focus where it was.
  EXPECT_TRUE(focused->is_ancestor(*root())) << "focus stayed on the view";
  appWindow_.reset();
  container_.reset();
}

TEST_F(AppWindowTest, a_theme_mode_change_rebuilds_the_root_with_the_dark_theme_and_terminal_palette) {
  openAppWindow();
  appWindow_->mountRoot(*container_, [] {});
  // The write is not awaited: it runs on the loop while the test waits for the theme, and its task
  // is kept to check at the end that it has finished.
  auto written = container_->read(devicePreferencesProvider.notifier())->setThemeMode(ThemeMode::dark);
  ASSERT_TRUE(pumpUntil([&] { return root()->state().theme.colorScheme.brightness == Brightness::dark; }));
  const auto colors = container_->read(terminalSurfaceColorsProvider);
  EXPECT_EQ(colors->foreground(), 0xFFCCCCCCu);
  EXPECT_EQ(colors->background(), root()->state().theme.colorScheme.surface);
  EXPECT_TRUE(written.isCompleted());
}

// Every label text and accessible name the root shows now.
std::vector<std::string> labelTexts(Gtk::Widget& widget) {
  std::vector<std::string> texts;
  if (auto* label = dynamic_cast<Gtk::Label*>(&widget); label != nullptr && label->get_mapped()) {
    texts.push_back(label->get_text());
  }
  // The kit's views draw their texts and name themselves with them.
  if (widget.get_mapped()) {
    if (auto accessible = widget.get_accessible(); accessible && !accessible->get_name().empty()) {
      texts.push_back(accessible->get_name());
    }
  }
  if (auto* container = dynamic_cast<Gtk::Container*>(&widget)) {
    for (auto* child : container->get_children()) {
      auto more = labelTexts(*child);
      texts.insert(texts.end(), more.begin(), more.end());
    }
  }
  return texts;
}

// Compares whole texts, so a word inside a longer label does not count.
bool shows(ui::VessaLinkApp& root, const std::string& text) {
  const auto texts = labelTexts(root);
  return std::find(texts.begin(), texts.end(), text) != texts.end();
}

// The language chosen in the app wins over the desktop's at once, and
// clearing it goes back to the desktop's, each within a frame of the change.
TEST_F(AppWindowTest, a_chosen_language_rebuilds_the_frame_in_it_and_clearing_it_follows_the_desktop) {
  // The rail's profile entry, shown for as long as the frame is. Sign-in is
  // held restoring: a restore that ends without a session turns the entry
  // into the sign-in tile, which a loaded machine reaches mid-test.
  const std::string dutch(lookupAppLocalizations(AppLocale{"nl"})->navProfile());
  const std::string german(lookupAppLocalizations(AppLocale{"de"})->navProfile());
  // A regional name, for which the app has to settle on the "nl" texts looked up above. Set before
  // the root is mounted.
  environment_.set("LANGUAGE", "nl_BE");
  // Neither restore flag is true, which is what holds the sign-in in its restoring state for the
  // whole test.
  container_ = std::make_unique<ProviderContainer>(std::vector<ProviderOverride>{
      engineOverride(), test::hostSetupAtRestOverride(), test::listenerAtRestOverride(),
      test::pathsInsideOverride(directory_), test::databaseInsideOverride(directory_),
      authUserProvider.overrideWith([](Ref) { return Stream<std::optional<AuthUser>>::fromValues({std::nullopt}); }),
      authSignOutObservedProvider.overrideWith([](Ref) { return Stream<bool>::fromValues({false}); }),
      authRestoreSucceededProvider.overrideWith([](Ref) { return Stream<bool>::fromValues({false}); }),
      authRestoreFailedProvider.overrideWith([](Ref) { return Stream<bool>::fromValues({false}); })});
  openAppWindow();
  appWindow_->mountRoot(*container_, [] {});
  window_->show_all();
  ASSERT_NE(root(), nullptr);
  ASSERT_TRUE(pumpUntil([&] { return shows(*root(), dutch); })) << "the Dutch desktop's first frame";

  // What the first frame drawn in a language shows is what the user sees: the
  // rail's rows are built as the frame is laid out, not when the state changes.
  std::string awaited;
  // Empty until a frame in the awaited language has been drawn, then left alone by later frames.
  // Resetting it arms the recorder for the next change.
  std::optional<std::vector<std::string>> firstFrame;
  // Connected to run after the window's own draw handler, so the widgets are read as that frame
  // left them. Returning false lets the draw go on as usual.
  auto recording = window_->signal_draw().connect(
      [&](const Cairo::RefPtr<Cairo::Context>&) {
        if (!firstFrame && root()->state().locale.languageCode == awaited) firstFrame = labelTexts(*root());
        return false;
      },
      true);
  // Named before the change is made, so that the very first German frame is caught and not a later
  // one.
  awaited = "de";
  auto chosen = container_->read(devicePreferencesProvider.notifier())->setAppLanguage("de");
  ASSERT_TRUE(pumpUntil([&] { return firstFrame.has_value(); }));
  EXPECT_THAT(*firstFrame, Contains(german));
  EXPECT_THAT(*firstFrame, Not(Contains(dutch)));

  awaited = "nl";
  firstFrame.reset();
  // No value removes the choice, which leaves LANGUAGE, still "nl_BE", to decide again.
  auto cleared = container_->read(devicePreferencesProvider.notifier())->setAppLanguage(std::nullopt);
  ASSERT_TRUE(pumpUntil([&] { return firstFrame.has_value(); })) << "back to the desktop's Dutch";
  EXPECT_THAT(*firstFrame, Contains(dutch));
  EXPECT_THAT(*firstFrame, Not(Contains(german)));
  // The handler refers to locals of this test, while the window lives on until `TearDown`, so it
  // must not be called again after this.
  recording.disconnect();
  // The writes answer on the loop after their watch has delivered the row.
  EXPECT_TRUE(pumpUntil([&] { return chosen.isCompleted() && cleared.isCompleted(); }));
  appWindow_.reset();
  container_.reset();
}

TEST_F(AppWindowTest, painted_colours_follow_a_theme_change_over_200_ms_of_the_loop_clock_while_css_switches_at_once) {
  openAppWindow();
  bool drawn = false;
  appWindow_->mountRoot(*container_, [&] { drawn = true; });
  window_->show_all();
  ASSERT_TRUE(pumpUntil([&] { return drawn; })) << "a change before the first frame has nothing shown to move from";
  // The light theme on screen, kept as the starting point for the colours computed below.
  const auto before = root()->state().theme;
  EXPECT_EQ(root()->paintedTheme(), before) << "the first build paints its theme without a transition";
  int changes = 0;
  root()->signalPaintedThemeChanged().connect([&] { ++changes; });

  auto written = container_->read(devicePreferencesProvider.notifier())->setThemeMode(ThemeMode::dark);
  // `state().theme` jumps to the dark theme at once; only `paintedTheme()` takes its time. This is
  // the difference the steps below measure.
  ASSERT_TRUE(pumpUntil([&] { return root()->state().theme.colorScheme.isDark(); }));
  const auto after = root()->state().theme;
  struct Step {
    int advanceMs;
    double fraction;
  };
  // The steps add up: 0, 100, 150 and 200 ms since the change, out of 200, which gives the
  // fractions 0, 0.5, 0.75 and 1.
  for (const Step& step : {Step{0, 0.0}, Step{100, 0.5}, Step{50, 0.75}, Step{50, 1.0}}) {
    // Moves the loop's clock, so the colours can be compared exactly, however slow the machine is.
    advance(milliseconds(step.advanceMs));
    SCOPED_TRACE(step.fraction);
    // The blend is linear in time; an eased curve would already differ at 0.75.
    EXPECT_EQ(root()->paintedTheme().frameBackground,
              lerpColor(before.frameBackground, after.frameBackground, step.fraction));
  }
  EXPECT_EQ(root()->paintedTheme(), after);
  EXPECT_TRUE(pumpUntil([&] { return changes > 0; })) << "the frame clock asks painters to redraw";
  EXPECT_TRUE(written.isCompleted());
}

// Nothing else invalidates the frame's still surfaces, so a window that
// only took the new CSS would keep the old theme's background.
TEST_F(AppWindowTest, the_window_shows_the_new_frame_colours_once_a_theme_change_has_moved) {
  openAppWindow();
  bool drawn = false;
  appWindow_->mountRoot(*container_, [&] { drawn = true; });
  window_->set_default_size(800, 600);
  window_->show_all();
  ASSERT_TRUE(pumpUntil([&] { return drawn; }));
  // The top corner, clear of the bars' controls, as the window's last draw
  // painted it: read from the draw's own surface, so that another test's
  // window over this one on a shared display cannot hide it.
  Argb painted = 0;
  const auto watch = window_->signal_draw().connect(
      [&](const Cairo::RefPtr<Cairo::Context>& cr) {
        cairo_surface_t* target = cairo_get_target(cr->cobj());
        // Four units in from the right edge and four down. The conversion to device coordinates
        // takes in the window's scale and any offset of the surface, so the same spot is read on a
        // scaled display.
        double x = window_->get_allocated_width() - 4, y = 4;
        cairo_user_to_device(cr->cobj(), &x, &y);
        // Only this one pixel is mapped, so reading it costs little even where the surface has to
        // be copied for it.
        const cairo_rectangle_int_t spot{static_cast<int>(x), static_cast<int>(y), 1, 1};
        // Drawing may still be queued on the surface; it has to be finished before the pixels are
        // read.
        cairo_surface_flush(target);
        cairo_surface_t* image = cairo_surface_map_to_image(target, &spot);
        // Both formats hold a pixel as one 32-bit number in the machine's byte order, so it can be
        // read as an integer. With any other format `painted` keeps its last value.
        if (cairo_image_surface_get_format(image) == CAIRO_FORMAT_ARGB32 ||
            cairo_image_surface_get_format(image) == CAIRO_FORMAT_RGB24) {
          // The top byte is undefined in RGB24, so it is replaced by FF, which makes the value
          // comparable with an opaque theme colour.
          painted = 0xFF000000u | (*reinterpret_cast<const std::uint32_t*>(cairo_image_surface_get_data(image)) &
                                   0x00FFFFFFu);
        }
        // What was mapped has to be unmapped before the surface is used again.
        cairo_surface_unmap_image(target, image);
        return false;
      },
      true);
  auto shownColour = [&]() -> Argb { return painted; };
  window_->queue_draw();
  // Shows first that the probe reads the light background; without this, a match after the change
  // would say little.
  ASSERT_TRUE(pumpUntil([&] { return shownColour() == root()->state().theme.frameBackground; }))
      << std::hex << shownColour();

  container_->read(devicePreferencesProvider.notifier())->setThemeMode(ThemeMode::dark);
  ASSERT_TRUE(pumpUntil([&] { return root()->state().theme.colorScheme.isDark(); }));
  // Runs the whole transition in one step. No draw is requested here, unlike above, so the repaint
  // has to come from the root itself.
  advance(milliseconds(200));
  const Argb dark = root()->state().theme.frameBackground;
  EXPECT_TRUE(pumpUntil([&] { return shownColour() == dark; })) << std::hex << shownColour() << " for " << dark;
}

TEST_F(AppWindowTest, shutting_down_takes_the_root_out_of_the_view) {
  openAppWindow();
  appWindow_->mountRoot(*container_, [] {});
  ASSERT_NE(root(), nullptr);
  // Removes what was mounted and reports the app as detached; the view itself stays with the
  // window.
  appWindow_->shutDown();
  EXPECT_TRUE(view_->get_children().empty());
  EXPECT_EQ(container_->read(appLifecycleProvider)->state(), AppLifecycleState::detached);
}

TEST_F(AppWindowTest, a_window_that_outlives_the_app_window_reports_nothing_more) {
  openAppWindow();
  appWindow_->mountRoot(*container_, [] {});
  window_->show_all();
  // The window has to be mapped, or hiding it below would unmap nothing and the test would prove
  // nothing.
  ASSERT_TRUE(pumpUntil([&] { return window_->get_mapped(); }));
  appWindow_.reset();
  // A share of the lifecycle object, so it can be asked after the window is gone.
  auto lifecycle = container_->read(appLifecycleProvider);
  ASSERT_EQ(lifecycle->state(), AppLifecycleState::detached);

  // Hiding and destroying the window unmaps it: nothing may reach the app
  // window's parts, which are gone.
  window_->hide();
  window_->show();
  window_.reset();
  EXPECT_EQ(lifecycle->state(), AppLifecycleState::detached);
}

TEST_F(AppWindowTest, a_signed_in_user_sees_the_rail_and_the_syncing_hint_until_the_hosts_resolve) {
  // Fed by hand, so that the test decides when the account answers. The overrides hold references
  // to these locals, so the container has to be gone before the test returns.
  StreamController<std::optional<AuthUser>> users;
  StreamController<std::vector<AccountHost>> machines;
  container_ = std::make_unique<ProviderContainer>(std::vector<ProviderOverride>{
      engineOverride(), test::hostSetupAtRestOverride(), test::listenerAtRestOverride(), test::pathsInsideOverride(directory_), test::databaseInsideOverride(directory_),
      authUserProvider.overrideWith([&users](Ref) { return users.stream(); }),
      authRestoreSucceededProvider.overrideWith([](Ref) { return Stream<bool>::fromValues({true}); }),
      accountHostsProvider.overrideWith([&machines](Ref) { return machines.stream(); })});
  openAppWindow();
  appWindow_->mountRoot(*container_, [] {});
  window_->set_default_size(1000, 700);
  window_->show_all();
  ASSERT_NE(root(), nullptr);

  users.add(AuthUser{"user-1"});
  // An empty list is an answer as well; that the pane still says syncing shows that it waits for
  // more than this stream.
  machines.add({});
  // The account's device list is not in yet: the hosts are still resolving.
  ASSERT_TRUE(pumpUntil([&] { return root()->shell().listContent() == ListPaneContent::syncingAgents; }));
  EXPECT_TRUE(root()->shell().wide());
  EXPECT_TRUE(root()->shell().rail().get_mapped());
  EXPECT_EQ(root()->signInView(), nullptr);

  // The restore already counts as succeeded, so the loss of the user means signed out and not
  // still restoring.
  users.add(std::nullopt);
  EXPECT_TRUE(pumpUntil([&] { return root()->signInView() != nullptr; })) << "signing out shows the sign-in view";
  // The container's builds read the streams above; it goes first.
  appWindow_.reset();
  container_.reset();
}

TEST_F(AppWindowTest, the_sign_in_form_shows_on_the_detail_side_beside_the_settings_pane_while_nobody_is_signed_in) {
  StreamController<std::optional<AuthUser>> users;
  // Stays silent at first, which stands for a session still being restored.
  StreamController<bool> restored;
  container_ = std::make_unique<ProviderContainer>(std::vector<ProviderOverride>{
      engineOverride(), test::hostSetupAtRestOverride(), test::listenerAtRestOverride(), test::pathsInsideOverride(directory_), test::databaseInsideOverride(directory_),
      authUserProvider.overrideWith([&users](Ref) { return users.stream(); }),
      authSignOutObservedProvider.overrideWith([](Ref) { return Stream<bool>::fromValues({false}); }),
      authRestoreSucceededProvider.overrideWith([&restored](Ref) { return restored.stream(); }),
      authRestoreFailedProvider.overrideWith([](Ref) { return Stream<bool>::fromValues({false}); }),
      accountHostsProvider.overrideWith([](Ref) { return Stream<std::vector<AccountHost>>::fromValues({{}}); })});
  openAppWindow();
  appWindow_->mountRoot(*container_, [] {});
  window_->show_all();
  ASSERT_NE(root(), nullptr);

  users.add(std::nullopt);
  // Gives a sign-in view that comes too early 100 ms in which to show up, since its absence cannot
  // be waited for.
  pumpUntil([] { return false; }, std::chrono::milliseconds(100));
  EXPECT_EQ(root()->signInView(), nullptr) << "no user yet, but restoring the session is not over";

  // With the restore over and still no user, nobody is signed in, and only now may the form
  // appear.
  restored.add(true);
  ASSERT_TRUE(pumpUntil([&] { return root()->signInView() != nullptr && root()->signInView()->get_mapped(); }));
  EXPECT_EQ(root()->shell().listContent(), ListPaneContent::signIn);
  // The form is placed within the shell's detail side, next to the settings pane, and does not
  // take the place of the whole frame.
  EXPECT_TRUE(root()->signInView()->is_ancestor(root()->shell().profileDetail()));
  ASSERT_NE(root()->shell().profilePane(), nullptr);
  EXPECT_TRUE(root()->shell().profilePane()->get_mapped()) << "the list side lists the settings sections";

  // Signing in removes the form from the running frame, with no new mount.
  users.add(AuthUser{"user-1"});
  ASSERT_TRUE(pumpUntil([&] { return root()->signInView() == nullptr; }));
  EXPECT_NE(root()->shell().listContent(), ListPaneContent::signIn);
  appWindow_.reset();
  container_.reset();
}

TEST_F(AppWindowTest, the_root_makes_this_computers_general_project_and_logs_the_last_runs_data_failure_once) {
  StreamController<std::optional<AuthUser>> users;
  container_ = std::make_unique<ProviderContainer>(std::vector<ProviderOverride>{
      engineOverride(), test::hostSetupAtRestOverride(), test::listenerAtRestOverride(), test::pathsInsideOverride(directory_), test::databaseInsideOverride(directory_),
      authUserProvider.overrideWith([&users](Ref) { return users.stream(); }),
      authRestoreSucceededProvider.overrideWith([](Ref) { return Stream<bool>::fromValues({true}); }),
      accountHostsProvider.overrideWith([](Ref) { return Stream<std::vector<AccountHost>>::fromValues({{}}); })});
  // This computer's shell takes the test's HOME, not one an earlier test of
  // the process captured.
  LocalLoginEnvironment::shared().forget();
  const std::string record = R"({"at":"2024-05-01T10:00:00Z","build":264,"error":"disk I/O error"})";
  // Written before the root is mounted, as a run that failed earlier would have left it in the
  // store.
  run(container_->read(preferenceStoreProvider)->setString(std::string(kLocalDataLastFailureKey), record));
  // Starts before the root is mounted, so the line it logs on its way up is captured.
  test::LogCapture log;
  openAppWindow();
  appWindow_->mountRoot(*container_, [] {});
  users.add(AuthUser{"user-1"});

  // Keeps the project list observed while the test waits. It only listens; the test never asks for
  // the project to be made.
  auto projects = container_->listen(projectsProvider, [](const auto&, const auto&) {});
  // Empty both while the list is still loading and when no project in it has the general path, so
  // the wait below covers either state.
  auto general = [&]() -> std::optional<ProjectConfig> {
    const auto* list = container_->read(projectsProvider).valueOrNull();
    if (list == nullptr) return std::nullopt;
    for (const auto& project : *list) {
      if (project_rules::isGeneralProjectPath(project.path)) return project;
    }
    return std::nullopt;
  };
  ASSERT_TRUE(pumpUntil([&] { return general().has_value(); }, std::chrono::seconds(20)))
      << "nothing but the root keeps the automatic creation running";
  // Lies under the test's directory, which shows that the login environment was read anew with the
  // HOME set here.
  EXPECT_EQ(general()->path, (directory_ / "VessaLink/General").string());
  EXPECT_TRUE(general()->pinRank.has_value());
  // The stored record appears in the log word for word, and in exactly one line.
  EXPECT_EQ(log.linesContaining("LocalData: last failure " + record).size(), 1u);
  projects.close();
  appWindow_.reset();
  container_.reset();
}

// The desktop as a portal on the test's own session bus reports it.
class AppWindowWithPortalTest : public AppWindowTest {
 protected:
  void TearDown() override {
    AppWindowTest::TearDown();
    // `Gtk::Settings` is shared by the whole process, so a dark preference left here would reach
    // the tests that follow.
    if (auto settings = Gtk::Settings::get_default()) settings->property_gtk_application_prefer_dark_theme() = false;
  }

  // Takes the way the expected themes are made: the accent gives a light scheme, and its primary
  // colour, not the accent itself, is the seed of the theme.
  static AppTheme lightThemeOfAccent(Argb accent) {
    return AppTheme::light(standardSchemeFromAccent(accent, Brightness::light).primary);
  }

  // Bus first, then the service that lives on it. Both stand before `SetUp` builds the container,
  // so its providers find the test's bus and not the desktop's.
  test::PrivateSessionBus bus_;
  test::SettingsPortalService portal_;
};

TEST_F(AppWindowWithPortalTest, a_system_seed_follows_the_desktop_accent_and_keeps_it_through_a_malformed_report) {
  // Awaited, unlike the writes in other tests, so the root already starts with the system seed.
  await(container_->read(devicePreferencesProvider.notifier())->setThemeSeed("system"));
  portal_.setAccent("(0.18, 0.49, 0.2)");
  openAppWindow();
  appWindow_->mountRoot(*container_, [] {});
  // The portal gives each channel as a fraction of 255: 0.18 is 45.9 and rounds to 2E, 0.49 gives
  // 7D and 0.2 gives 33.
  const AppTheme green = lightThemeOfAccent(0xFF2E7D33);
  ASSERT_TRUE(pumpUntil([&] { return root()->state().theme == green; })) << "the frame takes the desktop's green";

  portal_.setAccent("(0.76, 0.09, 0.36)");
  // Setting the value only changes what the portal would answer; the signal is what tells the app
  // about it.
  portal_.emitAccentChanged();
  // By the same sum: 0.76 is 193.8 and rounds to C2, 0.09 gives 17 and 0.36 gives 5C.
  const AppTheme magenta = lightThemeOfAccent(0xFFC2175C);
  ASSERT_TRUE(pumpUntil([&] { return root()->state().theme == magenta; }));
  EXPECT_NE(magenta.frameBackground, green.frameBackground);

  // A string where three numbers are expected. It must be ignored, leaving the last good accent in
  // place.
  portal_.setAccent("'magenta'");
  // The theme is expected not to change, so the test waits for the two reads that follow the
  // signal; otherwise it could pass before the bad value had arrived.
  const int readsBefore = portal_.reads();
  portal_.emitAccentChanged();
  ASSERT_TRUE(pumpUntil([&] { return portal_.reads() >= readsBefore + 2; })) << "accent and colour scheme read again";
  pumpUntil([] { return false; }, std::chrono::milliseconds(100));
  EXPECT_EQ(root()->state().theme, magenta);
}

// Of the portal's answers, 1 means dark and 2 means light. 0, a number out of range, a value of
// another type and a missing setting all leave the choice to the GTK preference.
TEST_F(AppWindowWithPortalTest, the_system_theme_mode_takes_the_portals_dark_or_light_over_the_gtk_setting) {
  struct Case {
    const char* name;
    std::optional<std::string> portalScheme;
    bool gtkPrefersDark;
    Brightness expected;
  };
  const std::vector<Case> cases = {
      {"portal dark", "uint32 1", false, Brightness::dark},
      {"portal light over a dark GTK setting", "uint32 2", true, Brightness::light},
      {"no preference: the GTK setting", "uint32 0", true, Brightness::dark},
      {"malformed: the GTK setting", "'dark'", true, Brightness::dark},
      {"malformed: the GTK setting", "uint32 7", false, Brightness::light},
      {"no portal setting: the GTK setting", std::nullopt, true, Brightness::dark},
  };
  openAppWindow();
  appWindow_->mountRoot(*container_, [] {});
  auto settings = Gtk::Settings::get_default();
  // The theme on the root and the brightness provider have to agree, so a case cannot pass while
  // one of them still lags behind.
  auto showsOnly = [&](Brightness brightness) {
    return pumpUntil([&] {
      return root()->state().theme.colorScheme.brightness == brightness &&
             *container_->read(platformBrightnessProvider) == brightness;
    });
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // From the other brightness, so that each case shows its own answer.
    settings->property_gtk_application_prefer_dark_theme() = c.gtkPrefersDark;
    // A case that expects dark first gets the portal's light, "uint32 2", and waits for it; only
    // then is the case's own value set. Without this detour a case could pass on the brightness
    // that the one before it left.
    portal_.setColorScheme(c.expected == Brightness::dark ? "uint32 2" : "uint32 1");
    portal_.emitColorSchemeChanged();
    ASSERT_TRUE(showsOnly(c.expected == Brightness::dark ? Brightness::light : Brightness::dark));
    portal_.setColorScheme(c.portalScheme);
    portal_.emitColorSchemeChanged();
    EXPECT_TRUE(showsOnly(c.expected));
  }

  // The portal goes on reporting dark to the end, so the light theme that follows can only come
  // from the user's own choice.
  portal_.setColorScheme("uint32 1");
  portal_.emitColorSchemeChanged();
  ASSERT_TRUE(pumpUntil([&] { return root()->state().theme.colorScheme.isDark(); }));
  auto written = container_->read(devicePreferencesProvider.notifier())->setThemeMode(ThemeMode::light);
  EXPECT_TRUE(pumpUntil([&] { return !root()->state().theme.colorScheme.isDark(); }))
      << "only the system mode follows the desktop";
  EXPECT_TRUE(written.isCompleted());
}

TEST_F(AppWindowWithPortalTest, a_dark_desktop_colours_the_first_frame_dark_without_a_transition) {
  // Set before the root is mounted, so the dark scheme is there for the app to read as it starts.
  portal_.setColorScheme("uint32 1");
  openAppWindow();
  appWindow_->mountRoot(*container_, [] {});
  ASSERT_TRUE(pumpUntil([&] { return root()->state().theme.colorScheme.isDark(); }));
  // The clock has not been moved, so a transition from light to dark would still show a mixed
  // colour here.
  EXPECT_EQ(root()->paintedTheme(), root()->state().theme) << "nothing was shown yet that could move";
}

}  // namespace
}  // namespace vessa
