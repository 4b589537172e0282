/*
 * Pins enter the table by two roads, a local insert that waits for upload and a merge of rows
 * listed by the server, and these tests check what each later query leaves behind. The fixture's
 * pin() and merge() stand for the two roads, and row() reads the outcome back. A pending local
 * change holds out against server rows until it is acknowledged; after that the later stamp wins,
 * compared at whole seconds. The remaining tests cover ranks, malformed rows, pins whose path is
 * still locked, and the watched list.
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

// Republishes run as public because the step functions in the transition table call it through a
// reference to the fixture.
class PinnedPathQueriesTest : public test::DatabaseTest {
 public:
  using test::DatabaseTest::run;

  // Returns what the insert reports: false when the live pins of the same list already hold the
  // path. Without a session the pin goes to the project's list, with one to that session's list.
  // The metadata is derived from the path, so "/a" gives "meta-of-/a".
  bool pin(const std::string& id, const std::string& path, std::optional<std::string> session = std::nullopt,
           const std::string& user = kUser) {
    NewPinnedPath pinned;
    pinned.userId = user;
    pinned.id = id;
    pinned.projectId = "project-1";
    pinned.hostId = "host-1";
    pinned.scope = session ? "session" : "project";
    pinned.sessionKind = session ? std::optional<std::string>("agent") : std::nullopt;
    pinned.sessionId = session;
    pinned.path = path;
    pinned.sealedMeta = "meta-of-" + path;
    pinned.sealedKeyVersion = 1;
    return run(database().insertPinnedPath(pinned));
  }
  // Finds deleted pins as well, which the deletion checks depend on. The pin must exist, since
  // value() is taken without a check.
  PinnedPathRow row(const std::string& id, const std::string& user = kUser) {
    return firstRow(run(store().select(database().pinnedPaths(),
                                       matching("user_id = ? AND id = ?", {SqlValue(user), SqlValue(id)}))))
        .value();
  }
  // Supplies an opened path for "p1" alone. A row with another id is stored without a path and so
  // counts as locked.
  void merge(std::vector<Json> rows) {
    OpenedPinnedPaths opened;
    opened.paths["p1"] = "/server/path";
    opened.devs["p1"] = 64769;
    opened.inos["p1"] = 1234;
    run(database().mergeCloudPinnedPaths(kUser, std::move(rows), opened));
  }
};

// A pin as the backend lists it, stamped `pinnedAt`.
Json serverPin(const std::string& id, const std::string& pinnedAt) {
  // Metadata, key version and rank differ from what pin() writes, so a test can tell which side's
  // values were kept.
  return Json{{"user_id", kUser},         {"id", id},
              {"project_id", "project-1"}, {"host_id", "host-1"},
              {"scope", "project"},        {"session_kind", nullptr},
              {"session_id", nullptr},     {"is_dir", false},
              {"sealed_meta", "server-meta"}, {"sealed_key_version", 2},
              {"pin_rank", 7},             {"pinned_at", pinnedAt},
              {"updated_at", pinnedAt},    {"deleted_at", nullptr}};
}

std::string isoAfter(const Instant& instant, Duration by) { return (instant.toUtc() + by).toIso8601(); }

// A pin after each step of its sync, from one uploaded, acknowledged and then
// changed again here (pending, stamped S).
struct PinTransition {
  const char* name;
  // Receives the row as it was read before the step, so a step can acknowledge that older state
  // even after changing the pin again.
  std::function<void(PinnedPathQueriesTest&, AppDatabase&, const PinnedPathRow& changed)> act;
  bool pending;
  std::string sealedMeta;
  bool deleted;
};

TEST_F(PinnedPathQueriesTest, a_pin_follows_each_step_of_its_sync) {
  const std::vector<PinTransition> cases = {
      {"local change", [](auto& t, auto& db, auto&) { t.run(db.updatePinnedPath(kUser, "p1", "m3", 1, "/b", 1, 2)); },
       true, "m3", false},
      {"acknowledged as uploaded",
       [](auto& t, auto& db, auto& changed) { t.run(db.acknowledgeCloudPinnedPaths({changed})); }, false, "m2",
       false},
      {"acknowledged after a later change",
       [](auto& t, auto& db, auto& changed) {
         // This second change comes after the row was read, so the acknowledgement below speaks
         // for m2 while m3 is stored. The pin must stay pending, or m3 would not be uploaded.
         t.run(db.updatePinnedPath(kUser, "p1", "m3", 1, "/b", 1, 2));
         t.run(db.acknowledgeCloudPinnedPaths({changed}));
       },
       true, "m3", false},
      {"later server row meets the pending change",
       [](auto& t, auto&, auto& changed) { t.merge({serverPin("p1", isoAfter(changed.pinnedAt, hours(1)))}); },
       true, "m2", false},
      {"later server row once acknowledged",
       [](auto& t, auto& db, auto& changed) {
         // Clears the pending flag first; with it set, the local change would win as in the case
         // above.
         t.run(db.acknowledgeCloudPinnedPaths({changed}));
         // With S at 10:00:05 the server stamp is 10:00:06.5, a later second, so the server row
         // replaces the local one.
         t.merge({serverPin("p1", isoAfter(changed.pinnedAt, milliseconds(1500)))});
       },
       false, "server-meta", false},
      // The stored stamp is cut to the second: it may be this very row.
      {"server row later within the stored second once acknowledged",
       [](auto& t, auto& db, auto& changed) {
         t.run(db.acknowledgeCloudPinnedPaths({changed}));
         // With S at 10:00:05 the server stamp is 10:00:05.5, still the same second, so the local
         // row stays.
         t.merge({serverPin("p1", isoAfter(changed.pinnedAt, milliseconds(500)))});
       },
       false, "m2", false},
      {"server row of the same stamp once acknowledged",
       [](auto& t, auto& db, auto& changed) {
         t.run(db.acknowledgeCloudPinnedPaths({changed}));
         t.merge({serverPin("p1", changed.pinnedAt.toUtc().toIso8601())});
       },
       false, "m2", false},
      {"later server deletion once acknowledged",
       [](auto& t, auto& db, auto& changed) {
         t.run(db.acknowledgeCloudPinnedPaths({changed}));
         auto deleted = serverPin("p1", isoAfter(changed.pinnedAt, hours(1)));
         // A deletion arrives as an ordinary row with deleted_at set, and its later stamp lets it
         // replace the live pin.
         deleted["deleted_at"] = deleted["pinned_at"];
         t.merge({deleted});
       },
       false, "server-meta", true},
      {"unpinned", [](auto& t, auto& db, auto&) { t.run(db.deletePinnedPath(kUser, "p1")); }, true, "m2", true},
  };
  for (const auto& step : cases) {
    SCOPED_TRACE(step.name);
    // An empty query matches all rows, so each case starts from an empty table and can reuse the
    // id p1.
    run(store().deleteWhere(database().pinnedPaths(), Query()));
    ASSERT_TRUE(pin("p1", "/a"));
    // Insert, acknowledge and change again: the pin is now known to the server and carries one
    // newer change that has not been uploaded.
    run(database().acknowledgeCloudPinnedPaths({row("p1")}));
    run(database().updatePinnedPath(kUser, "p1", "m2", 1, "/a", 1, 2));
    const auto changed = row("p1");
    ASSERT_TRUE(changed.localPendingCloudSync);

    step.act(*this, database(), changed);
    const auto stored = row("p1");
    EXPECT_EQ(stored.localPendingCloudSync, step.pending);
    EXPECT_EQ(stored.sealedMeta, step.sealedMeta);
    EXPECT_EQ(stored.deletedAt.has_value(), step.deleted);
  }
}

// Stamps are compared by the second, so two changes within one second must still differ. From a
// pin at second T, the update gives T+1 and the deletion T+2, even though the clock has not moved
// that far.
TEST_F(PinnedPathQueriesTest, every_change_moves_the_stamp_to_a_later_second) {
  ASSERT_TRUE(pin("p1", "/a"));
  const auto pinned = row("p1");
  run(database().updatePinnedPath(kUser, "p1", "m2", 1, "/a", 1, 2));
  const auto updated = row("p1");
  EXPECT_EQ(updated.pinnedAt.secondsSinceEpoch(), pinned.pinnedAt.secondsSinceEpoch() + 1) << "within one second";
  run(database().deletePinnedPath(kUser, "p1"));
  const auto deleted = row("p1");
  EXPECT_EQ(deleted.pinnedAt.secondsSinceEpoch(), pinned.pinnedAt.secondsSinceEpoch() + 2);
  EXPECT_EQ(deleted.updatedAt, deleted.pinnedAt);
  EXPECT_EQ(deleted.deletedAt, deleted.pinnedAt);

  // A stamp ahead of the clock still moves forward.
  PinnedPathsCompanion ahead;
  // Written straight to the table, because the pin queries choose the stamp themselves.
  ahead.pinnedAt = clock().now() + hours(2);
  run(store().update(database().pinnedPaths(), ahead, matching("id = 'p1'", {})));
  const auto future = row("p1").pinnedAt;
  // Deleting a pin that is already deleted still moves its stamp, here to one second past the
  // future one.
  run(database().deletePinnedPath(kUser, "p1"));
  EXPECT_EQ(row("p1").pinnedAt.secondsSinceEpoch(), future.secondsSinceEpoch() + 1);

  // The stamp now stands two hours and about a second or more ahead of the old clock. Three hours
  // on, the clock has passed it, so the next stamp is the clock's own second.
  advance(hours(3));
  run(database().deletePinnedPath(kUser, "p1"));
  EXPECT_EQ(row("p1").pinnedAt.secondsSinceEpoch(), clock().now().secondsSinceEpoch());
}

TEST_F(PinnedPathQueriesTest, a_path_is_pinned_once_per_list_and_ranked_after_the_live_pins) {
  EXPECT_TRUE(pin("p1", "/a"));
  EXPECT_FALSE(pin("p2", "/a")) << "already in the project's list";
  EXPECT_TRUE(pin("p3", "/a", "session-1")) << "another list";
  EXPECT_TRUE(pin("p4", "/b"));
  // Ranks count within a list: p1 and p3 are both first in theirs, and p4 is second in the
  // project's.
  EXPECT_EQ(row("p1").pinRank, 1);
  EXPECT_EQ(row("p3").pinRank, 1);
  EXPECT_EQ(row("p4").pinRank, 2);
  run(database().deletePinnedPath(kUser, "p4"));
  EXPECT_TRUE(pin("p5", "/b")) << "the deleted pin no longer holds the path";
  EXPECT_EQ(row("p5").pinRank, 2) << "deleted pins do not raise the rank";
  // Waiting are p1, p3, p5 and the deleted p4. The refused p2 left no row.
  EXPECT_EQ(run(database().pendingCloudPinnedPaths(kUser)).size(), 4u) << "the deletion waits for upload too";
}

TEST_F(PinnedPathQueriesTest, malformed_server_rows_are_skipped) {
  std::vector<Json> rows;
  // Each entry spoils one field of an otherwise valid row, by an unknown value, a wrong type, an
  // unreadable date or a missing stamp.
  for (const auto& [key, value] : std::vector<std::pair<std::string, Json>>{{"scope", "folder"},
                                                                             {"is_dir", 1},
                                                                             {"sealed_key_version", 1.5},
                                                                             {"deleted_at", "yesterday"},
                                                                             {"pinned_at", nullptr},
                                                                             {"host_id", 3}}) {
    auto row = serverPin("bad-" + key, "2026-12-18T10:00:00Z");
    row[key] = value;
    rows.push_back(row);
  }
  // The good row comes last, so it is stored only if the bad ones do not stop the merge. Its stamp
  // has a fraction and a numeric offset, which must be read too.
  rows.push_back(serverPin("p1", "2026-12-18T10:00:00.250+00:00"));
  merge(rows);
  const auto all = run(store().select(database().pinnedPaths()));
  ASSERT_EQ(all.size(), 1u);
  EXPECT_EQ(all[0].path, "/server/path");
  EXPECT_EQ(all[0].ino, 1234);
  EXPECT_EQ(all[0].pinRank, 7.0);
  // The path for p1 came with the merge, so nothing is left to open.
  EXPECT_TRUE(run(database().lockedPinnedPaths()).empty());
}

TEST_F(PinnedPathQueriesTest, locked_pins_open_only_with_the_metadata_that_was_read) {
  // No opened path is supplied for p2, so it is stored locked.
  auto locked = serverPin("p2", "2026-12-18T10:00:00Z");
  merge({locked});
  auto other = serverPin("p3", "2026-12-18T10:00:00Z");
  other["user_id"] = "user-2";
  run(database().mergeCloudPinnedPaths("user-2", {other}, OpenedPinnedPaths{}));
  auto gone = serverPin("p4", "2026-12-18T10:00:00Z");
  gone["deleted_at"] = "2026-12-18T10:00:00Z";
  merge({gone});
  EXPECT_EQ(run(database().lockedPinnedPathsForHost("host-1")).size(), 2u) << "every user's, no deleted ones";

  // The stored metadata is "server-meta", so a path opened from other metadata is dropped.
  run(database().hydratePinnedPath(kUser, "p2", "older-meta", "/x", 1, 2));
  EXPECT_EQ(row("p2").path, std::nullopt);
  run(database().hydratePinnedPath(kUser, "p2", "server-meta", "/x", 1, 2));
  EXPECT_EQ(row("p2").path, "/x");
  EXPECT_FALSE(row("p2").localPendingCloudSync);
  // A local change without a path locks the pin again and marks it pending. The next call
  // therefore has matching metadata and is held back by the pending flag alone.
  run(database().updatePinnedPath(kUser, "p2", "new-meta", 3, std::nullopt, std::nullopt, std::nullopt));
  run(database().hydratePinnedPath(kUser, "p2", "new-meta", "/y", 1, 2));
  EXPECT_EQ(row("p2").path, std::nullopt) << "a pin waiting for upload stays as it is";
  // These are p2 of the first user and p3 of the second.
  EXPECT_EQ(run(database().lockedPinnedPaths()).size(), 2u);
}

TEST_F(PinnedPathQueriesTest, the_visible_list_follows_every_write) {
  std::vector<std::size_t> sizes;
  auto subscription = database().watchVisiblePinnedPaths(kUser).listen(
      [&](const std::vector<PinnedPathRow>& rows) { sizes.push_back(rows.size()); });
  // Waiting for the first, empty list before writing makes sure it is seen as a step of its own.
  ASSERT_TRUE(runUntil([&] { return sizes.size() == 1; }));
  pin("p1", "/a");
  ASSERT_TRUE(runUntil([&] { return sizes.size() == 2; }));
  run(database().deletePinnedPath(kUser, "p1"));
  ASSERT_TRUE(runUntil([&] { return sizes.size() == 3; }));
  EXPECT_EQ(sizes, (std::vector<std::size_t>{0, 1, 0}));
  subscription.cancel();
}

}  // namespace
}  // namespace vessa
