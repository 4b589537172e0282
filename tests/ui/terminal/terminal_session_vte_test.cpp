/*
 * Runs a terminal tab end to end: a VTE emulator in a GTK window, the session controller, and a
 * connection that reaches a private tmux over sshd or through the local pseudo-terminal. A test
 * first calls overSsh() or onThisComputer() to build the connection, then attach() or run(), which
 * creates the controller and the window and waits until the tab is attached. From there it sends
 * input, pumps the main loop until a condition holds, and reads the emulator's rows back. tmux is
 * asked for its own window width, so that both ends can be compared.
 */
#include <gtkmm/window.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <string>
#include <vector>

#include "domain/host_sessions/tmux_session_control.h"
#include "services/connection/host_connection.h"
#include "services/local_host/local_login_environment.h"
#include "services/local_host/local_pty_connector.h"
#include "services/ssh/ssh_session_connector.h"
#include "state/terminal/terminal_session_controller.h"
#include "support/fake_agent.h"
#include "support/log_capture.h"
#include "support/real_time_run.h"
#include "support/sshd_fixture.h"
#include "support/temp_dir.h"
#include "support/tmux_fixture.h"
#include "terminal/terminal_color_query.h"
#include "terminal/terminal_surface_colors.h"
#include "ui/gtk_test.h"
#include "ui/terminal/vte_terminal_model.h"

namespace vessa {
namespace {

// Cells of width 0, the second halves of wide characters, are skipped, so such a character counts
// once. Empty cells, whose code point is 0, become spaces; a search for text with a gap in it
// depends on that.
std::u32string textOf(const TerminalRowSnapshot& row) {
  std::u32string text;
  for (const auto& cell : row.cells) {
    if (cell.width != 0) text.push_back(cell.codePoint == 0 ? U' ' : cell.codePoint);
  }
  return text;
}

// A tab's real emulator in a window of the test display, attached by the
// controller to a private tmux: over sshd on loopback, or through this
// computer's own pseudo-terminal.
class TerminalSessionVteTest : public test::GtkTest {
 protected:
  void SetUp() override {
    GtkTest::SetUp();
    if (IsSkipped()) return;
    if (!test::TmuxFixture::available()) GTEST_SKIP() << "tmux is not installed";
  }
  // Also runs after a skipped SetUp, when the pointers are still null. Controller and connection
  // are disposed first, and the loop drains while both objects still exist. The view leaves the
  // window before the controller is released, because the controller was handed the model that the
  // view belongs to. sshd goes before tmux, whose directories it was given.
  void TearDown() override {
    if (controller_) controller_->dispose();
    if (connection_) connection_->dispose();
    runUntilIdle();
    if (window_) window_->remove();
    window_.reset();
    controller_.reset();
    connection_.reset();
    sshd_.reset();
    tmux_.reset();
  }

  // GTEST_SKIP returns from this helper alone, so a test has to check IsSkipped() right after the
  // call.
  void overSsh() {
    if (!test::SshdFixture::available()) GTEST_SKIP() << "sshd is not installed";
    tmux_ = std::make_unique<test::TmuxFixture>();
    // Sessions over sshd get the home and socket directory of the tmux fixture, so they and
    // tmux_->tmux() talk to the same server.
    sshd_ = std::make_unique<test::SshdFixture>(
        test::SshdOptions{.sessionHome = tmux_->home(), .tmuxTmpDir = tmux_->tmuxTmpDir()});
    connection_ = std::make_shared<HostConnection>(
        std::make_shared<ChannelNotifier>(ConnectionChannel::lan),
        std::make_shared<SshSessionConnector>(HostKeyFiles{keys_.path() / "user_known_hosts", keys_.path() / "known_hosts"}),
        nullptr, sshd_->hostConfig(), nullptr, sshd_->privateKey());
    connection_->start();
  }
  void onThisComputer() {
    tmux_ = std::make_unique<test::TmuxFixture>(test::TmuxFixtureOptions{.exportToProcess = true});
    // The login environment is shared by the whole process, so it is dropped after the new fixture
    // exists and before the connection starts.
    LocalLoginEnvironment::shared().forget();
    HostConfig self;
    self.id = "this-computer";
    connection_ = std::make_shared<HostConnection>(std::make_shared<ChannelNotifier>(ConnectionChannel::lan),
                                                   std::make_shared<LocalPtyConnector>(), nullptr, self, nullptr, "");
    connection_->start();
  }
  // The controller attaches once the window has given the screen its size.
  void attach(const std::string& session) { run(attachShellCommand(tmux_->home().string(), session)); }
  // model_ is taken before the unique_ptr moves into the controller and is only borrowed from then
  // on: it must not be used once controller_ is reset. The colours are handed over before start(),
  // so they are in place when a program first asks.
  void run(const std::string& command, int width = 800) {
    auto model = std::make_unique<ui::VteTerminalModel>();
    model_ = model.get();
    controller_ = std::make_shared<TerminalSessionController>(command, connection_, true, std::move(model));
    colors_ = std::make_shared<TerminalSurfaceColors>();
    colors_->publish(0xFF1B1B1F, 0xFFFAF8FF);
    controller_->setSurfaceColors(colors_);
    controller_->start();
    window_ = std::make_unique<Gtk::Window>();
    window_->set_default_size(width, 420);
    window_->add(model_->view());
    window_->show_all();
    ASSERT_TRUE(waitReal([&] { return controller_->status().value() == TabStatus::attached; }));
  }
  bool waitReal(const std::function<bool()>& done, std::chrono::milliseconds limit = std::chrono::seconds(20)) {
    return pumpUntil(done, limit);
  }
  // The last viewHeight rows, without the scrollback: with 100 lines and a view of 24, the rows
  // from 76 on.
  std::vector<TerminalRowSnapshot> screen() const {
    return model_->rows(model_->lineCount() - model_->viewHeight(), model_->viewHeight());
  }
  // Looks at one row at a time, so text that wraps into the next row is not found.
  bool screenHolds(const std::u32string& text) const {
    const auto rows = screen();
    return std::any_of(rows.begin(), rows.end(),
                       [&](const TerminalRowSnapshot& row) { return textOf(row).find(text) != std::u32string::npos; });
  }
  // The screen as text, for a failure's message.
  std::string dump() const {
    std::string text;
    for (const auto& row : screen()) {
      for (char32_t c : textOf(row)) {
        // g_unichar_to_utf8 writes at most 6 bytes and no terminator; the zeroed buffer supplies
        // it.
        char utf8[8] = {};
        g_unichar_to_utf8(static_cast<gunichar>(c), utf8);
        text += utf8;
      }
      text += row.softWrapped ? "\\\n" : "\n";
    }
    return text;
  }
  // 0 until the attach has made the session.
  int windowWidth(const std::string& session) const {
    // The "=" makes tmux match the session name exactly instead of by prefix, and the colon ends
    // the session part of the target.
    const auto shown = tmux_->tmux({"display-message", "-p", "-t", "=" + session + ":", "#{window_width}"});
    return shown.exitCode == 0 ? std::atoi(shown.output.c_str()) : 0;
  }

  test::LogCapture quiet_;
  test::TempDir keys_;
  std::unique_ptr<test::TmuxFixture> tmux_;
  std::unique_ptr<test::SshdFixture> sshd_;
  std::shared_ptr<HostConnection> connection_;
  std::shared_ptr<TerminalSurfaceColors> colors_;
  std::shared_ptr<TerminalSessionController> controller_;
  ui::VteTerminalModel* model_ = nullptr;
  std::unique_ptr<Gtk::Window> window_;
};

TEST_F(TerminalSessionVteTest, over_ssh_the_pane_has_the_views_size_and_its_cells_read_back) {
  overSsh();
  if (IsSkipped()) return;
  attach("vc-cells");
  ASSERT_TRUE(waitReal([&] { return windowWidth("vc-cells") == model_->viewWidth(); }))
      << "the pane follows the view, " << model_->viewWidth() << " columns";
  // 80 columns is the usual default of a terminal, so a view of that width could not show that its
  // size was carried over.
  EXPECT_NE(model_->viewWidth(), 80);

  const int columns = model_->viewWidth();
  // The octal escapes keep the character itself out of the echoed command line, so only printf's
  // output can match. That output takes 2 + 5 + columns + 7 columns, 14 more than a row holds: it
  // wraps, and the next row begins with w's.
  controller_->write("printf '\\344\\270\\255wide %s\\n' \"$(printf '%*s' " + std::to_string(columns + 7) +
                     " '' | tr ' ' w)\"\r");
  ASSERT_TRUE(waitReal([&] { return screenHolds(U"\u4e2dwide w"); })) << dump();
  const auto rows = screen();
  // rfind at position 0 is a prefix test: the checks on cells[0] and cells[1] need the wide
  // character at the row's start.
  const auto row = std::find_if(rows.begin(), rows.end(),
                                [](const auto& r) { return textOf(r).rfind(U"\u4e2dwide", 0) == 0; });
  ASSERT_NE(row, rows.end());
  ASSERT_GE(row->cells.size(), 2u);
  EXPECT_EQ(row->cells[0].codePoint, U'\u4e2d');
  EXPECT_EQ(row->cells[0].width, 2) << "a CJK character takes two columns";
  EXPECT_EQ(row->cells[1].width, 0);
  EXPECT_TRUE(row->softWrapped) << "the long line goes on in the next row";
  ASSERT_NE(row + 1, rows.end());
  EXPECT_EQ(textOf(*(row + 1)).substr(0, 3), U"www");

  window_->resize(1100, 420);
  // The view has to grow first. Until it does, tmux and the view still agree on the old width, and
  // the next wait would pass at once.
  ASSERT_TRUE(waitReal([&] { return model_->viewWidth() > columns; }));
  ASSERT_TRUE(waitReal([&] { return windowWidth("vc-cells") == model_->viewWidth(); }))
      << "resizing the window resizes the remote pane";
}

TEST_F(TerminalSessionVteTest, on_this_computer_the_agent_draws_its_box) {
  onThisComputer();
  tmux_->newSession("vc-agent", test::fakeAgentBinary().string());
  attach("vc-agent");
  ASSERT_TRUE(waitReal([&] { return screenHolds(U"Fake agent ready"); })) << dump();
  EXPECT_TRUE(screenHolds(U"\u256d")) << "the box's corner";
  EXPECT_TRUE(screenHolds(U"\u2502 \u276f")) << "the prompt line inside it";
  ASSERT_TRUE(waitReal([&] { return windowWidth("vc-agent") == model_->viewWidth(); }));

  // Calls the model's output callback directly, so the text goes the way typed input goes, without
  // key events.
  model_->onOutput("typed in");
  ASSERT_TRUE(waitReal([&] { return screenHolds(U"\u276f typed in"); })) << "what the terminal sends reaches the agent";
}

// tmux 3.3a (Debian 12's, and the one copied to hosts) neither answers a
// pane's colour query nor passes it on, so the program here runs in the
// tab's pseudo-terminal itself: its query reaches the controller, and the
// answer is the surface's, not the emulator's.
TEST_F(TerminalSessionVteTest, a_program_asking_for_the_background_gets_the_surfaces) {
  overSsh();
  if (IsSkipped()) return;
  const auto answer = tmux_->home() / "osc11";
  // Raw mode lets the reply be read without a newline and keeps it from being echoed. Reading ends
  // at BEL, at ESC backslash, or after 2 seconds of silence, so a missing answer gives an empty
  // file instead of a hang. The sleep keeps the command running after python has written the file.
  const std::string program =
      "/usr/bin/python3 -c 'import os,sys,tty,time,select\n"
      "tty.setraw(0)\n"
      "os.write(1,b\"\\033]11;?\\007\")\n"
      "r=b\"\"\n"
      "while select.select([0],[],[],2)[0]:\n"
      "  r+=os.read(0,256)\n"
      "  if r.endswith(b\"\\007\") or r.endswith(b\"\\033\\\\\"): break\n"
      "open(sys.argv[1],\"wb\").write(r)' " +
      answer.string() + "; sleep 30";
  run(program);
  ASSERT_TRUE(waitReal([&] { return std::filesystem::exists(answer); }));
  std::ifstream in(answer, std::ios::binary);
  // The extra parentheses keep this from being parsed as a function declaration.
  const std::string reply((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  // On a light surface the answer is the surface darkened by 5 %.
  EXPECT_EQ(reply, "\x1b]11;" + xtermRgbSpec(reportedTerminalBackground(0xFFFAF8FF)) + "\x07");
}

}  // namespace
}  // namespace vessa
