#pragma once

// The one shape in which every agent transcript reaches the rest of the
// application. Everything here is an immutable value once it is shared:
// blocks and lists travel as shared_ptr<const ...>, and a change means a new
// block put at the old one's index.

#include <chrono>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "core/base/instant.h"
#include "domain/agent_cli/agent_kind.h"
#include "domain/worktime/worktime_interval.h"

namespace vessa {

// Value orders are fixed: stored projections name values by name and views
// switch on them in this order.
enum class ToolKind {
  shell, fileEdit, fileRead, fileSearch, todo, subagent, webSearch, webFetch,
  plan, question, mcp, skill, attachment, wakeup, other
};
enum class ToolStatus { running, success, error, denied };
enum class DividerKind { compact, rollback, dateChange, modelChange, hook };
enum class NoticeKind { interrupt, apiError, error, warning, recap, info };
enum class PeerMessageChannel { socket, tmux };

// The value's own name ("claude", "fileEdit") and back.
std::string_view enumName(AgentKind value);
std::string_view enumName(PiFlavor value);
std::string_view enumName(ToolKind value);
std::string_view enumName(ToolStatus value);
std::string_view enumName(DividerKind value);
std::string_view enumName(NoticeKind value);
std::string_view enumName(PeerMessageChannel value);
std::optional<AgentKind> agentKindByName(std::string_view name);
std::optional<PiFlavor> piFlavorByName(std::string_view name);
std::optional<ToolKind> toolKindByName(std::string_view name);
std::optional<ToolStatus> toolStatusByName(std::string_view name);
std::optional<DividerKind> dividerKindByName(std::string_view name);
std::optional<NoticeKind> noticeKindByName(std::string_view name);
std::optional<PeerMessageChannel> peerMessageChannelByName(std::string_view name);

// Text form: the enum's name, a full stop and the value's name
// ("AgentKind.claude").
std::string enumText(AgentKind value);
std::string enumText(PiFlavor value);
std::string enumText(ToolKind value);
std::string enumText(ToolStatus value);
std::string enumText(DividerKind value);
std::string enumText(NoticeKind value);
std::string enumText(PeerMessageChannel value);

struct TodoItem {
  std::string text;
  std::string status;
  bool operator==(const TodoItem&) const = default;
};

struct QuestionOption {
  std::string label;
  std::optional<std::string> description;
  bool operator==(const QuestionOption&) const = default;
};

struct QuestionItem {
  std::string question;
  std::optional<std::string> header;
  std::vector<QuestionOption> options;
  bool multiSelect = false;
  std::optional<std::string> answer;
  bool operator==(const QuestionItem&) const = default;
};

struct PeerMessageOrigin {
  std::string from;
  std::optional<std::string> name;
  std::optional<std::int64_t> pid;
  std::optional<std::string> mode;
  std::optional<std::string> msgId;
  PeerMessageChannel channel = PeerMessageChannel::socket;
  std::optional<std::string> senderSessionId;
  std::optional<AgentKind> senderAgent;
  std::optional<std::string> senderCwd;

  // The label of the sender chip.
  std::string displayName() const;
  bool operator==(const PeerMessageOrigin&) const = default;
};

struct MemoryCitationEntry {
  std::string file;
  std::optional<std::int64_t> lineStart;
  std::optional<std::int64_t> lineEnd;
  std::optional<std::string> note;
  bool operator==(const MemoryCitationEntry&) const = default;
};

struct MemoryCitation {
  std::vector<MemoryCitationEntry> entries;
  std::vector<std::string> rolloutIds;
  bool operator==(const MemoryCitation&) const = default;
};

struct ChatUsage {
  std::optional<std::int64_t> contextTokens;
  bool operator==(const ChatUsage&) const = default;
};

// The closed family of chat blocks. Readers tell them apart by type() (or
// as<T>()); a subclass of a block class keeps its base's type.
enum class ChatBlockType { userText, assistantText, thinking, toolCall, notice, divider, turnBoundary };

class ChatBlock {
 public:
  virtual ~ChatBlock() = default;

  ChatBlockType type() const { return type_; }
  // Stable across parses of the same transcript content.
  std::string id;
  // Local time of the transcript entry that produced the block.
  std::optional<Instant> createdAt;

  template <class T>
  const T* as() const {
    return type_ == T::blockType ? static_cast<const T*>(this) : nullptr;
  }
  template <class T>
  bool is() const { return type_ == T::blockType; }

  // Field-wise equality, blocks of different classes never equal.
  bool operator==(const ChatBlock& other) const { return type_ == other.type_ && equals(other); }

 protected:
  ChatBlock(ChatBlockType type, std::string blockId, std::optional<Instant> time)
      : id(std::move(blockId)), createdAt(time), type_(type) {}
  ChatBlock(const ChatBlock&) = default;
  ChatBlock& operator=(const ChatBlock&) = default;
  bool baseEquals(const ChatBlock& other) const { return id == other.id && createdAt == other.createdAt; }
  virtual bool equals(const ChatBlock& other) const = 0;

 private:
  ChatBlockType type_;
};

using ChatBlockPtr = std::shared_ptr<const ChatBlock>;
using ChatBlocks = std::vector<ChatBlockPtr>;
// Shared and never changed once built; its identity tells "the same list".
using ChatBlockList = std::shared_ptr<const ChatBlocks>;

ChatBlockList makeChatBlockList(ChatBlocks blocks);
// One shared empty list.
const ChatBlockList& emptyChatBlockList();

// A prompt of the user, or a slash command.
struct UserTextBlock final : ChatBlock {
  static constexpr ChatBlockType blockType = ChatBlockType::userText;
  UserTextBlock(std::string id, std::optional<Instant> createdAt, std::string text)
      : ChatBlock(blockType, std::move(id), createdAt), text(std::move(text)) {}

  // Prompt text, or the command's arguments for a slash command.
  std::string text;
  std::optional<PeerMessageOrigin> peerOrigin;
  std::optional<std::string> promptId;
  // With its leading "/".
  std::optional<std::string> commandName;
  std::int64_t imageCount = 0;
  // Host paths, URLs or data URLs.
  std::vector<std::string> imagePaths;
  std::optional<std::string> commandOutput;
  bool commandOutputIsError = false;
  bool commandCompleted = false;
  // Queued in the agent, not yet delivered.
  bool pending = false;

  // The same prompt sent by `origin`.
  std::shared_ptr<const UserTextBlock> copyWith(PeerMessageOrigin origin) const;

 protected:
  bool equals(const ChatBlock& other) const override;
};

struct AssistantTextBlock final : ChatBlock {
  static constexpr ChatBlockType blockType = ChatBlockType::assistantText;
  AssistantTextBlock(std::string id, std::optional<Instant> createdAt, std::string text)
      : ChatBlock(blockType, std::move(id), createdAt), text(std::move(text)) {}

  // Markdown.
  std::string text;
  // Interim text inside a turn; false for a turn's final reply.
  bool isCommentary = false;
  // Narrated thinking the agent marked for display (always also commentary).
  bool isNarration = false;
  // Provisional text from the live channel, not in the transcript yet.
  bool isLive = false;
  std::optional<MemoryCitation> memoryCitation;

 protected:
  bool equals(const ChatBlock& other) const override;
};

struct ThinkingBlock final : ChatBlock {
  static constexpr ChatBlockType blockType = ChatBlockType::thinking;
  ThinkingBlock(std::string id, std::optional<Instant> createdAt, std::string text)
      : ChatBlock(blockType, std::move(id), createdAt), text(std::move(text)) {}

  std::string text;
  // Only a summary or a cut-off part of the reasoning.
  bool isPartial = false;

 protected:
  bool equals(const ChatBlock& other) const override;
};

struct ToolCallBlock final : ChatBlock {
  static constexpr ChatBlockType blockType = ChatBlockType::toolCall;
  ToolCallBlock(std::string id, std::optional<Instant> createdAt, std::string toolName, ToolKind kind,
                std::string title)
      : ChatBlock(blockType, std::move(id), createdAt),
        toolName(std::move(toolName)), kind(kind), title(std::move(title)) {}

  std::string toolName;
  ToolKind kind;
  ToolStatus status = ToolStatus::running;
  std::string title;
  // "background", "monitor" and "async" are markers with a meaning.
  std::optional<std::string> subtitle;
  std::optional<std::string> command;
  // A bounded prefix of the result.
  std::optional<std::string> output;
  bool isTruncated = false;
  std::optional<std::int64_t> exitCode;
  std::optional<std::string> diffUnified;
  std::optional<std::string> filePath;
  std::optional<std::int64_t> lineStart;
  std::optional<std::int64_t> lineEnd;
  std::optional<std::vector<TodoItem>> todos;
  std::optional<std::string> todoStatus;
  std::optional<std::vector<QuestionItem>> questions;
  // At most 500 characters.
  std::optional<std::string> inputSummary;
  std::optional<std::string> resultSummary;
  std::optional<ChatDuration> duration;
  bool isImage = false;
  bool isBackground = false;
  bool backgroundDone = false;
  std::optional<std::string> backgroundOutputFile;
  std::optional<std::string> agentId;
  std::optional<std::string> agentType;
  std::optional<std::int64_t> toolUseCount;
  std::optional<std::int64_t> tokenCount;

  // An absent member keeps the current value: fields can change, never clear.
  // Members are in alphabetical order, as designated initializers need.
  struct Changes {
    std::optional<std::string> agentId;
    std::optional<std::string> agentType;
    std::optional<bool> backgroundDone;
    std::optional<std::string> backgroundOutputFile;
    std::optional<std::string> diffUnified;
    std::optional<ChatDuration> duration;
    std::optional<std::int64_t> exitCode;
    std::optional<std::string> filePath;
    std::optional<std::string> inputSummary;
    std::optional<bool> isBackground;
    std::optional<bool> isImage;
    std::optional<bool> isTruncated;
    std::optional<ToolKind> kind;
    std::optional<std::string> output;
    std::optional<std::vector<QuestionItem>> questions;
    std::optional<std::string> resultSummary;
    std::optional<ToolStatus> status;
    std::optional<std::string> subtitle;
    std::optional<std::string> title;
    std::optional<std::vector<TodoItem>> todos;
    std::optional<std::int64_t> tokenCount;
    std::optional<std::string> toolName;
    std::optional<std::int64_t> toolUseCount;
  };
  // id, createdAt, command, lineStart, lineEnd and todoStatus always stay.
  std::shared_ptr<const ToolCallBlock> copyWith(const Changes& changes) const;
  // The same, taking the changed texts instead of copying them.
  std::shared_ptr<const ToolCallBlock> copyWith(Changes&& changes) const;

  // A shell call that starts another agent non-interactively.
  bool isAgentDispatch() const;

 protected:
  bool equals(const ChatBlock& other) const override;
};

// For a parser: `slot` (a tool call block) becomes slot->copyWith(changes),
// but is changed in place while `slot` is its only holder, as a block is
// while the parse that made it has not handed it out: results complete
// thousands of calls per transcript.
void changeToolBlock(ChatBlockPtr& slot, ToolCallBlock::Changes&& changes);

struct NoticeBlock final : ChatBlock {
  static constexpr ChatBlockType blockType = ChatBlockType::notice;
  NoticeBlock(std::string id, std::optional<Instant> createdAt, NoticeKind kind, std::string text)
      : ChatBlock(blockType, std::move(id), createdAt), kind(kind), text(std::move(text)) {}

  NoticeKind kind;
  std::string text;
  // Show the catalogue's generic unknown-error text instead of `text`.
  bool unknownError = false;
  bool centered = false;
  // What an info notice shows collapsed; empty shows only its time.
  std::optional<std::string> compactText;

 protected:
  bool equals(const ChatBlock& other) const override;
};

// Not final: the Codex parser derives its compaction divider from it.
struct DividerBlock : ChatBlock {
  static constexpr ChatBlockType blockType = ChatBlockType::divider;
  DividerBlock(std::string id, std::optional<Instant> createdAt, DividerKind kind,
               std::optional<std::string> label = std::nullopt)
      : ChatBlock(blockType, std::move(id), createdAt), kind(kind), label(std::move(label)) {}

  DividerKind kind;
  std::optional<std::string> label;
  // Expandable text, such as a compaction summary or hook feedback.
  std::optional<std::string> detail;
  std::optional<std::int64_t> rollbackTurns;

 protected:
  bool equals(const ChatBlock& other) const override;
};

// Ends a turn without being shown.
struct TurnBoundaryBlock final : ChatBlock {
  static constexpr ChatBlockType blockType = ChatBlockType::turnBoundary;
  TurnBoundaryBlock(std::string id, std::optional<Instant> createdAt)
      : ChatBlock(blockType, std::move(id), createdAt) {}

 protected:
  bool equals(const ChatBlock& other) const override { return baseEquals(other); }
};

// What a transcript says about its session besides the blocks; a parser
// keeps the latest of each while it reads. The times say since when a value
// holds.
struct ChatSessionFacts {
  std::optional<std::string> cwd;
  std::optional<std::string> gitBranch;
  std::optional<std::string> model;
  std::optional<Instant> modelAt;
  std::optional<std::string> modelReceiptLabel;
  std::optional<Instant> modelReceiptAt;
  std::optional<std::string> thinkingLevel;
  std::optional<Instant> thinkingLevelAt;
  std::optional<std::string> permissionMode;
  std::optional<Instant> permissionAt;
};

// One parsed transcript, or one window of it.
struct ChatSessionData : ChatSessionFacts {
  AgentKind agent = AgentKind::claude;
  std::string sessionId;
  std::optional<PiFlavor> piFlavor;
  std::optional<std::string> title;
  std::optional<std::string> sandboxPolicy;
  std::optional<std::string> approvalPolicy;
  std::optional<bool> searchEnabled;
  ChatBlockList blocks = emptyChatBlockList();
  std::optional<ChatUsage> usage;
  // The parsed text does not begin at the start of the file.
  bool truncatedHead = false;
  // Set by the transcript pipeline, never by parsers.
  std::optional<std::int64_t> headOffset;
  std::optional<std::int64_t> windowStart;
  bool hasMore = false;
  std::int64_t generation = 0;
  bool verified = false;
  std::shared_ptr<const std::vector<WorktimeInterval>> worktimeIntervals =
      std::make_shared<const std::vector<WorktimeInterval>>();
  std::optional<Instant> openTurnStart;
  std::optional<Instant> openTurnLastActivity;
  std::optional<std::int64_t> runningBackgroundCount;
  std::optional<std::int64_t> runningSubagentCount;

  // An absent member keeps the current value. headOffset and windowStart
  // tell "not passed" (outer absent) from "cleared" (inner absent).
  struct Changes {
    std::optional<ChatBlockList> blocks;
    std::optional<std::int64_t> generation;
    std::optional<bool> hasMore;
    std::optional<std::optional<std::int64_t>> headOffset;
    std::optional<std::string> model;
    std::optional<PiFlavor> piFlavor;
    std::optional<std::string> thinkingLevel;
    std::optional<bool> truncatedHead;
    std::optional<bool> verified;
    std::optional<std::optional<std::int64_t>> windowStart;
  };
  // A block list other than the very same object recounts the running tools.
  ChatSessionData copyWith(const Changes& changes) const;
};

// --- Helpers every parser and chat view shares -----------------------------

// Texts longer than this many UTF-16 units are cut and marked.
inline constexpr std::size_t kChatTextPayloadLimit = 200000;
inline constexpr std::string_view kChatTruncationMarker = "\n\n[Content truncated]";

// The first 200000 units followed by two line feeds and "[Content
// truncated]"; shorter texts unchanged.
std::string truncateChatTextPayload(std::string_view text);
// The same for a text the caller gives up: a short one is kept, not copied.
std::string truncateChatTextPayload(std::string&& text);
// Whether truncateChatTextPayloads leaves a string alone: inline image data.
bool isInlineImageDataUrl(std::string_view text);

// (background tools, sub-agents) still running, as the footer lists them.
std::pair<std::vector<std::shared_ptr<const ToolCallBlock>>, std::vector<std::shared_ptr<const ToolCallBlock>>>
runningFooterToolBlocks(const ChatBlocks& blocks);
std::pair<std::int64_t, std::int64_t> countRunningFooterTools(const ChatBlocks& blocks);

// codex or claude when the shell command starts that agent non-interactively.
std::optional<AgentKind> spawnCommandAgent(const std::optional<std::string>& command);

// "75m 0s"-style short duration: minutes and seconds, hours not split out.
std::string formatChatDuration(ChatDuration duration);
// "2h", "1h 5m", "3m", "42s": seconds dropped from one minute on.
std::string formatChatDurationLong(ChatDuration duration);
std::string turnFooterText(ChatDuration effective, std::optional<ChatDuration> fromStart);

bool thoughtTextLooksTruncated(std::string_view text);

std::optional<PiFlavor> piFlavorOfPath(std::string_view path);

// --- Turns and prompt segments ----------------------------------------------

struct ChatTurn {
  ChatBlocks userBlocks;
  ChatBlocks workBlocks;
  ChatBlocks replyBlocks;

  // The work holds a tool call or thinking that can be folded away.
  bool hasCollapsibleWork() const;
};

// One user prompt and the turns that follow it without a new prompt.
struct PromptSegment {
  // Never empty; only the first turn may have user blocks.
  std::vector<ChatTurn> turns;

  const ChatBlocks& userBlocks() const { return turns.front().userBlocks; }
  ChatBlocks allWorkBlocks() const;
  bool hasReplyContent() const;
};

std::vector<ChatTurn> groupTurns(const ChatBlocks& blocks);
std::vector<PromptSegment> groupPromptSegments(const std::vector<ChatTurn>& turns);

}  // namespace vessa
