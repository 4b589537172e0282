/*
 * Feeds small JSONL transcripts, built as strings, to the Claude parser and compares the resulting
 * blocks, session facts, usage and worktime. Most tests go through parseClaudeTranscript; the
 * carry tests use parseClaudeTranscriptSegment, which takes uuids already seen and hands back an
 * updated list. The narration tests go a layer lower, to the base64 and protocol-buffer reading
 * that decides whether a thinking item shows as commentary. The entry builders do no JSON
 * escaping, so their arguments must be plain text.
 */
#include "domain/chat/claude/claude_transcript_parser.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "core/text/base64.h"
#include "domain/chat/claude/claude_narration.h"
#include "domain/chat/claude/claude_transcript_parser_state.h"

namespace vessa {
namespace {

std::vector<std::string> idsOf(const ChatSessionData& data) {
  std::vector<std::string> ids;
  for (const auto& block : *data.blocks) ids.push_back(block->id);
  return ids;
}

// Throws on a wrong type or index, so the test fails with a message instead of reading through a
// null pointer. The reference points into data, which must therefore outlive it.
template <class T>
const T& blockAt(const ChatSessionData& data, std::size_t index) {
  const auto* block = data.blocks->at(index)->as<T>();
  if (block == nullptr) throw std::runtime_error("block " + std::to_string(index) + " has another type");
  return *block;
}

std::string assistantText(const std::string& uuid, const std::string& messageId, const std::string& text,
                          const std::string& stopReason = "null") {
  // stopReason goes in as raw JSON, so a string value must bring its own quotes, as "\"end_turn\""
  // does; the default is a JSON null.
  return R"({"type":"assistant","uuid":")" + uuid + R"(","timestamp":"2026-03-01T10:00:00Z","message":{"id":")" +
         messageId + R"(","stop_reason":)" + stopReason + R"(,"content":[{"type":"text","text":")" + text +
         R"("}]}})";
}

std::string uuidEntry(const std::string& uuid) {
  return R"({"type":"system","subtype":"informational","uuid":")" + uuid + R"(","content":"note )" + uuid + R"("})";
}

// A protocol-buffer message of field 2 -> field 1 -> field 8 holding `tag`.
std::string signatureFor(const std::string& tag) {
  // Writes one length-delimited field: number * 8 + 2, the length, then the value. Tag and length
  // take a single byte here, so the number must stay below 16 and the value below 128 bytes.
  const auto field = [](int number, const std::string& value) {
    std::string out;
    out.push_back(static_cast<char>((number << 3) | 2));
    out.push_back(static_cast<char>(value.size()));
    return out + value;
  };
  // For "narration" the sizes are 11 bytes inside, 15 in the middle and 17 in all. The middle part
  // starts with a varint also numbered 1, so a reader must check the wire type and step over it to
  // reach the field 1 that holds the tag.
  const std::string inner = field(8, tag);
  const std::string middle = std::string("\x08\x01", 2) + field(1, inner);
  return base64UrlEncode(field(2, middle));
}

TEST(ClaudeTranscriptLines, repeated_uuids_and_carried_uuids_produce_blocks_once) {
  const std::string text = uuidEntry("a") + "\n" + uuidEntry("b") + "\n" + uuidEntry("a") + "\n";
  EXPECT_EQ(idsOf(parseClaudeTranscript(text, false)), (std::vector<std::string>{"a", "b"}));

  ClaudeParserCarry carry;
  carry.recentUuids = {"b"};
  // With "b" carried in, its block is dropped along with the repeated "a". In the returned list
  // the new uuid goes in front of the carried one.
  const auto older = parseClaudeTranscriptSegment(text, false, true, carry);
  EXPECT_EQ(idsOf(older.data), (std::vector<std::string>{"a"}));
  EXPECT_EQ(older.carry.recentUuids, (std::vector<std::string>{"a", "b"}));
}

TEST(ClaudeTranscriptLines, carry_keeps_the_last512_uuids) {
  std::string text;
  for (int i = 0; i < 10; ++i) text += uuidEntry("new" + std::to_string(i)) + "\n";
  const auto carryOf = [](int count) {
    ClaudeParserCarry carry;
    for (int i = 0; i < count; ++i) carry.recentUuids.push_back("old" + std::to_string(i));
    return carry;
  };

  // A full list leaves no room in front, so the ten new uuids fall out and it comes back
  // unchanged.
  const auto full = carryOf(512);
  EXPECT_EQ(parseClaudeTranscriptSegment(text, false, true, full).carry.recentUuids, full.recentUuids);

  // 10 new and 505 carried uuids make 515, so the first three, new0 to new2, are dropped and the
  // carried ones stay whole at the end.
  const auto partial = parseClaudeTranscriptSegment(text, false, true, carryOf(505)).carry;
  ASSERT_EQ(partial.recentUuids.size(), 512u);
  EXPECT_EQ(partial.recentUuids.front(), "new3");
  EXPECT_EQ(partial.recentUuids[6], "new9");
  EXPECT_EQ(partial.recentUuids[7], "old0");
  EXPECT_EQ(partial.recentUuids.back(), "old504");
}

TEST(ClaudeTranscriptLines, unreadable_lines_are_skipped_but_counted) {
  // Lines 1-5 are skipped (empty, CR-only line break, not JSON, array, cut
  // string); the entry without a uuid on line 6 takes its id from there.
  const std::string text = std::string("\n") + "\r" + "not json\r\n" + "[1,2]\n" +
                           R"({"type":"system","subtype":"informational","content":"cut)" + "\n" +
                           R"({"type":"system","subtype":"informational","content":"kept"})";
  const auto data = parseClaudeTranscript(text, false);
  ASSERT_EQ(data.blocks->size(), 1u);
  // The lone CR counts as a line break of its own, while CR LF counts as one. Were the pair
  // counted twice, this id would be L7.
  EXPECT_EQ(data.blocks->front()->id, "L6");
  EXPECT_EQ(data.sessionId, "unknown");
}

TEST(ClaudeTranscriptAssistant, text_items_of_one_message_join_until_a_tool_call) {
  const std::string toolUse =
      R"({"type":"assistant","uuid":"u3","message":{"id":"m1","content":[{"type":"tool_use","id":"t1","name":"Glob","input":{"pattern":"*.md"}}]}})";
  const std::string text = assistantText("u0", "m1", "one") + "\n" + assistantText("u1", "m1", "two") + "\n" +
                           assistantText("u2", "m1", "three") + "\n" + toolUse + "\n" +
                           assistantText("u4", "m1", "four", "\"end_turn\"");
  const auto data = parseClaudeTranscript(text, false);
  // The tool call ends the joined text, so m1 goes on in a second block, and the suffix #2 keeps
  // the two ids apart.
  ASSERT_EQ(idsOf(data), (std::vector<std::string>{"m1", "t1", "m1#2"}));
  EXPECT_EQ(blockAt<AssistantTextBlock>(data, 0).text, "one\n\ntwo\n\nthree");
  EXPECT_TRUE(blockAt<AssistantTextBlock>(data, 0).isCommentary);
  EXPECT_FALSE(blockAt<AssistantTextBlock>(data, 2).isCommentary);
}

TEST(ClaudeTranscriptAssistant, thinking_with_a_narration_signature_shows_as_commentary) {
  struct Case {
    std::string signature;
    bool narration;
  };
  const std::string narration = signatureFor("narration");
  const std::string full = *base64UrlDecode(narration);
  // Field 2 cut short before field 1 ends: the inner field cannot be read.
  const std::string cut = base64Encode(full.substr(0, full.size() - 4));
  // The cut signature loses 4 of 17 bytes and is encoded again with correct padding, so it fails
  // in the field reading, not in base64: the inner field claims 11 bytes and 7 are left.
  const std::vector<Case> cases = {
      {narration, true},
      {signatureFor("other"), false},
      {"%%% not base64", false},
      {cut, false},
  };
  for (const auto& c : cases) {
    const std::string line = R"({"type":"assistant","uuid":"u","message":{"content":[{"type":"thinking","thinking":"Plan it","signature":")" +
                             c.signature + R"("}]}})";
    const auto data = parseClaudeTranscript(line, false);
    ASSERT_EQ(data.blocks->size(), 1u) << c.signature;
    // A signature that cannot be read is no error: the text is kept and shown as plain thinking.
    if (c.narration) {
      const auto& text = blockAt<AssistantTextBlock>(data, 0);
      EXPECT_TRUE(text.isNarration && text.isCommentary);
      EXPECT_EQ(text.text, "Plan it");
    } else {
      EXPECT_EQ(blockAt<ThinkingBlock>(data, 0).text, "Plan it") << c.signature;
    }
  }
}

TEST(ClaudeNarration, signature_base64_is_read_strictly_wherever_the_padding_stands) {
  struct Case {
    const char* signature;
    std::optional<std::string> tag;
  };
  // The unpadded URL-safe form of signatureFor("narration"): 23 digits, the
  // last group three digits long.
  const std::vector<Case> cases = {
      {"Eg8IAQoLQgluYXJyYXRpb24", "narration"},
      {"Eg8IAQoLQgluYXJyYXRpb24=", "narration"},
      {"Eg8I=AQoLQgluYXJyYXRpb24", "narration"},
      {"Eg8IAQ=oLQgluYXJyYXRpb24", "narration"},
      // Low bits the last group does not hold, a lone last digit, a stray byte.
      {"Eg8IAQoLQgluYXJyYXRpb25", std::nullopt},
      {"Eg8IAQoLQgluYXJyYXRpb24AA", std::nullopt},
      {"Eg8IAQoLQgluYXJyYXRpb24.", std::nullopt},
      {"Eg8I AQoLQgluYXJyYXRpb24", std::nullopt},
      {"", std::nullopt},
  };
  for (const auto& c : cases) EXPECT_EQ(claudeSignatureTag(c.signature), c.tag) << c.signature;
}

TEST(ClaudeNarration, a_long_signature_is_refused_for_a_fault_far_past_its_tag) {
  // As Claude writes them: the tag in the first bytes of field 2, kilobytes
  // of other fields after it.
  const auto field = [](int number, const std::string& value) {
    // Unlike the builder in signatureFor, this one writes the length as a varint, which values of
    // 128 bytes and more need. Seven bits go out at a time, lowest first, with the high bit set
    // while more follow: 3000 becomes B8 17.
    std::string out(1, static_cast<char>((number << 3) | 2));
    for (std::size_t length = value.size(); ; length >>= 7) {
      out.push_back(static_cast<char>(length >= 0x80 ? (length & 0x7F) | 0x80 : length));
      if (length < 0x80) break;
    }
    return out + value;
  };
  const std::string inner = field(1, std::string(11, 'a')) + field(8, "narration");
  const std::string message = field(2, std::string("\x08\x01", 2) + field(1, inner) + field(4, std::string(3000, 'z')));
  // Bytes after field 2 are never read; one byte past whole groups ends the
  // text in "==".
  std::string bytes = message;
  while (bytes.size() % 3 != 1) bytes.push_back('x');
  // The message is 3034 bytes, one past 3 * 1011, so it already ends as wanted; the loop above
  // keeps that true if the field sizes change.
  const std::string padded = base64Encode(bytes);
  const std::string url = base64UrlEncode(message + std::string(1, '\xFB'));
  ASSERT_TRUE(padded.ends_with("=="));
  struct Case {
    std::string signature;
    std::optional<std::string> tag;
  };
  // The tag lies near the start, yet a bad character at 2000 or in the last group still voids it,
  // so the whole text has to be checked. Dropping three characters leaves 4045 digits, one too
  // many for whole groups. In the last row B is digit 1, which sets a bit among the four spare
  // ones of a two-digit group.
  const std::vector<Case> cases = {
      {padded, "narration"},
      {url, "narration"},
      {padded.substr(0, padded.size() - 2), "narration"},
      {padded.substr(0, 2000) + "." + padded.substr(2001), std::nullopt},
      {padded.substr(0, 3000) + "=" + padded.substr(3000), "narration"},
      {padded.substr(0, padded.size() - 4) + "\xC3\xA9==", std::nullopt},
      {padded.substr(0, padded.size() - 3), std::nullopt},
      {padded.substr(0, padded.size() - 3) + "B==", std::nullopt},
  };
  for (const auto& c : cases) EXPECT_EQ(claudeSignatureTag(c.signature), c.tag) << c.signature.substr(c.signature.size() - 8);
}

TEST(ClaudeNarration, length_delimited_field_scans_the_wire_format) {
  // The span borrows the text, so a string passed in must outlive the result read from it.
  const auto bytesOf = [](std::string_view text) {
    return std::span<const unsigned char>(reinterpret_cast<const unsigned char*>(text.data()), text.size());
  };
  // Varint field 1, fixed64 field 3, then field 2 = "ab".
  const std::string message = std::string("\x08\x96\x01", 3) + std::string("\x19", 1) + std::string(8, '\0') +
                              std::string("\x12\x02" "ab", 4);
  // 0x08 is field 1 as a varint, whose bytes 96 01 mean 150, and 0x19 is field 3 with eight fixed
  // bytes. Both must be stepped over by their exact size for 0x12 to be read as the tag of field
  // 2.
  const auto found = lengthDelimitedField(bytesOf(message), 2);
  ASSERT_TRUE(found);
  EXPECT_EQ(std::string(reinterpret_cast<const char*>(found->data()), found->size()), "ab");
  EXPECT_FALSE(lengthDelimitedField(bytesOf(message), 4));

  const std::string truncated = std::string("\x12\x05" "ab", 4);
  // The length says 5 but two bytes follow, so the field is refused unless the third argument
  // allows a cut field to give what is there.
  EXPECT_FALSE(lengthDelimitedField(bytesOf(truncated), 2));
  const auto rest = lengthDelimitedField(bytesOf(truncated), 2, true);
  ASSERT_TRUE(rest);
  EXPECT_EQ(rest->size(), 2u);
  // Group wire types are not read.
  EXPECT_FALSE(lengthDelimitedField(bytesOf(std::string("\x13\x12\x01x", 4)), 2));
}

TEST(ClaudeTranscriptAssistant, api_errors_model_and_fallback) {
  const std::string text =
      R"({"type":"assistant","uuid":"e1","isApiErrorMessage":true,"message":{"content":[{"type":"text","text":"No response requested."}]}})"
      "\n"
      R"({"type":"assistant","uuid":"e2","isApiErrorMessage":true,"message":{"model":"<synthetic>","content":"Overloaded"}})"
      "\n"
      R"({"type":"assistant","uuid":"a1","timestamp":"2026-03-01T10:00:00Z","message":{"model":"<synthetic>","content":[]}})"
      "\n"
      R"({"type":"assistant","uuid":"a2","timestamp":"2026-03-01T10:00:01Z","message":{"model":"opus","content":[{"type":"fallback","from":{"model":"opus"},"to":{}}]}})";
  const auto data = parseClaudeTranscript(text, false);
  // e1, whose text is "No response requested.", makes no block despite its error flag, and a1 has
  // no content items to show. e2 shows that content may also be a bare string.
  ASSERT_EQ(idsOf(data), (std::vector<std::string>{"e2", "a2"}));
  EXPECT_EQ(blockAt<NoticeBlock>(data, 0).kind, NoticeKind::apiError);
  EXPECT_EQ(blockAt<NoticeBlock>(data, 0).text, "Overloaded");
  EXPECT_EQ(blockAt<DividerBlock>(data, 1).label, "opus → ?");
  // The <synthetic> names are passed over, so the model and its time both come from a2.
  EXPECT_EQ(data.model, "opus");
  EXPECT_EQ(data.modelAt, Instant::parseIso8601("2026-03-01T10:00:01Z")->toLocal());
}

TEST(ClaudeTranscriptSystem, refusal_fallback_replaces_the_adjacent_divider) {
  const std::string fallback =
      R"({"type":"assistant","uuid":"a1","message":{"content":[{"type":"fallback","from":{"model":"x"},"to":{"model":"y"}},{"type":"tool_use","id":"t1","name":"Glob","input":{}}]}})";
  const std::string refusal =
      R"({"type":"system","subtype":"model_refusal_fallback","uuid":"s1","originalModel":"x","fallbackModel":"y"})";
  const std::string result =
      R"({"type":"user","uuid":"r1","message":{"content":[{"type":"tool_result","tool_use_id":"t1","content":"ok"}]}})";
  const std::string prompt = R"({"type":"user","uuid":"p1","message":{"content":"go on"}})";

  const auto adjacent = parseClaudeTranscript(fallback + "\n" + refusal + "\n" + result, false);
  // The divider a1 is removed and the notice is added at the end, not in its place. The tool call
  // between them comes from the divider's own entry and does not count as a separation, unlike the
  // prompt in the second transcript.
  ASSERT_EQ(idsOf(adjacent), (std::vector<std::string>{"t1", "s1"}));
  EXPECT_EQ(blockAt<NoticeBlock>(adjacent, 1).text, "Model switched from x to y");
  // The tool block moved down when the divider went; its result still finds it.
  EXPECT_EQ(blockAt<ToolCallBlock>(adjacent, 0).status, ToolStatus::success);

  const auto separated = parseClaudeTranscript(fallback + "\n" + prompt + "\n" + refusal, false);
  EXPECT_EQ(idsOf(separated), (std::vector<std::string>{"a1", "t1", "p1", "s1"}));
}

TEST(ClaudeTranscriptSystem, turn_duration_adds_interval_and_footer_before_trailing_boundaries) {
  const std::string text =
      R"({"type":"system","subtype":"informational","uuid":"s0","timestamp":"2026-03-01T11:00:00Z","content":"start"})"
      "\n"
      R"({"type":"system","subtype":"stop_hook_summary","uuid":"b1","timestamp":"2026-03-01T11:59:00Z"})"
      "\n"
      R"({"type":"system","subtype":"turn_duration","uuid":"d1","timestamp":"2026-03-01T12:00:00Z","durationMs":90000})";
  const auto data = parseClaudeTranscript(text, false);
  // b1 is the boundary made by the stop hook line. The footer goes in front of it and so stays
  // inside the turn it sums up.
  ASSERT_EQ(idsOf(data), (std::vector<std::string>{"s0", "d1", "b1"}));
  const auto& footer = blockAt<NoticeBlock>(data, 1);
  // One hour runs from s0 at 11:00 to 12:00, and the 90000 ms show as 1m, without the remaining 30
  // seconds. The interval below counts the same 90 s back from 12:00:00.
  EXPECT_EQ(footer.text, "1h from start · 1m effective");
  EXPECT_EQ(footer.compactText, "");
  ASSERT_EQ(data.worktimeIntervals->size(), 1u);
  const auto& interval = data.worktimeIntervals->front();
  EXPECT_EQ(interval.start, Instant::parseIso8601("2026-03-01T11:58:30Z")->toLocal());
  EXPECT_EQ(interval.end, Instant::parseIso8601("2026-03-01T12:00:00Z")->toLocal());
  EXPECT_EQ(interval.kind, WorktimeKind::mainline);
  EXPECT_EQ(interval.id, "claude-turn-d1");
}

TEST(ClaudeTranscriptSystem, subtypes_to_blocks) {
  struct Case {
    std::string line;
    ChatBlockType type;
    std::string text;
  };
  // 155000 and 1234 tokens shorten to 155k and 1.2k, and 65000 ms to 1m 05s. In the second row
  // preTokens is a string, so the token part is left out but the divider remains. Entries without
  // details fall back to fixed texts.
  const std::vector<Case> cases = {
      {R"({"type":"system","subtype":"compact_boundary","compactMetadata":{"trigger":"auto","preTokens":155000,"postTokens":1234,"durationMs":65000}})",
       ChatBlockType::divider, "Context auto-compacted · 155k → 1.2k tokens · 1m 05s"},
      {R"({"type":"system","subtype":"compact_boundary","compactMetadata":{"trigger":"manual","preTokens":"x"}})",
       ChatBlockType::divider, "Context compacted"},
      {R"({"type":"system","subtype":"api_error","error":{"message":"rate limited"}})", ChatBlockType::notice,
       "rate limited"},
      {R"({"type":"system","subtype":"api_error"})", ChatBlockType::notice, "API error"},
      {R"({"type":"system","subtype":"away_summary","content":"  Did things (Disable recaps in /config)  "})",
       ChatBlockType::notice, "Did things"},
      {R"({"type":"system","subtype":"model_refusal_fallback"})", ChatBlockType::notice,
       "Model switched after a refusal"},
      {R"({"type":"system","subtype":"scheduled_task_fire","content":" wake "})", ChatBlockType::notice, "wake"},
  };
  for (const auto& c : cases) {
    const auto data = parseClaudeTranscript(c.line, false);
    ASSERT_EQ(data.blocks->size(), 1u) << c.line;
    const ChatBlock& block = *data.blocks->front();
    // as() gives null for another type, so of the two checks below exactly one runs once this
    // assertion has passed.
    ASSERT_EQ(block.type(), c.type) << c.line;
    if (const auto* divider = block.as<DividerBlock>()) {
      EXPECT_EQ(divider->label, c.text);
    }
    if (const auto* notice = block.as<NoticeBlock>()) {
      EXPECT_EQ(notice->text, c.text);
    }
  }
  // With nothing left besides the hint there is no notice, and the hint is found with a small
  // first letter too. The raw string needs the delimiter j because the JSON itself contains a
  // closing parenthesis followed by a quote.
  EXPECT_TRUE(parseClaudeTranscript(R"j({"type":"system","subtype":"away_summary","content":" (disable recaps in /config)"})j",
                                    false)
                  .blocks->empty());
}

TEST(ClaudeTranscriptMeta, session_facts_and_titles) {
  const std::string text =
      R"({"type":"custom-title","customTitle":"Mine"})"
      "\n"
      R"({"type":"system","subtype":"x","cwd":"/w","permissionMode":"   ","permission-mode":"plan"})"
      "\n"
      R"({"type":"system","subtype":"x","sessionId":"s-1","gitBranch":"main","permission-mode":"plan"})"
      "\n"
      R"({"type":"system","subtype":"x","sessionId":"s-2","cwd":"/other","effort":"high","thinking_level":"low"})"
      "\n"
      R"({"type":"system","subtype":"x","thinkingBudget":4000})"
      "\n"
      R"({"type":"ai-title","aiTitle":"Generated"})";
  // Session id and folder come from the first line that has them, so s-2 and /other change
  // nothing. The blank permissionMode is not taken, effort goes before thinking_level, and the
  // later budget does not replace it. A custom title holds against a generated one that comes
  // later.
  const auto data = parseClaudeTranscript(text, false);
  EXPECT_EQ(data.sessionId, "s-1");
  EXPECT_EQ(data.cwd, "/w");
  EXPECT_EQ(data.gitBranch, "main");
  EXPECT_EQ(data.permissionMode, "plan");
  EXPECT_EQ(data.thinkingLevel, "high");
  EXPECT_EQ(data.title, "Mine");
  EXPECT_EQ(parseClaudeTranscript(R"({"type":"ai-title","aiTitle":"Generated"})", false).title, "Generated");
}

TEST(ClaudeTranscriptMeta, sidechain_entry_gives_only_the_session_id) {
  simdjson::dom::parser json;
  // The entry refers to memory owned by json, so that parser must live on and must not parse again
  // while the entry is in use.
  auto entry = json.parse(std::string(
      R"({"sessionId":"side","isSidechain":true,"cwd":"/w","gitBranch":"b","permissionMode":"plan","effort":"high"})"));
  claude_parser::TranscriptParser parser(std::nullopt, false, std::nullopt, false);
  parser.captureMeta(entry.get_object().value());
  EXPECT_EQ(parser.sessionId, "side");
  EXPECT_FALSE(parser.facts.cwd || parser.facts.gitBranch || parser.facts.permissionMode || parser.facts.thinkingLevel);
}

TEST(ClaudeTranscriptMeta, usage_counts_each_message_once_and_replaces_the_total) {
  // idPart must bring its own trailing comma, so that an empty one still leaves valid JSON.
  const auto usage = [](const std::string& uuid, const std::string& idPart, int input, int read, int create) {
    return R"({"type":"assistant","uuid":")" + uuid + R"(","message":{)" + idPart + R"("usage":{"input_tokens":)" +
           std::to_string(input) + R"(,"cache_read_input_tokens":)" + std::to_string(read) +
           R"(,"cache_creation_input_tokens":)" + std::to_string(create) + "}}}";
  };
  const std::string text = usage("a", R"("id":"m1",)", 100, 50, 0) + "\n" + usage("b", R"("id":"m1",)", 7, 7, 7) +
                           "\n" + usage("c", R"("id":"m2",)", 10, 0, 5);
  // The second line repeats m1 and is ignored; m2 then replaces 100 + 50 with 10 + 0 + 5. Adding
  // up would give 165.
  EXPECT_EQ(parseClaudeTranscript(text, false).usage, ChatUsage{15});
  EXPECT_EQ(parseClaudeTranscript(usage("a", R"("id":"m1",)", 100, 50, 0) + "\n" + usage("b", R"("id":"m1",)", 7, 7, 7),
                                  false)
                .usage,
            ChatUsage{150});
  // Without a message id or request id each line counts on its own.
  EXPECT_EQ(parseClaudeTranscript(usage("a", "", 1, 0, 0) + "\n" + usage("b", "", 2, 0, 0), false).usage, ChatUsage{2});
  EXPECT_FALSE(parseClaudeTranscript(uuidEntry("x"), false).usage);
  // Counts a file makes up sum without overflowing.
  const std::string huge =
      R"({"type":"assistant","uuid":"h","message":{"usage":{"input_tokens":11518,"cache_read_input_tokens":9223372036854775807,"cache_creation_input_tokens":5}}})";
  // The cache count is already the largest 64-bit value, so the sum stops there instead of
  // wrapping to a negative number.
  EXPECT_EQ(parseClaudeTranscript(huge, false).usage, ChatUsage{INT64_MAX});
}

TEST(ClaudeTranscriptMeta, open_turn_follows_activity) {
  const std::string queued =
      R"({"type":"attachment","uuid":"q","timestamp":"2026-03-01T10:00:00Z","attachment":{"type":"queued_command","commandMode":"prompt","prompt":"next"}})";
  const std::string assistant =
      R"({"type":"assistant","uuid":"a","timestamp":"2026-03-01T10:00:05Z","message":{"content":[]}})";
  const std::string result =
      R"({"type":"user","uuid":"r","timestamp":"2026-03-01T10:00:09Z","toolUseResult":"x","message":{"content":[{"type":"tool_result","tool_use_id":"none"}]}})";
  const std::string early =
      R"({"type":"assistant","uuid":"e","timestamp":"2026-03-01T09:59:00Z","message":{"content":[]}})";
  const std::string plain =
      R"({"type":"user","uuid":"n","timestamp":"2026-03-01T10:00:20Z","message":{"content":[{"type":"text","text":"no activity"}]}})";
  const auto local = [](const char* iso) { return Instant::parseIso8601(iso)->toLocal(); };

  // A queued prompt opens its turn at the first activity after it.
  const auto data = parseClaudeTranscript(queued + "\n" + assistant + "\n" + result + "\n" + early, false);
  // The tool result at 10:00:09 moves the last activity on. The early line, read last but stamped
  // 09:59, moves neither time back.
  EXPECT_EQ(data.openTurnStart, local("2026-03-01T10:00:05Z"));
  EXPECT_EQ(data.openTurnLastActivity, local("2026-03-01T10:00:09Z"));

  // A typed prompt opens its turn at once.
  const std::string typed =
      R"({"type":"user","uuid":"p","timestamp":"2026-03-01T10:00:00Z","message":{"content":"do it"}})";
  const auto typedData = parseClaudeTranscript(typed + "\n" + assistant, false);
  EXPECT_EQ(typedData.openTurnStart, local("2026-03-01T10:00:00Z"));
  EXPECT_EQ(typedData.openTurnLastActivity, local("2026-03-01T10:00:05Z"));

  // The next prompt closes the open turn into a worktime interval.
  const auto closed = parseClaudeTranscript(typed + "\n" + assistant + "\n" + plain, false);
  // The interval ends at the last activity, 10:00:05, not at the next prompt at 10:00:20, so the
  // wait for the user is not counted. The id ends in 3, with the closing prompt on the third line.
  ASSERT_EQ(closed.worktimeIntervals->size(), 1u);
  EXPECT_EQ(closed.worktimeIntervals->front().id, "claude-next-prompt-3");
  EXPECT_EQ(closed.worktimeIntervals->front().end, local("2026-03-01T10:00:05Z"));
}

TEST(ClaudeTranscriptText, content_text_and_helpers) {
  // A reminder without a closing tag takes the rest of the text with it, and the ends are trimmed.
  // Text without reminders keeps its outer spaces, as the next check shows.
  EXPECT_EQ(claude_parser::stripSystemReminders("a <system-reminder>x</system-reminder> b <system-reminder>tail"),
            "a  b");
  EXPECT_EQ(claude_parser::stripSystemReminders(" keep "), " keep ");
  EXPECT_EQ(claude_parser::stripAnsi("\x1B[31mred\x1B[0m"), "red");
  // Decoding makes a single pass: &amp;lt; becomes &lt; and is not decoded again into an angle
  // bracket.
  EXPECT_EQ(claude_parser::decodeHtmlEntities("&amp;lt; &lt;b&gt; &quot;&#39;&apos;"), "&lt; <b> \"''");
  EXPECT_EQ(claude_parser::withoutWrappingBackticks(" `opus` "), "opus");
  EXPECT_EQ(claude_parser::withoutWrappingBackticks("`"), "`");
  EXPECT_EQ(claude_parser::extractTag("<s>a\nb</s><s>c</s>", "s"), "a\nb");
  EXPECT_FALSE(claude_parser::extractTag("<s>open", "s"));
  // The limit of 2 falls inside the emoji, which is dropped whole so that no broken character is
  // left.
  EXPECT_EQ(claude_parser::truncateText("a😀b", 2), "a");

  simdjson::dom::parser json;
  auto content = json.parse(std::string(
      R"([{"type":"text","text":"one"},{"type":"image"},{"type":"text","text":"<system-reminder>x</system-reminder>"},{"type":"text","text":" two "}])"));
  // The image and the item holding nothing but a reminder leave no empty line behind, and " two "
  // keeps its spaces.
  EXPECT_EQ(claude_parser::contentText(content.value()), "one\n two ");
}

TEST(ClaudeTranscriptPayload, long_texts_are_cut_but_inline_images_stay) {
  const std::string longText(200001, 'x');
  const std::string image = "data:image/png;base64," + std::string(300000, 'A');
  const std::string text =
      R"({"type":"assistant","uuid":"a","message":{"stop_reason":"end_turn","content":[{"type":"text","text":")" +
      longText + R"("}]}})" + "\n" +
      R"({"type":"user","uuid":"p","message":{"content":[{"type":"text","text":"look"},{"type":"image","source":{"type":"base64","media_type":"image/png","data":")" +
      std::string(300000, 'B') + R"("}},{"type":"image","source":{"type":"url","url":")" + image + R"("}}]}})";
  const auto data = parseClaudeTranscript(text, false);
  ASSERT_EQ(data.blocks->size(), 2u);
  EXPECT_EQ(blockAt<AssistantTextBlock>(data, 0).text, std::string(200000, 'x') + "\n\n[Content truncated]");
  const auto& prompt = blockAt<UserTextBlock>(data, 1);
  ASSERT_EQ(prompt.imagePaths.size(), 2u);
  // The base64 source is turned into a data URL with a 22-character prefix, 300022 in all, while
  // the url source is taken as it stands. Both exceed the 200000 characters at which text is cut;
  // a shortened image would be damaged.
  EXPECT_EQ(prompt.imagePaths[0].size(), std::string("data:image/png;base64,").size() + 300000);
  EXPECT_EQ(prompt.imagePaths[1], image);
}

}  // namespace
}  // namespace vessa
