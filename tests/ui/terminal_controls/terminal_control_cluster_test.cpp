/*
 * Drives a real terminal control cluster with taps and pointer events, then checks the bytes that
 * reach a program, the warnings shown and how the bar is laid out and painted. A tap goes through
 * the cluster to the tab's session, over a local pseudo-terminal to cat, and ends in a log file
 * that the tests read back. Two kinds of time are in play: advance() moves the clock behind the
 * cluster's timers, while pumpUntil() spends real time on process output and GTK layout. A test
 * makes its tab first and passes it to show(), which builds the window and the cluster.
 */
#include "ui/terminal_controls/terminal_control_cluster.h"

#include <gtest/gtest.h>
#include <gtkmm/window.h>

#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "core/io/shell_quote.h"
#include "domain/agent_cli/agent_kind.h"
#include "services/connection/host_connection.h"
#include "services/local_host/local_login_environment.h"
#include "services/local_host/local_pty_connector.h"
#include "state/kit/overlays/snack_bars.h"
#include "state/settings/device_preferences.h"
#include "state/terminal/open_tabs.h"
#include "state/terminal/terminal_screen_text.h"
#include "state/terminal/terminal_session_controller.h"
#include "support/english_texts.h"
#include "support/file_helpers.h"
#include "support/log_capture.h"
#include "support/pinned_fonts.h"
#include "support/temp_dir.h"
#include "support/temp_paths.h"
#include "support/text_terminal_model.h"
#include "test_paths.h"
#include "ui/golden_cases.h"
#include "ui/gtk_test.h"
#include "ui/kit/overlays/unified_overlay.h"
#include "ui/sheet_window.h"
#include "ui/terminal/vte_terminal_model.h"
#include "../terminal_attach/attach_views.h"

namespace vessa {
namespace {

// Codex's input box with a prompt typed and the cursor after it.
const std::string kCodexBox = "\x1b[2J\x1b[H  Codex\r\n\r\n\xe2\x80\xba fix it";
// Codex asking for an approval below its box, the cursor on the menu's
// last line: the box is in reach, the menu makes it unreadable.
const std::string kCodexMenu =
    "\x1b[2J\x1b[H\xe2\x80\xba fix it\r\n\r\nAllow this command?\r\n  1. Yes\r\n\xe2\x9d\xaf 2. No, tell Codex\r\n\r\n"
    "Enter to select \xc2\xb7 \xe2\x86\x91/\xe2\x86\x93 to navigate \xc2\xb7 Esc to cancel";

// The cluster over a real preferences database. A tab's terminal is this
// computer's pseudo-terminal running a program that shows a screen and
// then writes every byte it reads to a key log, shown by a real emulator.
class TerminalControlClusterTest : public test::GtkTest {
 protected:
  void SetUp() override {
    GtkTest::SetUp();
    // A skip in the base SetUp returns only from the base, so it has to be checked here before the
    // container is built.
    if (IsSkipped()) return;
    container_.emplace(std::vector<ProviderOverride>{test::pathsInsideOverride(directory_),
                                                     test::databaseInsideOverride(directory_)});
    // Stays open until TearDown closes it, so the preferences have a listener for as long as a
    // cluster may read them.
    keepPreferences_ = container_->listen(devicePreferencesProvider, [](const auto&, const auto&) {});
    // The stored row loads asynchronously; waiting for it keeps a cluster from starting before the
    // database has answered.
    ASSERT_TRUE(runUntil([&] { return container_->read(devicePreferencesRowProvider).hasValue(); }));
    overlay_ = std::make_unique<ui::UnifiedOverlay>(*container_->read(snackBarSlotProvider),
                                                    [] { return test::goldenAppTheme(false); }, "OK");
  }
  // Also runs after a skipped SetUp, so the steps have to cope with members that were never
  // filled. Users go before what they use: the cluster is built on the container, the overlay and
  // the window's theme, so it goes first.
  void TearDown() override {
    cluster_.reset();
    window_.reset();
    // Takes the terminal views out of their windows before the sessions that own the emulators are
    // disposed.
    for (auto& window : terminalWindows_) window->remove();
    for (const auto& tab : tabs_) tab->controller->dispose();
    if (connection_) connection_->dispose();
    // Lets work queued by the dispose calls run while the tabs and the connection object still
    // exist.
    runUntilIdle();
    terminalWindows_.clear();
    tabs_.clear();
    overlay_.reset();
    keepPreferences_.close();
    connection_.reset();
    runUntilIdle();
    container_.reset();
    // Waits until the loop counts no outside work, so nothing started by this test is still
    // running when the next one begins.
    runUntil([&] { return loop().externalWork() == 0; });
  }

  std::shared_ptr<OpenTab> tabWith(std::optional<AgentKind> agent, std::shared_ptr<TerminalSessionController> session) {
    auto tab = std::make_shared<OpenTab>();
    // The number is the count before the push below, so the first tab is tab-0 with agent session
    // s-tab-0, and the second is tab-1.
    tab->id = "tab-" + std::to_string(tabs_.size());
    tab->hostId = "local";
    tab->controller = std::move(session);
    if (agent) tab->agentSession = AgentSessionRef{.agent = *agent, .id = "s-" + tab->id};
    tabs_.push_back(tab);
    return tab;
  }
  // A tab whose session never attaches, for what the bar shows.
  std::shared_ptr<const OpenTab> idleTab(std::optional<AgentKind> agent) {
    return tabWith(agent, std::make_shared<TerminalSessionController>("tmux attach -t =work", nullptr, false,
                                                                      std::make_unique<test::TextTerminalModel>()));
  }
  // A tab attached to `screen` followed by the key log at `log`.
  std::shared_ptr<const OpenTab> sessionTab(std::optional<AgentKind> agent, const std::string& screen,
                                            const std::filesystem::path& log) {
    // The first session tab makes the connection and later ones share it. Tests with idle tabs
    // never make one, hence the null check in TearDown.
    if (!connection_) {
      LocalLoginEnvironment::shared().forget();
      HostConfig self;
      self.id = "local";
      connection_ = std::make_shared<HostConnection>(std::make_shared<ChannelNotifier>(ConnectionChannel::lan),
                                                     std::make_shared<LocalPtyConnector>(), nullptr, self, nullptr, "");
      connection_->start();
    }
    // Raw mode passes bytes on unaltered: without it the line discipline would act on Ctrl+U and
    // turn a CR into a newline before cat read them. With echo off, typing leaves the screen as
    // printed. The shell creates the log only after stty and printf have run, so once the file
    // exists the program is ready for keys.
    const std::string command = "stty raw -echo; printf '%s' " + shellQuote(screen) + "; exec cat > " +
                                shellQuote(log.string());
    auto model = std::make_unique<ui::VteTerminalModel>();
    // Taken before the model moves into the session. The move changes the owner and not the
    // object's address, so the view can still be put in a window below.
    auto* emulator = model.get();
    auto session = std::make_shared<TerminalSessionController>(command, connection_, true, std::move(model));
    session->start();
    auto& window = terminalWindows_.emplace_back(std::make_unique<Gtk::Window>());
    window->set_default_size(640, 300);
    window->add(emulator->view());
    window->show_all();
    auto tab = tabWith(agent, session);
    // EXPECT and not ASSERT, because ASSERT returns without a value and this method has to return
    // a tab.
    EXPECT_TRUE(pumpUntil([&] { return session->status().value() == TabStatus::attached; }, seconds(20)));
    EXPECT_TRUE(pumpUntil([&] { return std::filesystem::exists(log); }, seconds(10))) << "the program started";
    return tab;
  }
  void show(std::shared_ptr<const OpenTab> tab, int width = 560, TerminalControlClusterPlatform platform = {}) {
    window_ = std::make_unique<test::AttachViewWindow>(test::goldenAppTheme(false), nullptr, 120);
    window_->window().set_default_size(width, 120);
    cluster_ = std::make_unique<ui::TerminalControlCluster>(
        *container_, *overlay_, test::english, window_->theme(),
        TerminalControlClusterInputs{.tab = std::move(tab),
                                     .onSinkPreview = [this](std::optional<double> px) { previews_.push_back(px); }},
        std::move(platform));
    window_->show(*cluster_);
    // The bar has no size to measure or tap until GTK has laid it out. A failed ASSERT here leaves
    // show() but not the test that called it.
    ASSERT_TRUE(pumpUntil([&] { return cluster_->get_mapped() && cluster_->bar().get_allocated_width() > 0; }));
  }
  // For controls that must be in the bar; a test that expects one to be missing asks the cluster
  // itself.
  Gtk::Widget& control(TerminalControlKind kind) {
    auto* widget = cluster_->control(kind);
    EXPECT_NE(widget, nullptr);
    return *widget;
  }
  std::optional<std::string> snackBar() {
    const auto& bar = container_->read(snackBarSlotProvider)->current();
    if (!bar) return std::nullopt;
    return bar->message;
  }
  // What reached the program so far, after letting the bytes arrive.
  std::string keyLogSettled(const std::filesystem::path& log) {
    // The condition is never true, so this waits the full 250 ms for stray bytes. The clock that
    // advance() moves stands still meanwhile, which lets a test stop at 119 ms, look at the log
    // and then add the last millisecond.
    pumpUntil([] { return false; }, std::chrono::milliseconds(250));
    return test::readWholeFile(log);
  }
  // Succeeds as soon as the whole log equals the bytes, so it cannot show that nothing follows
  // them. Tests use keyLogSettled() for that.
  bool keyLogBecomes(const std::filesystem::path& log, const std::string& bytes) {
    return pumpUntil([&] { return test::readWholeFile(log) == bytes; }, seconds(10));
  }
  bool screenShows(const std::shared_ptr<const OpenTab>& tab, const std::string& text) {
    return pumpUntil([&] {
      return terminalScreenText(tab->controller->terminal()).find(text) != std::string::npos;
    }, seconds(10));
  }

  test::LogCapture quiet_;
  test::TempDir directory_;
  test::TempDir logs_;
  std::optional<ProviderContainer> container_;
  ProviderSubscription keepPreferences_;
  std::unique_ptr<ui::UnifiedOverlay> overlay_;
  std::shared_ptr<HostConnection> connection_;
  std::vector<std::unique_ptr<Gtk::Window>> terminalWindows_;
  std::vector<std::shared_ptr<const OpenTab>> tabs_;
  std::unique_ptr<test::AttachViewWindow> window_;
  std::unique_ptr<ui::TerminalControlCluster> cluster_;
  // What onSinkPreview reported, in order of arrival; an empty value marks the end of a preview.
  std::vector<std::optional<double>> previews_;
};

// Esc is 0x1b, Ctrl+J 0x0a, Ctrl+U 0x15 and Return 0x0d, so four taps must leave exactly four
// bytes.
TEST_F(TerminalControlClusterTest, a_shell_tab_gets_esc_ctrl_j_ctrl_u_and_one_carriage_return) {
  const auto log = logs_ / "keys";
  auto tab = sessionTab(std::nullopt, "$ ", log);
  ASSERT_TRUE(screenShows(tab, "$"));
  show(tab);
  tapWidget(control(TerminalControlKind::esc));
  tapWidget(control(TerminalControlKind::newLine));
  tapWidget(control(TerminalControlKind::clear));
  tapWidget(control(TerminalControlKind::send));
  EXPECT_TRUE(keyLogBecomes(log, "\x1b\n\x15\r")) << test::readWholeFile(log);
  // Longer than the 1320 ms in which a Codex send retries and warns, so a retry on a shell tab
  // would show up in the log.
  advance(seconds(2));
  EXPECT_EQ(keyLogSettled(log), "\x1b\n\x15\r") << "one CR and nothing after it";
  EXPECT_EQ(snackBar(), std::nullopt);
  EXPECT_FALSE(cluster_->model().sending());
}

// The program never redraws, so the box keeps its prompt whatever is sent. Counted from the tap,
// the first CR is due at 120 ms, the second at 720 ms and the warning at 1320 ms. The steps stop
// one millisecond short of each mark and then reach it.
TEST_F(TerminalControlClusterTest, codex_with_its_prompt_still_in_the_box_gets_a_second_return_then_a_warning) {
  const auto log = logs_ / "keys";
  auto tab = sessionTab(AgentKind::codex, kCodexBox, log);
  ASSERT_TRUE(screenShows(tab, "\xe2\x80\xba fix it"));
  show(tab);
  tapWidget(control(TerminalControlKind::send));
  advance(milliseconds(119));
  EXPECT_EQ(keyLogSettled(log), "") << "the screen settles 120 ms first";
  advance(milliseconds(1));
  EXPECT_TRUE(keyLogBecomes(log, "\r"));
  advance(milliseconds(599));
  EXPECT_EQ(keyLogSettled(log), "\r");
  advance(milliseconds(1));
  EXPECT_TRUE(keyLogBecomes(log, "\r\r")) << "600 ms on, the box is unchanged: a second CR";
  advance(milliseconds(599));
  EXPECT_EQ(snackBar(), std::nullopt);
  advance(milliseconds(1));
  EXPECT_EQ(snackBar(), "Couldn't send. Try again.") << "still unchanged another 600 ms later";
  advance(seconds(2));
  EXPECT_EQ(keyLogSettled(log), "\r\r") << "never a third";
  EXPECT_FALSE(cluster_->model().sending());
}

TEST_F(TerminalControlClusterTest, codex_showing_an_approval_menu_gets_one_return_and_the_send_counts_as_done) {
  const auto log = logs_ / "keys";
  auto tab = sessionTab(AgentKind::codex, kCodexMenu, log);
  ASSERT_TRUE(screenShows(tab, "Esc to cancel"));
  show(tab);
  tapWidget(control(TerminalControlKind::send));
  advance(milliseconds(120));
  EXPECT_TRUE(keyLogBecomes(log, "\r"));
  // Goes past the marks for a second CR and for the warning. With the box unreadable there is no
  // unchanged prompt to act on, so neither may come.
  advance(seconds(3));
  EXPECT_EQ(keyLogSettled(log), "\r");
  EXPECT_EQ(snackBar(), std::nullopt);
  EXPECT_FALSE(cluster_->model().sending());
}

TEST_F(TerminalControlClusterTest, a_send_whose_tab_changed_writes_no_more_and_warns_nobody) {
  const auto codexLog = logs_ / "codex";
  const auto shellLog = logs_ / "shell";
  auto codex = sessionTab(AgentKind::codex, kCodexBox, codexLog);
  // Has a log of its own, so a CR sent to the wrong terminal would be seen there.
  auto shell = sessionTab(std::nullopt, "$ ", shellLog);
  ASSERT_TRUE(screenShows(codex, "fix it"));
  show(codex);
  tapWidget(control(TerminalControlKind::send));
  advance(milliseconds(120));
  ASSERT_TRUE(keyLogBecomes(codexLog, "\r"));
  // The switch falls after the first CR and before the check 600 ms later, so the send is still
  // under way when its tab goes.
  cluster_->setTab(shell);
  advance(seconds(3));
  EXPECT_EQ(keyLogSettled(codexLog), "\r") << "the second CR is not sent to a tab no longer shown";
  EXPECT_EQ(test::readWholeFile(shellLog), "") << "nor to the tab shown now";
  EXPECT_EQ(snackBar(), std::nullopt) << "the warning is only for the terminal the send began on";
  EXPECT_FALSE(cluster_->model().sending());
}

TEST_F(TerminalControlClusterTest, dictation_types_each_transcript_as_a_paste_and_deletes_only_what_it_typed) {
  const auto log = logs_ / "keys";
  auto tab = sessionTab(std::nullopt, "$ ", log);
  show(tab);
  auto& model = cluster_->model();
  model.dictationActiveChanged(true);
  model.syncTranscript("hello wor");
  // Extends the transcript before it, so only "ld" is typed.
  model.syncTranscript("hello world");
  // Shares just "hello" with the 11 characters typed so far. The other 6, " world", are erased
  // with one DEL (0x7f) each before ", world" is typed.
  model.syncTranscript("hello, world");
  const std::string expected = "hello wor" "ld" + std::string(6, '\x7f') + ", world";
  EXPECT_TRUE(keyLogBecomes(log, expected)) << test::readWholeFile(log);
  model.dictationActiveChanged(false);
  // Shares no beginning with "hello, world". If the end of the dictation had not cleared what was
  // remembered, 12 DEL bytes would come first.
  model.syncTranscript("next");
  EXPECT_TRUE(keyLogBecomes(log, expected + "next")) << "a new dictation deletes nothing of the last one";
}

TEST_F(TerminalControlClusterTest, the_bar_follows_what_is_typed_after_the_prompt_150_ms_after_the_screen_changes) {
  const auto log = logs_ / "keys";
  auto tab = sessionTab(std::nullopt, "\xe2\x94\x82 > ", log);
  ASSERT_TRUE(screenShows(tab, "\xe2\x94\x82 >"));
  show(tab);
  advance(TerminalControlClusterModel::kProbeDelay);
  ASSERT_TRUE(pumpUntil([&] { return !cluster_->model().composerHasInput(); }))
      << "a border, a blank and > with the cursor at 4: nothing typed";
  // Asks the cluster directly, since the control() helper fails the test when there is no widget.
  EXPECT_EQ(cluster_->control(TerminalControlKind::newLine), nullptr);
  EXPECT_EQ(cluster_->control(TerminalControlKind::clear), nullptr);
  EXPECT_EQ(control(TerminalControlKind::send).get_accessible()->get_name(), "Nothing is typed. Select to send Enter.");

  // Goes straight to the emulator. Echo is off and cat writes to the log, so a key sent to the
  // program would not change the screen.
  tab->controller->terminal().write("x");
  ASSERT_TRUE(screenShows(tab, "> x"));
  // The clock has not moved since the write, so this step ends at 149 ms and the next one at 150
  // ms.
  advance(TerminalControlClusterModel::kProbeDelay - milliseconds(1));
  EXPECT_FALSE(cluster_->model().composerHasInput()) << "not before 150 ms";
  advance(milliseconds(1));
  EXPECT_TRUE(cluster_->model().composerHasInput());
  EXPECT_EQ(control(TerminalControlKind::send).get_accessible()->get_name(), "Send Enter to terminal");
  EXPECT_NE(cluster_->control(TerminalControlKind::newLine), nullptr);
}

TEST_F(TerminalControlClusterTest, every_control_is_named_by_its_tooltip_and_the_voice_and_send_controls_by_key) {
  show(idleTab(AgentKind::claude));
  const auto& layout = cluster_->model().layout();
  ASSERT_EQ(layout.controls.size(), 9u);
  for (const auto& item : layout.controls) {
    if (item.kind == TerminalControlKind::dictation) continue;
    auto& widget = control(item.kind);
    EXPECT_EQ(widget.get_accessible()->get_name(), item.tooltip);
    EXPECT_EQ(widget.get_tooltip_text(), item.tooltip);
    EXPECT_EQ(widget.get_allocated_width(), 40);
  }
  EXPECT_EQ(control(TerminalControlKind::send).get_name(), "terminal-send-input");
  EXPECT_EQ(control(TerminalControlKind::dictation).get_name(), "terminal-voice-input");
  EXPECT_EQ(cluster_->bar().get_allocated_height(), 52);
  int x = 0, y = 0;
  // Gives Paste's left edge as seen from Upload's; a negative value puts Paste on the left.
  control(TerminalControlKind::paste).translate_coordinates(control(TerminalControlKind::upload), 0, 0, x, y);
  EXPECT_EQ(x, -48) << "40 wide, 8 apart";
}

TEST_F(TerminalControlClusterTest, a_row_wider_than_the_window_starts_scrolled_to_send) {
  // Nine controls of 40 with eight gaps of 8 need 424, which cannot fit in 300.
  show(idleTab(AgentKind::claude), 300);
  ASSERT_TRUE(pumpUntil([&] { return cluster_->barScrollEnd() > 0; }));
  EXPECT_EQ(cluster_->barScrollPosition(), cluster_->barScrollEnd());
  int x = 0, y = 0;
  ASSERT_TRUE(control(TerminalControlKind::send).translate_coordinates(cluster_->bar(), 0, 0, x, y));
  // In a bar 300 wide, Send has to start at 252: 252 + 40 + 8 = 300.
  EXPECT_EQ(x + 40 + 8, cluster_->bar().get_allocated_width()) << "Send in view, 8 from the edge";

  // show() replaces the window before the cluster, so the old cluster has to be gone before its
  // window is destroyed.
  cluster_.reset();
  show(idleTab(std::nullopt), 600);
  EXPECT_EQ(cluster_->barScrollEnd(), 0) << "a row that fits is centred";
}

TEST_F(TerminalControlClusterTest, holding_the_offset_and_moving_down_previews_the_offset_and_shows_its_label) {
  show(idleTab(AgentKind::claude));
  auto& offset = control(TerminalControlKind::offset);
  GdkWindow* window = ownInputWindow(offset);
  sendPointer(window, GDK_BUTTON_PRESS, 20, 20);
  ASSERT_TRUE(pumpUntil([&] { return !previews_.empty(); })) << "the hold is recognised in real time";
  EXPECT_EQ(previews_.front(), 96);
  // The press was at y 20 with the offset at 96. Moving to 60 adds 40 and gives 136; moving on to
  // 420 would give 496, which is held at 320.
  sendPointer(window, GDK_MOTION_NOTIFY, 20, 60);
  sendPointer(window, GDK_MOTION_NOTIFY, 20, 420);
  sendPointer(window, GDK_BUTTON_RELEASE, 20, 420);
  ASSERT_TRUE(pumpUntil([&] { return previews_.back() == std::nullopt; }));
  EXPECT_EQ(previews_, (std::vector<std::optional<double>>{96, 136, 320, std::nullopt}));
  // The last previewed offset is also the one saved. The change arrives asynchronously, so it is
  // waited for.
  ASSERT_TRUE(runUntil([&] {
    return container_->read(devicePreferencesProvider)->terminalControls == TerminalControlsPrefs().withSink({true, 320}, false);
  }));
  advance(milliseconds(180));
  EXPECT_TRUE(pumpUntil([&] { return cluster_->offsetLabelOpacity() == 1; }));
  // The time the label stays up, plus 180 ms for fading out.
  advance(TerminalControlClusterModel::kOffsetLabelShownFor + milliseconds(180));
  EXPECT_TRUE(pumpUntil([&] { return cluster_->offsetLabelOpacity() == 0; })) << "it fades once the flash ends";
}

// The bar painted with pinned fonts on a display of the suite's own: a
// Claude tab with its offset on and the label showing, while a paste runs.
class TerminalControlClusterGoldensTest : public TerminalControlClusterTest,
                                          public ::testing::WithParamInterface<test::GoldenTheme> {
 public:
  static void SetUpTestSuite() {
    if (!GtkTest::displayReady()) return;
    display_ = std::make_unique<test::PrivateGdkDisplay>();
  }
  static void TearDownTestSuite() { display_.reset(); }

 protected:
  // Static because gtest's suite hooks are static: one display is opened before the first theme
  // and closed after the last.
  static inline std::unique_ptr<test::PrivateGdkDisplay> display_;
};

TEST_P(TerminalControlClusterGoldensTest, the_bar_with_the_offset_label_and_a_busy_paste_paints_as_its_golden) {
  const auto theme = GetParam();
  ASSERT_TRUE(test::pinTestFonts());
  ASSERT_NE(display_->display(), nullptr);
  auto* pointer = gdk_seat_get_pointer(gdk_display_get_default_seat(display_->display()));
  // Moves the pointer away from the bar, since a control under it could be painted as hovered and
  // differ from the golden.
  gdk_device_warp(pointer, gdk_display_get_default_screen(display_->display()), 1270, 1010);
  await(container_->read(devicePreferencesProvider.notifier())
            ->setTerminalControls(TerminalControlsPrefs().withSink({true, 120}, false)));
  ASSERT_TRUE(runUntil([&] { return container_->read(devicePreferencesProvider)->terminalControls.claudeKbDown().on(); }));

  window_ = std::make_unique<test::AttachViewWindow>(test::goldenAppTheme(theme.dark), display_.get(), 120);
  window_->window().set_default_size(560, 120);
  Completer<std::optional<ClipboardImage>> neverAnswered;
  cluster_ = std::make_unique<ui::TerminalControlCluster>(
      *container_, *overlay_, test::english, window_->theme(),
      TerminalControlClusterInputs{.tab = idleTab(AgentKind::claude)},
      TerminalControlClusterPlatform{.readClipboardImage = [&neverAnswered]() -> Task<std::optional<ClipboardImage>> {
        // Stays suspended until the test completes the future, which keeps the paste busy while
        // the picture is taken.
        co_return co_await neverAnswered.future();
      }});
  // Room above the bar for the label that floats over the terminal.
  Gtk::Box frame(Gtk::ORIENTATION_VERTICAL);
  frame.set_margin_top(0);
  Gtk::Box above;
  above.set_size_request(-1, 44);
  frame.pack_start(above, Gtk::PACK_SHRINK);
  frame.pack_start(*cluster_, Gtk::PACK_SHRINK);
  window_->show(frame);
  ASSERT_TRUE(pumpUntil([&] { return cluster_->get_mapped() && cluster_->bar().get_allocated_width() > 0; }));
  // Brings up the offset label through the model, with no pointer events.
  cluster_->model().startSinkDrag();
  (void)cluster_->model().paste();
  // Lets the paste run as far as its wait for the clipboard, so that busy() is set.
  runUntilIdle();
  ASSERT_TRUE(cluster_->model().busy());
  advance(milliseconds(300));
  ASSERT_TRUE(pumpUntil([&] { return cluster_->offsetLabelOpacity() == 1; }));
  ASSERT_TRUE(test::paintFrames(window_->window(), [&](auto done) { return pumpUntil(done); }));
  EXPECT_TRUE(test::widgetMatchesGolden(
      frame, VESSA_TESTS_DIR + "/ui/terminal_controls/goldens/cluster_bar_offset_label_busy_" +
                 std::string(theme.name) + ".png"));
  // The suspended read refers to this local completer, so it has to finish before the test body
  // ends.
  neverAnswered.complete(std::nullopt);
  runUntilIdle();
  // The frame is a local that sits in the window and holds the cluster, so both are dropped while
  // it still exists.
  window_.reset();
  cluster_.reset();
}

// Runs the test once per theme. The theme's name ends both the test name and the golden's file
// name, so it must be unique and valid in a gtest name.
INSTANTIATE_TEST_SUITE_P(Brightness, TerminalControlClusterGoldensTest, ::testing::ValuesIn(test::kGoldenThemes),
                         [](const ::testing::TestParamInfo<test::GoldenTheme>& info) {
                           return std::string(info.param.name);
                         });

}  // namespace
}  // namespace vessa
