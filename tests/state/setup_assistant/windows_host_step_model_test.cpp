/*
 * Checks the Windows host step in two layers. A table turns probe answers into the section's view
 * through readWindowsHostProbe and windowsHostSectionView, with no loop. The model tests then run
 * the step against scripted platform operations that log each call, so the order of probes,
 * actions, rebuild and sync can be compared as a list. One operation runs at a time: the model is
 * busy from the start of a probe or action until it ends.
 */
#include "state/setup_assistant/windows_host_step_model.h"

#include <gtest/gtest.h>

#include <deque>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "core/async/future.h"
#include "core/base/errors.h"
#include "support/loop_test.h"

namespace vessa {
namespace {

using Kind = WindowsHostButtonKind;

// A button cut down to its kind and state, so that whole rows compare with one equality and labels
// stay out of these tests.
struct ButtonShown {
  Kind kind;
  bool enabled;
  bool operator==(const ButtonShown&) const = default;
};

std::vector<ButtonShown> buttonsOf(const WindowsHostSectionView& view) {
  std::vector<ButtonShown> shown;
  for (const auto& button : view.buttons) shown.push_back({button.kind, button.enabled});
  return shown;
}

// An empty `answer` means no probe has returned yet, which is a different case from an answer that
// is an empty object. Only the beginning of the explanation is compared, so its wording can grow
// at the end.
struct SectionCase {
  const char* name;
  std::optional<Json> answer;
  bool busy;
  std::vector<ButtonShown> buttons;
  std::string explanationStart;
  std::vector<std::string> distributions;
  std::optional<std::string> chosen;
  std::optional<std::string> environment;
  std::optional<std::string> linuxUser;
  std::optional<std::string> sshService;
  bool restartNote;
};

// GoogleTest finds this overload by the argument's type and prints the case name on a failure
// instead of the raw bytes of the struct.
void PrintTo(const SectionCase& c, std::ostream* out) { *out << c.name; }

// Fields of the wrong type count as absent: 7 is dropped from the list, "yes" and 1 do not count
// as true, and a numeric user gives no user line. A chosen name that is not in the list, such as
// "Arch", is not shown as chosen. Preparing Linux needs a chosen environment, so its button is off
// without one. A configured host without `sshRunning` reads as stopped.
const SectionCase kSections[] = {
    {"before_the_first_answer", std::nullopt, false, {{Kind::checkAgain, true}}, "Checking the Linux environment...",
     {}, std::nullopt, std::nullopt, std::nullopt, std::nullopt, true},
    {"this_desktops_empty_answer", Json::object(), false, {{Kind::setUpLinux, true}, {Kind::checkAgain, true}},
     "Checking the Linux environment...", {}, std::nullopt, std::nullopt, std::nullopt, std::nullopt, true},
    {"wsl1_with_two_environments",
     Json{{"distributions", Json::array({"Ubuntu", "Debian"})}, {"distribution", "Debian"}, {"linuxState", "requiresWsl2"}},
     false, {{Kind::setUpLinux, true}, {Kind::checkAgain, true}}, "This environment uses WSL 1.",
     {"Ubuntu", "Debian"}, "Debian", std::nullopt, std::nullopt, std::nullopt, false},
    {"configured_but_ssh_stopped",
     Json{{"distributions", Json::array({"Ubuntu"})}, {"distribution", "Ubuntu"}, {"linuxState", "ready"}, {"configured", true},
          {"sshRunning", false}},
     false, {{Kind::disableHost, true}, {Kind::checkAgain, true}}, "Linux is ready.", {"Ubuntu"}, "Ubuntu",
     std::nullopt, std::nullopt, "Windows SSH service is stopped.", false},
    {"configured_and_ssh_running",
     Json{{"distributions", Json::array({"Ubuntu"})}, {"linuxState", "ready"}, {"configured", true}, {"sshRunning", true}}, false,
     {{Kind::disableHost, true}, {Kind::checkAgain, true}}, "Linux is ready.", {"Ubuntu"}, std::nullopt,
     std::nullopt, std::nullopt, "Windows SSH service is running. Remote host verification is still required.",
     false},
    {"prepare_without_a_chosen_environment",
     Json{{"distributions", Json::array({"Ubuntu"})}, {"linuxState", "initializationRequired"}}, false,
     {{Kind::prepareLinux, false}, {Kind::checkAgain, true}}, "Vessa Link will prepare a Linux user", {"Ubuntu"},
     std::nullopt, std::nullopt, std::nullopt, std::nullopt, false},
    {"wsl_not_starting_with_a_chosen_environment",
     Json{{"distributions", Json::array({"Ubuntu"})}, {"distribution", "Ubuntu"}, {"linuxState", "wslUnavailable"}}, false,
     {{Kind::prepareLinux, true}, {Kind::checkAgain, true}}, "WSL 2 could not start.", {"Ubuntu"}, "Ubuntu",
     std::nullopt, std::nullopt, std::nullopt, false},
    {"no_virtualization", Json{{"linuxState", "virtualizationUnavailable"}}, false,
     {{Kind::setUpLinux, true}, {Kind::repairLinux, true}, {Kind::checkAgain, true}},
     "Windows cannot start the virtual machine", {}, std::nullopt, std::nullopt, std::nullopt, std::nullopt, true},
    {"ready_to_enable_with_details",
     Json{{"distributions", Json::array({"Ubuntu"})}, {"distribution", "Ubuntu"}, {"linuxState", "ready"}, {"shellReady", true},
          {"architecture", "x64"}, {"wslVersion", 2}, {"linuxUser", "dev"}},
     false, {{Kind::enableHost, true}, {Kind::checkAgain, true}}, "Linux is ready.", {"Ubuntu"}, "Ubuntu",
     "WSL 2 · x64", "Linux user: dev", std::nullopt, false},
    {"a_chosen_name_not_in_the_list_and_wrong_types",
     Json{{"distributions", Json::array({"Ubuntu", 7})}, {"distribution", "Arch"}, {"linuxState", "later"}, {"linuxUser", 5},
          {"architecture", ""}, {"configured", "yes"}, {"shellReady", 1}},
     false, {{Kind::checkAgain, true}}, "Checking the Linux environment...", {"Ubuntu"}, std::nullopt, std::nullopt,
     std::nullopt, std::nullopt, false},
    {"busy_disables_every_button", Json{{"distributions", Json::array({"Ubuntu"})}, {"configured", true}, {"shellReady", true}},
     true, {{Kind::enableHost, false}, {Kind::disableHost, false}, {Kind::checkAgain, false}},
     "Checking the Linux environment...", {"Ubuntu"}, std::nullopt, std::nullopt, std::nullopt,
     "Windows SSH service is stopped.", false},
};

class WindowsHostSectionTest : public ::testing::TestWithParam<SectionCase> {};

TEST_P(WindowsHostSectionTest, shows_what_the_probe_answered) {
  const SectionCase& c = GetParam();
  // Keeps "no answer yet" empty instead of reading it as an empty probe. The two give the same
  // explanation, but only the empty probe offers to set up Linux.
  const std::optional<WindowsHostProbe> probe =
      c.answer ? std::optional(readWindowsHostProbe(*c.answer)) : std::nullopt;
  const WindowsHostSectionView view = windowsHostSectionView(probe, std::nullopt, c.busy);
  EXPECT_EQ(buttonsOf(view), c.buttons);
  // Searching backwards from position 0 can match only at the start, so this is a prefix test that
  // does not scan the rest of the text.
  EXPECT_EQ(view.explanation.rfind(c.explanationStart, 0), 0U) << view.explanation;
  EXPECT_EQ(view.distributions, c.distributions);
  EXPECT_EQ(view.chosenDistribution, c.chosen);
  EXPECT_EQ(view.controlsEnabled, !c.busy);
  EXPECT_EQ(view.working.has_value(), c.busy);
  EXPECT_EQ(view.environment, c.environment);
  EXPECT_EQ(view.linuxUser, c.linuxUser);
  EXPECT_EQ(view.sshService, c.sshService);
  EXPECT_EQ(view.restartNote.has_value(), c.restartNote);
}

// The case names become part of the test names, so they have to be unique and made of letters,
// digits and underscores.
INSTANTIATE_TEST_SUITE_P(Answers, WindowsHostSectionTest, ::testing::ValuesIn(kSections),
                         [](const auto& info) { return std::string(info.param.name); });

// The platform as the step sees it: probes answer in turn from a script,
// each held until the test lets it go when `holdProbes` is set.
class ScriptedWindows {
 public:
  std::deque<Json> answers;
  std::vector<std::optional<std::string>> probedWith;
  std::vector<std::string> events;
  std::optional<std::string> actionFailure;
  std::optional<std::string> probeFailure;
  bool holdProbes = false;
  std::vector<Completer<void>> heldProbes;

  // The operations refer back to this object, so it has to outlive the model that holds them and
  // any probe still waiting.
  WindowsHostOperations operations() {
    WindowsHostOperations ops;
    ops.probe = [this](std::optional<std::string> distribution) -> Task<Json> {
      // Logged before the wait, so a held probe already appears in both lists while its answer is
      // outstanding.
      probedWith.push_back(distribution);
      events.push_back("probe " + distribution.value_or("-"));
      if (holdProbes) {
        Completer<void> release;
        // The stored copy and the local one share the same future, so completing the stored one
        // from a test resumes this coroutine.
        heldProbes.push_back(release);
        co_await release.future();
      }
      // Checked after the wait and before an answer is taken, so a failing probe uses up nothing
      // from the script.
      if (probeFailure) throw StateError(*probeFailure);
      // A script that has run out answers with an empty object, so a test only needs to list the
      // answers it looks at.
      Json answer = answers.empty() ? Json::object() : answers.front();
      if (!answers.empty()) answers.pop_front();
      co_return answer;
    };
    ops.configure = [this](std::string action, std::optional<std::string> distribution,
                           std::optional<std::string> user) -> Task<void> {
      // Logged before the failure is thrown, so a refused action can still be seen. A missing
      // environment or user is written as "-".
      events.push_back(action + " " + distribution.value_or("-") + " " + user.value_or("-"));
      if (actionFailure) throw StateError(*actionFailure);
      co_return;
    };
    ops.rebuildProjectAgent = [this] { events.push_back("rebuild agent"); };
    ops.syncNow = [this]() -> Task<void> {
      events.push_back("sync");
      co_return;
    };
    return ops;
  }
};

class WindowsHostStepModelTest : public test::LoopTest {
 protected:
  // Declared before the model because the model's initializer takes its operations from it, and so
  // destroyed after it. The model sits in a pointer so that a test can end it early.
  ScriptedWindows windows_;
  int changes_ = 0;
  std::unique_ptr<WindowsHostStepModel> model_ =
      std::make_unique<WindowsHostStepModel>(windows_.operations(), [this] { ++changes_; });
};

TEST_F(WindowsHostStepModelTest, the_first_expansion_probes_once_and_choosing_probes_with_the_name) {
  windows_.answers = {Json{{"distributions", Json::array({"Ubuntu", "Debian"})}, {"linuxState", "requiresWsl2"}},
                      Json{{"distributions", Json::array({"Ubuntu", "Debian"})}, {"distribution", "Debian"}}};
  EXPECT_FALSE(model_->probed());
  model_->expand();
  // The second expansion comes while the first probe has not finished and must not start another.
  // The single entry without a name below shows that it did not.
  model_->expand();
  runUntilIdle();
  ASSERT_EQ(windows_.probedWith, (std::vector<std::optional<std::string>>{std::nullopt}));
  EXPECT_EQ(model_->view().distributions, (std::vector<std::string>{"Ubuntu", "Debian"}));
  // Choosing only starts a probe with that name. The view shows Debian as chosen once the second
  // answer has come back with it as `distribution`.
  model_->chooseDistribution("Debian");
  runUntilIdle();
  EXPECT_EQ(windows_.probedWith.back(), "Debian");
  EXPECT_EQ(model_->view().chosenDistribution, "Debian");
  EXPECT_FALSE(model_->busy());
}

TEST_F(WindowsHostStepModelTest, busy_while_probing_ignores_presses_until_the_answer) {
  windows_.holdProbes = true;
  model_->expand();
  runUntilIdle();
  ASSERT_TRUE(model_->busy());
  // `holdProbes` stays on for the whole test. If these presses were queued rather than ignored,
  // they would start another held probe after the release, and the final check that the model is
  // not busy would fail.
  model_->press(Kind::checkAgain);
  model_->chooseDistribution("Ubuntu");
  runUntilIdle();
  EXPECT_EQ(windows_.probedWith.size(), 1U) << "nothing overlaps a running probe";
  windows_.heldProbes.front().complete();
  runUntilIdle();
  EXPECT_FALSE(model_->busy());
}

// The environment and user passed to the action come from the last answer, here Ubuntu and dev.
// The probe afterwards still goes out without a name, since the user chose none.
TEST_F(WindowsHostStepModelTest, an_action_takes_the_environment_and_user_then_rebuilds_syncs_and_probes) {
  windows_.answers = {Json{{"distributions", Json::array({"Ubuntu"})}, {"distribution", "Ubuntu"}, {"linuxUser", "dev"},
                           {"shellReady", true}},
                      Json{{"distributions", Json::array({"Ubuntu"})}, {"configured", true}, {"sshRunning", true}}};
  model_->expand();
  runUntilIdle();
  model_->press(Kind::enableHost);
  runUntilIdle();
  EXPECT_EQ(windows_.events, (std::vector<std::string>{"probe -", "Enable Ubuntu dev", "rebuild agent", "sync",
                                                       "probe -"}));
  EXPECT_EQ(model_->view().sshService,
            "Windows SSH service is running. Remote host verification is still required.");
  EXPECT_FALSE(model_->busy());

  windows_.events.clear();
  // The second answer named neither environment nor user, so disabling is sent without them.
  model_->press(Kind::disableHost);
  runUntilIdle();
  EXPECT_EQ(windows_.events, (std::vector<std::string>{"Disable - -", "rebuild agent", "probe -"}))
      << "only enabling pulls the account's data";
}

TEST_F(WindowsHostStepModelTest, a_failing_action_shows_its_text_and_leaves_every_button_enabled) {
  windows_.answers = {Json{{"linuxState", "missing"}}};
  model_->expand();
  runUntilIdle();
  // Set after the first probe has ended, so only the action fails and the view still has an answer
  // to build its buttons from.
  windows_.actionFailure = "The administrator approval was declined.";
  model_->press(Kind::setUpLinux);
  runUntilIdle();
  const auto view = model_->view();
  EXPECT_EQ(view.error, "The administrator approval was declined.");
  EXPECT_FALSE(model_->busy());
  EXPECT_EQ(buttonsOf(view), (std::vector<ButtonShown>{{Kind::setUpLinux, true}, {Kind::checkAgain, true}}));
  EXPECT_EQ(windows_.probedWith.size(), 1U) << "a failed action does not probe again";

  // The action failure is still set, but checking again runs only a probe, so it succeeds and
  // replaces the error with nothing.
  model_->press(Kind::checkAgain);
  runUntilIdle();
  EXPECT_EQ(model_->error(), std::nullopt) << "checking again clears the failure";
}

TEST_F(WindowsHostStepModelTest, a_failing_probe_keeps_the_previous_answer) {
  windows_.answers = {Json{{"distributions", Json::array({"Ubuntu"})}, {"linuxState", "ready"}}};
  model_->expand();
  runUntilIdle();
  // The view ends up with both the error text and the earlier list and explanation, so one failed
  // check does not empty the section.
  windows_.probeFailure = "wsl.exe did not answer";
  model_->press(Kind::checkAgain);
  runUntilIdle();
  const auto view = model_->view();
  EXPECT_EQ(view.error, "wsl.exe did not answer");
  EXPECT_EQ(view.distributions, (std::vector<std::string>{"Ubuntu"}));
  EXPECT_EQ(view.explanation.rfind("Linux is ready.", 0), 0U);
  EXPECT_FALSE(model_->busy());
}

TEST_F(WindowsHostStepModelTest, a_probe_ending_after_the_step_left_changes_nothing) {
  windows_.holdProbes = true;
  model_->expand();
  runUntilIdle();
  // Taken after the probe has started, so changes reported by starting it do not count. The
  // counter belongs to the fixture and would still catch a late callback.
  const int before = changes_;
  model_.reset();
  // The probe resumes and returns its answer although the model that asked is gone. The result has
  // to be dropped without reporting a change.
  windows_.heldProbes.front().complete();
  runUntilIdle();
  EXPECT_EQ(changes_, before);
}

}  // namespace
}  // namespace vessa
