/*
 * Checks how the display and window providers of the host "local" follow probes, session updates
 * and window closes. The fixture swaps in a reach whose readyHandle can report no connection or
 * hand out a handle with gated forwards, and a scripted plugin gives the host's answers. Two
 * clocks matter: settled() waits on real sockets while the virtual clock stands still, and
 * advance() uses up a 10 second budget on purpose. Tests of a timeout therefore bring a request to
 * a known point first, then advance, and only then let the held part go on.
 */
#include "state/virtual_display/host_displays.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "config/virtual_display/display_port.h"
#include "engine/messenger.h"
#include "engine/value.h"
#include "services/connection/host_connection.h"
#include "services/ssh/ssh_handle.h"
#include "state/app_core/app_messenger.h"
#include "state/connection/connection_manager.h"
#include "state/hosts/hosts_provider.h"
#include "state/virtual_display/display_source.h"
#include "state/virtual_display/vd_host_service.h"
#include "support/closed_port.h"
#include "support/display_viewer.h"
#include "support/scripted_display_plugin.h"
#include "../projects/projects_fixture.h"

namespace vessa {
namespace {

using engine::Value;
using engine::ValueList;
using engine::ValueMap;
using test::PluginAnswer;

class OnlyThisComputer final : public HostsNotifier {
 public:
  Task<std::vector<HostConfig>> build() override { co_return std::vector<HostConfig>{localHost()}; }
};

// This computer's handle, whose forwards wait for the test to let them open.
class GatedHandle final : public SshHandle {
 public:
  GatedHandle(std::shared_ptr<SshHandle> inner, Completer<void> gate) : inner_(std::move(inner)), gate_(gate) {}
  SshHandleKind kind() const override { return inner_->kind(); }
  Future<void> done() const override { return inner_->done(); }
  void close() override { inner_->close(); }
  Task<std::string> run(std::string command) override { return inner_->run(std::move(command)); }
  Task<RunWithInputResult> runWithInput(std::string command, std::string input) override {
    return inner_->runWithInput(std::move(command), std::move(input));
  }
  Task<std::shared_ptr<ExecStream>> openExecStream(std::string command) override {
    return inner_->openExecStream(std::move(command));
  }
  Task<std::shared_ptr<TerminalChannel>> openPtyExec(std::string command, TerminalSize size) override {
    return inner_->openPtyExec(std::move(command), size);
  }
  Task<std::shared_ptr<UploadSink>> openUploadSink(std::string command) override {
    return inner_->openUploadSink(std::move(command));
  }
  // The wait comes before the inner call, so no channel exists while the gate is shut. A caller
  // that gives up meanwhile does not stop this coroutine: once the gate opens it still opens the
  // channel, which is the late forward one test looks for.
  Task<std::shared_ptr<ForwardChannel>> forward(std::string host, int port) override {
    co_await gate_.future();
    auto channel = co_await inner_->forward(std::move(host), port);
    opened.push_back(channel);
    co_return channel;
  }
  std::vector<std::shared_ptr<ForwardChannel>> opened;

 private:
  std::shared_ptr<SshHandle> inner_;
  Completer<void> gate_;
};

Value pluginDisplay(std::int64_t id, bool primary) {
  return ValueMap{{"id", id}, {"name", "Screen " + std::to_string(id)}, {"pixelWidth", 2560},
                  {"pixelHeight", 1440}, {"scale", 2.0}, {"isPrimary", primary}};
}

// windowCount is worked out before the list is moved from, which braces guarantee by evaluating
// left to right. Two windows give windowCount 2; with the windows entry written first the count
// would be 0.
Value pluginApp(std::string bundleId, ValueList windows) {
  return ValueMap{{"bundleId", bundleId}, {"name", bundleId}, {"windowCount", static_cast<std::int64_t>(windows.size())},
                  {"path", "/opt/" + bundleId}, {"windows", std::move(windows)}};
}

Value pluginWindow(std::int64_t id, std::string title) {
  return ValueMap{{"id", id}, {"title", title}, {"onScreen", true}, {"w", 800}, {"h", 600}};
}

// The host's answer to listDisplays: two displays, an editor with two
// windows, unless `windows` says otherwise.
PluginAnswer hostList(ValueList windows = {pluginWindow(5, "Notes"), pluginWindow(7, "Draft")}) {
  return PluginAnswer::of(ValueMap{{"displays", ValueList{pluginDisplay(1, false), pluginDisplay(2, true)}},
                                   {"applications", ValueList{pluginApp("org.editor", std::move(windows))}},
                                   {"headless", false},
                                   {"canWake", true},
                                   {"locked", false}});
}

class HostDisplaysTest : public test::ProjectsTest<> {
 protected:
  // This computer serves its display on a port of its own, away from any
  // program running beside the suite.
  static void SetUpTestSuite() {
    ::setenv("VESSA_DISPLAY_PORT", std::to_string(test::closedLoopbackPort()).c_str(), 1);
  }

  std::vector<ProviderOverride> extraOverrides() override {
    return {
        hostsProvider.overrideWith([] { return std::make_shared<OnlyThisComputer>(); }),
        appMessengerOverride(engine_.appMessenger()),
        vdCatalogueReachProvider.overrideWith([this](Ref ref) {
          auto manager = ref.watch(connectionManagerProvider);
          return std::make_shared<const VdCatalogueReach>(VdCatalogueReach{
              .readyHandle = [this, manager](std::string hostId, Duration limit) -> Task<std::shared_ptr<SshHandle>> {
                if (!connected_) co_return nullptr;
                auto connection = co_await manager->get(hostId);
                if (!connection) co_return nullptr;
                auto handle = co_await connection->readyHandle(limit);
                // The gate is read at each call, so a test can shut it after set-up and a later
                // probe gets a gated handle, while earlier ones got the plain one.
                if (!handle || !gate_) co_return handle;
                gated_ = std::make_shared<GatedHandle>(handle, *gate_);
                co_return gated_;
              },
              .port = [] { return displayPort(); },
          });
        }),
    };
  }

  void SetUp() override {
    ProjectsTest::SetUp();
    plugin_.answer("listDisplays", hostList());
    watched(vdHostServiceProvider);
    runUntilIdle();
  }

  // Waits on the real sockets without moving the virtual clock, so that no
  // budget runs out while the host answers.
  template <class T>
  Future<T> settled(Future<T> future) {
    EXPECT_TRUE(test::settleOnLoop(loop(), [&] { return future.isCompleted(); }));
    return future;
  }
  template <class T>
  std::string failureText(Future<T> future) {
    settled(future);
    // A marker in place of a message, so success can be compared with the expected text like a
    // failure. Errors that are no AppError pass through to the caller.
    if (!future.hasError()) return "<succeeded>";
    try {
      std::rethrow_exception(future.error());
    } catch (const AppError& error) {
      return error.message();
    }
  }

  AsyncValue<VdHostDisplayState> displays() { return container_->read(hostDisplaysProvider("local")); }
  std::shared_ptr<HostDisplaysNotifier> displaysNotifier() {
    return container_->read(hostDisplaysProvider("local").notifier());
  }
  std::vector<VdApplication> windows() { return *container_->read(hostWindowsProvider("local")); }
  std::shared_ptr<HostWindowsNotifier> windowsNotifier() { return container_->read(hostWindowsProvider("local").notifier()); }

  engine::Engine engine_;
  test::ScriptedDisplayPlugin plugin_{engine_.platformMessenger()};
  bool connected_ = true;
  // Empty means forwards open at once. Once filled, each new handle waits for this completer, and
  // emplace() puts a fresh, unfinished one in its place.
  std::optional<Completer<void>> gate_;
  std::shared_ptr<GatedHandle> gated_;
};

TEST_F(HostDisplaysTest, a_probe_of_this_computer_publishes_its_displays_and_every_application) {
  watched(hostDisplaysProvider("local"));
  ASSERT_TRUE(runUntil([&] { return displays().hasValue(); }));
  EXPECT_EQ(displays().requireValue(), VdHostDisplayState{}) << "nothing cached yet";

  settled(displaysNotifier()->probe().start());
  ASSERT_TRUE(displays().hasValue());
  const auto& state = displays().requireValue();
  ASSERT_EQ(state.displays.size(), 2u);
  // The first six values are those of pluginDisplay(2, true); its map has no key for the last one,
  // which reads as false.
  EXPECT_EQ(state.displays[1], (VdDisplay{2, "Screen 2", 2560, 1440, 2.0, true, false}));
  EXPECT_TRUE(state.canWake);
  EXPECT_FALSE(state.locked);
  ASSERT_EQ(windows().size(), 1u);
  EXPECT_EQ(windows()[0].path, "/opt/org.editor");
  EXPECT_EQ(windows()[0].windows.size(), 2u);
  EXPECT_GE(plugin_.count("listDisplays"), 1u);
}

TEST_F(HostDisplaysTest, a_failed_probe_reports_its_text_and_leaves_the_shown_state) {
  struct Case {
    const char* name;
    std::function<void()> arrange;
    // An empty text means the message is not fixed as a whole; the test then looks for the
    // plugin's own words inside it.
    std::string text;
  };
  const Case cases[] = {
      {"the host is not connected", [this] { connected_ = false; }, "Host not connected"},
      {"the host answers with an error",
       [this] { plugin_.answer("listDisplays", PluginAnswer::error("busy", "no screen to list")); }, ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    connected_ = true;
    plugin_.answer("listDisplays", hostList());
    c.arrange();
    auto subscription = container_->listen(hostDisplaysProvider("local"), [](const auto&, const auto&) {});
    const auto reach = container_->read(vdCatalogueReachProvider);
    // The free function is tried first because it hands the error to its caller; the notifier's
    // probe further down meets the same failure and keeps its data.
    const std::string text = failureText(probeVdHostDisplays(*reach, "local").start());
    if (!c.text.empty()) {
      EXPECT_EQ(text, c.text);
    } else {
      EXPECT_NE(text.find("no screen to list"), std::string::npos) << text;
    }
    // A fresh provider holds data from its build: the failure leaves it.
    settled(displaysNotifier()->probe().start());
    EXPECT_TRUE(displays().hasValue());
    EXPECT_FALSE(displays().hasError());
    subscription.close();
  }
}

TEST_F(HostDisplaysTest, a_forward_that_opens_after_the_budget_is_closed_and_the_shown_state_stays) {
  watched(hostDisplaysProvider("local"));
  VdHostDisplayState shown;
  shown.displays = {VdDisplay{9, "Old", 100, 100, 1.0, true, false}};
  displaysNotifier()->setFromSession(shown, {});

  gate_.emplace();
  const auto reach = container_->read(vdCatalogueReachProvider);
  auto probing = probeVdHostDisplays(*reach, "local").start();
  // Without this wait the clock could run out before the probe has a handle, and no forward would
  // be left to arrive late.
  ASSERT_TRUE(test::settleOnLoop(loop(), [&] { return gated_ != nullptr; }));
  advance(seconds(10));
  EXPECT_EQ(failureText(probing), "Display probe timed out after 10 seconds");
  // The probe has already failed when the gate opens. The forward then succeeds with nobody
  // waiting for it, and it has to be closed or the channel would stay open.
  gate_->complete();
  ASSERT_TRUE(test::settleOnLoop(loop(), [&] { return !gated_->opened.empty(); }));
  auto late = gated_->opened.front();
  EXPECT_TRUE(test::settleOnLoop(loop(), [&] { return late->done().isCompleted(); })) << "the late forward is closed";

  // The first completer is finished and would let the next forward through at once, so the second
  // probe needs a new one.
  gate_.emplace();
  // Cleared so that the wait below sees the second probe's handle and not the first one.
  gated_.reset();
  auto viaNotifier = displaysNotifier()->probe().start();
  ASSERT_TRUE(test::settleOnLoop(loop(), [&] { return gated_ != nullptr; }));
  advance(seconds(10));
  settled(viaNotifier);
  ASSERT_TRUE(displays().hasValue());
  EXPECT_EQ(displays().requireValue(), shown);
  gate_->complete();
}

TEST_F(HostDisplaysTest, the_cache_outlives_the_provider_and_a_late_session_update_only_reaches_the_cache) {
  auto subscription = container_->listen(hostDisplaysProvider("local"), [](const auto&, const auto&) {});
  // This pointer keeps the notifier object alive after its provider has been dropped, as a session
  // that ends late would do.
  auto notifier = displaysNotifier();
  subscription.close();
  runUntilIdle();

  VdHostDisplayState state;
  state.primaryOnly = true;
  state.displays = {VdDisplay{3, "Built-in", 3024, 1964, 2.0, true, false}};
  VdApplication editor;
  editor.bundleId = "org.editor";
  // The two parts of the update fare differently: the display state goes into the cache, where the
  // rebuilt provider finds it below, while the application list goes nowhere, as the window
  // provider stays empty.
  notifier->setFromSession(state, {editor});
  EXPECT_TRUE(windows().empty()) << "a disposed notifier hands nothing on";

  watched(hostDisplaysProvider("local"));
  ASSERT_TRUE(runUntil([&] { return displays().hasValue(); }));
  EXPECT_EQ(displays().requireValue(), state);
}

TEST_F(HostDisplaysTest, a_window_list_changing_only_in_sizes_reaches_no_listener) {
  int changes = 0;
  auto subscription = container_->listen(hostWindowsProvider("local"), [&](const auto&, const auto&) { ++changes; });
  VdApplication editor;
  editor.bundleId = "org.editor";
  editor.windows = {VdWindow{5, "Notes", true, 800, 600}};
  windowsNotifier()->set({editor});
  EXPECT_EQ(changes, 1);
  // Width goes from 800 to 1200 and windowCount changes to 3, but the window's id, title and
  // onScreen stay. The update is dropped whole: no listener runs and the stored width is still
  // 800, so sizes read here can be old.
  editor.windows[0].w = 1200;
  editor.windowCount = 3;
  windowsNotifier()->set({editor});
  EXPECT_EQ(changes, 1);
  EXPECT_EQ(windows()[0].windows[0].w, 800);
  windowsNotifier()->forget(5);
  EXPECT_EQ(changes, 2);
  EXPECT_TRUE(windows().empty()) << "the application's last window took it along";
}

TEST_F(HostDisplaysTest, closing_a_window_on_this_computer_trusts_the_hosts_list_when_its_answer_fails) {
  struct Case {
    const char* name;
    PluginAnswer close;
    // What the host lists once the close has been tried; whether window 7 is in it decides the
    // outcome when the answer is late or a refusal.
    PluginAnswer listAfter;
    // Held: the host answers only after the close's 10 s, with this.
    std::optional<PluginAnswer> lateAnswer;
    std::string failure;  // empty: the close succeeds
    bool stillListed;
  };
  const Case cases[] = {
      {"the host closes it", PluginAnswer::of(true), hostList({pluginWindow(5, "Notes")}), std::nullopt, "", false},
      {"a late answer, and the window is gone", PluginAnswer::held(), hostList({pluginWindow(5, "Notes")}),
       PluginAnswer::of(true), "", false},
      {"a late refusal, and the window is still there", PluginAnswer::held(), hostList(), PluginAnswer::of(false),
       "the window was not closed within 10 seconds", true},
      {"the host refuses and keeps the window", PluginAnswer::error("denied", "not allowed"), hostList(),
       std::nullopt, "not allowed", true},
      {"the host refuses, yet the window went", PluginAnswer::of(false), hostList({pluginWindow(5, "Notes")}),
       std::nullopt, "", false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // Window 7 may be gone after the case before, so a full list is probed again first.
    plugin_.answer("listDisplays", hostList());
    settled(displaysNotifier()->probe().start());
    ASSERT_TRUE(vdListsWindow(windows(), 7));
    plugin_.answer("closeWindow", c.close);
    auto closing = windowsNotifier()->closeWindow(7).start();
    if (c.lateAnswer) {
      // The host has to be holding the request before time moves, or release() would find nothing
      // to answer.
      ASSERT_TRUE(test::settleOnLoop(loop(), [&] { return plugin_.heldCount() == 1; }));
      // The new list must be ready before the 10 seconds end, because running out of time makes
      // the close go by the host's list. In the second case it names only window 5, so the close
      // succeeds although its answer came too late.
      plugin_.answer("listDisplays", c.listAfter);
      advance(seconds(10));
      ASSERT_TRUE(plugin_.release(*c.lateAnswer));
    } else {
      // Nothing has run the loop since the close was started, so the new list is in place before
      // the host's answer can lead to a second listing.
      plugin_.answer("listDisplays", c.listAfter);
    }
    const std::string text = failureText(closing);
    if (c.failure.empty()) {
      EXPECT_EQ(text, "<succeeded>");
    } else {
      EXPECT_NE(text.find(c.failure), std::string::npos) << text;
    }
    EXPECT_EQ(vdListsWindow(windows(), 7), c.stillListed);
    EXPECT_TRUE(vdListsWindow(windows(), 5));
  }
}

TEST_F(HostDisplaysTest, a_stored_source_keeps_the_aspects_name_and_reads_back_as_stored) {
  watched(virtualDisplayPreferenceRowProvider("local"));
  watched(virtualDisplayPreferenceProvider("local"));
  run(setVirtualDisplayPreference(*container_, "local",
                                  VdSourcePreference{"virtual", 2, std::nullopt, VdVirtualAspect::sixteenTen}));
  ASSERT_TRUE(runUntil([&] {
    // There are two layers: the pointer is null until the provider has a value, and the optional
    // inside is empty while no row is stored.
    const auto* row = container_->read(virtualDisplayPreferenceRowProvider("local")).valueOrNull();
    return row != nullptr && row->has_value();
  }));
  const auto row = **container_->read(virtualDisplayPreferenceRowProvider("local")).valueOrNull();
  EXPECT_EQ(row.virtualAspect, "sixteenTen");
  EXPECT_EQ(row.displayId, std::optional<std::int64_t>(2));
  ASSERT_TRUE(runUntil([&] {
    const auto* source = container_->read(virtualDisplayPreferenceProvider("local")).valueOrNull();
    return source != nullptr && source->virtualAspect == VdVirtualAspect::sixteenTen;
  }));

  // Written straight to the database, because the typed setter takes a VdVirtualAspect and cannot
  // produce a name the enum lacks. Reading gives usable values in place of an error: kind "app"
  // becomes "mirror" and "ultraWide" becomes threeTwo.
  run(database().setVirtualDisplayPreference("local", "app", std::nullopt, "", "ultraWide"));
  EXPECT_TRUE(runUntil([&] {
    const auto* source = container_->read(virtualDisplayPreferenceProvider("local")).valueOrNull();
    return source != nullptr && *source == VdSourcePreference{"mirror", std::nullopt, "", VdVirtualAspect::threeTwo};
  })) << "an app without a bundle mirrors, an unknown aspect is 3:2";
}

}  // namespace
}  // namespace vessa
