/*
 * Follows the connection banner through the states of a real session controller and host
 * connection, and checks its words, its accessible role and what a tap does. A test first picks a
 * connection, or none, then opens a tab, which builds the banner and starts the session, and last
 * starts the connection, so that trouble arrives as a change. The connector's answer decides how
 * an attempt ends, while local commands give sessions that really attach and end. Statuses are
 * recorded in seen_, which lets a test tell a new attach from a status that never moved.
 */
#include "ui/terminal_attach/terminal_conn_banner.h"

#include <gtest/gtest.h>

#include <chrono>
#include <fstream>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "core/io/shell_quote.h"
#include "services/connection/host_connection.h"
#include "services/local_host/local_pty_connector.h"
#include "state/terminal/open_tabs.h"
#include "state/terminal/terminal_session_controller.h"
#include "support/log_capture.h"
#include "support/temp_dir.h"
#include "ui/gtk_test.h"
#include "ui/kit/pulse/pulse_spinner.h"
#include "attach_views.h"
#include "../../state/connection/connection_fixture.h"

namespace vessa {
namespace {

using std::chrono::seconds;

// A file that does not exist gives 0, as the first getline fails at once; here that means the
// command never ran.
int linesIn(const std::filesystem::path& file) {
  std::ifstream in(file);
  int lines = 0;
  for (std::string line; std::getline(in, line);) ++lines;
  return lines;
}

// The banner of one tab whose session and host connection are real: a
// connection to a host that the test's connector links, refuses or leaves
// hanging, or to this computer, where attach commands run in a local
// pseudo-terminal. The banner is built before the tab is driven, so each
// state it shows came to it as a change.
class TerminalConnBannerViewTest : public test::GtkTest {
 protected:
  void TearDown() override { closeTab(); }

  // Closes the window and ends the session, the connection and any attempt
  // still hanging.
  void closeTab() {
    // The listener goes first, so that statuses set while everything is being disposed are not
    // recorded in seen_.
    statuses_ = {};
    banner_.reset();
    window_.reset();
    if (controller_) controller_->dispose();
    if (connection_) connection_->dispose();
    // An attempt left hanging by the connector is let go only after the connection is disposed,
    // and the loop then runs until nothing of it is left for the next case.
    connector_->release();
    runUntilIdle();
  }

  // Only creates the connection; connection_->start() makes the first attempt. It replaces
  // connection_ without disposing it, so closeTab comes before a second call.
  void connectThroughTestLinks(test::TestConnector::Answer answer) {
    connector_->answer = answer;
    connection_ = std::make_shared<HostConnection>(
        std::make_shared<ChannelNotifier>(ConnectionChannel::lan), connector_, nullptr,
        HostConfig{.id = "box", .name = "box", .address = "192.168.1.20", .username = "root"}, nullptr, "secret");
  }
  void connectToThisComputer() {
    connection_ = std::make_shared<HostConnection>(
        std::make_shared<ChannelNotifier>(ConnectionChannel::thisMac), std::make_shared<LocalPtyConnector>(), nullptr,
        HostConfig{.id = "local", .name = "This computer", .transport = HostTransport::local}, nullptr, "");
  }
  // The tab and its banner in a window; the session starts, the connection
  // does not.
  void openTab(std::optional<std::string> attachCommand, bool attachImmediately = true) {
    // Takes connection_ as it stands, so a connect function is called before this, or not at all
    // for a tab whose connection is still to come.
    controller_ = std::make_shared<TerminalSessionController>(std::move(attachCommand), connection_, attachImmediately);
    auto tab = std::make_shared<OpenTab>();
    tab->id = "box/build";
    tab->hostId = connection_ ? connection_->config().id : "box";
    tab->title = "build";
    tab->controller = controller_;
    tab_ = tab;
    window_ = std::make_unique<test::AttachViewWindow>(AppTheme::light(defaultThemeSeed));
    banner_ = std::make_unique<ui::TerminalConnBanner>(L10nContext(), window_->theme(), tab_);
    window_->show(*banner_);
    controller_->start();
    // Listens only after start, so a status that start sets at once is not in seen_. The list is
    // not emptied between tabs; tests that depend on what follows a tap clear it themselves.
    statuses_ = controller_->status().addListener([this] { seen_.push_back(controller_->status().value()); });
  }
  // Needs a connection. The long limit leaves room for the state of having given up, which is
  // reached only after a series of refused attempts.
  bool reaches(ConnPhase phase) {
    return runUntil([&] { return connection_->currentState().phase == phase; }, std::chrono::hours(1));
  }
  bool shows(const std::function<bool()>& done) { return pumpUntil(done, std::chrono::seconds(10)); }
  // A box that is mapped but not laid out yet can have a tiny allocation, so a real height is
  // asked for too.
  bool boxShown() { return banner_->box().get_mapped() && banner_->box().get_allocated_height() > 8; }
  std::string boxName() { return banner_->box().get_accessible()->get_name(); }
  Atk::Role boxRole() { return banner_->box().get_accessible()->get_role(); }

  test::LogCapture quiet_;
  std::shared_ptr<test::TestConnector> connector_ = std::make_shared<test::TestConnector>();
  std::shared_ptr<HostConnection> connection_;
  std::shared_ptr<TerminalSessionController> controller_;
  std::shared_ptr<const OpenTab> tab_;
  std::unique_ptr<test::AttachViewWindow> window_;
  std::unique_ptr<ui::TerminalConnBanner> banner_;
  std::vector<TabStatus> seen_;
  ListenerRegistration statuses_;
};

TEST_F(TerminalConnBannerViewTest, a_connection_in_trouble_says_so_and_a_tap_retries_it_now) {
  struct Case {
    const char* name;
    ConnPhase phase;
    // The words as the connection's state stands when shown.
    std::function<std::string(const ConnState&)> text;
  };
  const std::vector<Case> cases = {
      {"waiting to reconnect", ConnPhase::reconnecting,
       [](const ConnState& state) {
         // The cast cuts off the fraction: with the reason "refused" and 4.6 seconds left, the
         // banner is expected to say "Disconnected (refused) — retrying in 4 seconds."
         const auto whole = std::chrono::duration_cast<seconds>(state.nextRetryIn.value_or(Duration(0))).count();
         return "Disconnected (" + state.reason.value_or("") + ") — retrying in " + std::to_string(whole) +
                " seconds. Select to retry now.";
       }},
      {"given up", ConnPhase::gaveUp, [](const ConnState&) { return std::string("Reconnection stopped. Try again."); }},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // A new connector for each case starts with an empty list of calls and none of the previous
    // answer.
    connector_ = std::make_shared<test::TestConnector>();
    connectThroughTestLinks(test::TestConnector::Answer::refuse);
    openTab("tmux attach -t =build");
    connection_->start();
    ASSERT_TRUE(reaches(c.phase));
    ASSERT_TRUE(shows([&] { return boxShown(); }));
    ASSERT_TRUE(connection_->currentState().reason.has_value()) << "the refusal is the reason";
    // Both sides are read without running the loop in between, so they see the same time left.
    EXPECT_EQ(boxName(), c.text(connection_->currentState()));
    EXPECT_EQ(banner_->box().text(), boxName());
    // As a tap does something here, assistive technology is told of a button and the keyboard can
    // reach it.
    EXPECT_EQ(boxRole(), Atk::ROLE_PUSH_BUTTON);
    EXPECT_TRUE(banner_->box().get_can_focus());
    EXPECT_EQ(banner_->progressLine(), nullptr);

    const auto attempts = connector_->calls.size();
    tapWidget(banner_->box());
    ASSERT_TRUE(shows([&] { return connector_->calls.size() > attempts; })) << "the tap tried again at once";
    // A retry by the timer would add a call as well; the source shows that this one came from the
    // tap.
    EXPECT_EQ(connector_->calls.back().source, "user");
    closeTab();
  }
}

TEST_F(TerminalConnBannerViewTest, a_session_in_trouble_says_so_and_a_tap_attaches_it_again) {
  test::TempDir runs;
  // The command of the ended session adds a line to this file on every run, so its length counts
  // the attaches.
  const auto ran = runs / "attached";
  struct Case {
    const char* name;
    std::function<void()> open;
    std::function<std::string()> text;
    // Where the attach started by the tap ends.
    TabStatus after;
  };
  const std::vector<Case> cases = {
      // The test's link offers no terminal: every attach fails.
      {"failed",
       [this] {
         // The link is made, so the connection itself is fine and the failure belongs to the
         // session.
         connectThroughTestLinks(test::TestConnector::Answer::link);
         openTab("tmux attach -t =build");
       },
       [this] { return "Terminal unavailable: " + controller_->error().value().value_or("(none)") + ". Try again."; },
       TabStatus::failed},
      {"ended",
       [this, &ran] {
         connectToThisComputer();
         // echo exits at once, which ends the session. The path is quoted because the command goes
         // through a shell.
         openTab("echo attached >> " + shellQuote(ran.string()));
       },
       [] { return std::string("Session ended. Reattach."); }, TabStatus::ended},
      // Its attach slot was given up: it waits until chosen again.
      {"waiting",
       [this] {
         connectToThisComputer();
         // Told not to attach by itself, the session waits although the connection is up. cat
         // keeps running, so after the tap it stays attached.
         openTab("cat", false);
       },
       [] { return std::string("Waiting for terminal. Select to retry."); }, TabStatus::attached},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    c.open();
    connection_->start();
    ASSERT_TRUE(shows([&] { return boxShown(); }));
    EXPECT_EQ(boxName(), c.text());
    EXPECT_EQ(boxRole(), Atk::ROLE_PUSH_BUTTON);
    EXPECT_EQ(banner_->progressLine(), nullptr);

    // A failed or ended session comes back to the status it had before the tap, so the last status
    // alone proves nothing. From an empty list, attaching has to appear first and the expected
    // status has to be the latest; finding attaching also guarantees that back() has an element.
    seen_.clear();
    tapWidget(banner_->box());
    ASSERT_TRUE(shows([&] {
      return std::ranges::find(seen_, TabStatus::attaching) != seen_.end() && seen_.back() == c.after;
    })) << "the tap attached the session again";
    closeTab();
  }
  // One line from opening the tab and one from the tap.
  EXPECT_EQ(linesIn(ran), 2) << "the ended session's command ran again";
}

TEST_F(TerminalConnBannerViewTest, on_the_way_it_pulses_and_once_attached_it_takes_no_space) {
  // A connector that does not answer keeps the connection in its connecting phase for as long as
  // the checks take.
  connectThroughTestLinks(test::TestConnector::Answer::hang);
  openTab("tmux attach -t =build");
  connection_->start();
  ASSERT_TRUE(reaches(ConnPhase::connecting));
  ASSERT_TRUE(shows([&] {
    return banner_->progressLine() != nullptr && banner_->progressLine()->get_mapped() &&
           banner_->progressLine()->get_allocated_height() == 2;
  })) << "a line 2 high";
  EXPECT_FALSE(banner_->box().get_visible());
  closeTab();

  connectToThisComputer();
  openTab("cat");
  connection_->start();
  ASSERT_TRUE(shows([&] { return controller_->status().value() == TabStatus::attached; }));
  // The banner as a whole is hidden, not just its contents, so the terminal gets its space.
  ASSERT_TRUE(shows([&] { return !banner_->get_visible(); }));
  EXPECT_EQ(banner_->progressLine(), nullptr);
  EXPECT_NE(std::ranges::find(seen_, TabStatus::attaching), seen_.end());
  closeTab();

  // An agent tab without an attach command shows its placeholder instead.
  connectToThisComputer();
  openTab(std::nullopt);
  connection_->start();
  ASSERT_TRUE(reaches(ConnPhase::connected));
  // Runs the loop for 100 ms with a condition that is never true, giving a banner that should stay
  // away time to show up.
  pumpUntil([] { return false; }, std::chrono::milliseconds(100));
  EXPECT_EQ(controller_->status().value(), TabStatus::waiting);
  EXPECT_FALSE(banner_->get_visible());
}

// No connection is made before openTab, so the controller has none. The wait shows as a progress
// line, and a failure shows words but no way to retry, as there is nothing to retry with.
TEST_F(TerminalConnBannerViewTest, before_its_connection_only_a_failure_has_words_and_they_offer_nothing) {
  openTab("tmux attach -t =build");
  ASSERT_TRUE(shows([&] { return banner_->progressLine() != nullptr && banner_->progressLine()->get_mapped(); }));

  // The line break has to come out as a space and the tags as plain characters, which shows that
  // the message is not parsed as markup.
  controller_->failConnection("Host key\nmismatch for <b>box</b>");
  ASSERT_TRUE(shows([&] { return boxShown(); }));
  EXPECT_EQ(banner_->progressLine(), nullptr);
  EXPECT_EQ(boxName(), "Terminal unavailable: Host key mismatch for <b>box</b>") << "one line, never markup";
  // A label that takes no focus, unlike the button shown when a tap can retry.
  EXPECT_EQ(boxRole(), Atk::ROLE_LABEL);
  EXPECT_FALSE(banner_->box().get_can_focus());
  seen_.clear();
  tapWidget(banner_->box());
  pumpUntil([] { return false; }, std::chrono::milliseconds(100));
  EXPECT_TRUE(seen_.empty()) << "the tap did nothing";
  EXPECT_EQ(controller_->status().value(), TabStatus::failed);
}

TEST_F(TerminalConnBannerViewTest, each_new_wait_pulses_for_20_seconds_again) {
  openTab("tmux attach -t =build");
  ASSERT_TRUE(shows([&] { return banner_->progressLine() != nullptr; }));
  // Exactly 20 seconds stop the pulse; the line itself stays.
  advance(seconds(20));
  EXPECT_TRUE(banner_->progressLine()->stalled()) << "a wait that goes on stops pulsing";

  // The failure takes the place of the progress line and so ends the first wait. The wait that
  // follows has to count its 20 seconds from zero.
  controller_->failConnection("Host unreachable");
  ASSERT_TRUE(shows([&] { return boxShown(); }));
  // The connection comes after all; the banner follows it from then on.
  connectThroughTestLinks(test::TestConnector::Answer::hang);
  // The banner was built while the controller had no connection, so from here it has to pick up
  // the one bound later.
  controller_->bindConnection(connection_);
  connection_->start();
  ASSERT_TRUE(reaches(ConnPhase::connecting));
  ASSERT_TRUE(shows([&] { return banner_->progressLine() != nullptr && banner_->progressLine()->get_mapped(); }));
  EXPECT_FALSE(banner_->progressLine()->stalled());
  // 19 seconds into the second wait it still pulses, though both waits together are far beyond 20.
  advance(seconds(19));
  EXPECT_FALSE(banner_->progressLine()->stalled());

  // The answer is changed before the release, so the attempt that was hanging ends as a refusal
  // and the connection goes on to reconnecting.
  connector_->answer = test::TestConnector::Answer::refuse;
  connector_->release();
  ASSERT_TRUE(reaches(ConnPhase::reconnecting));
  ASSERT_TRUE(shows([&] { return boxShown(); })) << "the connection's trouble reached the banner";
  // Only the beginning is compared, since the reason and the countdown after it vary.
  EXPECT_EQ(boxName().rfind("Disconnected (", 0), 0u) << boxName();
}

}  // namespace
}  // namespace vessa
