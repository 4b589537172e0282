#include "state/launcher/new_session_return.h"

#include <gtest/gtest.h>

namespace vessa {
namespace {

TEST(NewSessionReturn, the_target_holds_only_for_its_project_until_the_grace_ends) {
  const Instant start = Instant::fromMicrosecondsSinceEpoch(1'000'000'000'000, true);
  const NewSessionReturnState grace{"p-demo", {"fix-login", "agent"}, start + std::chrono::seconds(30)};
  EXPECT_EQ(newSessionReturnTarget(grace, "p-demo", start), grace.target);
  EXPECT_EQ(newSessionReturnTarget(grace, "p-other", start), std::nullopt);
  EXPECT_EQ(newSessionReturnTarget(grace, std::nullopt, start), std::nullopt);
  EXPECT_EQ(newSessionReturnTarget(grace, "p-demo", start + std::chrono::seconds(30)), std::nullopt);
  EXPECT_EQ(newSessionReturnTarget(std::nullopt, "p-demo", start), std::nullopt);
}

}  // namespace
}  // namespace vessa
