// The synced user data functions played on the local backend and on the
// hosted database side by side: the same calls give the same answers and
// leave the same rows, for their owner only.
#include <gtest/gtest.h>

#include "backend/support/client_requests.h"
#include "backend/support/side_by_side.h"
#include "core/text/json.h"

namespace vessa::backend_test {
namespace {

// Every write in these tests is checked twice: the two backends must give the same answer, then
// show the caller the same rows of the table written. The functions below build one well-formed
// call each, and a test varies the argument whose rule it plays. Steps of a test run in order
// against the rows left by the earlier ones, so moving or dropping a step changes what the later
// ones should answer.
class SyncFunctions : public TwoUsersSideBySide {
 protected:
  // The answer, once both sides gave the same one and left the caller the
  // same rows of the table.
  Json writeSame(const TwinUser& as, const std::string& function, const Json& params, const std::string& table) {
    const Json reply = sides->rpcSame(as, function, params);
    // Read back after refusals and ignored writes too. An answer alone would not show that one
    // side stored something different behind the same reply.
    sides->readSame(as, table);
    return reply;
  }

};

// The flags follow from the role, so a call never contradicts itself: "none" sends p_starred false
// and p_done false, "pinned" only p_starred true, "followUp" both true. The agent is a Json so
// that a null can be sent for a session without one.
Json syncStar(const std::string& starredAt, const std::string& listRole, const Json& agent = "claude") {
  return Json{{"p_project_id", "project-a"}, {"p_session_kind", "agent"}, {"p_session_id", "s1"},
              {"p_host_id", "host-1"},       {"p_agent", agent},          {"p_starred", listRole != "none"},
              {"p_list_role", listRole},     {"p_done", listRole == "followUp"},
              {"p_hidden", false},           {"p_starred_at", starredAt}};
}

// The id is fixed, so repeated calls compete for one row. A null deletedAt makes a live pin and a
// time makes a removal; both carry pinnedAt, which decides which of them stays.
Json syncPin(const std::string& pinnedAt, const Json& deletedAt, const Json& rank) {
  return Json{{"p_id", "pin-1"},          {"p_project_id", "project-a"}, {"p_host_id", "host-1"},
              {"p_scope", "project"},     {"p_session_kind", nullptr},   {"p_session_id", nullptr},
              {"p_is_dir", true},         {"p_sealed_meta", "sealed"},   {"p_sealed_key_version", 1},
              {"p_pin_rank", rank},       {"p_pinned_at", pinnedAt},     {"p_deleted_at", deletedAt}};
}

// Content and expected version are Json rather than typed values, because callers send a null
// content to empty a draft and 1.0 as a version.
Json syncDraft(const Json& content, const Json& expected, const std::string& mutation,
               const std::string& key = "project-a/agent/s1") {
  return Json{{"p_machine_id", "machine-1"},     {"p_draft_key", key},
              {"p_content_sealed", content},     {"p_sealed_key_version", 3},
              {"p_origin_installation_id", "inst-a"}, {"p_expected_version", expected},
              {"p_mutation_id", mutation}};
}

// The epoch goes out twice, inside the envelope and as a parameter, and the two are separate
// arguments here so that a test can make them disagree.
Json syncBrowserState(std::int64_t expected, const Json& rev, const Json& envelopeEpoch, std::int64_t epoch) {
  Json envelope = {{"v", 1}, {"n", "n"}, {"c", "c"}};
  // A null leaves the key out of the envelope instead of sending a null, which is how the cases
  // without a revision or an epoch are made.
  if (!rev.is_null()) envelope["rev"] = rev;
  if (!envelopeEpoch.is_null()) envelope["epoch"] = envelopeEpoch;
  return Json{{"p_content_sealed", envelope},
              {"p_expected_version", expected},
              {"p_recipient_epoch", epoch},
              {"p_origin_installation_id", "inst-a"}};
}

// A null content drops p_content_sealed altogether, the shape the removals are called with.
// Passing it to upsert_pinned_link gives a call that is refused for the missing parameter.
Json syncLink(const std::string& id, std::int64_t expected, const Json& content = Json{{"n", "n"}, {"c", "c"}}) {
  Json params = {{"p_id", id}, {"p_expected_version", expected}, {"p_recipient_epoch", 2},
                 {"p_origin_installation_id", "inst-a"}};
  if (!content.is_null()) params["p_content_sealed"] = content;
  return params;
}

TEST_F(SyncFunctions, starred_session_keeps_the_change_with_the_latest_star_time_by_the_devices_clocks) {
  // Each step meets the row as the last kept change left it. Star times kept in turn are 10:00:02,
  // 10:00:02 again and 10:00:03.5; the steps at 10:00:01.999999, 10:00:00 UTC and 10:00:03 lose.
  const struct {
    const char* starredAt;
    const char* listRole;
  } steps[] = {
      {"2026-12-01T10:00:02Z", "pinned"},
      {"2026-12-01T10:00:01.999999Z", "none"},  // older, arriving late
      {"2026-12-01T10:00:02.000000Z", "followUp"},  // the same time: the later write
      {"2026-12-01T11:00:00+01:00", "none"},        // 10:00 UTC: older, whatever the offset
      {"20261201T100003,5Z", "starred"},            // the basic form, with a fraction
      {"2026-12-01T10:00:03", "none"},              // no offset is UTC, so older
  };
  for (const auto& step : steps) {
    SCOPED_TRACE(step.starredAt);
    // An outdated change is answered just like a kept one, ok with a null body, so the device that
    // sent it is not told. Only the rows show which change won.
    EXPECT_EQ(writeSame(a, "upsert_starred_session", syncStar(step.starredAt, step.listRole), "starred_sessions"),
              sides->normalised(Json{{"ok", true}, {"body", nullptr}}));
  }
  const Json rows = sides->readSame(a, "starred_sessions")["body"];
  ASSERT_EQ(rows.size(), 1u) << rows;
  // The role of the 10:00:03.5 step. Had the fraction been dropped, the last step at 10:00:03
  // would tie and, as the later write, leave "none".
  EXPECT_EQ(rows[0]["list_role"], "starred");

  // Another session of the project is another row, with no agent.
  Json tmux = syncStar("2026-12-01T09:00:00Z", "pinned", nullptr);
  // The project and the session id s1 stay as they were, so the kind has to tell the rows apart.
  // The 09:00 star time is older than the stored one: matched to that row, this write would be
  // ignored.
  tmux["p_session_kind"] = "tmux";
  writeSame(a, "upsert_starred_session", tmux, "starred_sessions");
}

TEST_F(SyncFunctions, pinned_path_keeps_the_change_with_the_latest_pin_time_removals_included) {
  // Removals and pins share one clock. The removal at :04 loses to the pin at :05, the one at :06
  // wins, the pin at the same :06 takes over as the later write, and :07 leaves the row live with
  // rank 3.
  const struct {
    const char* name;
    Json params;
  } steps[] = {
      {"pinned", syncPin("2026-12-01T10:00:05Z", nullptr, 1.5)},
      {"a removal made before the pin moved", syncPin("2026-12-01T10:00:04Z", "2026-12-01T10:00:04Z", 1.5)},
      {"removed", syncPin("2026-12-01T10:00:06Z", "2026-12-01T10:00:06Z", 1.5)},
      {"pinned again elsewhere, at the same time", syncPin("2026-12-01T10:00:06Z", nullptr, 0.25)},
      {"a whole rank", syncPin("2026-12-01T10:00:07+00:00", nullptr, 3)},
  };
  for (const auto& step : steps) {
    SCOPED_TRACE(step.name);
    EXPECT_EQ(writeSame(a, "upsert_pinned_path", step.params, "pinned_paths"),
              sides->normalised(Json{{"ok", true}, {"body", nullptr}}));
  }
  const Json rows = sides->readSame(a, "pinned_paths")["body"];
  ASSERT_EQ(rows.size(), 1u) << rows;
  EXPECT_TRUE(rows[0]["deleted_at"].is_null());
  // Json compares numbers by value, so this holds whether the rank is read back as 3 or as 3.0.
  EXPECT_EQ(rows[0]["pin_rank"], 3);

  // Session scope needs both the kind and the id of the session; with either left null the call is
  // refused, as the cases on bad parameters show.
  Json inSession = syncPin("2026-12-01T10:00:08Z", nullptr, 0.5);
  inSession["p_id"] = "pin-2";
  inSession["p_scope"] = "session";
  inSession["p_session_kind"] = "agent";
  inSession["p_session_id"] = "s1";
  writeSame(a, "upsert_pinned_path", inSession, "pinned_paths");
}

TEST_F(SyncFunctions, composer_draft_applies_on_the_expected_version_repeats_a_retry_and_shows_a_conflict) {
  const Json first = {{"n", "n1"}, {"c", "c1"}, {"v", 1}};
  // The draft goes from no row to version 1 with m1, and to version 2 with m3. The retry of m1
  // still expects version 0, which is stale by then, so the mutation id has to be recognised
  // before the version is compared. The same stale 0 under the new id m2 is a conflict.
  const struct {
    const char* name;
    Json params;
    const char* status;
  } steps[] = {
      {"a draft never written, expected elsewhere", syncDraft(Json{{"n", "x"}}, 4, "m0"), "conflict"},
      {"first write", syncDraft(first, 0, "m1"), "applied"},
      {"the same mutation after a lost answer", syncDraft(first, 0, "m1"), "idempotent"},
      {"another device still at version 0", syncDraft(Json{{"n", "n2"}}, 0, "m2"), "conflict"},
      {"emptied, with a version sent as 1.0", syncDraft(nullptr, 1.0, "m3"), "applied"},
      {"a conflict with the emptied draft", syncDraft(first, 1, "m4"), "conflict"},
      {"another key of the machine", syncDraft(first, 0, "m5", "project-b/tmux/s2"), "applied"},
  };
  for (const auto& step : steps) {
    SCOPED_TRACE(step.name);
    EXPECT_EQ(writeSame(a, "put_composer_draft", step.params, "composer_drafts")["body"]["status"], step.status);
  }

  // The same machine and key of another account is another row; neither
  // sees the other's content in a conflict.
  EXPECT_EQ(writeSame(b, "put_composer_draft", syncDraft(Json{{"n", "theirs"}}, 0, "m1"), "composer_drafts")["body"],
            (Json{{"status", "applied"}, {"version", 1}}));
  // Version 0 is stale for B's draft, so the conflict shows the stored content. It must be B's
  // own, although A has a draft under the same machine and key.
  EXPECT_EQ(writeSame(b, "put_composer_draft", syncDraft(first, 0, "m9"), "composer_drafts")["body"]["content_sealed"],
            (Json{{"n", "theirs"}}));
  sides->readSame(a, "composer_drafts");
}

TEST_F(SyncFunctions, idea_versions_advance_only_from_the_stored_one) {
  // The version answered is the one now stored, which the next write must expect: 0 gives 1, then
  // 1 gives 2, even when that write also moves the idea to another project.
  EXPECT_EQ(writeSame(a, "upsert_idea", ideaParams("idea-1", 0), "ideas")["body"]["version"], 1);
  EXPECT_EQ(writeSame(a, "upsert_idea", ideaParams("idea-1", 1, "project-b"), "ideas")["body"]["version"], 2);
  // Being ahead is refused as well as being behind: with version 2 stored, 3 fails just as 0 and 1
  // do. The refusals leave the version alone, so each is told 2.
  for (const std::int64_t stale : {0, 1, 3}) {
    SCOPED_TRACE(stale);
    EXPECT_EQ(writeSame(a, "upsert_idea", ideaParams("idea-1", stale), "ideas")["body"]["details"], "current version 2");
  }
  // An idea without a row counts as version 0, so only an expected 0 can create it.
  EXPECT_EQ(writeSame(a, "upsert_idea", ideaParams("idea-never-written", 2), "ideas")["body"]["details"],
            "current version 0");
  // A version sent as 2.0 is version 2.
  EXPECT_EQ(writeSame(a, "upsert_idea", ideaParams("idea-1", 2.0), "ideas")["body"]["version"], 3);
  // A removal keeps no content; a later edit brings it back.
  writeSame(a, "upsert_idea", ideaParams("idea-1", 3, "project-b", nullptr, "2026-12-02T10:00:00Z"), "ideas");
  // The removal took version 3 to 4 and left its row in place, so the edit that revives the idea
  // expects 4 and not 0.
  writeSame(a, "upsert_idea", ideaParams("idea-1", 4), "ideas");
}

TEST_F(SyncFunctions, idea_content_is_measured_as_the_compact_json_it_is_stored_as) {
  // Strings with commas, colons, escapes and two-byte letters, in nested
  // objects and lists: what a measure of another JSON text gets wrong.
  Json content = {{"n", "nonce, with: separators"},
                  {"c", ""},
                  {"v", 1},
                  {"meta", {{"tags", Json::array({"é", "line\nbreak", "quote\"d"})}, {"empty", Json::object()}}},
                  {"list", Json::array({1, 2, Json::array()})}};
  // Measured while "c" is still empty, so the difference is what "c" may hold. Each 'a' is one
  // byte and needs no escape: if the rest took 200 bytes, fill would be 32768 - 200 = 32568.
  const std::size_t fill = 32 * 1024 - toJsonText(content).size();
  content["c"] = std::string(fill, 'a');
  ASSERT_EQ(toJsonText(content).size(), 32u * 1024);
  Json over = content;
  over["c"] = std::string(fill + 1, 'a');

  // The content one byte over goes first. Its refusal leaves no row, so the second call can expect
  // version 0 too; the other way round, a stale version could be what refuses the large one.
  EXPECT_FALSE(writeSame(a, "upsert_idea", ideaParams("idea-big", 0, "project-a", over), "ideas")["ok"].get<bool>());
  EXPECT_TRUE(writeSame(a, "upsert_idea", ideaParams("idea-big", 0, "project-a", content), "ideas")["ok"].get<bool>());
}

TEST_F(SyncFunctions, a_project_holds_at_most_fifty_live_ideas) {
  // Fills the project with idea-0 to idea-49, each at version 1, which the steps below count on
  // when they edit, remove or add.
  for (int i = 0; i < 50; ++i) sides->rpcSame(a, "upsert_idea", ideaParams("idea-" + std::to_string(i), 0));
  // The refused steps send the right version, so that only the limit can refuse them: idea-50 is
  // at 1 in project-b, and idea-3 is at 2 after its removal. Live ideas go from 50 to 49 with that
  // removal and back to 50 with idea-new. Editing a live idea or writing a removal takes no new
  // place, so both pass at the limit.
  const struct {
    const char* name;
    Json params;
    bool ok;
  } steps[] = {
      {"the fifty-first", ideaParams("idea-50", 0), false},
      {"editing a live one", ideaParams("idea-7", 1), true},
      {"another project", ideaParams("idea-50", 0, "project-b"), true},
      {"moving one in", ideaParams("idea-50", 1), false},
      {"a removal frees a place", ideaParams("idea-3", 1, "project-a", nullptr, "2026-12-02T10:00:00Z"), true},
      {"which a new one takes", ideaParams("idea-new", 0), true},
      {"so reviving the removed one finds none", ideaParams("idea-3", 2), false},
      {"removing one beyond the limit", ideaParams("idea-51", 0, "project-a", nullptr, "2026-12-02T10:00:00Z"), true},
  };
  for (const auto& step : steps) {
    SCOPED_TRACE(step.name);
    EXPECT_EQ(writeSame(a, "upsert_idea", step.params, "ideas")["ok"], step.ok);
  }
  // The limit is per account.
  EXPECT_TRUE(writeSame(b, "upsert_idea", ideaParams("idea-50", 0), "ideas")["ok"].get<bool>());
}

TEST_F(SyncFunctions, browser_navigation_state_takes_only_the_next_envelope_on_the_expected_version) {
  EXPECT_EQ(writeSame(a, "upsert_browser_navigation_state", syncBrowserState(0, 1, 4, 4),
                      "browser_navigation_states")["body"]["version"],
            1);
  // With version 1 stored and epoch 4 in use, the well-formed next call would be
  // syncBrowserState(1, 2, 4, 4): a revision one above the expected version, as an integer, and
  // both epochs equal. Each case departs from that in one respect, except the first, which repeats
  // the opening write.
  const struct {
    const char* name;
    Json params;
  } refusals[] = {
      {"a version already taken", syncBrowserState(0, 1, 4, 4)},
      {"a revision that skips one", syncBrowserState(1, 3, 4, 4)},
      {"a revision that repeats the expected", syncBrowserState(1, 1, 4, 4)},
      {"an epoch other than the parameter", syncBrowserState(1, 2, 3, 4)},
      {"a revision written as 2.0", syncBrowserState(1, 2.0, 4, 4)},
      {"a revision as text", syncBrowserState(1, "2", 4, 4)},
      {"no revision", syncBrowserState(1, nullptr, 4, 4)},
      {"no epoch", syncBrowserState(1, 2, nullptr, 4)},
  };
  for (const auto& refusal : refusals) {
    SCOPED_TRACE(refusal.name);
    EXPECT_FALSE(
        writeSame(a, "upsert_browser_navigation_state", refusal.params, "browser_navigation_states")["ok"].get<bool>());
  }
  // The refusals left version 1 in place, so expecting 1 with revision 2 still applies. The epoch
  // may move on from 4 to 5 as long as envelope and parameter agree.
  EXPECT_EQ(writeSame(a, "upsert_browser_navigation_state", syncBrowserState(1, 2, 5, 5),
                      "browser_navigation_states")["body"]["recipient_epoch"],
            5);
  // Another account starts from its own version 0.
  writeSame(b, "upsert_browser_navigation_state", syncBrowserState(0, 1, 1, 1), "browser_navigation_states");
}

TEST_F(SyncFunctions, pinned_link_deletes_into_a_tombstone_that_a_later_write_revives) {
  // These run after the first write has stored link-1 at version 1. The removal takes it to 2 and
  // the revival expects that 2, so a tombstone goes on counting versions.
  const struct {
    const char* name;
    const char* function;
    Json params;
    bool ok;
  } steps[] = {
      {"a stale write", "upsert_pinned_link", syncLink("link-1", 0), false},
      {"a stale removal", "delete_pinned_link", syncLink("link-1", 0, nullptr), false},
      {"removed", "delete_pinned_link", syncLink("link-1", 1, nullptr), true},
      {"revived", "upsert_pinned_link", syncLink("link-1", 2, Json{{"n", "n2"}, {"c", "c2"}}), true},
      {"removing one never written", "delete_pinned_link", syncLink("link-gone", 0, nullptr), true},
      {"removing one never written, expected elsewhere", "delete_pinned_link", syncLink("link-other", 3, nullptr),
       false},
  };
  // Server times read alike on both sides; that the first write's one is
  // kept is seen on the hosted side's own.
  const auto hostedCreatedAt = [&] {
    return sides->hosted.query("SELECT to_jsonb(created_at) FROM public.pinned_links WHERE id = 'link-1';");
  };
  writeSame(a, "upsert_pinned_link", syncLink("link-1", 0), "pinned_links");
  // Taken between the first write and the steps, so that the comparison at the end spans both the
  // removal and the revival.
  const Json createdAt = hostedCreatedAt();
  for (const auto& step : steps) {
    SCOPED_TRACE(step.name);
    EXPECT_EQ(writeSame(a, step.function, step.params, "pinned_links")["ok"], step.ok);
  }
  EXPECT_EQ(hostedCreatedAt(), createdAt);
  const Json rows = sides->readSame(a, "pinned_links")["body"];
  // The second row is link-gone: removing a link never written succeeds from version 0 and still
  // leaves a row. The refused removal of link-other leaves none.
  ASSERT_EQ(rows.size(), 2u) << rows;
}

TEST_F(SyncFunctions, another_users_writes_of_the_same_keys_are_his_own_rows) {
  const struct {
    const char* function;
    Json params;
    const char* table;
  } writes[] = {
      {"upsert_starred_session", syncStar("2026-12-01T10:00:02Z", "pinned"), "starred_sessions"},
      {"upsert_pinned_path", syncPin("2026-12-01T10:00:05Z", nullptr, 1.5), "pinned_paths"},
      {"put_composer_draft", syncDraft(Json{{"n", "n"}}, 0, "m1"), "composer_drafts"},
      {"upsert_idea", ideaParams("idea-1", 0), "ideas"},
      {"upsert_browser_navigation_state", syncBrowserState(0, 1, 4, 4), "browser_navigation_states"},
      {"upsert_pinned_link", syncLink("link-1", 0), "pinned_links"},
  };
  for (const auto& write : writes) {
    SCOPED_TRACE(write.function);
    sides->rpcSame(a, write.function, write.params);
    // His first write of her keys is a first write: her later clock or
    // version does not decide it.
    Json his = write.params;
    // His time is a month before hers. If the two accounts shared a row, his write would count as
    // outdated and be ignored, and the row counts and owners below would show it.
    if (his.contains("p_starred_at")) his["p_starred_at"] = "2026-11-01T00:00:00Z";
    if (his.contains("p_pinned_at")) his["p_pinned_at"] = "2026-11-01T00:00:00Z";
    EXPECT_TRUE(sides->rpcSame(b, write.function, his)["ok"].get<bool>());
    const Json hers = sides->readSame(a, write.table)["body"];
    const Json theirs = sides->readSame(b, write.table)["body"];
    ASSERT_EQ(hers.size(), 1u) << hers;
    ASSERT_EQ(theirs.size(), 1u) << theirs;
    EXPECT_EQ(hers[0]["user_id"], "<user A>");
    EXPECT_EQ(theirs[0]["user_id"], "<user B>");
    // Only some of the tables have this column. Where it exists, her row must still be live after
    // his write.
    if (hers[0].contains("deleted_at")) {
      EXPECT_TRUE(hers[0]["deleted_at"].is_null());
    }
  }
}

TEST_F(SyncFunctions, parameters_missing_or_of_the_wrong_type_are_refused_by_name_alike) {
  // Takes the parameters by value, so the base calls below stay intact and calls can be nested to
  // spoil two keys at once.
  const auto with = [](Json params, const char* key, const Json& value) {
    if (value.is_discarded()) {
      params.erase(key);
    } else {
      params[key] = value;
    }
    return params;
  };
  // A discarded value marks a key to be erased. Null cannot serve for that, as a parameter sent as
  // null is a case of its own.
  const Json missing(Json::value_t::discarded);
  const Json star = syncStar("2026-12-01T10:00:00Z", "starred");
  const Json pin = syncPin("2026-12-01T10:00:00Z", nullptr, 1);
  const Json draft = syncDraft(Json{{"n", "n"}}, 0, "m");
  const Json idea = ideaParams("idea-1", 0);
  const Json browser = syncBrowserState(0, 1, 4, 4);
  const Json link = syncLink("link-1", 0);

  // Each call starts from a complete set of parameters, so the changed key is what gets it
  // refused. Some values are nearly right: 2026 is no leap year and has no 29 February, and
  // session scope is tried with no session, with the kind alone and with the id alone.
  const struct {
    const char* function;
    Json params;
  } cases[] = {
      {"upsert_starred_session", with(star, "p_project_id", missing)},
      {"upsert_starred_session", with(star, "p_project_id", "")},
      {"upsert_starred_session", with(star, "p_session_kind", "window")},
      {"upsert_starred_session", with(star, "p_session_kind", missing)},
      {"upsert_starred_session", with(star, "p_list_role", "Pinned")},
      {"upsert_starred_session", with(star, "p_agent", 7)},
      {"upsert_starred_session", with(star, "p_starred", "true")},
      {"upsert_starred_session", with(star, "p_starred_at", "yesterday")},
      {"upsert_starred_session", with(star, "p_starred_at", "")},
      {"upsert_starred_session", with(star, "p_starred_at", "2026-02-29T10:00:00Z")},
      {"upsert_starred_session", with(star, "p_starred_at", 1764583200)},
      {"upsert_starred_session", with(star, "p_starred_at", missing)},
      // The first bad one is named.
      {"upsert_starred_session", with(with(star, "p_host_id", 1), "p_hidden", nullptr)},
      {"upsert_pinned_path", with(pin, "p_scope", "window")},
      {"upsert_pinned_path", with(pin, "p_scope", "session")},
      {"upsert_pinned_path", with(with(pin, "p_scope", "session"), "p_session_kind", "agent")},
      {"upsert_pinned_path", with(with(pin, "p_scope", "session"), "p_session_id", "s1")},
      {"upsert_pinned_path", with(pin, "p_is_dir", 1)},
      {"upsert_pinned_path", with(pin, "p_sealed_meta", Json{{"n", "n"}})},
      {"upsert_pinned_path", with(pin, "p_sealed_key_version", 1.5)},
      {"upsert_pinned_path", with(pin, "p_pin_rank", "1.5")},
      {"upsert_pinned_path", with(pin, "p_pinned_at", "2026-12-01T10:00:00+24:00")},
      {"upsert_pinned_path", with(pin, "p_deleted_at", "2026-12-01 10:0")},
      {"upsert_pinned_path", with(pin, "p_deleted_at", "2026-12-01T10:00:00.Z")},
      {"put_composer_draft", with(draft, "p_mutation_id", missing)},
      {"put_composer_draft", with(draft, "p_content_sealed", "sealed text")},
      {"put_composer_draft", with(draft, "p_content_sealed", Json::array())},
      {"put_composer_draft", with(draft, "p_sealed_key_version", "3")},
      {"put_composer_draft", with(draft, "p_origin_installation_id", false)},
      {"put_composer_draft", with(draft, "p_expected_version", missing)},
      {"upsert_idea", with(idea, "p_expected_version", 0.5)},
      // Past the signed 64-bit range: refused, not wrapped to a negative one.
      {"upsert_idea", with(idea, "p_expected_version", 18446744073709551615ULL)},
      {"upsert_idea", with(idea, "p_key_machine_id", Json::array({"m"}))},
      {"upsert_idea", with(idea, "p_created_at", "2026-12-01T10:00:00.000+0130x")},
      {"upsert_idea", with(idea, "p_created_at", missing)},
      {"upsert_browser_navigation_state", with(browser, "p_content_sealed", missing)},
      {"upsert_browser_navigation_state", with(browser, "p_recipient_epoch", "4")},
      {"upsert_browser_navigation_state", with(browser, "p_origin_installation_id", "")},
      {"upsert_pinned_link", with(link, "p_content_sealed", missing)},
      {"upsert_pinned_link", with(link, "p_content_sealed", "sealed")},
      {"upsert_pinned_link", with(link, "p_id", missing)},
      {"delete_pinned_link", with(syncLink("link-1", 0, nullptr), "p_expected_version", true)},
  };
  for (const auto& c : cases) {
    // The function name repeats across cases, so the parameters are added to tell them apart. The
    // inner parentheses are needed: they make a std::string first, as two C strings cannot be
    // added.
    SCOPED_TRACE(c.function + (" " + c.params.dump()));
    const Json refused = sides->rpcSame(a, c.function, c.params);
    EXPECT_FALSE(refused["ok"].get<bool>());
    // One code for all cases: being refused is not enough, the local backend has to answer with
    // the code the hosted database uses.
    EXPECT_EQ(refused["body"]["code"], "22023");
  }
  // Looked at once after all the cases: none of the refused calls may have left a row in any of
  // the six tables.
  for (const char* table : {"starred_sessions", "pinned_paths", "composer_drafts", "ideas", "browser_navigation_states",
                            "pinned_links"}) {
    EXPECT_EQ(sides->readSame(a, table)["body"], Json::array()) << table;
  }
}

// Which writes tell the other devices: starred sessions and pinned paths
// only when a row changed, the compare-and-swap writes whenever applied.
TEST_F(SyncFunctions, the_other_devices_hear_of_applied_writes_only) {
  const TwinUser laptop = sides->signInAgain(a, "A laptop");
  // Listening starts before the first write, and the writes come from another sign-in of the same
  // account.
  sides->listen(a);
  // A successful answer does not imply a notice: the older star and pin are answered as ok and the
  // retried draft as idempotent, yet nothing was stored, so nobody hears of them. The stale link
  // repeats expected version 1 after the removal moved it to 2.
  const struct {
    const char* name;
    const char* function;
    Json params;
    bool heard;
  } writes[] = {
      {"a star", "upsert_starred_session", syncStar("2026-12-01T10:00:02Z", "pinned"), true},
      {"an older star", "upsert_starred_session", syncStar("2026-12-01T10:00:01Z", "none"), false},
      {"a pin", "upsert_pinned_path", syncPin("2026-12-01T10:00:05Z", nullptr, 1.5), true},
      {"an older pin", "upsert_pinned_path", syncPin("2026-12-01T10:00:04Z", nullptr, 2), false},
      {"a draft", "put_composer_draft", syncDraft(Json{{"n", "n"}}, 0, "m1"), true},
      {"a retried draft", "put_composer_draft", syncDraft(Json{{"n", "n"}}, 0, "m1"), false},
      {"a conflicting draft", "put_composer_draft", syncDraft(Json{{"n", "x"}}, 0, "m2"), false},
      {"an idea", "upsert_idea", ideaParams("idea-1", 0), true},
      {"a stale idea", "upsert_idea", ideaParams("idea-1", 0), false},
      {"a browser state", "upsert_browser_navigation_state", syncBrowserState(0, 1, 4, 4), true},
      {"a link", "upsert_pinned_link", syncLink("link-1", 0), true},
      {"a link removed", "delete_pinned_link", syncLink("link-1", 1, nullptr), true},
      {"a stale link", "delete_pinned_link", syncLink("link-1", 1, nullptr), false},
  };
  for (const auto& write : writes) {
    SCOPED_TRACE(write.name);
    sides->rpcSame(laptop, write.function, write.params);
    // Checked after each write, so that a notice too many or too few is pinned to the write that
    // caused it.
    EXPECT_EQ(sides->noticesSame(a).size(), write.heard ? 1u : 0u);
  }
}

}  // namespace
}  // namespace vessa::backend_test
