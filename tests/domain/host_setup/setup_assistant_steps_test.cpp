/*
 * Pins the order of the setup steps on this platform and the lookup from a check id to a position
 * in a given step list. The lookup answers 0 when the id is absent or unknown or has no step in
 * the list. Since 0 is also a real position, the result alone does not tell a match from this
 * fallback.
 */
#include "domain/host_setup/setup_assistant_steps.h"

#include <gtest/gtest.h>

#include <optional>
#include <string_view>
#include <vector>

namespace vessa {
namespace {

using Step = SetupAssistantStep;

TEST(SetupAssistantSteps, this_platform_lists_the_four_checks_then_sign_in) {
  // The order is part of the contract: the positions expected in the next test, such as 4 for
  // signedIn, are indexes into this list.
  EXPECT_EQ(setupAssistantStepsFor(),
            (std::vector<Step>{Step::secureStorage, Step::autostart, Step::remoteLogin, Step::tmux, Step::signIn}));
}

TEST(SetupAssistantStepIndex, finds_the_first_candidate_step_that_the_list_holds) {
  const std::vector<Step> linuxSteps = setupAssistantStepsFor();
  // Another platform's list: tmux shares the connect step, the permissions
  // step exists, and a repeated kind answers its first position.
  const std::vector<Step> desktop = {Step::welcome, Step::signIn, Step::keepAvailable, Step::connect,
                                     Step::permissions, Step::connect, Step::done};
  struct Case {
    std::optional<std::string_view> checkId;
    const std::vector<Step>* steps;
    int index;
  };
  // The same id moves with the list: signedIn is 4 here and 1 on the desktop. There connect stands
  // at 3 and 5, so tmux gives 3, while remoteLogin finds no step and falls back to 0.
  const Case cases[] = {
      {"signedIn", &linuxSteps, 4},          {"secureStorage", &linuxSteps, 0},   {"autostart", &linuxSteps, 1},
      {"remoteLogin", &linuxSteps, 2},       {"tmux", &linuxSteps, 3},            {"fullDiskAccess", &linuxSteps, 0},
      {"screenRecording", &linuxSteps, 0},   {"loginItem", &linuxSteps, 0},       {"menuBarPresence", &linuxSteps, 0},
      {"nonsense", &linuxSteps, 0},          {std::nullopt, &linuxSteps, 0},      {"tmux", &desktop, 3},
      {"accessibility", &desktop, 4},   {"remoteLogin", &desktop, 0},   {"signedIn", &desktop, 1},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(setupAssistantStepIndexFor(c.checkId, *c.steps), c.index)
        << c.checkId.value_or("(none)") << " in a list of " << c.steps->size();
  }
  // For an empty list 0 is not a valid index, so a caller has to check for emptiness before using
  // it as a subscript.
  EXPECT_EQ(setupAssistantStepIndexFor("tmux", {}), 0) << "an empty list";
}

}  // namespace
}  // namespace vessa
