/*
 * Checks two launch steps that must not hold up or break a launch when the host answers badly:
 * reading the home directory and choosing a profile. Both providers are replaced, one with timed
 * answers and one that can throw, and the results must fall back to defaults.
 */
#include "state/launcher/launch_steps.h"

#include <gtest/gtest.h>

#include <map>

#include "core/async/async.h"
#include "core/base/errors.h"
#include "core/providers/provider_container.h"
#include "state/agent_cli/agent_cli_profiles.h"
#include "state/host_setup/host_home.h"
#include "support/loop_test.h"

namespace vessa {
namespace {

struct HomeAnswer {
  Duration delay;
  std::optional<std::string> home;
};

class LaunchStepsTest : public test::LoopTest {
 protected:
  void SetUp() override {
    container_.emplace(std::vector<ProviderOverride>{
        hostHomeProvider.overrideWith([this](Ref, const std::string& hostId) -> Task<std::optional<std::string>> {
          // Copied before the wait, so nothing is read from the map or the host id after the
          // coroutine resumes. A host without an entry makes at() throw.
          const auto answer = homes_.at(hostId);
          co_await sleep(answer.delay);
          co_return answer.home;
        }),
        agentCliProfilesProvider.overrideWith([](Ref, const std::string& hostId) -> Task<std::vector<AgentCliProfile>> {
          if (hostId == "unreadable") throw StateError("manifest unreadable");
          co_return std::vector<AgentCliProfile>{{"work", AgentCliKind::claude, "Work", "/h/claude-work", false}};
        }),
    });
  }
  void TearDown() override { container_.reset(); }

  std::map<std::string, HomeAnswer> homes_;
  std::optional<ProviderContainer> container_;
};

// An answer after 2 seconds is used; one due after 4 is given up at 3. An unexpanded "~" is no
// usable path and counts as no answer.
TEST_F(LaunchStepsTest, the_home_prefix_is_the_home_read_within_three_seconds_else_home) {
  struct Case {
    const char* name;
    HomeAnswer answer;
    std::string expected;
    Duration waited;
  };
  const std::vector<Case> cases = {
      {"in time", {seconds(2), "/home/ada"}, "/home/ada", seconds(2)},
      {"too late", {seconds(4), "/home/ada"}, "$HOME", seconds(3)},
      {"a tilde", {seconds(0), "~"}, "$HOME", seconds(0)},
      {"no home", {seconds(0), std::nullopt}, "$HOME", seconds(0)},
  };
  for (const auto& c : cases) {
    // The case name doubles as the host id, so an answer kept for one host cannot serve another
    // case.
    homes_[c.name] = c.answer;
    const auto started = clock().monotonicNow();
    EXPECT_EQ(run(optimisticHomePrefix(*container_, c.name)), c.expected) << c.name;
    EXPECT_EQ(clock().monotonicNow() - started, c.waited) << c.name;
  }
}

// An unreadable list yields no profile instead of an error, so the launch itself can go on.
TEST_F(LaunchStepsTest, a_profile_list_that_cannot_be_read_launches_with_the_default_home) {
  EXPECT_EQ(run(chooseLaunchProfile(*container_, "box", AgentCliKind::claude, "work"))->configHome, "/h/claude-work");
  EXPECT_EQ(run(chooseLaunchProfile(*container_, "unreadable", AgentCliKind::claude, "work")), std::nullopt);
}

}  // namespace
}  // namespace vessa
