/*
 * Pins down the steps that move a session index forward: listings queue changed files, a reconcile
 * marks and later removes entries whose files are gone, fetched sessions become entries and leave
 * the queue, and stale working states are demoted. These steps take a shared index and return one,
 * and several tests compare the pointers, because getting the same object back is the sign that
 * nothing changed. The remaining tests cover how pending fetches are picked for a batch and what a
 * claude fetch may leave out. The current time is passed in, so limits can be tested to the
 * millisecond.
 */
#include "domain/discovery/session_index_updates.h"

#include <gtest/gtest.h>

#include "domain/discovery_claude/claude_session_discovery.h"

namespace vessa {
namespace {

constexpr std::int64_t kNow = 1772366400000;

// Builds the same path as ref() does for the same id, so a listed file and its entry differ only
// where a test makes them differ.
ListedFile file(const std::string& id, std::int64_t mtimeMs, std::int64_t size, AgentKind agent = AgentKind::claude) {
  return ListedFile{.agent = agent, .id = id, .path = "/h/" + id + ".jsonl", .mtimeMs = mtimeMs, .size = size};
}

// Carries a model by default, because an entry without one can be queued even when its file is
// unchanged.
AgentSessionRef ref(const std::string& id, AgentKind agent = AgentKind::claude) {
  return AgentSessionRef{.agent = agent, .id = id, .model = "m", .filePath = "/h/" + id + ".jsonl"};
}

SessionIndexPtr indexOf(std::vector<SessionIndexEntry> entries, std::vector<PendingFetch> pending = {}) {
  auto index = std::make_shared<SessionIndex>();
  for (auto& entry : entries) {
    // The key must be taken before the entry is moved from on the next line.
    const std::string key = entry.ref.indexKey();
    index->entries.put(key, std::make_shared<const SessionIndexEntry>(std::move(entry)));
  }
  index->pending = std::move(pending);
  return index;
}

TEST(SessionIndexListing, unchanged_listing_keeps_the_same_index) {
  const auto index = indexOf({{.ref = ref("aaaaaaaa"), .mtimeMs = 1000, .size = 10},
                              {.ref = ref("bbbbbbbb", AgentKind::grok).withModel(std::nullopt), .mtimeMs = 2000, .size = 5}});
  // A listed size of -1 is unknown and does not count as a change from 10 while the times agree.
  // The grok entry has no model, yet that alone does not queue it.
  const std::vector<ListedFile> listed = {file("aaaaaaaa", 1000, -1), file("bbbbbbbb", 2000, 5, AgentKind::grok)};
  EXPECT_EQ(enqueueFromListing(index, listed, kNow), index);
}

TEST(SessionIndexListing, missing_model_is_asked_for_once_per_entry_object) {
  const auto index = indexOf({{.ref = ref("aaaaaaaa").withModel(std::nullopt), .mtimeMs = 1000, .size = 10}});
  // Time and size match the entry, so the missing model is the only cause for this fetch.
  const auto first = enqueueFromListing(index, {file("aaaaaaaa", 1000, 10)}, kNow);
  ASSERT_EQ(first->pending.size(), 1u);
  EXPECT_EQ(first->pending[0].reason, PendingReason::fast);
  // Repeating the listing has to hand back the same object, or an entry without a model would
  // produce a changed index on each pass.
  EXPECT_EQ(enqueueFromListing(first, {file("aaaaaaaa", 1000, 10)}, kNow), first);
}

TEST(SessionIndexListing, queued_again_keeps_reason_and_first_sighting) {
  const auto index = indexOf({}, {{.agent = AgentKind::claude, .id = "aaaaaaaa", .path = "/old",
                                   .reason = PendingReason::reconcile, .seenAtMs = 7}});
  // Queueing again takes the listed path but keeps the reason and the first sighting. The old 7
  // matters to selectFetchBatch, which puts the earliest seen first among equals.
  const auto next = enqueueFromListing(index, {file("aaaaaaaa", 1000, 10)}, kNow);
  ASSERT_EQ(next->pending.size(), 1u);
  EXPECT_EQ(next->pending[0].reason, PendingReason::reconcile);
  EXPECT_EQ(next->pending[0].seenAtMs, 7);
  EXPECT_EQ(next->pending[0].path, "/h/aaaaaaaa.jsonl");
}

TEST(SessionIndexListing, codex_title_change_counts_as_a_change) {
  const auto index = indexOf({{.ref = ref("aaaaaaaa", AgentKind::codex).withTitle("old"), .mtimeMs = 1, .size = 1}});
  // Time and size equal the entry's, so only the title can trigger the fetch.
  ListedFile listed = file("aaaaaaaa", 1, 1, AgentKind::codex);
  listed.title = "new";
  EXPECT_EQ(enqueueFromListing(index, {listed}, kNow)->pending.size(), 1u);
}

TEST(SessionIndexReconcile, missing_files_leave_after_five_minutes) {
  auto index = indexOf({{.ref = ref("aaaaaaaa"), .mtimeMs = 1, .size = 1}},
                       {{.agent = AgentKind::claude, .id = "aaaaaaaa", .path = "/h/aaaaaaaa.jsonl", .seenAtMs = 1}});
  // The first pass that misses the file only notes when it went missing. The three later passes
  // all start from this result, which works because a pass leaves its input as it was.
  auto [first, removedFirst] = reconcileSessionIndex(index, {}, kNow);
  EXPECT_EQ(first->entries.find("claude:aaaaaaaa")->missingSinceMs, kNow);
  EXPECT_TRUE(removedFirst.empty());
  // The limit is strict: after exactly 300000 ms the entry stays, and one millisecond more removes
  // it.
  auto [kept, removedKept] = reconcileSessionIndex(first, {}, kNow + 300000);
  EXPECT_EQ(kept->entries.size(), 1u);
  // A file that is listed again loses its mark, so a later absence starts counting anew.
  auto [back, removedBack] = reconcileSessionIndex(first, {file("aaaaaaaa", 1, 1)}, kNow + 1);
  EXPECT_EQ(back->entries.find("claude:aaaaaaaa")->missingSinceMs, std::nullopt);
  auto [gone, removedGone] = reconcileSessionIndex(first, {}, kNow + 300001);
  EXPECT_TRUE(gone->entries.empty());
  // The queued fetch goes with the entry, since its file is no longer there to read.
  EXPECT_TRUE(gone->pending.empty());
  EXPECT_EQ(removedGone, std::set<std::string>{"claude:aaaaaaaa"});
}

TEST(SessionIndexReconcile, an_agent_without_a_complete_listing_keeps_its_entries) {
  auto index = indexOf({{.ref = ref("aaaaaaaa"), .mtimeMs = 1, .size = 1}}, {});
  // The set names the agents whose listing was complete. For the others an empty listing proves
  // nothing, so the claude entry gets no mark until claude is in the set.
  auto [next, removed] = reconcileSessionIndex(index, {}, kNow, std::set<AgentKind>{AgentKind::codex});
  EXPECT_EQ(next->entries.find("claude:aaaaaaaa")->missingSinceMs, std::nullopt);
  auto [marked, none] = reconcileSessionIndex(index, {}, kNow, std::set<AgentKind>{AgentKind::claude});
  EXPECT_EQ(marked->entries.find("claude:aaaaaaaa")->missingSinceMs, kNow);
}

TEST(SessionIndexReconcile, new_files_are_queued_not_entered) {
  // A reconcile only queues an unknown file. The entry is made by applyFetchedSessions once the
  // session has been read.
  auto [next, removed] = reconcileSessionIndex(indexOf({}), {file("aaaaaaaa", 1, 1)}, kNow);
  EXPECT_TRUE(next->entries.empty());
  ASSERT_EQ(next->pending.size(), 1u);
  EXPECT_EQ(next->pending[0].reason, PendingReason::reconcile);
  EXPECT_EQ(next->pending[0].seenAtMs, kNow);
}

TEST(SessionIndexApply, carries_model_title_and_spawn_over_a_thinner_fetch) {
  const auto index = indexOf(
      {{.ref = ref("aaaaaaaa").withTitle("T").withSpawnedByAgent(true), .mtimeMs = 1, .size = 1},
       {.ref = ref("bbbbbbbb", AgentKind::codex).withSpawnedByAgent(true), .mtimeMs = 1, .size = 1}},
      {{.agent = AgentKind::claude, .id = "aaaaaaaa", .path = "/h/aaaaaaaa.jsonl", .mtimeMs = 50, .size = 60},
       {.agent = AgentKind::claude, .id = "cccccccc", .path = "/c", .seenAtMs = 2}});
  // The claude session comes back without model, title or spawn mark, and all three are kept from
  // the old entry. For codex the fetched spawn mark counts, so the stored true turns false.
  const auto next = applyFetchedSessions(
      index, {ref("aaaaaaaa").withModel(std::nullopt), ref("bbbbbbbb", AgentKind::codex)},
      {{"codex:bbbbbbbb", FileFingerprint{.mtimeMs = 70, .size = 80}}});
  const auto claude = next->entries.find("claude:aaaaaaaa");
  EXPECT_EQ(claude->ref.model, "m");
  EXPECT_EQ(claude->ref.title, "T");
  EXPECT_TRUE(claude->ref.spawnedByAgent);
  // No fingerprint is passed for the claude session, so its time comes from the pending fetch, 50
  // in place of 1. The codex session has one, which gives the size 80.
  EXPECT_EQ(claude->mtimeMs, 50);
  EXPECT_EQ(claude->titleScan, TitleScan::done);
  const auto codex = next->entries.find("codex:bbbbbbbb");
  EXPECT_FALSE(codex->ref.spawnedByAgent);
  EXPECT_EQ(codex->size, 80);
  // The applied session leaves the queue, and the one that was not fetched stays.
  ASSERT_EQ(next->pending.size(), 1u);
  EXPECT_EQ(next->pending[0].id, "cccccccc");
}

TEST(SessionIndexDemote, working_entries_go_quiet_after_fifteen_minutes) {
  const auto working = [](std::int64_t lastMs, std::int64_t mtimeMs = 0) {
    AgentSessionRef r = ref("aaaaaaaa");
    r.activityState = SessionActivityState::working;
    r.activityAt = Instant::fromMillisecondsSinceEpoch(lastMs);
    r.activityReason = "Thinking";
    return indexOf({{.ref = r, .mtimeMs = mtimeMs}});
  };
  // Exactly 900000 ms is still within the limit, so the same index comes back.
  const auto exact = working(kNow - 900000);
  EXPECT_EQ(demoteStaleWorkingEntries(exact, std::nullopt, kNow), exact);
  const auto demoted = demoteStaleWorkingEntries(working(kNow - 900001), std::nullopt, kNow);
  const auto entry = demoted->entries.find("claude:aaaaaaaa");
  EXPECT_EQ(entry->ref.activityState, SessionActivityState::completed);
  EXPECT_EQ(entry->ref.activityReason, std::nullopt);
  // The entry keeps the time of its last activity; the moment of demotion is not recorded as
  // activity.
  EXPECT_EQ(entry->ref.activityAt, Instant::fromMillisecondsSinceEpoch(kNow - 900001));
  const auto quiet = working(kNow - 360001, kNow - 360001);
  // Passing a set of session ids brings in a shorter limit. After 360001 ms the entry is demoted
  // if the set lacks its id, but stays if the set holds it or no set is given.
  EXPECT_NE(demoteStaleWorkingEntries(quiet, std::set<std::string>{}, kNow), quiet);
  EXPECT_EQ(demoteStaleWorkingEntries(quiet, std::set<std::string>{"aaaaaaaa"}, kNow), quiet);
  EXPECT_EQ(demoteStaleWorkingEntries(quiet, std::nullopt, kNow), quiet);
  // The file was written one second ago, and that outweighs the older activity time.
  const auto fileRecent = working(kNow - 360001, kNow - 1000);
  EXPECT_EQ(demoteStaleWorkingEntries(fileRecent, std::set<std::string>{}, kNow), fileRecent);
  // Without an activity time there is no age to measure, so the entry stays working.
  AgentSessionRef timeless = ref("bbbbbbbb");
  timeless.activityState = SessionActivityState::working;
  const auto noTime = indexOf({{.ref = timeless}});
  EXPECT_EQ(demoteStaleWorkingEntries(noTime, std::set<std::string>{}, kNow), noTime);
}

PendingFetch fetch(const std::string& id, std::int64_t size, std::int64_t mtimeMs = 0, std::int64_t seenAtMs = 0,
                   PendingReason reason = PendingReason::reconcile) {
  return PendingFetch{.id = id, .path = "/" + id, .mtimeMs = mtimeMs, .size = size, .reason = reason,
                      .seenAtMs = seenAtMs};
}

TEST(SessionFetchBatch, bounded_by_count_and_bytes) {
  constexpr std::int64_t kMiB = 1048576;
  std::vector<PendingFetch> forty;
  for (int i = 0; i < 40; ++i) forty.push_back(fetch(std::to_string(i), kMiB));
  // Forty files of 1 MiB stay well below the byte limit, so here the count of 30 is what cuts the
  // batch.
  EXPECT_EQ(selectFetchBatch(forty, {}).size(), 30u);
  // The newest file takes 200 MiB and the next would bring the total to 300. The batch ends there,
  // although the one-byte file after it would fit.
  EXPECT_EQ(selectFetchBatch({fetch("a", 200 * kMiB, 2), fetch("b", 100 * kMiB, 1), fetch("c", 1, 0)}, {}).size(), 1u);
  // The first file is taken even when it is over the limit by itself; otherwise it could never be
  // fetched.
  EXPECT_EQ(selectFetchBatch({fetch("a", 300 * kMiB, 2), fetch("b", 1, 1)}, {}).size(), 1u);
  // A file of unknown size still fits beside 256 MiB, so its -1 does not use up the batch.
  EXPECT_EQ(selectFetchBatch({fetch("a", 256 * kMiB, 2), fetch("b", -1, 1)}, {}).size(), 2u);
}

TEST(SessionFetchBatch, priority_then_reason_then_newest_then_earliest_seen) {
  const auto ids = [](const std::vector<PendingFetch>& batch) {
    std::vector<std::string> out;
    for (const auto& item : batch) out.push_back(item.id);
    return out;
  };
  // Each step settles one rule: pri is named in the second argument, old has the fast reason, new
  // has time 9 against 5, and the two ties fall to first sighting, 3 before 9.
  EXPECT_EQ(ids(selectFetchBatch({fetch("old", 1, 1, 1, PendingReason::fast), fetch("new", 1, 9, 2),
                                  fetch("tie-late", 1, 5, 9), fetch("tie-early", 1, 5, 3), fetch("pri", 1, 0, 0)},
                                 {"pri"})),
            (std::vector<std::string>{"pri", "old", "new", "tie-early", "tie-late"}));
}

TEST(SessionIndexTargets, high_water_and_claude_fetch_options) {
  const auto index = indexOf({{.ref = ref("aaaaaaaa"), .mtimeMs = 5}, {.ref = ref("bbbbbbbb", AgentKind::pi), .mtimeMs = 9}});
  // The pi entry's 9 must not leak into claude's mark, and an agent without entries gives 0.
  EXPECT_EQ(sessionIndexHighWaterMs(*index, AgentKind::claude), 5);
  EXPECT_EQ(sessionIndexHighWaterMs(*index, AgentKind::codex), 0);

  const PendingFetch eightDays = fetch("aaaaaaaa", 10, kNow - 8 * 86400000LL);
  EXPECT_TRUE(claudeFetchTargetFor(eightDays, nullptr, kNow).isOld);
  const SessionIndexEntry titled{.ref = ref("aaaaaaaa").withTitle("T").withSpawnedByAgent(true), .size = 1000};
  // The same eight-day-old file no longer counts as old once an entry for it is passed.
  EXPECT_FALSE(claudeFetchTargetFor(eightDays, &titled, kNow).isOld);
  // The title scan is skipped while a titled file has grown by at most 32000 bytes: 33000 - 1000
  // just passes, and one byte more brings the scan back.
  EXPECT_TRUE(claudeFetchTargetFor(fetch("aaaaaaaa", 33000), &titled, kNow).skipTitleScan);
  EXPECT_FALSE(claudeFetchTargetFor(fetch("aaaaaaaa", 33001), &titled, kNow).skipTitleScan);
  EXPECT_TRUE(claudeFetchTargetFor(fetch("aaaaaaaa", 33000), &titled, kNow).spawnedByAgent);
  const SessionIndexEntry unknownSize{.ref = ref("aaaaaaaa").withTitle("T"), .size = -1};
  // An unknown old size allows no growth check. Taken as a number, 10 - (-1) = 11 would wrongly
  // look like small growth.
  EXPECT_FALSE(claudeFetchTargetFor(fetch("aaaaaaaa", 10), &unknownSize, kNow).skipTitleScan);
}

}  // namespace
}  // namespace vessa
