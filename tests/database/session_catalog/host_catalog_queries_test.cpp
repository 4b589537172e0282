/*
 * Tests how AppDatabase caches what a host reports about its agent sessions: catalog entries,
 * runtimes, the sync state with its revision and last error, and the page cursor of a project.
 * Most tests build an answer with entry(), runtime() and atRevision(), apply it through refresh()
 * and read the tables back with the fixture's row helpers. The revision decides whether an
 * answer's catalog part is taken, while runtimes are applied even from a stale answer. The watch
 * tests wait for the first emission before they write, then drain the loop so that a surplus
 * emission would be seen. Time moves only where a test calls advance().
 */
#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "core/base/errors.h"
#include "database/app_database.h"
#include "database/row_queries.h"
#include "domain/session_catalog/session_reactive_projection.h"
#include "support/database_fixture.h"
#include "support/log_capture.h"

namespace vessa {
namespace {

constexpr char kHost[] = "host-1";
constexpr char kProject[] = "/work/app";

// A whole second on purpose: stored times lose their fraction, so this value reads back equal and
// an added 30900 ms reads back as 30 s.
const Instant kNoon = Instant::fromSecondsSinceEpoch(1767268800, true);  // 2026-01-01T12:00:00Z

// Two calls with the same arguments give equal entries, which the "nothing changed" checks rely
// on. sortSeconds sets both the last prompt time and the file time, so entry("a", 100) has mtimeMs
// 100000. The transcript path follows from the id alone and is what verified titles are matched
// against.
SessionCatalogEntry entry(const std::string& id, std::int64_t sortSeconds, AgentKind agent = AgentKind::claude,
                          const std::string& project = kProject) {
  SessionCatalogEntry entry;
  entry.projectPath = project;
  entry.ref.agent = agent;
  entry.ref.id = id;
  entry.ref.filePath = "/home/u/.sessions/" + id + ".jsonl";
  entry.ref.lastPromptAt = Instant::fromSecondsSinceEpoch(sortSeconds, true);
  entry.mtimeMs = sortSeconds * 1000;
  entry.size = 100;
  return entry;
}

// Presence counts as known even when present is false, since "not running" is an answer too. The
// key names a Claude session without a flavour; a test for another agent has to replace it. The
// host in the key, not the one refresh() is called for, decides where the row is stored.
HostSessionRuntimeUpdate runtime(const std::string& id, bool present, std::optional<Instant> observedAt = kNoon,
                                 const std::string& host = kHost) {
  HostSessionRuntimeUpdate update;
  update.key = AgentSessionKey{AgentKind::claude, host, std::nullopt, id};
  update.runtime.presenceKnown = true;
  update.runtime.present = present;
  update.runtime.terminalSessionId = id;
  update.runtime.observedAt = observedAt;
  return update;
}

// Sets nothing but the revision, so page state and project snapshot stay out of the answer unless
// a test adds them.
HostCatalogRefreshOptions atRevision(std::int64_t revision) {
  HostCatalogRefreshOptions options;
  options.revision = revision;
  return options;
}

class HostCatalogQueriesTest : public test::DatabaseTest {
 public:
  using test::DatabaseTest::run;

  // Applies one host answer for kHost and waits for it. Without options the answer has no
  // revision: entries and runtimes are still written, but tombstones are skipped and no sync state
  // is recorded.
  HostCatalogRefreshResult refresh(std::vector<SessionCatalogEntry> entries,
                                   std::vector<HostSessionRuntimeUpdate> runtimes = {},
                                   HostCatalogRefreshOptions options = {}) {
    return run(database().applyHostCatalogRefresh(std::move(entries), kHost, std::move(runtimes), std::move(options)));
  }
  // Sorted by id, so expected lists do not depend on the order of writing. The ids are those in
  // the table, which for a flavoured session carry a prefix.
  std::vector<std::string> cachedIds(const std::string& host = kHost) {
    std::vector<std::string> ids;
    Query ofHost = matching("host_id = ?", {SqlValue(host)});
    ofHost.orderBy = "session_id";
    for (const auto& row : run(store().select(database().hostSessionCatalogs(), std::move(ofHost)))) {
      ids.push_back(row.sessionId);
    }
    return ids;
  }
  // Looks up by host and id without the agent, so a test must not store one id for two agents and
  // expect to tell the rows apart here.
  std::optional<HostSessionCatalogRow> catalogRow(const std::string& id) {
    return firstRow(run(store().select(database().hostSessionCatalogs(),
                                       matching("host_id = ? AND session_id = ?", {SqlValue(kHost), SqlValue(id)}))));
  }
  // Takes the stored id, for example "omp:abc" and not "abc" for a session with that flavour.
  std::optional<HostSessionRuntimeRow> runtimeRow(const std::string& id, const std::string& host = kHost) {
    return firstRow(run(store().select(database().hostSessionRuntimes(),
                                       matching("host_id = ? AND session_id = ?", {SqlValue(host), SqlValue(id)}))));
  }
  // Empty until an answer with a revision or a failure has been recorded for the host.
  std::optional<HostCatalogSyncStateRow> syncState() {
    return firstRow(run(store().select(database().hostCatalogSyncStates(), matching("host_id = ?", {SqlValue(kHost)}))));
  }
  std::optional<HostCatalogProjectPageRow> pageRow() {
    return firstRow(run(store().select(database().hostCatalogProjectPages(),
                                       matching("host_id = ? AND project_path = ?",
                                                {SqlValue(kHost), SqlValue(kProject)}))));
  }
  // Wraps the error without throwing it, as the recording call takes an exception pointer.
  void fail(const std::string& text) {
    run(database().recordHostCatalogFailure(kHost, std::make_exception_ptr(StateError(text))));
  }
  // Tests that loop over cases share one database, so each case must start from empty tables. An
  // empty Query has no condition and matches all rows.
  void clearCache() {
    for (const TableDescriptor* table :
         std::vector<const TableDescriptor*>{&database().hostSessionCatalogs(), &database().hostSessionRuntimes(),
                                             &database().hostCatalogSyncStates(), &database().hostCatalogProjectPages()}) {
      run(store().deleteWhere(*table, Query()));
    }
  }
};

// The cache holds revision 7 with sessions "a" (present) and "b" and a page
// row; each case applies one more answer to it.
struct RefreshCase {
  const char* name;
  // None stands for an answer that carries no revision, which is different from revision 0.
  std::optional<std::int64_t> revision;
  std::vector<SessionCatalogEntry> entries;
  std::vector<HostSessionRuntimeUpdate> runtimes;
  // First whether the catalog part was accepted, then whether anything was changed. The two are
  // independent: a stale answer can be refused and still change a runtime.
  HostCatalogRefreshResult expected;
  std::vector<std::string> cached;
  std::optional<bool> aPresent;  // none once the session is gone
  // What the sync state holds afterwards: 7 for older, equal or absent revisions, otherwise the
  // newer one.
  std::int64_t storedRevision;
};

// Walks through answers below, at and above the stored revision, plus one without any.
TEST_F(HostCatalogQueriesTest, a_refresh_is_gated_by_the_stored_revision) {
  SessionCatalogEntry gone = entry("a", 100);
  gone.deleted = true;
  // With 7 stored, an answer at 5 does not add session "c", yet its runtime for "a" is applied and
  // gives {false, true}; the same runtime as stored gives {false, false}. At 7 a new session is
  // still added. At 8 the revision alone counts as a change, and a tombstone removes "a" together
  // with its runtime.
  const std::vector<RefreshCase> cases = {
      {"older answer, runtime changed", 5, {entry("c", 300)}, {runtime("a", false)}, {false, true}, {"a", "b"}, false, 7},
      {"older answer, runtime as stored", 5, {entry("c", 300)}, {runtime("a", true)}, {false, false}, {"a", "b"}, true, 7},
      {"same revision, nothing new", 7, {entry("a", 100), entry("b", 200)}, {runtime("a", true)}, {true, false},
       {"a", "b"}, true, 7},
      {"same revision, a new session", 7, {entry("c", 300)}, {}, {true, true}, {"a", "b", "c"}, true, 7},
      {"newer revision alone", 8, {}, {}, {true, true}, {"a", "b"}, true, 8},
      {"tombstone at a revision", 8, {gone}, {}, {true, true}, {"b"}, std::nullopt, 8},
      {"tombstone without revision is skipped", std::nullopt, {gone}, {}, {true, false}, {"a", "b"}, true, 7},
  };
  for (const auto& step : cases) {
    SCOPED_TRACE(step.name);
    clearCache();
    HostCatalogRefreshOptions seed = atRevision(7);
    seed.pageState = HostCatalogPageState{true, "cursor-1", kProject};
    // An assertion that stops the test, because the checks below mean nothing if the seed did not
    // land.
    ASSERT_EQ(refresh({entry("a", 100), entry("b", 200)}, {runtime("a", true)}, seed),
              (HostCatalogRefreshResult{true, true}));
    const Instant seededAt = syncState()->localUpdatedAt.value();
    // Moves the clock by more than the whole second that stored times are cut to, so a rewritten
    // sync state would show another time.
    advance(seconds(5));

    HostCatalogRefreshOptions options;
    options.revision = step.revision;
    // A stale answer must not move the page cursor either.
    options.pageState = HostCatalogPageState{false, std::nullopt, kProject};
    // An accepted answer repeats the seeded page state. Otherwise the page row would change too,
    // and the cases that expect no change would fail for the wrong reason.
    if (step.expected.accepted) options.pageState = seed.pageState;
    EXPECT_EQ(refresh(step.entries, step.runtimes, options), step.expected);
    EXPECT_EQ(cachedIds(), step.cached);
    const auto a = runtimeRow("a");
    // A missing row becomes an empty optional, so "no runtime left" and "not present" stay
    // different results.
    EXPECT_EQ(a ? std::optional<bool>(a->present) : std::nullopt, step.aPresent);
    EXPECT_EQ(syncState()->revision, step.storedRevision);
    EXPECT_EQ(pageRow()->nextCursorJson, std::optional<std::string>("cursor-1"));
    // Also covers the accepted answer that adds a session at revision 7: the catalog changes, but
    // the sync state row keeps its time.
    if (step.storedRevision == 7) {
      EXPECT_TRUE(syncState()->localUpdatedAt->isAtSameMomentAs(seededAt)) << "not rewritten";
    }
  }
}

// Recording a failure must not write back a revision it read before a concurrent refresh raised
// it. Both orders are tried, from 7 to 9.
TEST_F(HostCatalogQueriesTest, the_stored_revision_never_goes_down_when_a_failure_races_a_refresh) {
  for (const bool failureFirst : {true, false}) {
    SCOPED_TRACE(failureFirst ? "failure issued first" : "refresh issued first");
    // Clears only the sync state, the one table whose content is compared between the two rounds.
    run(store().deleteWhere(database().hostCatalogSyncStates(), Query()));
    refresh({}, {}, atRevision(7));
    // start() launches the task without waiting for it, so both writes are under way together. A
    // run() here would finish the first before the second begins.
    auto failure = [&] {
      return database().recordHostCatalogFailure(kHost, std::make_exception_ptr(StateError("host unreachable"))).start();
    };
    auto later = [&] { return database().applyHostCatalogRefresh({entry("a", 100)}, kHost, {}, atRevision(9)).start(); };
    std::optional<Future<void>> failed;
    std::optional<Future<HostCatalogRefreshResult>> refreshed;
    if (failureFirst) {
      failed = failure();
      refreshed = later();
    } else {
      refreshed = later();
      failed = failure();
    }
    await(*failed);
    EXPECT_TRUE(await(*refreshed).accepted);
    const auto state = syncState().value();
    EXPECT_EQ(state.revision, 9);
    // The later of the two writes decides the error.
    EXPECT_EQ(state.localLastError.has_value(), !failureFirst);
  }
}

TEST_F(HostCatalogQueriesTest, failures_are_recorded_once_per_text_and_cleared_by_a_revision) {
  fail("timed out");
  const auto first = syncState().value();
  // A failure for a host without sync state creates the row, starting at revision 0.
  EXPECT_EQ(first.revision, 0);
  // Looks for the text inside the stored error, so an added prefix does not matter.
  EXPECT_NE(first.localLastError.value_or("").find("timed out"), std::string::npos);
  advance(seconds(30));
  fail("timed out");
  EXPECT_TRUE(syncState()->localUpdatedAt->isAtSameMomentAs(*first.localUpdatedAt)) << "the same text writes nothing";

  // Revision 0 equals the stored one and is accepted. The removed error makes this a change, and
  // the repeat below, with no error left to clear, is none.
  EXPECT_EQ(refresh({}, {}, atRevision(0)), (HostCatalogRefreshResult{true, true})) << "clearing the error is a change";
  EXPECT_EQ(syncState()->revision, 0);
  EXPECT_FALSE(syncState()->localLastError.has_value());
  EXPECT_EQ(refresh({}, {}, atRevision(0)), (HostCatalogRefreshResult{true, false}));
}

// Page state and revision are compared separately, so a move of either one alone counts as a
// change, and repeating both does not.
TEST_F(HostCatalogQueriesTest, page_state_is_written_only_when_it_changes) {
  HostCatalogRefreshOptions more = atRevision(1);
  more.pageState = HostCatalogPageState{true, "cursor-1", kProject};
  EXPECT_TRUE(refresh({}, {}, more).changed);
  EXPECT_TRUE(pageRow()->hasMore);
  more.revision = 2;
  EXPECT_TRUE(refresh({}, {}, more).changed) << "only the revision moved";
  more.revision = 2;
  EXPECT_FALSE(refresh({}, {}, more).changed);
  HostCatalogRefreshOptions last = atRevision(2);
  // The end of the list at an unchanged revision still has to be written, and it must clear the
  // old cursor rather than leave it beside hasMore=false.
  last.pageState = HostCatalogPageState{false, std::nullopt, kProject};
  EXPECT_TRUE(refresh({}, {}, last).changed);
  EXPECT_FALSE(pageRow()->hasMore);
  EXPECT_FALSE(pageRow()->nextCursorJson.has_value());
}

// A complete snapshot lists all sessions of one project, so those it leaves out are gone. Sessions
// of other projects are outside its scope and must stay.
TEST_F(HostCatalogQueriesTest, a_complete_snapshot_prunes_the_project_with_its_runtimes) {
  refresh({entry("a", 100), entry("b", 200), entry("other", 300, AgentKind::claude, "/work/other")},
          {runtime("a", true), runtime("b", true), runtime("other", true)}, atRevision(1));
  HostCatalogRefreshOptions snapshot = atRevision(2);
  // Lists only "b", so "a" goes with its runtime, while "other" lies under another path and is
  // kept.
  snapshot.completeProjectSnapshot = CompleteProjectSnapshot{{entry("b", 200)}, kProject};
  EXPECT_TRUE(refresh({}, {}, snapshot).changed);
  EXPECT_EQ(cachedIds(), (std::vector<std::string>{"b", "other"}));
  EXPECT_FALSE(runtimeRow("a").has_value());

  // An empty snapshot is a statement and not a lack of data: the project has no sessions left. It
  // comes at the same revision 2 and is still applied.
  snapshot.completeProjectSnapshot = CompleteProjectSnapshot{{}, kProject};
  EXPECT_TRUE(refresh({}, {}, snapshot).changed);
  EXPECT_EQ(cachedIds(), (std::vector<std::string>{"other"}));
  EXPECT_TRUE(runtimeRow("other").has_value());
}

// A later answer without the spawned mark does not take it away from a Claude session, but does
// for a Codex one.
TEST_F(HostCatalogQueriesTest, a_session_once_spawned_by_an_agent_stays_so_except_for_codex) {
  struct Case {
    AgentKind agent;
    bool spawnedAfter;
  };
  for (const Case& step : {Case{AgentKind::claude, true}, Case{AgentKind::codex, false}}) {
    SCOPED_TRACE(std::string(enumName(step.agent)));
    auto spawned = entry("s-" + std::string(enumName(step.agent)), 100, step.agent);
    spawned.ref.spawnedByAgent = true;
    EXPECT_TRUE(run(database().mergeHostCatalogEntry(spawned, kHost)));
    auto plain = spawned;
    plain.ref.spawnedByAgent = false;
    // The newer file time makes the second entry differ in any case, so the merge reports a change
    // for Claude as well, where the mark itself is held.
    plain.mtimeMs += 1000;
    EXPECT_TRUE(run(database().mergeHostCatalogEntry(plain, kHost)));
    const auto stored = decodeAgentSessionRef(catalogRow(spawned.ref.id)->refJson);
    EXPECT_EQ(stored.spawnedByAgent, step.spawnedAfter);
    // Holding the mark does not hold back the rest of the entry: the new file time is stored for
    // both agents.
    EXPECT_EQ(catalogRow(spawned.ref.id)->mtimeMs, plain.mtimeMs);
  }
}

TEST_F(HostCatalogQueriesTest, entry_merges_write_only_what_changed) {
  EXPECT_TRUE(run(database().mergeHostCatalogEntry(entry("a", 100), kHost)));
  EXPECT_FALSE(run(database().mergeHostCatalogEntry(entry("a", 100), kHost))) << "equal row";
  // Sent without a revision, so a runtime exists for a session with no catalog row, and the check
  // for a missing sync state at the end still holds.
  refresh({}, {runtime("missing", true)});
  auto gone = entry("missing", 100);
  gone.deleted = true;
  EXPECT_FALSE(run(database().mergeHostCatalogEntry(gone, kHost))) << "a tombstone for nothing cached";
  EXPECT_TRUE(runtimeRow("missing").has_value()) << "and it leaves the runtime alone";
  auto legacy = entry("old", 50);
  auto legacyGone = entry("a", 100);
  legacyGone.deleted = true;
  // One new entry and one tombstone for the cached "a" go in together. The result is true because
  // of "old" alone.
  EXPECT_TRUE(run(database().mergeLegacyHostCatalogEntries({legacy, legacyGone}, kHost)));
  EXPECT_EQ(cachedIds(), (std::vector<std::string>{"a", "old"})) << "legacy tombstones are skipped";
  EXPECT_FALSE(syncState().has_value()) << "the legacy seed records no revision";
}

// A refresh compares new entries with the cached ones and therefore decodes what is stored. One
// bad row must not stop the whole answer from being applied.
TEST_F(HostCatalogQueriesTest, an_unreadable_cached_ref_is_replaced_instead_of_failing_the_refresh) {
  struct Case {
    const char* name;
    const char* refJson;
  };
  // Four different ways for decoding to fail: the syntax, the outer shape, an unknown value and a
  // field of another type.
  const std::vector<Case> cases = {
      {"not JSON", "{not json"},
      {"a JSON array", R"(["claude","a"])"},
      {"an unknown agent", R"({"agent":"typewriter","id":"a","filePath":"/a.jsonl"})"},
      {"a field of the wrong type", R"({"agent":"claude","id":"a","filePath":"/a.jsonl","title":7})"},
  };
  for (const auto& step : cases) {
    SCOPED_TRACE(step.name);
    clearCache();
    refresh({entry("a", 100)}, {}, atRevision(1));
    HostSessionCatalogsCompanion broken;
    // Only ref_json is set in the companion, so the update leaves the row's other columns as the
    // refresh wrote them.
    broken.refJson = std::string(step.refJson);
    run(store().update(database().hostSessionCatalogs(), broken, matching("session_id = ?", {SqlValue("a")})));
    test::LogCapture log;
    EXPECT_EQ(refresh({entry("a", 100), entry("b", 200)}, {}, atRevision(2)), (HostCatalogRefreshResult{true, true}));
    // Decoding succeeds again, so the good ref has replaced the broken one although the entry
    // equals the one first sent.
    EXPECT_EQ(decodeAgentSessionRef(catalogRow("a")->refJson).id, "a");
    EXPECT_EQ(cachedIds(), (std::vector<std::string>{"a", "b"}));
    EXPECT_EQ(syncState()->revision, 2);
    EXPECT_FALSE(log.linesContaining("unreadable ref_json").empty());
  }
}

TEST_F(HostCatalogQueriesTest, runtime_updates_count_only_material_changes) {
  EXPECT_TRUE(refresh({}, {runtime("a", true, kNoon)}).changed);
  // Stored times come back at whole seconds: a new sub-second time rewrites
  // the row but is no change.
  EXPECT_FALSE(refresh({}, {runtime("a", true, kNoon + milliseconds(30900))}).changed);
  // 30900 ms after noon is stored as 30 s: the fraction is cut, not rounded up. That this row
  // moved while the refresh reported no change shows that the observed time alone is not material.
  EXPECT_EQ(runtimeRow("a")->observedAt->secondsSinceEpoch(), (kNoon + seconds(30)).secondsSinceEpoch());
  // The last update of a session that differed wins; one row is written.
  EXPECT_TRUE(refresh({}, {runtime("a", false), runtime("a", true), runtime("b", true, std::nullopt, "host-2")}).changed);
  // One answer carries "a" first as absent and then as present; what remains is the later state,
  // not the first one that differed.
  EXPECT_TRUE(runtimeRow("a")->present);
  // The update keeps the host of its own key, although the refresh ran for kHost. It also has no
  // observed time, which is allowed.
  EXPECT_TRUE(runtimeRow("b", "host-2").has_value());
}

TEST_F(HostCatalogQueriesTest, marking_runtimes_unknown_touches_only_the_project_and_only_once) {
  // Gets a prompt and an active agent on top, so the test can tell which values are cleared and
  // which are kept.
  HostSessionRuntimeUpdate prompting = runtime("a", true);
  prompting.runtime.promptJson = R"({"question":"Proceed?","options":[]})";
  prompting.runtime.agentActive = true;
  // The runtime updates carry no project path, so the catalog entries are needed to tie each
  // runtime to a project.
  refresh({entry("a", 100), entry("other", 200, AgentKind::claude, "/work/other")},
          {prompting, runtime("other", true)}, atRevision(1));
  // The result is the number of runtimes marked, and a project without sessions gives 0.
  EXPECT_EQ(run(database().markHostSessionRuntimesUnknown(kHost, "/work/empty")), 0);
  EXPECT_EQ(run(database().markHostSessionRuntimesUnknown(kHost, kProject)), 1);
  const auto unknown = runtimeRow("a").value();
  EXPECT_FALSE(unknown.presenceKnown);
  // A prompt and an observed time describe a moment that can no longer be vouched for, so they go,
  // while the last known presence values are kept.
  EXPECT_FALSE(unknown.promptJson.has_value());
  EXPECT_FALSE(unknown.observedAt.has_value());
  EXPECT_TRUE(unknown.present && unknown.agentActive) << "last values stay for readers that check presence";
  EXPECT_EQ(unknown.terminalSessionId, std::optional<std::string>("a"));
  EXPECT_TRUE(runtimeRow("other")->presenceKnown);
  EXPECT_EQ(run(database().markHostSessionRuntimesUnknown(kHost, kProject)), 0) << "already unknown";
}

// The title is applied only if the cached ref points to the given transcript path, so a title read
// from one file cannot land on a session that uses another.
TEST_F(HostCatalogQueriesTest, a_verified_title_lands_only_on_the_same_transcript) {
  refresh({entry("a", 100)}, {}, atRevision(1));
  const AgentSessionKey key{AgentKind::claude, kHost, std::nullopt, "a"};
  std::vector<std::optional<std::string>> titles;
  auto subscription = database().watchHostCatalogSession(key).listen([&](const std::optional<HostSessionCatalogRow>& row) {
    titles.push_back(row ? decodeAgentSessionRef(row->refJson).title.value_or("<untitled>") : "<none>");
  });
  // The first emission must arrive before anything is written. Otherwise the untitled state could
  // be missed and the expected list would not match.
  ASSERT_TRUE(runUntil([&] { return titles.size() == 1; }));
  run(database().applyVerifiedSessionTitle("/elsewhere/a.jsonl", key, "Wrong"));
  run(database().applyVerifiedSessionTitle("/home/u/.sessions/a.jsonl", key, "Fix the parser"));
  // The same title again must not cause an emission, hence two entries in the list and not three.
  run(database().applyVerifiedSessionTitle("/home/u/.sessions/a.jsonl", key, "Fix the parser"));
  ASSERT_TRUE(runUntil([&] { return titles.size() == 2; }));
  // Lets all pending work finish, so that a surplus emission is in the list before it is compared.
  runUntilIdle();
  EXPECT_EQ(titles, (std::vector<std::optional<std::string>>{"<untitled>", "Fix the parser"}));
  EXPECT_EQ(catalogRow("a")->mtimeMs, 100000) << "only the ref changes";
  // The callback writes into a vector local to this test, so the watch has to end before that
  // vector goes away.
  subscription.cancel();
}

// The host's catalog reads a renamed transcript again only after the rename;
// what it answered before must not put the old title back.
TEST_F(HostCatalogQueriesTest, a_verified_title_outlasts_answers_from_before_the_rename) {
  const AgentSessionKey key{AgentKind::claude, kHost, std::nullopt, "a"};
  // Reads the row anew at each call, so it can be used after every step. value() throws if the
  // session is no longer cached.
  const auto titleOf = [&] { return decodeAgentSessionRef(catalogRow("a").value().refJson).title.value_or("<untitled>"); };
  // Varies only title and path while the id and file time stay the same, so each step below
  // depends on those two alone.
  const auto titled = [](std::optional<std::string> title, std::string path = "/home/u/.sessions/a.jsonl") {
    SessionCatalogEntry answer = entry("a", 100);
    answer.ref.title = std::move(title);
    answer.ref.filePath = std::move(path);
    return answer;
  };
  refresh({titled("Old")}, {}, atRevision(1));
  run(database().applyVerifiedSessionTitle("/home/u/.sessions/a.jsonl", key, "Fix the parser"));

  // The answer comes at the stored revision and is accepted, so it is the hold on the title, not
  // the revision check, that keeps "Old" out.
  refresh({titled("Old")}, {}, atRevision(1));
  EXPECT_EQ(titleOf(), "Fix the parser") << "an answer from before the rename";
  // The host reports the verified title itself, which ends the hold. The different title in the
  // next answer is then taken.
  refresh({titled("Fix the parser")}, {}, atRevision(2));
  refresh({titled("Renamed on the host")}, {}, atRevision(3));
  EXPECT_EQ(titleOf(), "Renamed on the host") << "once the host reported the title, it speaks for it again";

  run(database().applyVerifiedSessionTitle("/home/u/.sessions/a.jsonl", key, "Second name"));
  // The hold belongs to the transcript path as well as the id. A moved file is another transcript,
  // so its title is taken at once.
  refresh({titled("Old", "/home/u/.sessions/moved/a.jsonl")}, {}, atRevision(4));
  EXPECT_EQ(titleOf(), "Old") << "another transcript under the same id is not held";

  run(database().applyVerifiedSessionTitle("/home/u/.sessions/moved/a.jsonl", key, "Third name"));
  // Two minutes on the test clock are enough for the hold to run out, although the host has not
  // reported "Third name".
  advance(minutes(2));
  refresh({titled("Old", "/home/u/.sessions/moved/a.jsonl")}, {}, atRevision(5));
  EXPECT_EQ(titleOf(), "Old") << "a host that never reports the title speaks for it after a while";
}

// The watch covers all projects of a host, newest first; entries with equal times are ordered by
// agent and then by id.
TEST_F(HostCatalogQueriesTest, the_session_watch_orders_and_skips_repeats) {
  std::vector<std::vector<std::string>> seen;
  auto subscription = database().watchHostCatalogSessions(kHost).listen([&](const std::vector<HostSessionCatalogRow>& rows) {
    std::vector<std::string> ids;
    for (const auto& row : rows) ids.push_back(row.agent + ":" + row.sessionId);
    seen.push_back(ids);
  });
  ASSERT_TRUE(runUntil([&] { return seen.size() == 1; }));
  // "n" at 900 comes first despite its other project path. The other three share time 100, so
  // Claude's "b" and "c" come before Codex's "a".
  refresh({entry("b", 100), entry("a", 100, AgentKind::codex), entry("c", 100), entry("n", 900, AgentKind::claude, "/x")},
          {}, atRevision(1));
  ASSERT_TRUE(runUntil([&] { return seen.size() == 2; }));
  // An equal entry and a runtime update follow. Neither alters a catalog row, so the list emitted
  // before must stay the last one.
  refresh({entry("b", 100)}, {}, atRevision(1));
  refresh({}, {runtime("b", true)}, atRevision(1));  // another table
  runUntilIdle();
  EXPECT_EQ(seen, (std::vector<std::vector<std::string>>{
                      {}, {"claude:n", "claude:b", "claude:c", "codex:a"}}));
  subscription.cancel();
}

TEST_F(HostCatalogQueriesTest, the_sync_state_and_page_watches_emit_each_change_once) {
  std::vector<std::optional<std::int64_t>> revisions;
  auto states = database().watchHostCatalogSyncState(kHost).listen([&](const std::optional<HostCatalogSyncStateRow>& row) {
    revisions.push_back(row ? std::optional<std::int64_t>(row->revision) : std::nullopt);
  });
  // Holds an empty optional for "no page row" and "<end>" for a row without a cursor, so the two
  // states cannot be mistaken for each other.
  std::vector<std::optional<std::string>> cursors;
  auto pages = database().watchHostCatalogProjectPage(kHost, kProject).listen(
      [&](const std::optional<HostCatalogProjectPageRow>& row) {
        cursors.push_back(row ? row->nextCursorJson.value_or("<end>") : std::optional<std::string>());
      });
  ASSERT_TRUE(runUntil([&] { return revisions.size() == 1 && cursors.size() == 1; }));
  HostCatalogRefreshOptions options = atRevision(3);
  options.pageState = HostCatalogPageState{true, "cursor-1", kProject};
  refresh({}, {}, options);
  // The exact repeat must not reach either watch; the lists compared at the end would otherwise
  // hold an extra 3 or "cursor-1".
  refresh({}, {}, options);
  EXPECT_FALSE(run(database().replaceHostProjectActivities({}, kHost, 3)))
      << "same revision, no activities: nothing to write";
  options.pageState = HostCatalogPageState{false, std::nullopt, kProject};
  refresh({}, {}, options);
  ASSERT_TRUE(runUntil([&] { return cursors.size() == 3; }));
  runUntilIdle();
  // The last refresh ended the page list at the same revision 3, so the cursor watch got a third
  // value and the sync state watch did not.
  EXPECT_EQ(revisions, (std::vector<std::optional<std::int64_t>>{std::nullopt, 3}));
  EXPECT_EQ(cursors, (std::vector<std::optional<std::string>>{std::nullopt, "cursor-1", "<end>"}));
  states.cancel();
  pages.cancel();
}

// The project's list takes its runtimes by way of the catalog, while the watch on a single key
// reads the runtime row directly.
TEST_F(HostCatalogQueriesTest, runtime_watches_hand_out_utc_and_follow_the_catalog) {
  const AgentSessionKey omp{AgentKind::pi, kHost, PiFlavor::omp, "abc"};
  auto ompEntry = entry("abc", 300, AgentKind::pi);
  ompEntry.ref.piFlavor = PiFlavor::omp;
  HostSessionRuntimeUpdate ompRuntime = runtime("abc", true, kNoon + milliseconds(30900));
  // runtime() builds a Claude key, which would not belong to this entry, so the key with the
  // flavour is put in its place.
  ompRuntime.key = omp;
  refresh({ompEntry, entry("a", 100), entry("elsewhere", 200, AgentKind::claude, "/work/other")},
          {ompRuntime, runtime("a", true), runtime("elsewhere", true), runtime("uncached", true)}, atRevision(1));
  EXPECT_TRUE(runtimeRow("omp:abc").has_value()) << "stored under the flavoured storage id";

  std::vector<std::vector<HostSessionRuntimeRow>> lists;
  auto list = database().watchHostSessionRuntimes(kHost, kProject).listen(
      [&](const std::vector<HostSessionRuntimeRow>& rows) { lists.push_back(rows); });
  std::vector<std::optional<HostSessionRuntimeRow>> singles;
  auto single = database().watchHostSessionRuntime(AgentSessionKey{AgentKind::claude, kHost, std::nullopt, "uncached"})
                    .listen([&](const std::optional<HostSessionRuntimeRow>& row) { singles.push_back(row); });
  std::vector<std::optional<HostSessionRuntimeRow>> ompRows;
  auto ompWatch = database().watchHostSessionRuntime(omp).listen(
      [&](const std::optional<HostSessionRuntimeRow>& row) { ompRows.push_back(row); });
  ASSERT_TRUE(runUntil([&] { return lists.size() == 1 && singles.size() == 1 && ompRows.size() == 1; }));
  // Of four runtimes two are listed: "elsewhere" belongs to another project and "uncached" has no
  // catalog row that would place it in one.
  ASSERT_EQ(lists[0].size(), 2u);
  // The order comes from the catalog entries: "abc" at 300 stands before "a" at 100.
  EXPECT_EQ(lists[0][0].sessionId, "omp:abc");
  EXPECT_EQ(lists[0][1].sessionId, "a");
  EXPECT_EQ(lists[0][0].observedAt, std::optional<Instant>(kNoon + seconds(30))) << "whole seconds, marked UTC";
  EXPECT_TRUE(singles[0].has_value()) << "the one-row watch needs no catalog row";
  EXPECT_EQ(ompRows[0]->observedAt, std::optional<Instant>(kNoon + seconds(30)));

  // The same values again: the stored row is rewritten (new sub-second time)
  // but reads back equal, so nothing is emitted.
  refresh({}, {ompRuntime}, atRevision(1));
  runUntilIdle();
  EXPECT_EQ(lists.size(), 1u);
  EXPECT_EQ(ompRows.size(), 1u);
  // A material change does emit. "a" is still second in the new list, because a runtime update
  // does not touch the catalog times that set the order.
  refresh({}, {runtime("a", false)}, atRevision(1));
  ASSERT_TRUE(runUntil([&] { return lists.size() == 2; }));
  EXPECT_FALSE(lists[1][1].present);
  list.cancel();
  single.cancel();
  ompWatch.cancel();
}

}  // namespace
}  // namespace vessa
