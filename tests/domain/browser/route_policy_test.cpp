/*
 * Checks how a browser request picks between going direct and going through the host. Hosts are
 * first brought to one spelling, which both the planner and the table of learned routes rely on.
 * The planner is a pure choice from its four arguments, while the table keeps state and ages it by
 * a clock the fixture moves by hand. What the table learns is the first argument the planner
 * takes.
 */
#include "domain/browser/route_policy.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

namespace vessa {
namespace {

using std::chrono::seconds;

TEST(BrowserRoutePolicy, normalizes_hosts_and_knows_loopback_names) {
  struct Case {
    const char* host;
    const char* normalized;
    bool loopback;
  };
  const std::vector<Case> cases{
      {"  LocalHost.  ", "localhost", true},
      {"Example.COM.", "example.com", false},
      {"[::1]", "::1", true},
      {"[FE80::1]", "fe80::1", false},
      {".", ".", false},
      {"[]", "[]", false},
      {"127.0.0.1", "127.0.0.1", true},
      {"127.1.22.255", "127.1.22.255", true},
      {"127.000.0.1", "127.000.0.1", true},
      {"127.0.0.1.5", "127.0.0.1.5", false},
      {"127.0.0", "127.0.0", false},
      {"127.0.0.1234", "127.0.0.1234", false},
      {"128.0.0.1", "128.0.0.1", false},
      {"0.0.0.0", "0.0.0.0", true},
      {"localhost.example", "localhost.example", false},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(normalizeRouteHost(c.host), c.normalized) << c.host;
    EXPECT_EQ(isLoopbackRouteHost(c.host), c.loopback) << c.host;
  }
}

// The rows follow the order of the rules: a loopback host, an unavailable host and the direct mode
// each force directOnly, whatever was learned. Next, the viaHost mode wins over a learned direct
// route. A learned route decides only in automatic mode, and with none the direct try is verified.
TEST(BrowserRoutePolicy, plans_by_the_first_rule_that_matches) {
  using Path = BrowserRoutePath;
  using Mode = BrowserRouteMode;
  struct Case {
    std::optional<Path> learned;
    bool hostAvailable;
    Mode mode;
    const char* host;
    BrowserRoutePlan plan;
  };
  const std::vector<Case> cases{
      {Path::viaHost, true, Mode::viaHost, "LOCALHOST.", BrowserRoutePlan::directOnly},
      {Path::viaHost, false, Mode::viaHost, "example.com", BrowserRoutePlan::directOnly},
      {Path::viaHost, true, Mode::direct, "example.com", BrowserRoutePlan::directOnly},
      {std::nullopt, true, Mode::viaHost, "example.com", BrowserRoutePlan::viaHostFirst},
      {Path::direct, true, Mode::viaHost, "example.com", BrowserRoutePlan::viaHostFirst},
      {Path::viaHost, true, Mode::automatic, "example.com", BrowserRoutePlan::viaHostFirst},
      {Path::direct, true, Mode::automatic, "example.com", BrowserRoutePlan::directFirst},
      {std::nullopt, true, Mode::automatic, "example.com", BrowserRoutePlan::directVerified},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(planBrowserRoute(c.learned, c.hostAvailable, c.mode, c.host), c.plan) << c.plan.toString();
  }
  EXPECT_EQ(BrowserRoutePlan::directVerified.toString(), "BrowserRoutePlan(direct, failOver: true, verify: true)");
  EXPECT_EQ(BrowserRoutePlan::viaHostFirst.toString(), "BrowserRoutePlan(viaHost, failOver: true, verify: false)");
  EXPECT_NE(BrowserRoutePlan::directFirst, BrowserRoutePlan::directVerified);
}

class BrowserRouteTableTest : public ::testing::Test {
 protected:
  Instant now_ = Instant::fromSecondsSinceEpoch(1767225600, true);
  // The lambda reads now_ through this at the time of the call, so moving now_ ages entries
  // already in the table.
  BrowserRouteTable table_{[this] { return now_; }};
};

TEST_F(BrowserRouteTableTest, a_learned_route_holds_until_its_expiry_has_passed) {
  table_.record(" Example.com. ", BrowserRoutePath::direct);
  table_.record("[fe80::1]", BrowserRoutePath::viaHost);
  // The lifetime ends at the exact second: a direct route recorded 600 seconds ago is already
  // gone.
  now_ = now_ + seconds(600);
  EXPECT_EQ(table_.lookup("example.com"), std::nullopt) << "a direct route lives 10 minutes";
  EXPECT_EQ(table_.lookup("FE80::1"), BrowserRoutePath::viaHost);

  table_.record("example.com", BrowserRoutePath::direct);
  now_ = now_ + seconds(599);
  EXPECT_EQ(table_.lookup("EXAMPLE.COM"), BrowserRoutePath::direct);
  // The via-host route was recorded at 0 and the clock now stands at 600 + 599 + 1200 = 2399
  // seconds, past its 1800.
  now_ = now_ + seconds(1200);
  EXPECT_EQ(table_.lookup("fe80::1"), std::nullopt) << "a via-host route lives 30 minutes";
}

TEST_F(BrowserRouteTableTest, via_host_hosts_skip_expired_entries_without_removing_them) {
  table_.record("b.example", BrowserRoutePath::viaHost);
  table_.record("c.example", BrowserRoutePath::direct);
  now_ = now_ + seconds(1000);
  table_.record("a.example", BrowserRoutePath::viaHost);
  // At 1000 seconds c.example is out twice over, as a direct route and as one expired at 600. The
  // list is not in order of recording, since b.example was recorded first.
  EXPECT_EQ(table_.viaHostHosts(), (std::vector<std::string>{"a.example", "b.example"}));
  // At 1900 seconds b.example is past 1800, while a.example, recorded at 1000, lasts until 2800.
  now_ = now_ + seconds(900);
  EXPECT_EQ(table_.viaHostHosts(), std::vector<std::string>{"a.example"});
  // Still there for a clock that goes back; lookup is what removes it.
  now_ = now_ - seconds(900);
  EXPECT_EQ(table_.viaHostHosts(), (std::vector<std::string>{"a.example", "b.example"}));
  now_ = now_ + seconds(900);
  EXPECT_EQ(table_.lookup("b.example"), std::nullopt);
  now_ = now_ - seconds(900);
  EXPECT_EQ(table_.viaHostHosts(), std::vector<std::string>{"a.example"});
  table_.clear();
  EXPECT_TRUE(table_.viaHostHosts().empty());
}

}  // namespace
}  // namespace vessa
