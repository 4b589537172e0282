/*
 * Checks the two repair actions of the setup check step, enabling SSH and preparing the keyring,
 * against fake system calls placed in a provider container. The actions object finds those fakes
 * through the container and reports failures to the snack bar slot there, which shownBar() reads
 * back. Pressing starts a task and returns, so a test must run or advance the loop before looking
 * at the outcome.
 */
#include "state/setup_assistant/check_step_actions.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "core/async/async.h"
#include "core/base/errors.h"
#include "state/setup_assistant/host_setup_actions.h"
#include "state/kit/overlays/snack_bars.h"
#include "support/loop_test.h"

namespace vessa {
namespace {

// The SSH server takes a second to come up, or fails; the keyring fails.
class CheckStepActionsTest : public test::LoopTest {
 protected:
  // Copies the shared pointer calls_ into the override, so calls_ must stay declared above
  // container_: members are initialized in declaration order.
  CheckStepActionsTest()
      : container_({hostSetupActionsProvider.overrideWith([calls = calls_](Ref) {
          HostSetupActions actions;
          actions.openRemoteLoginSettings = [calls]() -> Task<void> {
            // Counted before the sleep, so a press shows up while the task is still waiting.
            ++calls->sshEnables;
            co_await sleep(seconds(1));
            // Read after the sleep, so the flag's value at the end of the second decides the
            // outcome.
            if (calls->sshFails) throw StateError("pkexec was dismissed");
          };
          actions.prepareKeyring = [calls]() -> Task<void> {
            ++calls->keyringPrepares;
            throw PlatformError("keyring", "no secret service");
            // Never reached, but it makes the lambda a coroutine. The throw above then lands in
            // the returned Task and not in the code calling the function.
            co_return;
          };
          return std::make_shared<const HostSetupActions>(std::move(actions));
        })}) {}

  // An empty string stands for no bar on show.
  std::string shownBar() {
    const auto& bar = container_.read(snackBarSlotProvider)->current();
    return bar ? bar->message : std::string();
  }

  struct Calls {
    int sshEnables = 0;
    bool sshFails = false;
    int keyringPrepares = 0;
  };
  std::shared_ptr<Calls> calls_ = std::make_shared<Calls>();
  ProviderContainer container_;
};

TEST_F(CheckStepActionsTest, enabling_ssh_runs_once_at_a_time_and_reports_its_failure) {
  int changes = 0;
  CheckStepActions actions(container_, [&] { ++changes; });
  calls_->sshFails = true;
  actions.enableSsh();
  actions.enableSsh();
  EXPECT_TRUE(actions.enablingSsh());
  runUntilIdle();
  EXPECT_EQ(calls_->sshEnables, 1) << "the second press while busy does nothing";
  advance(seconds(1));
  EXPECT_FALSE(actions.enablingSsh());
  // One change when the task starts and one when it ends; the ignored second press adds none.
  EXPECT_EQ(changes, 2);
  EXPECT_EQ(shownBar(), "pkexec was dismissed");
  calls_->sshFails = false;
  actions.enableSsh();
  advance(seconds(1));
  EXPECT_EQ(calls_->sshEnables, 2);
}

TEST_F(CheckStepActionsTest, a_step_left_before_the_answer_shows_nothing) {
  calls_->sshFails = true;
  auto actions = std::make_unique<CheckStepActions>(container_);
  actions->enableSsh();
  // Destroyed while the fake still sleeps. The system call runs to its end, but its failure no
  // longer reaches the snack bar.
  actions.reset();
  advance(seconds(1));
  EXPECT_EQ(calls_->sshEnables, 1);
  EXPECT_EQ(shownBar(), "");
}

TEST_F(CheckStepActionsTest, a_failed_keyring_preparation_says_how_to_repair) {
  CheckStepActions actions(container_);
  actions.prepareKeyring();
  runUntilIdle();
  EXPECT_EQ(calls_->keyringPrepares, 1);
  // Here the error's own message follows a fixed advice sentence, whereas the SSH failure is shown
  // by its message alone.
  EXPECT_EQ(shownBar(),
            "Could not prepare secure storage. Repair or update the Vessa Link package, then try again. "
            "no secret service");
}

}  // namespace
}  // namespace vessa
