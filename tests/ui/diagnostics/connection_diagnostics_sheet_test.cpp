#include "ui/diagnostics/connection_diagnostics_sheet.h"

#include <gtkmm/clipboard.h>
#include <gtkmm/switch.h>

#include <algorithm>
#include <filesystem>
#include <string>
#include <utility>
#include <vector>

#include "services/ssh/ssh_handle.h"
#include "state/chat/chat_data_route.h"
#include "state/diagnostics/connection_diagnostics_provider.h"
#include "support/clipboard_lock.h"
#include "support/temp_dir.h"
#include "ui/diagnostics/connectivity_guide.h"
#include "../frame/frame_overlay_fixture.h"

namespace vessa {
namespace {

using Stage = ConnectionDiagnosticStage;
using Result = ConnectionDiagnosticResult;

// The sheet over the window's overlay, reading the container's own log.
class ConnectionDiagnosticsSheetTest : public test::FrameOverlayFixture {
 protected:
  ConnectionDiagnostics& log() { return *container_->read(connectionDiagnosticsLogProvider); }

  template <class T = Gtk::Widget>
  T* named(const std::string& name) {
    for (auto* widget : descendants<T>(overlay_->topPanel())) {
      if (widget->get_name() == name) return widget;
    }
    return nullptr;
  }
  // The texts of the shown labels under the widget of that name, as read:
  // line by line from the top, each line from the left.
  std::vector<std::string> shownTextsOf(const std::string& name) {
    Gtk::Widget* root = named(name);
    std::vector<std::pair<std::pair<int, int>, std::string>> found;
    for (auto* label : descendants<Gtk::Label>(root)) {
      if (!label->get_visible() || label->get_text().empty()) continue;
      int x = 0, y = 0;
      label->translate_coordinates(*root, 0, 0, x, y);
      found.push_back({{y, x}, label->get_text()});
    }
    std::sort(found.begin(), found.end());
    std::vector<std::string> texts;
    for (auto& [place, text] : found) texts.push_back(std::move(text));
    return texts;
  }
  // The rows of the sheet from the top, each its shown lines joined by " | ".
  std::vector<std::string> rows() {
    std::vector<std::string> shown;
    for (std::size_t i = 0; named("connection-diagnostics-row-" + std::to_string(i)) != nullptr; ++i) {
      std::string row;
      for (const auto& text : shownTextsOf("connection-diagnostics-row-" + std::to_string(i))) {
        row += (row.empty() ? "" : " | ") + text;
      }
      shown.push_back(row);
    }
    return shown;
  }
  bool visible(const std::string& name) {
    auto* widget = named(name);
    return widget != nullptr && widget->get_is_drawable();
  }
};

TEST_F(ConnectionDiagnosticsSheetTest, an_empty_log_says_so_cannot_be_copied_and_the_first_event_shows_at_once) {
  auto shown = ui::showConnectionDiagnosticsSheet(*context_).start();
  ASSERT_TRUE(panelShown());
  EXPECT_TRUE(says("Connection diagnostics"));
  EXPECT_TRUE(says("Recent connection attempts made from this device. Addresses and host names are never recorded."));
  EXPECT_TRUE(visible("connection-diagnostics-empty"));
  EXPECT_TRUE(says("No connection attempts recorded yet."));
  auto* copy = named<Gtk::Button>("connection-diagnostics-copy");
  ASSERT_NE(copy, nullptr);
  EXPECT_FALSE(copy->get_sensitive());
  EXPECT_FALSE(visible("connection-diagnostics-data-route")) << "the data route experiment is not this account's";
  EXPECT_FALSE(visible("connection-diagnostics-relay")) << "no relay hop in use";
  EXPECT_TRUE(rows().empty());

  log().record("7c41d2e0-aa", Result::selected, Stage::start);
  ASSERT_TRUE(pumpUntil([&] {
    auto* row = named("connection-diagnostics-row-0");
    return row != nullptr && row->get_allocated_width() > 1;
  }));
  EXPECT_EQ(rows(), std::vector<std::string>{"just now | start  selected | host=7c41d2e0"});
  EXPECT_FALSE(visible("connection-diagnostics-empty"));
  EXPECT_TRUE(copy->get_sensitive());
  overlay_->closeTop();
  ASSERT_TRUE(closed());
  ASSERT_TRUE(pumpUntil([&] { return shown.isCompleted(); }));
}

TEST_F(ConnectionDiagnosticsSheetTest, rows_read_newest_first_and_the_copy_puts_the_whole_log_oldest_first) {
  const test::ClipboardLock clipboardLock;
  DiagnosticRecord dial;
  dial.candidates = {ConnectionDiagnosticCandidate{"lan", "ssh", "presence_lan", 22},
                     ConnectionDiagnosticCandidate{"tailscale", "ssh", "manual_device", 2222}};
  log().record("7c41d2e0-aa", Result::selected, Stage::dial, dial);
  advance(seconds(125));
  log().record("7c41d2e0-aa", Result::succeeded, Stage::probeOk, {.duration = milliseconds(412)});
  advance(seconds(30));
  log().record("0b9e55f1-bb", Result::failed, Stage::died,
               {.error = std::make_exception_ptr(SshSocketError("Connection reset by peer"))});

  auto shown = ui::showConnectionDiagnosticsSheet(*context_).start();
  ASSERT_TRUE(panelShown());
  EXPECT_EQ(rows(), (std::vector<std::string>{
                        "just now | died  failed | host=0b9e55f1  error=SSHSocketError",
                        "30s ago | probeOk  succeeded | host=7c41d2e0  duration_ms=412",
                        "2m ago | dial  selected | host=7c41d2e0 | "
                        "candidates=lan/ssh/presence_lan:22, tailscale/ssh/manual_device:2222",
                    }));
  EXPECT_TRUE(visible("connection-diagnostics-candidates-2"));
  EXPECT_FALSE(visible("connection-diagnostics-candidates-0")) << "no third line without candidates";

  auto* copy = named<Gtk::Button>("connection-diagnostics-copy");
  ASSERT_TRUE(copy != nullptr && copy->get_sensitive());
  copy->clicked();
  const std::string copied = Gtk::Clipboard::get()->wait_for_text();
  EXPECT_EQ(copied, log().exportText());
  EXPECT_LT(copied.find("stage=dial"), copied.find("stage=probe_ok"));
  EXPECT_LT(copied.find("stage=probe_ok"), copied.find("stage=died"));
  ASSERT_NE(bar(), nullptr);
  EXPECT_EQ(bar()->message, "Connection diagnostics copied");
  EXPECT_EQ(bar()->kind, SnackBarKind::success);
  overlay_->closeTop();
  ASSERT_TRUE(closed());
}

// Signed in as the account the chat data route experiment names, with this
// installation's device row asking for the route, as an operator sets it.
class ChatDataRouteSwitchTest : public ConnectionDiagnosticsSheetTest {
 protected:
  std::vector<ProviderOverride> extraOverrides() override {
    return {experimentAccountIdProvider.overrideWithValue(std::make_shared<const std::string>("user-1"))};
  }
  void SetUp() override {
    ConnectionDiagnosticsSheetTest::SetUp();
    if (IsSkipped()) return;
    signIn();
    const Json row{{"user_id", "user-1"},         {"installation_id", installationId()},
                   {"name", "desk"},              {"platform", "linux"},
                   {"data_route", "postgres"},    {"data_route_min_build", 261},
                   {"created_at", "2026-12-01T00:00:00Z"}};
    run(database().reconcileDevices({installationId()}, {row}, false));
    watched(deviceDataRouteProvider);
    ASSERT_TRUE(runUntil([&] { return *container_->read(chatPostgresAllowedProvider); }, seconds(5)));
  }
};

TEST_F(ChatDataRouteSwitchTest, the_switch_shows_for_the_experiment_account_and_its_choice_is_kept) {
  auto shown = ui::showConnectionDiagnosticsSheet(*context_).start();
  ASSERT_TRUE(panelShown());
  ASSERT_TRUE(pumpUntil([&] { return visible("connection-diagnostics-data-route"); }));
  auto* toggle = named<Gtk::Switch>("connection-diagnostics-data-route-switch");
  ASSERT_NE(toggle, nullptr);
  ASSERT_TRUE(pumpUntil([&] { return toggle->get_sensitive(); })) << "once this device's choice is read";
  EXPECT_FALSE(toggle->get_active());
  EXPECT_TRUE(says("Data route: Current"));
  EXPECT_TRUE(says("Device-local experiment for supported data only. Chat reads use PostgreSQL; sending still uses "
                   "Host commands. Missing data or errors do not fall back."));
  EXPECT_TRUE(visible("connection-diagnostics-empty")) << "the empty text follows the switch";

  toggle->set_active(true);
  ASSERT_TRUE(runUntil([&] { return *container_->read(chatPostgresEnabledProvider); }, seconds(5)));
  ASSERT_TRUE(pumpUntil([&] { return says("Data route: PostgreSQL"); }));
  overlay_->closeTop();
  ASSERT_TRUE(closed());

  auto again = ui::showConnectionDiagnosticsSheet(*context_).start();
  ASSERT_TRUE(panelShown());
  toggle = named<Gtk::Switch>("connection-diagnostics-data-route-switch");
  ASSERT_TRUE(pumpUntil([&] { return toggle->get_sensitive(); }));
  EXPECT_TRUE(toggle->get_active()) << "the choice was stored";
  toggle->set_active(false);
  ASSERT_TRUE(runUntil([&] { return !*container_->read(chatPostgresEnabledProvider); }, seconds(5)));
  ASSERT_TRUE(pumpUntil([&] { return says("Data route: Current"); }));
  EXPECT_EQ(bar(), nullptr) << "saved without a complaint";
  overlay_->closeTop();
  ASSERT_TRUE(closed());
}

// The same account, with this device's preferences in a file the test can
// make unwritable.
class ChatDataRouteSaveFailureTest : public ChatDataRouteSwitchTest {
 protected:
  std::vector<ProviderOverride> extraOverrides() override {
    auto overrides = ChatDataRouteSwitchTest::extraOverrides();
    overrides.push_back(
        preferenceStoreProvider.overrideWithValue(std::make_shared<JsonFilePreferenceStore>(preferences())));
    return overrides;
  }
  std::filesystem::path preferences() const { return preferencesDir_.path() / "preferences.json"; }
  test::TempDir preferencesDir_;
};

TEST_F(ChatDataRouteSaveFailureTest, a_choice_that_cannot_be_stored_says_so_and_the_switch_goes_back) {
  auto shown = ui::showConnectionDiagnosticsSheet(*context_).start();
  ASSERT_TRUE(panelShown());
  auto* toggle = named<Gtk::Switch>("connection-diagnostics-data-route-switch");
  ASSERT_NE(toggle, nullptr);
  ASSERT_TRUE(pumpUntil([&] { return toggle->get_sensitive(); }));
  // A folder where the file would go: no write succeeds, not even as root.
  std::filesystem::remove(preferences());
  std::filesystem::create_directories(preferences() / "blocker");

  toggle->set_active(true);
  ASSERT_TRUE(pumpUntil([&] { return bar() != nullptr; }));
  EXPECT_EQ(bar()->message, "Could not save the local data route");
  EXPECT_EQ(bar()->kind, SnackBarKind::error);
  ASSERT_TRUE(pumpUntil([&] { return !toggle->get_active(); })) << "the switch shows what is stored";
  EXPECT_FALSE(*container_->read(chatPostgresEnabledProvider));
  EXPECT_TRUE(says("Data route: Current"));
  overlay_->closeTop();
  ASSERT_TRUE(closed());
}

class HowItWorksDialogTest : public test::FrameOverlayFixture {};

TEST_F(HowItWorksDialogTest, the_details_start_hidden_each_time_and_got_it_closes) {
  const std::string keys = "Your keys stay on your devices. The relay carries encrypted data and can't sign in to "
                           "your computer.";
  for (int opening = 0; opening < 2; ++opening) {
    SCOPED_TRACE(opening);
    auto shown = ui::showHowItWorksDialog(*context_).start();
    ASSERT_TRUE(panelShown());
    EXPECT_TRUE(says("How connections work"));
    EXPECT_TRUE(says("Direct connection"));
    EXPECT_TRUE(says("Same Wi-Fi, LAN, or a shared VPN — used whenever both devices can reach each other."));
    EXPECT_TRUE(says("Vessa Relay"));
    auto* body = descendants<ui::HowItWorksBody>(overlay_->topPanel()).at(0);
    auto isShown = [&](const std::string& text) {
      for (auto* label : descendants<Gtk::Label>(body)) {
        if (label->get_text() == text) return label->get_is_drawable();
      }
      return false;
    };
    ASSERT_TRUE(pumpUntil([&] { return isShown("Direct connection"); }));
    EXPECT_FALSE(isShown(keys));
    ASSERT_TRUE(press("Details"));
    ASSERT_TRUE(pumpUntil([&] { return isShown(keys); }));
    EXPECT_TRUE(isShown("To add a computer, sign in to Vessa Link on it. Approve it here from a trusted device."));
    ASSERT_TRUE(press("Got it"));
    ASSERT_TRUE(closed());
    ASSERT_TRUE(pumpUntil([&] { return shown.isCompleted(); }));
  }
}

}  // namespace
}  // namespace vessa
