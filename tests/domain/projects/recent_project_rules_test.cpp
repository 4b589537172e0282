/*
 * These tests fix the rules that turn session traces of several command-line agents into a ranked
 * list of folders to offer as projects. The parsers read one format apiece and hand back
 * RawSessionRecord values, or nothing when the input cannot be used. Aggregation then merges
 * records by normalized folder path, gives each folder a tier and sorts the result, and separate
 * checks drop denied folders and projects that already exist. Most tests walk a table of cases,
 * with ages measured back from one fixed time so that window limits can be hit exactly.
 */
#include "domain/projects/recent_project_rules.h"

#include <gtest/gtest.h>

#include <chrono>

namespace vessa {
namespace {

// A fixed present keeps the window tests independent of the day they run on. Parsing yields an
// optional, which is dereferenced here during static initialisation, so the text has to stay a
// valid date.
const Instant kNow = *Instant::parseIso8601("2026-06-01T12:00:00Z");

// Takes fractions and negative numbers. 30.0001 days lands 8.64 seconds beyond the 30-day limit,
// and -3 gives a time three days after kNow. The product is cut to whole microseconds.
Instant daysAgo(double days) {
  return kNow - std::chrono::microseconds(static_cast<std::int64_t>(days * 86'400.0 * 1'000'000.0));
}

// The defaults describe an interactive Claude session, so a test spells out the source and the
// flag just where they matter to the rule it checks.
RawSessionRecord record(std::string cwd, std::string id, Instant at, std::string source = "claude",
                        bool interactive = true) {
  return RawSessionRecord{std::move(cwd), std::move(id), at, std::move(source), interactive};
}

// A refused line gives an empty optional, not an exception. The refused rows show that a relative
// path, an empty session id, a time given as text, a negative time and one too large for a date
// all cost the whole record. In the drive path row the raw string holds JSON escapes, so the
// parsed path has single backslashes.
TEST(RecentProjectParsers, claude_history_lines_need_a_path_a_session_and_epoch_milliseconds) {
  struct Case {
    const char* name;
    const char* line;
    bool gives;
  };
  const Case cases[] = {
      {"complete", R"({"project":"/home/u/app","sessionId":"s1","timestamp":1700000000123})", true},
      {"drive path", R"({"project":"C:\\work\\app","sessionId":"s1","timestamp":1700000000123})", true},
      {"fractional time is truncated", R"({"project":"/a","sessionId":"s1","timestamp":1700000000123.9})", true},
      {"relative path", R"({"project":"home/u/app","sessionId":"s1","timestamp":1})", false},
      {"empty session", R"({"project":"/a","sessionId":"","timestamp":1})", false},
      {"time as text", R"({"project":"/a","sessionId":"s1","timestamp":"1700000000123"})", false},
      {"negative time", R"({"project":"/a","sessionId":"s1","timestamp":-5})", false},
      {"time beyond any date", R"({"project":"/a","sessionId":"s1","timestamp":1e300})", false},
      {"array", R"([1,2])", false},
      {"not json", R"({"project":)", false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto parsed = parseClaudeHistoryLine(c.line);
    // This must be an ASSERT because the lines below dereference the result. It ends the whole
    // test on a mismatch, so later rows do not run.
    ASSERT_EQ(parsed.has_value(), c.gives);
    if (!c.gives) continue;
    EXPECT_EQ(parsed->sessionId, "s1");
    EXPECT_EQ(parsed->source, "claude");
    EXPECT_TRUE(parsed->interactive);
  }
  // Rounding would give 1700000000124, so this value tells truncation and rounding apart.
  auto parsed = parseClaudeHistoryLine(R"({"project":"/a","sessionId":"s1","timestamp":1700000000123.9})");
  EXPECT_EQ(parsed->activity.millisecondsSinceEpoch(), 1700000000123);
  EXPECT_TRUE(parsed->activity.isUtc());
}

TEST(RecentProjectParsers, claude_json_projects_give_one_record_per_absolute_key_or_none_at_all) {
  // Of the five keys "relative" alone is dropped. "D:/w" has no start time, "/home/u/b" has one
  // that is text, and the value of "/home/u/c" is not even an object, yet all three still yield a
  // record. "D:/w" comes second, which shows that records follow the order of the text; sorted
  // keys would put "/home/u/b" there.
  auto records = parseClaudeJsonProjects(
      R"({"projects":{"/home/u/a":{"lastStartTime":1700000000000},"D:/w":{},"relative":{"lastStartTime":1},)"
      R"("/home/u/b":{"lastStartTime":"soon"},"/home/u/c":7}})");
  ASSERT_EQ(records.size(), 4u);
  // This format has no session id for the folder, so the parser builds one from a fixed prefix and
  // the path. Two folders therefore never share an id.
  EXPECT_EQ(records[0], record("/home/u/a", "claude-project:/home/u/a", Instant::fromMillisecondsSinceEpoch(1700000000000, true)));
  EXPECT_EQ(records[1].cwd, "D:/w");
  // Without a start time the folder dates from 1970, so alone it is never offered.
  for (std::size_t i = 1; i < records.size(); ++i) EXPECT_EQ(records[i].activity.millisecondsSinceEpoch(), 0) << i;
  // One session dated 1970 lies far outside the windows that would lift a single session to tier
  // b.
  EXPECT_EQ(aggregate({records[2]}, kNow).front().tier, CandidateTier::c);

  // Here one bad value costs the whole result: a start time of 1e300 empties the list, whereas the
  // text "soon" above merely leaves its own record at time 0. A "projects" value that is an array,
  // cut-off JSON and a top-level array also give an empty list rather than an exception.
  for (const char* broken : {R"({"projects":{"/a":{"lastStartTime":1e300}}})", R"({"projects":[]})", "{", "[]"}) {
    EXPECT_TRUE(parseClaudeJsonProjects(broken).empty()) << broken;
  }
}

TEST(RecentProjectParsers, codex_sessions_count_as_interactive_only_from_the_terminal_front_end) {
  struct Case {
    const char* originator;
    const char* source;
    bool interactive;
  };
  // Either field can mark a terminal session, and "TUI" counts in upper case. A sign of scripted
  // use in one field outweighs a terminal sign in the other: "codex_cli_rs" with "exec" and
  // "codex_exec" with "cli" are both not interactive. With nothing in either field the session is
  // not interactive.
  const Case cases[] = {
      {"codex_cli_rs", "", true},        {"", "TUI", true},           {"codex_cli_rs", "exec", false},
      {"codex_exec", "cli", false},      {"vscode", "", false},       {"", "", false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.originator) + "|" + c.source);
    const std::string line = std::string(R"({"type":"session_meta","payload":{"cwd":"/w","id":"t1","timestamp":)"
                                         R"("2026-05-01T10:00:00.250Z","originator":")") +
                             c.originator + R"(","source":")" + c.source + R"("}})";
    auto parsed = parseCodexRolloutSessionMeta(line);
    // A session that is not interactive still yields a record; just its flag differs.
    ASSERT_TRUE(parsed);
    EXPECT_EQ(parsed->interactive, c.interactive);
    EXPECT_EQ(parsed->activity, *Instant::parseIso8601("2026-05-01T10:00:00.250Z"));

    // The database row carries both hints in one text, so they are joined with a space, as in "
    // TUI" or "codex_cli_rs exec". Both routes must classify the same session alike.
    CodexThreadRow row{"/w", "t1", std::string(c.originator) + " " + c.source, 1.0};
    EXPECT_EQ(codexDatabaseRecord(row)->interactive, c.interactive);
  }
}

TEST(RecentProjectParsers, codex_rollout_lines_fall_back_to_the_line_time_and_need_every_field) {
  struct Case {
    const char* name;
    const char* line;
    // An empty time means that the line must be refused.
    std::optional<const char*> time;
  };
  // The first row also checks the offset: midnight at +02:00 is 22:00 UTC on the day before. The
  // line's own time serves as a fallback when the payload time is missing or unreadable, and
  // without either there is no record.
  const Case cases[] = {
      {"payload time wins", R"({"type":"session_meta","timestamp":"2026-01-01T00:00:00Z","payload":{"cwd":"/w","id":"t","timestamp":"2026-02-01T00:00:00+02:00"}})",
       "2026-01-31T22:00:00Z"},
      {"unreadable payload time", R"({"type":"session_meta","timestamp":"2026-01-01T00:00:00Z","payload":{"cwd":"/w","id":"t","timestamp":"yesterday"}})",
       "2026-01-01T00:00:00Z"},
      {"no time at all", R"({"type":"session_meta","payload":{"cwd":"/w","id":"t"}})", std::nullopt},
      {"other type", R"({"type":"response_item","timestamp":"2026-01-01T00:00:00Z","payload":{"cwd":"/w","id":"t"}})", std::nullopt},
      {"payload not an object", R"({"type":"session_meta","timestamp":"2026-01-01T00:00:00Z","payload":"x"})", std::nullopt},
      {"relative cwd", R"({"type":"session_meta","timestamp":"2026-01-01T00:00:00Z","payload":{"cwd":"w","id":"t"}})", std::nullopt},
      {"numeric id", R"({"type":"session_meta","timestamp":"2026-01-01T00:00:00Z","payload":{"cwd":"/w","id":5}})", std::nullopt},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto parsed = parseCodexRolloutSessionMeta(c.line);
    ASSERT_EQ(parsed.has_value(), c.time.has_value());
    // Comparing microseconds checks the point in time alone, whatever form the two texts had.
    if (c.time) EXPECT_EQ(parsed->activity.microsecondsSinceEpoch(), Instant::parseIso8601(*c.time)->microsecondsSinceEpoch());
  }
}

TEST(RecentProjectParsers, codex_thread_rows_read_small_activities_as_seconds) {
  struct Case {
    std::optional<double> activity;
    std::optional<std::int64_t> milliseconds;
  };
  // The unit is told from the size, with the limit at 100'000'000'000. One below it,
  // 99'999'999'999 is taken as seconds and multiplied by 1000; the limit itself is already
  // milliseconds. Half a second survives as 500 milliseconds, and -60 counts as seconds before
  // 1970.
  const Case cases[] = {
      {1'700'000'000.0, 1'700'000'000'000},      {1'700'000'000'000.0, 1'700'000'000'000},
      {99'999'999'999.0, 99'999'999'999'000},    {100'000'000'000.0, 100'000'000'000},
      {1'700'000'000.5, 1'700'000'000'500},      {-60.0, -60'000},
      {std::nullopt, std::nullopt},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.activity.value_or(-1));
    auto parsed = codexDatabaseRecord(CodexThreadRow{"/w", "t", std::nullopt, c.activity});
    ASSERT_EQ(parsed.has_value(), c.milliseconds.has_value());
    if (c.milliseconds) EXPECT_EQ(parsed->activity.millisecondsSinceEpoch(), *c.milliseconds);
  }
  // The path must be present and absolute and the id not empty. The last row has both, but its
  // time fits no date, so it is refused as well.
  EXPECT_FALSE(codexDatabaseRecord(CodexThreadRow{"", "t", std::nullopt, 1.0}));
  EXPECT_FALSE(codexDatabaseRecord(CodexThreadRow{"w", "t", std::nullopt, 1.0}));
  EXPECT_FALSE(codexDatabaseRecord(CodexThreadRow{"/w", "", std::nullopt, 1.0}));
  EXPECT_FALSE(codexDatabaseRecord(CodexThreadRow{"/w", "t", std::nullopt, 1e300}));
}

TEST(RecentProjectParsers, grok_summaries_take_the_last_active_time_before_the_update_time) {
  struct Case {
    const char* name;
    const char* text;
    std::optional<const char*> time;
  };
  // The folder and id are read from inside "info" and the times from the top level. A row with
  // either in the wrong place is refused. An empty "last_active_at" counts as unreadable and lets
  // "updated_at" step in.
  const Case cases[] = {
      {"both", R"({"info":{"cwd":"/g","id":"x"},"last_active_at":"2026-03-02T00:00:00Z","updated_at":"2026-03-01T00:00:00Z"})",
       "2026-03-02T00:00:00Z"},
      {"unreadable last active", R"({"info":{"cwd":"/g","id":"x"},"last_active_at":"","updated_at":"2026-03-01T00:00:00Z"})",
       "2026-03-01T00:00:00Z"},
      {"neither", R"({"info":{"cwd":"/g","id":"x"}})", std::nullopt},
      {"times inside info only", R"({"info":{"cwd":"/g","id":"x","updated_at":"2026-03-01T00:00:00Z"}})", std::nullopt},
      {"no info", R"({"cwd":"/g","id":"x","updated_at":"2026-03-01T00:00:00Z"})", std::nullopt},
      {"relative cwd", R"({"info":{"cwd":"g","id":"x"},"updated_at":"2026-03-01T00:00:00Z"})", std::nullopt},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto parsed = parseGrokSummary(c.text);
    ASSERT_EQ(parsed.has_value(), c.time.has_value());
    if (!c.time) continue;
    EXPECT_EQ(parsed->activity, *Instant::parseIso8601(*c.time));
    EXPECT_EQ(parsed->source, "grok");
    EXPECT_TRUE(parsed->interactive);
  }
}

TEST(RecentProjectParsers, pi_headers_take_the_first_session_line_and_name_their_family) {
  // Stands for the time of the session file and is deliberately not in UTC, so that the conversion
  // checked further down has something to do.
  const Instant modified = Instant::fromSecondsSinceEpoch(1'760'000'000, false);
  const std::string title = R"({"type":"title","title":"Fix it"})";
  const std::string session = R"({"type":"session","id":"p1","cwd":"/pi/app","timestamp":"2026-04-01T08:00:00Z"})";
  const std::string untimed = R"({"type":"session","id":"p2","cwd":"/pi/other"})";

  // The first readable line decides: a title in front means "omp", a session in front means "pi"
  // even if a title follows. Unreadable lines are passed over, and an empty list falls back to
  // "pi".
  EXPECT_EQ(piFamilySource({title, session}), "omp");
  EXPECT_EQ(piFamilySource({session, title}), "pi");
  EXPECT_EQ(piFamilySource({"garbage", title}), "omp");
  EXPECT_EQ(piFamilySource({}), "pi");

  // The title line is skipped, and the header's own timestamp wins over the modified time.
  auto fromTitled = parsePiSessionHeaderLines({title, session}, modified, "omp");
  ASSERT_TRUE(fromTitled);
  EXPECT_EQ(*fromTitled, record("/pi/app", "p1", *Instant::parseIso8601("2026-04-01T08:00:00Z"), "omp"));

  // The unreadable line is skipped and p2 is taken although a complete header follows it. Lacking
  // a timestamp, it gets the modified time in UTC.
  auto fromUntimed = parsePiSessionHeaderLines({"not json", untimed, session}, modified, "pi");
  ASSERT_TRUE(fromUntimed);
  EXPECT_EQ(fromUntimed->cwd, "/pi/other");
  EXPECT_EQ(fromUntimed->activity, modified.toUtc());

  // The first session line decides even when it is unusable.
  EXPECT_FALSE(parsePiSessionHeaderLines({R"({"type":"session","id":"p3","cwd":"rel"})", session}, modified, "pi"));
  // The header itself is good here; the family name "claude" is what gets it refused.
  EXPECT_FALSE(parsePiSessionHeaderLines({session}, modified, "claude"));
  EXPECT_FALSE(parsePiSessionHeaderLines({title}, modified, "pi"));
}

TEST(RecentProjectRules, normalizing_removes_every_trailing_slash_but_keeps_the_root) {
  // The root is the one path that may end in a slash, so "//" shrinks to "/" and not to an empty
  // text. An empty path stays empty. A backslash is an ordinary character here and is kept.
  const std::pair<const char*, const char*> cases[] = {
      {"/", "/"}, {"//", "/"}, {"/a/", "/a"}, {"/a///", "/a"}, {"/a", "/a"}, {"", ""}, {"/a/b\\", "/a/b\\"}};
  for (const auto& [in, out] : cases) EXPECT_EQ(normalizeRecentProjectPath(in), out) << in;
}

TEST(RecentProjectRules, tiers_follow_session_counts_sources_and_inclusive_windows) {
  struct Case {
    const char* name;
    std::vector<RawSessionRecord> records;
    CandidateTier tier;
  };
  // Sessions count by distinct id, so the same id seen twice is one session. Two of them reach
  // tier a while the latest is at most 30 days old, the limit included; 8.64 seconds more gives
  // tier b. A single session stays in b up to and including 90 days. Three sessions still hold b
  // at 150 days, where two have fallen to c, and at 181 days three are in c too. Scripted runs
  // alone give c however recent they are.
  const Case cases[] = {
      {"two sessions within 30 days", {record("/p", "s1", daysAgo(10)), record("/p", "s2", daysAgo(20))}, CandidateTier::a},
      {"two sessions, latest exactly 30 days", {record("/p", "s1", daysAgo(30)), record("/p", "s2", daysAgo(40))}, CandidateTier::a},
      {"two sessions, latest just past 30 days", {record("/p", "s1", daysAgo(30.0001)), record("/p", "s2", daysAgo(40))}, CandidateTier::b},
      {"the same session twice", {record("/p", "s1", daysAgo(1)), record("/p", "s1", daysAgo(2))}, CandidateTier::b},
      {"two interactive sources within 90 days",
       {record("/p", "c1", daysAgo(10), "codex"), record("/p", "s1", daysAgo(80))}, CandidateTier::a},
      {"second source not interactive",
       {record("/p", "c1", daysAgo(10), "codex", false), record("/p", "s1", daysAgo(80))}, CandidateTier::b},
      {"one session 60 days ago", {record("/p", "s1", daysAgo(60))}, CandidateTier::b},
      {"one session exactly 90 days ago", {record("/p", "s1", daysAgo(90))}, CandidateTier::b},
      {"three sessions, latest 150 days ago",
       {record("/p", "s1", daysAgo(150)), record("/p", "s2", daysAgo(160)), record("/p", "s3", daysAgo(170))}, CandidateTier::b},
      {"two sessions, latest 150 days ago", {record("/p", "s1", daysAgo(150)), record("/p", "s2", daysAgo(160))}, CandidateTier::c},
      {"three sessions, latest 181 days ago",
       {record("/p", "s1", daysAgo(181)), record("/p", "s2", daysAgo(182)), record("/p", "s3", daysAgo(183))}, CandidateTier::c},
      {"only scripted runs", {record("/p", "e1", daysAgo(1), "codex", false), record("/p", "e2", daysAgo(1), "codex", false)},
       CandidateTier::c},
      {"a time after now is inside every window", {record("/p", "s1", daysAgo(-3)), record("/p", "s2", daysAgo(-1))}, CandidateTier::a},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto candidates = aggregate(c.records, kNow);
    // All records of a row name "/p", so they must merge into one candidate before its tier can be
    // read.
    ASSERT_EQ(candidates.size(), 1u);
    EXPECT_EQ(candidates[0].tier, c.tier);
  }
}

TEST(RecentProjectRules, scripted_runs_still_date_the_folder_and_name_their_source) {
  // "/p/" and "/p" merge once normalized. The scripted run sets the last-seen time and adds
  // "codex" to the sources, but it is not counted as a session. The tier rests on the interactive
  // session of 100 days ago, hence c; had the run of yesterday counted, the folder would be in b.
  auto candidates = aggregate({record("/p", "e1", daysAgo(1), "codex", false), record("/p/", "s1", daysAgo(100))}, kNow);
  ASSERT_EQ(candidates.size(), 1u);
  EXPECT_EQ(candidates[0].path, "/p");
  EXPECT_EQ(candidates[0].lastSeen, daysAgo(1));
  EXPECT_EQ(candidates[0].sessionCount, 1);
  EXPECT_EQ(candidates[0].sources, (std::set<std::string>{"claude", "codex"}));
  EXPECT_EQ(candidates[0].tier, CandidateTier::c);
  // A record without a folder cannot form a candidate and is dropped.
  EXPECT_TRUE(aggregate({record("", "s", kNow)}, kNow).empty());
}

TEST(RecentProjectRules, candidates_sort_by_tier_time_sessions_sources_then_path) {
  const Instant t = daysAgo(40);
  // Each neighbouring pair differs in the next sort key. "/z-strong" is in tier a and beats the
  // more recent "/newer" in b. At 40 days "/more-sessions" has two sessions against one,
  // "/two-sources" has a second source through its scripted run, and "/a" and "/b" tie up to the
  // path. "/old" is in c. The id "a1" occurs under two folders and counts in both.
  std::vector<RawSessionRecord> records = {
      record("/z-strong", "a1", daysAgo(6)),     record("/z-strong", "a2", daysAgo(6)),
      record("/newer", "n1", daysAgo(4)),        record("/more-sessions", "m1", t),
      record("/more-sessions", "m2", t), record("/two-sources", "w1", t),
      record("/two-sources", "w2", t, "grok", false),      record("/b", "b1", t),
      record("/a", "a1", t),                     record("/old", "o1", daysAgo(400)),
  };
  std::vector<std::string> paths;
  for (const auto& candidate : aggregate(records, kNow)) paths.push_back(candidate.path);
  EXPECT_EQ(paths, (std::vector<std::string>{"/z-strong", "/newer", "/more-sessions", "/two-sources", "/a", "/b", "/old"}));

  // Plain code-unit order: a character outside the basic plane sorts before U+FFFD.
  EXPECT_TRUE(compareCandidates(RecentProjectCandidate{"/\xF0\x9F\x98\x80", t, 1, {"claude"}, CandidateTier::b},
                                RecentProjectCandidate{"/\xEF\xBF\xBD", t, 1, {"claude"}, CandidateTier::b}));
}

TEST(RecentProjectRules, denied_paths_cover_the_home_temporary_cache_build_and_hidden_folders) {
  // The home folder and the folders above it are denied, but ordinary folders below it are not.
  // Names match as whole path parts and by case: "/tmpfiles", "/work/builder" and "NODE_MODULES"
  // pass. The exception is "scratchpad", which matches as the beginning of a part, so
  // "scratchpad-notes" is denied and "myscratchpads" is not. "/home/user2" shares its first
  // letters with the home folder without lying in it.
  const std::pair<const char*, bool> cases[] = {
      {"/home/u", true},
      {"/home/u/", true},
      {"/home", true},
      {"/", true},
      {"/tmp", true},
      {"/tmp/x", true},
      {"/tmpfiles/app", false},
      {"/private/var/db", true},
      {"/var/folders/ab/cd", true},
      {"/home/u/.config/app", true},
      {"/home/u/src/node_modules/pkg", true},
      {"/work/build", true},
      {"/work/builder", false},
      {"/Users/u/Library/Caches/x", true},
      {"/Users/u/Library/Caches", true},
      {"/home/u/.cache", true},
      {"/srv/.claude/worktrees/w1", true},
      {"/w/scratchpad-notes", true},
      {"/w/myscratchpads", false},
      {"/w/Scratchpad", false},
      {"/w/NODE_MODULES", false},
      {"/code/DerivedData/App", true},
      {"/home/u/src/app", false},
      {"/home/user2", false},
      {"C:\\Users\\u\\app", false},
  };
  for (const auto& [path, denied] : cases) EXPECT_EQ(isDeniedPath(path, "/home/u"), denied) << path;
}

TEST(RecentProjectRules, existing_projects_are_dropped_whatever_their_trailing_slashes) {
  // Aggregation has already turned "/a/" into "/a", so the extra slashes of "/c//" have to be
  // removed on the side of the existing projects.
  auto candidates = aggregate({record("/a/", "1", daysAgo(1)), record("/b", "2", daysAgo(2)), record("/c", "3", daysAgo(3))}, kNow);
  auto kept = excludeExisting(candidates, {"/a", "/c//"});
  ASSERT_EQ(kept.size(), 1u);
  EXPECT_EQ(kept[0].path, "/b");
  // With nothing to exclude, the list comes back equal, order included.
  EXPECT_EQ(excludeExisting(candidates, {}), candidates);
}

}  // namespace
}  // namespace vessa
