/*
 * Builds small JSONL transcripts in memory, runs them through parseClaudeTranscript and compares
 * the outcome with expected text. The JSON builders put together single entries, parse joins them
 * into one transcript, and describe turns the resulting blocks into short strings, so a test
 * states its expectation as an ordered list. Facts that do not live in blocks, such as open turn
 * times, worktime intervals, the model receipt and the thinking level, are read from the
 * ChatSessionData directly. One test skips the transcript and calls extractCrossSessionMessage
 * with a text and an origin object, and the last one parses a fixture file. The builders paste
 * their arguments into JSON without escaping, so callers must pass text that is already valid at
 * that place.
 */
#include <fstream>
#include <sstream>
#include <string>
#include <string_view>
#include <vector>

#include <gtest/gtest.h>
#include <simdjson.h>

#include "domain/chat/claude/claude_transcript_parser.h"
#include "domain/chat/claude/claude_transcript_parser_state.h"
#include "test_paths.h"

namespace vessa {
namespace {

// Expected instants use the same fixed day that the entry builders write, so a clock such as
// "10:00:05" here equals the time of an entry built with that clock. The clock has to be a full
// HH:MM:SS, because the parse result is dereferenced without a check. The conversion to local is
// part of the expectation.
Instant at(std::string_view clock) {
  return Instant::parseIso8601("2026-02-10T" + std::string(clock) + "Z")->toLocal();
}

// Inner quotes stay as they are: a notice text ending in "done" with its own quotes is described
// with two quotes in a row at the end.
std::string inQuotes(std::string_view text) { return "\"" + std::string(text) + "\""; }

// One line per block with the fields these entries decide, so a failure
// shows the whole list.
std::string describe(const ChatBlock& block) {
  // The suffixes are appended in a fixed order, and expected strings must follow it: prompt, cmd,
  // images, paths, done, out, stderr, pending, peer. A flag that is off adds nothing, so an
  // expected line without " pending" also asserts that the block is not pending.
  std::string line;
  if (const auto* user = block.as<UserTextBlock>()) {
    line = "user " + user->id + " " + inQuotes(user->text);
    if (user->promptId) line += " prompt=" + *user->promptId;
    if (user->commandName) line += " cmd=" + *user->commandName;
    if (user->imageCount > 0) line += " images=" + std::to_string(user->imageCount);
    // Paths are printed independently of the image count, because a prompt without image items can
    // still gain paths from later meta entries. Such a block shows paths= but no images=.
    if (!user->imagePaths.empty()) {
      line += " paths=";
      for (std::size_t i = 0; i < user->imagePaths.size(); ++i) line += (i ? "," : "") + user->imagePaths[i];
    }
    if (user->commandCompleted) line += " done";
    // Tests whether the optional is set, not whether it is empty. An output kept as an empty
    // string would print out="", so a bare " done" proves that the command completed with no
    // output stored.
    if (user->commandOutput) line += " out=" + inQuotes(*user->commandOutput);
    if (user->commandOutputIsError) line += " stderr";
    if (user->pending) line += " pending";
    // Only the sender is shown. Name, pid, mode and message id of a peer origin are compared as
    // whole objects in the CrossSessionMessage test.
    if (user->peerOrigin) line += " peer=" + user->peerOrigin->from;
  } else if (const auto* notice = block.as<NoticeBlock>()) {
    line = "notice " + std::string(enumName(notice->kind)) + " " + notice->id + " " + inQuotes(notice->text);
    if (notice->centered) line += " centered";
    if (notice->unknownError) line += " unknown";
  } else if (const auto* divider = block.as<DividerBlock>()) {
    // A missing label is printed as "-", so it can be told apart from an empty one. The compaction
    // test uses the same fallback when it reads the label.
    line = "divider " + std::string(enumName(divider->kind)) + " " + divider->id + " " +
           inQuotes(divider->label.value_or("-"));
    if (divider->detail) line += " detail=" + inQuotes(*divider->detail);
  } else if (const auto* text = block.as<AssistantTextBlock>()) {
    line = "assistant " + text->id + " " + inQuotes(text->text);
    if (text->isCommentary) line += " commentary";
  } else if (block.is<TurnBoundaryBlock>()) {
    line = "boundary " + block.id;
  } else {
    // Block kinds without a branch of their own still show their id, so their place in the list is
    // checked. A tool use appears this way, as "other toolu_1".
    line = "other " + block.id;
  }
  return line;
}

// Appends whole byte sequences, so a multi-byte UTF-8 character is repeated intact and times
// counts copies, not bytes.
std::string repeat(std::string_view text, std::size_t times) {
  std::string out;
  for (std::size_t i = 0; i < times; ++i) out += text;
  return out;
}

// Keeps the order of the blocks, so comparing the result with an expected vector checks order and
// count as well as content. Both the block list and its elements are dereferenced, so neither may
// be null.
std::vector<std::string> describe(const ChatSessionData& data) {
  std::vector<std::string> lines;
  for (const auto& block : *data.blocks) lines.push_back(describe(*block));
  return lines;
}

// Ends every line with a newline, the last one included. An empty string in the vector becomes a
// blank line that still counts when the parser numbers lines, which the case expecting the id L3
// relies on.
ChatSessionData parse(const std::vector<std::string>& lines) {
  std::string text;
  for (const auto& line : lines) text += line + "\n";
  return parseClaudeTranscript(text, false);
}

// A user entry; `content` is JSON, `extra` more members of the entry.
std::string user(std::string_view uuid, std::string_view content, std::string_view extra = "",
                 std::string_view clock = "10:00:00") {
  std::string line = R"({"type":"user",)";
  // An empty uuid leaves the member out altogether instead of writing an empty string, which makes
  // the parser fall back to an id made from the line number.
  if (!uuid.empty()) line += R"("uuid":")" + std::string(uuid) + R"(",)";
  line += R"("timestamp":"2026-02-10T)" + std::string(clock) + R"(Z","message":{"role":"user","content":)" +
          std::string(content) + "}";
  // The message object is already closed here, so extra lands on the entry itself, next to "type"
  // and "message". That is where isMeta, promptId, origin and toolUseResult are expected in these
  // tests.
  if (!extra.empty()) line += "," + std::string(extra);
  return line + "}";
}

// The message id is "msg-" plus the uuid, and the resulting block carries the message id: uuid a1
// is described as "assistant msg-a1". With the default stop reason the reply ends its turn.
// Passing "tool_use" leaves the turn open and makes the text commentary, unless something later
// turns it into the reply.
std::string assistant(std::string_view uuid, std::string_view text, std::string_view clock,
                      std::string_view stopReason = "end_turn") {
  return R"({"type":"assistant","uuid":")" + std::string(uuid) + R"(","timestamp":"2026-02-10T)" +
         std::string(clock) + R"(Z","message":{"id":"msg-)" + std::string(uuid) +
         R"(","role":"assistant","stop_reason":")" + std::string(stopReason) +
         R"(","content":[{"type":"text","text":")" + std::string(text) + R"("}]}})";
}

// The prompt is pasted as JSON, so it may be a quoted string or a list of content items. Unlike in
// user(), extra goes inside the attachment object and not on the entry, so an origin passed here
// belongs to the attachment.
std::string queued(std::string_view uuid, std::string_view prompt, std::string_view commandMode = "prompt",
                   std::string_view extra = "", std::string_view clock = "10:00:00") {
  std::string line = R"({"type":"attachment","uuid":")" + std::string(uuid) + R"(","timestamp":"2026-02-10T)" +
                     std::string(clock) + R"(Z","attachment":{"type":"queued_command","commandMode":")" +
                     std::string(commandMode) + R"(","prompt":)" + std::string(prompt);
  if (!extra.empty()) line += "," + std::string(extra);
  return line + "}}";
}

// Produces the kind of meta entry that hands an image path to the prompt before it. It has to be a
// list with a text item and carry isMeta. The entry also leaves a boundary block with its own
// uuid.
std::string metaImage(std::string_view uuid, std::string_view path) {
  return user(uuid, R"([{"type":"text","text":"[Image: source: )" + std::string(path) + R"(]"}])",
              R"("isMeta":true)");
}

// An image item whose data is a blob reference and not a location. It raises the image count of a
// prompt but supplies no path, so its slot stays open for a later meta entry to fill.
constexpr std::string_view kBlobImage =
    R"({"type":"image","source":{"type":"base64","media_type":"image/png","data":"blob:sha256:)"
    R"(0123456789abcdef0123456789abcdef0123456789abcdef0123456789abcdef"}})";

// lines are raw transcript lines in file order, and blocks are the expected results of describe in
// the same order. An empty blocks list means that the transcript must show nothing.
struct EntryCase {
  std::string name;
  std::vector<std::string> lines;
  std::vector<std::string> blocks;
};

// Three patterns recur in the expected ids. Task notifications and stop hook feedback give two
// blocks, a boundary with the suffix "-b" and then the visible block with the plain id, so the two
// never share an id. Meta text, system reminders and command caveats give only a boundary, under
// the plain id. A tool result that ends the turn gives a notice with the suffix "-end".
TEST(ClaudeUserEntries, each_kind_of_user_entry_gives_its_blocks) {
  // For the cut to 300 units, the emoji takes two UTF-16 units, so 160 copies make 320 units and
  // 150 copies remain. For the entry without uuid, the blank line and the unparsable line count as
  // 1 and 2, so the notification gets L3. In the case with a URL image and a blob image the count
  // is 2 but only the URL yields a path.
  const std::vector<EntryCase> cases = {
      {"string prompt", {user("u1", R"("Fix the build")", R"("promptId":"p-1")")},
       {R"(user u1 "Fix the build" prompt=p-1)"}},
      {"list prompt joins non-empty texts, other values skipped",
       {user("u1", R"([{"type":"text","text":"first"},7,{"type":"text","text":""},{"type":"text","text":"second"}])")},
       {"user u1 \"first\nsecond\""}},
      {"text after a tool result that is not first is a prompt",
       {user("u1", R"([{"type":"text","text":"hi"},{"type":"tool_result","tool_use_id":"t9","content":"x"}])")},
       {R"(user u1 "hi")"}},
      {"image with a URL and one without a source",
       {user("u1", R"([{"type":"text","text":"look"},)"
                   R"({"type":"image","source":{"type":"url","url":"https://x.test/a.png"}},)" +
                       std::string(kBlobImage) + "]")},
       {R"(user u1 "look" images=2 paths=https://x.test/a.png)"}},
      {"image-only prompt", {user("u1", "[" + std::string(kBlobImage) + "]")}, {R"(user u1 "" images=1)"}},
      {"blank prompt", {user("u1", R"(" \n ")")}, {}},
      {"no message", {R"({"type":"user","uuid":"u1","timestamp":"2026-02-10T10:00:00Z"})"}, {}},
      {"content of another type", {user("u1", "42")}, {}},
      {"tool result that does not end the turn",
       {user("u1", R"([{"type":"tool_result","tool_use_id":"unknown","content":"ok"}])")}, {}},
      {"tool result that ends the turn",
       {user("u1", R"([{"type":"tool_result","tool_use_id":"unknown","content":"ok"}])", R"("toolEndsTurn":true)")},
       {R"(notice info u1-end "Completed")"}},
      {"command with arguments",
       {user("u1", R"("<command-name>/model</command-name>\n<command-message>model</command-message>\n)"
                   R"(<command-args> opus </command-args>")")},
       {R"(user u1 "opus" cmd=/model)"}},
      {"command without arguments",
       {user("u1", R"("<command-name>/mcp</command-name>\n            <command-message>mcp</command-message>)"
                   R"(\n            <command-args></command-args>")")},
       {R"(user u1 "" cmd=/mcp)"}},
      {"command output with no command before it",
       {user("u1", R"("<local-command-stdout>Reconnected to tidewave.</local-command-stdout>")")},
       {R"(notice info u1 "Reconnected to tidewave.")"}},
      {"command error output without colours",
       {user("u1", R"(" <local-command-stderr>\u001b[31mno such command\u001b[0m\n</local-command-stderr>")")},
       {R"(notice error u1 "no such command")"}},
      {"long command output is cut to 300 UTF-16 units",
       {user("u1", "\"<local-command-stdout>" + repeat("\U0001F600", 160) + "</local-command-stdout>\"")},
       {"notice info u1 " + inQuotes(repeat("\U0001F600", 150))}},
      {"empty command output", {user("u1", R"("<local-command-stdout>  </local-command-stdout>")")}, {}},
      {"task notification with status and summary",
       {user("u1", R"("<task-notification>\n<task-id>b1</task-id>\n<status>completed</status>\n)"
                   R"(<summary>Build   &amp;\n test &quot;done&quot;</summary>\n</task-notification>")")},
       {"boundary u1-b", R"(notice info u1 "[completed] Build & test "done"" centered)"}},
      {"task notification with a summary only",
       {user("u1", R"("  <task-notification><summary>Build done</summary></task-notification>")")},
       {"boundary u1-b", R"(notice info u1 "Build done" centered)"}},
      {"task notification with a status only",
       {user("u1", R"("<task-notification><status>failed</status></task-notification>")")},
       {"boundary u1-b", R"(notice info u1 "Background task failed" centered)"}},
      {"task notification with neither",
       {user("u1", R"("<task-notification><task-id>b1</task-id></task-notification>")")},
       {"boundary u1-b", R"(notice info u1 "Background task finished" centered)"}},
      {"entry without uuid takes its line number",
       {"", "not json", user("", R"("<task-notification><status>killed</status></task-notification>")")},
       {"boundary L3-b", R"(notice info L3 "Background task killed" centered)"}},
      {"stop hook feedback",
       {user("u1", R"("Stop hook feedback:\n  tests failed: 2  ")")},
       {"boundary u1-b", R"(divider hook u1 "Stop hook feedback" detail="tests failed: 2")"}},
      {"stop hook feedback with nothing after it",
       {user("u1", R"("Stop hook feedback:")")},
       {"boundary u1-b", R"(divider hook u1 "Stop hook feedback")"}},
      {"meta text", {user("u1", R"("Continue from where you left off.")", R"("isMeta":true)")}, {"boundary u1"}},
      {"system reminder", {user("u1", R"("\n<system-reminder>Be brief.</system-reminder>")")}, {"boundary u1"}},
      {"command caveat",
       {user("u1", R"("<local-command-caveat>Caveat: ...</local-command-caveat>")")},
       {"boundary u1"}},
      {"interrupt",
       {user("u1", R"([{"type":"text","text":"[Request interrupted by user for tool use]"}])")},
       {R"(notice interrupt u1 "Interrupted by user")"}},
      {"interrupt at shutdown",
       {user("u1", R"("[Request interrupted by user]")", R"("interruptedByShutdown":true)")},
       {R"(notice interrupt u1 "Interrupted during shutdown")"}},
      {"compaction summary without a divider before it",
       {user("u1", R"("This session is being continued.")", R"("isCompactSummary":true)")},
       {R"(divider compact u1 "Context compacted" detail="This session is being continued.")"}},
      {"cross-session message",
       {user("u1", R"("<cross-session-message from=\"/run/peers/31.sock\">Rebase please</cross-session-message>")")},
       {R"(user u1 "Rebase please" peer=/run/peers/31.sock)"}},
  };
  for (const auto& entryCase : cases) {
    // The cases are parsed separately, so no state carries over and the uuid u1 can be reused. The
    // name is printed on failure because the lists alone do not tell which case it was.
    EXPECT_EQ(describe(parse(entryCase.lines)), entryCase.blocks) << entryCase.name;
  }
}

// A summary fills the divider before it only while that divider has no detail. The first summary
// goes into s1 and adds no block. The second finds the detail taken and becomes a divider of its
// own under u2, with the default label.
TEST(ClaudeUserEntries, compaction_summary_becomes_the_detail_of_the_divider_before_it_once) {
  const std::string boundary =
      R"({"type":"system","subtype":"compact_boundary","uuid":"s1","timestamp":"2026-02-10T10:00:00Z",)"
      R"("compactMetadata":{"trigger":"auto","preTokens":150000,"postTokens":12000}})";
  // The boundary is parsed on its own first to learn the label the parser derives from the trigger
  // and token counts. The test then requires that adding a summary leaves that label unchanged,
  // without fixing its wording here.
  const auto alone = parse({boundary});
  // Must stop the test on failure, since the next statement takes the first block and dereferences
  // it.
  ASSERT_EQ(alone.blocks->size(), 1u);
  const auto label = alone.blocks->front()->as<DividerBlock>()->label.value_or("-");

  const auto data = parse({boundary,
                           user("u1", R"([{"type":"text","text":"Summary: the parser is done."}])",
                                R"("isCompactSummary":true)"),
                           user("u2", R"("Second summary")", R"("isCompactSummary":true)")});
  EXPECT_EQ(describe(data), (std::vector<std::string>{
                                "divider compact s1 " + inQuotes(label) + R"( detail="Summary: the parser is done.")",
                                R"(divider compact u2 "Context compacted" detail="Second summary")"}));
  EXPECT_EQ(data.blocks->front()->createdAt, at("10:00:00"));
}

// Output that directly follows a command is merged into the command's block, so u2 never shows up
// as a block. Only when no command block is waiting right before it does the output become a
// notice.
TEST(ClaudeUserEntries, command_output_completes_the_command_block_before_it) {
  const std::string command =
      user("u1", R"("<command-name>/model</command-name>\n<command-args>opus</command-args>")");
  struct OutputCase {
    std::string output;
    std::string block;
  };
  // The error case loses its colour codes and sets the stderr flag. Empty output still marks the
  // command as done, but stores no output, which is why that expectation has no out= part.
  const std::vector<OutputCase> cases = {
      {R"("<local-command-stdout>Kept model as opus</local-command-stdout>")",
       R"(user u1 "opus" cmd=/model done out="Kept model as opus")"},
      {R"("<local-command-stderr>\u001b[1mInvalid model\u001b[0m</local-command-stderr>")",
       R"(user u1 "opus" cmd=/model done out="Invalid model" stderr)"},
      {R"("<local-command-stdout></local-command-stdout>")", R"(user u1 "opus" cmd=/model done)"},
  };
  for (const auto& outputCase : cases) {
    // The expected vector has exactly one element, so the check also fails if the output entry
    // adds a block of its own.
    EXPECT_EQ(describe(parse({command, user("u2", outputCase.output)})), std::vector<std::string>{outputCase.block})
        << outputCase.output;
  }

  // With a prompt in between, the output stands on its own.
  EXPECT_EQ(describe(parse({command, user("u2", R"("hello")"),
                            user("u3", R"("<local-command-stdout>Kept model as opus</local-command-stdout>")")})),
            (std::vector<std::string>{R"(user u1 "opus" cmd=/model)", R"(user u2 "hello")",
                                      R"(notice info u3 "Kept model as opus")"}));
}

// Receipts are recognised by the wording of a command's stdout, and they set session facts besides
// completing the command block. The time of a fact is the time of the output entry: the command is
// at 10:00:00 and the receipt at 10:00:05, so 10:00:05 is expected.
TEST(ClaudeUserEntries, model_and_effort_receipts_set_the_session_facts) {
  const std::string command = user("u1", R"("<command-name>/model</command-name><command-args>opus</command-args>")");
  const auto data = parse(
      {command,
       user("u2",
            R"("<local-command-stdout>Set model to \u001b[1m`opus (1M context)`\u001b[22m and saved as )"
            R"(your default for new sessions with `high` effort</local-command-stdout>")",
            "", "10:00:05")});
  // The label is stored without the backticks and without the escape sequences around it, while
  // the parenthesised part belongs to the name and is kept.
  EXPECT_EQ(data.modelReceiptLabel, "opus (1M context)");
  EXPECT_EQ(data.modelReceiptAt, at("10:00:05"));
  EXPECT_EQ(data.thinkingLevel, "high");
  EXPECT_EQ(data.thinkingLevelAt, at("10:00:05"));
  ASSERT_EQ(data.blocks->size(), 1u);
  const auto* block = data.blocks->front()->as<UserTextBlock>();
  ASSERT_NE(block, nullptr);
  EXPECT_TRUE(block->commandCompleted);
  // The block's copy of the output drops only the escape sequences. The backticks stay, in
  // contrast to the label taken from the same sentence.
  EXPECT_EQ(block->commandOutput,
            "Set model to `opus (1M context)` and saved as your default for new sessions with `high` effort");

  // No command precedes this output, so the receipt counts even where the output is shown as a
  // notice. Without an effort clause the thinking level must stay unset and not fall back to a
  // default.
  const auto withoutEffort = parse(
      {user("u1", R"("<local-command-stdout>Set model to sonnet and saved as your default for new sessions)"
                  R"(</local-command-stdout>")")});
  EXPECT_EQ(withoutEffort.modelReceiptLabel, "sonnet");
  EXPECT_EQ(withoutEffort.thinkingLevel, std::nullopt);

  // An effort receipt leaves the model label alone, and the level is the bare word: "max", without
  // the remark in parentheses.
  const auto effort = parse(
      {user("u1", R"("<local-command-stdout>Set effort level to max (this session only)</local-command-stdout>")", "",
            "10:00:07")});
  EXPECT_EQ(effort.modelReceiptLabel, std::nullopt);
  EXPECT_EQ(effort.thinkingLevel, "max");
  EXPECT_EQ(effort.thinkingLevelAt, at("10:00:07"));

  // A receipt inside a list, or with text after it, is no receipt.
  const auto notReceipts = parse(
      {user("u1", R"([{"type":"text","text":"<local-command-stdout>Set effort level to low</local-command-stdout>"}])"),
       user("u2", R"("<local-command-stdout>Set model to opus and saved as your default for new sessions)"
                  R"(</local-command-stdout> ok")")});
  EXPECT_EQ(notReceipts.thinkingLevel, std::nullopt);
  EXPECT_EQ(notReceipts.modelReceiptLabel, std::nullopt);
}

// Paths are matched to images by position: the first meta entry belongs to the first image, the
// second to the second. The position advances even when a slot is already filled.
TEST(ClaudeUserEntries, meta_entries_with_image_paths_fill_the_prompt_images_in_order) {
  struct ImageCase {
    std::string name;
    std::string content;
    std::vector<std::string> metaPaths;
    std::string prompt;
  };
  const std::string blob(kBlobImage);
  // In the first case /tmp/c.png has no third image to go to and is dropped. In the second,
  // /tmp/a.png meets slot one, which already holds a URL, so only /tmp/b.png is used, in slot two.
  // In the third there are no image items, so the paths are appended in order and the image count
  // stays at zero.
  const std::vector<ImageCase> cases = {
      {"two images without sources, a third path ignored", "[" + blob + "," + blob + "]",
       {"/tmp/a.png", "/tmp/b.png", "/tmp/c.png"}, R"(user u1 "" images=2 paths=/tmp/a.png,/tmp/b.png)"},
      {"a slot the prompt filled keeps its source",
       R"([{"type":"image","source":{"type":"url","url":"https://x.test/1.png"}},)" + blob + "]",
       {"/tmp/a.png", "/tmp/b.png"}, R"(user u1 "" images=2 paths=https://x.test/1.png,/tmp/b.png)"},
      {"a prompt without image items gains the paths", R"("see these")", {"/tmp/a.png", "/tmp/b.png"},
       R"(user u1 "see these" paths=/tmp/a.png,/tmp/b.png)"},
  };
  for (const auto& imageCase : cases) {
    std::vector<std::string> lines = {user("u1", imageCase.content)};
    std::vector<std::string> expected = {imageCase.prompt};
    // Each path adds one meta entry and one expected boundary, with ids m1, m2 and so on. The
    // boundary is expected even for a path that is ignored.
    for (std::size_t i = 0; i < imageCase.metaPaths.size(); ++i) {
      const std::string id = "m" + std::to_string(i + 1);
      lines.push_back(metaImage(id, imageCase.metaPaths[i]));
      expected.push_back("boundary " + id);
    }
    EXPECT_EQ(describe(parse(lines)), expected) << imageCase.name;
  }

  // Only the latest prompt takes paths, and only while nothing but
  // boundaries follows it.
  EXPECT_EQ(describe(parse({user("u1", R"("see")"), assistant("a1", "Looking.", "10:00:01"),
                            metaImage("m1", "/tmp/a.png")})),
            (std::vector<std::string>{R"(user u1 "see")", R"(assistant msg-a1 "Looking.")", "boundary m1"}));

  // Each prompt counts its images from the first.
  const std::string oneImage = "[" + blob + "]";
  // If the position carried on from the first prompt, /tmp/b.png would be taken for a second
  // image, which u2 does not have, and its path would be lost.
  EXPECT_EQ(describe(parse({user("u1", oneImage), metaImage("m1", "/tmp/a.png"), user("u2", oneImage),
                            metaImage("m2", "/tmp/b.png")})),
            (std::vector<std::string>{R"(user u1 "" images=1 paths=/tmp/a.png)", "boundary m1",
                                      R"(user u2 "" images=1 paths=/tmp/b.png)", "boundary m2"}));
}

// Neither item reaches the limit alone, but joined they make 150000 + 1 + 150000 = 300001
// characters. The cut therefore has to happen after joining, and the marker must appear once, at
// the very end.
TEST(ClaudeUserEntries, prompt_texts_are_cut_once_after_joining) {
  const std::string half(150000, 'a');
  const std::string item = R"({"type":"text","text":")" + half + R"("})";
  const auto data = parse({user("u1", "[" + item + "," + item + "]")});
  ASSERT_EQ(data.blocks->size(), 1u);
  const auto& text = data.blocks->front()->as<UserTextBlock>()->text;
  // What remains of the second half is the limit minus the first half and the newline, that is the
  // limit minus 150001. The limit must be at least 150001, as the unsigned subtraction would wrap
  // otherwise, and below 300001 for a cut to take place at all.
  EXPECT_EQ(text, half + "\n" + std::string(kChatTextPayloadLimit - half.size() - 1, 'a') +
                      std::string(kChatTruncationMarker));
}

// A queued prompt is shown at once and marked pending while it is the last block. A reply after it
// clears the mark, and a delivered copy removes the queued block, even with a reply in between, so
// the prompt is seen only at the place of delivery.
TEST(ClaudeUserEntries, queued_prompt_stays_pending_only_until_something_follows_it) {
  struct QueueCase {
    std::string name;
    std::vector<std::string> lines;
    std::vector<std::string> blocks;
  };
  // Used in two places: inside the attachment for the queued message and on the entry for the
  // delivered one. Both then carry the same origin, which lets the copies be matched although
  // their texts differ.
  const std::string peerOrigin = R"("origin":{"kind":"peer","from":"/run/peers/8.sock","msg_id":"m-7"})";
  // In the delivered peer case the texts are "Run the suite" and "Run the suite now", and only the
  // second survives. The introductory sentence of a peer message is removed in the queued form as
  // well as in the delivered one. A task notification is rejected both by its mode and by its
  // text, so the default mode does not let one through.
  const std::vector<QueueCase> cases = {
      {"last block", {user("u1", R"("build")"), queued("q1", R"("and test")")},
       {R"(user u1 "build")", R"(user q1 "and test" pending)"}},
      {"delivered copy replaces it",
       {user("u1", R"("build")"), queued("q1", R"("and test")"), assistant("a1", "Built.", "10:00:02"),
        user("u2", R"("and test")")},
       {R"(user u1 "build")", R"(assistant msg-a1 "Built.")", R"(user u2 "and test")"}},
      {"followed by a reply",
       {queued("q1", R"("and test")"), assistant("a1", "On it.", "10:00:02")},
       {R"(user q1 "and test")", R"(assistant msg-a1 "On it.")"}},
      {"peer message delivered under another text",
       {queued("q1", R"("Run the suite")", "prompt", peerOrigin),
        user("u2", R"("Another Claude session sent a message:\nRun the suite now")", peerOrigin)},
       {R"(user u2 "Run the suite now" peer=/run/peers/8.sock)"}},
      {"peer message still queued",
       {queued("q1", R"("Another Claude session sent a message:\nRun the suite")", "prompt", peerOrigin)},
       {R"(user q1 "Run the suite" pending peer=/run/peers/8.sock)"}},
      {"list prompt with an image",
       {queued("q1", R"([{"type":"text","text":"this"},)"
                     R"({"type":"image","source":{"type":"url","url":"https://x.test/q.png"}}])")},
       {R"(user q1 "this" images=1 paths=https://x.test/q.png pending)"}},
      {"task notification mode",
       {queued("q1", R"("<status>completed</status>")", "task-notification")}, {}},
      {"task notification text", {queued("q1", R"(" <task-notification></task-notification>")")}, {}},
      {"other mode", {queued("q1", R"("ls")", "bash")}, {}},
      {"blank prompt", {queued("q1", R"("  ")")}, {}},
      {"another attachment kind",
       {R"({"type":"attachment","uuid":"q1",)"
        R"("attachment":{"type":"edited_text_file","prompt":"x","commandMode":"prompt"}})"},
       {}},
  };
  for (const auto& queueCase : cases) {
    EXPECT_EQ(describe(parse(queueCase.lines)), queueCase.blocks) << queueCase.name;
  }
}

// These entries have no uuid, so a block made from one is named after its timestamp:
// "claude-queued-" plus the time of the operation that took the prompt out, not of the one that
// put it in. Empty content leaves the member out, which stands for an operation that does not say
// which prompt it means.
std::string queueOperation(std::string_view operation, std::string_view clock, std::string_view content = "") {
  std::string line = R"({"type":"queue-operation","operation":")" + std::string(operation) +
                     R"(","timestamp":"2026-02-10T)" + std::string(clock) + "Z\"";
  if (!content.empty()) line += R"(,"content":")" + std::string(content) + "\"";
  return line + "}";
}

TEST(ClaudeUserEntries, prompt_taken_from_the_queue_shows_where_the_agent_took_it) {
  // The tool_use stop reason keeps the turn open, so operations written after this line happen in
  // the middle of a turn.
  const std::string toolUse =
      R"({"type":"assistant","uuid":"t1","timestamp":"2026-02-10T10:00:01Z","message":{"id":"msg-t1",)"
      R"("role":"assistant","stop_reason":"tool_use","content":[{"type":"tool_use","id":"toolu_1","name":"Bash",)"
      R"("input":{"command":"make","description":"Build"}}]}})";
  // Answers toolu_1 and therefore adds no block of its own. In the mid-turn case it comes after
  // the remove operation, yet the prompt is still expected right behind the tool block.
  const std::string toolResult = user("r1", R"([{"type":"tool_result","tool_use_id":"toolu_1","content":"ok"}])",
                                      R"("toolUseResult":{"stdout":"ok"})", "10:00:05");
  // Enqueuing shows nothing by itself: in the case dequeued by text, "first" stays in the queue
  // and has no block. popAll empties the queue without showing anything, so the dequeue after it
  // finds nothing to take. When a prompt has been taken and then also arrives as a user entry, the
  // user entry wins. When it arrives as a queued attachment, the block already made from the queue
  // stays and the attachment adds none.
  const std::vector<EntryCase> cases = {
      {"delivered mid-turn",
       {user("u1", R"("build")"), queueOperation("enqueue", "10:00:02", "also run the tests"), toolUse,
        queueOperation("remove", "10:00:04"), toolResult, assistant("a1", "Built and tested.", "10:00:09")},
       {R"(user u1 "build")", "other toolu_1", R"(user claude-queued-2026-02-10T10:00:04Z "also run the tests")",
        R"(assistant msg-a1 "Built and tested.")"}},
      {"dequeued by its text",
       {queueOperation("enqueue", "10:00:02", "first"), queueOperation("enqueue", "10:00:03", "second"),
        queueOperation("dequeue", "10:00:04", "second"), assistant("a1", "Done.", "10:00:09")},
       {R"(user claude-queued-2026-02-10T10:00:04Z "second")", R"(assistant msg-a1 "Done.")"}},
      {"delivered at the next turn as a prompt",
       {queueOperation("enqueue", "10:00:02", "and test"), assistant("a1", "Built.", "10:00:03"),
        queueOperation("dequeue", "10:00:04"), user("u2", R"("and test")", "", "10:00:05")},
       {R"(assistant msg-a1 "Built.")", R"(user u2 "and test")"}},
      {"taken back into the input box",
       {queueOperation("enqueue", "10:00:02", "and test"), queueOperation("popAll", "10:00:03", "and test"),
        queueOperation("dequeue", "10:00:04"), assistant("a1", "Built.", "10:00:05")},
       {R"(assistant msg-a1 "Built.")"}},
      {"taken and nothing written since",
       {queueOperation("enqueue", "10:00:02", "and test"), queueOperation("dequeue", "10:00:04")},
       {R"(user claude-queued-2026-02-10T10:00:04Z "and test" pending)"}},
      {"its queued attachment shows it once",
       {queueOperation("enqueue", "10:00:02", "and test"), queueOperation("remove", "10:00:04"),
        queued("q1", R"("and test")"), assistant("a1", "Testing.", "10:00:05")},
       {R"(user claude-queued-2026-02-10T10:00:04Z "and test")", R"(assistant msg-a1 "Testing.")"}},
      {"slash commands and notifications are no prompts",
       {queueOperation("enqueue", "10:00:02", "/mcp"), queueOperation("enqueue", "10:00:03", "<task-notification>"),
        queueOperation("remove", "10:00:04"), queueOperation("dequeue", "10:00:05")},
       {}},
  };
  for (const auto& entryCase : cases) {
    EXPECT_EQ(describe(parse(entryCase.lines)), entryCase.blocks) << entryCase.name;
  }
}

// Time spent waiting in the queue is not work. The prompt is written at 10:00:00 and the first
// activity comes at 10:00:30, so the turn starts at 10:00:30.
TEST(ClaudeUserEntries, queued_prompt_turn_starts_at_the_first_activity_after_it) {
  const auto data = parse({queued("q1", R"("and test")", "prompt", "", "10:00:00"),
                           assistant("a1", "On it.", "10:00:30", "tool_use")});
  EXPECT_EQ(data.openTurnStart, at("10:00:30"));
  // The reply stops for a tool use, so the turn is still open and no finished interval may exist
  // yet.
  EXPECT_TRUE(data.worktimeIntervals->empty());
}

TEST(ClaudeUserEntries, prompts_and_interrupts_close_the_open_turn) {
  // third is the entry appended to a turn that is already open. The other members describe the
  // state after it: the closed intervals, and the start and last activity of the open turn, where
  // nullopt means there is none.
  struct TurnCase {
    std::string name;
    std::string third;
    std::vector<WorktimeInterval> intervals;
    std::optional<Instant> openTurnStart;
    std::optional<Instant> openTurnLastActivity;
  };
  // A closed turn ends at its last activity, 10:01:00, and not at the entry that closes it, so the
  // idle minutes until 10:05:00 are not counted. The suffix 3 in the interval ids is the number of
  // the closing line. A new prompt opens the next turn at its own time, an interrupt opens none. A
  // command changes neither time, a prompt with a tool's result only moves the last activity to
  // 10:05:00, and a prompt without a time changes nothing.
  const std::vector<TurnCase> cases = {
      {"next prompt", user("u2", R"("next")", "", "10:05:00"),
       {{at("10:00:00"), at("10:01:00"), WorktimeKind::mainline, "claude-next-prompt-3"}}, at("10:05:00"),
       std::nullopt},
      {"peer prompt", user("u2", R"("hi")", R"("origin":{"kind":"peer","body":"hi"})", "10:05:00"),
       {{at("10:00:00"), at("10:01:00"), WorktimeKind::mainline, "claude-next-prompt-3"}}, at("10:05:00"),
       std::nullopt},
      {"interrupt", user("u2", R"("[Request interrupted by user] stop now")", "", "10:05:00"),
       {{at("10:00:00"), at("10:01:00"), WorktimeKind::mainline, "claude-interrupt-3"}}, std::nullopt,
       std::nullopt},
      {"command", user("u2", R"("<command-name>/cost</command-name>")", "", "10:05:00"), {}, at("10:00:00"),
       at("10:01:00")},
      {"prompt that carries a tool's result",
       user("u2", R"("answered")", R"("toolUseResult":{"answers":{"Which?":"A"}})", "10:05:00"), {}, at("10:00:00"),
       at("10:05:00")},
      {"prompt without time", R"({"type":"user","uuid":"u2","message":{"role":"user","content":"next"}})", {},
       at("10:00:00"), at("10:01:00")},
  };
  for (const auto& turnCase : cases) {
    // The first two lines leave a turn open from 10:00:00 with its last activity at 10:01:00,
    // because the assistant stops for a tool use. This is the starting point for all cases.
    const auto data = parse({user("u1", R"("start")", "", "10:00:00"),
                             assistant("a1", "Working.", "10:01:00", "tool_use"), turnCase.third});
    EXPECT_EQ(*data.worktimeIntervals, turnCase.intervals) << turnCase.name;
    EXPECT_EQ(data.openTurnStart, turnCase.openTurnStart) << turnCase.name;
    EXPECT_EQ(data.openTurnLastActivity, turnCase.openTurnLastActivity) << turnCase.name;
  }
}

TEST(ClaudeUserEntries, tool_result_that_ends_the_turn_makes_the_last_commentary_the_reply) {
  // The two transcripts differ only in the extra members of the tool result entry, so any
  // difference in the blocks comes from toolEndsTurn.
  const auto lines = [](std::string_view extra) {
    return std::vector<std::string>{
        user("u1", R"("check it")"), assistant("a1", "Checked, all good.", "10:00:01", "tool_use"),
        user("u2", R"([{"type":"tool_result","tool_use_id":"t1","content":"ok"}])", extra, "10:00:02")};
  };
  EXPECT_EQ(describe(parse(lines(R"("toolEndsTurn":true)"))),
            (std::vector<std::string>{R"(user u1 "check it")", R"(assistant msg-a1 "Checked, all good.")",
                                      R"(notice info u2-end "Completed")"}));
  // Without the flag the turn is still waiting for more, so the same text keeps its commentary
  // mark and no closing notice is added.
  EXPECT_EQ(describe(parse(lines(""))),
            (std::vector<std::string>{R"(user u1 "check it")", R"(assistant msg-a1 "Checked, all good." commentary)"}));
}

struct PeerCase {
  std::string name;
  std::string text;
  std::string origin;  // JSON, or empty for none
  // The body together with its sender, or nullopt when the text is to be treated as an ordinary
  // prompt.
  std::optional<std::pair<std::string, PeerMessageOrigin>> expected;
};

// Takes the members in the order from, name, pid, mode, message id. Those not given stay nullopt,
// so the comparison also requires that the function under test left them unset.
PeerMessageOrigin peer(std::string from, std::optional<std::string> name, std::optional<std::int64_t> pid,
                       std::optional<std::string> mode = std::nullopt,
                       std::optional<std::string> msgId = std::nullopt) {
  PeerMessageOrigin origin;
  origin.from = std::move(from);
  origin.name = std::move(name);
  origin.pid = pid;
  origin.mode = std::move(mode);
  origin.msgId = std::move(msgId);
  return origin;
}

TEST(CrossSessionMessage, reads_sender_and_body_from_the_origin_or_the_tag) {
  const std::string address = "/run/user/1000/peers/4242.sock";
  // Only verifiedPeerPid varies between the cases built here. It is passed as raw JSON so that a
  // fraction or a quoted string can be tried too. The address names process 4242, so an expected
  // pid of 4242 means that the verified value was rejected and the address was used instead.
  const auto verified = [&](std::string name, std::string_view pidJson, std::int64_t pid) {
    return PeerCase{std::move(name), "Run",
                    R"({"kind":"peer","from":")" + address + R"(","verifiedPeerPid":)" + std::string(pidJson) + "}",
                    std::make_pair("Run", peer(address, std::nullopt, pid))};
  };
  // The pid is taken from a last path part like 4242.sock, also with a query behind it, but not
  // from 4242.socket. An origin whose kind is not peer yields a message only if the text has the
  // tag, and then its members still override the attributes one by one: " /p/9.sock " is trimmed
  // and replaces /p/1.sock, and the pid follows the winning address. A blank body in the origin
  // does not count, so the body of the tag is used.
  const std::vector<PeerCase> cases = {
      {"plain text", "hello", "", std::nullopt},
      {"origin of another kind", "hello", R"({"kind":"human","from":"x"})", std::nullopt},
      {"peer origin with body and pid from the address", "ignored",
       R"({"kind":"peer","from":")" + address + R"(","body":"  Run the tests \n"})",
       std::make_pair("Run the tests", peer(address, std::nullopt, 4242))},
      verified("verified pid wins over the address", "17", 17),
      verified("smallest verified pid", "1", 1),
      verified("unusable verified pid", "0", 4242),
      verified("fractional verified pid", "17.5", 4242),
      verified("verified pid as text", R"("17")", 4242),
      {"address that names no process", "Run", R"({"kind":"peer","from":"/run/peers/4242.socket"})",
       std::make_pair("Run", peer("/run/peers/4242.socket", std::nullopt, std::nullopt))},
      {"peer origin without sender", "Another Claude session sent a message:\r\n  Please rebase  ",
       R"({"kind":"peer"})", std::make_pair("Please rebase", peer("", std::nullopt, std::nullopt))},
      {"tag without origin",
       "before <cross-session-message from=\"/tmp/s/77.sock?v=1\" from-name=\"reviewer\" from-mode='plan'>\n"
       "Another Claude session sent a message:\nCheck the diff </cross-session-message> after",
       "", std::make_pair("Check the diff", peer("/tmp/s/77.sock?v=1", "reviewer", 77, "plan"))},
      {"tag without end", "<cross-session-message from=\"a\">Check", "",
       std::make_pair("Check", peer("a", std::nullopt, std::nullopt))},
      {"attribute names are whole words", "<cross-session-message data-from=\"x\" from = \"/p/5.sock\">Hi", "",
       std::make_pair("Hi", peer("/p/5.sock", std::nullopt, 5))},
      {"origin members win over attributes",
       "<cross-session-message from=\"/p/1.sock\" from-name=\"tag\" from-mode=\"tag\">Tag body</cross-session-message>",
       R"({"kind":"other","from":" /p/9.sock ","name":"origin","fromMode":"auto","msg_id":"m1","body":" "})",
       std::make_pair("Tag body", peer("/p/9.sock", "origin", 9, "auto", "m1"))},
  };
  // One parser serves all cases. A simdjson DOM object refers to memory owned by its parser and
  // becomes invalid at the next parse, so origin is declared inside the loop and used before the
  // following case is parsed.
  simdjson::dom::parser parser;
  for (const auto& peerCase : cases) {
    std::optional<transcript_json::Object> origin;
    // An empty string means that no origin is passed at all, which is not the same as passing an
    // empty object. value() throws if the JSON of a case is malformed or not an object.
    if (!peerCase.origin.empty()) origin = parser.parse(peerCase.origin).get_object().value();
    EXPECT_EQ(extractCrossSessionMessage(peerCase.text, origin), peerCase.expected) << peerCase.name;
  }
}

TEST(ClaudeUserEntries, recorded_story_of_commands_images_queue_and_notifications) {
  std::ifstream file(VESSA_TESTS_DIR + "/domain/chat/fixtures/claude_user_entries.jsonl");
  // Stops here if the file cannot be opened. Otherwise the parser would get empty text and the
  // failure would look like missing blocks.
  ASSERT_TRUE(file) << "fixture missing";
  std::stringstream text;
  text << file.rdbuf();
  const auto data = parseClaudeTranscript(text.str(), false);
  // Checks that the rules tested separately above hold together in one transcript. The command
  // absorbs its output, the path of the meta entry m1 goes to the prompt u2, and q1 is no longer
  // pending because msg_2 follows it.
  EXPECT_EQ(describe(data), (std::vector<std::string>{
                                "boundary c1",
                                R"(user u1 "sonnet" cmd=/model done )"
                                R"(out="Set model to sonnet and saved as your default for new sessions")",
                                R"(user u2 "What is in this screenshot?" prompt=p-1 images=1 )"
                                R"(paths=/home/dev/.cache/shot.png)",
                                "boundary m1",
                                R"(assistant msg_1 "A terminal with a failing test.")",
                                R"(user q1 "Fix it then")",
                                R"(assistant msg_2 "Fixing.")",
                                R"(notice interrupt u4 "Interrupted by user")",
                                "boundary u5-b",
                                R"(notice info u5 "[completed] Nightly build finished" centered)",
                                R"(user u6 "Carry on" prompt=p-2)",
                            }));
  EXPECT_EQ(data.modelReceiptLabel, "sonnet");
  // Belongs to the last prompt, "Carry on". The turn before it was closed by the interrupt, so it
  // appears in the intervals and not as the open turn.
  EXPECT_EQ(data.openTurnStart, at("10:09:00"));
  const std::vector<WorktimeInterval> intervals = {
      {at("10:01:00"), at("10:03:00"), WorktimeKind::mainline, "claude-interrupt-9"}};
  EXPECT_EQ(*data.worktimeIntervals, intervals);
}

}  // namespace
}  // namespace vessa
