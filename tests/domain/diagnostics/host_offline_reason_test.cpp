/*
 * Pins down how hostOfflineReason turns a last-seen time, an online flag, a setup state and the
 * current time into a reason or nothing. The flag picks the evidence: an online host is judged by
 * its setup state, an offline one by how long ago it was seen. Both tests walk a table against one
 * fixed clock, so results do not depend on when they run.
 */
#include "domain/diagnostics/host_offline_reason.h"

#include <gtest/gtest.h>

#include <chrono>
#include <vector>

namespace vessa {
namespace {

const Instant kNow = Instant::fromSecondsSinceEpoch(1'800'000'000, true);

TEST(HostOfflineReason, an_online_host_is_explained_by_its_setup_state) {
  struct Case {
    const char* name;
    std::optional<Json> setup;
    std::optional<HostOfflineReason> expected;
  };
  // The build is the number after the last plus: 65 calls for an update, 66 does not. "1+900+12"
  // therefore reads as 12, and a build that cannot be read gives no reason.
  const std::vector<Case> cases = {
      {"no setup state", std::nullopt, std::nullopt},
      {"remote login off", Json{{"remote_login", false}, {"app_version", "1.0+300"}},
       HostOfflineReason::remoteLoginOff},
      {"build 65", Json{{"remote_login", true}, {"app_version", "1.11.25+65"}}, HostOfflineReason::needsUpdate},
      {"build 66", Json{{"remote_login", true}, {"app_version", "1.11.25+66"}}, std::nullopt},
      {"no plus sign", Json{{"app_version", "1.11.25"}}, std::nullopt},
      {"nothing after the plus", Json{{"app_version", "1.11.25+"}}, std::nullopt},
      {"the last plus counts", Json{{"app_version", "1+900+12"}}, HostOfflineReason::needsUpdate},
      {"blanks around the build", Json{{"app_version", "1.0+ 40 "}}, HostOfflineReason::needsUpdate},
      {"not a number", Json{{"app_version", "1.0+40beta"}}, std::nullopt},
  };
  for (const auto& c : cases) {
    // Nine hours of silence would mean asleep for an offline host, so these rows also show that
    // the last-seen time is ignored while online.
    EXPECT_EQ(hostOfflineReason(kNow - std::chrono::hours(9), true, c.setup, kNow), c.expected) << c.name;
  }
}

TEST(HostOfflineReason, an_offline_host_is_asleep_unless_seen_in_the_last_quarter_hour) {
  using std::chrono::minutes;
  using std::chrono::seconds;
  struct Case {
    const char* name;
    std::optional<Instant> lastSeen;
    HostOfflineReason expected;
  };
  // The limit is inclusive: 900 seconds still counts as recent, 960 does not.
  const std::vector<Case> cases = {
      {"never seen", std::nullopt, HostOfflineReason::asleep},
      {"14 minutes ago", kNow - minutes(14), HostOfflineReason::appNotRunning},
      {"exactly 900 s ago", kNow - seconds(900), HostOfflineReason::appNotRunning},
      {"16 minutes ago", kNow - minutes(16), HostOfflineReason::asleep},
      {"in the future", kNow + seconds(5), HostOfflineReason::asleep},
  };
  // A setup state says nothing about a host that is away.
  const Json remoteLoginOff{{"remote_login", false}};
  for (const auto& c : cases) EXPECT_EQ(hostOfflineReason(c.lastSeen, false, remoteLoginOff, kNow), c.expected) << c.name;
}

}  // namespace
}  // namespace vessa
