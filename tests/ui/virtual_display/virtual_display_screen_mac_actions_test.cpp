#include <gtkmm/entry.h>
#include <gtkmm/window.h>

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "engine/messenger.h"
#include "engine/texture_registry.h"
#include "services/connection/account_machine_connector.h"
#include "services/connection/host_connection.h"
#include "services/local_host/local_pty_connector.h"
#include "state/app_core/app_messenger.h"
#include "state/app_core/app_textures.h"
#include "state/hosts/account_hosts_provider.h"
#include "state/virtual_display/display_mac_actions.h"
#include "ui/sheet_window.h"
#include "ui/virtual_display/virtual_display_screen.h"
#include "../frame/frame_overlay_fixture.h"

namespace vessa {
namespace {

AccountHost accountHost(std::string id, std::string platform) {
  AccountHost host;
  host.id = std::move(id);
  host.name = "Studio";
  host.platform = std::move(platform);
  host.canHost = true;
  host.setupState = Json{{"remote_login", true}, {"ssh_host_key_md5", std::string(32, 'a')}};
  return host;
}

// The screen of a host whose connection is never started, so that it shows
// "Disconnected from host", over the account's devices: a Mac that can be
// unlocked before boot and a Linux machine.
class VirtualDisplayScreenMacActionsTest : public test::FrameOverlayFixture {
 protected:
  std::vector<ProviderOverride> extraOverrides() override {
    return {appMessengerOverride(engine_.appMessenger()), appTexturesOverride(engine_.textures()),
            accountHostsProvider.overrideWith([](Ref) {
              return Stream<std::vector<AccountHost>>::fromValues(
                  {{accountHost("mac-1", "macos"), accountHost("linux-1", "linux")}});
            })};
  }
  void TearDown() override {
    screenWindow_.reset();
    if (connection_) connection_->dispose();
    FrameOverlayFixture::TearDown();
  }

  ui::VirtualDisplayScreen& show(const std::string& hostId, bool accountMachine) {
    screenWindow_.reset();
    if (connection_) connection_->dispose();
    HostConfig host;
    host.id = hostId;
    host.name = "Studio";
    auto channel = std::make_shared<ChannelNotifier>(ConnectionChannel::lan);
    std::shared_ptr<SshConnector> connector = std::make_shared<LocalPtyConnector>();
    if (accountMachine) {
      AccountMachineConnectorInputs inputs;
      inputs.machineId = hostId;
      inputs.channel = channel;
      connector = std::make_shared<AccountMachineConnector>(std::move(inputs));
    }
    connection_ = std::make_shared<HostConnection>(channel, connector, nullptr, host, nullptr, "");
    screenWindow_ = std::make_unique<Gtk::Window>();
    auto* screen = Gtk::make_managed<ui::VirtualDisplayScreen>(*context_);
    screen->set_size_request(480, 360);
    screenWindow_->add(*screen);
    VirtualDisplayScreenInputs inputs;
    inputs.hostId = hostId;
    inputs.connection = connection_;
    screen->setInputs(inputs, {});
    screenWindow_->show_all();
    EXPECT_TRUE(pumpUntil([&] { return screen->get_mapped(); }));
    // The account's devices arrive on the loop.
    EXPECT_TRUE(pumpUntil([&] { return container_->read(accountHostsProvider).valueOrNull() != nullptr; }));
    runUntilIdle();
    return *screen;
  }

  engine::Engine engine_;
  std::shared_ptr<HostConnection> connection_;
  std::unique_ptr<Gtk::Window> screenWindow_;
};

TEST_F(VirtualDisplayScreenMacActionsTest, only_a_mac_account_host_is_offered_the_unlock_while_disconnected) {
  struct Case {
    const char* name;
    std::string hostId;
    bool accountMachine;
    bool offered;
  };
  const Case cases[] = {
      {"a Mac of the account", "mac-1", true, true},
      {"a Linux machine of the account", "linux-1", true, false},
      {"this computer", "mac-1", false, false},
  };
  for (const auto& check : cases) {
    SCOPED_TRACE(check.name);
    auto& screen = show(check.hostId, check.accountMachine);
    ASSERT_TRUE(pumpUntil([&] { return test::namedWidget(&screen, "display-start-deferred") == nullptr; }));
    auto* unlock = dynamic_cast<Gtk::Button*>(test::namedWidget(&screen, "display-unlock-mac-action"));
    EXPECT_EQ(unlock != nullptr, check.offered);
    // Never connected: there is no handle to restart through.
    ASSERT_NE(screen.macActions(), nullptr);
    EXPECT_FALSE(screen.macActions()->canRestartMac());
  }
}

TEST_F(VirtualDisplayScreenMacActionsTest, the_unlock_asks_for_the_mac_password_and_a_dismissal_changes_nothing) {
  auto& screen = show("mac-1", true);
  auto* unlock = dynamic_cast<Gtk::Button*>(test::namedWidget(&screen, "display-unlock-mac-action"));
  ASSERT_NE(unlock, nullptr);
  unlock->clicked();
  ASSERT_TRUE(panelShown());
  auto* panel = overlay_->topPanel();
  EXPECT_NE(test::namedWidget(panel, "display-mac-password"), nullptr);
  EXPECT_NE(test::namedWidget(panel, "display-mac-password-action"), nullptr);
  // A second press while the dialog is open opens no other.
  unlock->clicked();
  runUntilIdle();
  EXPECT_EQ(overlay_->routeCount(), 1);

  overlay_->tapBarrier();
  ASSERT_TRUE(pumpUntil([&] { return overlay_->routeCount() == 0; }));
  runUntilIdle();
  EXPECT_FALSE(screen.macActions()->unlocking());
  auto* shown = dynamic_cast<Gtk::Button*>(test::namedWidget(&screen, "display-unlock-mac-action"));
  ASSERT_NE(shown, nullptr);
  EXPECT_TRUE(shown->get_sensitive());
}

}  // namespace
}  // namespace vessa
