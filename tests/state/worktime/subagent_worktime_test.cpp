/*
 * Runs the worktime providers against a real sshd whose home holds a Claude session and two
 * sub-agent transcripts, and checks the totals, the ledger on disk and the commands sent to the
 * host. The fixture writes the session files, then starts an application run whose connector
 * records each command; a test calls `watch()` to begin and waits in real time for the expected
 * state. `restart()` gives a fresh run with an empty command list but leaves the files alone, so a
 * later run meets the ledger of an earlier one. Changes a test makes to its starting files come
 * before `watch()`.
 */
#include "state/worktime/session_worktime.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "../agent_cli/sshd_hosts_fixture.h"
#include "../chat/host_transcript_file.h"
#include "domain/chat/parsing/raw_cache_manifest.h"
#include "state/app_core/app_visibility.h"
#include "state/chat/chat_session_stream.h"
#include "state/chat/subagent_agent_ids.h"
#include "support/claude_transcript_lines.h"
#include "support/file_helpers.h"
#include "support/intercepting_link.h"
#include "support/real_time_run.h"
#include "support/sshd_session.h"

namespace vessa {
namespace {

using namespace std::chrono_literals;

const std::string kHost = "build-box";
// Used as the `sessionId` of the lines, as the transcript's file name and as the name of the
// folder above `subagents`; these have to agree.
const std::string kSessionId = "5e1d0c2a-4b7f-4e3a-9c21-7a0b8d6e5f41";
constexpr long long kStart = 1780000000;

std::string stamp(long long seconds) { return test::claudeTimestamp(seconds); }

std::string promptLine(long long at) {
  return R"({"type":"user","uuid":"u0","sessionId":")" + kSessionId + R"(","timestamp":")" + stamp(at) +
         R"(","message":{"role":"user","content":"split the work"}})" "\n";
}
std::string subagentCallLine(const std::string& toolUseId, long long at) {
  // The tool-use id is the link between files: the result line repeats it as `tool_use_id`, and
  // the sub-agent's meta file as `toolUseId`. The other ids are derived from it, so two calls in
  // one transcript do not clash.
  return R"({"type":"assistant","uuid":"call-)" + toolUseId + R"(","sessionId":")" + kSessionId +
         R"(","timestamp":")" + stamp(at) + R"(","message":{"id":"msg-)" + toolUseId +
         R"(","role":"assistant","model":"claude-x","content":[{"type":"tool_use","id":")" + toolUseId +
         R"(","name":"Task","input":{"description":"Review )" + toolUseId + R"(","prompt":"..."}}]}})" "\n";
}
// The result names no agent id, so the card learns it from the meta files.
std::string subagentResultLine(const std::string& toolUseId, long long at) {
  return R"({"type":"user","uuid":"result-)" + toolUseId + R"(","sessionId":")" + kSessionId +
         R"(","timestamp":")" + stamp(at) + R"(","message":{"role":"user","content":[{"type":"tool_result",)"
         R"("tool_use_id":")" + toolUseId + R"(","content":"done","is_error":false}]}})" "\n";
}
// The result of a call whose sub-agent reports its own id.
std::string subagentResultNamingLine(const std::string& toolUseId, const std::string& agentId, long long at) {
  // Differs from the plain result by `toolUseResult.agentId`, which lets a test choose the agent
  // id without writing a meta file.
  return R"({"type":"user","uuid":"result-)" + toolUseId + R"(","sessionId":")" + kSessionId +
         R"(","timestamp":")" + stamp(at) + R"(","message":{"role":"user","content":[{"type":"tool_result",)"
         R"("tool_use_id":")" + toolUseId + R"(","content":"done","is_error":false}]},"toolUseResult":{)"
         R"("status":"completed","agentId":")" + agentId + R"("}})" "\n";
}
// A finished turn of `seconds` ending at `end`; a sub-agent's are sidechain.
std::string turnLine(long long end, int seconds, const std::string& uuid, bool sidechain) {
  // The start follows from the end and the length: an end of kStart + 1200 with 800 s is a turn
  // from kStart + 400.
  return R"({"type":"system","subtype":"turn_duration","isSidechain":)" + std::string(sidechain ? "true" : "false") +
         R"(,"uuid":")" + uuid + R"(","timestamp":")" + stamp(end) + R"(","durationMs":)" +
         std::to_string(seconds * 1000) + "}\n";
}

// A Claude session on a private sshd that started two sub-agents, watched
// as the chat screen watches its worktime, each run over a link that tells
// which commands reached the host.
class SubagentWorktimeTest : public test::SshdHostsFixture {
 protected:
  void SetUp() override {
    SshdHostsFixture::SetUp();
    // The base may skip the test. `sshd_` is then still null, and each path below is derived from
    // its home.
    if (IsSkipped()) return;
    sshd_ = &addHost(kHost);
    // Needs `sshd_` to be set. The key must name the same file that `writeSession()` creates, and
    // both must be ready before the run starts.
    key_.filePath = sessionFile().string();
    writeSession();
    restart();
  }
  void TearDown() override {
    // The subscriptions belong to the current run's container, so they go before the base class
    // takes the run down.
    watching_.clear();
    SshdHostsFixture::TearDown();
  }

  std::filesystem::path projectDir() const { return sshd_->home() / ".claude" / "projects" / "p"; }
  std::filesystem::path subagentsDir() const { return projectDir() / kSessionId / "subagents"; }

  std::filesystem::path sessionFile() const { return projectDir() / (kSessionId + ".jsonl"); }

  // Mainline 620 s; the second sub-agent works on after the turn ended.
  void writeSession() {
    // The call of `toolu_2` returns at 600 s and the turn ends at 620 s, while the transcript of
    // a2 goes on to 1200 s.
    test::HostTranscriptFile(sessionFile()).write(sessionUntilSecondResult() + secondResultAndEnd());
    writeSubagent("a1", "toolu_1", turnLine(kStart + 480, 460, "s1", true));
    writeSubagent("a2", "toolu_2", turnLine(kStart + 300, 250, "s2", true) + turnLine(kStart + 1200, 800, "s3", true));
  }
  static std::string sessionUntilSecondResult() {
    return promptLine(kStart) + subagentCallLine("toolu_1", kStart + 10) + subagentCallLine("toolu_2", kStart + 10) +
           subagentResultLine("toolu_1", kStart + 500);
  }
  static std::string secondResultAndEnd() {
    return subagentResultLine("toolu_2", kStart + 600) + test::claudeReplyLine("both done", kStart + 610) +
           turnLine(kStart + 620, 620, "t0", false);
  }
  void writeSubagent(const std::string& agentId, const std::string& toolUseId, const std::string& transcript) {
    test::HostTranscriptFile(subagentsDir() / ("agent-" + agentId + ".jsonl")).write(transcript);
    std::ofstream(subagentsDir() / ("agent-" + agentId + ".meta.json"))
        << R"({"agentType":"general-purpose","toolUseId":")" + toolUseId + R"("})";
  }

  // A new application run; every link it opens tells the test its commands.
  void restart() {
    // Subscriptions are released before their run ends, and commands are cleared only after it, so
    // that nothing the old run sent is counted for the new one.
    watching_.clear();
    endRun();
    commands_.clear();
    // The account feeds take one listener each.
    users_ = StreamController<std::optional<AuthUser>>();
    users_.add(AuthUser{"user-1"});
    machines_ = StreamController<std::vector<AccountHost>>();
    machines_.add({});
    runOverrides_ = {appVisibleProvider.overrideWithValue(std::make_shared<ValueNotifier<bool>>(true)),
                     sshConnectorProvider.overrideWithValue(std::make_shared<RecordingConnector>(*this))};
    startRun();
  }

  // Ignores the host and the secret it is handed and connects to the fixture's sshd, wrapping the
  // link so that its commands are noted before they run.
  class RecordingConnector final : public SshConnector {
   public:
    explicit RecordingConnector(SubagentWorktimeTest& test) : test_(test) {}
    Task<std::shared_ptr<SshHandle>> connect(HostConfig, std::string) override {
      auto link = std::make_shared<test::InterceptingHandle>(
          co_await test::connectToSshd(*test_.sshd_, test_.keys_.path()));
      // The hooks hold a pointer to the fixture's vector and not to this connector, so they work
      // for as long as the fixture lives. Clearing the vector in `restart()` keeps the pointer
      // valid.
      auto* commands = &test_.commands_;
      // Commands can be run to their end or opened as a stream; both ways are hooked, or a count
      // of zero reads would prove little.
      link->beforeRun = [commands](const std::string& command) { commands->push_back(command); };
      link->beforeOpen = [commands](const std::string& command) { commands->push_back(command); };
      co_return link;
    }

   private:
    SubagentWorktimeTest& test_;
  };

  void watch() {
    const auto keep = [](const auto&, const auto&) {};
    watching_.push_back(real_->listen(sessionWorktimeProvider(key_), keep));
    watching_.push_back(real_->listen(subagentAgentIdsProvider(transcript()), keep));
  }
  // Gives nullopt while the provider has no value yet, so waiting conditions test for that before
  // they look at the times.
  std::optional<SessionWorktime> worktime() {
    const auto value = real_->read(sessionWorktimeProvider(key_));
    return value->hasValue() ? std::optional(*value->valueOrNull()) : std::nullopt;
  }
  bool waitReal(const std::function<bool()>& done, std::chrono::seconds limit = std::chrono::seconds(60)) {
    return test::runUntilRealTime(loop(), clock(), done, limit);
  }

  TranscriptKey transcript() const { return {key_.filePath, key_.hostId}; }
  std::filesystem::path ledgerFile() {
    return real_->read(worktimeLedgerStoreProvider)->ledgerFile(chatCacheKey(key_.agent, key_.filePath, key_.hostId));
  }
  std::optional<WorktimeLedger> storedLedger() {
    // Reads the file itself and not the provider, so it shows what a later run would find. A
    // missing file gives nullopt.
    if (!std::filesystem::exists(ledgerFile())) return std::nullopt;
    return decodeWorktimeLedger(test::readWholeFile(ledgerFile()));
  }
  bool sealedLedger() {
    const auto ledger = storedLedger();
    // Exactly two sources are required. An extra one, as from a third sub-agent, makes this false
    // even when every entry is sealed.
    if (!ledger || ledger->sources.size() != 2) return false;
    for (const auto& [id, entry] : ledger->sources) {
      if (!entry.sealed) return false;
    }
    return true;
  }
  // Commands that read a sub-agent transcript, not just its folder's meta files.
  std::size_t subagentReads() const {
    std::size_t reads = 0;
    for (const std::string& command : commands_) {
      // A meta file is called `agent-a1.meta.json` and does not match. A command that names both
      // transcripts counts once.
      if (command.find("agent-a1.jsonl") != std::string::npos || command.find("agent-a2.jsonl") != std::string::npos) {
        ++reads;
      }
    }
    return reads;
  }

  static constexpr auto kMainline = 620s;
  // From the prompt to the second sub-agent's end.
  static constexpr auto kOverall = 1200s;

  test::SshdFixture* sshd_ = nullptr;
  test::TempDir keys_;
  ChatSessionKey key_{AgentKind::claude, "", kHost};
  std::vector<std::string> commands_;
  std::vector<ProviderSubscription> watching_;
};

TEST_F(SubagentWorktimeTest, the_cards_get_their_agent_ids_and_sealed_sub_agents_are_not_read_again) {
  watch();
  // Waits for the ledger as well as the total, because the second half of the test depends on
  // sealed entries being on disk before the restart.
  ASSERT_TRUE(waitReal([&] { return worktime() && worktime()->totalTime == kOverall && sealedLedger(); }))
      << "overall " << (worktime() ? worktime()->totalTime.count() : -1);
  EXPECT_EQ(worktime()->mainlineTime, kMainline);
  EXPECT_GT(subagentReads(), 0u) << "the first open reads both transcripts";

  const auto chat = real_->read(chatSessionProvider(key_));
  const auto ids = real_->read(subagentAgentIdsProvider(transcript()));
  ASSERT_TRUE(chat.hasValue() && ids.hasValue());
  std::map<std::string, std::string> cards;
  for (const ChatBlockPtr& block : *chat.valueOrNull()->blocks) {
    const auto* tool = block->as<ToolCallBlock>();
    if (!tool || tool->kind != ToolKind::subagent) continue;
    // A card without an id is kept with an empty string, so a failed comparison shows which one is
    // missing.
    const auto found = ids.valueOrNull()->ids.find(tool->id);
    cards[tool->id] = found == ids.valueOrNull()->ids.end() ? "" : found->second;
  }
  EXPECT_EQ(cards, (std::map<std::string, std::string>{{"toolu_1", "a1"}, {"toolu_2", "a2"}}));

  restart();
  watch();
  ASSERT_TRUE(waitReal([&] { return worktime() && worktime()->totalTime == kOverall; }));
  // Long enough for the chat's own rounds and a sub-agent poll.
  ASSERT_TRUE(waitReal([&] {
    const auto chat = real_->read(chatSessionProvider(key_));
    return chat.hasValue() && chat.valueOrNull()->verified;
  }));
  // The condition is never true, so the full six seconds pass. Zero reads checked at once would
  // also hold if a read were merely late.
  test::runUntilRealTime(loop(), clock(), [] { return false; }, 6s);
  EXPECT_EQ(subagentReads(), 0u) << "sealed sub-agents cost no host command";
  EXPECT_EQ(worktime()->mainlineTime, kMainline);
}

TEST_F(SubagentWorktimeTest, a_sub_agent_whose_call_runs_stays_unsealed_and_is_read_again_when_the_chat_moves) {
  // Replaces the finished session from `SetUp()` before anything watches it: the second call has
  // no result yet, and a2 has only its first turn.
  test::HostTranscriptFile(sessionFile()).write(sessionUntilSecondResult());
  writeSubagent("a2", "toolu_2", turnLine(kStart + 300, 250, "s2", true));
  watch();
  const auto entryOf = [&](const std::string& id) -> std::optional<WorktimeLedgerEntry> {
    const auto ledger = storedLedger();
    const WorktimeLedgerEntry* entry = ledger ? ledger->find(id) : nullptr;
    // Returns a copy, since the pointer leads into a ledger that ends with this call.
    return entry ? std::optional(*entry) : std::nullopt;
  };
  ASSERT_TRUE(waitReal([&] { return entryOf("a1") && entryOf("a1")->sealed && entryOf("a2"); }));
  EXPECT_FALSE(entryOf("a2")->sealed) << "read to its end, but its call still runs";
  EXPECT_EQ(entryOf("a2")->intervals.size(), 1u);

  // The sub-agent works on; then its call returns.
  test::HostTranscriptFile(subagentsDir() / "agent-a2.jsonl").append(turnLine(kStart + 1200, 800, "s3", true));
  test::HostTranscriptFile(sessionFile()).append(secondResultAndEnd());
  ASSERT_TRUE(waitReal([&] { return sealedLedger() && worktime() && worktime()->totalTime == kOverall; }))
      << test::readWholeFile(ledgerFile()) << " overall " << (worktime() ? worktime()->totalTime.count() : -1);
  EXPECT_EQ(entryOf("a2")->intervals.size(), 2u);
  EXPECT_EQ(worktime()->mainlineTime, kMainline);
}

TEST_F(SubagentWorktimeTest, an_agent_id_naming_a_file_outside_the_sub_agent_folder_is_not_read) {
  // Placed in a path as `agent-<id>.jsonl`, this id would climb out of the folder: the first `..`
  // undoes `agent-x`, the other four lead from `subagents` up to `.claude`. The added lines lie at
  // 700 and 710 s, within a2's second turn, so the expected total stays 1200 s.
  test::HostTranscriptFile(sessionFile())
      .append(subagentCallLine("toolu_3", kStart + 700) +
              subagentResultNamingLine("toolu_3", "x/../../../../../elsewhere", kStart + 710));
  watch();
  ASSERT_TRUE(waitReal([&] { return sealedLedger() && worktime() && worktime()->totalTime == kOverall; }));
  // The state waited for can be reached before a third source would turn up, so the run gets six
  // more seconds to add one or to send a command.
  test::runUntilRealTime(loop(), clock(), [] { return false; }, 6s);
  EXPECT_TRUE(sealedLedger()) << "no third source";
  for (const std::string& command : commands_) EXPECT_EQ(command.find("elsewhere"), std::string::npos);
}

TEST_F(SubagentWorktimeTest, a_damaged_ledger_is_rebuilt_from_the_transcripts) {
  watch();
  ASSERT_TRUE(waitReal([&] { return sealedLedger(); }));
  const std::string good = test::readWholeFile(ledgerFile());

  // The old run has to be over before the file is cut, or it could write the ledger again. The new
  // run is not watching yet, so it loads the damaged text.
  restart();
  // Cut short, as by a crash of a writer outside this application.
  std::ofstream(ledgerFile(), std::ios::trunc) << good.substr(0, good.size() / 2);
  watch();
  // Half a ledger does not decode and so does not count as sealed; this wait ends only after the
  // file has been written anew.
  ASSERT_TRUE(waitReal([&] { return sealedLedger() && worktime() && worktime()->totalTime == kOverall; }));
  EXPECT_GT(subagentReads(), 0u) << "the transcripts were read again";
  // The order of the sources follows whichever of the chat and the meta files came first.
  const auto sorted = [](WorktimeLedger ledger) {
    std::sort(ledger.sources.begin(), ledger.sources.end(),
              [](const auto& a, const auto& b) { return a.first < b.first; });
    return ledger;
  };
  // `storedLedger()` has a value here, since `sealedLedger()` has just read the same file.
  EXPECT_EQ(sorted(*storedLedger()), sorted(*decodeWorktimeLedger(good)));
}

}  // namespace
}  // namespace vessa
