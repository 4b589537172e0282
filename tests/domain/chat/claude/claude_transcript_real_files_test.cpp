// Transcripts written by Claude Code itself, parsed whole and in segments the
// way the chat pipeline loads history: newest segment first, each handing its
// carry to the next older one. The facts checked per file are read from the
// files with an independent JSON reader, not from the parser.

#include "domain/chat/claude/claude_transcript_parser.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstddef>
#include <filesystem>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "core/text/json.h"
#include "domain/chat/chat_models.h"
#include "domain/chat/parsing/parser_carry.h"
#include "support/transcript_test_helpers.h"
#include "test_paths.h"

namespace vessa {
namespace {

namespace fs = std::filesystem;

// Both paths are built before the first test runs. kClaudeDir reads kFixtures, so the two
// definitions must stay in this order: objects in one source file are initialised from top to
// bottom.
const fs::path kFixtures = VESSA_TRANSCRIPT_FIXTURES_DIR;
const fs::path kClaudeDir = kFixtures / "claude-code";

using namespace transcript_fixtures;

// Goes by the file name alone. "marot__spotter__agent-a881341.jsonl" matches, while
// "jnarowski__agentcmd__full-session-three.jsonl" does not, because the hyphen has to follow
// "agent" directly.
bool isSubAgentFile(std::string_view name) { return name.find("__agent-") != std::string_view::npos; }

// --- An independent reading of the lines ------------------------------------

bool isTrue(const Json& object, const char* key) {
  const auto found = object.find(key);
  // A missing key, a null or a string such as "true" counts as false. The type test comes before
  // get<bool>(), which must not run on a value of another type.
  return found != object.end() && found->is_boolean() && found->get<bool>();
}

bool isPresent(const Json& object, const char* key) {
  const auto found = object.find(key);
  // A key that is written out with a null value counts as absent, so "toolUseResult": null does
  // not turn a prompt into a tool result.
  return found != object.end() && !found->is_null();
}

// The expected values have to skip the same entries the parser skips. With includeSidechain set
// nothing is filtered out: main-line entries are kept next to the side-chain ones.
bool parsedAt(const Json& entry, bool includeSidechain) { return includeSidechain || !isTrue(entry, "isSidechain"); }

// A prompt typed by the user: where the pipeline may start a history segment.
bool isUserTurnStart(const Json& entry) {
  // Tool results are also written as user entries, so the type alone is not enough. Side-chain
  // prompts are refused whatever mode the file is parsed in, so a file holding nothing but
  // side-chain entries offers no place to cut.
  return stringMember(entry, "type") == "user" && !isPresent(entry, "toolUseResult") && !isTrue(entry, "isMeta") &&
         !isTrue(entry, "isSidechain");
}

// Returns null when the message is missing or is no object, and when its content is a plain string
// instead of a list. The pointer leads into the entry, so it must not outlive the parsed line.
const Json* contentList(const Json& entry) {
  const auto message = entry.find("message");
  if (message == entry.end() || !message->is_object()) return nullptr;
  const auto content = message->find("content");
  return content != message->end() && content->is_array() ? &*content : nullptr;
}

struct ToolTraffic {
  // A vector, so a call written twice is listed twice and simply checked twice.
  std::vector<std::string> calls;  // In order.
  // A set, because the only question asked of it is whether a call id has an answer.
  std::set<std::string> results;
};

// Tool calls of assistant entries and results of user entries whose content
// begins with a result, as the parser resolves them. Entries whose uuid was
// carried in from the newer segment are repeats and do not count.
ToolTraffic toolTraffic(const std::vector<JsonLine>& lines, bool includeSidechain,
                        const std::set<std::string>& carriedUuids = {}) {
  ToolTraffic traffic;
  for (const auto& line : lines) {
    if (!line.json || !parsedAt(*line.json, includeSidechain)) continue;
    // Without this, a result that was already consumed by the newer segment would count here
    // again, and the call it answers would wrongly be expected to be finished in this segment.
    if (carriedUuids.contains(stringMember(*line.json, "uuid"))) continue;
    const Json* content = contentList(*line.json);
    if (content == nullptr || content->empty()) continue;
    const std::string type = stringMember(*line.json, "type");
    if (type == "assistant") {
      for (const auto& item : *content) {
        if (item.is_object() && stringMember(item, "type") == "tool_use") traffic.calls.push_back(stringMember(item, "id"));
      }
    } else if (type == "user" && (*content)[0].is_object() && stringMember((*content)[0], "type") == "tool_result") {
      // Once the first item is a result, later results of the same entry count too. The list
      // [result a, text, result b] gives a and b, whereas [text, result a] never reaches this loop
      // and gives nothing.
      for (const auto& item : *content) {
        if (item.is_object() && stringMember(item, "type") == "tool_result") {
          traffic.results.insert(stringMember(item, "tool_use_id"));
        }
      }
    }
  }
  return traffic;
}

// Entry uuids in file order, first sightings only: what the carry remembers.
std::vector<std::string> entryUuids(const std::vector<JsonLine>& lines, bool includeSidechain) {
  std::vector<std::string> uuids;
  std::set<std::string> seen;
  for (const auto& line : lines) {
    if (!line.json || !parsedAt(*line.json, includeSidechain)) continue;
    const std::string uuid = stringMember(*line.json, "uuid");
    // A repeated uuid keeps the place of its first sighting and is not moved to the end. Entries
    // without a uuid leave no trace in the list.
    if (!uuid.empty() && seen.insert(uuid).second) uuids.push_back(uuid);
  }
  // Keeps the newest uuids. If the limit were 3, the uuids a, b, a, c, d would first become a, b,
  // c, d and then lose a, leaving b, c, d. The size test is needed because end() minus the limit
  // would otherwise point before begin().
  if (uuids.size() > ClaudeParserCarry::kMaxRecentUuids) {
    uuids.erase(uuids.begin(), uuids.end() - ClaudeParserCarry::kMaxRecentUuids);
  }
  return uuids;
}

// Cut offsets for `count` segments at typed prompts.
std::vector<std::size_t> segmentCuts(const std::vector<JsonLine>& lines, std::size_t textSize, std::size_t count) {
  std::vector<std::size_t> starts;
  for (const auto& line : lines) {
    if (line.json && isUserTurnStart(*line.json)) starts.push_back(line.offset);
  }
  // The qualified name selects the shared helper, which takes start offsets. The function defined
  // here has the same name but takes the parsed lines.
  return transcript_fixtures::segmentCuts(starts, textSize, count);
}

// Parses newest first with the carry handed back; results in file order.
std::vector<ClaudeSessionParseResult> parseNewestFirst(const std::vector<std::string_view>& segments,
                                                       bool includeSidechain) {
  // Sized up front so that results[i] belongs to segments[i] although the loop fills the vector
  // from the back.
  std::vector<ClaudeSessionParseResult> results(segments.size());
  std::optional<ClaudeParserCarry> carry;
  // The test compares i before lowering it, so the unsigned index ends cleanly at 0. Three
  // segments are parsed as 2, 1, 0, and an empty list runs no pass at all.
  for (std::size_t i = segments.size(); i-- > 0;) {
    // The newest segment starts with an empty carry. Everything but segment 0 has older text
    // before it, which is what truncatedHead tells the parser.
    results[i] = parseClaudeTranscriptSegment(segments[i], includeSidechain, /*truncatedHead=*/i > 0, carry);
    // Has to follow the parse of this segment, since the next pass, on the older neighbour,
    // depends on it.
    carry = results[i].carry;
  }
  return results;
}

// Calls with a result in the same text are finished; calls whose result lies
// outside it (a newer segment, or never written) are still running.
void expectToolStatusesMatchResults(const ChatSessionData& data, const ToolTraffic& traffic) {
  for (const auto& callId : traffic.calls) {
    SCOPED_TRACE("tool call " + callId);
    const auto* call = findBlockAs<ToolCallBlock>(data, callId);
    // A fatal assertion leaves this helper only. The calling test goes on with its remaining
    // checks, but the pointer is never used while null.
    ASSERT_NE(call, nullptr);
    if (traffic.results.contains(callId)) {
      // A result may report success or failure, so the check asks no more than that the call has
      // left the running state.
      EXPECT_NE(call->status, ToolStatus::running);
    } else {
      EXPECT_EQ(call->status, ToolStatus::running);
    }
  }
}

// Ids that name an entry (its uuid, or a tool-use id) and so must not
// depend on where a segment starts. "L" ids count lines of the parsed text;
// reply texts are named by the model message id, which Claude Code reuses
// when it replays a message after a resume, and are numbered per parse.
bool hasEntryId(const ChatBlock& block) {
  if (block.id.starts_with("L")) return false;
  const auto* text = block.as<AssistantTextBlock>();
  // Blocks that are not assistant text pass, and so does narration, which stands for a thinking
  // item and is named after its entry. Ordinary reply text is turned away because its number can
  // differ between a segment and the whole file.
  return text == nullptr || text->isNarration;
}

// --- Every file ---------------------------------------------------------------

class ClaudeRealFile : public testing::TestWithParam<std::string> {
 protected:
  // Runs anew for each test of each file. If the assertion in it fails, GoogleTest does not run
  // the test body, so the bodies can rely on text being non-empty.
  void SetUp() override {
    text = readFile(kClaudeDir / GetParam());
    ASSERT_FALSE(text.empty()) << "fixture missing under " << kClaudeDir;
    lines = readJsonLines(text);
    // Sub-agent transcripts consist of side-chain entries. Read as main transcripts they would
    // yield no blocks, and the checks would have nothing to work on.
    includeSidechain = isSubAgentFile(GetParam());
  }

  std::string text;
  std::vector<JsonLine> lines;
  bool includeSidechain = false;
};

TEST_P(ClaudeRealFile, whole_file_parse_keeps_entry_ids_items_and_tool_results) {
  // The argument order matters: here includeSidechain comes second, while parseClaudeTranscript
  // takes it third. Both neighbours are bools, so a swap would still compile.
  const ClaudeSessionParseResult result = parseClaudeTranscriptSegment(text, includeSidechain, false);
  const ChatSessionData& data = result.data;
  EXPECT_EQ(data.agent, AgentKind::claude);
  EXPECT_FALSE(data.blocks->empty());

  std::set<std::string> ids;
  // insert() reports false in its second member when the id is already in the set, so a duplicate
  // is named in the failure message and the loop carries on to find further ones.
  for (const auto& block : *data.blocks) EXPECT_TRUE(ids.insert(block->id).second) << "id twice: " << block->id;

  // Content items are named by the entry uuid, "#" and their position among
  // the objects of the list.
  for (const auto& line : lines) {
    if (!line.json || !parsedAt(*line.json, includeSidechain) || stringMember(*line.json, "type") != "assistant" ||
        isTrue(*line.json, "isApiErrorMessage")) {
      continue;
    }
    const Json* content = contentList(*line.json);
    if (content == nullptr) continue;
    const std::string uuid = stringMember(*line.json, "uuid");
    // Counts objects, whether or not they are checked below. For uuid u and the items text,
    // tool_use, thinking, the thinking item gets the id u#2; the first object gets plain u.
    std::size_t position = 0;
    for (const auto& item : *content) {
      if (!item.is_object()) continue;
      const std::string itemId = position == 0 ? uuid : uuid + "#" + std::to_string(position);
      ++position;
      const std::string type = stringMember(item, "type");
      // An item without a "thinking" member gives an empty string and so counts as blank. Blank
      // thinking is not required to have a block.
      const bool blank = stringMember(item, "thinking").find_first_not_of(" \t\r\n") == std::string::npos;
      if (type == "thinking" && !blank) {
        SCOPED_TRACE("thinking item " + itemId);
        const ChatBlock* block = findBlock(data, itemId);
        ASSERT_NE(block, nullptr);
        // A thinking item can come out in two forms, as a thinking block or as assistant text
        // marked as narration. Both live under the same item id, but the exact text is compared
        // just for the first form.
        if (const auto* thinking = block->as<ThinkingBlock>()) {
          EXPECT_EQ(thinking->text, stringMember(item, "thinking"));
        } else {
          ASSERT_TRUE(block->is<AssistantTextBlock>());
          EXPECT_TRUE(block->as<AssistantTextBlock>()->isNarration);
        }
      } else if (type == "tool_use") {
        // Tool calls are looked up by their own tool-use id, not by uuid and position, because
        // results refer to that id.
        const auto* call = findBlockAs<ToolCallBlock>(data, stringMember(item, "id"));
        ASSERT_NE(call, nullptr) << "tool_use " << stringMember(item, "id");
        EXPECT_EQ(call->toolName, stringMember(item, "name"));
      }
    }
  }

  expectToolStatusesMatchResults(data, toolTraffic(lines, includeSidechain));
  // Compares order as well as content, so the parser has to remember the uuids in file order,
  // without repeats and cut to the limit from the old end.
  EXPECT_EQ(result.carry.recentUuids, entryUuids(lines, includeSidechain));
}

TEST_P(ClaudeRealFile, segments_parsed_newest_first_give_each_entry_once_under_its_one_pass_id) {
  const ClaudeSessionParseResult whole = parseClaudeTranscriptSegment(text, includeSidechain, false);
  // The one-pass parse is the reference: splitting the history must not produce ids that a full
  // parse would not give.
  std::set<std::string> onePassIds;
  for (const auto& block : *whole.data.blocks) onePassIds.insert(block->id);

  bool cutAny = false;
  // Two and three segments, first with clean cuts, then with four lines shared between neighbours.
  // The first pair spells out its type so that the others can be written as plain braces.
  for (const auto& [count, overlap] : {std::pair<std::size_t, std::size_t>{2, 0}, {3, 0}, {2, 4}, {3, 4}}) {
    const std::vector<std::size_t> cuts = segmentCuts(lines, text.size(), count);
    if (cuts.empty()) continue;
    cutAny = true;
    // Uses the number of cuts found, not the number asked for: a file with few prompts may yield
    // fewer segments than count.
    SCOPED_TRACE(std::to_string(cuts.size() + 1) + " segments, " + std::to_string(overlap) + " lines read twice");
    // With an overlap, the same lines reach two parses. The newer segment is parsed first and
    // keeps them, and the carry makes the older one drop them.
    const std::vector<std::string_view> segments = splitAtCuts(text, cuts, overlap);
    const std::vector<ClaudeSessionParseResult> results = parseNewestFirst(segments, includeSidechain);

    // Starts empty for each split and is shared by its segments, so an entry that shows up in two
    // of them is caught.
    std::set<std::string> seen;
    for (std::size_t i = 0; i < results.size(); ++i) {
      SCOPED_TRACE("segment " + std::to_string(i));
      const ChatSessionData& data = results[i].data;
      EXPECT_EQ(data.truncatedHead, i > 0);
      EXPECT_LE(results[i].carry.recentUuids.size(), ClaudeParserCarry::kMaxRecentUuids);
      for (const auto& block : *data.blocks) {
        if (!hasEntryId(*block)) continue;
        EXPECT_TRUE(seen.insert(block->id).second) << "in two segments: " << block->id;
        EXPECT_TRUE(onePassIds.contains(block->id)) << "not in the one-pass parse: " << block->id;
      }
      std::set<std::string> carried;
      // Segment i was parsed with the carry of segment i + 1, so the expected traffic must leave
      // out the same uuids. The newest segment received no carry, and the set stays empty there.
      if (i + 1 < results.size()) carried.insert(results[i + 1].carry.recentUuids.begin(), results[i + 1].carry.recentUuids.end());
      // Judged by this segment's own lines: a call whose result was written in a newer segment is
      // still expected to be running here, even though the whole file shows it finished.
      expectToolStatusesMatchResults(data, toolTraffic(readJsonLines(segments[i]), includeSidechain, carried));
    }
    // The oldest segment's carry has seen the whole file, like one pass.
    EXPECT_EQ(results.front().carry, whole.carry);
  }
  // Reports the file as skipped, since without a single cut none of the checks above has run.
  if (!cutAny) GTEST_SKIP() << "no typed prompt after the first line to cut at";
}

TEST_P(ClaudeRealFile, a_last_line_cut_while_being_written_is_skipped) {
  const std::size_t lastLine = lines.back().offset;
  // Guards the halving below: with more than 40 characters, the torn line keeps at least 20, so
  // there really is a fragment to skip.
  ASSERT_GT(lines.back().text.size(), 40u);
  const std::string_view complete = std::string_view(text).substr(0, lastLine);
  // Ends in the middle of the last line. If that line starts at offset 900 and is 100 characters
  // long, the text stops at 950 and the closing brace of the entry is missing.
  const std::string_view torn = std::string_view(text).substr(0, lastLine + lines.back().text.size() / 2);
  expectSameBlocks(*parseClaudeTranscript(torn, false, includeSidechain).blocks,
                   *parseClaudeTranscript(complete, false, includeSidechain).blocks);
}

// The cases come from listing the folder, so a transcript added there is put through the three
// tests above without a change to this code.
INSTANTIATE_TEST_SUITE_P(ClaudeCode, ClaudeRealFile, testing::ValuesIn(jsonlFileNames(kClaudeDir)), fixtureTestName);
// An empty folder yields no parameters, which GoogleTest would otherwise report as a failure of
// its own. The folder is checked by a separate test instead.
GTEST_ALLOW_UNINSTANTIATED_PARAMETERIZED_TEST(ClaudeRealFile);

// --- Facts of particular files --------------------------------------------------

ChatSessionData parseFile(std::string_view name, bool includeSidechain = false) {
  return parseClaudeTranscript(readFile(kClaudeDir / name), false, includeSidechain);
}

Instant utc(std::string_view iso) { return Instant::parseIso8601(iso).value(); }

// Without the folder the per-file suite has no cases at all.
TEST(ClaudeRealFiles, the_fixture_folder_is_found) {
  EXPECT_TRUE(fs::is_directory(kClaudeDir)) << kClaudeDir;
}

TEST(ClaudeRealFiles, session_facts_are_taken_from_the_entries) {
  struct Case {
    const char* file;
    const char* sessionId;
    const char* cwd;
    std::optional<std::string> gitBranch;
    const char* model;
  };
  const std::vector<Case> cases = {
      {"codemie-ai__codemie-code__session-196820da.jsonl", "196820da-1026-4b6f-a513-a6aae42da1a6", "/Users/user/repo",
       "conversations", "claude-sonnet-4-5-20250929"},
      {"jnarowski__agentcmd__full-session-three.jsonl", "cfa1e878-62b5-4e40-b281-bbf9b250d766",
       "/Users/jnarowski/Dev/sourceborn/src/agent-workflows-monorepo-v2", "main", "claude-sonnet-4-5-20250929"},
      {"marot__spotter__short.jsonl", "55604662-cf2a-4331-851a-ec234028f8ca", "/home/marco/projects/spotter", "master",
       "claude-opus-4-6"},
      {"moredip__session-share__images-in-tool-results.jsonl", "40c891f7-4eee-4808-ba2f-c617dd23f308",
       "/Users/pete/git/moredip/session-share/session-viewer", "main", "claude-opus-4-5-20251101"},
      // The last assistant entry is written by a smaller model.
      {"moredip__session-share__images-in-user-messages.jsonl", "47bf5f5c-9e11-4f51-8a29-7ad38ecdf17c",
       "/Users/pete/git/moredip/session-share", "feature/handle-images", "claude-haiku-4-5-20251001"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.file);
    const ChatSessionData data = parseFile(c.file);
    EXPECT_EQ(data.sessionId, c.sessionId);
    EXPECT_EQ(data.cwd, c.cwd);
    EXPECT_EQ(data.gitBranch, c.gitBranch);
    EXPECT_EQ(data.model, c.model);
    EXPECT_FALSE(data.truncatedHead);
  }
}

TEST(ClaudeRealFiles, sub_agent_files_give_blocks_only_when_side_chains_are_included) {
  for (const char* file : {"marot__spotter__agent-a881341.jsonl", "marot__spotter__agent-acompact-fffbd0.jsonl"}) {
    SCOPED_TRACE(file);
    const ChatSessionData own = parseFile(file, /*includeSidechain=*/true);
    EXPECT_FALSE(own.blocks->empty());
    // Both sub-agent files name the same session, so the session id alone cannot tell their
    // transcripts apart.
    EXPECT_EQ(own.sessionId, "258c7280-ae70-4798-800f-63464d01a85d");
    // Read as a main transcript every entry is a side-chain one.
    const ChatSessionData main = parseFile(file, /*includeSidechain=*/false);
    EXPECT_TRUE(main.blocks->empty());
    // With no entry accepted, the session id falls back to this fixed word, while the model simply
    // stays unset.
    EXPECT_EQ(main.sessionId, "unknown");
    EXPECT_FALSE(main.model.has_value());
  }
  const ChatSessionData agent = parseFile("marot__spotter__agent-a881341.jsonl", true);
  EXPECT_TRUE(std::any_of(agent.blocks->begin(), agent.blocks->end(),
                          [](const ChatBlockPtr& block) { return block->is<ToolCallBlock>(); }));
}

TEST(ClaudeRealFiles, turn_durations_give_mainline_worktime_and_a_footer_before_trailing_boundaries) {
  struct Case {
    const char* file;
    const char* uuid;
    const char* timestamp;
    std::int64_t durationMs;
  };
  const std::vector<Case> cases = {
      {"codemie-ai__codemie-code__session-9eda1058.jsonl", "b7aecf8c-e688-4b35-bf63-fa2897a853aa",
       "2026-01-11T09:58:59.747Z", 162419},
      {"codemie-ai__codemie-code__session-9eda1058.jsonl", "23dc4268-ecab-43bc-a16d-25e136c038e4",
       "2026-01-11T10:03:26.957Z", 218767},
      {"moredip__session-share__0ccf1a04-1b4c-43b6-8aa5-79e41db43a68.jsonl", "ca0c6553-27bb-46cb-b0c8-7f041e4c980b",
       "2026-01-22T21:13:34.685Z", 119559},
      {"moredip__session-share__0ccf1a04-1b4c-43b6-8aa5-79e41db43a68.jsonl", "f5a439f9-9db5-401a-bf93-7b8e22623f0f",
       "2026-01-22T21:19:38.288Z", 87785},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.file) + " " + c.uuid);
    const ChatSessionData data = parseFile(c.file);
    // The interval and the footer come from the same entry but are named differently: the interval
    // has this prefix before the uuid, the footer has the bare uuid.
    const std::string intervalId = std::string("claude-turn-") + c.uuid;
    const auto interval = std::find_if(data.worktimeIntervals->begin(), data.worktimeIntervals->end(),
                                       [&](const WorktimeInterval& i) { return i.id == intervalId; });
    // Must stay fatal, as the iterator is dereferenced right after it.
    ASSERT_NE(interval, data.worktimeIntervals->end());
    const Instant end = utc(c.timestamp);
    // Compares the moment in time, not the representation: the expected value is written in UTC,
    // the parsed one is marked as local.
    EXPECT_TRUE(interval->end.isAtSameMomentAs(end));
    // The entry is stamped at the end of the turn, so the start is counted back. For the second
    // case, 10:03:26.957 minus 218767 ms (3 min 38.767 s) gives 09:59:48.190.
    EXPECT_TRUE(interval->start.isAtSameMomentAs(end - std::chrono::milliseconds(c.durationMs)));
    EXPECT_FALSE(interval->end.isUtc()) << "entry times are local";
    EXPECT_EQ(interval->kind, WorktimeKind::mainline);

    const auto* footer = findBlockAs<NoticeBlock>(data, c.uuid);
    ASSERT_NE(footer, nullptr);
    EXPECT_EQ(footer->kind, NoticeKind::info);
    EXPECT_EQ(footer->compactText, "");
    EXPECT_FALSE(footer->centered);
    // The wording is left open. The footer has to say something, but a change of its phrasing does
    // not break this test.
    EXPECT_NE(footer->text, "");
  }
}

TEST(ClaudeRealFiles, pasted_images_become_data_urls_of_their_prompt) {
  const std::string name = "moredip__session-share__images-in-user-messages.jsonl";
  const std::string text = readFile(kClaudeDir / name);
  // uuid -> the data URLs the entry's image items spell out.
  std::map<std::string, std::vector<std::string>> expected;
  for (const auto& line : readJsonLines(text)) {
    if (!line.json) continue;
    const Json* content = contentList(*line.json);
    if (content == nullptr || stringMember(*line.json, "type") != "user") continue;
    for (const auto& item : *content) {
      if (!item.is_object() || stringMember(item, "type") != "image") continue;
      // at() throws when an image item has no source, so an unsuitable fixture fails the test
      // instead of lowering the expected count.
      const Json& source = item.at("source");
      // Joins the parts in data URL order: media type image/png with data AAAA becomes
      // data:image/png;base64,AAAA. Several images of one prompt keep the order of its content
      // list.
      expected[stringMember(*line.json, "uuid")].push_back("data:" + stringMember(source, "media_type") +
                                                         ";base64," + stringMember(source, "data"));
    }
  }
  // Keeps the loop below from passing on an empty map if the fixture changes.
  ASSERT_EQ(expected.size(), 2u) << "the fixture holds two pasted screenshots";

  const ChatSessionData data = parseClaudeTranscript(text, false);
  for (const auto& [uuid, urls] : expected) {
    SCOPED_TRACE(uuid);
    const auto* prompt = findBlockAs<UserTextBlock>(data, uuid);
    ASSERT_NE(prompt, nullptr);
    EXPECT_EQ(prompt->imageCount, static_cast<std::int64_t>(urls.size()));
    EXPECT_EQ(prompt->imagePaths, urls);
  }
  // The screenshot pasted alone still makes a prompt, with no text.
  const auto* imageOnly = findBlockAs<UserTextBlock>(data, "81410eae-d7bd-4243-9a7c-7b391c569e8d");
  ASSERT_NE(imageOnly, nullptr);
  EXPECT_EQ(imageOnly->text, "");
  const auto* withText = findBlockAs<UserTextBlock>(data, "0c629afe-8d02-4f22-9dd6-c930c7776e1c");
  ASSERT_NE(withText, nullptr);
  // Compares just the end, so whatever text precedes the question in the prompt does not matter
  // here.
  EXPECT_TRUE(withText->text.ends_with("what's this an image of?")) << withText->text;
}

TEST(ClaudeRealFiles, a_screenshot_in_a_tool_result_stays_out_of_the_card_output) {
  const ChatSessionData data = parseFile("moredip__session-share__images-in-tool-results.jsonl");
  const auto* call = findBlockAs<ToolCallBlock>(data, "toolu_01Q6S4AwiiLp5gTueKaT4FdC");
  ASSERT_NE(call, nullptr);
  EXPECT_EQ(call->kind, ToolKind::mcp);
  EXPECT_EQ(call->status, ToolStatus::success);
  ASSERT_TRUE(call->output.has_value());
  // The text part of the result is kept, including the line that mentions the screenshot. It is
  // the image item that must not show up in the output.
  EXPECT_TRUE(call->output->starts_with("### Result\n- [Screenshot of viewport]")) << *call->output;
  EXPECT_EQ(call->output->find("iVBORw0KGgo"), std::string::npos) << "image data leaked into the output";
  // Leaving the image out does not count as cutting the output short.
  EXPECT_FALSE(call->isTruncated);
}

TEST(ClaudeRealFiles, api_error_retries_become_notices) {
  const ChatSessionData data = parseFile("moredip__session-share__0ccf1a04-1b4c-43b6-8aa5-79e41db43a68.jsonl");
  // The recorded errors carry only a cause, no message.
  for (const char* uuid :
       {"678790b1-0626-4fdb-b103-d45175ff2ec0", "07897a40-2997-43c0-89d9-afffafbc4c65",
        "b40971e4-9d5a-4952-bf02-b7de89da0e26", "b84ada0f-aade-4473-97b2-3812bbb26523",
        "49ad2a84-9d55-4522-b185-ec15bdce859e", "dbc2189d-1e01-4b58-a78d-39cf85beeb16",
        "80559a1b-0609-44c5-a0fb-03fb02f73ac3", "c810f3be-cdac-47b3-8cc2-cb1141cbcd03",
        "21e7c8d1-96be-4d2d-bbb8-ffbdc0d407e6"}) {
    SCOPED_TRACE(uuid);
    // The nine retries are looked up one by one, so a parser that folded repeated errors into a
    // single notice would fail here.
    const auto* notice = findBlockAs<NoticeBlock>(data, uuid);
    ASSERT_NE(notice, nullptr);
    EXPECT_EQ(notice->kind, NoticeKind::apiError);
    EXPECT_EQ(notice->text, "API error");
  }
}

TEST(ClaudeRealFiles, async_sub_agents_are_done_once_their_notification_arrives) {
  const ChatSessionData data = parseFile("moredip__session-share__0ccf1a04-1b4c-43b6-8aa5-79e41db43a68.jsonl");
  struct Case {
    const char* toolUseId;
    const char* agentId;
    const char* summary;
  };
  const std::vector<Case> cases = {
      {"toolu_014qfHW38puz7Wk8PgqC45nY", "a9cad17", "Agent \"Poem about Thai green curry\" completed"},
      {"toolu_01EeTxsNZzn4MFsxuRo7BYcK", "aa5ef13", "Agent \"Poem about Thai yellow curry\" completed"},
      {"toolu_018pmVb1JqzfoGPF4pfSuB4J", "ac27727", "Agent \"Poem about Thai red curry\" completed"},
      {"toolu_01GWWdppestRqCj3fkznnGwf", "afbbf75", "Agent \"Poem about Thai green curry\" completed"},
      {"toolu_011472X3mPpLSX8BmtHebyH4", "a5bdbc1", "Agent \"Poem about Thai yellow curry\" completed"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.toolUseId);
    const auto* call = findBlockAs<ToolCallBlock>(data, c.toolUseId);
    ASSERT_NE(call, nullptr);
    EXPECT_EQ(call->kind, ToolKind::subagent);
    EXPECT_EQ(call->subtitle, "async");
    EXPECT_EQ(call->agentId, c.agentId);
    EXPECT_TRUE(call->backgroundDone);
    // Two agents share the green curry summary and two the yellow one, so a notification has to be
    // matched to its call by id; the text would be ambiguous.
    EXPECT_EQ(call->resultSummary, c.summary);
  }
  EXPECT_EQ(data.runningSubagentCount, 0);

  // Cut before the last two notifications: those two agents still run there.
  const std::string text = readFile(kClaudeDir / "moredip__session-share__0ccf1a04-1b4c-43b6-8aa5-79e41db43a68.jsonl");
  // Zero stands for "not found", which works because the notification cannot be the first line:
  // the agent must have been started before it.
  std::size_t cut = 0;
  for (const auto& line : readJsonLines(text)) {
    // Looks for the queued notification itself by its operation, since the agent id on its own
    // could also occur in other entries.
    if (line.json && stringMember(*line.json, "operation") == "enqueue" &&
        stringMember(*line.json, "content").find("<task-id>a5bdbc1</task-id>") != std::string::npos) {
      cut = line.offset;
      break;
    }
  }
  ASSERT_GT(cut, 0u);
  // The cut falls on the start of a line, so the head ends with a complete entry and the count
  // does not depend on how torn lines are handled.
  const ChatSessionData head = parseClaudeTranscript(std::string_view(text).substr(0, cut), false);
  EXPECT_EQ(head.runningSubagentCount, 2);
}

TEST(ClaudeRealFiles, local_commands_carry_their_output_and_interrupts_become_notices) {
  struct Case {
    const char* file;
    const char* uuid;
    std::optional<std::string> commandName;
    // No value means the command printed nothing, which is kept apart from an output that is
    // present but empty.
    std::optional<std::string> commandOutput;
  };
  const std::vector<Case> cases = {
      // An empty stdout element completes the command without output.
      {"codemie-ai__codemie-code__session-196820da.jsonl", "22837041-38db-45b1-be8b-80fe5f737691", "/clear", std::nullopt},
      // The later system entry's output replaces the first while the
      // command is still the last block.
      {"marot__spotter__tool_heavy.jsonl", "fbc928bf-df77-45c9-a0ef-51d150f4caf7", "/mcp", "MCP dialog dismissed"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.file);
    const ChatSessionData data = parseFile(c.file);
    const auto* command = findBlockAs<UserTextBlock>(data, c.uuid);
    ASSERT_NE(command, nullptr);
    EXPECT_EQ(command->commandName, c.commandName);
    // The command is reported through commandName, so the prompt text stays empty and the name is
    // not there twice.
    EXPECT_EQ(command->text, "");
    EXPECT_TRUE(command->commandCompleted);
    EXPECT_EQ(command->commandOutput, c.commandOutput);
    EXPECT_FALSE(command->commandOutputIsError);
  }

  const ChatSessionData shortSession = parseFile("marot__spotter__short.jsonl");
  const auto* interrupt = findBlockAs<NoticeBlock>(shortSession, "c06a9fe4-ba05-44f2-b619-a057c18101e5");
  ASSERT_NE(interrupt, nullptr);
  EXPECT_EQ(interrupt->kind, NoticeKind::interrupt);
  EXPECT_EQ(interrupt->text, "Interrupted by user");
  // Output of a command whose prompt is not the last block: a notice, with
  // the terminal's bold sequences removed.
  const auto* output = findBlockAs<NoticeBlock>(shortSession, "40003bdd-2613-4975-83d5-36fb0b6bbc59");
  ASSERT_NE(output, nullptr);
  EXPECT_EQ(output->kind, NoticeKind::info);
  EXPECT_EQ(output->text, "Kept model as Default (recommended)");
}

TEST(ClaudeRealFiles, another_agents_file_and_glued_lines_are_skipped_without_failing) {
  const std::string pi = readFile(kFixtures / "malformed" / "badlogic__pi-mono__compact.jsonl");
  ASSERT_FALSE(pi.empty());
  // Tried in both modes, so the empty result cannot be put down to the side-chain filter alone.
  for (const bool sidechain : {false, true}) {
    const ClaudeSessionParseResult result = parseClaudeTranscriptSegment(pi, sidechain, true);
    EXPECT_TRUE(result.data.blocks->empty());
    // Foreign entries must leave nothing in the carry either, or they would influence the parse of
    // an older segment.
    EXPECT_TRUE(result.carry.recentUuids.empty());
  }

  // Two entries glued into one line, as a racing append leaves them: that
  // line is lost like any unreadable line, the entries around it are not.
  const std::string text = readFile(kClaudeDir / "marot__spotter__tool_heavy.jsonl");
  const std::vector<JsonLine> lines = readJsonLines(text);
  // The indexes used below go up to 25, and at least one more line has to remain behind the glued
  // pair.
  ASSERT_GT(lines.size(), 26u);
  std::string glued = text;
  // Indexes count from 0, so lines[24] is the 25th line and the character before it ends the 24th.
  // The offsets were taken from text, and they fit glued as long as it is still an unchanged copy.
  glued.erase(lines[24].offset - 1, 1);  // The line feed between lines 24 and 25.
  // Swaps the same two lines for one unreadable line. Both texts then have equal line counts,
  // which matters because some block ids count lines.
  const std::string unreadable = text.substr(0, lines[23].offset) + "{not json\n" + text.substr(lines[25].offset);
  const ChatSessionData data = parseClaudeTranscript(glued, false);
  expectSameBlocks(*data.blocks, *parseClaudeTranscript(unreadable, false).blocks);
  EXPECT_NE(findBlock(data, "f643538d-cf06-4b9a-9bb0-9ae5c26ea07a"), nullptr) << "the prompt after the glued line";
}

}  // namespace
}  // namespace vessa
