/*
 * Pins the texts of the sync enums, the rule that turns a list of dataset statuses into success or
 * failure, and the way a round and its scoped copy work together. The copy writes into the same
 * status list as the round but adds its own condition for being current.
 */
#include "domain/sync/downlink_values.h"

#include <gtest/gtest.h>

#include <vector>

#include "domain/sync/downlink_round.h"

namespace vessa {
namespace {

using Status = DownlinkDatasetStatus;

TEST(DownlinkValues, names_are_the_cursor_keys_and_texts_carry_the_type) {
  EXPECT_EQ(enumName(DownlinkDataset::starredSessions), "starredSessions");
  EXPECT_EQ(enumName(DownlinkDataset::newSessionDefaults), "newSessionDefaults");
  EXPECT_EQ(enumName(DownlinkDataset::appReleases), "appReleases");
  EXPECT_EQ(enumName(DownlinkReason::coldStart), "coldStart");
  EXPECT_EQ(enumName(Status::skippedByDependency), "skippedByDependency");
  EXPECT_EQ(enumText(Status::ok), "DownlinkDatasetStatus.ok");
  EXPECT_EQ(enumText(DownlinkReason::periodic), "DownlinkReason.periodic");
  EXPECT_EQ(enumText(DownlinkDataset::browserNavigation), "DownlinkDataset.browserNavigation");
}

TEST(DownlinkValues, a_round_succeeds_only_with_statuses_that_are_all_ok) {
  struct Case {
    std::vector<Status> statuses;
    bool succeeded;
  };
  // The empty list is the case a plain check that every status is ok would get wrong: with nothing
  // reported the round has not succeeded.
  const Case cases[] = {
      {{}, false},
      {{Status::ok}, true},
      {{Status::ok, Status::ok}, true},
      {{Status::ok, Status::failed}, false},
      {{Status::skippedByDependency, Status::ok}, false},
  };
  for (const auto& c : cases) EXPECT_EQ(downlinkRoundSucceeded(c.statuses), c.succeeded);
}

TEST(DownlinkRound, stage_copies_share_the_statuses_and_end_with_their_stage) {
  bool current = true;
  // The callback captures `current` by reference, so the later assignment to it reaches both the
  // round and its copy without either being rebuilt.
  DownlinkRound round("user-1", DownlinkReason::manual, std::nullopt, [&] { return current; });
  auto active = std::make_shared<bool>(true);
  DownlinkRound stage = round.scoped(active);

  EXPECT_EQ(stage.report(DownlinkDataset::navigation, Status::failed), Status::failed);
  stage.report(DownlinkDataset::drafts, Status::skippedByDependency);
  round.report(DownlinkDataset::navigation, Status::ok);  // replaces in place
  // Order follows the first report of a dataset: navigation stays at index 0 after its status
  // changes from failed to ok.
  EXPECT_EQ(stage.statuses(), (std::vector<Status>{Status::ok, Status::skippedByDependency}));
  EXPECT_EQ(round.reported().front().first, DownlinkDataset::navigation);

  EXPECT_TRUE(stage.isCurrent());
  *active = false;
  EXPECT_FALSE(stage.isCurrent());
  EXPECT_TRUE(round.isCurrent());
  *active = true;
  // The stage flag is back to true at this point, so the false result below can come only from the
  // round's own callback.
  current = false;
  EXPECT_FALSE(stage.isCurrent());
}

}  // namespace
}  // namespace vessa
