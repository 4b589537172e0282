/*
 * Covers the session reference as a value: its key, its JSON form, its equality, the copies that
 * update it and the rules that judge it. Most tests start from the same minimal reference and add
 * just the facts they need. Identity and facts are kept apart throughout: title and activity may
 * change while the reference stays equal to its earlier self. The with-methods return changed
 * copies, so the order in which they are chained decides which exchange times the activity step
 * can see.
 */
#include "domain/discovery/agent_session_ref.h"

#include <gtest/gtest.h>

#include <unordered_set>

#include "core/base/errors.h"

namespace vessa {
namespace {

// The text must be a valid timestamp, because the parse result is dereferenced without a check.
Instant utc(const char* text) { return *Instant::parseIso8601(text); }

// Sets identity fields alone, so a test that adds one fact can tie the outcome to it.
AgentSessionRef claudeRef() {
  AgentSessionRef ref;
  ref.agent = AgentKind::claude;
  ref.id = "0a1b2c3d-aaaa";
  ref.filePath = "/home/u/.claude/projects/-p/0a1b2c3d-aaaa.jsonl";
  return ref;
}

TEST(AgentSessionRefKey, names_agent_flavour_and_id) {
  EXPECT_EQ(claudeRef().indexKey(), "claude:0a1b2c3d-aaaa");
  AgentSessionRef omp = claudeRef();
  omp.agent = AgentKind::pi;
  omp.piFlavor = PiFlavor::omp;
  EXPECT_EQ(omp.indexKey(), "pi:omp:0a1b2c3d-aaaa");
  // A listed file must produce the same kind of key as a reference, flavour included, for the two
  // to be matched by key.
  EXPECT_EQ((ListedFile{.agent = AgentKind::pi, .piFlavor = PiFlavor::pi, .id = "x"}.key()), "pi:pi:x");
}

TEST(AgentSessionRefJson, round_trips_every_written_field) {
  AgentSessionRef ref = claudeRef();
  ref.piConfigRoot = "/r";
  ref.runtimeId = "ffff0000";
  ref.title = "Fix the build";
  ref.updatedAt = utc("2026-12-01T10:00:00.000Z");
  ref.activityState = SessionActivityState::working;
  ref.activityAt = utc("2026-12-01T10:01:00.000Z");
  ref.activityReason = "Reading a.cpp";
  ref.lastPromptAt = utc("2026-12-01T10:00:30.000Z");
  ref.lastReplyAt = utc("2026-12-01T09:00:00.000Z");
  ref.activityAnchorAt = ref.lastPromptAt;
  ref.replyPreview = "Done";
  ref.spawnedByAgent = true;
  ref.runningTaskCount = 2;
  ref.model = "opus";
  ref.backgroundLive = true;

  const Json json = ref.toJson();
  // Whether a background process is live is a passing fact and is not stored, so it reads back as
  // false.
  EXPECT_FALSE(json.contains("backgroundLive"));
  std::vector<std::string> keys;
  for (const auto& item : json.items()) keys.push_back(item.key());
  // The order of keys is part of the expectation. The anchor flag is written even though it is
  // false here, because an anchor time is present.
  EXPECT_EQ(keys, (std::vector<std::string>{"agent", "piConfigRoot", "id", "runtimeId", "filePath", "title",
                                            "updatedAt", "activityState", "activityAt", "activityReason",
                                            "lastPromptAt", "lastReplyAt", "activityAnchorAt",
                                            "activityAnchorIsReply", "replyPreview", "spawnedByAgent",
                                            "runningTaskCount", "model"}));
  EXPECT_EQ(json["updatedAt"], "2026-12-01T10:00:00.000Z");

  const AgentSessionRef back = AgentSessionRef::fromJson(json);
  // The JSON is compared because equality of references ignores facts such as title and activity
  // state, and would miss a lost field.
  EXPECT_EQ(back.toJson(), json);
  EXPECT_FALSE(back.backgroundLive);
  EXPECT_EQ(back.updatedAt, ref.updatedAt);
}

TEST(AgentSessionRefJson, minimal_ref_writes_only_the_always_keys) {
  EXPECT_EQ(claudeRef().toJson().dump(),
            R"({"agent":"claude","id":"0a1b2c3d-aaaa","filePath":"/home/u/.claude/projects/-p/0a1b2c3d-aaaa.jsonl",)"
            R"("activityState":"completed"})");
}

TEST(AgentSessionRefJson, reads_leniently_where_the_format_allows) {
  // Shows the fallbacks: a numeric id becomes text, an absent path becomes the word null, an
  // unknown state becomes completed, and 2.9 tasks are cut to 2. The unknown flavour is dropped,
  // which leaves the key without its middle part.
  const AgentSessionRef ref = AgentSessionRef::fromJson(Json::parse(
      R"({"agent":"pi","piFlavor":"nope","id":12345678,"activityState":"paused","activityAnchorIsReply":true,)"
      R"("runningTaskCount":2.9,"updatedAt":"yesterday","lastPromptAt":"2026-12-01T10:00:00"})"));
  EXPECT_EQ(ref.piFlavor, std::nullopt);
  EXPECT_EQ(ref.indexKey(), "pi:12345678");
  EXPECT_EQ(ref.filePath, "null");
  EXPECT_EQ(ref.activityState, SessionActivityState::completed);
  EXPECT_EQ(ref.runningTaskCount, 2);
  EXPECT_EQ(ref.updatedAt, std::nullopt);
  ASSERT_TRUE(ref.lastPromptAt);
  // A time without a zone is accepted but is not taken as UTC.
  EXPECT_FALSE(ref.lastPromptAt->isUtc());
  const Json back = ref.toJson();
  EXPECT_FALSE(back.contains("activityAnchorAt"));
  // The flag was read as true, yet it is left out because there is no anchor time for it to
  // describe.
  EXPECT_FALSE(back.contains("activityAnchorIsReply"));
  EXPECT_EQ(back["runningTaskCount"], 2);

  AgentSessionRef negative = claudeRef();
  negative.runningTaskCount = -1;
  EXPECT_FALSE(negative.toJson().contains("runningTaskCount"));
}

TEST(AgentSessionRefJson, refuses_unknown_agents_and_wrong_types) {
  // Returns the message of a FormatError, or "no error" if parsing succeeds. Other exception types
  // are not caught and fail the test.
  const auto messageOf = [](const char* text) {
    try {
      AgentSessionRef::fromJson(Json::parse(text));
    } catch (const FormatError& error) {
      return error.message();
    }
    return std::string("no error");
  };
  EXPECT_EQ(messageOf(R"({"id":"x"})"), "Unknown agent kind: null");
  EXPECT_EQ(messageOf(R"({"agent":"gemini"})"), "Unknown agent kind: gemini");
  EXPECT_NE(messageOf(R"({"agent":"claude","title":3})"), "no error");
  EXPECT_NE(messageOf(R"({"agent":"claude","spawnedByAgent":"yes"})"), "no error");
  EXPECT_NE(messageOf(R"({"agent":"claude","runningTaskCount":"2"})"), "no error");
}

TEST(AgentSessionRefEquality, is_the_session_file_not_its_facts) {
  AgentSessionRef a = claudeRef();
  AgentSessionRef b = claudeRef().withTitle("other");
  b.activityState = SessionActivityState::error;
  EXPECT_EQ(a, b);
  // Equal references must hash alike, or an unordered set could hold the same session twice.
  EXPECT_EQ(AgentSessionRefHash()(a), AgentSessionRefHash()(b));
  AgentSessionRef pi = a;
  pi.agent = AgentKind::pi;
  pi.piFlavor = PiFlavor::pi;
  AgentSessionRef omp = pi;
  omp.piFlavor = PiFlavor::omp;
  EXPECT_NE(pi, omp);
  std::unordered_set<AgentSessionRef, AgentSessionRefHash> set{a, b, pi, omp};
  // Four inserts leave three entries: a and b are the same session, while the two flavours stay
  // apart.
  EXPECT_EQ(set.size(), 3u);
}

TEST(AgentSessionRefCopies, activity_anchors_on_the_refs_own_exchanges) {
  SessionActivity activity{.state = SessionActivityState::working,
                           .at = utc("2026-12-01T10:05:00Z"),
                           .reason = "Thinking",
                           .anchorAt = utc("2026-12-01T10:04:00Z")};
  const AgentSessionRef withoutExchanges = claudeRef().withActivity(activity);
  EXPECT_EQ(withoutExchanges.activityAnchorAt, activity.anchorAt);
  EXPECT_EQ(withoutExchanges.replyPreview, std::nullopt);

  const AgentSessionRef withReply =
      claudeRef().withExchangeSignals(std::nullopt, utc("2026-12-01T10:03:00Z")).withActivity(activity);
  // The reference's own reply at 10:03 is preferred to the anchor brought by the activity,
  // although 10:04 is later.
  EXPECT_EQ(withReply.activityAnchorAt, utc("2026-12-01T10:03:00Z"));
  EXPECT_TRUE(withReply.activityAnchorIsReply);

  // An absent pair keeps the previous anchor.
  const AgentSessionRef kept = withoutExchanges.withExchangeSignals(std::nullopt, std::nullopt);
  EXPECT_EQ(kept.activityAnchorAt, activity.anchorAt);
}

TEST(AgentSessionRefCopies, prompt_touch_starts_work_unless_the_reply_is_as_late) {
  const Instant reply = utc("2026-12-01T10:00:00Z");
  AgentSessionRef ref = claudeRef().withExchangeSignals(std::nullopt, reply);
  ref.activityReason = "old";

  // A prompt at 10:01 comes after the reply at 10:00, so work has started: the old reason is
  // cleared and the anchor moves to the prompt.
  const AgentSessionRef later = ref.withPromptTouch(utc("2026-12-01T10:01:00Z"));
  EXPECT_EQ(later.activityState, SessionActivityState::working);
  EXPECT_EQ(later.activityAt, utc("2026-12-01T10:01:00Z"));
  EXPECT_EQ(later.activityReason, std::nullopt);
  EXPECT_FALSE(later.activityAnchorIsReply);

  // On a tie the reply wins. The prompt time is still recorded, but state, reason and anchor flag
  // stay as they were.
  const AgentSessionRef same = ref.withPromptTouch(reply);
  EXPECT_EQ(same.activityState, SessionActivityState::completed);
  EXPECT_EQ(same.activityReason, "old");
  EXPECT_EQ(same.lastPromptAt, reply);
  EXPECT_TRUE(same.activityAnchorIsReply);
}

TEST(AgentSessionRefRules, runtime_pointer_is_dropped_only_for_a_dead_runtime_of_a_live_session) {
  AgentSessionRef ref = claudeRef();
  ref.runtimeId = "runtime-1";
  // The pointer goes only when the set lists the session itself but not its runtime. An empty set
  // proves nothing about the session, so the last case keeps it.
  EXPECT_EQ(resolveRuntimePointer(ref, {ref.id}).runtimeId, std::nullopt);
  EXPECT_EQ(resolveRuntimePointer(ref, {ref.id, "runtime-1"}).runtimeId, "runtime-1");
  EXPECT_EQ(resolveRuntimePointer(ref, {}).runtimeId, "runtime-1");
}

TEST(AgentSessionRefRules, empty_shell_needs_sixteen_quiet_minutes_and_no_terminal) {
  const Instant now = utc("2026-12-01T12:00:00Z");
  AgentSessionRef ref = claudeRef();
  EXPECT_FALSE(isEmptyShellSession(ref, {}, now));  // no time at all
  ref.updatedAt = now - std::chrono::seconds(900);
  EXPECT_FALSE(isEmptyShellSession(ref, {}, now));
  // The limit is strict: 900 seconds is still too recent, 901 is enough. A title, or the session's
  // id in the given set, rules out an empty shell however old it is.
  ref.updatedAt = now - std::chrono::seconds(901);
  EXPECT_TRUE(isEmptyShellSession(ref, {}, now));
  EXPECT_FALSE(isEmptyShellSession(ref, {ref.id}, now));
  EXPECT_FALSE(isEmptyShellSession(ref.withTitle("t"), {}, now));
  ref.activityAt = now;  // activity time wins over update time
  EXPECT_FALSE(isEmptyShellSession(ref, {}, now));
}

TEST(AgentSessionRefRules, identity_accepts_hex_ids_and_absolute_jsonl_paths) {
  // The longest id accepted; one more character is refused below.
  const std::string id64(64, 'a');
  struct Case {
    std::string id;
    std::string path;
    bool valid;
  } cases[] = {
      {"0a1b2c3d-EEEE", "/p/x.jsonl", true}, {id64, "/p/x.jsonl", true},
      {"abc", "/p/x.jsonl", false},          {id64 + "a", "/p/x.jsonl", false},
      {"0a1b2c3g", "/p/x.jsonl", false},     {"0a1b2c3d", "p/x.jsonl", false},
      {"0a1b2c3d", "/p/x.json", false},      {"0a1b2c3d;rm", "/p/x.jsonl", false},
  };
  for (const Case& c : cases) EXPECT_EQ(isValidSessionRefIdentity(c.id, c.path), c.valid) << c.id << " " << c.path;
}

}  // namespace
}  // namespace vessa
