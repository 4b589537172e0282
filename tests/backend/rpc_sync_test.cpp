/*
 * Exercises the sync write functions over RPC against a BackendServer and checks the versions,
 * times and refusals that come back. The fixture signs in one account, and the tests send
 * parameter objects from small builders through `ok` when the call should succeed and `failure`
 * when it should raise. Two ways of settling competing writes are covered: an expected version
 * that must match the stored one, and a client time where the latest wins. For the second kind the
 * tests read the table back with `rows`. Calls within a test build on one another, so their order
 * fixes the versions that later lines expect.
 */
#include <gtest/gtest.h>

#include "backend/backend_time.h"
#include "backend/support/backend_server.h"
#include "backend/support/client_requests.h"

namespace vessa::backend_test {
namespace {

using backend::parseTimestamp;

// GoogleTest constructs a new fixture for each test, so each has its own server and token and can
// count versions from 0 without regard to the others.
class SyncRpcs : public ::testing::Test {
 protected:
  // Runs once the server member has been constructed, which signing in needs. The token becomes
  // the account that `ok`, `failure` and `rows` act as.
  void SetUp() override { token = accessTokenOf(server.signIn("sync@example.com")); }

  // The function's answer; fails the test unless it succeeded.
  Json ok(const std::string& name, const Json& params, const std::string& as = {}) {
    // An empty `as` means the fixture's account; a test passes another token to act as a second
    // account.
    return server.rpcOk(name, params, as.empty() ? token : as);
  }
  // The raised error's {code, message, details}.
  Json failure(const std::string& name, const Json& params) { return server.rpcRaised(name, params, token); }

  // The caller's rows of a table as the downlink reads them.
  Json rows(const std::string& table) {
    // Sent with the fixture's token, so the rows of a second account cannot be checked through
    // this helper.
    const HttpReply reply = server.call("GET", "/rest/v1/" + table + "?select=*", std::nullopt, token);
    // EXPECT rather than ASSERT, as ASSERT needs a function returning void. After a bad status the
    // body is still parsed.
    EXPECT_EQ(reply.status, 200) << reply.body;
    return reply.json();
  }

  BackendServer server;
  std::string token;
};

// Machine and draft key are fixed, so calls from one account all aim at the same row; only
// content, expected version and mutation id vary. Null content empties the draft.
Json draft(const Json& content, std::int64_t expected, const std::string& mutation) {
  return Json{{"p_machine_id", "machine-1"},     {"p_draft_key", "project-a/agent/s1"}, {"p_content_sealed", content},
              {"p_sealed_key_version", 3},       {"p_origin_installation_id", "inst-a"}, {"p_expected_version", expected},
              {"p_mutation_id", mutation}};
}

// A draft conflict is a normal answer carrying the winning content, not a raised error, which is
// why these calls go through `ok` throughout.
TEST_F(SyncRpcs, composer_draft_applies_on_the_expected_version_repeats_a_retry_and_reports_a_conflict) {
  const Json first = {{"n", "n1"}, {"c", "c1"}, {"v", 1}};
  // The parentheses around the Json value keep the commas inside its braces from splitting the
  // macro's arguments.
  EXPECT_EQ(ok("put_composer_draft", draft(first, 0, "m1")), (Json{{"status", "applied"}, {"version", 1}}));
  // The same mutation again, as after a lost answer, changes nothing.
  EXPECT_EQ(ok("put_composer_draft", draft(first, 0, "m1")), (Json{{"status", "idempotent"}, {"version", 1}}));

  // Another device still at version 0 sees what won.
  const Json conflict = ok("put_composer_draft", draft(Json{{"n", "n2"}, {"c", "c2"}, {"v", 1}}, 0, "m2"));
  // m2 is a new mutation expecting 0 while the row stands at 1. The repeated m1 also expected 0,
  // yet was answered as idempotent because its id had already been applied.
  EXPECT_EQ(conflict["status"], "conflict");
  EXPECT_EQ(conflict["version"], 1);
  EXPECT_EQ(conflict["content_sealed"], first);
  EXPECT_EQ(conflict["sealed_key_version"], 3);

  // Emptying the draft is a write like any other.
  EXPECT_EQ(ok("put_composer_draft", draft(nullptr, 1, "m3")), (Json{{"status", "applied"}, {"version", 2}}));
  // The null write moved the row from 1 to 2, so expecting 1 is now stale.
  const Json emptied = ok("put_composer_draft", draft(first, 1, "m4"));
  EXPECT_EQ(emptied["status"], "conflict");
  EXPECT_EQ(emptied["version"], 2);
  // Null content together with version 2 tells an emptied draft from one that does not exist,
  // which reports version 0.
  EXPECT_TRUE(emptied["content_sealed"].is_null());
}

TEST_F(SyncRpcs, composer_draft_that_does_not_exist_conflicts_unless_expected_new_and_is_per_user) {
  // No row counts as version 0, so expecting 4 conflicts and there is no content or key version to
  // return.
  const Json absent = ok("put_composer_draft", draft(Json{{"n", "x"}}, 4, "m1"));
  EXPECT_EQ(absent, (Json{{"status", "conflict"}, {"version", 0}, {"content_sealed", nullptr}, {"sealed_key_version", nullptr}}));

  // The refused call stored nothing: expecting 0 still applies, and so does m1, although the
  // conflict had carried the same mutation id.
  EXPECT_EQ(ok("put_composer_draft", draft(Json{{"n", "mine"}}, 0, "m1"))["status"], "applied");
  // The same machine and key of another account is another row.
  const std::string other = accessTokenOf(server.signIn("other@example.com"));
  EXPECT_EQ(ok("put_composer_draft", draft(Json{{"n", "theirs"}}, 0, "m9"), other),
            (Json{{"status", "applied"}, {"version", 1}}));
  // Expecting 0 against version 1 conflicts, and the returned content shows that the other
  // account's write did not reach this row.
  EXPECT_EQ(ok("put_composer_draft", draft(Json{{"n", "late"}}, 0, "m2"))["content_sealed"], (Json{{"n", "mine"}}));
}

// Unlike drafts, a stale idea write is raised as an error, so the conflicts are read through
// `failure`.
TEST_F(SyncRpcs, idea_versions_advance_only_from_the_stored_one) {
  const Json created = ok("upsert_idea", ideaParams("idea-1", 0));
  EXPECT_EQ(created["version"], 1);
  const auto createdAt = parseTimestamp(created["updated_at"].get<std::string>());
  // Stops here if the time cannot be read, as the comparison below would mean nothing without it.
  ASSERT_TRUE(createdAt);

  const Json updated = ok("upsert_idea", ideaParams("idea-1", 1));
  EXPECT_EQ(updated["version"], 2);
  EXPECT_GT(parseTimestamp(updated["updated_at"].get<std::string>()), createdAt);

  // The stored version is 2: 0 claims a new idea, 1 has been used up and 3 is ahead of it. Being
  // too high is refused just like being too low.
  for (const std::int64_t stale : {0, 1, 3}) {
    const Json conflict = failure("upsert_idea", ideaParams("idea-1", stale));
    EXPECT_EQ(conflict["code"], "40001") << stale;
    EXPECT_EQ(conflict["message"], "idea_version_conflict") << stale;
  }
  // An idea without a row can only be written with 0.
  EXPECT_EQ(failure("upsert_idea", ideaParams("idea-never-written", 2))["message"], "idea_version_conflict");

  // Another account's idea of the same id is its own.
  const std::string other = accessTokenOf(server.signIn("other@example.com"));
  EXPECT_EQ(ok("upsert_idea", ideaParams("idea-1", 0), other)["version"], 1);
  // Going from 2 to 3 also shows that neither the refused calls nor the other account's write
  // moved this idea's version.
  EXPECT_EQ(ok("upsert_idea", ideaParams("idea-1", 2))["version"], 3);
}

TEST_F(SyncRpcs, idea_content_over_32_kib_is_too_large) {
  // 33 * 1024 is 33792 bytes, over the limit of 32768 by the one field alone. The 30720 bytes used
  // below leave about 2 KiB for the rest of the envelope.
  const Json big = {{"n", "n"}, {"c", std::string(33 * 1024, 'a')}, {"v", 1}};
  EXPECT_EQ(failure("upsert_idea", ideaParams("idea-big", 0, "project-a", big))["message"], "idea_too_large");
  const Json fits = {{"n", "n"}, {"c", std::string(30 * 1024, 'a')}, {"v", 1}};
  // The same id with version 0 is accepted, so the refused write left no row behind.
  EXPECT_EQ(ok("upsert_idea", ideaParams("idea-big", 0, "project-a", fits))["version"], 1);
}

TEST_F(SyncRpcs, a_project_holds_at_most_fifty_live_ideas) {
  // Fills the project with idea-0 to idea-49, each at version 1; idea-50 is the first one too
  // many.
  for (int i = 0; i < 50; ++i) ok("upsert_idea", ideaParams("idea-" + std::to_string(i), 0));
  EXPECT_EQ(failure("upsert_idea", ideaParams("idea-50", 0))["message"], "idea_limit_reached");
  // Editing a live one and filling another project still work.
  EXPECT_EQ(ok("upsert_idea", ideaParams("idea-7", 1))["version"], 2);
  // The id just refused is accepted here, so places are counted per project.
  EXPECT_EQ(ok("upsert_idea", ideaParams("idea-50", 0, "project-b"))["version"], 1);
  // Moving an idea in counts as a new live one there.
  EXPECT_EQ(failure("upsert_idea", ideaParams("idea-50", 1, "project-a"))["message"], "idea_limit_reached");

  // A deletion frees a place; reviving the deleted idea needs one again.
  EXPECT_EQ(ok("upsert_idea", ideaParams("idea-3", 1, "project-a", nullptr, "2026-12-02T10:00:00Z"))["version"], 2);
  // One deletion and one new idea bring the count back to 50.
  EXPECT_EQ(ok("upsert_idea", ideaParams("idea-new", 0))["version"], 1);
  // Version 2 is the right one for the deleted idea-3, so the refusal comes from the count and not
  // from a version conflict.
  EXPECT_EQ(failure("upsert_idea", ideaParams("idea-3", 2))["message"], "idea_limit_reached");
}

// The epoch is sent twice, inside the envelope and as a parameter of its own, so that a test can
// make the two disagree. `rev` has to be `expected` + 1 for the call to be accepted.
Json browserState(std::int64_t expected, std::int64_t rev, std::int64_t epoch, std::int64_t paramEpoch) {
  return Json{{"p_content_sealed", Json{{"v", 1}, {"rev", rev}, {"epoch", epoch}, {"n", "n"}, {"c", "c"}}},
              {"p_expected_version", expected},
              {"p_recipient_epoch", paramEpoch},
              {"p_origin_installation_id", "inst-a"}};
}

TEST_F(SyncRpcs, browser_navigation_state_is_compare_and_swap_on_its_version) {
  const Json first = ok("upsert_browser_navigation_state", browserState(0, 1, 4, 4));
  EXPECT_EQ(first["version"], 1);
  EXPECT_EQ(first["recipient_epoch"], 4);
  EXPECT_EQ(first["origin_installation_id"], "inst-a");
  ASSERT_TRUE(first["updated_at"].is_string());
  EXPECT_TRUE(parseTimestamp(first["updated_at"].get<std::string>()));

  // The envelope is still consistent, as revision 1 follows expected version 0, so only the stored
  // version 1 stands in the way. There is no mutation id here that would let a repeat through.
  const Json conflict = failure("upsert_browser_navigation_state", browserState(0, 1, 4, 4));
  EXPECT_EQ(conflict["code"], "40001");
  EXPECT_EQ(conflict["message"], "browser_navigation_conflict");

  // Version, revision and epoch move together: expecting 1 needs revision 2, and both epochs go
  // from 4 to 5.
  EXPECT_EQ(ok("upsert_browser_navigation_state", browserState(1, 2, 5, 5))["recipient_epoch"], 5);
}

TEST_F(SyncRpcs, browser_navigation_envelope_must_be_the_next_revision_for_the_named_epoch) {
  struct Case {
    const char* name;
    std::int64_t rev;
    std::int64_t envelopeEpoch;
    std::int64_t paramEpoch;
  };
  // Every case expects version 0, so revision 1 with equal epochs is the only valid form, and each
  // row breaks one part of it.
  const Case cases[] = {
      {"revision not the next", 2, 4, 4},
      {"revision repeats the expected", 0, 4, 4},
      {"epoch differs from the parameter", 1, 3, 4},
  };
  for (const Case& c : cases) {
    const Json refused = failure("upsert_browser_navigation_state", browserState(0, c.rev, c.envelopeEpoch, c.paramEpoch));
    // A malformed envelope has its own code, distinct from the 40001 of a version conflict.
    EXPECT_EQ(refused["code"], "22023") << c.name;
  }
  // Still accepted as the first write, so the refused envelopes stored nothing.
  EXPECT_EQ(ok("upsert_browser_navigation_state", browserState(0, 1, 4, 4))["version"], 1);
}

Json link(const std::string& id, std::int64_t expected, const Json& content = Json{{"n", "n"}, {"c", "c"}}) {
  Json params = {{"p_id", id}, {"p_expected_version", expected}, {"p_recipient_epoch", 2}, {"p_origin_installation_id", "inst-a"}};
  // Null content leaves the parameter out altogether instead of sending a null, which is the form
  // the delete calls use.
  if (!content.is_null()) params["p_content_sealed"] = content;
  return params;
}

TEST_F(SyncRpcs, pinned_link_deletes_into_a_tombstone_that_a_later_write_revives) {
  const Json created = ok("upsert_pinned_link", link("link-1", 0));
  EXPECT_EQ(created["id"], "link-1");
  EXPECT_EQ(created["version"], 1);
  EXPECT_EQ(created["recipient_epoch"], 2);
  EXPECT_TRUE(created["deleted_at"].is_null());
  // Kept to show below that the creation time outlives deletion and revival.
  const Json createdAt = created["created_at"];
  ASSERT_TRUE(createdAt.is_string());

  const Json stale = failure("upsert_pinned_link", link("link-1", 0));
  EXPECT_EQ(stale["code"], "40001");
  EXPECT_EQ(stale["message"], "pinned_link_conflict");
  // Deleting checks the version as writing does: 0 is refused while the link stands at 1.
  EXPECT_EQ(failure("delete_pinned_link", link("link-1", 0, nullptr))["message"], "pinned_link_conflict");

  const Json deleted = ok("delete_pinned_link", link("link-1", 1, nullptr));
  EXPECT_EQ(deleted["version"], 2);
  ASSERT_TRUE(deleted["deleted_at"].is_string());

  // The deletion was itself a versioned write, from 1 to 2, so the revival has to expect 2.
  const Json revived = ok("upsert_pinned_link", link("link-1", 2));
  EXPECT_EQ(revived["version"], 3);
  EXPECT_TRUE(revived["deleted_at"].is_null());
  EXPECT_EQ(revived["created_at"], createdAt);
}

TEST_F(SyncRpcs, deleting_a_pinned_link_never_written_leaves_a_tombstone) {
  // Expecting 0 for an unknown id creates a row that is already deleted, at version 1. Any other
  // expected version, such as the 3 below, conflicts.
  const Json tombstone = ok("delete_pinned_link", link("link-gone", 0, nullptr));
  EXPECT_EQ(tombstone["version"], 1);
  EXPECT_TRUE(tombstone["deleted_at"].is_string());
  EXPECT_TRUE(tombstone["created_at"].is_string());
  EXPECT_EQ(failure("delete_pinned_link", link("link-other", 3, nullptr))["message"], "pinned_link_conflict");
}

// Project, session and host are fixed, so each call aims at the same row; the time decides whether
// it is changed.
Json star(const std::string& starredAt, bool starred, const std::string& listRole) {
  return Json{{"p_project_id", "project-a"}, {"p_session_kind", "agent"}, {"p_session_id", "s1"},
              {"p_host_id", "host-1"},       {"p_agent", "claude"},       {"p_starred", starred},
              {"p_list_role", listRole},     {"p_done", false},           {"p_hidden", false},
              {"p_starred_at", starredAt}};
}

// One fixed id throughout. A null `deletedAt` sends a live pin, a time sends a removal.
Json pin(const std::string& pinnedAt, const Json& deletedAt, double rank) {
  return Json{{"p_id", "pin-1"},          {"p_project_id", "project-a"}, {"p_host_id", "host-1"},
              {"p_scope", "project"},     {"p_session_kind", nullptr},   {"p_session_id", nullptr},
              {"p_is_dir", true},         {"p_sealed_meta", "sealed"},   {"p_sealed_key_version", 1},
              {"p_pin_rank", rank},       {"p_pinned_at", pinnedAt},     {"p_deleted_at", deletedAt}};
}

// An unreadable time gives 0, which fails the checks that a stamp has grown.
std::int64_t stampOf(const Json& row) { return parseTimestamp(row["updated_at"].get<std::string>()).value_or(0); }

TEST_F(SyncRpcs, starred_session_keeps_the_change_with_the_latest_star_time) {
  struct Step {
    const char* starredAt;
    const char* listRole;
    bool applies;
  };
  const Step steps[] = {
      {"2026-12-01T10:00:02Z", "pinned", true},
      {"2026-12-01T10:00:01Z", "none", false},      // older, arriving late
      {"2026-12-01T10:00:02Z", "followUp", true},   // same time: the later write
      {"2026-12-01T11:00:00+01:00", "none", false},  // 10:00 UTC: older, whatever the offset
      {"2026-12-01T10:00:03Z", "starred", true},
  };
  std::string expectedRole;
  std::int64_t lastStamp = 0;
  for (const Step& step : steps) {
    // The function answers null whether or not the change was taken, so the outcome has to be read
    // from the table. Only the role "none" is sent as not starred.
    EXPECT_TRUE(ok("upsert_starred_session", star(step.starredAt, std::string(step.listRole) != "none", step.listRole))
                    .is_null());
    const Json stored = rows("starred_sessions");
    ASSERT_EQ(stored.size(), 1u) << stored;
    if (step.applies) {
      expectedRole = step.listRole;
      EXPECT_GT(stampOf(stored[0]), lastStamp) << step.starredAt;
      // Compared as points in time, since the stored text may be written differently from the one
      // sent.
      EXPECT_EQ(parseTimestamp(stored[0]["starred_at"].get<std::string>()), parseTimestamp(step.starredAt));
    } else {
      // A losing change must leave the row alone, its update time included.
      EXPECT_EQ(stampOf(stored[0]), lastStamp) << step.starredAt;
    }
    // After a losing step this is still the role of the last step that applied: "pinned" after
    // step two, "followUp" after step four.
    EXPECT_EQ(stored[0]["list_role"], expectedRole) << step.starredAt;
    lastStamp = stampOf(stored[0]);
  }
}

TEST_F(SyncRpcs, pinned_path_keeps_the_change_with_the_latest_pin_time_removals_included) {
  ok("upsert_pinned_path", pin("2026-12-01T10:00:05Z", nullptr, 1.5));
  // A removal made before the pin was moved does not remove it.
  ok("upsert_pinned_path", pin("2026-12-01T10:00:04Z", "2026-12-01T10:00:04Z", 1.5));
  Json stored = rows("pinned_paths");
  ASSERT_EQ(stored.size(), 1u);
  EXPECT_TRUE(stored[0]["deleted_at"].is_null());
  EXPECT_EQ(stored[0]["pin_rank"], 1.5);

  ok("upsert_pinned_path", pin("2026-12-01T10:00:06Z", "2026-12-01T10:00:06Z", 1.5));
  stored = rows("pinned_paths");
  // A removal keeps the row and marks it, so its pin time stays there for later changes to be
  // compared with.
  EXPECT_TRUE(stored[0]["deleted_at"].is_string());
  const std::int64_t removedStamp = stampOf(stored[0]);

  // Pinned again later, in another place.
  ok("upsert_pinned_path", pin("2026-12-01T10:00:07Z", nullptr, 0.25));
  stored = rows("pinned_paths");
  EXPECT_TRUE(stored[0]["deleted_at"].is_null());
  EXPECT_EQ(stored[0]["pin_rank"], 0.25);
  EXPECT_GT(stampOf(stored[0]), removedStamp);

  // The newest time so far, so age cannot be the reason for the refusal: session scope comes here
  // with a null session kind and id.
  Json sessionScope = pin("2026-12-01T10:00:08Z", nullptr, 1);
  sessionScope["p_scope"] = "session";
  EXPECT_EQ(failure("upsert_pinned_path", sessionScope)["code"], "22023");
}

TEST_F(SyncRpcs, parameters_of_the_wrong_type_or_missing_are_refused_by_name) {
  Json idKind = Json{{"p_project_id", "p"},         {"p_session_kind", "window"}, {"p_session_id", "s"},
                     {"p_host_id", "h"},            {"p_agent", nullptr},         {"p_starred", true},
                     {"p_list_role", "starred"},    {"p_done", false},            {"p_hidden", false},
                     {"p_starred_at", "2026-12-01T10:00:00Z"}};
  Json badTime = idKind;
  // Copied from `idKind`, so its bad session kind is put right first; the time is then the only
  // fault.
  badTime["p_session_kind"] = "agent";
  badTime["p_starred_at"] = "yesterday";
  Json draftWithoutMutation = draft(Json{{"n", "n"}}, 0, "m");
  draftWithoutMutation.erase("p_mutation_id");
  Json textContent = draft(Json{{"n", "n"}}, 0, "m");
  textContent["p_content_sealed"] = "sealed text";
  Json fractionalVersion = ideaParams("idea-1", 0);
  fractionalVersion["p_expected_version"] = 0.5;
  // Past the signed 64-bit range: refused, not wrapped to a negative version.
  Json hugeVersion = ideaParams("idea-1", 0);
  // This is 2^64 - 1, which would turn into -1 if forced into a signed 64-bit integer.
  hugeVersion["p_expected_version"] = 18446744073709551615ULL;
  Json linkWithoutContent = link("link-1", 0, nullptr);

  const struct {
    const char* function;
    Json params;
    const char* parameter;
  } cases[] = {
      {"upsert_starred_session", idKind, "p_session_kind"},
      {"upsert_starred_session", badTime, "p_starred_at"},
      {"put_composer_draft", draftWithoutMutation, "p_mutation_id"},
      {"put_composer_draft", textContent, "p_content_sealed"},
      {"upsert_idea", fractionalVersion, "p_expected_version"},
      {"upsert_idea", hugeVersion, "p_expected_version"},
      {"upsert_pinned_link", linkWithoutContent, "p_content_sealed"},
  };
  for (const auto& c : cases) {
    const Json refused = failure(c.function, c.params);
    EXPECT_EQ(refused["code"], "22023") << c.function << " " << c.parameter;
    // Only the parameter's name has to appear; the rest of the wording is free to change.
    EXPECT_NE(refused["message"].get<std::string>().find(c.parameter), std::string::npos) << refused;
  }
}

}  // namespace
}  // namespace vessa::backend_test
