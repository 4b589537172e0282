/*
 * Checks how worktime is gathered and added up without a host: the ledger's trip to disk and back,
 * the reading of a cached sub-agent transcript, and the sum over one chat. The ledger tests work
 * in a temporary folder through a provider container, and the round trip drops the provider's
 * value after the file changes. The transcript test writes raw bytes straight into a store and
 * compares the source parsed from them. The summing test touches no file and passes plain
 * intervals in.
 */
#include "state/worktime/session_worktime.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <memory>
#include <string>

#include "data/chat/raw_transcript_store.h"
#include "domain/chat/parsing/raw_cache_manifest.h"
#include "support/claude_transcript_lines.h"
#include "support/loop_test.h"
#include "support/temp_dir.h"
#include "support/temp_paths.h"

namespace vessa {
namespace {

using namespace std::chrono_literals;

constexpr long long kTen = 1'780'000'000;
const ChatSessionKey kChat{.agent = AgentKind::claude, .filePath = "/home/ada/.claude/projects/p/s.jsonl",
                           .hostId = "host-1"};
// The transcript lies in a folder named after the session file (`s` for `s.jsonl`) on the same
// host, so only the path sets this key apart from the chat's own.
const std::string kSubagentKey =
    chatCacheKey(AgentKind::claude, "/home/ada/.claude/projects/p/s/subagents/agent-a1.jsonl", "host-1");

Instant at(long long seconds) { return Instant::fromSecondsSinceEpoch(seconds, true); }
// The transcript parser gives times in the local zone.
Instant local(long long seconds) { return at(seconds).toLocal(); }

}  // namespace

// Stands outside the unnamed namespace because GoogleTest finds it by argument-dependent lookup,
// which does not look in there.
void PrintTo(const SubagentWorktimeSource& source, std::ostream* out) {
  *out << "{caughtUp " << source.caughtUp << ", fetched " << source.fetched << ", processed "
       << source.processedLength << ", open " << (source.openStart ? source.openStart->toIso8601() : "-") << " to "
       << (source.openEnd ? source.openEnd->toIso8601() : "-") << ", intervals";
  for (const WorktimeInterval& interval : source.intervals) {
    *out << " [" << interval.start.toIso8601() << " " << interval.end.toIso8601() << " " << enumName(interval.kind)
         << " " << interval.id << "]";
  }
  *out << "}";
}

namespace {

// A sub-agent's turn of `seconds` that ended at `end`.
std::string turnDurationLine(long long end, int seconds, const std::string& uuid) {
  // Only the end and the length are written, so the start has to be derived: an end of kTen + 600
  // with 300 s (`durationMs` 300000) means a start of kTen + 300. The closing newline makes the
  // line count as whole.
  return R"({"type":"system","subtype":"turn_duration","isSidechain":true,"uuid":")" + uuid +
         R"(","timestamp":")" + test::claudeTimestamp(end) + R"(","durationMs":)" + std::to_string(seconds * 1000) +
         "}\n";
}

class SessionWorktimeTest : public test::LoopTest {
 protected:
  std::vector<ProviderOverride> overrides() { return {test::pathsInsideOverride(dir_)}; }

  std::optional<WorktimeLedger> storedLedger(ProviderContainer& container) {
    // Held until the awaited future is done, so the provider has a listener during the whole load.
    auto watching = container.listen(worktimeLedgerProvider(kChat), [](const auto&, const auto&) {});
    return await(container.read(worktimeLedgerProvider(kChat).future()));
  }

  test::TempDir dir_;
  // Its path is built from `dir_`, so it must stay declared after it.
  RawTranscriptStore rawStore_{dir_ / "support" / "agent_raw"};
};

TEST_F(SessionWorktimeTest, a_damaged_or_missing_ledger_reads_as_none_and_a_written_one_back) {
  ProviderContainer container(overrides());
  auto store = container.read(worktimeLedgerStoreProvider);
  EXPECT_EQ(storedLedger(container), std::nullopt);

  WorktimeLedger ledger;
  ledger.put("a1", {.processedLength = 120, .sealed = true,
                    .intervals = {{at(kTen), at(kTen + 60), WorktimeKind::subagent, "t"}}});
  const std::string cacheKey = chatCacheKey(kChat.agent, kChat.filePath, kChat.hostId);
  run(writeWorktimeLedgerBestEffort(store, cacheKey, encodeWorktimeLedger(ledger)));
  // Drops what the container kept from the earlier read, so that the next one goes to the file.
  container.invalidate(worktimeLedgerProvider(kChat));
  EXPECT_EQ(storedLedger(container), ledger);

  // Cut short by a crash of another writer, say.
  std::ofstream(store->ledgerFile(cacheKey), std::ios::trunc) << encodeWorktimeLedger(ledger).substr(0, 30);
  // The stream above is a temporary that closes at the end of its statement, so the 30 remaining
  // characters are on disk before this reload.
  container.invalidate(worktimeLedgerProvider(kChat));
  EXPECT_EQ(storedLedger(container), std::nullopt);
}

TEST_F(SessionWorktimeTest, a_failed_ledger_write_is_swallowed) {
  ProviderContainer container(overrides());
  auto store = container.read(worktimeLedgerStoreProvider);
  std::filesystem::create_directories(dir_ / "support");
  // A plain file now takes the path of the store's directory, so nothing can be created below it.
  // The parent has to exist first, or this stream would not open and the path would stay free.
  std::ofstream(store->directory()) << "a file where the directory belongs";
  run(writeWorktimeLedgerBestEffort(store, "host-1|claude|/s.jsonl", "{}"));
  EXPECT_EQ(run(store->readWorktimeLedger("host-1|claude|/s.jsonl")), std::nullopt);
}

TEST_F(SessionWorktimeTest, a_cached_sub_agent_transcript_gives_the_intervals_of_its_whole_lines) {
  const std::string twoTurns =
      turnDurationLine(kTen + 600, 300, "u1") + turnDurationLine(kTen + 1200, 60, "u2");
  struct Case {
    const char* name;
    std::string cached;
    // Size of the host's file, nullopt when unknown. `caughtUp` is expected just where the
    // processed bytes equal it: 0 of 0 and the two full turns, but not 0 of 16 for the line
    // without an end.
    std::optional<std::int64_t> remoteSize;
    SubagentWorktimeSource expected;
  };
  // In the last case the cache holds 36 bytes after the final newline and the host 40. The cut
  // line gives no interval, and `processedLength` stops at the newline.
  const std::vector<Case> cases = {
      {"nothing cached, empty host file", "", 0, {.caughtUp = true, .fetched = true}},
      {"nothing cached, size unknown", "", std::nullopt, {.fetched = true}},
      {"no line end yet", R"({"type":"system")", 16, {.fetched = true}},
      {"read to the host size",
       twoTurns,
       static_cast<std::int64_t>(twoTurns.size()),
       {.caughtUp = true,
        .fetched = true,
        .intervals = {{local(kTen + 300), local(kTen + 600), WorktimeKind::subagent, "claude-turn-u1"},
                      {local(kTen + 1140), local(kTen + 1200), WorktimeKind::subagent, "claude-turn-u2"}},
        .processedLength = static_cast<std::int64_t>(twoTurns.size())}},
      {"a line still being written",
       twoTurns + R"({"type":"system","subtype":"turn_dur)",
       static_cast<std::int64_t>(twoTurns.size()) + 40,
       {.fetched = true,
        .intervals = {{local(kTen + 300), local(kTen + 600), WorktimeKind::subagent, "claude-turn-u1"},
                      {local(kTen + 1140), local(kTen + 1200), WorktimeKind::subagent, "claude-turn-u2"}},
        .processedLength = static_cast<std::int64_t>(twoTurns.size())}},
  };
  for (const Case& c : cases) {
    // The cases share one cache file, so an empty one must remove what an earlier case left.
    // Removing a file that is not there is no error.
    if (c.cached.empty()) {
      std::filesystem::remove(rawStore_.rawFile(kSubagentKey));
    } else {
      run(rawStore_.writeCachedRawBytesAtomic(kSubagentKey, c.cached));
    }
    EXPECT_EQ(run(readSubagentWorktimeCache(rawStore_, kSubagentKey, true, c.remoteSize)), c.expected) << c.name;
  }
}

TEST_F(SessionWorktimeTest, the_total_counts_the_open_turn_and_parallel_sub_agents_once) {
  ChatSessionData chat;
  chat.worktimeIntervals = std::make_shared<const std::vector<WorktimeInterval>>(std::vector<WorktimeInterval>{
      {at(kTen), at(kTen + 600), WorktimeKind::mainline, "turn"},
      {at(kTen + 900), at(kTen + 1000), WorktimeKind::background, "task"},
      // Sub-agent intervals of the chat's own parse are counted from their transcripts instead.
      {at(kTen), at(kTen + 5000), WorktimeKind::subagent, "sidechain"},
  });
  chat.openTurnStart = at(kTen + 1200);
  chat.openTurnLastActivity = at(kTen + 1500);
  const SubagentWorktimeIntervals subagents = {
      {"a1", {{at(kTen + 300), at(kTen + 700), WorktimeKind::subagent, "x"}}},
      {"a2", {{at(kTen + 1400), at(kTen + 1800), WorktimeKind::subagent, "y"}}},
  };
  // Mainline is the turn's 600 s plus the open turn's 300 s, from 1200 to 1500. The total merges
  // overlaps first: 0 to 700, 900 to 1000 and 1200 to 1800 give 700 + 100 + 600 = 1400 s. Counting
  // the sidechain interval would stretch it to 5000 s.
  EXPECT_EQ(sessionWorktimeOf(chat, subagents), (SessionWorktime{.mainlineTime = 900s, .totalTime = 1400s}));

  // An open turn whose last activity lies before its start adds nothing.
  chat.openTurnLastActivity = at(kTen + 1100);
  // With the open turn dropped and no sub-agents passed, the 600 s turn and the 100 s background
  // task remain.
  EXPECT_EQ(sessionWorktimeOf(chat, {}), (SessionWorktime{.mainlineTime = 600s, .totalTime = 700s}));
}

}  // namespace
}  // namespace vessa
