/*
 * Feeds lists of probe outcomes to `directConnectionHelpModel` and compares the English texts it
 * gives back word for word. A table runs the four outcomes singly and then two mixed lists, which
 * show how several outcomes combine into one summary. A second test takes failed probes and looks
 * at the instructions instead: the steps in their order, the ports named in the first one, and the
 * closing relay note. The tests share the fixed probe time and the builder below, and neither
 * depends on the other having run.
 */
#include "state/reachable/direct_connection_help_model.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "support/english_texts.h"

namespace vessa {
namespace {

using Outcome = ReachableGuaProbeOutcome;

// One fixed time for all probes, so cases differ in address, outcome and port alone; no expected
// text mentions a time.
const Instant kProbedAt = Instant::fromSecondsSinceEpoch(1767225600, true);

ReachableGuaProbeStatus probe(std::string address, Outcome outcome, int port = 50000) {
  return ReachableGuaProbeStatus{.address = std::move(address), .port = port, .outcome = outcome, .probedAt = kProbedAt};
}

TEST(DirectConnectionHelpModel, each_probe_gets_the_line_of_its_outcome_and_the_probes_together_a_summary) {
  struct Case {
    const char* name;
    std::vector<ReachableGuaProbeStatus> probes;
    std::vector<std::string> lines;
    // The summary is not a vote. One reachable address is enough for `verified`, even between a
    // timeout and a refusal, and a refused address beside an untested one gives `blocked`, so
    // `unverified` is expected here only where no probe got a result.
    DirectConnectionSummary summary;
    std::string summaryText;
  };
  const std::vector<Case> cases = {
      {"reachable",
       {probe("2a01:db9::1", Outcome::reachable)},
       {"We tested 2a01:db9::1 from the internet and the connection worked."},
       DirectConnectionSummary::verified,
       "Direct connection verified"},
      {"refused",
       {probe("2a01:db9::1", Outcome::refused)},
       {"We tested 2a01:db9::1 from the internet and the connection was refused."},
       DirectConnectionSummary::blocked,
       "Your router blocks direct connections"},
      {"timed out",
       {probe("2a01:db9::1", Outcome::timeout)},
       {"We tested 2a01:db9::1 from the internet and the connection timed out."},
       DirectConnectionSummary::blocked,
       "Your router blocks direct connections"},
      {"unverified",
       {probe("2a01:db9::1", Outcome::unverified)},
       {"We could not test 2a01:db9::1 from the internet, so we cannot tell whether direct connections work."},
       DirectConnectionSummary::unverified,
       "Direct connection not yet verified"},
      {"one address reached among blocked ones, each line in probe order",
       {probe("2a01:db9::1", Outcome::timeout), probe("2a01:db9::2", Outcome::reachable),
        probe("2a01:db9::3", Outcome::refused)},
       {"We tested 2a01:db9::1 from the internet and the connection timed out.",
        "We tested 2a01:db9::2 from the internet and the connection worked.",
        "We tested 2a01:db9::3 from the internet and the connection was refused."},
       DirectConnectionSummary::verified,
       "Direct connection verified"},
      {"a blocked address beside an untested one",
       {probe("2a01:db9::1", Outcome::unverified), probe("2a01:db9::2", Outcome::refused)},
       {"We could not test 2a01:db9::1 from the internet, so we cannot tell whether direct connections work.",
        "We tested 2a01:db9::2 from the internet and the connection was refused."},
       DirectConnectionSummary::blocked,
       "Your router blocks direct connections"},
  };
  for (const auto& c : cases) {
    // The expectations below do not stop the loop, so the trace is what ties a failure to its
    // case.
    SCOPED_TRACE(c.name);
    const auto model = directConnectionHelpModel(*test::english, c.probes, false);
    EXPECT_EQ(model.title, "Open direct connections");
    // Compared as whole vectors: a missing, extra or reordered line fails, not just a wrong text.
    EXPECT_EQ(model.results, c.lines);
    EXPECT_EQ(model.summary, c.summary);
    EXPECT_EQ(model.summaryText, c.summaryText);
  }
}

// Ports 50000, 50000 and 50022 come out as "50000, 50022": the repeat is dropped although it
// belongs to another address and another outcome. The probes are already in ascending order, so
// this does not tell first-seen order from sorted order.
TEST(DirectConnectionHelpModel, the_router_step_names_each_probed_port_once_before_modem_firewall_and_recheck) {
  const auto model = directConnectionHelpModel(
      *test::english,
      {probe("2a01:db9::1", Outcome::refused, 50000), probe("2a01:db9::2", Outcome::timeout, 50000),
       probe("2a01:db9::3", Outcome::refused, 50022)},
      false);
  // Fatal on purpose, since indexing a shorter vector below would be undefined behaviour.
  ASSERT_EQ(model.steps.size(), 4u);
  EXPECT_EQ(model.steps[0].title, "Allow incoming connections on the router");
  EXPECT_EQ(model.steps[0].body,
            "In your router IPv6 firewall settings, allow incoming TCP to this computer on port 50000, 50022. Some "
            "routers call this \"IPv6 pinholes\" or \"inbound rules\".");
  EXPECT_EQ(model.steps[1].title, "Check the modem");
  EXPECT_EQ(model.steps[2].title, "Check the computer firewall");
  EXPECT_EQ(model.steps[3].title, "Re-check");
  EXPECT_EQ(model.steps[3].body, "Once the modem, router and firewall are set, test the address again.");
  EXPECT_EQ(model.relayNote,
            "Even without direct connections, your devices still connect through a relay. Direct connections are just "
            "faster.");
}

}  // namespace
}  // namespace vessa
