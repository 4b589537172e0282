/*
 * Drives signOutWithTimeouts through scripted steps in virtual time and checks their order, their
 * time limits and which errors get out. StepScript hands the steps over as closures on itself; as
 * they run they fill events and startedAt, which the tests read afterwards. The behaviour given
 * for a step's name makes it finish, wait a second, hang or throw. The script must outlive the
 * sequence and also any step the sequence has abandoned, because the closures hold a plain pointer
 * to it.
 */
#include "state/auth/sign_out_sequence.h"

#include <gtest/gtest.h>

#include <map>
#include <string>
#include <vector>

#include "core/async/async.h"
#include "core/base/errors.h"
#include "support/log_capture.h"
#include "support/loop_test.h"

namespace vessa {
namespace {

enum class Behaviour { finishes, takesOneSecond, hangs, fails };

// Builds the seven steps; each notes when it starts and ends, in virtual time.
class StepScript {
 public:
  explicit StepScript(VirtualClock& clock, std::map<std::string, Behaviour> behaviours = {})
      : clock_(clock), behaviours_(std::move(behaviours)) {}

  // Stop and reset are plain calls with nothing to await, so only the other five can take time or
  // hang.
  SignOutSteps steps() {
    SignOutSteps steps;
    steps.flushDrafts = step("flush");
    steps.stopAccountWork = [this] { plain("stop"); };
    steps.revokeDevice = step("revoke");
    steps.clearManagedAuthorizedKeys = step("keys");
    steps.signOutOfBackend = step("backend");
    steps.clearLocalAccountData = step("local");
    steps.resetForm = [this] { plain("reset"); };
    return steps;
  }

  // "name+" when a step starts, "name-" when it ends normally.
  std::vector<std::string> events;
  // Times count from the script's construction, not from the start of the test.
  std::map<std::string, Duration> startedAt;
  std::map<std::string, Completer<void>> hanging;

 private:
  std::function<Task<void>()> step(std::string name) {
    return [this, name]() -> Task<void> {
      const Behaviour behaviour = behaviourOf(name);
      // Noted before the behaviour is acted on, so a step that hangs or throws still has a start
      // time and a "+" event, but no "-".
      startedAt[name] = elapsed();
      events.push_back(name + "+");
      if (behaviour == Behaviour::fails) throw StateError(name + " failed");
      if (behaviour == Behaviour::takesOneSecond) co_await sleep(seconds(1));
      // The lookup creates the completer when the step starts to hang. Completing hanging[name]
      // from a test resumes the step, which then adds its "-" event.
      if (behaviour == Behaviour::hangs) co_await hanging[name].future();
      events.push_back(name + "-");
    };
  }
  void plain(const std::string& name) {
    startedAt[name] = elapsed();
    events.push_back(name + "+");
    // Thrown straight at the caller, whereas a step() closure throws inside its coroutine; the
    // sequence has to cope with both.
    if (behaviourOf(name) == Behaviour::fails) throw StateError(name + " failed");
    events.push_back(name + "-");
  }
  // A name missing from the map finishes at once, so tests list only the steps that should behave
  // otherwise.
  Behaviour behaviourOf(const std::string& name) const {
    auto found = behaviours_.find(name);
    return found == behaviours_.end() ? Behaviour::finishes : found->second;
  }
  Duration elapsed() { return clock_.monotonicNow() - start_; }

  VirtualClock& clock_;
  std::map<std::string, Behaviour> behaviours_;
  // Initialised from clock_, so it must stay declared after it.
  MonoTime start_ = clock_.monotonicNow();
};

class SignOutSequenceTest : public test::LoopTest {
 protected:
  test::LogCapture log_;
};

TEST_F(SignOutSequenceTest, runs_each_step_only_after_the_previous_one_ended) {
  StepScript script(clock(), {{"flush", Behaviour::takesOneSecond},
                            {"revoke", Behaviour::takesOneSecond},
                            {"keys", Behaviour::takesOneSecond},
                            {"backend", Behaviour::takesOneSecond},
                            {"local", Behaviour::takesOneSecond}});
  run(signOutWithTimeouts(script.steps()));

  const std::vector<std::string> expected = {"flush+", "flush-", "stop+",    "stop-",   "revoke+", "revoke-", "keys+",
                                             "keys-",  "backend+", "backend-", "local+", "local-",  "reset+",  "reset-"};
  EXPECT_EQ(script.events, expected);
  // Five steps of one second each, run one after another; stop takes no time.
  EXPECT_EQ(script.startedAt["reset"], seconds(5));
}

TEST_F(SignOutSequenceTest, a_step_that_hangs_or_fails_is_left_behind_and_the_next_one_starts) {
  struct Case {
    const char* step;
    Behaviour behaviour;
    const char* next;
    // The other steps finish at once, so this is the time the misbehaving step was given: 3
    // seconds for a hanging flush, 5 for the other hanging ones, none for a step that fails.
    Duration nextStartsAt;
  };
  const Case cases[] = {
      {"flush", Behaviour::hangs, "stop", seconds(3)},     {"revoke", Behaviour::hangs, "keys", seconds(5)},
      {"keys", Behaviour::hangs, "backend", seconds(5)},   {"backend", Behaviour::hangs, "local", seconds(5)},
      {"local", Behaviour::hangs, "reset", seconds(5)},    {"flush", Behaviour::fails, "stop", seconds(0)},
      {"stop", Behaviour::fails, "revoke", seconds(0)},    {"revoke", Behaviour::fails, "keys", seconds(0)},
      {"keys", Behaviour::fails, "backend", seconds(0)},   {"backend", Behaviour::fails, "local", seconds(0)},
      {"local", Behaviour::fails, "reset", seconds(0)},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.step) + (c.behaviour == Behaviour::hangs ? " hangs" : " fails"));
    // A new script for each case starts its times at zero again, although the clock runs on from
    // the case before.
    StepScript script(clock(), {{c.step, c.behaviour}});
    run(signOutWithTimeouts(script.steps()));
    EXPECT_EQ(script.startedAt[c.next], c.nextStartsAt);
    EXPECT_EQ(script.events.back(), "reset-");
  }
}

TEST_F(SignOutSequenceTest, with_every_bounded_step_hanging_it_ends_after_23_s_and_abandoned_steps_may_still_finish) {
  StepScript script(clock(), {{"flush", Behaviour::hangs},
                            {"revoke", Behaviour::hangs},
                            {"keys", Behaviour::hangs},
                            {"backend", Behaviour::hangs},
                            {"local", Behaviour::hangs}});
  const MonoTime start = now();
  run(signOutWithTimeouts(script.steps()));

  // 3 seconds for flush and 5 each for revoke, keys, backend and local: 3 + 4 * 5 = 23.
  EXPECT_EQ(now() - start, seconds(23));
  const std::map<std::string, Duration> expectedStarts = {
      {"flush", seconds(0)},   {"stop", seconds(3)},    {"revoke", seconds(3)}, {"keys", seconds(8)},
      {"backend", seconds(13)}, {"local", seconds(18)}, {"reset", seconds(23)}};
  EXPECT_EQ(script.startedAt, expectedStarts);
  // One line for each of the five hanging steps.
  EXPECT_EQ(log_.linesContaining("did not complete").size(), 5u);

  // The sequence has already ended with reset, so "revoke-" can come last only if the abandoned
  // step was left able to resume.
  script.hanging["revoke"].complete();
  runUntilIdle();
  EXPECT_EQ(script.events.back(), "revoke-");
}

TEST_F(SignOutSequenceTest, only_the_form_reset_error_reaches_the_caller) {
  StepScript script(clock(), {{"flush", Behaviour::fails},
                            {"stop", Behaviour::fails},
                            {"revoke", Behaviour::fails},
                            {"keys", Behaviour::fails},
                            {"backend", Behaviour::fails},
                            {"local", Behaviour::fails},
                            {"reset", Behaviour::fails}});
  // Kept as a future and polled, so that the error can be examined below, first for its type and
  // then for its message.
  Future<void> signOut = signOutWithTimeouts(script.steps()).start();
  runUntil([&] { return signOut.isCompleted(); });

  ASSERT_TRUE(signOut.hasError());
  EXPECT_THROW(signOut.value(), StateError);
  try {
    signOut.value();
  } catch (const StateError& error) {
    EXPECT_NE(std::string(error.what()).find("reset failed"), std::string::npos);
  }
  // All seven steps were started, although each one before reset had failed.
  EXPECT_EQ(script.startedAt.size(), 7u);
}

}  // namespace
}  // namespace vessa
