/*
 * Turns a parsed chat into one activity: working, completed or error. deriveSessionActivity
 * searches the blocks from newest to oldest until one decides the state, then gives a working
 * result an anchor, the instant of its latest exchange. Separately gathered prompt and reply
 * instants can be applied afterwards: mergeSessionActivityExchangeSignals moves a working anchor
 * forward, while resolveUnclassifiedTailExchange settles a completed activity that carries no
 * time. latestSessionActivity then chooses between two activities by their times.
 */
#include "domain/discovery/session_activity.h"

#include "core/text/regex.h"
#include "core/text/text_trim.h"
#include "core/text/utf16.h"
#include "domain/chat/chat_compaction.h"

namespace vessa {

std::string_view enumName(SessionActivityState value) {
  switch (value) {
    case SessionActivityState::working: return "working";
    case SessionActivityState::completed: return "completed";
    case SessionActivityState::error: return "error";
  }
  return "completed";
}

// Reverses enumName by trying each listed state, so the two cannot drift apart in spelling. A new
// state must be added to this list as well, or its name reads back as none.
std::optional<SessionActivityState> sessionActivityStateByName(std::string_view name) {
  for (auto state : {SessionActivityState::working, SessionActivityState::completed, SessionActivityState::error}) {
    if (enumName(state) == name) return state;
  }
  return std::nullopt;
}

std::string enumText(SessionActivityState value) { return "SessionActivityState." + std::string(enumName(value)); }

namespace {

// A slash command that has not completed fails this test and is treated like an ordinary prompt.
bool isFinishedSlashCommand(const UserTextBlock& block) { return block.commandName && block.commandCompleted; }

std::string toolActivityLabel(const ToolCallBlock& tool) {
  switch (tool.kind) {
    case ToolKind::shell:
    case ToolKind::mcp:
    case ToolKind::skill: return "Running " + tool.title;
    case ToolKind::fileEdit: return "Editing " + tool.title;
    case ToolKind::fileRead: return "Reading " + tool.title;
    case ToolKind::fileSearch: return "Searching " + tool.title;
    case ToolKind::todo: return "Updating tasks";
    case ToolKind::subagent: return "Delegating: " + tool.title;
    case ToolKind::webSearch: return "Searching the web";
    case ToolKind::webFetch: return "Fetching " + tool.title;
    case ToolKind::plan: return "Planning";
    case ToolKind::question: return "Waiting on your answer";
    case ToolKind::attachment: return "Sending " + tool.title;
    case ToolKind::wakeup: return "Scheduling wakeup";
    case ToolKind::other: return "Working";
  }
  return "Working";
}

// Searches the blocks below index before, which is itself excluded; 0 gives none. The nearest
// non-commentary reply settles the result, so if it flattens to nothing the search does not go on
// to an older one.
std::optional<std::string> lastReplyPreview(const ChatBlocks& blocks, std::size_t before) {
  for (std::size_t i = before; i-- > 0;) {
    const auto* reply = blocks[i]->as<AssistantTextBlock>();
    if (reply && !reply->isCommentary) return flattenReplyPreview(reply->text);
  }
  return std::nullopt;
}

// Latest here means last in block order, not greatest instant. Blocks without a creation time are
// passed over because an anchor must have one.
std::optional<ExchangeAnchor> lastExchangeAnchor(const ChatBlocks& blocks) {
  for (std::size_t i = blocks.size(); i-- > 0;) {
    const ChatBlock& block = *blocks[i];
    if (!block.createdAt) continue;
    if (const auto* reply = block.as<AssistantTextBlock>(); reply && !reply->isCommentary) {
      return ExchangeAnchor{*block.createdAt, true};
    }
    if (const auto* prompt = block.as<UserTextBlock>(); prompt && !isFinishedSlashCommand(*prompt)) {
      return ExchangeAnchor{*block.createdAt, false};
    }
  }
  return std::nullopt;
}

SessionActivity working(std::optional<Instant> at, std::optional<std::string> reason) {
  return SessionActivity{.state = SessionActivityState::working, .at = at, .reason = std::move(reason)};
}

// The newest block that says something about the state wins and older ones are never consulted.
// With a prompt, a tool call and then a "Completed" notice, the notice gives completed although a
// tool call precedes it.
SessionActivity classify(const ChatBlocks& blocks) {
  for (std::size_t i = blocks.size(); i-- > 0;) {
    const ChatBlock& block = *blocks[i];
    switch (block.type()) {
      case ChatBlockType::notice: {
        const auto& notice = *block.as<NoticeBlock>();
        if (notice.kind == NoticeKind::interrupt || notice.kind == NoticeKind::apiError ||
            notice.kind == NoticeKind::error) {
          return SessionActivity{.state = SessionActivityState::error, .at = block.createdAt, .reason = notice.text};
        }
        // The match is on the exact text; other info notices fall through to the continue and
        // leave the decision to an older block.
        if (notice.kind == NoticeKind::info && notice.text == "Completed") {
          return SessionActivity{.state = SessionActivityState::completed,
                                 .at = block.createdAt,
                                 .replyPreview = lastReplyPreview(blocks, i)};
        }
        continue;
      }
      // The tool's outcome is not looked at: as long as no later block decides, a tool call means
      // the turn is still running.
      case ChatBlockType::toolCall: return working(block.createdAt, toolActivityLabel(*block.as<ToolCallBlock>()));
      case ChatBlockType::thinking: return working(block.createdAt, "Thinking");
      case ChatBlockType::assistantText: {
        const auto& reply = *block.as<AssistantTextBlock>();
        if (reply.isCommentary) return working(block.createdAt, "Working");
        return SessionActivity{.state = SessionActivityState::completed,
                               .at = block.createdAt,
                               .replyPreview = flattenReplyPreview(reply.text)};
      }
      case ChatBlockType::userText: {
        const auto& prompt = *block.as<UserTextBlock>();
        // A finished command expects no reply of its own, so the preview comes from the last reply
        // before it.
        if (isFinishedSlashCommand(prompt)) {
          return SessionActivity{.state = SessionActivityState::completed,
                                 .at = block.createdAt,
                                 .replyPreview = lastReplyPreview(blocks, i)};
        }
        // The pending check comes first so that a compact command still waiting in the queue is
        // shown as "Queuing" rather than "Compacting".
        if (!prompt.pending && isCompactCommand(prompt)) return working(block.createdAt, "Compacting");
        return working(block.createdAt, prompt.pending ? std::optional<std::string>("Queuing") : std::nullopt);
      }
      case ChatBlockType::divider:
      case ChatBlockType::turnBoundary: continue;
    }
  }
  // No block decided. The default is completed with no time, the shape that
  // resolveUnclassifiedTailExchange looks for.
  return SessionActivity{};
}

// The anchor stands in when the deciding block had no creation time, so a working session can
// still be ordered.
std::optional<Instant> activityTime(const SessionActivity& activity) {
  return activity.at ? activity.at : activity.anchorAt;
}

}  // namespace

SessionActivity deriveSessionActivity(const ChatSessionData& chat) {
  SessionActivity activity = classify(*chat.blocks);
  if (activity.state != SessionActivityState::working) return activity;
  // The anchor can be older than the activity's own time: a prompt at 10:00 followed by a tool
  // call at 10:03 gives at 10:03 and an anchor at 10:00.
  const auto anchor = lastExchangeAnchor(*chat.blocks);
  activity.anchorAt = anchor ? std::optional<Instant>(anchor->at) : std::nullopt;
  activity.anchorIsReply = anchor && anchor->isReply;
  activity.replyPreview.reset();
  return activity;
}

// Unlike lastExchangeAnchor, this compares instants rather than positions, so blocks stored out of
// time order still yield the greatest prompt and reply times.
ExchangeSignals sessionExchangeSignals(const ChatSessionData& chat) {
  ExchangeSignals signals;
  for (const ChatBlockPtr& block : *chat.blocks) {
    if (!block->createdAt) continue;
    const Instant at = *block->createdAt;
    if (const auto* reply = block->as<AssistantTextBlock>(); reply && !reply->isCommentary) {
      if (!signals.lastReplyAt || at > *signals.lastReplyAt) signals.lastReplyAt = at;
    } else if (const auto* prompt = block->as<UserTextBlock>(); prompt && !isFinishedSlashCommand(*prompt)) {
      if (!signals.lastPromptAt || at > *signals.lastPromptAt) signals.lastPromptAt = at;
    }
  }
  return signals;
}

SessionActivity mergeSessionActivityExchangeSignals(const SessionActivity& activity,
                                                    std::optional<Instant> lastPromptAt,
                                                    std::optional<Instant> lastReplyAt) {
  if (activity.state != SessionActivityState::working) return activity;
  SessionActivity merged = activity;
  const auto consider = [&merged](std::optional<Instant> candidate, bool isReply) {
    if (!candidate) return;
    // The anchor never moves back. On a tie a reply replaces a prompt but not the reverse: with a
    // prompt anchor at 10:00 and both signals at 10:05, the prompt moves it to 10:05 and the reply
    // then takes it over.
    if (!merged.anchorAt || *candidate > *merged.anchorAt ||
        (candidate->isAtSameMomentAs(*merged.anchorAt) && isReply && !merged.anchorIsReply)) {
      merged.anchorAt = candidate;
      merged.anchorIsReply = isReply;
    }
  };
  consider(lastPromptAt, false);
  consider(lastReplyAt, true);
  return merged;
}

SessionActivity resolveUnclassifiedTailExchange(const SessionActivity& activity,
                                                std::optional<Instant> lastPromptAt,
                                                std::optional<Instant> lastReplyAt) {
  // A completed state with a time was decided by a dated block and must not be overridden; only
  // the undated one is open to the signals.
  if (activity.state != SessionActivityState::completed || activity.at) return activity;
  if (!lastPromptAt && !lastReplyAt) return activity;
  SessionActivity resolved = activity;
  // Equal instants count as answered. Prompt and reply both at 10:00 stay completed at 10:00; a
  // prompt at 10:01 makes the session working, anchored on that prompt.
  if (lastReplyAt && (!lastPromptAt || !(*lastPromptAt > *lastReplyAt))) {
    resolved.at = lastReplyAt;
    return resolved;
  }
  return SessionActivity{.state = SessionActivityState::working,
                         .at = lastPromptAt,
                         .anchorAt = lastPromptAt,
                         .anchorIsReply = false,
                         .replyPreview = activity.replyPreview};
}

std::optional<ExchangeAnchor> exchangeAnchorOf(std::optional<Instant> lastPromptAt,
                                               std::optional<Instant> lastReplyAt) {
  if (!lastPromptAt) {
    if (!lastReplyAt) return std::nullopt;
    return ExchangeAnchor{*lastReplyAt, true};
  }
  if (!lastReplyAt || *lastPromptAt > *lastReplyAt) return ExchangeAnchor{*lastPromptAt, false};
  return ExchangeAnchor{*lastReplyAt, true};
}

// Returns a reference to one of the arguments, so the result must not outlive them. If neither has
// a time, the first is returned.
const SessionActivity& latestSessionActivity(const SessionActivity& first, const SessionActivity& second) {
  const auto firstTime = activityTime(first);
  const auto secondTime = activityTime(second);
  if (!firstTime) return secondTime ? second : first;
  if (secondTime && *secondTime > *firstTime) return second;
  return first;
}

std::optional<std::string> flattenReplyPreview(std::string_view reply) {
  static const Regex link(R"(!?\[([^\]]*)\]\([^)]*\))");
  // Strips headings, quotes, bullets and list numbers at line starts. It has to run before
  // whitespace is collapsed, since that removes the line breaks ^ relies on. For example, "##
  // Done" and "- see [log](a.md)" on two lines become "Done see log".
  static const Regex lineMarks(R"(^\s{0,3}(#{1,6}\s+|>\s?|[-*+]\s+|\d+[.)]\s+))", RegexOptions{.multiLine = true});
  static const Regex markup("[`*~]");
  static const Regex space(R"(\s+)");
  std::string text = link.replaceAll(reply, "$1");
  text = lineMarks.replaceAll(text, "");
  text = markup.replaceAll(text, "");
  text = space.replaceAll(text, " ");
  const std::string_view trimmed = trimWhiteSpace(text);
  if (trimmed.empty()) return std::nullopt;
  constexpr std::size_t kLimit = 200;
  // The limit applies before the ellipsis, so a cut preview can reach 201 units. Trailing space
  // left by the cut is trimmed to keep the ellipsis against the last word.
  if (utf16Length(trimmed) <= kLimit) return std::string(trimmed);
  return std::string(trimTrailingWhiteSpace(utf16Truncate(trimmed, kLimit))) + "…";
}

}  // namespace vessa
