/*
 * Drives the desktop presence service from both ends: the tests play the executable that sends it
 * method calls and the user who answers its dialogs. A Presence joins an engine, an ExecutableSide
 * on the platform end, a preference store in a temporary folder and a provider container. A
 * request goes from ExecutableSide::send through the engine to the service, which may open a
 * dialog in ScriptedOverlayContext, store preferences or call the executable back; its reply lands
 * in a slot that the test polls while the loop runs. Tests that need a loaded service call launch
 * and then startReady. The current service and the window flag are reached through free functions,
 * not through the container.
 */
#include "state/desktop_presence/desktop_presence.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <deque>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <tuple>
#include <vector>

#include "core/base/errors.h"
#include "data/preferences/preference_store.h"
#include "engine/messenger.h"
#include "engine/method_channel.h"
#include "platform/method_channel_task.h"
#include "state/desktop_presence/desktop_window_visible.h"
#include "state/host_setup/host_setup_checks.h"
#include "state/navigation/shell_nav.h"
#include "state/auth/auth_providers.h"
#include "support/loop_test.h"
#include "support/temp_dir.h"
#include "support/temp_paths.h"

namespace vessa {
namespace {

using engine::MethodCall;
using engine::MethodResponse;
using engine::MethodResult;
using engine::Value;
using Calls = std::vector<std::string>;

// Returned by value, so a test can change one text and start a second service with it, as the
// German title does below.
DesktopPresenceCopy englishCopy() {
  return {.quitTitle = "Quit Vessa Link?",
          .quitDescription = "Closing the window quits Vessa Link and disconnects your devices.",
          .rememberChoice = "Remember my choice",
          .quitCompletely = "Quit completely",
          .keepRunning = "Keep running in the menu bar",
          .closeTitle = "Vessa Link keeps running",
          .closeDescription = "Closing this window leaves the host running so your other devices can still reach "
                              "this computer. Open it again from your applications menu.",
          .closeKeepRunning = "Keep running in background",
          .quitApp = "Quit Vessa Link"};
}

// An overlay's actions as (label, style, value), in order.
using Actions = std::vector<std::tuple<std::string, ActionStyle, std::string>>;
// Flattens the actions into tuples so that one equality check covers labels, styles, values and
// their order.
Actions actionsOf(const OverlayRequest& request) {
  Actions actions;
  for (const auto& action : request.actions) actions.emplace_back(action.label, action.style, action.value);
  return actions;
}

// The place dialogs open, answered by the test: each shown dialog stays open
// until the test closes it.
class ScriptedOverlayContext final : public OverlayContext {
 public:
  bool mounted() const override { return mounted_; }
  Task<OverlayResult> showOverlay(OverlayRequest request) override {
    // The request is kept even after its dialog closes, so shown counts every dialog ever opened
    // while openDialogs counts only those still waiting.
    shown.push_back(std::move(request));
    Completer<OverlayResult> closed;
    // The queue holds a copy of the completer whose future is awaited below; completing that copy
    // in close resumes this coroutine with the result.
    open_.push_back(closed);
    co_return co_await closed.future();
  }

  // Closes the dialog opened first.
  void close(OverlayResult result) {
    // With no dialog open this records a fatal failure and returns from close before front() would
    // touch an empty queue. It ends only this helper, not the test that called it.
    ASSERT_FALSE(open_.empty()) << "no dialog is open";
    open_.front().complete(std::move(result));
    open_.pop_front();
  }
  std::size_t openDialogs() const { return open_.size(); }
  void unmount() { mounted_ = false; }

  std::vector<OverlayRequest> shown;

 private:
  bool mounted_ = true;
  std::deque<Completer<OverlayResult>> open_;
};

// Plays the executable: answers the presence calls it implements, reports the
// rest as not implemented, and serves the window manager add-on.
class ExecutableSide {
 public:
  // Both handlers capture this, so the object must stay at one address for as long as the channels
  // can call it. Presence holds it as a member and launch hands out the Presence by pointer.
  explicit ExecutableSide(engine::BinaryMessenger& messenger)
      : presence_(messenger, "vessa.desktop/presence"), windowManager_(messenger, "vessa.window_manager") {
    presence_.setMethodCallHandler([this](const MethodCall& call, MethodResult result) {
      // A call without arguments is logged by its bare name, one with arguments as name(value):
      // setKeepInMenuBar with false becomes "setKeepInMenuBar(false)".
      calls.push_back(call.arguments.isNull() ? call.method : call.method + "(" + describeValue(call.arguments) + ")");
      if (call.method == "isWindowVisible") {
        answerIsWindowVisible(std::move(result));
      } else if (call.method == "presentWindow" || call.method == "hideWindow") {
        // Present and hide update the same flag that the visibility questions report, so a later
        // question sees the effect of an earlier call.
        windowVisible = call.method == "presentWindow";
        result.success();
      } else if (call.method == "quitApp") {
        result.success();
      } else {
        // Login item, relaunch and menu bar calls end here, which is what makes the matching
        // controllers throw NotImplementedError in the tests. They have been logged by then, so a
        // test can still see that they arrived.
        result.notImplemented();
      }
    });
    windowManager_.setMethodCallHandler([this](const MethodCall& call, MethodResult result) {
      // The prefix keeps the two channels apart in the one log: "windowManager.hide" is the
      // add-on's call, "hideWindow" the presence channel's.
      calls.push_back("windowManager." + call.method);
      if (call.method == "isVisible") {
        result.success(windowVisible);
        return;
      }
      // Every method other than isVisible is taken as a change of visibility: "show" sets the
      // flag, and anything else, such as "hide", clears it.
      windowVisible = call.method == "show";
      result.success();
    });
  }

  // The answer arrives later in the slot.
  std::shared_ptr<std::optional<MethodResponse>> send(const std::string& method, Value arguments = {}) {
    // The callback shares ownership of the slot, so a reply that arrives after the test has
    // dropped its own pointer still has somewhere to go. An empty slot means no reply yet.
    auto answer = std::make_shared<std::optional<MethodResponse>>();
    presence_.invokeMethod(method, std::move(arguments), [answer](MethodResponse response) { *answer = response; });
    return answer;
  }

  // Matches the whole log entry, so a call that carried arguments is found only with its value in
  // brackets.
  bool called(const std::string& call) const { return std::find(calls.begin(), calls.end(), call) != calls.end(); }

  Calls calls;
  bool windowVisible = true;
  // Reads windowVisible when the question arrives, not when the function is set up. A test can
  // replace it to answer with null, an error or nothing implemented.
  std::function<void(MethodResult)> answerIsWindowVisible = [this](MethodResult result) {
    result.success(windowVisible);
  };

 private:
  engine::MethodChannel presence_;
  engine::MethodChannel windowManager_;
};

// The real notifier, counting how often the checks were asked to re-run.
class CountedHostSetupChecks final : public HostSetupChecksNotifier {
 public:
  // The counter is shared with the Presence, so a test can read it without reaching for the
  // notifier that the container creates.
  explicit CountedHostSetupChecks(std::shared_ptr<int> refreshes) : refreshes_(std::move(refreshes)) {}
  Task<void> refreshAll() override {
    ++*refreshes_;
    co_return;
  }

 private:
  std::shared_ptr<int> refreshes_;
};

// One running application: an engine with the executable on its platform end,
// a preference file, and a container whose app messenger is the engine's.
struct Presence {
  // The directory must outlive this object, because the preference file and the overridden paths
  // lie inside it.
  explicit Presence(const test::TempDir& directory)
      : executable(engine.platformMessenger()),
        store(std::make_shared<JsonFilePreferenceStore>(directory / "preferences.json")),
        container({preferenceStoreProvider.overrideWithValue(store), appMessengerOverride(engine.appMessenger()),
                   hostSetupChecksProvider.overrideWith(
                       [refreshes = refreshes] { return std::make_shared<CountedHostSetupChecks>(refreshes); }),
                   // Signed out, with the navigation in a database of its own.
                   test::pathsInsideOverride(directory), test::databaseInsideOverride(directory),
                   authUserProvider.overrideWith(
                       [](Ref) { return Stream<std::optional<AuthUser>>::fromValues({std::nullopt}); }),
                   authRestoreSucceededProvider.overrideWith([](Ref) { return Stream<bool>::fromValues({true}); })}) {}

  // What the frame's service host does: keeps the member for these texts.
  std::shared_ptr<DesktopPresenceService> start(DesktopPresenceCopy copy = englishCopy()) {
    // The subscription is what keeps the service alive. Closing it and flushing the container
    // disposes the service, which the last two tests rely on.
    members.push_back(container.listen(desktopPresenceProvider(DesktopPresenceKey{context, std::move(copy)}),
                                       [](const auto&, const auto&) {}));
    // Hands back whichever service is current right after listening, without waiting for it to
    // load; startReady adds that wait.
    return currentDesktopPresenceService();
  }

  // Reads through the store, not through the service, so it shows what was really saved. An absent
  // key gives nullopt, which the tests tell apart from a saved record that holds only defaults.
  std::optional<DesktopPresencePreferences> stored(test::LoopDriver& driver) {
    auto text = driver.run(store->getString("desktop_presence_v1"));
    if (!text) return std::nullopt;
    return DesktopPresencePreferences::decode(text);
  }

  // The order of these members matters. The engine must exist before the executable takes its
  // messenger, and the store and the refresh counter must be set before the container's overrides
  // copy them. Destruction runs in reverse, so the subscriptions go before the container and the
  // container before the engine.
  engine::Engine engine;
  ExecutableSide executable;
  std::shared_ptr<PreferenceStore> store;
  std::shared_ptr<ScriptedOverlayContext> context = std::make_shared<ScriptedOverlayContext>();
  std::shared_ptr<int> refreshes = std::make_shared<int>(0);
  ProviderContainer container;
  std::vector<ProviderSubscription> members;
};

class DesktopPresenceTest : public test::LoopTest {
 protected:
  // The flag is not part of any container, so it would otherwise carry a value over from an
  // earlier test.
  void SetUp() override { desktopWindowVisible().setValue(true); }
  // A database a test opened closes on the loop, before its folder goes.
  void TearDown() override {
    runUntil([&] { return loop().externalWork() == 0; });
  }

  // Stored preferences are written before any service starts, so that its first load finds them.
  // Each launch gets a folder of its own, so cases in one test cannot see each other's files.
  std::unique_ptr<Presence> launch(std::optional<std::string> storedPreferences = std::nullopt) {
    auto presence = std::make_unique<Presence>(*directories_.emplace_back(std::make_unique<test::TempDir>()));
    if (storedPreferences) run(presence->store->setString("desktop_presence_v1", *storedPreferences));
    return presence;
  }
  // Once this returns, the service has asked for the window's visibility, which is why the
  // expected call lists of started services begin with "isWindowVisible".
  std::shared_ptr<DesktopPresenceService> startReady(Presence& presence) {
    auto service = presence.start();
    await(service->initialize());
    return service;
  }
  // If the loop never delivers a reply, the failure is recorded and a "no_answer" error stands in,
  // so the empty slot is not dereferenced.
  MethodResponse answerTo(const std::shared_ptr<std::optional<MethodResponse>>& slot) {
    EXPECT_TRUE(runUntil([&] { return slot->has_value(); }));
    return slot->value_or(MethodResponse::error({"no_answer", "", {}}));
  }
  // Suits only requests that are answered without the test's help. One that waits for a dialog
  // must use send, close the dialog and then call answerTo, or the wait here could not end with a
  // reply.
  MethodResponse callFromExecutable(Presence& presence, const std::string& method, Value arguments = {}) {
    return answerTo(presence.executable.send(method, std::move(arguments)));
  }

  // The folders belong to the fixture, not to the Presence, so they are still there when TearDown
  // waits for outstanding work.
  std::vector<std::unique_ptr<test::TempDir>> directories_;
};

TEST_F(DesktopPresenceTest, the_first_close_is_explained_and_keeping_it_running_makes_later_closes_just_hide) {
  auto presence = launch();
  startReady(*presence);

  auto first = callFromExecutable(*presence, "closeRequested");
  // "defer" comes back while the explanation is still to be answered: the close request does not
  // wait for the user, and the hide or quit follows as a separate call.
  EXPECT_EQ(first.value(), Value("defer"));
  runUntilIdle();
  ASSERT_EQ(presence->context->openDialogs(), 1u);
  const auto& explanation = presence->context->shown.front();
  EXPECT_TRUE(explanation.asDialog);
  EXPECT_FALSE(explanation.barrierDismissible);
  EXPECT_EQ(explanation.title, "Vessa Link keeps running");
  EXPECT_EQ(explanation.description, englishCopy().closeDescription);
  EXPECT_EQ(explanation.checkboxLabel, std::nullopt);
  EXPECT_EQ(explanation.actionsAlignment, ActionsAlignment::end);
  EXPECT_EQ(actionsOf(explanation), (Actions{{"Quit completely", ActionStyle::destructive, "quit"},
                                              {"Keep running in background", ActionStyle::primary, "stay"}}));
  EXPECT_FALSE(presence->executable.called("hideWindow")) << "the window stays while the explanation is open";

  presence->context->close({.value = "stay"});
  ASSERT_TRUE(runUntil([&] { return presence->executable.called("hideWindow"); }));
  // The whole record is compared, so this also checks that the other preferences kept their
  // defaults.
  EXPECT_EQ(presence->stored(driver_), DesktopPresencePreferences{.closeExplained = true});

  // With the explanation stored as seen, the reply itself is "hide" and no second dialog opens.
  EXPECT_EQ(callFromExecutable(*presence, "closeRequested").value(), Value("hide"));
  runUntilIdle();
  EXPECT_EQ(presence->context->shown.size(), 1u);
}

// Only the "stay" answer marks the explanation as seen. Without an answer, or without a view to
// ask in, the window is still hidden but nothing is saved.
TEST_F(DesktopPresenceTest, an_explanation_without_keep_running_stores_nothing_and_the_next_close_explains_again) {
  struct Case {
    const char* name;
    bool mounted;
    std::optional<std::string> answer;
    Calls expectedCalls;
  };
  const std::vector<Case> cases = {
      {"quit completely", true, "quit", {"isWindowVisible", "quitApp"}},
      {"closed without an answer", true, std::nullopt, {"isWindowVisible", "hideWindow"}},
      {"no view to show it in", false, std::nullopt, {"isWindowVisible", "hideWindow"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto presence = launch();
    startReady(*presence);
    if (!c.mounted) presence->context->unmount();
    EXPECT_EQ(callFromExecutable(*presence, "closeRequested").value(), Value("defer"));
    runUntilIdle();
    if (c.mounted) presence->context->close({.value = c.answer});
    // Waits until the expected number of calls has arrived, then lets the loop go idle so that a
    // surplus call would also show up in the exact comparison.
    runUntil([&] { return presence->executable.calls.size() == c.expectedCalls.size(); });
    runUntilIdle();
    EXPECT_EQ(presence->executable.calls, c.expectedCalls);
    EXPECT_EQ(presence->stored(driver_), std::nullopt);
    EXPECT_EQ(callFromExecutable(*presence, "closeRequested").value(), Value("defer"));
    runUntilIdle();
    // The second close request opened another dialog; it is answered so that nothing stays waiting
    // when this case's Presence is destroyed. The unmounted case opened none, and closing there
    // would fail.
    if (c.mounted) presence->context->close({});
    runUntilIdle();
  }
}

// The reply to confirmQuit says whether quitting may go ahead. A remembered "stay" gives false and
// hides the window through the window manager; a remembered "quit" gives true and needs no further
// call.
TEST_F(DesktopPresenceTest, a_remembered_quit_behaviour_answers_without_asking) {
  struct Case {
    const char* stored;
    bool expected;
    Calls expectedCalls;
  };
  const std::vector<Case> cases = {
      {R"({"quitBehavior":"stay"})", false, {"isWindowVisible", "windowManager.hide"}},
      {R"({"quitBehavior":"quit"})", true, {"isWindowVisible"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.stored);
    auto presence = launch(c.stored);
    startReady(*presence);
    EXPECT_EQ(callFromExecutable(*presence, "confirmQuit").value(), Value(c.expected));
    EXPECT_EQ(presence->executable.calls, c.expectedCalls);
    EXPECT_TRUE(presence->context->shown.empty());
  }

  // Any other stored value means nothing is remembered: ask.
  auto presence = launch(R"({"quitBehavior":"later"})");
  startReady(*presence);
  // Sent without waiting, because the reply is held back until the dialog is closed. Closing it
  // without a value then counts as not quitting.
  auto answer = presence->executable.send("confirmQuit");
  ASSERT_TRUE(runUntil([&] { return presence->context->openDialogs() == 1; }));
  presence->context->close({});
  EXPECT_EQ(answerTo(answer).value(), Value(false));
}

// The value decides and the tick only matters alongside one: "stay" with a tick gives false, hides
// the window and stores stay, while a ticked box without an answer gives false, stores nothing and
// leaves the window alone.
TEST_F(DesktopPresenceTest, the_quit_dialog_answer_decides_and_a_ticked_box_remembers_it) {
  struct Case {
    const char* name;
    std::optional<std::string> answer;
    bool ticked;
    bool expected;
    std::optional<QuitBehavior> remembered;
    bool hides;
  };
  const std::vector<Case> cases = {
      {"quit", "quit", false, true, std::nullopt, false},
      {"quit, remembered", "quit", true, true, QuitBehavior::quit, false},
      {"keep running", "stay", false, false, std::nullopt, true},
      {"keep running, remembered", "stay", true, false, QuitBehavior::stay, true},
      {"closed without an answer", std::nullopt, true, false, std::nullopt, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto presence = launch();
    startReady(*presence);
    auto answer = presence->executable.send("confirmQuit");
    ASSERT_TRUE(runUntil([&] { return presence->context->openDialogs() == 1; }));
    const auto& dialog = presence->context->shown.front();
    EXPECT_EQ(dialog.title, "Quit Vessa Link?");
    EXPECT_EQ(dialog.description, "Closing the window quits Vessa Link and disconnects your devices.");
    EXPECT_EQ(dialog.checkboxLabel, "Remember my choice");
    EXPECT_FALSE(dialog.barrierDismissible);
    EXPECT_EQ(actionsOf(dialog), (Actions{{"Quit completely", ActionStyle::destructive, "quit"},
                                          {"Keep running in the menu bar", ActionStyle::primary, "stay"}}));

    presence->context->close({.value = c.answer, .checkboxTicked = c.ticked});
    EXPECT_EQ(answerTo(answer).value(), Value(c.expected));
    EXPECT_EQ(presence->executable.called("windowManager.hide"), c.hides);
    auto stored = presence->stored(driver_);
    EXPECT_EQ(stored ? stored->quitBehavior : std::nullopt, c.remembered);
    // The check above would also pass for a saved record without a quit behaviour, so this one
    // demands that no record was written at all.
    if (!c.remembered) {
      EXPECT_EQ(stored, std::nullopt);
    }
  }

  // With nowhere to ask, quitting goes ahead.
  auto presence = launch();
  startReady(*presence);
  presence->context->unmount();
  // The opposite of a close request without a view, which hides the window: here the reply is
  // true, so quitting is not blocked by a question nobody can see.
  EXPECT_EQ(callFromExecutable(*presence, "confirmQuit").value(), Value(true));
  EXPECT_TRUE(presence->context->shown.empty());
}

TEST_F(DesktopPresenceTest, confirm_quit_shows_a_hidden_window_first_and_concurrent_requests_share_one_dialog) {
  auto presence = launch();
  startReady(*presence);
  // Changed after loading, so the service last heard that the window was visible. The
  // "windowManager.isVisible" entry below shows that it asks again instead of relying on that.
  presence->executable.windowVisible = false;

  auto first = presence->executable.send("confirmQuit");
  ASSERT_TRUE(runUntil([&] { return presence->context->openDialogs() == 1; }));
  EXPECT_EQ(presence->executable.calls, (Calls{"isWindowVisible", "windowManager.isVisible", "presentWindow"}))
      << "the window is presented before the question";
  auto second = presence->executable.send("confirmQuit");
  // Gives the second request every chance to open a dialog of its own before the count is checked.
  runUntilIdle();
  EXPECT_EQ(presence->context->shown.size(), 1u);
  EXPECT_FALSE(second->has_value());

  presence->context->close({.value = "quit", .checkboxTicked = true});
  EXPECT_EQ(answerTo(first).value(), Value(true));
  EXPECT_EQ(answerTo(second).value(), Value(true));
  EXPECT_EQ(presence->stored(driver_)->quitBehavior, QuitBehavior::quit);
  // Both requests were answered by the one dialog, so the window was brought up once, not once per
  // request.
  EXPECT_EQ(std::count(presence->executable.calls.begin(), presence->executable.calls.end(), "presentWindow"), 1);

  // Once answered, the next request starts over (and now finds it remembered).
  EXPECT_EQ(callFromExecutable(*presence, "confirmQuit").value(), Value(true));
  EXPECT_EQ(presence->context->shown.size(), 1u);
}

// Only an explicit false counts as hidden. Null, an error and an unimplemented method all leave
// the window counted as visible.
TEST_F(DesktopPresenceTest, the_window_flag_follows_the_executable) {
  struct Case {
    const char* name;
    std::function<void(MethodResult)> answer;
    bool expected;
  };
  const std::vector<Case> cases = {
      {"hidden", [](MethodResult result) { result.success(false); }, false},
      {"shown", [](MethodResult result) { result.success(true); }, true},
      {"null", [](MethodResult result) { result.success(); }, true},
      {"not implemented", [](MethodResult result) { result.notImplemented(); }, true},
      {"an error", [](MethodResult result) { result.error("unavailable", "no window yet"); }, true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto presence = launch();
    presence->executable.answerIsWindowVisible = c.answer;
    // Starts the flag at the opposite of the expected value, so the case passes only if loading
    // really writes it: for "hidden" it begins true and must become false.
    desktopWindowVisible().setValue(!c.expected);
    startReady(*presence);
    EXPECT_EQ(desktopWindowVisible().value(), c.expected);
  }

  auto presence = launch();
  startReady(*presence);
  EXPECT_TRUE(callFromExecutable(*presence, "windowVisibilityChanged", false).isSuccess());
  EXPECT_FALSE(desktopWindowVisible().value());
  EXPECT_TRUE(callFromExecutable(*presence, "windowVisibilityChanged", true).isSuccess());
  EXPECT_TRUE(desktopWindowVisible().value());
  // An argument that is not a boolean is refused with an error, and the flag keeps the true set
  // just before.
  EXPECT_TRUE(callFromExecutable(*presence, "windowVisibilityChanged", "hidden").isError());
  EXPECT_TRUE(desktopWindowVisible().value());
}

TEST_F(DesktopPresenceTest, open_settings_asks_for_the_profile_and_unknown_methods_are_named_in_the_error) {
  auto presence = launch();
  startReady(*presence);
  const auto nav = presence->container.listen(shellNavProvider, [](const auto&, const auto&) {});

  EXPECT_TRUE(callFromExecutable(*presence, "openSettings").isSuccess());
  // The success reply is not taken as proof that the profile is open; the loop runs until the
  // navigation state shows it.
  ASSERT_TRUE(runUntil([&] { return presence->container.read(shellNavProvider)->profileOpen(); }));
  EXPECT_EQ(presence->container.read(shellNavProvider)->profileSection, "devices");

  auto unknown = callFromExecutable(*presence, "frobnicate");
  ASSERT_TRUE(unknown.isError());
  // A running service answers an unknown method with an error that has a code and a message. That
  // differs from the plain "not implemented" reply, which the last two tests expect once no
  // service is listening.
  EXPECT_EQ(unknown.error().code, "unimplemented");
  EXPECT_EQ(unknown.error().message, "Unknown desktop presence method: frobnicate");
}

TEST_F(DesktopPresenceTest, keep_in_menu_bar_is_saved_and_refreshed_before_the_push_failure_reaches_the_caller) {
  struct Case {
    const char* name;
    bool withService;
  };
  for (const auto& c : std::vector<Case>{{"through the current service", true}, {"without a service", false}}) {
    SCOPED_TRACE(c.name);
    auto presence = launch(R"({"quitBehavior":"stay","autoRegistered":true})");
    std::shared_ptr<DesktopPresenceService> service;
    if (c.withService) service = startReady(*presence);
    // The stored text has no menu bar entry, so true is the default for a missing value.
    EXPECT_TRUE(await(presence->container.read(keepInMenuBarProvider.future())));

    auto controller = presence->container.read(keepInMenuBarControllerProvider);
    // The executable does not implement the push, so the call throws, yet the checks below find
    // the new value saved and the host checks re-run once. A failed push does not undo the saved
    // choice.
    EXPECT_THROW(run(controller->setKeepInMenuBar(false)), NotImplementedError);

    EXPECT_TRUE(presence->executable.called("setKeepInMenuBar(false)"));
    EXPECT_EQ(*presence->refreshes, 1);
    // The quit behaviour and the registration mark must survive, so the update has to change one
    // field of the stored record and not replace it with a fresh one.
    EXPECT_EQ(presence->stored(driver_),
              (DesktopPresencePreferences{
                  .quitBehavior = QuitBehavior::stay, .autoRegistered = true, .keepInMenuBar = false}));
    // Reading the provider again must give the new value, not the true it returned before the
    // change. The running service's own copy is checked next for the same reason.
    EXPECT_FALSE(await(presence->container.read(keepInMenuBarProvider.future())));
    if (service) {
      EXPECT_FALSE(service->preferences().keepInMenuBar);
    }
  }
}

TEST_F(DesktopPresenceTest, login_item_and_relaunch_requests_reach_the_executable_and_fail_as_not_implemented) {
  auto presence = launch();
  auto loginItem = presence->container.read(loginItemControllerProvider);
  auto messenger = presence->container.read(appMessengerProvider);
  EXPECT_THROW(run(loginItem->setEnabled(true)), NotImplementedError);
  EXPECT_THROW(run(loginItem->setEnabled(false)), NotImplementedError);
  EXPECT_THROW(run(relaunchDesktopApp(messenger)), NotImplementedError);
  // No service was started, so there is no visibility question in the list: these requests need
  // only the app messenger.
  EXPECT_EQ(presence->executable.calls, (Calls{"registerLoginItem", "unregisterLoginItem", "relaunch"}));
}

TEST_F(DesktopPresenceTest, a_service_for_new_texts_takes_over_the_channel_and_the_old_ones_disposal_leaves_it) {
  auto presence = launch();
  auto german = englishCopy();
  german.closeTitle = "Vessa Link läuft weiter";
  // Both start before either has loaded, as when the language changes at once.
  auto english = presence->start();
  presence->start(german);
  auto current = currentDesktopPresenceService();
  ASSERT_NE(current, english);
  // The older service finishes loading after the newer one was started, and must not take the
  // channel back when it does.
  await(english->initialize());
  await(current->initialize());

  presence->members.front().close();
  // Disposal takes effect in the flush, so the checks on the current service have to come after
  // it.
  presence->container.flush();
  EXPECT_EQ(currentDesktopPresenceService(), current);
  EXPECT_EQ(callFromExecutable(*presence, "closeRequested").value(), Value("defer"));
  runUntilIdle();
  ASSERT_EQ(presence->context->shown.size(), 1u);
  // The German title proves which service handled the request, as both would have replied "defer".
  EXPECT_EQ(presence->context->shown.front().title, "Vessa Link läuft weiter");
  presence->context->close({});

  presence->members.back().close();
  presence->container.flush();
  // Disposing the service that is still current clears the pointer and removes its handler, so the
  // executable's next call finds nobody listening.
  EXPECT_EQ(currentDesktopPresenceService(), nullptr);
  EXPECT_TRUE(callFromExecutable(*presence, "closeRequested").isNotImplemented());
}

TEST_F(DesktopPresenceTest, a_service_disposed_before_it_loaded_never_answers_the_executable) {
  auto presence = launch();
  auto service = presence->start();
  presence->members.front().close();
  presence->container.flush();
  // The local pointer keeps the disposed service alive, so its loading can still finish. Finishing
  // must neither install the handler nor make the service current.
  await(service->initialize());
  EXPECT_EQ(currentDesktopPresenceService(), nullptr);
  EXPECT_TRUE(callFromExecutable(*presence, "closeRequested").isNotImplemented());
  EXPECT_EQ(presence->executable.calls, Calls{}) << "it did not ask for the window either";
}

}  // namespace
}  // namespace vessa
