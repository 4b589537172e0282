/*
 * Checks pinned links from the first pin through upload, acknowledgement and server changes. An
 * account link carries a local revision, the last synced revision and a server version; an edit
 * raises the first and marks the link pending. Links of the user named local stay out of the sync
 * until they are adopted into an account. Reseals and unlocks name the sealed content they were
 * based on and have no effect once the row holds something else.
 */
#include <gtest/gtest.h>

#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "database/app_database.h"
#include "database/row_queries.h"
#include "support/database_fixture.h"

namespace vessa {
namespace {

constexpr char kUser[] = "user-1";

class PinnedLinkQueriesTest : public test::DatabaseTest {
 public:
  using test::DatabaseTest::run;

  // Pinning an address the account already has revises that row under the same id; the transition
  // cases pin twice to reach revision 2.
  PinnedLink pin(const std::string& url, const std::string& user = kUser) {
    return run(database().pinLink(user, url, std::optional<std::string>("Title")));
  }
  PinnedLink row(const std::string& id, const std::string& user = kUser) {
    return run(database().pinnedLinkRow(user, id)).value();
  }
  void acknowledge(const std::string& id, std::int64_t revision, std::int64_t version) {
    PinnedLinkAcknowledgement accepted;
    accepted.userId = kUser;
    accepted.id = id;
    accepted.revision = revision;
    // Carries the revision, so an expectation such as pushed-2 tells which acknowledgement stored
    // the content.
    accepted.contentSealed = "pushed-" + std::to_string(revision);
    accepted.originInstallationId = "installation-a";
    accepted.recipientEpoch = 2;
    accepted.updatedAt = Instant::parseIso8601("2026-12-18T10:00:00Z").value();
    accepted.version = version;
    run(database().acknowledgePinnedLink(accepted));
  }
  // Inserts the link if the id is unknown. The opened content is sent along with a deletion too,
  // which lets a case show that a deletion leaves the title alone.
  bool adopt(const std::string& id, std::int64_t version, bool deleted = false) {
    RemotePinnedLink remote;
    remote.userId = kUser;
    remote.id = id;
    remote.version = version;
    remote.recipientEpoch = 3;
    remote.originInstallationId = "installation-b";
    remote.createdAt = Instant::parseIso8601("2026-12-18T09:00:00Z").value();
    remote.updatedAt = Instant::parseIso8601("2026-12-18T11:00:00Z").value();
    if (deleted) remote.deletedAt = remote.updatedAt;
    remote.contentSealed = "server-sealed";
    remote.opened = PinnedLinkContent{"https://server.example", "Server", 5, std::nullopt};
    return run(database().applyRemotePinnedLink(remote));
  }
};

// A link after each step of its sync, from one pushed at revision 1 (server
// version 3) and edited since (pending at revision 2, last push failed).
struct LinkTransition {
  const char* name;
  std::function<void(PinnedLinkQueriesTest&, AppDatabase&, const std::string& id)> act;
  bool pending;
  std::int64_t revision;
  // A server deletion that overrides a pending edit raises this to the current revision, 2, as
  // nothing is left to push.
  std::int64_t syncedRevision;
  // Moves to 5 even when a live server row meets a pending edit. Title and pending mark stay, so
  // the local edit now stands on the newer version.
  std::int64_t version;
  std::optional<std::string> error;
  std::optional<std::string> sealed;
  std::optional<std::string> title;
  // An unpinned account link keeps its row with a deletion time, because the deletion itself still
  // has to be pushed.
  bool deleted;
};

TEST_F(PinnedLinkQueriesTest, a_link_follows_each_step_of_its_sync) {
  // Each case starts at revision 2, synced revision 1, version 3 and error offline, without sealed
  // content, since the second pin dropped pushed-1. Acknowledging revision 2 stores pushed-2 and
  // ends the pending state. Acknowledging revision 1 moves the version to 4 but stores no content,
  // because that would describe the text before the edit.
  const std::vector<LinkTransition> cases = {
      {"local edit", [](auto& t, auto& db, auto& id) { t.run(db.setDialPinned(kUser, id, true)); },
       true, 3, 1, 3, std::nullopt, std::nullopt, "Title", false},
      {"acknowledged at the current revision", [](auto& t, auto&, auto& id) { t.acknowledge(id, 2, 4); },
       false, 2, 2, 4, std::nullopt, "pushed-2", "Title", false},
      {"acknowledged at a stale revision", [](auto& t, auto&, auto& id) { t.acknowledge(id, 1, 4); },
       true, 2, 1, 4, std::nullopt, std::nullopt, "Title", false},
      {"push failed", [](auto& t, auto& db, auto& id) { t.run(db.recordPinnedLinkSyncError(kUser, id, "timeout")); },
       true, 2, 1, 3, "timeout", std::nullopt, "Title", false},
      {"server row of the stored version", [](auto& t, auto&, auto& id) { EXPECT_FALSE(t.adopt(id, 3)); },
       true, 2, 1, 3, "offline", std::nullopt, "Title", false},
      {"newer live server row meets the pending edit", [](auto& t, auto&, auto& id) { EXPECT_TRUE(t.adopt(id, 5)); },
       true, 2, 1, 5, "offline", std::nullopt, "Title", false},
      {"newer server deletion meets the pending edit",
       [](auto& t, auto&, auto& id) { EXPECT_TRUE(t.adopt(id, 5, true)); },
       false, 2, 2, 5, std::nullopt, std::nullopt, "Title", true},
      {"newer live server row once acknowledged",
       [](auto& t, auto&, auto& id) {
         // With the edit acknowledged there is nothing local to protect, so version 5 replaces
         // title and sealed content and not just the version.
         t.acknowledge(id, 2, 4);
         EXPECT_TRUE(t.adopt(id, 5));
       },
       false, 2, 2, 5, std::nullopt, "server-sealed", "Server", false},
      {"unpinned", [](auto& t, auto& db, auto& id) { t.run(db.unpinLink(kUser, id)); },
       true, 3, 1, 3, std::nullopt, std::nullopt, "Title", true},
  };
  for (const auto& step : cases) {
    SCOPED_TRACE(step.name);
    run(store().deleteWhere(database().pinnedLinks(), Query()));
    const std::string id = pin("https://a.example").id;
    acknowledge(id, 1, 3);
    pin("https://a.example");
    run(database().recordPinnedLinkSyncError(kUser, id, "offline"));

    step.act(*this, database(), id);
    const auto link = row(id);
    EXPECT_EQ(link.localPendingSync, step.pending);
    EXPECT_EQ(link.localRevision, step.revision);
    EXPECT_EQ(link.localSyncedRevision, step.syncedRevision);
    EXPECT_EQ(link.version, step.version);
    EXPECT_EQ(link.localSyncError, step.error);
    EXPECT_EQ(link.contentSealed, step.sealed);
    EXPECT_EQ(link.title, step.title);
    EXPECT_EQ(link.deletedAt.has_value(), step.deleted);
  }
}

TEST_F(PinnedLinkQueriesTest, signed_out_links_stay_on_the_device_until_adopted) {
  // Outside an account there is nothing to push: the revision stays 0, and neither pinning nor a
  // later edit marks the link pending.
  const auto local = pin("https://a.example", "local");
  EXPECT_FALSE(local.localPendingSync);
  EXPECT_EQ(local.localRevision, 0);
  const auto kept = pin("https://b.example", "local");
  run(database().setDialPinned("local", kept.id, true));
  EXPECT_FALSE(row(kept.id, "local").localPendingSync);
  // The account gets its own b.example row beside the local one, so three are shown: a and b from
  // local, and b from the account.
  pin("https://b.example");
  const auto shown = run(database().watchPinnedLinks(kUser).first());
  EXPECT_EQ(shown.size(), 3u) << "signed-out links show for the user too";

  // The a.example link moves to the account. The account already has b.example, so adopting that
  // one just removes the local row: two links are pending and none is left under local.
  run(database().adoptPinnedLinkIntoAccount(kUser, local.id));
  run(database().adoptPinnedLinkIntoAccount(kUser, kept.id));
  const auto mine = run(database().pendingPinnedLinks(kUser));
  ASSERT_EQ(mine.size(), 2u) << "the address the account had is not added twice";
  EXPECT_EQ(run(database().watchPinnedLinks("local").first()).size(), 0u);

  const auto doomed = pin("https://c.example", "local");
  run(database().unpinLink("local", doomed.id));
  EXPECT_EQ(run(database().pinnedLinkRow("local", doomed.id)), std::nullopt) << "deleted outright";
}

TEST_F(PinnedLinkQueriesTest, the_list_puts_dial_links_first_then_the_most_recent) {
  const auto old = pin("https://old.example");
  advance(seconds(10));
  const auto recent = pin("https://recent.example");
  advance(seconds(10));
  const auto dial = pin("https://dial.example");
  run(database().setDialPinned(kUser, dial.id, true));
  // Inserted straight into the table, because this row must lack the optional times. The lambda
  // still sets the url, which the loop below dereferences without a check.
  run(store().insert(database().pinnedLinks(),
                     PinnedLinksCompanion::insert(kUser, "no-times", clock().now(), clock().now(), [] {
                       PinnedLinksCompanion optional;
                       optional.url = std::optional<std::string>("https://a-no-times.example");
                       return optional;
                     }())));
  advance(seconds(10));
  // Touched at 30 seconds, the old link passes the recent one, pinned at 10. The row without times
  // comes last although it was inserted at 20.
  run(database().touchPinnedLink(kUser, old.id));
  std::vector<std::string> urls;
  for (const auto& link : run(database().watchPinnedLinks(kUser).first())) urls.push_back(*link.url);
  EXPECT_EQ(urls, (std::vector<std::string>{"https://dial.example", "https://old.example", "https://recent.example",
                                            "https://a-no-times.example"}));
  EXPECT_EQ(row(old.id).localRevision, 1) << "opening a link is this device's own";
  EXPECT_EQ(row(old.id).updatedAt, old.updatedAt);
}

TEST_F(PinnedLinkQueriesTest, reseals_and_unlocks_need_the_content_they_were_decided_on) {
  const std::string id = pin("https://a.example").id;
  acknowledge(id, 1, 1);
  EXPECT_FALSE(run(database().enqueuePinnedLinkReseal(kUser, id, "stale")));
  // Raises the revision from 1 to 2, which is why dismissing with 1 has no effect below and
  // dismissing with 2 does. The content did not change, so pushed-1 is still there at the end.
  EXPECT_TRUE(run(database().enqueuePinnedLinkReseal(kUser, id, "pushed-1")));
  EXPECT_FALSE(run(database().enqueuePinnedLinkReseal(kUser, id, "pushed-1"))) << "already pending";
  run(database().dismissPinnedLinkReseal(kUser, id, 1));
  EXPECT_TRUE(row(id).localPendingSync) << "the revision moved";
  run(database().dismissPinnedLinkReseal(kUser, id, 2));
  EXPECT_FALSE(row(id).localPendingSync);
  EXPECT_EQ(row(id).contentSealed, "pushed-1");

  ASSERT_TRUE(adopt("remote", 1));
  // Assigning an empty optional writes NULL to the column, which is different from leaving the
  // field unset. Without its url the link counts as locked.
  run(store().update(database().pinnedLinks(), [] {
    PinnedLinksCompanion locked;
    locked.url = std::optional<std::string>();
    return locked;
  }(), matching("id = 'remote'", {})));
  EXPECT_EQ(run(database().lockedPinnedLinks(kUser)).size(), 1u);
  run(database().hydratePinnedLink(kUser, "remote", "other", PinnedLinkContent{"https://x", "X", 1, std::nullopt}));
  EXPECT_EQ(row("remote").url, std::nullopt);
  run(database().hydratePinnedLink(kUser, "remote", "server-sealed",
                                   PinnedLinkContent{"https://x", "X", 1, std::nullopt}));
  EXPECT_EQ(row("remote").url, "https://x");
  EXPECT_EQ(run(database().cloudPinnedLinks(kUser)).size(), 2u);
}

}  // namespace
}  // namespace vessa
