#include "domain/device_status/direct_connection_status.h"

#include <gtest/gtest.h>

#include <chrono>
#include <vector>

namespace vessa {
namespace {

const Instant now = Instant::fromSecondsSinceEpoch(1767225600, true);

ReachableGuaProbeStatus probe(int secondsAgo, ReachableGuaProbeOutcome outcome,
                              std::optional<std::string> detail = std::nullopt) {
  return ReachableGuaProbeStatus{.address = "2a01:db9::1",
                                 .port = 50000,
                                 .outcome = outcome,
                                 .probedAt = now - std::chrono::seconds(secondsAgo),
                                 .detail = std::move(detail)};
}

TEST(DirectConnectionStatusLine, a_verified_probe_wins_then_a_blocked_one_and_unverified_shows_the_latest_detail) {
  using Outcome = ReachableGuaProbeOutcome;
  using Summary = DirectConnectionSummary;
  struct Case {
    const char* name;
    std::vector<ReachableGuaProbeStatus> probes;
    std::optional<DirectConnectionStatusLine> line;
  };
  const std::vector<Case> cases = {
      {"no probes", {}, std::nullopt},
      {"one reachable among refused",
       {probe(10, Outcome::refused, "refused"), probe(20, Outcome::reachable), probe(5, Outcome::unverified)},
       DirectConnectionStatusLine{Summary::verified, std::nullopt}},
      {"refused before unverified",
       {probe(10, Outcome::unverified, "could not test"), probe(20, Outcome::refused, "refused")},
       DirectConnectionStatusLine{Summary::blocked, std::nullopt}},
      {"a time-out blocks as a refusal does",
       {probe(10, Outcome::unverified, "could not test"), probe(20, Outcome::timeout)},
       DirectConnectionStatusLine{Summary::blocked, std::nullopt}},
      {"unverified: the latest probe's detail, whatever the order",
       {probe(5, Outcome::unverified, "newest"), probe(30, Outcome::unverified, "older")},
       DirectConnectionStatusLine{Summary::unverified, "newest"}},
      {"unverified: the latest probe has no detail",
       {probe(30, Outcome::unverified, "older"), probe(5, Outcome::unverified)},
       DirectConnectionStatusLine{Summary::unverified, std::nullopt}},
  };
  for (const auto& c : cases) EXPECT_EQ(directConnectionStatusLine(c.probes), c.line) << c.name;
}

}  // namespace
}  // namespace vessa
