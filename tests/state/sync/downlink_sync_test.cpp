#include "state/sync/downlink_sync.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>

namespace vessa {
namespace {

TEST(DownlinkSync, only_a_change_of_profile_advances_the_generation) {
  DownlinkSync sync;
  struct Step {
    std::optional<std::string> profile;
    std::uint64_t generation;
  };
  const Step steps[] = {
      {std::nullopt, 0},  // already stopped
      {"user-1", 1},
      {"user-1", 1},  // the same account again
      {"user-2", 2},
      {std::nullopt, 3},  // sign-out
  };
  for (const Step& step : steps) {
    SCOPED_TRACE(step.profile.value_or("none"));
    sync.useProfile(step.profile);
    EXPECT_EQ(sync.profileId(), step.profile);
    EXPECT_EQ(sync.generation(), step.generation);
  }
}

}  // namespace
}  // namespace vessa
