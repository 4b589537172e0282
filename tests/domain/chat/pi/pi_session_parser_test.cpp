/*
 * Feeds JSON-lines transcripts to the parser and checks the blocks and session facts that come
 * back. Small helpers build entry lines from string pieces, and describe turns a resulting block
 * into one line of text, so many tests are tables of input lines and expected summaries. Entries
 * form a tree through id and parentId; the shown chat is the path from the last line back to its
 * root, listed root first. A transcript can also be parsed in segments, newest first, and then the
 * carry of one result must be passed to the call for the next older segment.
 */
#include "domain/chat/pi/pi_session_parser.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "core/base/errors.h"
#include "support/transcript_fixtures.h"
#include "test_paths.h"

namespace vessa {
namespace {

namespace fs = std::filesystem;
using transcript_fixtures::readFile;
using transcript_fixtures::lines;

// One entry line: `body` holds the members after id and parentId.
std::string entry(const std::string& id, const std::string& parent, const std::string& body) {
  // An empty parent is written as a bare null, which marks a root entry. Ids and body are pasted
  // in without escaping, and a comma always precedes body, so body must hold at least one member.
  const std::string parentJson = parent.empty() ? "null" : "\"" + parent + "\"";
  return R"({"id":")" + id + R"(","parentId":)" + parentJson + "," + body + "}";
}

std::string message(const std::string& id, const std::string& parent, const std::string& messageJson) {
  return entry(id, parent, R"("type":"message","message":)" + messageJson);
}

// The text goes into the JSON unescaped, so a quote or line break in it would spoil the line, and
// unreadable lines are dropped silently rather than reported.
std::string userPrompt(const std::string& id, const std::string& parent, const std::string& text) {
  return message(id, parent, R"({"role":"user","content":")" + text + R"("})");
}

std::vector<std::string> idsOf(const ChatSessionData& data) {
  std::vector<std::string> ids;
  for (const auto& block : *data.blocks) ids.push_back(block->id);
  return ids;
}

// A one-line summary of a block with every field the parser sets, so a
// table can compare whole blocks.
std::string describe(const ChatBlock& block) {
  // Optional fields add text only when they are set, so an expected line without output= also
  // proves that the output is absent, while output= with nothing after it means an empty string
  // was set. A new block field stays untested in the tables until it is added here.
  std::string out;
  if (const auto* user = block.as<UserTextBlock>()) {
    out = "user " + user->id + " [" + user->text + "] images=" + std::to_string(user->imageCount);
    for (const auto& path : user->imagePaths) out += " " + path;
  } else if (const auto* text = block.as<AssistantTextBlock>()) {
    out = "text " + text->id + " [" + text->text + "]";
    // No expected line contains this word, so a plain answer that is wrongly marked as commentary,
    // narration or live fails its table row.
    if (text->isCommentary || text->isNarration || text->isLive) out += " flagged";
  } else if (const auto* thinking = block.as<ThinkingBlock>()) {
    out = "thinking " + thinking->id + " [" + thinking->text + "]" + (thinking->isPartial ? " partial" : "");
  } else if (const auto* tool = block.as<ToolCallBlock>()) {
    out = "tool " + tool->id + " " + tool->toolName + " " + std::string(enumName(tool->kind)) + " " +
          std::string(enumName(tool->status)) + " title=" + tool->title;
    if (tool->command) out += " command=" + *tool->command;
    if (tool->inputSummary) out += " input=" + *tool->inputSummary;
    if (tool->output) out += " output=" + *tool->output;
    if (tool->resultSummary) out += " result=" + *tool->resultSummary;
    if (tool->exitCode) out += " exit=" + std::to_string(*tool->exitCode);
    if (tool->isTruncated) out += " truncated";
  } else if (const auto* notice = block.as<NoticeBlock>()) {
    out = "notice " + notice->id + " " + std::string(enumName(notice->kind)) + " [" + notice->text + "]";
    if (notice->unknownError) out += " unknown";
    if (notice->centered) out += " centered";
  } else if (const auto* divider = block.as<DividerBlock>()) {
    out = "divider " + divider->id + " " + std::string(enumName(divider->kind)) + " [" + divider->label.value_or("") +
          "]";
    if (divider->detail) out += " detail=" + *divider->detail;
  } else {
    out = "boundary " + block.id;
  }
  return out;
}

std::vector<std::string> describeAll(const ChatSessionData& data) {
  std::vector<std::string> out;
  for (const auto& block : *data.blocks) out.push_back(describe(*block));
  return out;
}

// Builds both the carry passed into a segment and the one expected back. A nullopt parentId has a
// meaning: the walk has reached the root, which differs from passing no carry at all.
PiParserCarry carryOf(std::optional<std::string> parentId, std::optional<std::string> configRoot) {
  PiParserCarry carry;
  carry.parentId = std::move(parentId);
  carry.configRoot = std::move(configRoot);
  return carry;
}

// Gives a local-time value for the same instant, to match the parser, whose block times are
// expected not to be UTC. The parse result is dereferenced without a check, so text has to be
// valid ISO 8601.
Instant utc(const char* text) { return Instant::parseIso8601(text)->toLocal(); }

// --- Branch choice -----------------------------------------------------------

TEST(PiSessionBranch, shown_branch_ends_at_the_last_line) {
  struct Case {
    std::string name;
    std::vector<std::string> lines;
    std::vector<std::string> blocks;
  };
  // The last line picks the leaf, and the parent links pick the rest. In the second row the walk
  // goes u4, u2, u1, so u3 is left out although it was written after u2. In the third row both
  // copies of dup could be the parent of leaf, and the later one wins.
  const std::vector<Case> cases = {
      {"rewound and continued: the abandoned branch shows nothing",
       {userPrompt("u1", "", "first"),
        entry("m1", "u1", R"("type":"model_change","provider":"p","modelId":"abandoned")"),
        userPrompt("u2", "m1", "abandoned prompt"), userPrompt("u3", "u1", "second try")},
       {"user u1 [first] images=0", "user u3 [second try] images=0"}},
      {"last line appended to an old branch",
       {userPrompt("u1", "", "first"), userPrompt("u2", "u1", "old branch"), userPrompt("u3", "u1", "new branch"),
        userPrompt("u4", "u2", "late")},
       {"user u1 [first] images=0", "user u2 [old branch] images=0", "user u4 [late] images=0"}},
      {"the later of two entries with one id is reached",
       {userPrompt("root", "", "root"), userPrompt("dup", "root", "earlier copy"),
        userPrompt("dup", "root", "later copy"), userPrompt("leaf", "dup", "leaf")},
       {"user root [root] images=0", "user dup [later copy] images=0", "user leaf [leaf] images=0"}},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(describeAll(parsePiSession(lines(c.lines), false)), c.blocks) << c.name;
  }

  // Session facts come only from the shown branch too.
  const auto data = parsePiSession(lines({userPrompt("u1", "", "first"),
                                          entry("m1", "u1", R"("type":"model_change","model":"abandoned")"),
                                          entry("t1", "m1", R"("type":"thinking_level_change","thinkingLevel":"high")"),
                                          userPrompt("u3", "u1", "second try")}),
                                   false);
  // u3 hangs directly under u1, so the walk never meets m1 or t1, and their values must not leak
  // into the result.
  EXPECT_EQ(data.model, std::nullopt);
  EXPECT_EQ(data.thinkingLevel, std::nullopt);
}

TEST(PiSessionBranch, parent_cycle_ends_the_walk_at_the_first_repeated_entry) {
  // The leaf is c, and the walk goes c, b, a, then finds c again as the parent of a. It has to
  // stop there or it would never end. The repeated id remains in the carry, though its entry is in
  // this very segment.
  const std::string text = lines({
      userPrompt("a", "c", "a"),
      userPrompt("b", "a", "b"),
      userPrompt("c", "b", "c"),
  });
  const auto result = parsePiSessionSegment(text, std::nullopt, PiFlavor::pi, false);
  EXPECT_EQ(idsOf(result.data), (std::vector<std::string>{"a", "b", "c"}));
  EXPECT_EQ(result.carry.parentId, "c");
}

TEST(PiSessionBranch, segments_newest_first_follow_the_carried_branch) {
  const std::string older = lines({
      R"({"type":"session","id":"s1","cwd":"/w"})",
      userPrompt("u1", "", "root prompt"),
      userPrompt("x1", "u1", "off the branch"),
      userPrompt("u2", "u1", "on the branch"),
      userPrompt("x2", "x1", "also off the branch, and last"),
  });
  const std::string newer = lines({
      userPrompt("u3", "u2", "newest prompt"),
      userPrompt("u4", "u3", "leaf"),
  });

  // Without a carry the walk starts at the last line: u4, u3, then u2, which is not in this
  // segment and so becomes the carried parent. The header sits in the older segment, so the
  // session id is still unknown here.
  const auto newest = parsePiSessionSegment(newer, "/cfg", PiFlavor::pi, true);
  EXPECT_EQ(idsOf(newest.data), (std::vector<std::string>{"u3", "u4"}));
  EXPECT_EQ(newest.data.sessionId, "unknown");
  EXPECT_EQ(newest.carry, carryOf("u2", "/cfg"));

  // The caller passes no root of its own here: the carried one is used.
  const auto before = parsePiSessionSegment(older, std::nullopt, PiFlavor::pi, false, newest.carry);
  // With a carry the walk starts at the carried u2 and not at the last line, x2. That keeps x1 and
  // x2 out, even though x2 would be the leaf if this text were parsed alone.
  EXPECT_EQ(idsOf(before.data), (std::vector<std::string>{"u1", "u2"}));
  EXPECT_EQ(before.data.sessionId, "s1");
  EXPECT_EQ(before.carry, carryOf(std::nullopt, "/cfg"));

  // The walk already reached the root: an even older segment shows nothing.
  const auto done = parsePiSessionSegment(older, std::nullopt, PiFlavor::pi, false, before.carry);
  // A carry with no parent ends the chat. If it were treated like a missing carry, the walk would
  // start at x2 and show the abandoned branch.
  EXPECT_TRUE(done.data.blocks->empty());
  EXPECT_EQ(done.carry.parentId, std::nullopt);

  // A carried parent this segment does not hold is handed on unchanged.
  const auto elsewhere = parsePiSessionSegment(newer, "/other", PiFlavor::pi, false, carryOf("zz", "/cfg"));
  // zz may sit in a still older segment, so it has to survive a segment that lacks it. The root
  // passed by the caller replaces the carried one: /other comes back, not /cfg.
  EXPECT_TRUE(elsewhere.data.blocks->empty());
  EXPECT_EQ(elsewhere.carry, carryOf("zz", "/other"));
}

TEST(PiSessionBranch, unreadable_lines_are_skipped_at_any_line_end) {
  // The text mixes CRLF, a lone CR and LF as line ends. Between u1 and u3 sit a blank line, text
  // that is not JSON, an array, an entry with no id, one with a numeric id and one cut off in
  // mid-string. u3 names u1 as its parent, so dropping all of these leaves the branch whole.
  const std::string text = std::string(R"({"type":"session","id":"s","cwd":"/w"})") + "\r\n" +
                           userPrompt("u1", "", "one") + "\r" + "  \t \n" + "not json\n" + "[1,2]\n" +
                           R"({"type":"message","message":{"role":"user","content":"no id"}})" + "\n" +
                           R"({"id":7,"type":"message","message":{"role":"user","content":"number id"}})" + "\n" +
                           R"({"id":"u2","parentId":"u1","type":"message","message":{"role":"user","cont)" + "\n" +
                           userPrompt("u3", "u1", "three") + "\r\n";
  const auto data = parsePiSession(text, false);
  EXPECT_EQ(idsOf(data), (std::vector<std::string>{"u1", "u3"}));
  EXPECT_EQ(data.sessionId, "s");
}

// --- Entries to blocks -------------------------------------------------------

TEST(PiSessionEntries, entries_to_blocks) {
  struct Case {
    std::string name;
    std::vector<std::string> lines;
    std::vector<std::string> blocks;
  };
  // Inline data with a mime type, which turns into a data URI in the image paths of a user
  // message. The blob reference in the same row counts as an image but gives no path, hence
  // images=2 with one path.
  const std::string png = R"({"type":"image","data":"iVBORw0KGgo=","mimeType":"image/png"})";
  // Assistant block ids end in the item's position, counting skipped items, so the answer at index
  // 3 is e-3. A result updates its call in place through toolCallId and keeps the call's name;
  // without a matching call it gets a block of its own under its entry id. Cancelled outranks the
  // exit code. Exit code 0.5 prints as 0 yet counts as an error, since the status is judged on the
  // uncut value. A null or absent error message sets unknown, an empty one does not. An empty
  // block list means the lines are accepted but show nothing.
  const std::vector<Case> cases = {
      {"model change with a full model name",
       {entry("e", "", R"("type":"model_change","model":"p/x/m","provider":"ignored","modelId":"ignored")")},
       {"divider e modelChange [p/x/m]"}},
      {"model change from provider and model id",
       {entry("e", "", R"("type":"model_change","provider":"p","modelId":"m")")},
       {"divider e modelChange [p/m]"}},
      {"model change from a model id alone",
       {entry("e", "", R"("type":"model_change","provider":"","modelId":"m")")},
       {"divider e modelChange [m]"}},
      {"model change without a label", {entry("e", "", R"("type":"model_change","model":"")")}, {}},
      {"custom message with text and images",
       {entry("e", "", R"("type":"custom_message","display":true,"content":[{"type":"text","text":"note"},)" + png +
                           "," + png + "]")},
       {"notice e info [note\n[Image \u00D72]]"}},
      {"custom message with one image only",
       {entry("e", "", R"("type":"custom_message","display":true,"content":[)" + png + "]")},
       {"notice e info [[Image]]"}},
      {"hidden custom message", {entry("e", "", R"("type":"custom_message","display":false,"content":"x")")}, {}},
      {"compaction with a count and summary",
       {entry("e", "", R"("type":"compaction","tokensBefore":48211.9,"summary":"Did things")")},
       {"divider e compact [Compacted 48211 tokens] detail=Did things"}},
      {"compaction without a count",
       {entry("e", "", R"("type":"compaction","tokensBefore":"many","summary":"")")},
       {"divider e compact [Context compacted]"}},
      {"branch summary", {entry("e", "", R"("type":"branch_summary","summary":"Tried X")")},
       {"notice e info [Tried X]"}},
      {"empty branch summary", {entry("e", "", R"("type":"branch_summary","summary":"")")}, {}},
      {"unknown entry type", {entry("e", "", R"("type":"label","label":"x")")}, {}},
      {"message that is not an object", {entry("e", "", R"("type":"message","message":"hi")")}, {}},
      {"user text list with images",
       {message("e", "", R"({"role":"user","content":[{"type":"text","text":"a"},)" + png +
                             R"(,{"type":"text","text":"b"},{"type":"image","data":"blob:sha256:zz"}]})")},
       {"user e [a\nb] images=2 data:image/png;base64,iVBORw0KGgo="}},
      {"user message with nothing in it", {message("e", "", R"({"role":"user","content":[]})")}, {}},
      {"assistant items count every position",
       {message("e", "",
                R"({"role":"assistant","content":[{"type":"text","text":""},{"type":"thinking","thinking":"hmm"},5,)"
                R"({"type":"text","text":"answer"},{"type":"thinking","thinking":""},{"type":"image"}]})")},
       {"thinking e-1 [hmm]", "text e-3 [answer]"}},
      {"tool call with a command",
       {message("e", "", R"({"role":"assistant","content":[{"type":"toolCall","id":"c1","name":"run","arguments":{"command":"ls -la"}}]})")},
       {"tool e-0 run shell running title=ls -la command=ls -la"}},
      {"tool call without a command, id or name",
       {message("e", "", R"({"role":"assistant","content":[{"type":"toolCall","arguments":{"path":"a.txt","limit":5}}]})")},
       {R"(tool e-0 Tool other running title=Tool input={"path":"a.txt","limit":5})"}},
      {"repeated call id shows once",
       {message("e", "", R"({"role":"assistant","content":[{"type":"toolCall","id":"c1","name":"read"},{"type":"toolCall","id":"c1","name":"read"}]})")},
       {"tool e-0 read fileRead running title=read"}},
      {"result completes its call",
       {message("e", "", R"({"role":"assistant","content":[{"type":"toolCall","id":"c1","name":"read_file","arguments":{"path":"a"}}]})"),
        message("r", "e", R"({"role":"toolResult","toolCallId":"c1","toolName":"other","content":"text of a","isError":false})")},
       {R"(tool e-0 read_file fileRead success title=read_file input={"path":"a"} output=text of a result=text of a)"}},
      {"failed result",
       {message("e", "", R"({"role":"assistant","content":[{"type":"toolCall","id":"c1","name":"bash","arguments":{"command":"false"}}]})"),
        message("r", "e", R"({"role":"toolResult","toolCallId":"c1","content":[{"type":"text","text":"x"},{"type":"text","text":"y"}],"isError":true})")},
       {"tool e-0 bash shell error title=false command=false output=x\ny result=x\ny"}},
      {"result without its call",
       {message("r", "", R"({"role":"toolResult","toolCallId":"elsewhere","toolName":"grep","content":"hit"})")},
       {"tool r grep fileSearch success title=grep output=hit"}},
      {"result without a name or call id", {message("r", "", R"({"role":"toolResult","content":5,"isError":true})")},
       {"tool r Tool other error title=Tool output="}},
      {"shell command",
       {message("b", "", R"({"role":"bashExecution","command":"make","output":"ok","exitCode":0,"truncated":true})")},
       {"tool b bash shell success title=make command=make output=ok exit=0 truncated"}},
      {"failed shell command", {message("b", "", R"({"role":"bashExecution","command":"make","exitCode":2,"output":""})")},
       {"tool b bash shell error title=make command=make exit=2"}},
      {"cancelled shell command",
       {message("b", "", R"({"role":"bashExecution","command":"make","exitCode":1,"cancelled":true})")},
       {"tool b bash shell denied title=make command=make exit=1"}},
      {"shell command with a fractional exit code",
       {message("b", "", R"({"role":"bashExecution","exitCode":0.5})")},
       {"tool b bash shell error title=Shell command exit=0"}},
      {"compaction summary message", {message("s", "", R"({"role":"compactionSummary","summary":"Earlier work"})")},
       {"notice s info [Earlier work]"}},
      {"branch summary message", {message("s", "", R"({"role":"branchSummary","summary":"Other path"})")},
       {"notice s info [Other path]"}},
      {"unknown role", {message("s", "", R"({"role":"system","content":"x"})")}, {}},
      {"error without a message",
       {message("e", "", R"({"role":"assistant","content":[{"type":"text","text":"partial"}],"stopReason":"error"})")},
       {"text e-0 [partial]", "notice e-error apiError [Request failed] unknown centered"}},
      {"error with a null message", {message("e", "", R"({"role":"assistant","stopReason":"error","errorMessage":null})")},
       {"notice e-error apiError [Request failed] unknown centered"}},
      {"error with an empty message", {message("e", "", R"({"role":"assistant","stopReason":"error","errorMessage":""})")},
       {"notice e-error apiError [Request failed] centered"}},
      {"error with a message",
       {message("e", "", R"({"role":"assistant","stopReason":"error","errorMessage":"overloaded"})")},
       {"notice e-error apiError [overloaded] centered"}},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(describeAll(parsePiSession(lines(c.lines), false)), c.blocks) << c.name;
  }
}

TEST(PiSessionEntries, tool_kinds_follow_the_name_unless_there_is_a_command) {
  struct Case {
    std::string name;
    ToolKind kind;
  };
  // Case matters for the shell: bash is shell but Bash is other, though ReadFile still counts as
  // fileRead. Order matters when two words fit, as readwrite is fileRead and not fileEdit.
  const std::vector<Case> cases = {
      {"bash", ToolKind::shell},          {"Bash", ToolKind::other},         {"ReadFile", ToolKind::fileRead},
      {"readwrite", ToolKind::fileRead},  {"write", ToolKind::fileEdit},     {"multi_edit", ToolKind::fileEdit},
      {"grep", ToolKind::fileSearch},     {"find", ToolKind::fileSearch},    {"web_search", ToolKind::fileSearch},
      {"todo", ToolKind::other},
  };
  for (const auto& c : cases) {
    const auto call = message("e", "", R"({"role":"assistant","content":[{"type":"toolCall","name":")" + c.name +
                                           R"(","arguments":{}}]})");
    const auto data = parsePiSession(call, false);
    // ASSERT and not EXPECT: front() on an empty vector is undefined behaviour, so the test has to
    // stop here if no block came back.
    ASSERT_EQ(data.blocks->size(), 1u) << c.name;
    EXPECT_EQ(data.blocks->front()->as<ToolCallBlock>()->kind, c.kind) << c.name;
  }
  const auto withCommand = parsePiSession(
      message("e", "", R"({"role":"assistant","content":[{"type":"toolCall","name":"read","arguments":{"command":"cat a"}}]})"),
      false);
  // The name read alone would give fileRead; a command among the arguments outranks it.
  EXPECT_EQ(withCommand.blocks->front()->as<ToolCallBlock>()->kind, ToolKind::shell);
}

TEST(PiSessionEntries, blob_images_resolve_under_the_config_root) {
  // Sixty-four hex digits, the length of a SHA-256 digest in text form. The blob reference
  // resolves to the config root, then blobs, then the digest, and a slash at the end of the root
  // is not doubled.
  const std::string digest(64, 'a');
  const std::string text = message(
      "u", "", R"({"role":"user","content":[{"type":"image","data":"blob:sha256:)" + digest + R"(","mimeType":"image/png"}]})");
  const auto withRoot = parsePiSession(text, false, "/home/dev/.pi/agent/");
  ASSERT_EQ(withRoot.blocks->size(), 1u);
  const auto* prompt = withRoot.blocks->front()->as<UserTextBlock>();
  EXPECT_EQ(prompt->text, "");
  EXPECT_EQ(prompt->imageCount, 1);
  EXPECT_EQ(prompt->imagePaths, (std::vector<std::string>{"/home/dev/.pi/agent/blobs/" + digest}));

  const auto withoutRoot = parsePiSession(text, false);
  EXPECT_EQ(withoutRoot.blocks->front()->as<UserTextBlock>()->imagePaths, std::vector<std::string>{});

  // The carry names u, the entry in this text, so the walk finds it; with another parent there
  // would be no blocks and front() would be invalid. The root comes from the carry alone, since
  // the caller passes nullopt.
  const auto fromCarry = parsePiSessionSegment(text + "\n", std::nullopt, PiFlavor::pi, false,
                                               carryOf("u", "/cfg"));
  EXPECT_EQ(fromCarry.data.blocks->front()->as<UserTextBlock>()->imagePaths,
            (std::vector<std::string>{"/cfg/blobs/" + digest}));
}

TEST(PiSessionEntries, long_texts_are_cut) {
  // With a limit of L, the two user texts are L - 149995 and L - 49995 long. Joined by a newline
  // they make 2L - 199989, which passes L only when L is at least 199990. If the limit drops below
  // that, the substr offsets have to change too, or the second message is no longer cut.
  const std::string longText(kChatTextPayloadLimit + 5, 'x');
  const std::string cut = std::string(kChatTextPayloadLimit, 'x') + std::string(kChatTruncationMarker);
  const std::string text = lines({
      message("a", "", R"({"role":"assistant","content":[{"type":"text","text":")" + longText + R"("}]})"),
      // Two texts under the limit that pass it once joined.
      message("u", "a", R"({"role":"user","content":[{"type":"text","text":")" + longText.substr(150000) +
                            R"("},{"type":"text","text":")" + longText.substr(50000) + R"("}]})"),
  });
  const auto data = parsePiSession(text, false);
  ASSERT_EQ(data.blocks->size(), 2u);
  EXPECT_EQ(data.blocks->at(0)->as<AssistantTextBlock>()->text, cut);
  // The joined text holds a newline, so it cannot equal cut; its size and its ending are compared
  // instead. They show that the limit applies to the joined text and not just to each piece.
  EXPECT_EQ(data.blocks->at(1)->as<UserTextBlock>()->text.size(), cut.size());
  EXPECT_TRUE(data.blocks->at(1)->as<UserTextBlock>()->text.ends_with(kChatTruncationMarker));
}

// --- Session facts -----------------------------------------------------------

TEST(PiSessionFacts, model_labels_from_changes_and_replies) {
  // change and reply hold JSON members that are pasted in after a comma, so neither may be an
  // empty string.
  struct Case {
    std::string name;
    std::string change;
    std::string reply;
    std::optional<std::string> model;
  };
  // A reply with provider and model gives P/M. The label P/X/M from the change has the same
  // provider at the front and the same model at the end, so it is kept; Q/M differs in its
  // provider and gives way. An empty model in the reply changes nothing, and an empty label in the
  // change leaves the reply to fill it in.
  const std::vector<Case> cases = {
      {"longer label of the same provider and model stays", R"("model":"P/X/M")", R"("provider":"P","model":"M")",
       "P/X/M"},
      {"another provider's label is replaced", R"("provider":"Q","modelId":"M")", R"("provider":"P","model":"M")",
       "P/M"},
      {"reply without a provider replaces", R"("model":"P/X/M")", R"("model":"M")", "M"},
      {"reply without a model keeps the change", R"("provider":"Q","modelId":"M")", R"("model":"")", "Q/M"},
      {"reply after a change without a label", R"("model":"")", R"("provider":"P","model":"M")", "P/M"},
  };
  for (const auto& c : cases) {
    const std::string text = lines({
        entry("c", "", R"("type":"model_change","timestamp":"2026-05-01T09:00:00Z",)" + c.change),
        message("r", "c", R"({"role":"assistant","timestamp":1777626060000,)" + c.reply + "}"),
    });
    const auto data = parsePiSession(text, false);
    EXPECT_EQ(data.model, c.model) << c.name;
  }

  // A change without a label clears the model and still dates it.
  const std::string cleared = lines({
      message("r", "", R"({"role":"assistant","provider":"P","model":"M","timestamp":1777626060000})"),
      entry("c", "r", R"("type":"model_change","timestamp":"2026-05-01T09:05:00Z")"),
  });
  const auto data = parsePiSession(cleared, false);
  // The change comes after the reply, so its missing label wipes P/M, while its time of 09:05
  // replaces the reply's 09:01. The reply has no content and a change without a label makes no
  // divider, hence no blocks.
  EXPECT_EQ(data.model, std::nullopt);
  EXPECT_EQ(data.modelAt, utc("2026-05-01T09:05:00Z"));
  EXPECT_TRUE(data.blocks->empty());
}

TEST(PiSessionFacts, times_of_entries_and_messages) {
  // Times come in two forms: ISO 8601 text, where 11:00+02:00 is 09:00Z, and milliseconds since
  // the epoch, where 1777626005000 is 09:00:05Z. A fraction of a millisecond is dropped, so
  // 1777626010500.9 becomes 09:00:10.500Z.
  const std::string text = lines({
      entry("t", "", R"("type":"thinking_level_change","timestamp":"2026-05-01T11:00:00+02:00","thinkingLevel":"low")"),
      // The message's own time wins over its entry's.
      message("u", "t", R"({"role":"user","content":"hi","timestamp":1777626005000})"),
      entry("v", "u", R"("type":"message","timestamp":1777626010500.9,"message":{"role":"user","content":"x"})"),
      entry("w", "v", R"("type":"message","timestamp":"yesterday","message":{"role":"user","content":"y"})"),
  });
  const auto data = parsePiSession(text, false);
  EXPECT_EQ(data.thinkingLevel, "low");
  EXPECT_EQ(data.thinkingLevelAt, utc("2026-05-01T09:00:00Z"));
  ASSERT_EQ(data.blocks->size(), 3u);
  EXPECT_EQ(data.blocks->at(0)->createdAt, utc("2026-05-01T09:00:05Z"));
  EXPECT_EQ(data.blocks->at(1)->createdAt, utc("2026-05-01T09:00:10.500Z"));
  EXPECT_FALSE(data.blocks->at(1)->createdAt->isUtc());
  // Text that is no date leaves the time absent, while a number outside the date range fails the
  // parse, as the failure test shows.
  EXPECT_EQ(data.blocks->at(2)->createdAt, std::nullopt);

  const auto reset = parsePiSession(
      text + entry("z", "w", R"("type":"thinking_level_change","thinkingLevel":"")") + "\n", false);
  // z hangs under w, so the earlier branch is still on the path. Its empty level clears low, and
  // as z has no time of its own, the old 09:00 must go as well and not stay behind without a
  // level.
  EXPECT_EQ(reset.thinkingLevel, std::nullopt);
  EXPECT_EQ(reset.thinkingLevelAt, std::nullopt);
}

TEST(PiSessionFacts, header_title_flavor_and_usage) {
  // The first session line wins, so s2 and /other are ignored. Of the title lines, the first one
  // that is not empty wins, and it also beats the title in the header, which serves as the
  // fallback in the second transcript below.
  const std::string text = lines({
      R"({"type":"session","id":"s1","cwd":"/w","title":"Header title"})",
      R"({"type":"session","id":"s2","cwd":"/other"})",
      R"({"type":"title","title":""})",
      R"({"type":"title","title":"First title"})",
      R"({"type":"title","title":"Second title"})",
      message("a", "", R"({"role":"assistant","usage":{"input":100,"output":5,"cacheRead":20,"cacheWrite":3}})"),
      message("b", "a", R"({"role":"assistant","usage":{"input":7,"output":null}})"),
      message("c", "b", R"({"role":"assistant","usage":"lots"})"),
  });
  const auto data = parsePiSession(text, true, std::nullopt, PiFlavor::omp);
  EXPECT_EQ(data.agent, AgentKind::pi);
  EXPECT_EQ(data.piFlavor, PiFlavor::omp);
  EXPECT_EQ(data.sessionId, "s1");
  EXPECT_EQ(data.cwd, "/w");
  EXPECT_EQ(data.title, "First title");
  EXPECT_TRUE(data.truncatedHead);
  EXPECT_FALSE(data.hasMore);
  EXPECT_EQ(data.runningBackgroundCount, std::nullopt);
  // The latest message with usage gives the context size.
  EXPECT_EQ(data.usage, ChatUsage{7});

  const auto bare = parsePiSession(lines({R"({"type":"session","id":"","title":"Header title"})",
                                          message("a", "", R"({"role":"assistant","usage":{"input":0,"output":0}})")}),
                                   false);
  EXPECT_EQ(bare.sessionId, "unknown");
  EXPECT_EQ(bare.cwd, std::nullopt);
  EXPECT_EQ(bare.title, "Header title");
  EXPECT_EQ(bare.piFlavor, PiFlavor::pi);
  EXPECT_EQ(bare.usage, std::nullopt);
}

// --- Failures ------------------------------------------------------------------

TEST(PiSessionFailures, unusable_counts_exit_codes_and_times_fail_the_parse) {
  // A count of the wrong type is an error, not a gap: null passes, but the string "12", a list or
  // a boolean throws. 8640000000000001 lies one millisecond past the accepted date range, and
  // -1e300 and 9.3e18 do not even fit a signed 64-bit integer, so the range has to be checked
  // before a conversion to one. Times are checked even on the label entry, a type that shows no
  // block.
  const std::vector<std::string> failing = {
      message("a", "", R"({"role":"assistant","usage":{"input":"12"}})"),
      message("a", "", R"({"role":"assistant","usage":{"output":[1]}})"),
      message("a", "", R"({"role":"assistant","usage":{"cacheRead":{}}})"),
      message("a", "", R"({"role":"assistant","usage":{"cacheWrite":true}})"),
      message("b", "", R"({"role":"bashExecution","command":"ls","exitCode":"1"})"),
      entry("c", "", R"("type":"label","timestamp":8640000000000001)"),
      entry("c", "", R"("type":"message","timestamp":-1e300,"message":{"role":"user","content":"x"})"),
      message("u", "", R"({"role":"custom","timestamp":9.3e18})"),
  };
  // Each line is parsed alone and so is its own leaf; off the shown branch it would not be read
  // and would not throw.
  for (const auto& line : failing) {
    EXPECT_THROW(parsePiSession(line, false), InvalidDataError) << line;
  }

  // Off the branch nothing is read, so nothing fails; the edge of the date
  // range still parses.
  const std::string offBranch = lines({
      userPrompt("u1", "", "root"),
      message("x", "u1", R"({"role":"assistant","usage":{"input":"12"}})"),
      entry("u2", "u1", R"("type":"message","timestamp":8640000000000000,"message":{"role":"user","content":"y"})"),
  });
  // u2 is the leaf and names u1 as its parent, so x with its bad count is skipped. A broken entry
  // on an abandoned branch must not make the whole session unreadable.
  const auto data = parsePiSession(offBranch, false);
  EXPECT_EQ(idsOf(data), (std::vector<std::string>{"u1", "u2"}));
  EXPECT_EQ(data.blocks->at(1)->createdAt, Instant::fromMillisecondsSinceEpoch(8'640'000'000'000'000));
}

// --- Recorded sessions ---------------------------------------------------------

TEST(PiSessionFiles, rewound_session_tells_the_shown_branch) {
  const std::string text = readFile(fs::path(VESSA_TESTS_DIR) / "domain/chat/fixtures/pi_rewind.jsonl");
  const auto data = parsePiSession(text, false);
  EXPECT_EQ(data.sessionId, "garden-0501");
  EXPECT_EQ(data.cwd, "/home/dev/garden");
  EXPECT_EQ(data.title, "Sprinkler runs twice");
  EXPECT_EQ(data.model, "anthropic/claude-q");
  EXPECT_EQ(data.modelAt, utc("2026-05-01T09:02:40Z"));
  EXPECT_EQ(data.thinkingLevel, "medium");
  EXPECT_EQ(data.usage, ChatUsage{2600});
  // The denied edit and the switch to another model were rewound away.
  EXPECT_EQ(describeAll(data),
            (std::vector<std::string>{
                "divider a1 modelChange [anthropic/claude-q]",
                "user u1 [Why does the sprinkler run twice?] images=0",
                "thinking r1-0 [Look at the cron table first.]",
                "text r1-1 [Let me look at the schedule.]",
                "tool r1-2 bash shell success title=grep -n water cron.txt command=grep -n water cron.txt "
                "output=3:0 6 * * * water\n4:0 6 * * * water result=3:0 6 * * * water\n4:0 6 * * * water",
                "text r2-0 [Line 4 repeats line 3.]",
                "user u3 [Keep both, but move the second one to 7:00.] images=0",
                R"(tool r4-0 edit fileEdit success title=edit input={"path":"cron.txt","oldText":"4:0 6","newText":"4:0 7"} )"
                "output=Updated cron.txt result=Updated cron.txt",
                "tool b1 bash shell success title=crontab cron.txt command=crontab cron.txt exit=0",
                "text r5-0 [Done: the second run now starts at 7:00.]",
            }));
  EXPECT_EQ(data.blocks->at(1)->createdAt, utc("2026-05-01T09:00:05Z"));

  // Split after the abandoned branch: the newest segment leaves at the
  // rewind point and the older one continues there.
  const std::size_t split = text.find("\n\n") + 2;
  // split is the offset just past the first blank line. Without a blank line in the fixture, find
  // would give npos, and npos + 2 wraps to 1, cutting the text after its first character. The
  // views point into text, which has to outlive both calls.
  const auto newest = parsePiSessionSegment(std::string_view(text).substr(split), std::nullopt, PiFlavor::pi, true);
  EXPECT_EQ(newest.carry.parentId, "r2");
  const auto older =
      parsePiSessionSegment(std::string_view(text).substr(0, split), std::nullopt, PiFlavor::pi, false, newest.carry);
  EXPECT_EQ(older.carry.parentId, std::nullopt);
  // Segments are parsed newest first, but the chat reads oldest first, so the older blocks go in
  // front. Equality with the full parse shows that splitting loses, repeats and reorders nothing.
  std::vector<std::string> joined = describeAll(older.data);
  const auto newer = describeAll(newest.data);
  joined.insert(joined.end(), newer.begin(), newer.end());
  EXPECT_EQ(joined, describeAll(data));
}

TEST(PiSessionFiles, recorded_tree_session) {
  // The prompt and the reply in this fixture are placeholders with brackets of their own, and
  // describe adds another pair, hence the double brackets.
  const auto data =
      parsePiSession(readFile(fs::path(VESSA_TRANSCRIPT_FIXTURES_DIR) / "pi/kvsankar__agent-history__session-01.jsonl"),
                     false);
  EXPECT_EQ(data.sessionId, "019e963d-6bd6-7ade-8a49-256ac3391bdd");
  EXPECT_EQ(data.cwd, "/tmp/agent-history-real-agent/pi/workspace");
  EXPECT_EQ(data.title, std::nullopt);
  EXPECT_EQ(data.model, "openai-codex/gpt-5.5");
  EXPECT_EQ(data.modelAt, Instant::fromMillisecondsSinceEpoch(1780637068257));
  EXPECT_EQ(data.thinkingLevel, "off");
  EXPECT_EQ(data.usage, ChatUsage{433});
  EXPECT_EQ(describeAll(data), (std::vector<std::string>{"divider 7265100e modelChange [openai-codex/gpt-5.5]",
                                                         "user e2e044ff [[REDACTED_PROMPT]] images=0",
                                                         "text 65697c71-0 [[REDACTED_ASSISTANT_TEXT]]"}));
}

// Without ids the entries cannot be linked into a tree, so there is no branch to walk, and blocks,
// model and usage stay empty. The header does not depend on the tree, which is why session id and
// cwd are still there. Such a file must give an empty chat and not an exception.
TEST(PiSessionFiles, older_format_without_entry_ids_gives_an_empty_chat) {
  struct Case {
    std::string file;
    std::string sessionId;
  };
  const std::vector<Case> cases = {
      {"pi/badlogic__pi-mono__large-session.jsonl", "d703a1a9-1b7b-4fb1-b512-c9738b1fe617"},
      // Its last line holds two objects glued together.
      {"malformed/badlogic__pi-mono__compact.jsonl", "2638daee-0588-4baa-bd33-68b4c002818e"},
  };
  for (const auto& c : cases) {
    const auto data = parsePiSession(readFile(fs::path(VESSA_TRANSCRIPT_FIXTURES_DIR) / c.file), false);
    EXPECT_EQ(data.sessionId, c.sessionId) << c.file;
    EXPECT_EQ(data.cwd, "/Users/badlogic/workspaces/pi-mono") << c.file;
    EXPECT_TRUE(data.blocks->empty()) << c.file;
    EXPECT_EQ(data.model, std::nullopt) << c.file;
    EXPECT_EQ(data.usage, std::nullopt) << c.file;
  }
}

}  // namespace
}  // namespace vessa
