#pragma once

// The Claude transcript parser's one state, shared by the files that handle
// its entry kinds: the frame with assistant and system entries and the
// session facts (claude_transcript_parser.cpp), tool calls and their results
// (claude_transcript_tools.cpp), and user entries and queued prompts
// (claude_transcript_user.cpp). Private to those files and their tests.

#include <cstdint>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <unordered_map>
#include <unordered_set>
#include <utility>
#include <vector>

#include "core/base/instant.h"
#include "core/text/regex.h"
#include "domain/chat/chat_models.h"
#include "domain/chat/parsing/parser_carry.h"
#include "domain/chat/parsing/seen_ids.h"
#include "domain/chat/parsing/text_keyed_map.h"
#include "domain/chat/parsing/transcript_json.h"
#include "domain/worktime/session_worktime.h"

namespace vessa {

// A prompt that another agent session typed in, with the sender taken from
// the entry's "origin" object or the cross-session tag. None when the text is
// no such message.
std::optional<std::pair<std::string, PeerMessageOrigin>> extractCrossSessionMessage(
    std::string_view text, const std::optional<transcript_json::Object>& origin);

namespace claude_parser {

using transcript_json::Array;
using transcript_json::Element;
using transcript_json::IndexedObject;
using transcript_json::Object;

class TranscriptParser {
 public:
  TranscriptParser(const std::optional<ClaudeParserCarry>& carry, bool includeSidechain,
                   std::optional<Instant> sessionStart, bool truncatedHead);

  // Reads every line; call once.
  void parse(std::string_view text);
  ChatSessionData assemble();
  ClaudeParserCarry outgoingCarry() const;

  // --- Call arguments ---
  bool includeSidechain;
  bool truncatedHead;
  std::optional<Instant> sessionStart;

  // What the newer segments told this one.
  std::optional<ClaudeParserCarry> incoming;

  // --- De-duplication ---
  std::vector<std::string> carriedUuids;
  SeenIds seenUuids;
  // Views of seenUuids' copies.
  std::vector<std::string_view> newUuids;

  // --- Output ---
  ChatBlocks blocks;
  std::vector<WorktimeInterval> worktimeIntervals;
  // The union of the turn intervals (of turnKind()) among them.
  WorktimeUnion turnWorktime;

  std::int64_t lineNumber = 0;
  std::optional<Instant> firstTimestamp;
  // The time of the entry being handled, read once per entry.
  std::optional<Instant> entryTime;

  // --- Session facts ---
  std::optional<std::string> sessionId;
  ChatSessionFacts facts;
  std::optional<std::string> aiTitle;
  std::optional<std::string> customTitle;

  // --- Usage ---
  SeenIds countedUsageKeys;
  bool hasUsage = false;
  std::int64_t contextTokens = 0;

  // --- Open turn ---
  std::optional<Instant> openTurnStart;
  std::optional<Instant> openTurnLastActivity;
  // Set when a prompt opens a turn; the turn starts at its first activity.
  bool promptQueued = false;

  // A turn an older segment may leave open: it goes on here until this
  // segment's first prompt, interrupt or turn duration ends it.
  bool inheritedTurnOpen = true;
  // Only entries with a uuid count for it: a parse handed its own carry
  // reads the others again.
  bool entryHasUuid = false;
  std::optional<Instant> inheritedTurnActivity;
  bool inheritedTurnMeasured = false;
  // Settles the open turn with what the newer segments did to it.
  void settleTurnLeftOpen();

  TextKeyedMap<std::int64_t> textIdCounts;

  // --- Prompts (user entries) ---
  std::optional<std::string> lastPromptId;
  std::vector<std::optional<std::string>> lastPromptImageSources;
  std::size_t metaImageCursor = 0;

  // --- Tools ---
  IdMap<std::size_t> toolIndexById;
  IdMap<std::size_t> backgroundIndexByTaskId;
  IdMap<Instant> backgroundStartById;
  std::unordered_set<std::string> recordedWorktimeIds;
  // Results whose call lies in an older segment, in the order met.
  std::vector<std::pair<std::string, ToolStatus>> unmatchedResults;

  // --- Prompts queued while the agent works, not yet taken ---
  std::vector<std::string> queuedPrompts;

  // --- Frame: lines, entries, assistant and system entries ---
  void handleEntry(const Object& entry);
  void handleAssistant(const IndexedObject& entry);
  void emitAssistantText(std::string_view text, std::string_view id, std::optional<Instant> time, bool isCommentary);
  void handleSystem(const IndexedObject& entry);
  void closeCurrentTurnFallback(const std::string& intervalId);
  void recordTurnInterval(WorktimeInterval interval);
  void markPreviousAssistantTextFinal();
  void insertBeforeTrailingBoundaries(ChatBlockPtr block);
  void dropAdjacentModelChangeDivider();
  WorktimeKind turnKind() const { return includeSidechain ? WorktimeKind::subagent : WorktimeKind::mainline; }
  // E: the entry's "uuid", or "L" + the line number.
  std::string entryId(const IndexedObject& entry) const;

  // --- Session facts and activity ---
  void captureMeta(const IndexedObject& entry);
  void captureMeta(const Object& entry) { captureMeta(IndexedObject(entry)); }
  void captureThinkingLevel(const IndexedObject& object, std::optional<Instant> time);
  void captureEligibleActivity(const IndexedObject& entry);
  void accumulateUsage(const IndexedObject& message, std::optional<std::string_view> key);

  // --- Tool calls and results ---
  void emitToolUse(const Object& item, const IndexedObject& entry, std::optional<Instant> time);
  void resolveToolResult(const IndexedObject& entry, const Object& item);
  void resolveBackgroundStop(const std::string& taskId, std::optional<Instant> time);
  void resolveBackgroundNotification(std::string_view text, std::optional<Instant> time);

  // --- User entries and queued prompts ---
  void handleUser(const IndexedObject& entry);
  void handleAttachment(const IndexedObject& entry);
  void handleQueueOperation(const IndexedObject& entry);
  // `output` is the local command's output, `isError` when it came from
  // standard error.
  void backfillCommandOutput(bool isError, std::string_view output, std::optional<Instant> time,
                             const std::string& id);

  // Calls still running here whose result a newer segment held.
  static void completeCallsResolvedLater(ChatBlocks& settled,
                                         const std::vector<std::pair<std::string, ToolStatus>>& completions);
  // The blocks as assembled, which the outgoing carry reads.
  ChatBlocks finalBlockList;

  // --- Block list ---
  void append(ChatBlockPtr block) { blocks.push_back(std::move(block)); }
  void replaceAt(std::size_t index, ChatBlockPtr block) { blocks[index] = std::move(block); }
  const ChatBlock* lastBlock() const { return blocks.empty() ? nullptr : blocks.back().get(); }
};

// --- Text functions shared by the entry handlers ---

// The local time of the entry's "timestamp", or none.
std::optional<Instant> entryTimestamp(const IndexedObject& entry);
// Text of a message content: a string (system reminders stripped) or the
// "text" items of a list joined with line feeds; cut as a payload.
std::string contentText(const std::optional<Element>& content);
// The same text, viewed where it lies when nothing is stripped or cut, else
// kept in `storage`.
std::string_view contentTextIn(const std::optional<Element>& content, std::string& storage);
std::string stripSystemReminders(std::string_view text);
// The same, viewing `text` when it holds no reminder, else kept in `storage`.
std::string_view withoutSystemReminders(std::string_view text, std::string& storage);
std::string stripAnsi(std::string_view text);
std::string decodeHtmlEntities(std::string_view text);
std::string withoutWrappingBackticks(std::string_view text);
// Inner text of the first <tag>...</tag>, line ends included.
std::optional<std::string> extractTag(std::string_view text, std::string_view tag);
// The first n UTF-16 units; no marker.
std::string truncateText(std::string_view text, std::size_t units);
std::string trimmed(std::string_view text);
// Sets `kept` to the (trimmed) text, reusing the string it holds: most
// entries repeat what the last one said.
void assignText(std::optional<std::string>& kept, std::string_view text);
void assignTrimmed(std::optional<std::string>& kept, std::string_view text);

// Local command output: group 1 the stream ("stdout"/"stderr"), group 2 the
// output. Matched against a whole trimmed text.
const Regex& localCommandOutputRe();

// Pending prompts at the end of a parse (delivered copies replace queued
// ones): `laterTexts` are prompts shown after these blocks, and with
// `laterBlocks` the last block is not the chat's last.
ChatBlocks dropResolvedPendingBlocks(const ChatBlocks& blocks, const std::vector<std::string>& laterTexts = {});
ChatBlocks resolvePendingByPosition(const ChatBlocks& blocks, bool laterBlocks = false);

}  // namespace claude_parser
}  // namespace vessa
