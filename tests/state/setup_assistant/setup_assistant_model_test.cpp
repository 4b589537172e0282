/*
 * Drives the setup assistant's model over a provider container in which the host probe and the fix
 * actions are coroutines that read the shared `answers_` and `calls_`. A test changes those, lets
 * the loop run, and then looks at the model, the visibility and request providers, the posted bars
 * and the stored preferences. Polling starts with onFirstFrame, so tests that need check results
 * call it first and then run the loop. Closing is played by destroying the model while the
 * container and its checks live on. The action row is a plain function of step and checks, so its
 * table needs neither loop nor container.
 */
#include "state/setup_assistant/setup_assistant_model.h"

#include <gtest/gtest.h>

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "core/async/async.h"
#include "data/preferences/preference_store.h"
#include "state/app_core/core_providers.h"
#include "state/setup_assistant/host_setup_actions.h"
#include "state/host_setup/host_setup_checks.h"
#include "state/host_setup/setup_assistant.h"
#include "state/kit/overlays/overlay_context.h"
#include "state/kit/overlays/snack_bars.h"
#include "state/projects/recent_projects_import.h"
#include "state/setup_assistant/check_step_models.h"
#include "support/english_texts.h"
#include "support/loop_test.h"
#include "support/temp_dir.h"

namespace vessa {
namespace {

using Status = SetupCheckStatus;
using Step = SetupAssistantStep;
using test::english;

// Every error and warning bar the window's slot was given, in order.
class PostedBars final : public SnackBarHost {
 public:
  // Registration is tied to this object's lifetime: the destructor takes the host out again, and
  // the shared pointer held here keeps the slot alive until then.
  explicit PostedBars(std::shared_ptr<SnackBarSlot> slot) : slot_(std::move(slot)) { slot_->registerHost(*this); }
  ~PostedBars() override { slot_->unregisterHost(*this); }
  void onSlotChanged() override {
    const auto& bar = slot_->current();
    // Bars are compared by pointer, so a second notification about the same bar adds no message,
    // while a new bar with the same text does. An emptied slot resets `last_` to null.
    if (bar && bar != last_) messages.push_back(bar->message);
    last_ = bar;
  }
  void onHostStackChanged() override {}
  std::vector<std::string> messages;

 private:
  std::shared_ptr<SnackBarSlot> slot_;
  std::shared_ptr<const SnackBarData> last_;
};

// The user's answer to the question before finishing without the import.
class AnsweringDialogs final : public OverlayContext {
 public:
  explicit AnsweringDialogs(std::optional<std::string> answer) : answer_(std::move(answer)) {}
  bool mounted() const override { return true; }
  // Records the question and answers it at once. An empty `answer_` plays a dialog that was
  // dismissed without pressing a button.
  Task<OverlayResult> showOverlay(OverlayRequest request) override {
    asked.push_back(request);
    co_return OverlayResult{answer_};
  }
  std::vector<OverlayRequest> asked;

 private:
  std::optional<std::string> answer_;
};

// A computer whose probes answer `answers` and whose fixes are counted; the
// completion record is written to a real preference file.
class SetupAssistantModelTest : public test::LoopTest {
 protected:
  // The overrides capture copies of the shared pointers, not the fixture, so a coroutine still
  // running holds its own reference to the data it reads.
  SetupAssistantModelTest()
      : store_(std::make_shared<JsonFilePreferenceStore>(directory_ / "preferences.json")),
        container_({preferenceStoreProvider.overrideWithValue(store_),
                    hostSetupProbeProvider.overrideWith([answers = answers_](Ref) {
                      // The answers are read on each probe rather than when the provider is built.
                      // That is why a test can change `answers_` midway and see the change at the
                      // next poll or refresh.
                      return std::make_shared<const HostSetupProbe>([answers](const Ref&) -> Task<HostSetupProbeAnswers> {
                        co_return *answers;
                      });
                    }),
                    hostSetupActionsProvider.overrideWith([calls = calls_](Ref) {
                      HostSetupActions actions;
                      actions.installTmux = [calls]() -> Task<bool> {
                        // Counted before the wait, so an install shows in the count as soon as it
                        // starts, even if the model is gone when it ends.
                        ++calls->tmuxInstalls;
                        // An install takes a while; the overlay may close meanwhile.
                        co_await sleep(seconds(1));
                        // The outcome is read after the wait, so what counts is the value
                        // `tmuxInstalled` has when the install ends.
                        co_return calls->tmuxInstalled;
                      };
                      actions.setAutostartEnabled = [calls](bool enabled) -> Task<void> {
                        // The request is recorded before the failure is thrown, so a failed change
                        // can still be checked for the value it was asked to set.
                        calls->autostart.push_back(enabled);
                        if (calls->autostartFails) throw StateError("no autostart folder");
                        co_return;
                      };
                      return std::make_shared<const HostSetupActions>(std::move(actions));
                    })}),
        bars_(container_.read(snackBarSlotProvider)) {
    // A computer that passes everything but the sign-in.
    answers_->secureStorage = "available";
    answers_->autostart = "enabled";
    answers_->remoteLogin = true;
    answers_->tmux = "installed";
    // Finishing the assistant shows as this flag turning false, so it has to start out true.
    container_.read(setupAssistantVisibleProvider.notifier())->set(true);
  }

  // A refresh still in flight would end on a disposed container.
  void TearDown() override { runUntilIdle(); }

  // The request is set before the model is built because the model picks its first step from it on
  // construction. Passing nothing also clears a request left by an earlier opening in the same
  // test.
  std::unique_ptr<SetupAssistantModel> open(std::optional<std::string> requested = std::nullopt,
                                            std::shared_ptr<OverlayContext> dialogs = nullptr,
                                            std::vector<Step> steps = setupAssistantStepsFor()) {
    container_.read(setupAssistantRequestedCheckProvider.notifier())->set(std::move(requested));
    return std::make_unique<SetupAssistantModel>(container_, english, std::move(steps), std::move(dialogs));
  }
  bool visible() { return *container_.read(setupAssistantVisibleProvider); }
  std::optional<std::string> requestedCheck() { return *container_.read(setupAssistantRequestedCheckProvider); }
  // Reads the completion record back through the store. With nothing written yet it returns
  // default preferences, so a missing record shows as an empty `completedAt`.
  HostSetupPreferences stored() {
    const auto text = run(store_->getString(hostSetupPreferencesKey));
    return text ? decodeHostSetupPreferences(*text) : HostSetupPreferences{};
  }
  std::shared_ptr<HostSetupChecksNotifier> checks() { return container_.read(hostSetupChecksProvider.notifier()); }

  struct Calls {
    int tmuxInstalls = 0;
    bool tmuxInstalled = false;
    std::vector<bool> autostart;
    bool autostartFails = false;
  };
  // Declaration order matters from here on: the container's overrides use the directory, answers,
  // calls and store, `bars_` is read from the container, and `posted_` registers with `bars_`.
  // Destruction runs the other way, so the host leaves the slot before the container goes.
  test::TempDir directory_;
  std::shared_ptr<HostSetupProbeAnswers> answers_ = std::make_shared<HostSetupProbeAnswers>();
  std::shared_ptr<Calls> calls_ = std::make_shared<Calls>();
  std::shared_ptr<PreferenceStore> store_;
  ProviderContainer container_;
  std::shared_ptr<SnackBarSlot> bars_;
  PostedBars posted_{bars_};
};

// The label is read before onFirstFrame, which shows that the step is chosen on construction.
// Requests for `fullDiskAccess` and `screenRecording` open at step 1, the same as no request at
// all.
TEST_F(SetupAssistantModelTest, opens_at_the_step_of_the_requested_check) {
  struct Case {
    std::optional<std::string> requested;
    const char* label;
  };
  const Case cases[] = {{"tmux", "Step 4 of 5"},           {"signedIn", "Step 5 of 5"},
                        {"remoteLogin", "Step 3 of 5"},    {"fullDiskAccess", "Step 1 of 5"},
                        {"screenRecording", "Step 1 of 5"}, {std::nullopt, "Step 1 of 5"}};
  for (const auto& c : cases) {
    auto model = open(c.requested);
    EXPECT_EQ(model->stepLabel(), c.label) << c.requested.value_or("no request");
    model->onFirstFrame();
    EXPECT_EQ(requestedCheck(), std::nullopt) << "read once, then cleared";
  }
}

// The model listens to the request provider while open and moves as soon as it is set, before the
// loop runs. The clearing is looked for only after the loop has run; it is itself a change of the
// provider, and must not be taken for a request to go to the first step.
TEST_F(SetupAssistantModelTest, a_request_while_open_moves_to_its_step_and_is_cleared) {
  auto model = open("signedIn");
  model->onFirstFrame();
  runUntilIdle();
  ASSERT_EQ(model->stepLabel(), "Step 5 of 5");
  int redraws = 0;
  model->setOnChanged([&] { ++redraws; });
  container_.read(setupAssistantRequestedCheckProvider.notifier())->set("remoteLogin");
  EXPECT_EQ(model->stepLabel(), "Step 3 of 5");
  EXPECT_GT(redraws, 0);
  runUntilIdle();
  EXPECT_EQ(requestedCheck(), std::nullopt);
  EXPECT_EQ(model->stepLabel(), "Step 3 of 5") << "clearing the request keeps the step";
}

TEST_F(SetupAssistantModelTest, navigation_stays_within_the_list_and_check_updates_keep_the_step) {
  auto model = open();
  model->back();
  EXPECT_EQ(model->step(), 0);
  // Ten presses on a list of five steps end at index 4, and the surplus ones do nothing. The later
  // back() therefore lands on 3, which shows that the surplus was not counted up.
  for (int i = 0; i < 10; ++i) model->next();
  EXPECT_EQ(model->step(), 4);
  EXPECT_TRUE(model->isLastStep());
  model->back();
  model->onFirstFrame();
  answers_->autostart = "disabled";
  // Two seconds are enough for the open assistant to poll again. The failing autostart belongs to
  // an earlier step, and its update must not pull the user back there.
  advance(seconds(2));
  EXPECT_EQ(model->check("autostart")->status, Status::fail);
  EXPECT_EQ(model->step(), 3);
}

TEST_F(SetupAssistantModelTest, installs_missing_tmux_once_per_opening_then_offers_the_install_action) {
  answers_->tmux = "provisionable";
  auto model = open("tmux");
  model->onFirstFrame();
  // The first probe reports tmux as missing but installable, and the model then starts the install
  // without a press. It is still inside its one second wait here.
  runUntilIdle();
  EXPECT_TRUE(model->installingTmux());
  advance(seconds(1));
  EXPECT_EQ(calls_->tmuxInstalls, 1);
  EXPECT_FALSE(model->installingTmux());
  EXPECT_EQ(posted_.messages, std::vector<std::string>{"tmux setup failed. Try again."});

  // Later updates of the checks, with tmux still missing, start nothing.
  answers_->autostart = "disabled";
  // Autostart goes to fail and back to pass so that the checks really change twice. The assertion
  // on pass proves the updates arrived; without it an unchanged install count would show nothing.
  advance(seconds(2));
  answers_->autostart = "enabled";
  advance(seconds(2));
  ASSERT_EQ(model->check("autostart")->status, Status::pass);
  EXPECT_EQ(calls_->tmuxInstalls, 1);
  EXPECT_EQ(posted_.messages.size(), 1u);

  // With the automatic attempt used up and no install running, the step model offers the button,
  // so the user has a way on after the failure.
  const auto step = tmuxStepModel(model->check("tmux"), model->installingTmux(), model->autoInstallAttempted(),
                                  std::nullopt, *english);
  EXPECT_TRUE(step.showsInstall);
  EXPECT_EQ(step.installLabel, "Install");

  // The install action; this time it works and the checks are read again.
  calls_->tmuxInstalled = true;
  // The probe must already answer "installed" when the install ends, because the checks are read
  // again right after it. The status then passes within the same second, and success adds no bar
  // to the one from the failure.
  answers_->tmux = "installed";
  model->installTmux();
  EXPECT_TRUE(model->installingTmux());
  advance(seconds(1));
  EXPECT_EQ(calls_->tmuxInstalls, 2);
  EXPECT_EQ(model->check("tmux")->status, Status::pass);
  EXPECT_EQ(posted_.messages.size(), 1u);

  // A new opening tries by itself again.
  model.reset();
  answers_->tmux = "provisionable";
  calls_->tmuxInstalled = false;
  // The checks outlive the model and still hold the passing tmux result. The long wait gives them
  // time to pick up the new answer with no assistant open.
  advance(seconds(300));
  auto reopened = open();
  reopened->onFirstFrame();
  advance(seconds(1));
  // One automatic install, one by the button, and one automatic install in the new opening make
  // three.
  EXPECT_EQ(calls_->tmuxInstalls, 3);
}

TEST_F(SetupAssistantModelTest, an_install_that_ends_after_closing_shows_nothing) {
  answers_->tmux = "provisionable";
  auto model = open();
  model->onFirstFrame();
  runUntilIdle();
  ASSERT_TRUE(model->installingTmux());
  // Destroyed in the middle of the install's wait. The install goes on and returns false, which
  // would post the failure bar if the model were still there to handle it.
  model.reset();
  advance(seconds(1));
  EXPECT_EQ(calls_->tmuxInstalls, 1);
  EXPECT_TRUE(posted_.messages.empty());
}

// onFirstFrame is left out on purpose in this test: with no polling, the status can leave
// `checking` only through the refresh that follows the toggle.
TEST_F(SetupAssistantModelTest, start_at_login_failures_say_so_and_the_checks_are_read_again) {
  answers_->autostart = "disabled";
  auto model = open("autostart");
  runUntilIdle();
  ASSERT_EQ(model->check("autostart")->status, Status::checking) << "no poll before the first frame";
  calls_->autostartFails = true;
  model->toggleAutostart(true);
  runUntilIdle();
  EXPECT_EQ(calls_->autostart, std::vector<bool>{true});
  EXPECT_EQ(posted_.messages, std::vector<std::string>{"Couldn't update start at login."});
  EXPECT_EQ(model->check("autostart")->status, Status::fail) << "refreshed although the change failed";
}

// Skipping the sign-in still completes the assistant. The record lists the ids of the four passing
// checks, in step order, and leaves out `signedIn`.
TEST_F(SetupAssistantModelTest, skip_for_now_on_the_sign_in_step_completes_with_the_passing_checks) {
  auto model = open("signedIn");
  model->onFirstFrame();
  runUntilIdle();
  const auto row = model->actionRow();
  ASSERT_EQ(row.actions.size(), 1u);
  EXPECT_EQ(row.actions[0].label, "Skip for now");
  model->run(row.actions[0].action);
  // Completing writes a preference file, so the test waits for the overlay to hide instead of
  // assuming one pass of the loop is enough.
  ASSERT_TRUE(runUntil([&] { return !visible(); }));
  const auto completed = stored();
  EXPECT_TRUE(completed.completedAt.has_value());
  EXPECT_EQ(completed.passedCheckIdsAtCompletion,
            (std::vector<std::string>{"secureStorage", "autostart", "remoteLogin", "tmux"}));

  // Closing returns the checks to the background interval.
  EXPECT_EQ(checks()->pollingInterval(), HostSetupChecksNotifier::kAssistantInterval);
  model.reset();
  EXPECT_EQ(checks()->pollingInterval(), HostSetupChecksNotifier::kBackgroundInterval);
}

// With the import left on, nothing is asked. With it switched off the dialog decides: a dismissal
// keeps the assistant open and requests nothing, while "import" finishes and requests the import
// although the switch was off.
TEST_F(SetupAssistantModelTest, the_done_step_asks_before_finishing_without_the_import) {
  const std::vector<Step> steps = {Step::welcome, Step::done};
  struct Case {
    const char* name;
    bool switchedOff;
    std::optional<std::string> answer;
    bool asked;
    bool completes;
    bool importRequested;
  };
  const Case cases[] = {
      {"import left on", false, std::nullopt, false, true, true},
      {"dismissed", true, std::nullopt, true, false, false},
      {"import after all", true, "import", true, true, true},
  };
  for (const auto& c : cases) {
    // All cases share one container. A case that completes leaves the assistant hidden and the
    // import requested, so both are put back before the next one.
    container_.read(setupAssistantVisibleProvider.notifier())->set(true);
    container_.read(recentProjectsImportRequestProvider.notifier())->clear();
    auto dialogs = std::make_shared<AnsweringDialogs>(c.answer);
    auto model = open(std::nullopt, dialogs, steps);
    model->next();
    EXPECT_EQ(model->actionRow().actions.at(0).action, SetupAssistantAction::finishFromDone) << c.name;
    model->setImportRecentProjects(!c.switchedOff);
    auto finished = model->finishFromDone().start();
    runUntil([&] { return finished.isCompleted(); });
    // Has to be an assertion that stops the test, because the code below reads the first question
    // by index.
    ASSERT_EQ(dialogs->asked.size(), c.asked ? 1u : 0u) << c.name;
    if (c.asked) {
      const auto& request = dialogs->asked[0];
      EXPECT_EQ(request.title, "Skip importing your projects?");
      ASSERT_EQ(request.actions.size(), 2u);
      EXPECT_EQ(request.actions[0].label, "Skip anyway");
      EXPECT_EQ(request.actions[0].style, ActionStyle::normal);
      EXPECT_EQ(request.actions[1].label, "Import projects (recommended)");
      EXPECT_EQ(request.actions[1].style, ActionStyle::primary);
    }
    EXPECT_EQ(!visible(), c.completes) << c.name;
    EXPECT_EQ(*container_.read(recentProjectsImportRequestProvider), c.importRequested) << c.name;
  }
}

TEST(SetupAssistantActionRow, offers_the_buttons_of_each_step_for_its_checks) {
  // An empty `signedIn` leaves that check out of the list altogether, which differs from a check
  // that is present and failing.
  auto checks = [](Status remoteLogin, std::optional<Status> signedIn) {
    std::vector<SetupCheck> list = {{"remoteLogin", remoteLogin}};
    if (signedIn) list.push_back({"signedIn", *signedIn});
    return list;
  };
  using Action = SetupAssistantAction;
  const SetupAssistantButton cont{Action::advance, "Continue", true, true};
  const SetupAssistantButton contOff{Action::advance, "Continue", true, false};
  const SetupAssistantButton done{Action::advance, "Done", true, true};
  // Skipping runs the same action as Continue. The two differ only in the label and the first
  // flag, so the model needs no separate path for a skip.
  const SetupAssistantButton skip{Action::advance, "Skip for now", false, true};
  const SetupAssistantButton back{Action::back, "Back", false, true};
  struct Case {
    const char* name;
    Step kind;
    int step;
    std::vector<SetupCheck> checks;
    std::optional<SetupAssistantButton> back;
    std::vector<SetupAssistantButton> actions;
  };
  // The SSH step waits while its check is running or absent, offers a skip when it fails, and lets
  // the user go on when it passes or is unsupported. Secure storage, autostart and tmux offer
  // Continue even when failing. A sign-in check that is absent counts as signed out. Back is
  // missing only in the case at step 0.
  const std::vector<Case> cases = {
      {"first step has no Back", Step::secureStorage, 0, checks(Status::fail, Status::fail), std::nullopt, {cont}},
      {"start at login", Step::autostart, 1, checks(Status::fail, Status::fail), back, {cont}},
      {"SSH still checking", Step::remoteLogin, 2, checks(Status::checking, Status::fail), back, {contOff}},
      {"SSH check missing", Step::remoteLogin, 2, {}, back, {contOff}},
      {"SSH failing", Step::remoteLogin, 2, checks(Status::fail, Status::fail), back, {skip}},
      {"SSH passing", Step::remoteLogin, 2, checks(Status::pass, Status::fail), back, {cont}},
      {"SSH unsupported", Step::remoteLogin, 2, checks(Status::unsupported, Status::fail), back, {cont}},
      {"tmux", Step::tmux, 3, checks(Status::fail, Status::fail), back, {cont}},
      {"signed out", Step::signIn, 4, checks(Status::pass, Status::fail), back, {skip}},
      {"sign-in not checked", Step::signIn, 4, checks(Status::pass, std::nullopt), back, {skip}},
      {"signed in", Step::signIn, 4, checks(Status::pass, Status::pass), back, {done}},
      {"connect failing", Step::connect, 1, checks(Status::fail, Status::pass), back,
       {skip, {Action::openRemoteLoginSettings, "Open Sharing Settings", true, true}}},
      {"connect checking", Step::connect, 1, checks(Status::checking, Status::pass), back, {contOff}},
      {"done", Step::done, 2, {}, back, {{Action::finishFromDone, "Done", true, true}}},
  };
  for (const auto& c : cases) {
    const auto row = setupAssistantActionRow(c.kind, c.step, 5, c.checks, *english);
    EXPECT_EQ(row.back, c.back) << c.name;
    EXPECT_EQ(row.actions, c.actions) << c.name;
  }
}

}  // namespace
}  // namespace vessa
