/*
 * Probes a host's displays and closes one of its windows over a real ssh forward, with a scripted
 * plugin standing in for the screen. A request leaves the notifiers of "mac" through sshd's
 * forward, reaches the display service in this same process, and ends at plugin_ by way of
 * engine_'s messenger; the answer comes back the same way and is read from the providers. The
 * subscriptions opened in SetUp hold the service and the display state for the whole test.
 */
#include "state/virtual_display/host_displays.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

#include "engine/messenger.h"
#include "engine/value.h"
#include "state/app_core/app_messenger.h"
#include "state/virtual_display/vd_host_service.h"
#include "support/closed_port.h"
#include "support/display_viewer.h"
#include "support/scripted_display_plugin.h"
#include "../agent_cli/sshd_hosts_fixture.h"

namespace vessa {
namespace {

using engine::ValueList;
using engine::ValueMap;
using test::PluginAnswer;

// The display service of this computer reached as a remote host would be:
// through sshd's forward to its loopback port.
class HostDisplaysOverSshTest : public test::SshdHostsFixture {
 protected:
  // The variable belongs to the process, so the tests here share one port; the final 1 replaces a
  // value set earlier.
  static void SetUpTestSuite() {
    ::setenv("VESSA_DISPLAY_PORT", std::to_string(test::closedLoopbackPort()).c_str(), 1);
  }
  void SetUp() override {
    runOverrides_.push_back(appMessengerOverride(engine_.appMessenger()));
    SshdHostsFixture::SetUp();
    // A skip in the base set-up only returns from that function, so it is asked for again here.
    // TearDown still runs after a skip and then closes two subscriptions that were never opened.
    if (IsSkipped()) return;
    addHost("mac");
    plugin_.answer("listDisplays", listing(true));
    keepService_ = real_->listen(vdHostServiceProvider, [](const auto&, const auto&) {});
    keepDisplays_ = real_->listen(hostDisplaysProvider("mac"), [](const auto&, const auto&) {});
    handleOf("mac");
  }
  void TearDown() override {
    keepDisplays_.close();
    keepService_.close();
    SshdHostsFixture::TearDown();
  }

  static PluginAnswer listing(bool withWindow) {
    ValueList windows;
    windows.push_back(ValueMap{{"id", 41}, {"title", "Report"}, {"onScreen", true}});
    if (withWindow) windows.push_back(ValueMap{{"id", 42}, {"title", "Draft"}, {"onScreen", false}});
    return PluginAnswer::of(ValueMap{
        {"displays", ValueList{ValueMap{{"id", 0}, {"pixelWidth", 1920}, {"pixelHeight", 1080}, {"isPrimary", true}}}},
        {"applications", ValueList{ValueMap{{"bundleId", "org.writer"}, {"windows", std::move(windows)}}}},
        {"headless", true}});
  }
  template <class T>
  bool settles(const Future<T>& future) {
    return test::settleOnLoop(loop(), [&] { return future.isCompleted(); });
  }
  std::vector<VdApplication> windows() { return *real_->read(hostWindowsProvider("mac")); }

  engine::Engine engine_;
  // Built from engine_, so it has to be declared after it.
  test::ScriptedDisplayPlugin plugin_{engine_.platformMessenger()};
  ProviderSubscription keepService_;
  ProviderSubscription keepDisplays_;
};

TEST_F(HostDisplaysOverSshTest, a_probe_and_a_close_go_through_the_hosts_ssh_forward) {
  auto probing = real_->read(hostDisplaysProvider("mac").notifier())->probe().start();
  ASSERT_TRUE(settles(probing));
  const auto state = real_->read(hostDisplaysProvider("mac"));
  ASSERT_TRUE(state.hasValue());
  ASSERT_EQ(state.requireValue().displays.size(), 1u);
  EXPECT_TRUE(state.requireValue().displays[0].isPrimary);
  EXPECT_TRUE(vdListsWindow(windows(), 42));

  plugin_.answer("closeWindow", PluginAnswer::of(true));
  auto closing = real_->read(hostWindowsProvider("mac").notifier())->closeWindow(42).start();
  ASSERT_TRUE(settles(closing));
  EXPECT_FALSE(closing.hasError());
  // The plugin would still list window 42, since its listDisplays answer is not changed in this
  // test, so the window's absence comes from the close and not from a second listing.
  EXPECT_FALSE(vdListsWindow(windows(), 42));
  EXPECT_TRUE(vdListsWindow(windows(), 41));
  const auto calls = plugin_.callsOf("closeWindow");
  ASSERT_EQ(calls.size(), 1u);
  const auto* arguments = calls[0].arguments.getIf<ValueMap>();
  ASSERT_NE(arguments, nullptr);
  EXPECT_EQ((*arguments)["windowId"], engine::Value(std::int64_t{42}));
}

}  // namespace
}  // namespace vessa
