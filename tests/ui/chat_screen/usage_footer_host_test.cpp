/*
 * Shows a usage footer for a chat on a private sshd host and checks its screen entry, from the
 * first probe of the host to the tooltip, the tap and a later grant. Each test registers a host,
 * may put a fake broker script into that host's home, shows the footer in a window and pumps until
 * the probe's result arrives. Hosts are added before the footer is shown, because the footer is
 * what starts the probe.
 */
#include "ui/chat_screen/usage_footer.h"

#include <gtest/gtest.h>
#include <gtkmm/button.h>
#include <gtkmm/window.h>

#include <filesystem>
#include <fstream>
#include <memory>
#include <string>

#include "../../state/agent_cli/sshd_hosts_fixture.h"
#include "domain/chat/chat_models.h"
#include "state/launcher/launch_steps.h"
#include "state/virtual_display/host_screen_access_defaults.h"
#include "state/virtual_display/host_screen_access_status.h"
#include "ui/host_window_test.h"

namespace vessa {
namespace {

namespace fs = std::filesystem;

AppTheme lightTheme() { return AppTheme::light(0xFF4682B4); }

// The footer of a chat whose host is a private sshd: its screen entry
// waits for the host's first screen access probe, which nothing but the
// footer itself asks for.
class UsageFooterHostTest : public test::HostWindowTest<test::SshdHostsFixture> {
 protected:
  // The window and the footer in it go first, as the footer was built on the container that the
  // base fixture still has to take down.
  void TearDown() override {
    window_.reset();
    HostWindowTest::TearDown();
  }

  // The host's screen broker, reporting its screen recording permission.
  static void writeBroker(test::SshdFixture& sshd, bool screenRecording) {
    fs::create_directories(sshd.home() / ".vessalink/bin");
    const auto broker = sshd.home() / ".vessalink/bin/vessalink-host";
    std::ofstream(broker) << "#!/bin/sh\nprintf '%s\\n' '{\"enabled\":false,\"permissions\":{\"screenRecording\":"
                          << (screenRecording ? "true" : "false") << "}}'\n";
    // The stream above is a temporary and is closed at the end of its statement, so the script is
    // complete before it is made executable.
    fs::permissions(broker, fs::perms::owner_all);
  }

  static constexpr const char* kSessionId = "5e1d0c2a-4b7f-4e3a-9c21-7a0b8d6e5f41";

  // The footer is managed and belongs to the window, so the returned reference is valid until
  // window_ is reset or replaced. The same id serves as chat session and terminal session.
  ui::UsageFooter& showFooter(const std::string& hostId, std::function<void()> onScreen) {
    auto data = std::make_shared<ChatSessionData>();
    data->agent = AgentKind::claude;
    data->sessionId = kSessionId;
    data->model = "claude-sonnet-4-6";
    ui::UsageFooterInputs inputs;
    inputs.data = data;
    inputs.hostId = hostId;
    inputs.projectPath = "/w";
    inputs.terminalSessionId = data->sessionId;
    inputs.onScreen = std::move(onScreen);
    window_ = std::make_unique<Gtk::Window>();
    auto* footer = Gtk::make_managed<ui::UsageFooter>(*real_, lightTheme, L10nContext(), nullptr);
    footer->setInputs(std::move(inputs));
    window_->add(*footer);
    window_->show_all();
    return *footer;
  }
  // An entry that exists but is not mapped counts as missing, so tests wait for what a user could
  // really see and tap.
  Gtk::Button* screenEntry() {
    if (!window_) return nullptr;
    return test::HostWidgets::findWidget<Gtk::Button>(
        *window_, [](Gtk::Button& button) { return button.get_name() == "usage-footer-screen" && button.get_mapped(); });
  }

  std::unique_ptr<Gtk::Window> window_;
};

TEST_F(UsageFooterHostTest, the_screen_entry_shows_what_the_hosts_first_probe_said_and_opens_the_sheet) {
  struct Case {
    bool broker;
    bool screenRecording;
    const char* tooltip;
  };
  const Case cases[] = {
      {true, true, "This session can't see the screen. Select to change"},
      {true, false, "Vessa Link needs system permission. Select to change"},
  };
  // A new id for each case, "box-1" and then "box-2", keeps the second case from meeting a probe
  // result stored for the first.
  int host = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.tooltip + std::string(c.broker ? " with a broker" : " without a broker"));
    const std::string hostId = "box-" + std::to_string(++host);
    auto& sshd = addHost(hostId);
    if (c.broker) writeBroker(sshd, c.screenRecording);
    int opened = 0;
    auto& footer = showFooter(hostId, [&] { ++opened; });
    // The model entry is remembered before the wait for the screen entry. Finding the same pointer
    // afterwards shows that the late entry was added beside it and not by rebuilding the row.
    Gtk::Widget* model = nullptr;
    ASSERT_TRUE(pumpReal([&] {
      model = test::HostWidgets::findWidget<Gtk::Widget>(
          *window_, [](Gtk::Widget& widget) { return widget.get_name() == "usage-footer-model"; });
      return model != nullptr;
    }));
    ASSERT_TRUE(pumpReal([&] { return screenEntry() != nullptr; })) << "entries: " << ::testing::PrintToString(footer.entryTexts());
    EXPECT_EQ(test::HostWidgets::findWidget<Gtk::Widget>(
                  *window_, [](Gtk::Widget& widget) { return widget.get_name() == "usage-footer-model"; }),
              model)
        << "the entries that stay are the same widgets";
    EXPECT_EQ(screenEntry()->get_tooltip_text(), c.tooltip);
    test::HostWidgets::tapWidget(*screenEntry());
    EXPECT_TRUE(pumpReal([&] { return opened == 1; }));
    // The callback refers to this round's opened counter, so the footer has to go before the
    // counter leaves scope.
    window_.reset();
  }
}

TEST_F(UsageFooterHostTest, a_host_without_the_broker_shows_no_screen_entry) {
  addHost("bare");
  auto& footer = showFooter("bare", [] {});
  ASSERT_TRUE(pumpReal([&] {
    return test::HostWidgets::findWidget<Gtk::Widget>(
               *window_, [](Gtk::Widget& widget) { return widget.get_name() == "usage-footer-model"; }) != nullptr;
  }));
  // The probe runs once the host's link is up; the entry would follow it.
  std::optional<HostScreenAccessProbe> probe;
  // Waiting for a published probe is what gives the missing entry a meaning: before that it would
  // be absent on a host with a broker too.
  ASSERT_TRUE(pumpReal([&] {
    probe = publishedProbe(real_->read(hostScreenAccessStatusProvider("bare")));
    return probe.has_value();
  }));
  EXPECT_FALSE(probe->broker);
  pumpReal([] { return false; }, std::chrono::milliseconds(200));
  EXPECT_EQ(screenEntry(), nullptr) << "entries: " << ::testing::PrintToString(footer.entryTexts());
}

// The script reports "enabled":false throughout, so the changed tooltip cannot come from asking
// the broker again; it has to follow from the grant made by the launch.
TEST_F(UsageFooterHostTest, a_launch_granted_by_the_hosts_default_turns_the_pill_to_granted) {
  auto& sshd = addHost("box");
  writeBroker(sshd, true);
  auto& footer = showFooter("box", [] {});
  ASSERT_TRUE(pumpReal([&] { return screenEntry() != nullptr; })) << "entries: " << ::testing::PrintToString(footer.entryTexts());
  EXPECT_EQ(screenEntry()->get_tooltip_text(), "This session can't see the screen. Select to change");

  // The launch records the session's token, then grants it by the default.
  run(real_->read(hostScreenAccessDefaultsWriterProvider)->set("box", true));
  const auto token = newScreenAccessToken(*real_, "box", kSessionId);
  auto handle = handleOf("box");
  ASSERT_NE(handle, nullptr);
  bool launched = false;
  // The coroutine gets its values as parameters and not as captures: parameters are kept in its
  // frame, while captures would go with the temporary lambda. The flag is passed by reference and
  // read by the wait below.
  spawn(
      [](ProviderContainer& container, std::shared_ptr<SshHandle> link, std::string key, bool& done) -> Task<void> {
        co_await applyScreenAccessDefault(container, AgentKind::claude, std::move(link), "box", std::nullopt,
                                          kSessionId, std::move(key));
        done = true;
      }(*real_, handle, token, launched),
      "launch");
  ASSERT_TRUE(pumpReal([&] { return launched; }));
  // The grant is a file on the host named after the session's token, so it can be checked without
  // going through the footer.
  EXPECT_TRUE(fs::exists(sshd.home() / ".vessalink/run/broker-grants" / token));
  EXPECT_TRUE(pumpReal([&] {
    return screenEntry() && screenEntry()->get_tooltip_text() == "This session can see the screen. Select to change";
  })) << "the pill reads the grant the launch wrote, not the probe from before it";
}

}  // namespace
}  // namespace vessa
