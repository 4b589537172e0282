/*
 * Tests the host service between its three neighbours: the stored device preferences, the platform
 * plugin and a viewer connected over the display port. The fixture runs the real providers in a
 * container with a temporary directory and a scripted plugin. A changed setting has to reach the
 * plugin, and a cover change also reaches the viewer as a `stateSync`. In the other direction, a
 * takeover from the plugin or a switch from the viewer has to end up in the stored settings.
 */
#include "state/virtual_display/vd_host_service.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <memory>
#include <optional>
#include <string>

#include "config/virtual_display/display_port.h"
#include "domain/settings/display_window_preferences.h"
#include "engine/messenger.h"
#include "engine/method_channel.h"
#include "services/virtual_display/vd_host_messages.h"
#include "state/app_core/app_messenger.h"
#include "state/settings/device_preferences.h"
#include "support/closed_port.h"
#include "support/display_viewer.h"
#include "support/loop_test.h"
#include "support/scripted_display_plugin.h"
#include "support/temp_dir.h"
#include "support/temp_paths.h"

namespace vessa {
namespace {

using test::DisplayViewer;
using test::PluginAnswer;

class VdHostServiceTest : public test::LoopTest {
 protected:
  // The service reads its port once per process; a free one keeps this
  // suite apart from programs that run beside it.
  static void SetUpTestSuite() {
    ::setenv("VESSA_DISPLAY_PORT", std::to_string(test::closedLoopbackPort()).c_str(), 1);
  }

  void SetUp() override {
    // What the Linux plugin answers.
    plugin_.answer("setPrivacyCover", PluginAnswer::notImplemented());
    // Both answers are scripted before the container exists, because the service calls the plugin
    // as soon as it is listened to below.
    plugin_.answer("setKeepAwake", PluginAnswer::notImplemented());
    container_.emplace(std::vector<ProviderOverride>{test::pathsInsideOverride(directory_),
                                                     appMessengerOverride(engine_.appMessenger())});
    // The two subscriptions are kept as members so that the providers stay listened to until
    // `TearDown`.
    keepPrefs_ = container_->listen(devicePreferencesProvider, [](const auto&, const auto&) {});
    keepService_ = container_->listen(vdHostServiceProvider, [](const auto&, const auto&) {});
    // Waits until the preferences row has loaded, so that `storeWindow` builds on stored values
    // and not on a row still being read.
    ASSERT_TRUE(runUntil([&] { return container_->read(devicePreferencesRowProvider).hasValue(); }));
  }
  void TearDown() override {
    // The subscriptions close before the container they came from. The loop then runs until no
    // outside work is pending, so nothing unfinished meets the engine, plugin or directory while
    // they are destroyed.
    keepService_.close();
    keepPrefs_.close();
    container_.reset();
    runUntil([&] { return loop().externalWork() == 0; });
  }

  DisplayWindowPrefs window() {
    // With no window stored yet, the defaults stand in.
    return container_->read(devicePreferencesProvider)->displayWindow.value_or(DisplayWindowPrefs{});
  }
  void storeWindow(DisplayWindowChanges changes) {
    // Starts from the current window, so changing one field writes the others back as they were.
    await(container_->read(devicePreferencesProvider.notifier())->setDisplayWindow(window().copyWith(changes)));
  }
  // Gives the `enabled` value of the latest call. No call, arguments that are not a map and a
  // value that is not a bool all give nullopt, which equals neither true nor false in
  // `pluginHears`.
  std::optional<bool> lastEnabled(std::string_view method) {
    const auto calls = plugin_.callsOf(method);
    if (calls.empty()) return std::nullopt;
    const auto* arguments = calls.back().arguments.getIf<engine::ValueMap>();
    const auto* enabled = arguments ? (*arguments)["enabled"].getIf<bool>() : nullptr;
    return enabled ? std::optional<bool>(*enabled) : std::nullopt;
  }
  bool pluginHears(std::string_view method, std::size_t calls, bool enabled) {
    // Waits for the count and the value together: the count alone would not show which setting was
    // sent.
    return runUntil([&] { return plugin_.count(method) == calls && lastEnabled(method) == enabled; });
  }
  std::vector<VdStateSync> stateSyncs(DisplayViewer& viewer) {
    viewer.poll();
    std::vector<VdStateSync> syncs;
    for (const auto& message : viewer.controlsWith("stateSync")) syncs.push_back(VdStateSync::fromJson(message));
    return syncs;
  }
  // Nothing the viewer sent is still on its way once the answer to a ping
  // has come back.
  void drain(DisplayViewer& viewer) {
    // Pongs from earlier drains are counted first; after one earlier drain, for example, the wait
    // is for the second pong.
    const auto pongs = viewer.controlsWith("pong").size();
    viewer.send(Json{{"op", "ping"}, {"id", 7}});
    // A failed ASSERT returns from this helper only, and the calling test carries on.
    ASSERT_TRUE(receives(viewer, "pong", pongs + 1));
  }
  bool receives(DisplayViewer& viewer, std::string_view op, std::size_t count) {
    return test::settleOnLoop(loop(), [&] {
      viewer.poll();
      // Satisfied by more messages than asked for, so tests that need an exact number compare the
      // size afterwards.
      return viewer.controlsWith(op).size() >= count;
    });
  }

  test::TempDir directory_;
  engine::Engine engine_;
  test::ScriptedDisplayPlugin plugin_{engine_.platformMessenger()};
  std::optional<ProviderContainer> container_;
  ProviderSubscription keepPrefs_;
  ProviderSubscription keepService_;
};

TEST_F(VdHostServiceTest, the_plugin_follows_the_stored_settings_from_the_start_and_on_every_change) {
  EXPECT_TRUE(pluginHears("setKeepAwake", 1, false));
  EXPECT_TRUE(pluginHears("setPrivacyCover", 1, false));

  DisplayWindowChanges cover;
  cover.coverScreenEnabled = true;
  storeWindow(cover);
  EXPECT_TRUE(pluginHears("setPrivacyCover", 2, true));
  DisplayWindowChanges quickAccess;
  quickAccess.quickAccessEnabled = true;
  storeWindow(quickAccess);
  EXPECT_TRUE(pluginHears("setKeepAwake", 2, true));

  DisplayWindowChanges other;
  other.audioEnabled = false;
  storeWindow(other);
  // Nothing is expected to happen, so the loop runs idle first to give an unwanted call the chance
  // to show up.
  runUntilIdle();
  EXPECT_EQ(plugin_.count("setPrivacyCover"), 2u) << "another field of the window is no change of the cover";
  EXPECT_EQ(plugin_.count("setKeepAwake"), 2u);
}

TEST_F(VdHostServiceTest, a_viewer_hears_each_change_once_and_local_takeover_turns_the_cover_off) {
  DisplayViewer viewer(displayPort());
  viewer.sendHello();
  ASSERT_TRUE(receives(viewer, "stateSync", 1));
  EXPECT_EQ(stateSyncs(viewer).back(), (VdStateSync{false, false}));

  DisplayWindowChanges cover;
  cover.coverScreenEnabled = true;
  storeWindow(cover);
  ASSERT_TRUE(receives(viewer, "stateSync", 2));
  // The change began on this side, so the service gets to finish its work before the ping. A
  // second `stateSync` sent by then would reach the viewer ahead of the pong and be counted.
  runUntilIdle();
  drain(viewer);
  EXPECT_EQ(stateSyncs(viewer).size(), 2u) << "exactly one per change";
  EXPECT_TRUE(stateSyncs(viewer).back().coverScreen);

  // The plugin's own calls, as native code on other platforms makes them.
  engine::MethodChannel native(engine_.platformMessenger(), test::kVdControlChannel);
  native.invokeMethod("localTakeover");
  ASSERT_TRUE(receives(viewer, "localTakeover", 1));
  // One takeover causes two messages: the announcement itself and the sync that follows from
  // storing the cover as off.
  ASSERT_TRUE(receives(viewer, "stateSync", 3));
  EXPECT_FALSE(stateSyncs(viewer).back().coverScreen);
  EXPECT_FALSE(window().coverScreenEnabled);

  native.invokeMethod("localTakeover");
  // The takeover is announced again even though the cover is already off.
  ASSERT_TRUE(receives(viewer, "localTakeover", 2));
  runUntilIdle();
  drain(viewer);
  EXPECT_EQ(stateSyncs(viewer).size(), 3u) << "the cover was already off: nothing stored, nothing to sync";

  // The viewer's switch stores the setting; the same value twice writes once.
  viewer.send(Json{{"op", "coverScreen"}, {"enabled", true}});
  ASSERT_TRUE(receives(viewer, "stateSync", 4));
  EXPECT_TRUE(stateSyncs(viewer).back().coverScreen);
  EXPECT_TRUE(window().coverScreenEnabled);
  viewer.send(Json{{"op", "coverScreen"}, {"enabled", true}});
  // Here the change comes from the viewer, so the drain goes first: the repeated switch must have
  // arrived before an idle loop can prove that it had no effect.
  drain(viewer);
  runUntilIdle();
  EXPECT_EQ(stateSyncs(viewer).size(), 4u);
}

}  // namespace
}  // namespace vessa
