/*
 * Follows one user's new-session defaults through local writes, upload acknowledgements and rows
 * merged from the server. A local write raises the version and marks the row as waiting for
 * upload, an acknowledgement clears that mark if the row is still the one uploaded, and a server
 * row replaces the local one when its stamp is later. The table-driven test starts each case from
 * the same pending row and applies one transition. The others cover malformed server rows, a
 * stored stamp that cannot be parsed and clearing a user's data.
 */
#include <gtest/gtest.h>

#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "database/app_database.h"
#include "support/database_fixture.h"

namespace vessa {
namespace {

constexpr char kUser[] = "user-1";

class NewSessionDefaultsQueriesTest : public test::DatabaseTest {
 public:
  using test::DatabaseTest::run;

  // Returns the row as it stands afterwards. With seed set, the payload counts only if the user
  // has no row yet; an existing one is returned unchanged.
  NewSessionDefaultsRow write(const std::string& payload, const std::string& stamp, bool seed = false) {
    return run(database().writeLocalNewSessionDefaults(kUser, payload, stamp, seed));
  }
  // Gives the new row if the server's was taken over and nothing if it was ignored.
  std::optional<NewSessionDefaultsRow> merge(Json serverRow) {
    return run(database().mergeCloudNewSessionDefaults(kUser, std::move(serverRow)));
  }
  // Throws when the user has no row, so it suits tests that have just written one.
  NewSessionDefaultsRow row() { return run(database().newSessionDefaultsRow(kUser)).value(); }
};

// A server row as the backend lists it.
Json serverRow(const std::string& stamp, Json payload = Json{{"kind", "codex"}}) {
  return Json{{"user_id", kUser}, {"payload", std::move(payload)}, {"version", 7}, {"updated_at", stamp}};
}

// The user's row after each step of its sync, from a local write of version
// 2 stamped 10:00:00.500 that waits for upload.
struct DefaultsTransition {
  const char* name;
  std::function<void(NewSessionDefaultsQueriesTest&, AppDatabase&)> act;
  std::string payload;
  std::int64_t version;
  std::string updatedAt;
  // Stands for two things that must agree: the flag on the row and whether the query for pending
  // uploads returns it.
  bool pending;
};

TEST_F(NewSessionDefaultsQueriesTest, the_defaults_follow_each_step_of_their_sync) {
  // An acknowledgement names the version and stamp that were uploaded, here 2 and 10:00:00.500.
  // After a newer write the row is at version 3, so the acknowledgement no longer fits and the
  // upload stays pending. Server stamps are compared as instants, not text: .501 is later than
  // .500 and wins, while .500000+00:00 is the same moment as .500Z and leaves the local row in
  // place. Stamps that are accepted are stored exactly as they were written.
  const std::vector<DefaultsTransition> cases = {
      {"local write", [](auto& t, auto&) { t.write("{\"kind\":\"grok\"}", "2026-12-18T10:00:01.000Z"); },
       "{\"kind\":\"grok\"}", 3, "2026-12-18T10:00:01.000Z", true},
      {"seed over an existing row", [](auto& t, auto&) { t.write("{\"kind\":\"grok\"}", "2026-12-18T11:00:00Z", true); },
       "{\"kind\":\"pi\"}", 2, "2026-12-18T10:00:00.500Z", true},
      {"acknowledged as uploaded",
       [](auto& t, auto& db) {
         t.run(db.acknowledgeNewSessionDefaults(kUser, 2, "2026-12-18T10:00:00.500Z", "2026-12-18T10:00:02.123+00:00"));
       },
       "{\"kind\":\"pi\"}", 2, "2026-12-18T10:00:02.123+00:00", false},
      {"acknowledged after a newer local write",
       [](auto& t, auto& db) {
         t.write("{\"kind\":\"grok\"}", "2026-12-18T10:00:01.000Z");
         t.run(db.acknowledgeNewSessionDefaults(kUser, 2, "2026-12-18T10:00:00.500Z", "2026-12-18T10:00:02Z"));
       },
       "{\"kind\":\"grok\"}", 3, "2026-12-18T10:00:01.000Z", true},
      {"server row stamped later",
       [](auto& t, auto&) { EXPECT_TRUE(t.merge(serverRow("2026-12-18T10:00:00.501+00:00")).has_value()); },
       "{\"kind\":\"codex\"}", 7, "2026-12-18T10:00:00.501+00:00", false},
      {"server row of the same instant written otherwise",
       [](auto& t, auto&) { EXPECT_FALSE(t.merge(serverRow("2026-12-18T10:00:00.500000+00:00")).has_value()); },
       "{\"kind\":\"pi\"}", 2, "2026-12-18T10:00:00.500Z", true},
      {"server row stamped earlier",
       [](auto& t, auto&) { EXPECT_FALSE(t.merge(serverRow("2026-12-18T09:59:59Z")).has_value()); },
       "{\"kind\":\"pi\"}", 2, "2026-12-18T10:00:00.500Z", true},
  };
  for (const auto& step : cases) {
    SCOPED_TRACE(step.name);
    // Versions count up from the existing row, so it has to go before each case. The two writes
    // then give versions 1 and 2.
    run(store().deleteWhere(database().newSessionDefaultsRows(), Query()));
    write("{\"kind\":\"claude\"}", "2026-12-18T10:00:00.000Z");
    EXPECT_EQ(write("{\"kind\":\"pi\"}", "2026-12-18T10:00:00.500Z").version, 2);

    step.act(*this, database());
    const auto stored = row();
    EXPECT_EQ(stored.payload, step.payload);
    EXPECT_EQ(stored.version, step.version);
    EXPECT_EQ(stored.updatedAt, step.updatedAt);
    EXPECT_EQ(stored.localPendingCloudSync, step.pending);
    EXPECT_EQ(run(database().pendingNewSessionDefaults(kUser)).has_value(), step.pending);
  }
}

TEST_F(NewSessionDefaultsQueriesTest, malformed_server_rows_are_ignored) {
  // Each entry breaks one rule: another user, a payload that is not an object, a version given as
  // text, a stamp that does not parse, and a row that is not an object at all.
  const std::vector<Json> rows = {
      Json{{"user_id", "user-2"}, {"payload", Json::object()}, {"version", 1}, {"updated_at", "2027-01-01T00:00:00Z"}},
      Json{{"user_id", kUser}, {"payload", Json::array()}, {"version", 1}, {"updated_at", "2027-01-01T00:00:00Z"}},
      Json{{"user_id", kUser}, {"payload", Json::object()}, {"version", "1"}, {"updated_at", "2027-01-01T00:00:00Z"}},
      Json{{"user_id", kUser}, {"payload", Json::object()}, {"version", 1}, {"updated_at", "soon"}},
      Json::array(),
  };
  for (const auto& server : rows) {
    SCOPED_TRACE(toJsonText(server));
    EXPECT_EQ(merge(server), std::nullopt);
  }
  // Nothing may be left behind either, not even a partly filled row.
  EXPECT_EQ(run(database().newSessionDefaultsRow(kUser)), std::nullopt);
}

TEST_F(NewSessionDefaultsQueriesTest, a_stored_stamp_that_does_not_parse_never_blocks_the_server_row) {
  // A local write stores the stamp without checking it. The server row from 2020 is then accepted,
  // because there is no valid local time to compare it with.
  write("{}", "not a time");
  auto merged = merge(serverRow("2020-01-01T00:00:00Z"));
  ASSERT_TRUE(merged.has_value());
  EXPECT_EQ(merged->updatedAt, "2020-01-01T00:00:00Z");
  // The version is the 7 from the server row. A normal write would have raised it.
  EXPECT_EQ(write("{}", "2026-12-18T10:00:00Z", true).version, 7) << "a seed leaves the row alone";
}

TEST_F(NewSessionDefaultsQueriesTest, clearing_removes_the_users_row_and_download_cursor_only) {
  write("{}", "2026-12-18T10:00:00Z");
  run(database().writeLocalNewSessionDefaults("user-2", "{}", "2026-12-18T10:00:00Z"));
  // Together with the "ideas" cursor below this makes three cursors, differing from the one to be
  // cleared in the user or in the dataset.
  for (const char* user : {kUser, "user-2"}) {
    run(store().insert(database().downlinkCursors(),
                       DownlinkCursorsCompanion::insert(user, "newSessionDefaults", "2026-12-18T10:00:00Z", "[]")));
  }
  run(store().insert(database().downlinkCursors(),
                     DownlinkCursorsCompanion::insert(kUser, "ideas", "2026-12-18T10:00:00Z", "[]")));
  run(database().clearNewSessionDefaults(kUser));
  EXPECT_EQ(run(database().newSessionDefaultsRow(kUser)), std::nullopt);
  EXPECT_TRUE(run(database().newSessionDefaultsRow("user-2")).has_value());
  const auto cursors = run(store().select(database().downlinkCursors()));
  ASSERT_EQ(cursors.size(), 2u);
  // Two of three remain, and each must differ from the cleared cursor in at least one of the two
  // parts of its key.
  for (const auto& cursor : cursors) {
    EXPECT_TRUE(cursor.profileId == "user-2" || cursor.dataset == "ideas") << cursor.toString();
  }
}

}  // namespace
}  // namespace vessa
