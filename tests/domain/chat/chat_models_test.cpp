/*
 * Pins down the chat model: how long text is cut, which tool calls count as running, which shell
 * commands start an agent, how durations and names read, and how blocks and sessions are copied
 * and compared. Many tests are tables whose rows go through one function in a loop, with the row's
 * name or input in the failure message. Two builders feed the copy and equality tests: a tool call
 * with its fields filled in, and a session whose running counts do not match its blocks. Both make
 * a new object on each call, so no test sees another's changes.
 */
#include "domain/chat/chat_models.h"

#include <gtest/gtest.h>

#include <functional>
#include <iterator>
#include <string>
#include <vector>

namespace vessa {
namespace {

using namespace std::chrono_literals;

// One creation time for the blocks built here. It takes part in equality, so blocks meant to be
// equal must be given the same one.
const Instant kCreated = Instant::fromSecondsSinceEpoch(1'780'000'000);

// Passes the new block to setUp while it can still be changed, which is how cases set fields the
// constructor does not take. The status keeps its default unless setUp changes it, and the footer
// cases rely on that default to mean running.
std::shared_ptr<ToolCallBlock> tool(std::string id, ToolKind kind, std::function<void(ToolCallBlock&)> setUp = {}) {
  auto block = std::make_shared<ToolCallBlock>(std::move(id), kCreated, "Bash", kind, "title");
  if (setUp) setUp(*block);
  return block;
}

// Keeps the list order, so comparing ids also checks the order in which blocks are returned.
std::vector<std::string> idsOf(const std::vector<std::shared_ptr<const ToolCallBlock>>& tools) {
  std::vector<std::string> ids;
  for (const auto& t : tools) ids.push_back(t->id);
  return ids;
}

// --- Payload truncation ------------------------------------------------------

struct PayloadCase {
  const char* name;
  std::string text;
  std::string expected;
};

// The limit counts UTF-16 units although the text is UTF-8: "a" is one byte and one unit, "é" two
// bytes and one unit, "😀" four bytes and two units. The marker comes on top of the limit, so a cut
// text can be longer than 200000 units.
TEST(ChatTextPayload, cuts_past_200000_utf16_units_and_marks_the_cut) {
  const std::string marker = "\n\n[Content truncated]";
  const std::string limit(200000, 'a');
  std::string twoByteChars;
  for (int i = 0; i < 200000; ++i) twoByteChars += "é";
  // In the pair cases, 199999 units plus a two-unit emoji make 200001. Cutting at exactly 200000
  // would leave half a surrogate pair, so only 199999 units are kept. With 199998 units before it,
  // the emoji ends on 200000 and stays, even when the text after it is cut.
  const PayloadCase cases[] = {
      {"empty", "", ""},
      {"exactly the limit", limit, limit},
      {"one unit over", limit + "b", limit + marker},
      {"far over", limit + std::string(50000, 'b'), limit + marker},
      // 400000 bytes but only 200000 units: bytes are not what counts.
      {"two-byte characters at the limit", twoByteChars, twoByteChars},
      {"two-byte characters one over", twoByteChars + "é", twoByteChars + marker},
      // The pair would only half fit, so it goes whole.
      {"pair across the limit", std::string(199999, 'a') + "😀", std::string(199999, 'a') + marker},
      {"pair ending at the limit", std::string(199998, 'a') + "😀", std::string(199998, 'a') + "😀"},
      {"pair ending at the limit then more", std::string(199998, 'a') + "😀x",
       std::string(199998, 'a') + "😀" + marker},
  };
  for (const PayloadCase& c : cases) {
    EXPECT_EQ(truncateChatTextPayload(c.text), c.expected) << c.name;
  }
}

// Only the start of the text is looked at: "data:image/" passes with no image type or data after
// it, so a true result does not say that the rest can be decoded.
TEST(ChatTextPayload, inline_image_data_is_recognised_by_its_exact_prefix) {
  EXPECT_TRUE(isInlineImageDataUrl("data:image/png;base64,iVBORw0KGgo="));
  EXPECT_TRUE(isInlineImageDataUrl("data:image/"));
  for (const char* text : {"", "data:image", "data:text/plain;base64,aGk=", "DATA:image/png;base64,x",
                           " data:image/png;base64,x", "see data:image/png;base64,x"}) {
    EXPECT_FALSE(isInlineImageDataUrl(text)) << text;
  }
}

// --- Running footer tools ----------------------------------------------------

struct FooterCase {
  const char* name;
  ChatBlocks blocks;
  std::vector<std::string> background;
  std::vector<std::string> subagents;
};

// The two lists follow different rules. The background list takes calls with isBackground set and
// backgroundDone not set, except shell calls that start an agent, which go to the subagents. A
// call of kind subagent counts by its status, or by backgroundDone when its subtitle is "async".
TEST(RunningFooterTools, lists_running_background_calls_and_subagents_in_block_order) {
  const auto runningBackground = [](ToolCallBlock& b) { b.isBackground = true; };
  const FooterCase cases[] = {
      {"background shell", {tool("b", ToolKind::shell, runningBackground)}, {"b"}, {}},
      {"background finished",
       {tool("b", ToolKind::shell, [](ToolCallBlock& b) {
          b.isBackground = true;
          b.backgroundDone = true;
        })},
       {},
       {}},
      {"background shell that starts an agent counts as a subagent",
       {tool("b", ToolKind::shell, [](ToolCallBlock& b) {
          b.isBackground = true;
          // Has "-p" after "claude", a form that spawnCommandAgent recognises, so this shell call
          // moves from the background list to the subagents.
          b.command = "claude --model opus -p 'review'";
        })},
       {},
       {"b"}},
      {"agent-starting command on a non-shell call stays a background tool",
       {tool("b", ToolKind::other, [](ToolCallBlock& b) {
          // The command would match, but it is only read on shell calls, so this one stays in the
          // background list.
          b.isBackground = true;
          b.command = "codex exec fix";
        })},
       {"b"},
       {}},
      {"running subagent", {tool("s", ToolKind::subagent)}, {}, {"s"}},
      {"finished subagent", {tool("s", ToolKind::subagent, [](ToolCallBlock& b) { b.status = ToolStatus::success; })},
       {}, {}},
      {"finished async subagent still runs",
       {tool("s", ToolKind::subagent, [](ToolCallBlock& b) {
          // For an async subagent, success does not end the work: the block stays listed until
          // backgroundDone is set. The next case adds that flag to the same block and both lists
          // are empty.
          b.status = ToolStatus::success;
          b.subtitle = "async";
        })},
       {},
       {"s"}},
      {"async subagent done",
       {tool("s", ToolKind::subagent, [](ToolCallBlock& b) {
          b.status = ToolStatus::success;
          b.subtitle = "async";
          b.backgroundDone = true;
        })},
       {},
       {}},
      {"async subtitle on a shell call is no subagent",
       {tool("x", ToolKind::shell, [](ToolCallBlock& b) {
          b.status = ToolStatus::success;
          b.subtitle = "async";
        })},
       {},
       {}},
      {"a running tool that is not background is not listed", {tool("x", ToolKind::shell)}, {}, {}},
      {"background subagent is listed on both sides", {tool("s", ToolKind::subagent, runningBackground)}, {"s"},
       {"s"}},
      {"order and other blocks",
       {std::make_shared<UserTextBlock>("u", kCreated, "go"), tool("s1", ToolKind::subagent),
        tool("b1", ToolKind::shell, runningBackground), std::make_shared<ThinkingBlock>("t", kCreated, "hm"),
        tool("b2", ToolKind::webFetch, runningBackground), tool("s2", ToolKind::subagent)},
       {"b1", "b2"},
       {"s1", "s2"}},
      {"no blocks", {}, {}, {}},
  };
  for (const FooterCase& c : cases) {
    const auto [background, subagents] = runningFooterToolBlocks(c.blocks);
    EXPECT_EQ(idsOf(background), c.background) << c.name;
    EXPECT_EQ(idsOf(subagents), c.subagents) << c.name;
    // The counts must agree with the lists for the same blocks, so the expected sizes serve for
    // both. The casts make a pair of signed 64-bit numbers instead of one of size_t.
    const auto counts = countRunningFooterTools(c.blocks);
    EXPECT_EQ(counts, std::make_pair(static_cast<std::int64_t>(c.background.size()),
                                     static_cast<std::int64_t>(c.subagents.size())))
        << c.name;
  }
}

// --- Agent-starting commands ------------------------------------------------

struct SpawnCase {
  std::optional<std::string> command;
  std::optional<AgentKind> agent;
};

// For codex, the name must be followed by whitespace and then "exec" or "e" as a whole word. For
// claude, "-p" or "--print" may come after other options. A bare "codex" or "claude --resume abc"
// gives no agent.
TEST(SpawnCommandAgent, names_the_agent_a_shell_command_starts_non_interactively) {
  // Word edges matter: a slash or space may stand before the name, a hyphen or letter may not, so
  // "/usr/local/bin/codex" matches and "my-codex" does not. Names are case-sensitive. For claude,
  // the search for the flag stops at "|", ";" or "&&": in "claude | grep -p" the flag belongs to
  // grep and does not count.
  const SpawnCase cases[] = {
      {std::nullopt, std::nullopt},
      {"", std::nullopt},
      {"codex exec 'fix the build'", AgentKind::codex},
      {"cd repo && codex e refactor", AgentKind::codex},
      {"/usr/local/bin/codex  exec --json", AgentKind::codex},
      {"codex\nexec", AgentKind::codex},
      {"my-codex exec run", std::nullopt},
      {"mycodex exec run", std::nullopt},
      {"codex execute", std::nullopt},
      {"codex", std::nullopt},
      {"Codex exec", std::nullopt},
      {"claude -p 'summarise'", AgentKind::claude},
      {"claude --model opus --verbose -p hi", AgentKind::claude},
      {"env X=1 claude --print < prompt.txt", AgentKind::claude},
      {"claude | grep -p", std::nullopt},
      {"claude; ls -p", std::nullopt},
      {"claude && x -p", std::nullopt},
      {"claude -pe", std::nullopt},
      {"claude", std::nullopt},
      {"claude --resume abc", std::nullopt},
      {"Claude -p hi", std::nullopt},
      // The codex form is looked for first, wherever it stands.
      {"claude -p x; codex exec y", AgentKind::codex},
  };
  for (const SpawnCase& c : cases) {
    EXPECT_EQ(spawnCommandAgent(c.command), c.agent) << c.command.value_or("<none>");
  }
}

// isAgentDispatch needs both the shell kind and a matching command. The last check repeats the
// command of the first with kind subagent, so the kind alone turns the answer.
TEST(SpawnCommandAgent, only_shell_calls_are_agent_dispatches) {
  const auto withCommand = [](std::string command) {
    // The lambda keeps its own copy of the command, because the parameter is gone by the time the
    // block is set up. A capture by reference would dangle.
    return [command](ToolCallBlock& b) { b.command = command; };
  };
  EXPECT_TRUE(tool("a", ToolKind::shell, withCommand("codex exec go"))->isAgentDispatch());
  EXPECT_FALSE(tool("b", ToolKind::shell, withCommand("ls -la"))->isAgentDispatch());
  EXPECT_FALSE(tool("c", ToolKind::shell)->isAgentDispatch());
  EXPECT_FALSE(tool("d", ToolKind::subagent, withCommand("codex exec go"))->isAgentDispatch());
}

// --- Durations and footers --------------------------------------------------

struct DurationCase {
  ChatDuration duration;
  std::string shortText;
  std::string longText;
};

// Both forms drop fractions instead of rounding, so 59900 ms reads "59s". The short form does not
// turn minutes into hours: 3725 s is "62m 5s" there and "1h 2m" in the long form, which drops the
// 5 s. The long form also drops zero minutes, so one hour is "1h".
TEST(ChatDurationText, short_form_keeps_seconds_and_long_form_drops_them_from_one_minute) {
  const DurationCase cases[] = {
      {0s, "0s", "0s"},
      {42s, "42s", "42s"},
      {59900ms, "59s", "59s"},
      {60s, "1m 0s", "1m"},
      {119s, "1m 59s", "1m"},
      {187s, "3m 7s", "3m"},
      {3725s, "62m 5s", "1h 2m"},
      {4500s, "75m 0s", "1h 15m"},
      {65min, "65m 0s", "1h 5m"},
      {1h, "60m 0s", "1h"},
      {2h + 30s, "120m 30s", "2h"},
      {26h + 1min, "1561m 0s", "26h 1m"},
      {-75s, "-15s", "-1m"},
  };
  for (const DurationCase& c : cases) {
    EXPECT_EQ(formatChatDuration(c.duration), c.shortText) << c.duration.count();
    EXPECT_EQ(formatChatDurationLong(c.duration), c.longText) << c.duration.count();
  }
}

struct FooterTextCase {
  ChatDuration effective;
  // Without a value the footer shows the effective time alone.
  std::optional<ChatDuration> fromStart;
  std::string expected;
};

// Both times are cut to whole seconds before they are compared, and the difference must be at
// least 2. With 10 s effective, 11900 ms becomes 11 and is hidden, while 12 s is shown. A time
// from start below the effective time is hidden too.
TEST(TurnFooterText, shows_the_time_from_start_only_when_it_exceeds_the_effective_time_by_over_a_second) {
  // The last row shows that both parts use the long duration form: 61 s reads "1m", and 2 h 5 min
  // reads "2h 5m".
  const FooterTextCase cases[] = {
      {10s, std::nullopt, "10s effective"},
      {10s, 10s, "10s effective"},
      {10s, 11900ms, "10s effective"},
      {10s, 12s, "12s from start · 10s effective"},
      // 1.1 s apart, but whole seconds are compared: 12 against 10.
      {10900ms, 12s, "12s from start · 10s effective"},
      {10s, 5s, "10s effective"},
      {61s, 2h + 5min, "2h 5m from start · 1m effective"},
  };
  for (const FooterTextCase& c : cases) {
    EXPECT_EQ(turnFooterText(c.effective, c.fromStart), c.expected) << c.expected;
  }
}

// --- Cut-off thoughts ---------------------------------------------------------

TEST(ThoughtTextLooksTruncated, needs_four_units_before_trailing_space_and_an_ellipsis_at_the_end) {
  // Trailing whitespace goes first, including the no-break and the ideographic space. What remains
  // must have at least four UTF-16 units and end in "…" or three dots. "ab…" has three units and
  // fails, "abc…" and "a..." have four and pass. "...   \n\t" is longer as written, but only three
  // units are left after trimming.
  const std::pair<const char*, bool> cases[] = {
      {"", false},
      {"...", false},
      {"…", false},
      {"ab…", false},
      {"a...", true},
      {"abc…", true},
      {"Let me check the config...  \n", true},
      {"Looking at it…\u00A0\u3000", true},
      {"Done.", false},
      {"wait..", false},
      {"I was about to... but then stopped.", false},
      // "😀" is two units: three units are not enough, four are.
      {"😀…", false},
      {"😀a…", true},
      {"...   \n\t", false},
  };
  for (const auto& [text, expected] : cases) {
    EXPECT_EQ(thoughtTextLooksTruncated(text), expected) << text;
  }
}

// --- Copies -------------------------------------------------------------------

std::shared_ptr<ToolCallBlock> fullTool() {
  return tool("toolu_1", ToolKind::fileRead, [](ToolCallBlock& b) {
    b.status = ToolStatus::success;
    b.subtitle = "sub";
    b.command = "cat a.txt";
    b.output = "out";
    b.isTruncated = true;
    b.exitCode = 3;
    b.diffUnified = "@@";
    b.filePath = "/a.txt";
    b.lineStart = 4;
    b.lineEnd = 9;
    b.todos = std::vector<TodoItem>{{"write", "pending"}};
    b.todoStatus = "in_progress";
    // Values go by position: question, header, options, multi-select flag, answer. Swapping the
    // first two members of the struct would still compile and mix up the texts.
    b.questions = std::vector<QuestionItem>{{"Which?", "Pick", {{"A", std::nullopt}}, false, "A"}};
    b.inputSummary = "in";
    b.resultSummary = "res";
    b.duration = 1500ms;
    b.isImage = true;
    b.isBackground = true;
    b.backgroundDone = true;
    b.backgroundOutputFile = "/tmp/out";
    b.agentId = "agent";
    b.agentType = "workflow";
    b.toolUseCount = 7;
    b.tokenCount = 1234;
  });
}

// The pointers must differ while the contents agree: an empty change set still gives a new object
// and not the original.
TEST(ToolCallBlockCopy, without_changes_is_an_equal_new_block) {
  const auto original = fullTool();
  const auto copy = original->copyWith({});
  EXPECT_NE(copy.get(), original.get());
  EXPECT_TRUE(*copy == *original);
}

// A member left out of the change set means keep, so leaving it out cannot clear a field. In turn,
// false, 0 and an empty list are values that get set, not signs of absence.
TEST(ToolCallBlockCopy, changes_what_is_given_and_never_clears_or_touches_the_fixed_fields) {
  const auto original = fullTool();
  // Designated initializers must follow the order in which Changes declares its members, or the
  // call does not compile.
  const auto changed = original->copyWith({.output = "new output", .status = ToolStatus::error, .title = "T"});
  EXPECT_EQ(changed->output, "new output");
  EXPECT_EQ(changed->status, ToolStatus::error);
  EXPECT_EQ(changed->title, "T");
  EXPECT_EQ(changed->command, "cat a.txt");
  EXPECT_EQ(changed->diffUnified, "@@");
  EXPECT_EQ(original->output, "out") << "the original stays as it was";

  // Replaces flags that are true in the original with false, and the exit code 3 with 0. A test
  // for truth instead of presence inside copyWith would keep the old values here.
  const auto everything = original->copyWith({.agentId = "a2", .agentType = "t2", .backgroundDone = false,
                                              .backgroundOutputFile = "/f2", .diffUnified = "d2",
                                              .duration = 2s, .exitCode = 0, .filePath = "/p2",
                                              .inputSummary = "i2", .isBackground = false, .isImage = false,
                                              .isTruncated = false, .kind = ToolKind::shell, .output = "o2",
                                              .questions = std::vector<QuestionItem>{}, .resultSummary = "r2",
                                              .status = ToolStatus::denied, .subtitle = "s2", .title = "t2",
                                              .todos = std::vector<TodoItem>{}, .tokenCount = 1,
                                              .toolName = "Read", .toolUseCount = 2});
  // Starts from a full copy and takes the same changes by hand, so the single comparison below
  // covers the changed fields as well as those that must stay.
  ToolCallBlock expected = *original;
  expected.agentId = "a2";
  expected.agentType = "t2";
  expected.backgroundDone = false;
  expected.backgroundOutputFile = "/f2";
  expected.diffUnified = "d2";
  expected.duration = 2s;
  expected.exitCode = 0;
  expected.filePath = "/p2";
  expected.inputSummary = "i2";
  expected.isBackground = false;
  expected.isImage = false;
  expected.isTruncated = false;
  expected.kind = ToolKind::shell;
  expected.output = "o2";
  expected.questions = std::vector<QuestionItem>{};
  expected.resultSummary = "r2";
  expected.status = ToolStatus::denied;
  expected.subtitle = "s2";
  expected.title = "t2";
  expected.todos = std::vector<TodoItem>{};
  expected.tokenCount = 1;
  expected.toolName = "Read";
  expected.toolUseCount = 2;
  EXPECT_TRUE(*everything == expected);
  EXPECT_EQ(everything->id, "toolu_1");
  EXPECT_EQ(everything->createdAt, kCreated);
  EXPECT_EQ(everything->lineStart, 4);
  EXPECT_EQ(everything->lineEnd, 9);
  EXPECT_EQ(everything->todoStatus, "in_progress");
}

// A block with no other owner is edited directly; otherwise the slot gets a changed copy. Both
// ways must give the same contents and differ only in whether the pointer stays.
TEST(ChangeToolBlock, changes_a_block_in_place_only_while_the_slot_alone_holds_it) {
  // Each call below receives its own copy of this set, so whatever the first call takes out of it
  // is still there for the second.
  const ToolCallBlock::Changes changes{.output = "new output", .status = ToolStatus::error};
  ToolCallBlock expected = *fullTool();
  expected.output = "new output";
  expected.status = ToolStatus::error;

  ChatBlockPtr sole = fullTool();
  // A raw pointer, because a second shared_ptr would count as another owner and lead to the
  // copying branch.
  const ChatBlock* before = sole.get();
  changeToolBlock(sole, ToolCallBlock::Changes(changes));
  EXPECT_EQ(sole.get(), before);
  EXPECT_TRUE(*sole == expected);

  // A list handed out holds the block too: it must keep what it was shown.
  ChatBlockPtr shared = fullTool();
  const ChatBlockPtr seen = shared;
  changeToolBlock(shared, ToolCallBlock::Changes(changes));
  EXPECT_NE(shared.get(), seen.get());
  EXPECT_TRUE(*shared == expected);
  // A new fullTool() stands for the state before the change, which the other owner must still see.
  EXPECT_TRUE(*seen == *fullTool());
}

// Fills the fields around peerOrigin, so a copy that forgets one differs from the expectation made
// by hand. peerOrigin stays unset in the source, which the last check confirms after the copy.
TEST(UserTextBlockCopy, sets_the_sender_and_keeps_everything_else) {
  UserTextBlock prompt("u1", kCreated, "hello");
  prompt.promptId = "p";
  prompt.commandName = "/review";
  prompt.imageCount = 2;
  prompt.imagePaths = {"/a.png", "https://x/b.png"};
  prompt.commandOutput = "ok";
  prompt.commandOutputIsError = true;
  prompt.commandCompleted = true;
  prompt.pending = true;
  const PeerMessageOrigin origin{.from = "/run/peer.sock", .pid = 42, .msgId = "m1"};

  const auto copy = prompt.copyWith(origin);
  EXPECT_EQ(copy->peerOrigin, origin);
  UserTextBlock expected = prompt;
  expected.peerOrigin = origin;
  EXPECT_TRUE(*copy == expected);
  EXPECT_FALSE(prompt.peerOrigin.has_value());
}

// --- Equality -----------------------------------------------------------------

TEST(ChatBlockEquality, every_field_of_a_tool_call_takes_part) {
  const ToolCallBlock base = *fullTool();
  const std::pair<const char*, std::function<void(ToolCallBlock&)>> mutations[] = {
      {"id", [](ToolCallBlock& b) { b.id = "other"; }},
      {"createdAt", [](ToolCallBlock& b) { b.createdAt = std::nullopt; }},
      {"toolName", [](ToolCallBlock& b) { b.toolName = "Edit"; }},
      {"kind", [](ToolCallBlock& b) { b.kind = ToolKind::fileEdit; }},
      {"status", [](ToolCallBlock& b) { b.status = ToolStatus::error; }},
      {"title", [](ToolCallBlock& b) { b.title = "x"; }},
      {"subtitle", [](ToolCallBlock& b) { b.subtitle.reset(); }},
      {"command", [](ToolCallBlock& b) { b.command = "ls"; }},
      {"output", [](ToolCallBlock& b) { b.output = "x"; }},
      {"isTruncated", [](ToolCallBlock& b) { b.isTruncated = false; }},
      {"exitCode", [](ToolCallBlock& b) { b.exitCode = 0; }},
      {"diffUnified", [](ToolCallBlock& b) { b.diffUnified.reset(); }},
      {"filePath", [](ToolCallBlock& b) { b.filePath = "/b"; }},
      {"lineStart", [](ToolCallBlock& b) { b.lineStart = 5; }},
      {"lineEnd", [](ToolCallBlock& b) { b.lineEnd = 10; }},
      {"todos", [](ToolCallBlock& b) { b.todos->front().status = "completed"; }},
      {"todoStatus", [](ToolCallBlock& b) { b.todoStatus = "completed"; }},
      {"questions", [](ToolCallBlock& b) { b.questions->front().answer = "B"; }},
      {"inputSummary", [](ToolCallBlock& b) { b.inputSummary = "x"; }},
      {"resultSummary", [](ToolCallBlock& b) { b.resultSummary = "x"; }},
      {"duration", [](ToolCallBlock& b) { b.duration = 1501ms; }},
      {"isImage", [](ToolCallBlock& b) { b.isImage = false; }},
      {"isBackground", [](ToolCallBlock& b) { b.isBackground = false; }},
      {"backgroundDone", [](ToolCallBlock& b) { b.backgroundDone = false; }},
      {"backgroundOutputFile", [](ToolCallBlock& b) { b.backgroundOutputFile = "/x"; }},
      {"agentId", [](ToolCallBlock& b) { b.agentId = "x"; }},
      {"agentType", [](ToolCallBlock& b) { b.agentType = "x"; }},
      {"toolUseCount", [](ToolCallBlock& b) { b.toolUseCount = 8; }},
      {"tokenCount", [](ToolCallBlock& b) { b.tokenCount = 1235; }},
  };
  for (const auto& [field, mutate] : mutations) {
    // A fresh copy per entry keeps the changes from adding up; otherwise an earlier difference
    // would hide a later field that equality ignores.
    ToolCallBlock changed = base;
    mutate(changed);
    EXPECT_FALSE(changed == base) << field;
  }
}

TEST(ChatBlockEquality, every_field_of_the_other_blocks_takes_part) {
  // Starts from the defaults, so an entry only has to move one field away from them. A default
  // PeerMessageOrigin is enough, because a present but empty value is not equal to a missing one.
  UserTextBlock user("u", kCreated, "t");
  const std::function<void(UserTextBlock&)> userMutations[] = {
      [](UserTextBlock& b) { b.text = "x"; },
      [](UserTextBlock& b) { b.peerOrigin = PeerMessageOrigin{}; },
      [](UserTextBlock& b) { b.promptId = "p"; },
      [](UserTextBlock& b) { b.commandName = "/x"; },
      [](UserTextBlock& b) { b.imageCount = 1; },
      [](UserTextBlock& b) { b.imagePaths = {"/a"}; },
      [](UserTextBlock& b) { b.commandOutput = "o"; },
      [](UserTextBlock& b) { b.commandOutputIsError = true; },
      [](UserTextBlock& b) { b.commandCompleted = true; },
      [](UserTextBlock& b) { b.pending = true; },
  };
  // The entries have no names, so the index in the message is the position in the array, counted
  // from 0.
  for (std::size_t i = 0; i < std::size(userMutations); ++i) {
    UserTextBlock changed = user;
    userMutations[i](changed);
    EXPECT_FALSE(changed == user) << "user mutation " << i;
  }

  AssistantTextBlock reply("a", kCreated, "t");
  const std::function<void(AssistantTextBlock&)> replyMutations[] = {
      [](AssistantTextBlock& b) { b.text = "x"; },
      [](AssistantTextBlock& b) { b.isCommentary = true; },
      [](AssistantTextBlock& b) { b.isNarration = true; },
      [](AssistantTextBlock& b) { b.isLive = true; },
      [](AssistantTextBlock& b) { b.memoryCitation = MemoryCitation{{{"MEMORY.md", 1, 2, "n"}}, {"r"}}; },
  };
  for (std::size_t i = 0; i < std::size(replyMutations); ++i) {
    AssistantTextBlock changed = reply;
    replyMutations[i](changed);
    EXPECT_FALSE(changed == reply) << "reply mutation " << i;
  }

  const ThinkingBlock thought("th", kCreated, "t");
  ThinkingBlock partial = thought;
  partial.isPartial = true;
  EXPECT_FALSE(partial == thought);

  NoticeBlock notice("n", kCreated, NoticeKind::info, "t");
  // The last entry sets compactText to an empty string, which must still differ from a text that
  // is not set.
  const std::function<void(NoticeBlock&)> noticeMutations[] = {
      [](NoticeBlock& b) { b.kind = NoticeKind::warning; },
      [](NoticeBlock& b) { b.text = "x"; },
      [](NoticeBlock& b) { b.unknownError = true; },
      [](NoticeBlock& b) { b.centered = true; },
      [](NoticeBlock& b) { b.compactText = ""; },
  };
  for (std::size_t i = 0; i < std::size(noticeMutations); ++i) {
    NoticeBlock changed = notice;
    noticeMutations[i](changed);
    EXPECT_FALSE(changed == notice) << "notice mutation " << i;
  }

  DividerBlock divider("d", kCreated, DividerKind::rollback, "label");
  const std::function<void(DividerBlock&)> dividerMutations[] = {
      [](DividerBlock& b) { b.kind = DividerKind::compact; },
      [](DividerBlock& b) { b.label.reset(); },
      [](DividerBlock& b) { b.detail = "d"; },
      [](DividerBlock& b) { b.rollbackTurns = 2; },
  };
  for (std::size_t i = 0; i < std::size(dividerMutations); ++i) {
    DividerBlock changed = divider;
    dividerMutations[i](changed);
    EXPECT_FALSE(changed == divider) << "divider mutation " << i;
  }
}

// A divider class of its own, as a parser may derive one.
struct MarkedDivider : DividerBlock {
  using DividerBlock::DividerBlock;
};

// The first three blocks share id, time and text, so only the class can set them apart.
TEST(ChatBlockEquality, blocks_of_different_classes_are_never_equal) {
  const UserTextBlock user("same", kCreated, "text");
  const AssistantTextBlock reply("same", kCreated, "text");
  const ThinkingBlock thought("same", kCreated, "text");
  EXPECT_FALSE(user == reply);
  EXPECT_FALSE(reply == thought);
  EXPECT_TRUE(user == UserTextBlock("same", kCreated, "text"));

  const DividerBlock plain("d", kCreated, DividerKind::compact, "Compacted");
  const MarkedDivider marked("d", kCreated, DividerKind::compact, "Compacted");
  // Both directions are checked. A comparison that only asks whether the other side is a
  // DividerBlock would accept the derived object here.
  EXPECT_FALSE(plain == marked);
  EXPECT_FALSE(marked == plain);
  EXPECT_TRUE(marked == MarkedDivider("d", kCreated, DividerKind::compact, "Compacted"));
  EXPECT_TRUE(TurnBoundaryBlock("b", kCreated) == TurnBoundaryBlock("b", kCreated));
  EXPECT_FALSE(TurnBoundaryBlock("b", kCreated) == TurnBoundaryBlock("b", std::nullopt));
}

// --- Session data copies -----------------------------------------------------

ChatSessionData sessionWithRunningTool() {
  ChatSessionData data;
  data.sessionId = "s1";
  data.title = "Title";
  data.cwd = "/repo";
  data.model = "opus";
  data.modelAt = kCreated;
  data.thinkingLevel = "high";
  data.thinkingLevelAt = kCreated;
  data.usage = ChatUsage{1200};
  data.headOffset = 4096;
  data.windowStart = 2048;
  // Held through a pointer to a const vector, so copies of the session can share it.
  data.worktimeIntervals = std::make_shared<const std::vector<WorktimeInterval>>(
      std::vector<WorktimeInterval>{{kCreated, kCreated + 5s, WorktimeKind::mainline, "turn"}});
  // One running background shell call and no subagent: a true count gives 1 and 0.
  data.blocks = makeChatBlockList({tool("b", ToolKind::shell, [](ToolCallBlock& b) { b.isBackground = true; })});
  // Deliberately stale, so a recount shows.
  data.runningBackgroundCount = 7;
  data.runningSubagentCount = 9;
  return data;
}

// The recount depends on the identity of the list, not on its contents. The stale 7 and 9 survive
// when the same object or no list is given, and become 1 and 0 once another list object arrives.
TEST(ChatSessionDataCopy, recounts_running_tools_only_for_another_block_list_object) {
  const ChatSessionData data = sessionWithRunningTool();

  const ChatSessionData sameList = data.copyWith({.blocks = data.blocks});
  EXPECT_EQ(sameList.blocks, data.blocks);
  EXPECT_EQ(sameList.runningBackgroundCount, 7);
  EXPECT_EQ(sameList.runningSubagentCount, 9);

  const ChatSessionData noList = data.copyWith({.generation = 3});
  EXPECT_EQ(noList.runningBackgroundCount, 7);

  const ChatBlockList equalContents = makeChatBlockList(*data.blocks);
  const ChatSessionData newList = data.copyWith({.blocks = equalContents});
  EXPECT_EQ(newList.blocks, equalContents);
  EXPECT_EQ(newList.runningBackgroundCount, 1);
  EXPECT_EQ(newList.runningSubagentCount, 0);
}

// These two fields use an optional inside an optional. An empty outer one means not passed, a
// filled outer one with nothing inside means clear, and a filled inner one sets the value.
TEST(ChatSessionDataCopy, head_offset_and_window_start_tell_not_passed_from_cleared) {
  const ChatSessionData data = sessionWithRunningTool();

  const ChatSessionData kept = data.copyWith({.hasMore = true});
  EXPECT_EQ(kept.headOffset, 4096);
  EXPECT_EQ(kept.windowStart, 2048);

  // Plain std::nullopt would empty the outer optional and so mean keep. make_optional around an
  // empty optional fills the outer one and leaves the inner one empty.
  const ChatSessionData cleared = data.copyWith({.headOffset = std::make_optional(std::optional<std::int64_t>()),
                                                 .windowStart = std::make_optional(std::optional<std::int64_t>())});
  EXPECT_EQ(cleared.headOffset, std::nullopt);
  EXPECT_EQ(cleared.windowStart, std::nullopt);

  const ChatSessionData moved = data.copyWith({.headOffset = std::optional<std::int64_t>(10)});
  EXPECT_EQ(moved.headOffset, 10);
  EXPECT_EQ(moved.windowStart, 2048);
}

TEST(ChatSessionDataCopy, changes_the_given_fields_and_copies_the_rest) {
  const ChatSessionData data = sessionWithRunningTool();
  // Changing the model or the thinking level leaves modelAt and thinkingLevelAt at the old time,
  // so a caller that wants them to move has to see to it separately.
  const ChatSessionData copy = data.copyWith({.generation = 5, .hasMore = true, .model = "sonnet",
                                              .piFlavor = PiFlavor::omp, .thinkingLevel = "low",
                                              .truncatedHead = true, .verified = true});
  EXPECT_EQ(copy.generation, 5);
  EXPECT_TRUE(copy.hasMore);
  EXPECT_EQ(copy.model, "sonnet");
  EXPECT_EQ(copy.modelAt, kCreated) << "the model's time is not the copy's business";
  EXPECT_EQ(copy.piFlavor, PiFlavor::omp);
  EXPECT_EQ(copy.thinkingLevel, "low");
  EXPECT_EQ(copy.thinkingLevelAt, kCreated);
  EXPECT_TRUE(copy.truncatedHead);
  EXPECT_TRUE(copy.verified);
  EXPECT_EQ(copy.sessionId, "s1");
  EXPECT_EQ(copy.title, "Title");
  EXPECT_EQ(copy.cwd, "/repo");
  EXPECT_EQ(copy.usage, ChatUsage{1200});
  // Compares pointers: the copy shares the interval list with its source instead of duplicating
  // it.
  EXPECT_EQ(copy.worktimeIntervals, data.worktimeIntervals);
  EXPECT_EQ(copy.blocks, data.blocks);

  // Made after the copy above, so it also shows that copyWith left the source as it was.
  const ChatSessionData untouched = data.copyWith({});
  EXPECT_EQ(untouched.model, "opus");
  EXPECT_EQ(untouched.piFlavor, std::nullopt);
  EXPECT_FALSE(untouched.hasMore);
}

// The pointers are compared, so both calls must return the same object and a default session must
// start with it. Its blocks can therefore be read without a null check.
TEST(ChatBlockList, the_empty_list_is_one_shared_object) {
  EXPECT_EQ(emptyChatBlockList(), emptyChatBlockList());
  EXPECT_TRUE(emptyChatBlockList()->empty());
  EXPECT_EQ(ChatSessionData{}.blocks, emptyChatBlockList());
}

// --- Names --------------------------------------------------------------------

TEST(PeerMessageOriginDisplayName, prefers_the_name_then_what_the_channel_knows) {
  // A name wins whatever the channel. Without one, tmux falls back to the sender's agent and
  // socket to the pid, and neither uses the other's value: tmux with only a pid and socket with
  // only an agent both give "another session".
  const std::pair<PeerMessageOrigin, const char*> cases[] = {
      {{.name = "reviewer", .pid = 5, .channel = PeerMessageChannel::socket}, "reviewer"},
      {{.name = "reviewer", .channel = PeerMessageChannel::tmux, .senderAgent = AgentKind::codex}, "reviewer"},
      {{.channel = PeerMessageChannel::tmux, .senderAgent = AgentKind::codex}, "codex"},
      {{.pid = 5, .channel = PeerMessageChannel::tmux}, "another session"},
      {{.pid = 4242, .channel = PeerMessageChannel::socket}, "session 4242"},
      {{.channel = PeerMessageChannel::socket, .senderAgent = AgentKind::claude}, "another session"},
  };
  for (const auto& [origin, expected] : cases) {
    EXPECT_EQ(origin.displayName(), expected);
  }
}

// Checks the names of one enum in both directions and its qualified text, such as
// "ToolKind.shell". The position in names is cast to the enum, so the values must be numbered from
// 0 without gaps and the list must follow that order.
template <class Enum>
void expectNamesRoundTrip(const std::vector<std::string_view>& names, std::string_view enumType,
                          std::optional<Enum> (*byName)(std::string_view)) {
  for (std::size_t i = 0; i < names.size(); ++i) {
    const auto value = static_cast<Enum>(i);
    EXPECT_EQ(enumName(value), names[i]);
    EXPECT_EQ(byName(names[i]), value);
    EXPECT_EQ(enumText(value), std::string(enumType) + "." + std::string(names[i]));
  }
  // Lookup is exact, with no trimming, change of case or other spelling style. An unknown name
  // gives an empty result and not a default such as "other".
  for (std::string_view unknown : {"", "other ", "Running", "file_edit", "CLAUDE"}) {
    EXPECT_EQ(byName(unknown), std::nullopt) << enumType << " " << unknown;
  }
}

// Reordering an enum or renaming a value breaks these lists. A value added at the end is not
// checked until its name is added here too.
TEST(ChatEnumNames, every_value_has_its_stored_name_in_order_and_a_qualified_text) {
  expectNamesRoundTrip<AgentKind>({"claude", "codex", "grok", "pi", "antigravity"}, "AgentKind", agentKindByName);
  expectNamesRoundTrip<PiFlavor>({"pi", "omp"}, "PiFlavor", piFlavorByName);
  expectNamesRoundTrip<ToolKind>({"shell", "fileEdit", "fileRead", "fileSearch", "todo", "subagent", "webSearch",
                                  "webFetch", "plan", "question", "mcp", "skill", "attachment", "wakeup", "other"},
                                 "ToolKind", toolKindByName);
  expectNamesRoundTrip<ToolStatus>({"running", "success", "error", "denied"}, "ToolStatus", toolStatusByName);
  expectNamesRoundTrip<DividerKind>({"compact", "rollback", "dateChange", "modelChange", "hook"}, "DividerKind",
                                    dividerKindByName);
  expectNamesRoundTrip<NoticeKind>({"interrupt", "apiError", "error", "warning", "recap", "info"}, "NoticeKind",
                                   noticeKindByName);
  expectNamesRoundTrip<WorktimeKind>({"mainline", "subagent", "background"}, "WorktimeKind", worktimeKindByName);
  expectNamesRoundTrip<PeerMessageChannel>({"socket", "tmux"}, "PeerMessageChannel", peerMessageChannelByName);
}

TEST(PiFlavorOfPath, reads_the_flavour_from_the_config_directory_in_the_path) {
  // The directory must stand between separators, slashes or backslashes, so ".pix", "my.pi" and a
  // path that begins with ".pi/" do not match. When both directories occur, as in the fourth row,
  // the answer is omp although .pi comes first.
  const std::pair<const char*, std::optional<PiFlavor>> cases[] = {
      {"/home/me/.pi/agent/sessions/a.jsonl", PiFlavor::pi},
      {"/home/me/.omp/agent/sessions/a.jsonl", PiFlavor::omp},
      {R"(C:\Users\me\.omp\sessions\a.jsonl)", PiFlavor::omp},
      {"/home/me/.pi/x/.omp/y.jsonl", PiFlavor::omp},
      {"/home/me/.pix/a.jsonl", std::nullopt},
      {"/home/me/my.pi/a.jsonl", std::nullopt},
      {".pi/a.jsonl", std::nullopt},
      {"", std::nullopt},
  };
  for (const auto& [path, flavor] : cases) {
    EXPECT_EQ(piFlavorOfPath(path), flavor) << path;
  }
}

}  // namespace
}  // namespace vessa
