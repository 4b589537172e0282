#pragma once

// The Codex rollout parser's one state, shared by the files that handle its
// row kinds: the frame with session facts, messages, reasoning and notices
// (codex_rollout_parser.cpp), turns, worktime, compaction and usage
// (codex_rollout_turns.cpp), and tool calls, outputs, sub-agents and memory
// citations (codex_rollout_tools.cpp). Private to those files and their
// tests.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <unordered_set>
#include <utility>
#include <vector>

#include "core/base/instant.h"
#include "domain/chat/chat_models.h"
#include "domain/chat/codex/codex_rollout_parser.h"
#include "domain/chat/parsing/parser_carry.h"
#include "domain/chat/parsing/seen_ids.h"
#include "domain/chat/parsing/text_keyed_map.h"
#include "domain/chat/parsing/transcript_json.h"
#include "domain/worktime/session_worktime.h"

namespace vessa::codex_parser {

using transcript_json::Array;
using transcript_json::Element;
using transcript_json::Object;

// A payload's own "id" and "call_id", when they are non-empty strings.
struct PayloadIds {
  std::optional<std::string_view> id;
  std::optional<std::string_view> callId;
};

// One accepted line, valid while it is being handled (its payload views the
// line decoder's buffer).
struct Row {
  // 0-based position of the line in the text split at "\n" (empty lines count).
  std::size_t index = 0;
  std::string_view type;
  Object payload;
  // The payload's "type" when it is a string, else empty.
  std::string_view payloadType;
  PayloadIds ids;
  // The line without surrounding white space: what was decoded.
  std::string_view line;
  std::optional<Instant> timestamp;
};

// Call id -> output text in first-insertion order; setting a key again keeps
// its place.
class PendingOutputs {
 public:
  void set(std::string_view callId, std::string text);
  void erase(std::string_view callId);
  const std::string* find(std::string_view callId) const;
  // The live entries in order.
  std::vector<std::pair<std::string, std::string>> snapshot() const;

 private:
  std::vector<std::optional<std::pair<std::string, std::string>>> entries_;
  TextKeyedMap<std::size_t> indexByCallId_;
};

class RolloutParser {
 public:
  RolloutParser(bool truncatedHead, std::string_view blockIdPrefix, std::optional<Instant> sessionStart,
                const std::optional<CodexParserCarry>& carry);

  // Reads and handles every row, retries the pending outputs; call once.
  void parse(std::string_view text);
  ChatSessionData assemble();
  CodexParserCarry outgoingCarry() const;

  // --- Call arguments ---
  bool truncatedHead;
  std::string blockIdPrefix;
  std::optional<Instant> sessionStart;

  // --- Rows ---
  PendingOutputs pendingOutputs;
  SeenIds seenRowIds;
  std::vector<std::string> carriedRowIds;
  // Views of seenRowIds' copies.
  std::vector<std::string_view> newRowIds;
  // Decided over the whole segment before any row is handled.
  bool hasUserMessageEvents = false;
  std::optional<Instant> firstTimestamp;

  // --- Output ---
  ChatBlocks blocks;
  std::vector<WorktimeInterval> worktimeIntervals;
  // The union of those intervals, kept as they come.
  WorktimeUnion worktime;

  // Decodes the JSON text of call arguments; one for the parse, since each
  // decoder allocates its buffers anew.
  transcript_json::LineDecoder argumentsDecoder;

  // --- Indexes (tool calls) ---
  IdMap<std::size_t> toolIndexByCallId;
  TextKeyedMap<std::size_t> subagentIndexByTaskName;
  TextKeyedMap<std::size_t> subagentIndexByThreadId;
  std::unordered_map<std::size_t, std::string> fileEditTurnIds;

  // --- De-duplication memories ---
  std::unordered_set<std::string> seenGoalKeys;
  std::optional<std::string> lastAssistantKey;
  std::optional<std::size_t> lastAssistantRow;
  std::size_t lastAssistantIndex = 0;
  // Reasoning summaries shown in the open turn by text: Codex writes each
  // one as an event and as a response item.
  struct ShownReasoning {
    std::size_t index;
    bool fromEvent;
    bool paired = false;
  };
  TextKeyedMap<ShownReasoning> reasoningInTurn;
  std::optional<std::string> lastWebSearchKey;
  std::optional<std::size_t> lastWebSearchRow;

  // --- Session facts ---
  std::string sessionId;
  std::optional<std::string> title;
  std::optional<std::string> cwd;
  std::optional<std::string> gitBranch;
  std::optional<std::string> model;
  std::optional<Instant> modelAt;
  std::optional<std::string> thinkingLevel;
  std::optional<Instant> thinkingLevelAt;
  std::optional<std::string> sandboxPolicy;
  std::optional<std::string> approvalPolicy;
  std::optional<Instant> permissionAt;
  std::optional<bool> searchEnabled;

  // --- Usage and compaction ---
  bool hasLastTotalUsage = false;
  std::optional<std::int64_t> contextWindow;
  std::optional<std::int64_t> contextTokens;
  std::optional<std::size_t> pendingCompactIndex;

  // --- Turns ---
  std::unordered_map<std::string, Instant> turnStarts;
  std::unordered_map<std::string, Instant> turnLastActivity;
  std::optional<std::string> openTurnId;
  // The open turn's entries in those two maps, once looked up: nearly every
  // row moves its last activity. Elements stay put in the maps until erased,
  // and the handlers that erase or start turns clear these.
  const Instant* openTurnStartEntry = nullptr;
  Instant* openTurnLastEntry = nullptr;

  // --- Frame (codex_rollout_parser.cpp) ---
  void handleRow(const Row& row);
  // The id of a block a row creates: the payload's "id" or "call_id", else
  // a position id (rows without a timestamp), else kind@time-digest.
  std::string blockId(const Row& row, std::string_view kind) const;
  void handleSessionMeta(const Row& row);
  void handleTurnContext(const Row& row);
  void handleThreadSettingsApplied(const Row& row);
  void handleUserMessageEvent(const Row& row);
  void handleMessageItem(const Row& row);
  void handleThreadGoalUpdated(const Row& row);
  void handleAssistantMessage(const Row& row, std::string text);
  void handleReasoningItem(const Row& row);
  void handleAgentReasoning(const Row& row);
  void handleTurnAborted(const Row& row);
  void handleError(const Row& row);
  void handleThreadRolledBack(const Row& row);

  // --- Turns, worktime, compaction and usage (codex_rollout_turns.cpp) ---
  void captureTurnActivity(const Row& row);
  void forgetOpenTurnEntries() {
    openTurnStartEntry = nullptr;
    openTurnLastEntry = nullptr;
  }
  void handleTaskStarted(const Row& row);
  void handleTaskComplete(const Row& row);
  void closeTurn(const Row& row, bool complete);
  void addFallbackInterval(const std::string& turnId, const std::string& intervalId);
  void recordInterval(WorktimeInterval interval);
  void addCompactDivider(const Row& row, std::optional<std::int64_t> window, bool fromRow);
  void handleTokenCount(const Object& payload);
  std::optional<ChatUsage> buildUsage() const;

  // --- Tool calls and outputs (codex_rollout_tools.cpp) ---
  void handleFunctionCall(const Row& row);
  void handleCustomToolCall(const Row& row);
  void handleToolCallOutput(const Object& payload);
  // Applies an output to its call; without the call it waits in pendingOutputs.
  void applyToolCallOutput(std::string_view callId, std::string_view text);
  void handleExecCommandEnd(const Object& payload);
  void handleMcpToolCallEnd(const Object& payload);
  void handlePatchApplyEnd(const Object& payload);
  void handleSubAgentActivity(const Object& payload);
  void handleCollabAgentSpawnEnd(const Object& payload);
  void handleCollabCloseEnd(const Object& payload);
  void handleWebSearchCall(const Row& row);
  void handleImageGeneration(const Row& row);
  void handleToolSearchCall(const Row& row);
  void handleToolSearchOutput(const Object& payload);
  // The tool block a call id (a JSON string) was indexed under, with its index.
  std::optional<std::pair<std::size_t, const ToolCallBlock*>> pairedBlock(const std::optional<Element>& callId) const;

  // --- Block list ---
  void append(ChatBlockPtr block) { blocks.push_back(std::move(block)); }
  void replaceAt(std::size_t index, ChatBlockPtr block) { blocks[index] = std::move(block); }
};

// A memory citation attached to a reply event's "memory_citation" value;
// throws when its "rolloutIds" is present but not a list (the row is then
// abandoned).
std::optional<MemoryCitation> eventMemoryCitation(const std::optional<Element>& value);

// The first n UTF-16 units followed by "…" when the text is longer.
std::string truncateWithEllipsis(std::string_view text, std::size_t units);

}  // namespace vessa::codex_parser
