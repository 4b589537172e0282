/*
 * Follows a prompt typed into one agent's tmux session back to the agent session that typed it.
 * Marker lines of the form path, tab, transcript line are parsed into records, a prompt is matched
 * to a record by text and time, and the match is written onto the chat's user block as its origin.
 * Two smaller steps feed the search: the chat's own session id, and the time from which
 * transcripts matter. The last tests run the generated shell command on a fake host and parse what
 * it prints, so the command and the parser are held to the same marker format.
 */
#include "domain/observation/peer_injection_index.h"

#include <gtest/gtest.h>

#include "core/base/errors.h"
#include "core/text/json.h"
#include "support/host_script_harness.h"
#include "support/temp_dir.h"

namespace vessa {
namespace {

// The tmux session typed into. The parser, the host command and the expected origins all use this
// name, so a sample command has to spell it out exactly to count.
constexpr std::string_view kTarget = "vc-1234abcd";
// The file name without its suffix is the session id that the claude_file_name case expects back.
const std::string kClaudePath = "/home/u/.claude/projects/-w/c0ffee00-0000-4000-8000-000000000001.jsonl";
// The name carries two values that tests read back: the start time 10-00-00 and, after it, the id
// beginning 0a1b2c3d.
const std::string kCodexPath =
    "/home/u/.codex/sessions/2026/03/01/rollout-2026-03-01T10-00-00-0a1b2c3d-0000-4000-8000-00000000abcd.jsonl";

// The parse result is dereferenced without a check, so pass only well-formed literals.
Instant at(std::string_view iso) { return *Instant::parseIso8601(iso); }

// One assistant transcript line holding a single Bash tool call. An empty time stands for a line
// whose timestamp cannot be read.
std::string claudeLine(const std::string& command, std::string_view time, std::string_view session = "sender-a") {
  Json line{
      {"type", "assistant"},
      {"sessionId", session},
      {"cwd", "/work/a"},
      {"timestamp", time},
      {"message",
       {{"content", Json::array({{{"type", "tool_use"}, {"name", "Bash"}, {"input", {{"command", command}}}}})}}}};
  return toJsonText(line);
}

// The tab ends the path and the newline ends the record, so neither may occur raw in the
// arguments. JSON text escapes both inside strings.
std::string found(const std::string& path, const std::string& line) {
  return "###PEERINJ:" + path + "\t" + line + "\n";
}

// The closing marker tells a finished search from one that broke off. Without it the answer is
// nullopt, which callers can tell apart from an index that is complete but empty.
TEST(PeerInjectionIndexParsing, needs_the_final_marker_as_its_last_line) {
  EXPECT_EQ(parsePeerInjectionIndex("", kTarget), std::nullopt);
  // A whole, usable record does not make up for the absent marker.
  EXPECT_EQ(parsePeerInjectionIndex(found(kClaudePath, claudeLine("tmux send-keys -t vc-1234abcd hi", "")), kTarget),
            std::nullopt);
  // The marker has to be the last line; text after it voids the output.
  EXPECT_EQ(parsePeerInjectionIndex("###PEERINJ_OK\nmore\n", kTarget), std::nullopt);
  // A carriage return before the newline is tolerated, and no records at all is a valid result.
  EXPECT_EQ(parsePeerInjectionIndex("###PEERINJ_OK\r\n", kTarget), PeerInjectionIndex{});
}

// Four sends to the target on three lines fold into one record, because sender and text agree. The
// pane suffix :0.1 is ignored for the comparison, and the send to the session named other leaves
// no trace.
TEST(PeerInjectionIndexParsing, one_record_per_sender_and_text_with_its_earliest_time_and_latest_path) {
  const std::string later = "/home/u/.claude/projects/-w/later.jsonl";
  const std::string output =
      found(kClaudePath, claudeLine("tmux send-keys -t vc-1234abcd:0.1 'review it' Enter; "
                                    "tmux send-keys -t vc-1234abcd 'review it' Enter; tmux send-keys -t other 'x'",
                                    "2026-03-01T10:00:05Z")) +
      found(later, claudeLine("tmux send-keys -t vc-1234abcd 'review it' Enter", "2026-03-01T10:00:01Z")) +
      found(later, claudeLine("tmux send-keys -t vc-1234abcd 'review it' Enter", "2026-03-01T10:09:00Z")) +
      "###PEERINJ_OK\n";
  const auto index = parsePeerInjectionIndex(output, kTarget);
  ASSERT_TRUE(index);
  ASSERT_EQ(index->records.size(), 1u);
  // The time is 10:00:01 from the second line, although 10:00:05 was read first. The path is
  // later.jsonl, which replaced the path of the first line.
  EXPECT_EQ(index->records[0], (PeerInjectionRecord{.sessionId = "sender-a",
                                                    .agent = AgentKind::claude,
                                                    .cwd = "/work/a",
                                                    .transcriptPath = later,
                                                    .timestamp = at("2026-03-01T10:00:01Z"),
                                                    .tmuxName = std::string(kTarget),
                                                    .text = "review it"}));
}

TEST(PeerInjectionIndexParsing, reads_every_codex_tool_call_form) {
  // The arguments are JSON text inside JSON, so they need a second parse. The command is an
  // argument list there, and the script is its third element.
  const Json functionCall{
      {"timestamp", "2026-03-01T10:00:00Z"},
      {"payload",
       {{"type", "function_call"},
        {"thread_id", "thread-1"},
        {"arguments", toJsonText({{"cmd", {"bash", "-lc", "tmux send-keys -t vc-1234abcd 'from args' Enter"}}})}}}};
  // The input is program source rather than JSON. Each of its two exec calls yields a record, one
  // with the key cmd in single quotes and one with command in double quotes, after their backslash
  // escapes are undone.
  const Json customTool{{"payload",
                         {{"type", "custom_tool_call"},
                          {"cwd", "file:///work/b"},
                          {"input",
                           "exec({ cmd: 'tmux send-keys -t vc-1234abcd \\'single\\' Enter' }); "
                           "exec({command: \"tmux send-keys -t vc-1234abcd \\\"double\\\" Enter\"})"}}}};
  // No text is typed directly here: it is put in buffer m and pasted from there, so the extractor
  // has to connect the two commands to arrive at "item".
  const Json commandExecution{
      {"payload",
       {{"type", "event"},
        {"item",
         {{"type", "CommandExecution"},
          {"cwd", "/work/c"},
          {"command", "tmux set-buffer -b m item && tmux paste-buffer -b m -t vc-1234abcd"}}}}}};
  // Three lines give four records, since the middle one contains two sends. Records keep the order
  // of the output, which the index checks below rely on.
  const std::string output = found(kCodexPath, toJsonText(functionCall)) + found(kCodexPath, toJsonText(customTool)) +
                             found(kCodexPath, toJsonText(commandExecution)) + "###PEERINJ_OK\n";
  const auto index = parsePeerInjectionIndex(output, kTarget);
  ASSERT_TRUE(index);
  ASSERT_EQ(index->records.size(), 4u);
  // A thread_id in the payload takes precedence over the id in the rollout's file name.
  EXPECT_EQ(index->records[0].sessionId, "thread-1");
  EXPECT_EQ(index->records[0].text, "from args");
  EXPECT_EQ(index->records[0].agent, AgentKind::codex);
  EXPECT_EQ(index->records[1].sessionId, "0a1b2c3d-0000-4000-8000-00000000abcd") << "taken from the rollout name";
  EXPECT_EQ(index->records[1].text, "single");
  EXPECT_EQ(index->records[1].cwd, "/work/b");
  EXPECT_EQ(index->records[2].text, "double");
  EXPECT_EQ(index->records[3].text, "item");
  EXPECT_EQ(index->records[3].cwd, "/work/c");
}

// One unusable line must not cost the others. The bad ones are JSON cut in half, a path outside
// the agents' transcript folders, a session id that is a number, and a text that depends on a
// shell variable.
TEST(PeerInjectionIndexParsing, a_bad_line_is_skipped_and_the_others_read) {
  const std::string good = claudeLine("tmux send-keys -t vc-1234abcd 'ok' Enter", "2026-03-01T10:00:00Z");
  const std::string output = found(kClaudePath, good.substr(0, good.size() / 2)) +
                             found("/home/u/elsewhere/x.jsonl", good) +
                             found(kClaudePath, R"({"type":"assistant","sessionId":7,"message":{"content":[]}})") +
                             found(kClaudePath, claudeLine("tmux send-keys -t vc-1234abcd \"$MSG\"", "")) +
                             found(kClaudePath, good) + "###PEERINJ_OK\n";
  const auto index = parsePeerInjectionIndex(output, kTarget);
  ASSERT_TRUE(index);
  ASSERT_EQ(index->records.size(), 1u);
  EXPECT_EQ(index->records[0].text, "ok");
}

// Sender, text and time are what matching depends on; the other fields are fixed so that the apply
// test can check that they are carried over.
PeerInjectionRecord record(std::string sender, std::string text, std::optional<Instant> time) {
  return {.sessionId = std::move(sender),
          .agent = AgentKind::codex,
          .cwd = "/w",
          .transcriptPath = kCodexPath,
          .timestamp = time,
          .tmuxName = std::string(kTarget),
          .text = std::move(text)};
}

// One prompt and the session id it should be traced to.
struct MatchCase {
  const char* name;
  // Empty for a prompt whose time is unknown.
  std::optional<Instant> promptAt;
  std::string promptText;
  // Empty when no record may match.
  std::optional<std::string> sender;
};

// GoogleTest finds this by argument-dependent lookup, so it has to stay in the namespace of
// MatchCase. A failure then shows the case name instead of raw bytes.
void PrintTo(const MatchCase& value, std::ostream* out) { *out << value.name; }

class PeerInjectionMatching : public ::testing::TestWithParam<MatchCase> {};

// The first two records differ in whitespace but share their words, so both compete for the same
// prompt. The last two share a text as well, one of them without a time.
TEST_P(PeerInjectionMatching, finds_the_sender) {
  const PeerInjectionIndex index{{record("near", "please  review\nthe diff", at("2026-03-01T10:00:00Z")),
                                  record("far", "please review the diff", at("2026-03-01T09:55:00Z")),
                                  record("late", "only late", at("2026-03-01T10:00:00Z")),
                                  record("untimed", "only late", std::nullopt)}};
  const auto origin = matchPeerInjection(index, GetParam().promptAt, GetParam().promptText);
  // The sender id is unwrapped only when there is an origin, so a failed match compares as nullopt
  // instead of dereferencing nothing.
  EXPECT_EQ(origin ? std::optional(*origin->senderSessionId) : std::nullopt, GetParam().sender);
}

// A prompt may come up to about ten minutes after the send, or about half a minute before it to
// allow for clock differences: 599 s and -29 s match, 601 s and -31 s do not. At 09:55:20 the
// record far is 20 s old while near lies 280 s ahead, so far wins. The record without a time does
// not rescue a timed prompt that is out of range. An untimed prompt takes the newest record, near
// at 10:00:00. Part of a text is no match, and a blank prompt matches nothing.
INSTANTIATE_TEST_SUITE_P(
    Prompts, PeerInjectionMatching,
    ::testing::Values(MatchCase{"closest_in_time", at("2026-03-01T10:00:10Z"), " please review the diff ", "near"},
                      MatchCase{"closest_earlier", at("2026-03-01T09:55:20Z"), "please review the diff", "far"},
                      MatchCase{"599_s_after", at("2026-03-01T10:09:59Z"), "please review the diff", "near"},
                      MatchCase{"601_s_after", at("2026-03-01T10:10:01Z"), "only late", std::nullopt},
                      MatchCase{"29_s_before", at("2026-03-01T09:59:31Z"), "only late", "late"},
                      MatchCase{"31_s_before", at("2026-03-01T09:59:29Z"), "only late", std::nullopt},
                      MatchCase{"untimed_prompt_takes_the_latest", std::nullopt, "please review the diff", "near"},
                      MatchCase{"other_text", at("2026-03-01T10:00:00Z"), "please review", std::nullopt},
                      MatchCase{"blank_prompt", std::nullopt, " \n", std::nullopt}));

// Blocks are shared between chat versions, so a changed block means a new object and an unchanged
// chat has to come back as the same pointer.
TEST(PeerInjectionApply, marks_plain_delivered_prompts_and_keeps_the_object_otherwise) {
  const PeerInjectionIndex index{{record("sender", "run the tests", at("2026-03-01T10:00:00Z"))}};
  // Each prompt has the record's text and comes three seconds after the send, so it would match.
  // Whatever keeps a block unmarked is therefore its flags or an origin it already has.
  const auto prompt = [](std::string id, bool pending, std::optional<std::string> command) {
    auto block = std::make_shared<UserTextBlock>(std::move(id), at("2026-03-01T10:00:03Z"), "run the tests");
    block->pending = pending;
    block->commandName = std::move(command);
    return block;
  };
  // An origin that is already set is kept, even though the index could supply another.
  auto marked = prompt("marked", false, std::nullopt);
  marked->peerOrigin = PeerMessageOrigin{.from = "socket:x"};
  ChatSessionData data;
  data.blocks = makeChatBlockList({marked, prompt("pending", true, std::nullopt), prompt("command", false, "/run")});
  const auto unchanged = std::make_shared<const ChatSessionData>(data);
  // Comparing shared pointers checks identity: none of the three blocks qualifies, so no new chat
  // object is made.
  EXPECT_EQ(applyPeerInjections(unchanged, index), unchanged);
  EXPECT_EQ(applyPeerInjections(unchanged, PeerInjectionIndex{}), unchanged);

  // The block list is copied before the fourth prompt is added, which leaves the list held by the
  // earlier snapshot as it was.
  ChatBlocks blocks = *data.blocks;
  blocks.push_back(prompt("plain", false, std::nullopt));
  data.blocks = makeChatBlockList(std::move(blocks));
  const auto applied = applyPeerInjections(std::make_shared<const ChatSessionData>(data), index);
  ASSERT_EQ(applied->blocks->size(), 4u);
  // The three ineligible blocks stay the very same objects next to the one that is replaced.
  for (std::size_t i = 0; i < 3; ++i) EXPECT_EQ(applied->blocks->at(i), data.blocks->at(i));
  const auto* plain = applied->blocks->back()->as<UserTextBlock>();
  ASSERT_TRUE(plain && plain->peerOrigin);
  // The label joins "tmux:" and the target's name, while session id, agent and working directory
  // come from the matching record.
  EXPECT_EQ(*plain->peerOrigin, (PeerMessageOrigin{.from = "tmux:vc-1234abcd",
                                                   .channel = PeerMessageChannel::tmux,
                                                   .senderSessionId = "sender",
                                                   .senderAgent = AgentKind::codex,
                                                   .senderCwd = "/w"}));
}

// A chat's own id and path, with the id that should result. An empty sessionId means the chat does
// not know its id, and an empty expected means no id can be found.
struct SessionIdCase {
  const char* name;
  AgentKind agent;
  std::string sessionId;
  std::string path;
  std::optional<std::string> expected;
};

class PeerInjectionSessionIdTest : public ::testing::TestWithParam<SessionIdCase> {};

// The path is consulted only when the chat has no id of its own.
TEST_P(PeerInjectionSessionIdTest, takes_the_chats_id_else_the_one_its_path_names) {
  ChatSessionData chat;
  chat.sessionId = GetParam().sessionId;
  EXPECT_EQ(peerInjectionSessionId(chat, {GetParam().agent, GetParam().path, "h"}), GetParam().expected);
}

INSTANTIATE_TEST_SUITE_P(
    Agents, PeerInjectionSessionIdTest,
    ::testing::Values(
        SessionIdCase{"own_id", AgentKind::grok, "grok-1", "/g/chat_history.jsonl", "grok-1"},
        SessionIdCase{"claude_file_name", AgentKind::claude, "", kClaudePath, "c0ffee00-0000-4000-8000-000000000001"},
        SessionIdCase{"claude_name_without_suffix", AgentKind::claude, "", "/p/-w/plain", "plain"},
        SessionIdCase{"claude_empty_name", AgentKind::claude, "", "/p/-w/.jsonl", std::nullopt},
        SessionIdCase{"codex_rollout", AgentKind::codex, "", kCodexPath, "0a1b2c3d-0000-4000-8000-00000000abcd"},
        SessionIdCase{"codex_other_file", AgentKind::codex, "", "/c/notes.jsonl", std::nullopt},
        SessionIdCase{"antigravity_brain", AgentKind::antigravity, "", "/h/.gemini/antigravity/brain/conv-9/t.md",
                      "conv-9"},
        SessionIdCase{"grok_without_id", AgentKind::grok, "", "/g/chat_history.jsonl", std::nullopt},
        SessionIdCase{"pi_without_id", AgentKind::pi, "", "/p/s.jsonl", std::nullopt}),
    [](const auto& info) { return std::string(info.param.name); });

// The bound lets the search pass over transcripts too old to matter. It is given only when the
// start of the chat is known; otherwise the result is nullopt and the search has no bound.
TEST(PeerInjectionSince, an_hour_before_the_rollout_start_or_the_first_block_of_a_whole_chat) {
  const auto timed = [](std::optional<Instant> time) { return std::make_shared<UserTextBlock>("b", time, "x"); };
  ChatSessionData chat;
  // Offset zero says that the loaded blocks begin at the head of the file.
  chat.headOffset = 0;
  // Times are out of order and one is absent, so the earliest has to be searched for: 10:00:00 is
  // the last block, and an hour less gives 09:00:00.
  chat.blocks = makeChatBlockList(
      {timed(at("2026-03-01T10:05:00Z")), timed(std::nullopt), timed(at("2026-03-01T10:00:00Z"))});
  const ChatSessionKey claude{AgentKind::claude, kClaudePath, "h"};
  EXPECT_EQ(peerInjectionSince(chat, claude), at("2026-03-01T09:00:00Z"));
  // The time in a rollout name has no zone, so the expected value is parsed from text without one
  // too and the test holds in any time zone.
  EXPECT_EQ(peerInjectionSince(chat, {AgentKind::codex, kCodexPath, "h"}),
            *Instant::parseIso8601("2026-03-01T10:00:00") - std::chrono::hours(1))
      << "a rollout's own start, whatever the chat shows";

  // A cut head, a head offset of 4096 and an unknown offset each mean that earlier blocks may
  // exist, so the first visible time proves nothing.
  ChatSessionData truncated = chat;
  truncated.truncatedHead = true;
  EXPECT_EQ(peerInjectionSince(truncated, claude), std::nullopt);
  ChatSessionData later = chat;
  later.headOffset = 4096;
  EXPECT_EQ(peerInjectionSince(later, claude), std::nullopt);
  ChatSessionData unanchored = chat;
  unanchored.headOffset.reset();
  EXPECT_EQ(peerInjectionSince(unanchored, claude), std::nullopt);
  // A whole chat without a single timed block gives no bound either.
  chat.blocks = makeChatBlockList({timed(std::nullopt)});
  EXPECT_EQ(peerInjectionSince(chat, claude), std::nullopt);
}

// The name becomes part of shell text, so anything but a plain name is refused before a command is
// built. A colon or dot would address a window or pane, and quotes or spaces would change the
// command itself.
TEST(PeerInjectionIndexCommand, refuses_a_target_that_is_no_plain_name) {
  for (const char* name : {"", "vc-1:0", "a.b", "x'; rm -rf ~", "a b"}) {
    EXPECT_THROW(peerInjectionIndexCommand(std::nullopt, name), ArgumentError) << name;
  }
}

class PeerInjectionIndexProbe : public ::testing::TestWithParam<test::HostShell> {};

// File ages are set against the real clock because the search bound is too, while the times inside
// the lines are fixed and do not decide which files are read.
TEST_P(PeerInjectionIndexProbe, finds_recent_lines_typing_into_the_target_on_a_host) {
  test::TempDir root;
  std::vector<std::string> tools = test::defaultHostTools();
  // Added to the default tools for the sake of the search command.
  tools.push_back("mktemp");
  test::FakeAgentHost host(root.path(), tools);
  const long long now = static_cast<long long>(std::time(nullptr));
  const std::string send = claudeLine("tmux send-keys -t vc-1234abcd 'hello peer' Enter", "2026-03-01T10:00:00Z");
  // The third line types into vc-1234abcdef, which merely begins with the target's name and must
  // not count.
  host.writeFile(".claude/projects/-w/c0ffee00-0000-4000-8000-000000000001.jsonl",
                 "{\"type\":\"user\"}\n" + send + "\n" +
                     claudeLine("tmux send-keys -t vc-1234abcdef 'longer name' Enter", "2026-03-01T10:00:00Z") + "\n",
                 now);
  // Changed three hours ago, so the one-hour bound leaves it out; the unbounded run at the end
  // finds it.
  host.writeFile(".claude/projects/-w/old.jsonl",
                 claudeLine("tmux send-keys -t vc-1234abcd 'old news' Enter", "2026-02-01T10:00:00Z", "old") + "\n",
                 now - 3 * 3600);
  // The leading = is tmux's way to ask for an exact session name and is not part of it. The
  // payload has no thread id, so the session id has to come from the file name.
  const Json rollout{{"timestamp", "2026-03-01T10:00:01Z"},
                     {"payload",
                      {{"type", "function_call"},
                       {"arguments", toJsonText({{"command", "tmux send-keys -t=vc-1234abcd 'from codex'"}})}}}};
  host.writeFile(".codex/sessions/2026/03/01/rollout-2026-03-01T10-00-00-0a1b2c3d-0000-4000-8000-00000000abcd.jsonl",
                 toJsonText(rollout) + "\n", now);
  // A rollout name outside .codex/sessions adds no record.
  host.writeFile(".codex/notes/rollout-x.jsonl", send + "\n", now);

  const auto since = Instant::fromSecondsSinceEpoch(now - 3600, true);
  const auto result = host.run(GetParam(), peerInjectionIndexCommand(since, kTarget));
  EXPECT_EQ(result.exitCode, 0);
  const auto index = parsePeerInjectionIndex(result.output, kTarget);
  // The raw output is printed on failure, as a missing final marker cannot be understood without
  // it.
  ASSERT_TRUE(index) << result.output;
  ASSERT_EQ(index->records.size(), 2u) << result.output;
  // Claude's record comes before Codex's in the output.
  EXPECT_EQ(index->records[0].text + "|" + index->records[1].text, "hello peer|from codex");
  EXPECT_EQ(index->records[0].transcriptPath,
            (host.home() / ".claude/projects/-w/c0ffee00-0000-4000-8000-000000000001.jsonl").string());
  EXPECT_EQ(index->records[1].sessionId, "0a1b2c3d-0000-4000-8000-00000000abcd");

  const auto everything =
      parsePeerInjectionIndex(host.run(GetParam(), peerInjectionIndexCommand(std::nullopt, kTarget)).output, kTarget);
  ASSERT_TRUE(everything);
  EXPECT_EQ(everything->records.size(), 3u) << "without a start bound old transcripts count too";
}

// Missing transcript folders are no error: the command still ends with its marker, so the result
// is an empty index and not nullopt.
TEST_P(PeerInjectionIndexProbe, a_host_without_transcripts_answers_an_empty_index) {
  test::TempDir root;
  std::vector<std::string> tools = test::defaultHostTools();
  tools.push_back("mktemp");
  test::FakeAgentHost host(root.path(), tools);
  EXPECT_EQ(
      parsePeerInjectionIndex(host.run(GetParam(), peerInjectionIndexCommand(std::nullopt, kTarget)).output, kTarget),
      PeerInjectionIndex{});
}

// The command has to work in a plain POSIX shell, hence dash and bash in its POSIX mode.
INSTANTIATE_TEST_SUITE_P(Shells, PeerInjectionIndexProbe,
                         ::testing::Values(test::HostShell::dash, test::HostShell::bashPosix));

}  // namespace
}  // namespace vessa
