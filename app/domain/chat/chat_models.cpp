/*
 * Holds the behavior of the chat model: enum values to names and back, comparing and copying
 * blocks, counting running tools, wording durations, and grouping blocks for display. Blocks are
 * shared as const, so a change normally means a copy with a few fields replaced; changeToolBlock
 * avoids the copy when nobody else holds the block. For display, groupTurns cuts the flat block
 * list into turns, and groupPromptSegments then gathers those turns under the prompt that started
 * them.
 */
#include "domain/chat/chat_models.h"

#include <array>
#include <typeinfo>
#include <utility>

#include "core/text/regex.h"
#include "core/text/text_trim.h"
#include "core/text/utf16.h"

namespace vessa {
namespace {

// Each table below is indexed by the numeric value of its enum, so the names must stand in the
// order of the enumerators. A new enumerator needs its name at the same position, or enumName
// reads the wrong entry or past the end.
constexpr std::array<std::string_view, 5> kAgentKindNames = {"claude", "codex", "grok", "pi", "antigravity"};
constexpr std::array<std::string_view, 2> kPiFlavorNames = {"pi", "omp"};
constexpr std::array<std::string_view, 15> kToolKindNames = {
    "shell", "fileEdit", "fileRead", "fileSearch", "todo", "subagent", "webSearch", "webFetch",
    "plan",  "question", "mcp",      "skill",      "attachment", "wakeup", "other"};
constexpr std::array<std::string_view, 4> kToolStatusNames = {"running", "success", "error", "denied"};
constexpr std::array<std::string_view, 5> kDividerKindNames = {"compact", "rollback", "dateChange", "modelChange",
                                                               "hook"};
constexpr std::array<std::string_view, 6> kNoticeKindNames = {"interrupt", "apiError", "error",
                                                              "warning",   "recap",    "info"};
constexpr std::array<std::string_view, 2> kPeerMessageChannelNames = {"socket", "tmux"};

template <class Enum, std::size_t N>
std::optional<Enum> byName(const std::array<std::string_view, N>& names, std::string_view name) {
  // The position of the name is the enum value, the reverse of enumName. The match is exact, case
  // included, and an unknown name gives none.
  for (std::size_t i = 0; i < N; ++i) {
    if (names[i] == name) return static_cast<Enum>(i);
  }
  return std::nullopt;
}

// Joins type and value with a dot, as in "AgentKind.codex".
std::string qualified(std::string_view enumType, std::string_view valueName) {
  std::string text;
  text.reserve(enumType.size() + 1 + valueName.size());
  text.append(enumType).push_back('.');
  text.append(valueName);
  return text;
}

std::int64_t wholeSeconds(ChatDuration duration) {
  // The cast cuts toward zero, so 1.9 s counts as 1.
  return std::chrono::duration_cast<std::chrono::seconds>(duration).count();
}

// Calls onListed(block, asSubagent) for each place the footer lists a block:
// a subagent call that is also running in the background is listed twice.
template <class OnListed>
void forEachRunningFooterTool(const ChatBlocks& blocks, OnListed&& onListed) {
  for (const ChatBlockPtr& block : blocks) {
    const auto* tool = block->as<ToolCallBlock>();
    if (tool == nullptr) continue;
    // A background shell command that starts another agent is listed as a subagent.
    // isAgentDispatch is true for shell calls only, so a background call of kind subagent goes to
    // the background list here and to the subagent list below.
    if (tool->isBackground && !tool->backgroundDone) onListed(block, tool->isAgentDispatch());
    // An "async" subagent call stays listed after its status has left running, until
    // backgroundDone is set.
    if (tool->kind == ToolKind::subagent &&
        (tool->status == ToolStatus::running || (tool->subtitle == "async" && !tool->backgroundDone))) {
      onListed(block, true);
    }
  }
}

}  // namespace

std::string_view enumName(AgentKind value) { return kAgentKindNames[static_cast<std::size_t>(value)]; }
std::string_view enumName(PiFlavor value) { return kPiFlavorNames[static_cast<std::size_t>(value)]; }
std::string_view enumName(ToolKind value) { return kToolKindNames[static_cast<std::size_t>(value)]; }
std::string_view enumName(ToolStatus value) { return kToolStatusNames[static_cast<std::size_t>(value)]; }
std::string_view enumName(DividerKind value) { return kDividerKindNames[static_cast<std::size_t>(value)]; }
std::string_view enumName(NoticeKind value) { return kNoticeKindNames[static_cast<std::size_t>(value)]; }
std::string_view enumName(PeerMessageChannel value) {
  return kPeerMessageChannelNames[static_cast<std::size_t>(value)];
}

std::optional<AgentKind> agentKindByName(std::string_view name) { return byName<AgentKind>(kAgentKindNames, name); }
std::optional<PiFlavor> piFlavorByName(std::string_view name) { return byName<PiFlavor>(kPiFlavorNames, name); }
std::optional<ToolKind> toolKindByName(std::string_view name) { return byName<ToolKind>(kToolKindNames, name); }
std::optional<ToolStatus> toolStatusByName(std::string_view name) {
  return byName<ToolStatus>(kToolStatusNames, name);
}
std::optional<DividerKind> dividerKindByName(std::string_view name) {
  return byName<DividerKind>(kDividerKindNames, name);
}
std::optional<NoticeKind> noticeKindByName(std::string_view name) {
  return byName<NoticeKind>(kNoticeKindNames, name);
}
std::optional<PeerMessageChannel> peerMessageChannelByName(std::string_view name) {
  return byName<PeerMessageChannel>(kPeerMessageChannelNames, name);
}

std::string enumText(AgentKind value) { return qualified("AgentKind", enumName(value)); }
std::string enumText(PiFlavor value) { return qualified("PiFlavor", enumName(value)); }
std::string enumText(ToolKind value) { return qualified("ToolKind", enumName(value)); }
std::string enumText(ToolStatus value) { return qualified("ToolStatus", enumName(value)); }
std::string enumText(DividerKind value) { return qualified("DividerKind", enumName(value)); }
std::string enumText(NoticeKind value) { return qualified("NoticeKind", enumName(value)); }
std::string enumText(PeerMessageChannel value) { return qualified("PeerMessageChannel", enumName(value)); }

std::string PeerMessageOrigin::displayName() const {
  // A given name wins over everything else. Without one, a tmux message shows its sender's agent
  // kind, and any other channel shows the process id, as in "session 42".
  if (name) return *name;
  if (channel == PeerMessageChannel::tmux) {
    return senderAgent ? std::string(enumName(*senderAgent)) : std::string("another session");
  }
  return pid ? "session " + std::to_string(*pid) : std::string("another session");
}

ChatBlockList makeChatBlockList(ChatBlocks blocks) {
  // From here on the list is const and can be shared by several holders; a change to it means
  // building a new list.
  return std::make_shared<const ChatBlocks>(std::move(blocks));
}

const ChatBlockList& emptyChatBlockList() {
  // Built once on first use, so all callers share one empty list and none of them has to deal with
  // a null pointer.
  static const ChatBlockList empty = std::make_shared<const ChatBlocks>();
  return empty;
}

// --- Blocks ------------------------------------------------------------------

std::shared_ptr<const UserTextBlock> UserTextBlock::copyWith(PeerMessageOrigin origin) const {
  // Copies the whole block, and only the copy's origin is replaced; other holders of this block
  // see no change.
  auto copy = std::make_shared<UserTextBlock>(*this);
  copy->peerOrigin = std::move(origin);
  return copy;
}

bool UserTextBlock::equals(const ChatBlock& other) const {
  // The cast is not checked, so other must already be known to be a UserTextBlock. A field added
  // to the class has to join the comparison, or two blocks that differ only there count as equal.
  const auto& o = static_cast<const UserTextBlock&>(other);
  return baseEquals(other) && text == o.text && peerOrigin == o.peerOrigin && promptId == o.promptId &&
         commandName == o.commandName && imageCount == o.imageCount && imagePaths == o.imagePaths &&
         commandOutput == o.commandOutput && commandOutputIsError == o.commandOutputIsError &&
         commandCompleted == o.commandCompleted && pending == o.pending;
}

bool AssistantTextBlock::equals(const ChatBlock& other) const {
  const auto& o = static_cast<const AssistantTextBlock&>(other);
  return baseEquals(other) && text == o.text && isCommentary == o.isCommentary && isNarration == o.isNarration &&
         isLive == o.isLive && memoryCitation == o.memoryCitation;
}

bool ThinkingBlock::equals(const ChatBlock& other) const {
  // As in the other equals functions that cast straight away, the caller answers for the matching
  // type.
  const auto& o = static_cast<const ThinkingBlock&>(other);
  return baseEquals(other) && text == o.text && isPartial == o.isPartial;
}

namespace {

// Both forms of copyWith and the change in place: `Given` is the Changes as
// passed, moved from when it is an rvalue.
template <class Given>
void applyChanges(ToolCallBlock& c, Given&& changes) {
  // Members are tested through `from`; each one is then taken on its own.
  const ToolCallBlock::Changes& from = changes;
  // An unset member leaves the field alone, so a change can replace an optional value but not
  // clear it. Forwarding changes again and again is sound because each line takes just its own
  // member: an rvalue gives up that one string, a const reference is copied from.
  if (from.agentId) c.agentId = std::forward<Given>(changes).agentId;
  if (from.agentType) c.agentType = std::forward<Given>(changes).agentType;
  if (from.backgroundDone) c.backgroundDone = *from.backgroundDone;
  if (from.backgroundOutputFile) c.backgroundOutputFile = std::forward<Given>(changes).backgroundOutputFile;
  if (from.diffUnified) c.diffUnified = std::forward<Given>(changes).diffUnified;
  if (from.duration) c.duration = from.duration;
  if (from.exitCode) c.exitCode = from.exitCode;
  if (from.filePath) c.filePath = std::forward<Given>(changes).filePath;
  if (from.inputSummary) c.inputSummary = std::forward<Given>(changes).inputSummary;
  if (from.isBackground) c.isBackground = *from.isBackground;
  if (from.isImage) c.isImage = *from.isImage;
  if (from.isTruncated) c.isTruncated = *from.isTruncated;
  if (from.kind) c.kind = *from.kind;
  if (from.output) c.output = std::forward<Given>(changes).output;
  if (from.questions) c.questions = std::forward<Given>(changes).questions;
  if (from.resultSummary) c.resultSummary = std::forward<Given>(changes).resultSummary;
  if (from.status) c.status = *from.status;
  if (from.subtitle) c.subtitle = std::forward<Given>(changes).subtitle;
  // title and toolName are plain strings in the block, hence the dereference; the star applies to
  // the forwarded member, so an rvalue's string is still moved.
  if (from.title) c.title = *std::forward<Given>(changes).title;
  if (from.todos) c.todos = std::forward<Given>(changes).todos;
  if (from.tokenCount) c.tokenCount = from.tokenCount;
  if (from.toolName) c.toolName = *std::forward<Given>(changes).toolName;
  if (from.toolUseCount) c.toolUseCount = from.toolUseCount;
}

template <class Given>
std::shared_ptr<const ToolCallBlock> copiedWith(const ToolCallBlock& block, Given&& changes) {
  // The copy is still changeable at this point; it becomes const only on return.
  auto copy = std::make_shared<ToolCallBlock>(block);
  applyChanges(*copy, std::forward<Given>(changes));
  return copy;
}

}  // namespace

// Leaves the caller's changes intact, so one set can be applied to several blocks.
std::shared_ptr<const ToolCallBlock> ToolCallBlock::copyWith(const Changes& changes) const {
  return copiedWith(*this, changes);
}

// Moves strings such as output out of the changes, which spares a second copy of a long text.
std::shared_ptr<const ToolCallBlock> ToolCallBlock::copyWith(Changes&& changes) const {
  return copiedWith(*this, std::move(changes));
}

// The slot must hold a ToolCallBlock, as the result of the cast is used without a check.
// Afterwards the slot shows the change either way, while anyone else who held the old block still
// has it unchanged.
void changeToolBlock(ChatBlockPtr& slot, ToolCallBlock::Changes&& changes) {
  const auto* block = slot->as<ToolCallBlock>();
  // A count of one means that the slot is the only owner. That answer holds only as long as no
  // other thread can copy the slot during the call.
  if (slot.use_count() == 1) {
    // Every block is made as a changeable object and only then shared as
    // const; with no other holder no one sees it change.
    applyChanges(const_cast<ToolCallBlock&>(*block), std::move(changes));
    return;
  }
  // The old block is read in full before the assignment lets go of it.
  slot = block->copyWith(std::move(changes));
}

bool ToolCallBlock::isAgentDispatch() const {
  // True for a shell call whose command runs an agent without its interactive screen, such as
  // "codex exec" or "claude -p".
  return kind == ToolKind::shell && spawnCommandAgent(command).has_value();
}

bool ToolCallBlock::equals(const ChatBlock& other) const {
  // Every field that is to make two tool calls differ has to appear below; one that is left out
  // changes without the blocks comparing unequal.
  const auto& o = static_cast<const ToolCallBlock&>(other);
  return baseEquals(other) && toolName == o.toolName && kind == o.kind && status == o.status && title == o.title &&
         subtitle == o.subtitle && command == o.command && output == o.output && isTruncated == o.isTruncated &&
         exitCode == o.exitCode && diffUnified == o.diffUnified && filePath == o.filePath &&
         lineStart == o.lineStart && lineEnd == o.lineEnd && todos == o.todos && todoStatus == o.todoStatus &&
         questions == o.questions && inputSummary == o.inputSummary && resultSummary == o.resultSummary &&
         duration == o.duration && isImage == o.isImage && isBackground == o.isBackground &&
         backgroundDone == o.backgroundDone && backgroundOutputFile == o.backgroundOutputFile &&
         agentId == o.agentId && agentType == o.agentType && toolUseCount == o.toolUseCount &&
         tokenCount == o.tokenCount;
}

bool NoticeBlock::equals(const ChatBlock& other) const {
  const auto& o = static_cast<const NoticeBlock&>(other);
  return baseEquals(other) && kind == o.kind && text == o.text && unknownError == o.unknownError &&
         centered == o.centered && compactText == o.compactText;
}

bool DividerBlock::equals(const ChatBlock& other) const {
  // A derived divider shares the divider type but is another class.
  if (typeid(*this) != typeid(other)) return false;
  const auto& o = static_cast<const DividerBlock&>(other);
  return baseEquals(other) && kind == o.kind && label == o.label && detail == o.detail &&
         rollbackTurns == o.rollbackTurns;
}

ChatSessionData ChatSessionData::copyWith(const Changes& changes) const {
  ChatSessionData copy = *this;
  // The two running counts are derived from the blocks, so they are counted anew only when another
  // list comes in. Setting copy.blocks without them would leave the footer's numbers on the old
  // list.
  if (changes.blocks && *changes.blocks != blocks) {
    copy.blocks = *changes.blocks;
    const auto [background, subagents] = countRunningFooterTools(*copy.blocks);
    copy.runningBackgroundCount = background;
    copy.runningSubagentCount = subagents;
  }
  if (changes.generation) copy.generation = *changes.generation;
  if (changes.hasMore) copy.hasMore = *changes.hasMore;
  if (changes.headOffset) copy.headOffset = *changes.headOffset;
  // model, piFlavor and thinkingLevel are optional in the data as well; an unset change means
  // "keep", so none of them can be cleared this way.
  if (changes.model) copy.model = changes.model;
  if (changes.piFlavor) copy.piFlavor = changes.piFlavor;
  if (changes.thinkingLevel) copy.thinkingLevel = changes.thinkingLevel;
  if (changes.truncatedHead) copy.truncatedHead = *changes.truncatedHead;
  if (changes.verified) copy.verified = *changes.verified;
  if (changes.windowStart) copy.windowStart = *changes.windowStart;
  return copy;
}

// --- Shared helpers --------------------------------------------------------

std::string truncateChatTextPayload(std::string_view text) {
  // No text has more UTF-16 units than UTF-8 bytes, so short ones skip the count.
  if (text.size() <= kChatTextPayloadLimit) return std::string(text);
  // Counting stops at the limit: a multi-megabyte text is not walked whole.
  const std::string_view kept = utf16Truncate(text, kChatTextPayloadLimit);
  // The byte size was over the limit but the UTF-16 count was not, which happens with many
  // multi-byte characters: 10 three-byte characters are 30 bytes but only 10 units. Such a text
  // stays whole and gets no marker.
  if (kept.size() == text.size()) return std::string(text);
  // The marker comes on top of the limit, so a cut text is longer than the limit by the marker's
  // length.
  std::string cut;
  cut.reserve(kept.size() + kChatTruncationMarker.size());
  cut.append(kept).append(kChatTruncationMarker);
  return cut;
}

std::string truncateChatTextPayload(std::string&& text) {
  // A short text is handed on with its buffer and not copied. A longer one goes through the view
  // overload, which builds a new string.
  if (text.size() <= kChatTextPayloadLimit) return std::move(text);
  return truncateChatTextPayload(std::string_view(text));
}

bool isInlineImageDataUrl(std::string_view text) { return text.starts_with("data:image/"); }

// The first list holds the background calls, the second the subagents, each in chat order. One
// block can be in both.
std::pair<std::vector<std::shared_ptr<const ToolCallBlock>>, std::vector<std::shared_ptr<const ToolCallBlock>>>
runningFooterToolBlocks(const ChatBlocks& blocks) {
  std::vector<std::shared_ptr<const ToolCallBlock>> background;
  std::vector<std::shared_ptr<const ToolCallBlock>> subagents;
  // The static cast holds because the walk reports nothing but ToolCallBlocks.
  forEachRunningFooterTool(blocks, [&](const ChatBlockPtr& block, bool asSubagent) {
    (asSubagent ? subagents : background).push_back(std::static_pointer_cast<const ToolCallBlock>(block));
  });
  return {std::move(background), std::move(subagents)};
}

std::pair<std::int64_t, std::int64_t> countRunningFooterTools(const ChatBlocks& blocks) {
  std::int64_t background = 0;
  std::int64_t subagents = 0;
  // Uses the same walk as runningFooterToolBlocks, so the numbers agree with the lengths of its
  // lists, without building them.
  forEachRunningFooterTool(blocks,
                           [&](const ChatBlockPtr&, bool asSubagent) { ++(asSubagent ? subagents : background); });
  return {background, subagents};
}

std::optional<AgentKind> spawnCommandAgent(const std::optional<std::string>& command) {
  if (!command || command->empty()) return std::nullopt;
  // The name must stand at the start or after a character that is neither a word character nor a
  // hyphen: "/usr/bin/codex exec" matches, "my-codex exec" does not.
  static const Regex codexRun(R"((?:^|[^\w-])codex\s+(?:exec|e)\b)");
  // The flag may come after other arguments but not beyond a line break, pipe, semicolon or
  // ampersand. So "claude | mkdir -p out" does not match, because that -p belongs to the next
  // command.
  static const Regex claudePrint(R"((?:^|[^\w-])claude\b[^\n|;&]*\s(?:-p|--print)\b)");
  // Codex is tested first, so a command line that runs both counts as Codex.
  if (codexRun.test(*command)) return AgentKind::codex;
  if (claudePrint.test(*command)) return AgentKind::claude;
  return std::nullopt;
}

std::string formatChatDuration(ChatDuration duration) {
  // Relies on ChatDuration counting microseconds, 60,000,000 to the minute. Hours are not split
  // off and seconds are not padded: 125 s reads "2m 5s" and 3700 s reads "61m 40s".
  const std::int64_t minutes = duration.count() / 60'000'000;
  const std::int64_t seconds = wholeSeconds(duration) % 60;
  if (minutes < 1) return std::to_string(seconds) + "s";
  return std::to_string(minutes) + "m " + std::to_string(seconds) + "s";
}

// Shows coarser units as the time grows and drops what is left over: 59 s reads "59s", 119 s "1m",
// 7200 s "2h" and 3725 s "1h 2m".
std::string formatChatDurationLong(ChatDuration duration) {
  const std::int64_t total = wholeSeconds(duration);
  const std::int64_t hours = total / 3600;
  const std::int64_t minutes = total % 3600 / 60;
  if (hours == 0 && minutes == 0) return std::to_string(total) + "s";
  if (hours == 0) return std::to_string(minutes) + "m";
  if (minutes == 0) return std::to_string(hours) + "h";
  return std::to_string(hours) + "h " + std::to_string(minutes) + "m";
}

std::string turnFooterText(ChatDuration effective, std::optional<ChatDuration> fromStart) {
  std::string text = formatChatDurationLong(effective) + " effective";
  // The time from the start is added only when it is at least two whole seconds longer. With 60 s
  // effective, 61 s from the start gives "1m effective", while 300 s gives "5m from start · 1m
  // effective".
  if (fromStart && wholeSeconds(*fromStart) - wholeSeconds(effective) > 1) {
    text = formatChatDurationLong(*fromStart) + " from start · " + text;
  }
  return text;
}

bool thoughtTextLooksTruncated(std::string_view text) {
  const std::string_view trimmed = trimTrailingWhiteSpace(text);
  // A text of at most three UTF-16 units is not taken as cut off, so "..." alone gives false while
  // "Hm..." gives true.
  if (utf16Truncate(trimmed, 3).size() == trimmed.size()) return false;
  return trimmed.ends_with("...") || trimmed.ends_with("\u2026");
}

std::optional<PiFlavor> piFlavorOfPath(std::string_view path) {
  // Works on a copy with forward slashes, so that one pair of searches covers Windows paths too.
  std::string normalized(path);
  for (char& ch : normalized) {
    if (ch == '\\') ch = '/';
  }
  // The folder must have a slash on both sides, so a path that ends in "/.pi" does not match. A
  // path holding both folders counts as omp.
  if (normalized.find("/.omp/") != std::string::npos) return PiFlavor::omp;
  if (normalized.find("/.pi/") != std::string::npos) return PiFlavor::pi;
  return std::nullopt;
}

// --- Turns and prompt segments ---------------------------------------------

bool ChatTurn::hasCollapsibleWork() const {
  // Commentary, notices and other blocks do not count; a turn with only those has nothing to
  // collapse.
  for (const ChatBlockPtr& block : workBlocks) {
    if (block->is<ToolCallBlock>() || block->is<ThinkingBlock>()) return true;
  }
  return false;
}

ChatBlocks PromptSegment::allWorkBlocks() const {
  // Keeps the order of the turns and copies only the pointers.
  ChatBlocks all;
  for (const ChatTurn& turn : turns) all.insert(all.end(), turn.workBlocks.begin(), turn.workBlocks.end());
  return all;
}

bool PromptSegment::hasReplyContent() const {
  // Needs at least one turn, since front() of an empty vector is undefined; groupPromptSegments
  // yields no segment without one. A second turn is enough by itself: it joined the segment for
  // want of a prompt, and groupTurns makes no turn that is empty altogether.
  return turns.size() > 1 || !turns.front().workBlocks.empty() || !turns.front().replyBlocks.empty();
}

// A turn is a run of user blocks followed by everything up to the next user block or turn
// boundary. Boundary blocks separate turns and are not part of any. Either half may be missing: a
// chat that opens with agent output starts with a turn without user blocks.
std::vector<ChatTurn> groupTurns(const ChatBlocks& blocks) {
  std::vector<ChatTurn> turns;
  std::size_t at = 0;
  const std::size_t end = blocks.size();
  while (true) {
    while (at < end && blocks[at]->is<TurnBoundaryBlock>()) ++at;
    if (at >= end) break;
    ChatTurn turn;
    while (at < end && blocks[at]->is<UserTextBlock>()) turn.userBlocks.push_back(blocks[at++]);
    // User blocks end here, and the loop below finds where the agent's part stops.
    const std::size_t restStart = at;
    while (at < end && !blocks[at]->is<UserTextBlock>() && !blocks[at]->is<TurnBoundaryBlock>()) ++at;
    // A turn has to take at least one block; one that took none would leave the position where it
    // was and repeat forever.
    if (turn.userBlocks.empty() && restStart == at) break;
    // The reply begins at the first assistant text that is not commentary, and all that follows
    // belongs to it, tool calls included. Thinking, tool, text, tool splits into work (thinking,
    // tool) and reply (text, tool). Without such a text everything is work and the reply stays
    // empty.
    std::size_t replyStart = restStart;
    while (replyStart < at) {
      const auto* text = blocks[replyStart]->as<AssistantTextBlock>();
      if (text != nullptr && !text->isCommentary) break;
      ++replyStart;
    }
    turn.workBlocks.assign(blocks.begin() + restStart, blocks.begin() + replyStart);
    turn.replyBlocks.assign(blocks.begin() + replyStart, blocks.begin() + at);
    turns.push_back(std::move(turn));
  }
  return turns;
}

// A turn with user blocks opens a new segment; one without, as after a turn boundary, joins the
// segment before it. Turns with a prompt, without, with give two segments, of two turns and of
// one. Turns ahead of the first prompt form a segment of their own.
std::vector<PromptSegment> groupPromptSegments(const std::vector<ChatTurn>& turns) {
  std::vector<PromptSegment> segments;
  PromptSegment current;
  for (const ChatTurn& turn : turns) {
    if (!turn.userBlocks.empty() && !current.turns.empty()) {
      segments.push_back(std::move(current));
      // The move leaves current in an unspecified state, so it is set to a fresh segment before it
      // is used again.
      current = PromptSegment{};
    }
    current.turns.push_back(turn);
  }
  // The last segment has no following prompt to close it, so it is added here; an empty input
  // gives an empty result.
  if (!current.turns.empty()) segments.push_back(std::move(current));
  return segments;
}

}  // namespace vessa
