/*
 * Checks the rules that turn facts about a machine into an availability, and the instant at which
 * that answer goes stale. Resolution works by precedence: being this device wins, then the link
 * evidence, then whether the machine is known and can host, and last the presence and the
 * last-seen time. Tables of cases override a shared set of default facts and feed it to the
 * resolver or to the expiry function. The two must agree on the 600 s limit, since the expiry
 * marks when a resolution has to be computed again.
 */
#include "domain/hosts/host_availability.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

namespace vessa {
namespace {

const Instant kNow = Instant::fromSecondsSinceEpoch(1767225600, true);

Instant secondsAgo(int seconds) { return kNow - std::chrono::seconds(seconds); }

// The defaults describe a known machine other than this one that can host, with no link, presence
// or last-seen time. A case therefore names just the facts that matter to it. Designated
// initializers must keep the declaration order.
struct Facts {
  bool canHost = true;
  bool isThisDevice = false;
  bool known = true;
  std::optional<Instant> lastSeen;
  HostLinkEvidence evidence = HostLinkEvidence::none;
  std::optional<bool> presence;
};

struct AvailabilityCase {
  std::string name;
  Facts facts;
  HostAvailability expected;
};

TEST(ResolveHostAvailability, follows_this_device_then_the_link_then_the_account_facts) {
  // The first cases mix in facts that point the other way, so they pin the precedence and not just
  // the result. Presence then shifts what the 600 s limit means: seen 30 s ago is unknown when
  // presence says offline, but 599 s ago is recentlySeen when there is no presence at all. Exactly
  // 600 s already counts as old in both.
  const std::vector<AvailabilityCase> cases = {
      {"this device, even unknown and with a failed link",
       {.canHost = false, .isThisDevice = true, .known = false, .evidence = HostLinkEvidence::failed},
       HostAvailability::connected},
      {"a live link outranks an offline presence",
       {.lastSeen = secondsAgo(5000), .evidence = HostLinkEvidence::live, .presence = false},
       HostAvailability::connected},
      {"an attempt in progress", {.known = false, .evidence = HostLinkEvidence::attempting},
       HostAvailability::connecting},
      {"a failed link outranks an online presence",
       {.lastSeen = secondsAgo(1), .evidence = HostLinkEvidence::failed, .presence = true},
       HostAvailability::unavailable},
      {"unknown machine", {.known = false, .lastSeen = secondsAgo(1), .presence = true}, HostAvailability::unknown},
      {"machine that cannot host", {.canHost = false, .lastSeen = secondsAgo(1), .presence = true},
       HostAvailability::unknown},
      {"online presence, never seen", {.presence = true}, HostAvailability::recentlySeen},
      {"online presence, seen long ago", {.lastSeen = secondsAgo(5000), .presence = true},
       HostAvailability::recentlySeen},
      {"offline presence, seen recently", {.lastSeen = secondsAgo(30), .presence = false}, HostAvailability::unknown},
      {"offline presence, seen exactly 600 s ago", {.lastSeen = secondsAgo(600), .presence = false},
       HostAvailability::unavailable},
      {"offline presence, never seen", {.presence = false}, HostAvailability::unavailable},
      {"no presence, seen 599 s ago", {.lastSeen = secondsAgo(599)}, HostAvailability::recentlySeen},
      {"no presence, seen exactly 600 s ago", {.lastSeen = secondsAgo(600)}, HostAvailability::unknown},
      {"no presence, never seen", {}, HostAvailability::unknown},
      {"no presence, seen in the future by a skewed clock", {.lastSeen = kNow + std::chrono::seconds(60)},
       HostAvailability::recentlySeen},
  };
  for (const auto& c : cases) {
    const auto& f = c.facts;
    auto got = resolveHostAvailability(f.canHost, f.isThisDevice, f.known, f.lastSeen, f.evidence, kNow, f.presence);
    // Comparing the texts makes a failure print the names of the values.
    EXPECT_EQ(hostAvailabilityText(got), hostAvailabilityText(c.expected)) << c.name;
  }
}

TEST(HostAvailabilityExpiry, is_600_s_after_last_seen_only_while_the_resolution_depends_on_the_time) {
  // The input is flagged false and the expected value true: 1767225000 + 600 = 1767225600. At that
  // very second the resolver's answer flips, as its 599 s and 600 s cases show.
  const Instant seenLocal = Instant::fromSecondsSinceEpoch(1767225000, false);
  auto expiry = hostAvailabilityExpiry(true, false, true, seenLocal, HostLinkEvidence::none);
  ASSERT_TRUE(expiry.has_value());
  EXPECT_EQ(*expiry, Instant::fromSecondsSinceEpoch(1767225600, true)) << "in UTC, 600 s later";

  struct Case {
    std::string name;
    Facts facts;
  };
  // All but the last case carry a last-seen time, so the missing expiry must come from the one
  // other fact that was changed.
  const std::vector<Case> timeless = {
      {"this device", {.isThisDevice = true, .lastSeen = seenLocal}},
      {"unknown machine", {.known = false, .lastSeen = seenLocal}},
      {"cannot host", {.canHost = false, .lastSeen = seenLocal}},
      {"live link", {.lastSeen = seenLocal, .evidence = HostLinkEvidence::live}},
      {"attempting link", {.lastSeen = seenLocal, .evidence = HostLinkEvidence::attempting}},
      {"failed link", {.lastSeen = seenLocal, .evidence = HostLinkEvidence::failed}},
      {"never seen", {}},
  };
  for (const auto& c : timeless) {
    const auto& f = c.facts;
    EXPECT_EQ(hostAvailabilityExpiry(f.canHost, f.isThisDevice, f.known, f.lastSeen, f.evidence), std::nullopt)
        << c.name;
  }
}

TEST(HostAvailabilityText, names_the_enum_and_the_value) {
  EXPECT_EQ(hostAvailabilityText(HostAvailability::recentlySeen), "HostAvailability.recentlySeen");
  EXPECT_EQ(hostLinkEvidenceText(HostLinkEvidence::attempting), "HostLinkEvidence.attempting");
}

}  // namespace
}  // namespace vessa
