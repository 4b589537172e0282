#include "domain/host_setup/app_update_decision.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <optional>
#include <string>

namespace vessa {
namespace {

using Decision = AppUpdateDecision;

AppUpdateRelease release(std::int64_t build, std::optional<std::int64_t> minimum = std::nullopt) {
  return AppUpdateRelease{"production", build, minimum, "v" + std::to_string(build), "notes", "https://example.com/r"};
}

// The running build is 264.
TEST(DecideAppUpdate, compares_strictly_with_the_running_and_the_dismissed_build_and_a_high_minimum_always_requires) {
  struct Case {
    const char* name;
    std::int64_t dismissed;
    std::optional<AppUpdateRelease> candidate;
    Decision decision;
  };
  const Case cases[] = {
      {"no candidate", 0, std::nullopt, Decision::hidden},
      {"newer build", 0, release(265), Decision::available},
      {"newer build, put off", 265, release(265), Decision::hidden},
      {"newer than the one put off", 265, release(266), Decision::available},
      {"older than the one put off", 300, release(280), Decision::hidden},
      {"minimum above the running build, put off", 300, release(300, 270), Decision::unsupported},
      {"minimum above, offered build older", 0, release(260, 265), Decision::unsupported},
      {"the running build", 0, release(264), Decision::hidden},
      {"minimum is the running build", 0, release(264, 264), Decision::hidden},
      {"minimum is the running build, newer build", 0, release(265, 264), Decision::available},
      {"older build", 0, release(250), Decision::hidden},
  };
  for (const auto& c : cases) {
    const AppUpdateOutcome outcome = decideAppUpdate(c.dismissed, c.candidate);
    EXPECT_EQ(outcome.decision, c.decision) << c.name;
    EXPECT_EQ(outcome.release, c.candidate) << c.name << ": the outcome carries the candidate";
  }
}

}  // namespace
}  // namespace vessa
