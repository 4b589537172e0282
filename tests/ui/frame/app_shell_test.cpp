/*
 * Drives the real application window through the AppShellTest fixture and checks how the frame
 * reacts to its width, keyboard focus, stored preferences, lifecycle changes, tabs and back
 * actions. A test opens the window signed in or signed out at a given width, changes state through
 * the providers in container_ or through synthetic keys, taps and drags, then pumps the main loop
 * until the widgets or the database show the outcome. Timed behaviour is stepped with advance,
 * while database, process and network work is waited for. Controllers and connections that a test
 * creates are disposed before its locals go.
 */
#include "ui/frame/app_shell.h"

#include <gdk/gdkkeysyms.h>
#include <gtkmm/entry.h>
#include <gtkmm/label.h>

#include <algorithm>
#include <fstream>
#include <iterator>
#include <memory>
#include <vector>

#include "core/io/shell_quote.h"
#include "core/providers/app_lifecycle.h"
#include "domain/host_sessions/tmux_session_control.h"
#include "services/connection/host_connection.h"
#include "services/local_host/local_pty_connector.h"
#include "services/ssh/ssh_session_connector.h"
#include "state/app_core/app_lifecycle_provider.h"
#include "state/app_core/core_providers.h"
#include "state/auth/auth_providers.h"
#include "state/hosts/account_hosts_provider.h"
#include "state/hosts/hosts_provider.h"
#include "state/navigation/nav_context.h"
#include "state/navigation/navigation_remote_signals.h"
#include "state/projects/ideas_store.h"
#include "state/projects/projects_provider.h"
#include "state/agent_sessions/agent_sessions_stream.h"
#include "state/navigation/shell_nav.h"
#include "state/kit/overlays/snack_bars.h"
#include "state/projects/recent_project_scanner_provider.h"
#include "state/projects/recent_projects_import.h"
#include "state/settings/device_preferences.h"
#include "state/terminal/open_tabs.h"
#include "state/terminal/terminal_session_controller.h"
#include "state/timeline/subagent_drilldown.h"
#include "support/log_capture.h"
#include "support/sshd_fixture.h"
#include "support/temp_dir.h"
#include "support/temp_paths.h"
#include "support/tmux_fixture.h"
#include "ui/files/project_folder_picker.h"
#include "ui/frame/app_shell_fixture.h"
#include "ui/app/vessa_link_app.h"
#include "ui/frame/detail_pane.h"
#include "ui/frame/pane_strip.h"
#include "ui/frame_bars/razu_focus_button.h"
#include "ui/frame/razu_panes.h"
#include "ui/frame/root_view_test.h"
#include "ui/frame_bars/terminal_op_bar.h"
#include "ui/kit/action_button.h"
#include "ui/kit/overlays/snack_bar_overlay.h"
#include "ui/kit/overlays/unified_overlay.h"
#include "ui/kit/pulse/pulse_spinner.h"
#include "ui/session_list/session_search_field.h"
#include "ui/terminal_attach/terminal_conn_banner.h"
#include "ui/projects/project_nav_list.h"
#include "ui/sign_in/sign_in_view.h"

namespace vessa {
namespace {

using test::AppShellTest;
using test::inside;

// The tab attaches for real, over sshd on loopback to a private tmux, so
// a re-attach from a layout move would show as a second client.
TEST_F(AppShellTest, crossing_750_moves_the_same_panes_and_leaves_the_tab_attached_as_it_was) {
  // The skips come before the fixtures are built, since GTEST_SKIP returns from the test body and
  // nothing below then needs the missing program.
  if (!test::TmuxFixture::available()) GTEST_SKIP() << "tmux is not installed";
  if (!test::SshdFixture::available()) GTEST_SKIP() << "sshd is not installed";
  test::LogCapture quiet;
  test::TmuxFixture tmux;
  // The SSH session gets the private tmux's home and socket directory, so the command run over SSH
  // reaches the same server that `tmux` queries below. With other values the client count would
  // describe a different server.
  test::SshdFixture sshd(test::SshdOptions{.sessionHome = tmux.home(), .tmuxTmpDir = tmux.tmuxTmpDir()});
  test::TempDir keys;
  auto connection = std::make_shared<HostConnection>(
      std::make_shared<ChannelNotifier>(ConnectionChannel::lan),
      std::make_shared<SshSessionConnector>(HostKeyFiles{keys.path() / "user_known_hosts", keys.path() / "known_hosts"}),
      nullptr, sshd.hostConfig(), nullptr, sshd.privateKey());
  connection->start();
  // Counts one line of output per attached client; the leading "=" makes tmux match the session
  // name exactly. A failing command counts as 0, which covers the time before the session exists.
  const auto clients = [&] {
    const auto listed = tmux.tmux({"list-clients", "-t", "=build"});
    return listed.exitCode != 0 ? 0 : static_cast<int>(std::count(listed.output.begin(), listed.output.end(), '\n'));
  };

  open(true, 1000);
  ASSERT_TRUE(shell().wide());
  // Keeps the pane pointers from before the first move, so the loop can tell moved widgets from
  // rebuilt ones.
  const auto panes = shell().panes();
  auto& tabs = *container_->read(tabsProvider.notifier());
  tabs.openOrSelect(attachShellCommand(tmux.home().string(), "build"), connection, sshd.hostConfig().id, std::nullopt,
                    "build", "build");
  ASSERT_EQ(container_->read(tabsProvider)->tabs.size(), 1u);
  auto controller = container_->read(tabsProvider)->tabs.front()->controller;
  ASSERT_TRUE(test::runUntilReal(loop(), [&] { return controller->status().value() == TabStatus::attached; },
                                 std::chrono::seconds(20)));
  // The tab's own status does not prove what the server sees, so the client list is waited for as
  // well. From here on a count of 2 would mean a second attach.
  ASSERT_TRUE(test::runUntilReal(loop(), [&] { return clients() == 1; }));
  // Listening starts only once the tab is attached, so the counter leaves out the changes of the
  // first attach and stays at 0 unless a resize disturbs the session.
  int statusChanges = 0;
  auto listening = controller->status().addListener([&] { ++statusChanges; });

  // 750 is the narrowest wide layout and 749 the widest narrow one. Starting from 1000, the first
  // step crosses nothing; the next four go narrow, wide, narrow and wide, so the panes move in
  // both directions twice.
  const std::pair<int, bool> widths[] = {{750, true}, {749, false}, {1000, true}, {700, false}, {750, true}};
  for (auto [width, wide] : widths) {
    SCOPED_TRACE(width);
    ASSERT_TRUE(resizeTo(width));
    EXPECT_EQ(shell().wide(), wide);
    EXPECT_EQ(shell().panes().rail, panes.rail);
    EXPECT_EQ(shell().panes().list, panes.list);
    EXPECT_EQ(shell().panes().detail, panes.detail);
    // Narrow, the strip holds both the list and the detail; wide, neither is inside it, though the
    // detail must still be somewhere in the shell rather than left without a parent.
    EXPECT_EQ(inside(*panes.list, shell().strip()), !wide);
    EXPECT_EQ(inside(*panes.detail, shell().strip()), !wide);
    EXPECT_TRUE(inside(*panes.detail, shell()));
    EXPECT_EQ(shell().focusButton().get_visible(), wide) << "the focus button only has a razu in the wide layout";
  }
  EXPECT_EQ(container_->read(tabsProvider)->tabs.front()->controller, controller);
  EXPECT_EQ(controller->status().value(), TabStatus::attached);
  EXPECT_EQ(statusChanges, 0) << "moving the detail started no attach";
  EXPECT_EQ(clients(), 1);
  // The controller goes before the connection it was opened with, and the idle run lets work
  // queued by both finish while the sshd and tmux fixtures still exist.
  controller->dispose();
  connection->dispose();
  runUntilIdle();
}

// GTK clears a window's focus when the focused widget is taken out of it, so a pane that moves
// between layouts keeps its focus only if the shell puts it back.
TEST_F(AppShellTest, crossing_750_keeps_the_keyboard_focus_where_it_was_in_the_moved_panes) {
  open(false, 1000);
  ASSERT_TRUE(pumpUntil([&] { return shell().signInView() != nullptr && shell().signInView()->get_mapped(); }));
  auto* field = findWidget<Gtk::Entry>(*shell().signInView());
  ASSERT_NE(field, nullptr);
  giveKeyboardFocus(*window_);
  // Presses Tab as a user would, because the frame refuses focus that a widget grabs before the
  // user engages. The limit of 40 turns an unreachable field into a failed assertion instead of an
  // endless loop.
  for (int step = 0; step < 40 && window_->get_focus() != field; ++step) sendKey(*window_, GDK_KEY_Tab);
  ASSERT_EQ(window_->get_focus(), field);
  // 700 takes the panes into the strip and 1000 takes them out again, so the focus has to survive
  // a move each way.
  for (int width : {700, 1000}) {
    SCOPED_TRACE(width);
    ASSERT_TRUE(resizeTo(width));
    EXPECT_EQ(window_->get_focus(), field);
  }
}

TEST_F(AppShellTest, the_wide_layout_gives_the_rail_90_and_the_list_320_of_the_razu) {
  open(true, 1280);
  ASSERT_TRUE(pumpUntil([&] { return shell().razuContentShown() && shell().railWidth() == 90; }));
  // The model's rail width is waited for first and the allocation second, because GTK hands out
  // the new width in a later layout pass.
  ASSERT_TRUE(pumpUntil([&] { return shell().rail().get_allocated_width() == 90; }));
  EXPECT_EQ(shell().razuWidths().left, 320);
  EXPECT_EQ(shell().listPane().get_allocated_width(), 320);
  EXPECT_EQ(shell().divider().get_allocated_width(), 8);
  EXPECT_EQ(shell().detail().get_allocated_width(), shell().razuWidths().right);
  // The rail, the 8 wide divider and the list are fixed, so the detail takes the rest: a shell
  // 1280 wide leaves 1280 - 90 - 8 - 320 = 862.
  EXPECT_EQ(shell().razuWidths().right, shell().get_allocated_width() - 90 - 8 - 320);

  // Detail focus gives the detail the whole razu and hides the rail.
  shell().focusButton().clicked();
  ASSERT_TRUE(pumpUntil([&] { return container_->read(devicePreferencesProvider)->listFocus; }))
      << "without a selected session the button focuses the list";
  EXPECT_EQ(shell().focusButton().focus(), RazuFocus::list);
  // The button has just chosen list focus, so detail focus is entered through the preferences
  // notifier instead. The wait needs both the finished write and the layout's answer to it; the
  // list goes to 0 without waiting for the rail's animation.
  auto written = container_->read(devicePreferencesProvider.notifier())->enterDetailFocus(std::nullopt);
  ASSERT_TRUE(pumpUntil([&] { return written.isCompleted() && shell().razuWidths().left == 0; }));
  // The rail eases out over 300 ms of the loop's clock.
  advance(milliseconds(150));
  // Halfway through the 300 ms the width must lie strictly between 0 and 90, which tells an eased
  // rail from one that jumps. The second 150 ms completes the animation.
  ASSERT_TRUE(pumpUntil([&] { return shell().railWidth() > 0 && shell().railWidth() < 90; }));
  advance(milliseconds(150));
  ASSERT_TRUE(pumpUntil([&] { return shell().railWidth() == 0; }));
  EXPECT_EQ(shell().focusButton().focus(), RazuFocus::detail);
  EXPECT_EQ(shell().razuWidths().left, 0);
  // The detail's width equals the whole shell, so the divider's 8 is given up along with the list
  // and the rail.
  EXPECT_EQ(shell().razuWidths().right, shell().get_allocated_width());
}

// Wide, a bar shows within the razu, centred on it right of the rail;
// narrow, the window's host shows it again.
TEST_F(AppShellTest, snack_bars_show_within_the_razu_while_wide) {
  open(true, 1280);
  // The rail must have its allocation before anything is measured, as the expected centre below is
  // computed from a rail of 90.
  ASSERT_TRUE(pumpUntil([&] { return shell().razuContentShown() && shell().rail().get_allocated_width() == 90; }));
  ASSERT_NE(shell().razuSnackBars(), nullptr);
  auto& windowHost = root_->overlay().windowSnackBarHost();
  AppSnackBars::showInfo(root_->overlay().slot(), "Saved");
  ASSERT_TRUE(pumpUntil([&] { return shell().razuSnackBars()->shownBar() != nullptr; }));
  // One bar must not appear in both places: while the razu's host shows it, the window's host
  // stays empty.
  EXPECT_EQ(windowHost.shownBar(), nullptr);
  int x = 0;
  int y = 0;
  // Converts the host's left edge to window coordinates, since its own allocation is not enough to
  // compare with the window's middle.
  ASSERT_TRUE(shell().razuSnackBars()->translate_coordinates(*window_, 0, 0, x, y));
  // The razu runs from the rail's right edge to the shell's: with a shell of 1280 its middle is
  // (90 + 1280) / 2 = 685. The check allows 1 for the rounding of odd widths.
  const int razuMiddle = (90 + shell().get_allocated_width()) / 2;
  EXPECT_NEAR(x + shell().razuSnackBars()->get_allocated_width() / 2, razuMiddle, 1) << "not centred on the razu";

  ASSERT_TRUE(resizeTo(700));
  // The razu's host is null in the narrow layout, so it is asked for again at each use rather than
  // kept in a reference like the window's host.
  EXPECT_EQ(shell().razuSnackBars(), nullptr);
  EXPECT_TRUE(pumpUntil([&] { return windowHost.shownBar() != nullptr; }));
}

// The list gives way to the detail below 180; a rail dropped near its
// default snaps back and forgets any stored width.
TEST_F(AppShellTest, grip_drops_snap_store_or_switch_to_detail_focus) {
  open(true, 1280);
  ASSERT_TRUE(pumpUntil([&] { return shell().razuContentShown() && shell().rail().get_allocated_width() == 90; }));

  // 96 and 84 lie 6 to either side of the default 90, so both snap to it and leave no stored
  // width. A drop at 150 comes before each of them, so there is a stored value to forget; without
  // it an empty preference would prove nothing.
  const struct {
    double railDrop;
    double shown;
    std::optional<double> stored;
  } railCases[] = {{150, 150, 150}, {96, 90, std::nullopt}, {150, 150, 150}, {84, 90, std::nullopt}};
  for (const auto& c : railCases) {
    SCOPED_TRACE(c.railDrop);
    // A drag is given as a distance, so the target is turned into an offset from the rail's
    // present width: 150 - 90 = 60 for the first case, then 96 - 150 = -54.
    dragBy(shell().railGrip(), c.railDrop - shell().rail().get_allocated_width());
    ASSERT_TRUE(pumpUntil([&] { return preferences().navRailWidth == c.stored; }));
    advance(milliseconds(300));
    EXPECT_TRUE(pumpUntil([&] { return shell().railWidth() == c.shown; })) << shell().railWidth();
    // The next drag starts from the laid-out rail, which lags the model by
    // a layout; under load a drag from the old width lands elsewhere.
    ASSERT_TRUE(pumpUntil([&] { return shell().rail().get_allocated_width() == c.shown; }))
        << shell().rail().get_allocated_width();
  }

  // The divider moves with the rail's allocation, which lags its animation
  // by a layout.
  ASSERT_TRUE(pumpUntil([&] { return shell().rail().get_allocated_width() == 90; }));
  // Moves the divider by -140 to land exactly on 180, the smallest width that is still stored as a
  // list width and does not switch to detail focus.
  dragBy(shell().divider(), 180 - 320);
  ASSERT_TRUE(pumpUntil([&] { return preferences().razuLeftWidth == 180.0; }));
  EXPECT_FALSE(preferences().detailFocus);
  // The next drag starts from the laid-out width, not the stored one.
  ASSERT_TRUE(pumpUntil([&] { return shell().razuWidths().left == 180.0; }));
  // One pixel further is enough: at 179 the drop turns on detail focus, and the stored width must
  // stay at 180 rather than become 179.
  dragBy(shell().divider(), 179 - 180);
  ASSERT_TRUE(pumpUntil([&] { return preferences().detailFocus; }));
  EXPECT_EQ(preferences().razuLeftWidth, 180.0) << "the list comes back at its width before the drag";
}

TEST_F(AppShellTest, the_razu_stays_blank_for_at_most_2_s_while_the_preferences_load) {
  StreamController<std::optional<DevicePreference>> row;
  // The stream never emits a row, so the preferences stay loading for the whole test and only the
  // time limit can reveal the content.
  open(true, 1000, {devicePreferencesRowProvider.overrideWith([&row](Ref) { return row.stream(); })});
  // A condition that is never true makes the pump run for its full 50 ms, which gives an unwanted
  // change time to appear before the checks. Other tests here use the same form before they check
  // that nothing happened.
  pumpUntil([] { return false; }, std::chrono::milliseconds(50));
  EXPECT_FALSE(shell().razuContentShown());
  EXPECT_FALSE(shell().listPane().get_mapped()) << "only the surface colour";
  EXPECT_TRUE(shell().rail().get_mapped()) << "the rail is not gated";
  // 1900 ms is just short of the limit and the later 100 ms brings the total to 2000, so the two
  // checks stand on either side of the 2 s.
  advance(milliseconds(1900));
  pumpUntil([] { return false; }, std::chrono::milliseconds(50));
  EXPECT_FALSE(shell().razuContentShown());
  advance(milliseconds(100));
  EXPECT_TRUE(pumpUntil([&] { return shell().razuContentShown() && shell().listPane().get_mapped(); }));
  // The container's builds read the stream above; it goes first.
  window_.reset();
  // Work queued by the window's teardown runs here, while the container it may read from is still
  // alive.
  runUntilIdle();
  container_.reset();
}

// The frame's engaged state decides who may hold the focus. A widget's own grab does not set it, a
// key press does, and going hidden and then resuming clears it, so the steps below build on each
// other and their order matters.
TEST_F(AppShellTest, after_a_resume_only_a_press_lets_a_text_field_keep_focus) {
  open(false, 1000);
  ASSERT_TRUE(pumpUntil([&] { return shell().signInView() != nullptr && shell().signInView()->get_mapped(); }));
  auto* field = findWidget<Gtk::Entry>(*shell().signInView());
  ASSERT_NE(field, nullptr);
  giveKeyboardFocus(*window_);
  container_->read(appLifecycleProvider)->set(AppLifecycleState::resumed);

  // Grabs the focus from code, with no key or press before it, to stand for a field that focuses
  // itself.
  field->grab_focus();
  pumpUntil([] { return false; }, std::chrono::milliseconds(50));
  EXPECT_EQ(window_->get_focus(), nullptr) << "a field focusing itself before any press is refused";
  EXPECT_FALSE(shell().engaged());

  // The first key typed engages and reaches the field that asked.
  sendKey(*window_, GDK_KEY_a);
  EXPECT_TRUE(shell().engaged());
  // The refused field was remembered: it receives the focus with the first key, and the text check
  // shows that this same key was typed into it rather than used up by engaging.
  EXPECT_EQ(window_->get_focus(), field);
  EXPECT_EQ(field->get_text(), "a");

  // Backgrounded and resumed, the field is unfocused again.
  container_->read(appLifecycleProvider)->set(AppLifecycleState::hidden);
  container_->read(appLifecycleProvider)->set(AppLifecycleState::resumed);
  advance(milliseconds(250));
  ASSERT_TRUE(pumpUntil([&] { return window_->get_focus() == nullptr; }));
  EXPECT_FALSE(shell().engaged());

  // A keyboard user engages with the key that moves the focus, and keeps it
  // through the suppression that follows the resume.
  for (int step = 0; step < 40 && window_->get_focus() != field; ++step) sendKey(*window_, GDK_KEY_Tab);
  ASSERT_EQ(window_->get_focus(), field) << "Tab reaches the field";
  // Time runs on past the resume before the last check, so a delayed clearing of the focus would
  // have its chance to take it from the keyboard user.
  advance(milliseconds(300));
  pumpUntil([] { return false; }, std::chrono::milliseconds(50));
  EXPECT_EQ(window_->get_focus(), field);
}

TEST_F(AppShellTest, the_detail_banner_shows_a_tabs_trouble_as_plain_text_and_reattaches_an_ended_session) {
  // Signed in, so that the detail side shows the tab rather than the account.
  open(true, 1000);
  auto& detail = shell().detail();
  EXPECT_EQ(detail.banner(), nullptr) << "nothing selected: an empty detail";

  // The argument after the project row is its owner: signed-in tests here write for "user-1" and
  // signed-out ones for "local". The project is then selected, as the tab below belongs to it.
  run(container_->read(databaseProvider)
          ->upsertProject({"p1", "App", "local", "/w/app", std::nullopt, std::nullopt}, "user-1", false));
  run(container_->read(shellNavProvider.notifier())->selectProject("p1"));
  // The name contains both a tag and an entity, so reading it as Pango markup would change or
  // reject it. Only plain text handling leaves it as written.
  const std::string name = "<b>build</b> &amp;";
  auto& tabs = *container_->read(tabsProvider.notifier());
  // Opened with a null connection, the tab can only wait, which shows as a progress line while the
  // banner's box stays hidden.
  tabs.openOrSelect(std::string("tmux new -A -s build"), nullptr, "local", "p1", name, name);
  ASSERT_TRUE(pumpUntil([&] { return detail.banner() != nullptr && detail.banner()->progressLine() != nullptr; }))
      << "waiting for its connection";
  EXPECT_TRUE(detail.banner()->progressLine()->get_mapped());
  EXPECT_FALSE(detail.banner()->box().get_visible());

  // The tab is addressed by host id and session name, joined by a slash. The line break in the
  // reason must come out as a space in the accessible name below, while the tag and the entity
  // stay as they are.
  tabs.failConnection("local/" + name, "<b>Host</b>\nunreachable &amp;");
  auto* box = &detail.banner()->box();
  ASSERT_TRUE(pumpUntil([&] { return box->get_mapped(); }));
  EXPECT_EQ(box->get_accessible()->get_name(), "Terminal unavailable: <b>Host</b> unreachable &amp;")
      << "a host's words are never markup";
  EXPECT_EQ(box->get_accessible()->get_role(), Atk::ROLE_LABEL) << "nothing to retry without a connection";
  EXPECT_EQ(detail.banner()->progressLine(), nullptr);

  // On this computer the session's command ends at once: a tap on the
  // banner runs it again.
  test::TempDir runs;
  const auto ran = runs / "attached";
  // Each run of the command appends one line to the file, so the line count is the number of
  // attaches. Before the first run there is no file, and the stream then yields 0.
  const auto attaches = [&] {
    std::ifstream in(ran);
    return static_cast<int>(std::count(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>(), '\n'));
  };
  // This connection starts a local pty, so the second tab runs its command on this computer
  // without SSH.
  auto connection = std::make_shared<HostConnection>(
      std::make_shared<ChannelNotifier>(ConnectionChannel::thisMac), std::make_shared<LocalPtyConnector>(), nullptr,
      HostConfig{.id = "local", .name = "This computer", .transport = HostTransport::local}, nullptr, "");
  connection->start();
  // The path is quoted because the command goes through a shell. Appending rather than overwriting
  // lets the second run show up as a second line.
  tabs.openOrSelect("echo attached >> " + shellQuote(ran.string()), connection, "local", "p1", "once", "once");
  ASSERT_TRUE(pumpUntil(
      [&] {
        // The banner is fetched anew at each poll, as selecting the second tab can replace the one
        // seen before; the text check keeps the first tab's message from passing for this one.
        return detail.banner() != nullptr && detail.banner()->box().get_mapped() &&
               detail.banner()->box().text() == "Session ended. Reattach.";
      },
      std::chrono::seconds(20)));
  box = &detail.banner()->box();
  // With a connection to retry, the box has the role of a button; for the tab without one it was a
  // plain label. The count of 1 then shows that the ended session was not run again before the
  // tap.
  EXPECT_EQ(box->get_accessible()->get_role(), Atk::ROLE_PUSH_BUTTON);
  EXPECT_EQ(attaches(), 1);
  tapWidget(*box);
  ASSERT_TRUE(pumpUntil([&] { return attaches() == 2; }, std::chrono::seconds(20))) << "the tap attached it again";
  EXPECT_TRUE(pumpUntil([&] { return box->get_mapped() && box->text() == "Session ended. Reattach."; },
                        std::chrono::seconds(20)));
  // The loop disposes both tabs' controllers, including the one that never had a connection,
  // before the connection itself goes.
  for (const auto& tab : container_->read(tabsProvider)->tabs) tab->controller->dispose();
  connection->dispose();
  runUntilIdle();
}

TEST_F(AppShellTest, going_out_of_sight_writes_the_idea_edits_still_waiting_for_quiet) {
  open(true, 1000);
  run(container_->read(databaseProvider)
          ->upsertProject({"p1", "App", "local", "/w/app", std::nullopt, std::nullopt}, "user-1", false));
  auto ideas = container_->read(ideasStoreProvider);
  const IdeaRow idea = run(ideas->save("draft", "local", "p1"));
  // The edit is only scheduled here: it waits for typing to pause, so the database still holds
  // "draft" when the window goes out of sight.
  ideas->scheduleBodyEdit("draft, edited", idea.id);
  // Reads the row from the database rather than the store, since an edit held only in memory would
  // not survive the process ending.
  auto stored = [&] { return run(container_->read(databaseProvider)->ideaRow("user-1", idea.id)); };

  container_->read(appLifecycleProvider)->set(AppLifecycleState::hidden);
  ASSERT_TRUE(pumpUntil([&] { return stored()->body == "draft, edited"; }))
      << "written although its quiet time never passed";
  EXPECT_TRUE(stored()->localPendingSync) << "and queued for upload";
}

TEST_F(AppShellTest, another_devices_session_pulse_lists_that_project_again) {
  std::map<std::string, int> builds;
  // Stands in for the real session listing: it counts how often the provider is built for a path
  // and answers with one empty result.
  open(true, 1000, {agentSessionsProvider.overrideWith([&builds](Ref, const ProjectKey& key) {
         ++builds[key.path];
         return Stream<AgentSessionsResult>::fromValues({AgentSessionsResult{}});
       })});
  run(container_->read(databaseProvider)
          ->upsertProject({"p1", "App", "local", "/w/app", std::nullopt, std::nullopt}, "user-1", false));
  run(container_->read(databaseProvider)
          ->upsertProject({"p2", "Site", "local", "/w/site", std::nullopt, std::nullopt}, "user-1", false));
  // The pulse names a project by id while the counts are kept by path, so both projects must be
  // loaded before \"p2\" can lead to /w/site.
  ASSERT_TRUE(pumpUntil([&] {
    const auto projects = container_->read(projectsProvider);
    return projects.hasValue() && projects.requireValue().size() >= 2;
  }));
  // The subscriptions keep both providers in use. The test does not read them again after the
  // pulse, so without a listener nothing here would call for a new build.
  std::vector<ProviderSubscription> kept;
  for (const char* path : {"/w/app", "/w/site"}) {
    kept.push_back(container_->listen(agentSessionsProvider(ProjectKey{"local", path}), [](const auto&, const auto&) {}));
  }
  ASSERT_TRUE(pumpUntil([&] { return builds["/w/app"] >= 1 && builds["/w/site"] >= 1; }));
  // A copy of the counts, not an assumed 1, is the baseline, because opening the window may
  // already have built a provider more than once.
  const auto before = builds;

  container_->read(navigationRemoteSignalsProvider.notifier())->pulseSession("p2");
  ASSERT_TRUE(pumpUntil([&] { return builds["/w/site"] > before.at("/w/site"); }));
  EXPECT_EQ(builds["/w/app"], before.at("/w/app")) << "only the pulsed project is fetched again";
}

TEST_F(AppShellTest, the_divider_opens_layout_setup_from_the_keyboard_and_detail_focus_hides_the_list) {
  // Signed in: while signed out the account surface keeps both panes.
  open(true, 1000);
  auto& divider = shell().divider();
  EXPECT_FALSE(divider.get_can_focus()) << "no project: nothing to lay out";
  run(container_->read(databaseProvider)
          ->upsertProject({"p1", "App", "local", "/w/app", std::nullopt, std::nullopt}, "user-1", false));
  run(container_->read(shellNavProvider.notifier())->selectProject("p1"));
  // The divider must be mapped as well as enabled, since GTK gives the keyboard focus only to a
  // widget that is showing.
  ASSERT_TRUE(pumpUntil([&] { return divider.enabled() && shell().razuContentShown() && divider.get_mapped(); }));
  EXPECT_EQ(std::string(divider.get_accessible()->get_name()), "Drag to resize panes. Select to open layout settings.");
  ASSERT_TRUE(divider.get_can_focus());
  // A key first: until the user engages, the frame keeps the focus away.
  sendKey(*window_, GDK_KEY_Shift_L);
  divider.grab_focus();
  ASSERT_TRUE(divider.has_focus());
  sendKey(*window_, GDK_KEY_Return);

  auto& overlay = root_->overlay();
  ASSERT_TRUE(pumpUntil([&] { return overlay.routeCount() == 1 && overlay.topPanel() != nullptr; }));
  std::vector<ui::RazuLayoutChip*> chips;
  // Walks the panel breadth first with the vector as its queue. The loop uses an index because
  // push_back may move the elements and would invalidate an iterator; children are appended in
  // order, so chips in one row are found in that order.
  std::vector<Gtk::Widget*> pending{overlay.topPanel()};
  bool titled = false;
  for (std::size_t next = 0; next < pending.size(); ++next) {
    if (auto* chip = dynamic_cast<ui::RazuLayoutChip*>(pending[next])) chips.push_back(chip);
    if (auto* label = dynamic_cast<Gtk::Label*>(pending[next])) titled |= label->get_text() == "Layout setup";
    if (auto* container = dynamic_cast<Gtk::Container*>(pending[next])) {
      for (auto* child : container->get_children()) pending.push_back(child);
    }
  }
  EXPECT_TRUE(titled);
  // An assertion rather than an expectation, since the chips are indexed below and a shorter
  // vector would be read past its end.
  ASSERT_EQ(chips.size(), 3u);
  EXPECT_EQ(chips[0]->label(), "Both");
  EXPECT_TRUE(chips[0]->selected());
  EXPECT_EQ(chips[1]->label(), "Detail focus");
  EXPECT_EQ(std::string(chips[1]->get_accessible()->get_name()), "Detail focus");
  // Choosing a chip has two effects that the wait checks together: the preference is stored and
  // the sheet closes itself.
  chips[1]->clicked();

  ASSERT_TRUE(pumpUntil([&] { return preferences().detailFocus && overlay.routeCount() == 0; }));
  advance(milliseconds(200));
  EXPECT_TRUE(pumpUntil([&] { return !shell().listPane().get_mapped(); })) << "the detail has the razu";
}

TEST_F(AppShellTest, the_operation_bar_follows_the_project_and_a_new_session_draft) {
  open(false, 1000);
  auto& bar = shell().opBarButtons();
  EXPECT_FALSE(bar.button("new-session-entry")->get_sensitive()) << "no project";
  EXPECT_EQ(bar.searchField(), nullptr);

  run(container_->read(databaseProvider)
          ->upsertProject({"p1", "App", "local", "/w/app", std::nullopt, std::nullopt}, "local", false));
  run(container_->read(shellNavProvider.notifier())->selectProject("p1"));
  // The same button is kept by reference to the end of the test: starting a draft changes its
  // label and state rather than replacing it.
  auto& newSession = *bar.button("new-session-entry");
  ASSERT_TRUE(pumpUntil([&] { return newSession.get_sensitive(); }));
  EXPECT_EQ(std::string(newSession.get_accessible()->get_name()), "Start a new session");
  ASSERT_NE(bar.searchField(), nullptr);
  // The search follows the selected project by host id and path, not by the project's id \"p1\".
  EXPECT_EQ(bar.searchField()->model().project(), (ProjectKey{"local", "/w/app"}));

  newSession.clicked();
  ASSERT_TRUE(pumpUntil([&] { return container_->read(navFinalProvider)->selectedSessionKind == "new"; }));
  // The painted label says what the button would do, while the accessible name gives the reason it
  // is disabled: this project had no session selected before the draft.
  EXPECT_TRUE(pumpUntil([&] { return newSession.paintState().label == "Back to session"; }));
  EXPECT_EQ(std::string(newSession.get_accessible()->get_name()), "No previous session in this project");
  EXPECT_FALSE(newSession.get_sensitive()) << "nowhere to go back to";
}

TEST_F(AppShellTest, back_leaves_a_sub_agent_level_by_level_before_it_closes_the_tab) {
  open(false, 1000);
  run(container_->read(databaseProvider)
          ->upsertProject({"p1", "App", "local", "/w/app", std::nullopt, std::nullopt}, "local", false));
  run(container_->read(shellNavProvider.notifier())->selectProject("p1"));
  auto& tabs = *container_->read(tabsProvider.notifier());
  tabs.openOrSelect(std::string("tmux new -A -s build"), nullptr, "local", "p1", "build", "build");
  ASSERT_TRUE(pumpUntil([&] { return container_->read(currentTabProvider)->has_value(); }));
  // The outer dereference opens the optional inside the provider's value. The id is copied because
  // the tab is closed before the test ends.
  const std::string tabId = (**container_->read(currentTabProvider))->id;
  auto drilldown = container_->read(subagentDrilldownProvider.notifier());
  // Pushes two levels, so \"inner\" is on top and the stack is 2 deep.
  for (const char* id : {"outer", "inner"}) {
    AgentSessionRef session;
    session.id = id;
    drilldown->push(tabId, SubagentDrill{session});
  }

  // The first back leaves 1 level and the second 0, and the tab must outlast both. Only the third,
  // after the loop, finds an empty stack and closes it.
  for (const std::size_t left : {1u, 0u}) {
    shell().back();
    ASSERT_EQ(drilldown->stackFor(tabId).size(), left);
    pumpUntil([] { return false; }, std::chrono::milliseconds(50));
    EXPECT_TRUE(container_->read(currentTabProvider)->has_value()) << "one level per back action";
  }
  shell().back();
  EXPECT_TRUE(pumpUntil([&] { return !container_->read(currentTabProvider)->has_value(); }));
  for (const auto& tab : container_->read(tabsProvider)->tabs) tab->controller->dispose();
}

TEST_F(AppShellTest, back_moves_a_narrow_strip_to_the_list_before_it_closes_the_profile) {
  // Signed out, the navigation is the device's own.
  open(false, 700);
  ASSERT_FALSE(shell().wide());
  run(container_->read(shellNavProvider.notifier())->openProfile());
  ASSERT_TRUE(pumpUntil([&] { return container_->read(shellNavProvider)->profileOpen(); }));
  // Puts the strip on the detail page, so the first back has a page to leave before it reaches the
  // open profile.
  shell().strip().moveStrip(ui::StripPage::detail, false);

  shell().back();
  EXPECT_EQ(shell().strip().page(), ui::StripPage::list);
  pumpUntil([] { return false; }, std::chrono::milliseconds(50));
  EXPECT_TRUE(container_->read(shellNavProvider)->profileOpen()) << "one step per back action";

  // With the strip already on the list, the same action now falls through to closing the profile.
  shell().back();
  EXPECT_TRUE(pumpUntil([&] { return !container_->read(shellNavProvider)->profileOpen(); }));
}

}  // namespace
}  // namespace vessa

namespace vessa {
namespace {

// Searches a widget and its descendants depth first and stops at the first picker. Null gives
// false, so a caller can poll with the top panel while no panel is open.
bool holdsFolderPicker(Gtk::Widget* widget) {
  if (widget == nullptr) return false;
  if (dynamic_cast<ui::ProjectFolderPickerPane*>(widget) != nullptr) return true;
  if (auto* container = dynamic_cast<Gtk::Container*>(widget)) {
    for (auto* child : container->get_children()) {
      if (holdsFolderPicker(child)) return true;
    }
  }
  return false;
}

// The frame takes the device's pending add-projects flag once per build of
// its state, and a recent-projects request from any part of the program.
TEST_F(AppShellTest, the_pending_add_projects_flag_selects_the_general_project_once) {
  open(true, 1280);
  auto& database = *container_->read(databaseProvider);
  run(database.upsertProject({"p1", "App", "local", "/w/app", std::nullopt, std::nullopt}, "user-1", false));
  run(database.upsertProject({"g1", "General", "local", "/h/VessaLink/General", std::nullopt, std::nullopt}, "user-1",
                             false));
  // Holding a listener keeps the flag's provider live, so the later reads follow changes in the
  // database.
  auto keep = container_->listen(pendingAddProjectsProvider, [](const auto&, const auto&) {});
  // Writes row 1 whether or not it exists yet, through the conflict clause. The last argument
  // names the table written, for the streams that watch it.
  run(database.store().customStatement(
      "INSERT INTO device_preferences (id, pending_add_projects) VALUES (1, 1) "
      "ON CONFLICT(id) DO UPDATE SET pending_add_projects = 1",
      {}, {"device_preferences"}));
  // A flag that has not loaded counts as pending, so the wait for !pending() is met only by a
  // loaded false and not by a missing value.
  const auto pending = [&] {
    const auto* flag = container_->read(pendingAddProjectsProvider).valueOrNull();
    return flag == nullptr || *flag;
  };
  // A loaded machine's database streams can take seconds to show the flag
  // and the projects.
  ASSERT_TRUE(pumpUntil([&] { return !pending() && container_->read(shellNavProvider)->activeProjectId == "g1"; },
                        std::chrono::seconds(20)))
      << (pending() ? "the flag was not taken" : "the flag was taken, but General is not selected");

  // Moves away from General first, so that taking the flag a second time would show as a jump from
  // \"p1\" back to \"g1\".
  run(container_->read(shellNavProvider.notifier())->selectProject("p1"));
  run(database.store().customStatement("UPDATE device_preferences SET pending_add_projects = 1 WHERE id = 1", {},
                                       {"device_preferences"}));
  ASSERT_TRUE(pumpUntil(pending));
  // Lets the frame handle everything the new flag queued before the test claims that it was left
  // alone.
  runUntilIdle();
  EXPECT_TRUE(pending()) << "consumed once for the frame's life";
  EXPECT_EQ(container_->read(shellNavProvider)->activeProjectId, "p1");
}

TEST_F(AppShellTest, a_recent_projects_request_is_taken_and_goes_on_to_adding_by_hand) {
  // No agent ever worked here, whatever the HOME of the test run holds.
  open(true, 1280,
       {recentProjectScannerProvider.overrideWithValue(std::make_shared<const RecentProjectScanner>(
           [](std::set<std::string>) -> Task<std::vector<RecentProjectCandidate>> { co_return {}; }))});
  auto& overlay = root_->overlay();
  // While the host list loads, the flow would see no host and ask for one.
  ASSERT_TRUE(runUntil([&] {
    const auto* hosts = container_->read(hostsProvider).valueOrNull();
    return hosts != nullptr && !hosts->empty();
  }));
  container_->read(recentProjectsImportRequestProvider.notifier())->request();
  // Checked without pumping the loop, so the frame must clear the request during the call that
  // makes it.
  EXPECT_FALSE(*container_->read(recentProjectsImportRequestProvider)) << "taken at once";
  // This computer is the only host, so the picker opens directly.
  // At the home, or at "/" once the home has not come within its 8 s.
  ASSERT_TRUE(runUntil([&] { return holdsFolderPicker(overlay.topPanel()); }, seconds(10)));
  overlay.closeAll();
}

}  // namespace
}  // namespace vessa
