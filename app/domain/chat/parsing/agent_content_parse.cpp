/*
 * Picks the parser for an agent and brings its result into one common shape. The shown window goes
 * through parseChatContent or parseChatContentWithCarry, older ranges through parseHistorySegment.
 * The carry returned by one parse belongs in the request for the range just before it, so ranges
 * have to be parsed from newest to oldest. Carries travel as pointers to the shared base type, and
 * carryOf turns them back into the agent's own type. No state is kept between calls; whatever one
 * parse knows of another comes in through the request.
 */
#include "domain/chat/parsing/agent_content_parse.h"

#include <typeinfo>

#include "domain/chat/antigravity/antigravity_transcript_parser.h"
#include "domain/chat/claude/claude_transcript_parser.h"
#include "domain/chat/codex/codex_rollout_parser.h"
#include "domain/chat/grok/grok_chat_history_parser.h"
#include "domain/chat/grok/grok_updates_parser.h"
#include "domain/chat/parsing/parser_carry.h"
#include "domain/chat/pi/pi_session_parser.h"
#include "domain/agent_cli/profile_root_inference.h"

namespace vessa {
namespace {

bool isGrokChatHistory(std::string_view path) { return path.ends_with("chat_history.jsonl"); }

template <class Carry>
std::optional<Carry> carryOf(const std::shared_ptr<const ChatParserCarry>& carry) {
  // The cast gives null both for an empty pointer and for the carry of another agent. Either way
  // the segment is parsed as if nothing had been handed over, instead of failing.
  if (const auto* typed = dynamic_cast<const Carry*>(carry.get())) return *typed;
  return std::nullopt;
}

template <class Result>
ChatContentParseResult withSharedCarry(Result result) {
  using Carry = decltype(result.carry);
  // The data and the carry are separate members, so each can be moved out of the same result. The
  // carry is shared as const because one carry may be read by several holders.
  return {std::move(result.data), std::make_shared<const Carry>(std::move(result.carry))};
}

template <class Block>
ChatBlockPtr renamed(const Block& block, const std::string& prefix) {
  // The blocks are shared, so the new id goes on a copy and the given block keeps its own. The
  // copy has the static type Block, so a caller must pass the block as its exact type or the
  // derived part is lost.
  auto copy = std::make_shared<Block>(block);
  copy->id = prefix + copy->id;
  return copy;
}

// Claude names reply text after its message id, and entries without a uuid
// after their line in the parsed text: both repeat across separately parsed
// parts. A segment's blocks get the segment's prefix, as other agents'
// segment ids do, so the newer side keeps the plain id. Tool calls keep
// their tool-use ids, which are unique and name the call.
ChatBlockList withSegmentIds(const ChatBlocks& blocks, const std::string& prefix) {
  ChatBlocks out;
  out.reserve(blocks.size());
  for (const auto& block : blocks) {
    if (const auto* user = block->as<UserTextBlock>()) {
      out.push_back(renamed(*user, prefix));
    } else if (const auto* text = block->as<AssistantTextBlock>()) {
      out.push_back(renamed(*text, prefix));
    } else if (const auto* thinking = block->as<ThinkingBlock>()) {
      out.push_back(renamed(*thinking, prefix));
    } else if (const auto* notice = block->as<NoticeBlock>()) {
      out.push_back(renamed(*notice, prefix));
    } else if (const auto* boundary = block->as<TurnBoundaryBlock>()) {
      // The exact type is checked because renamed would copy a type derived from DividerBlock as a
      // plain DividerBlock. Such a block falls through to the last branch and keeps its id.
      out.push_back(renamed(*boundary, prefix));
    } else if (const auto* divider = block->as<DividerBlock>(); divider && typeid(*divider) == typeid(DividerBlock)) {
      out.push_back(renamed(*divider, prefix));
    } else {
      out.push_back(block);
    }
  }
  return makeChatBlockList(std::move(out));
}

// A path that tells no flavor is read as PiFlavor::pi.
PiFlavor piFlavorOrDefault(std::string_view path) { return piFlavorOfPath(path).value_or(PiFlavor::pi); }

// Returns the data alone, without a carry. For Grok it reads the updates format; parseChatContent
// sorts out chat history files before it calls this.
ChatSessionData parsePlain(const ChatContentParseRequest& request) {
  switch (request.agent) {
    case AgentKind::claude:
      return parseClaudeTranscript(request.content, request.truncatedHead, request.includeSidechain,
                                   request.sessionStart);
    case AgentKind::codex:
      return parseCodexRollout(request.content, request.truncatedHead, request.sessionStart);
    case AgentKind::grok:
      return parseGrokUpdates(request.content, request.truncatedHead, {.summaryJson = request.grokSummary});
    case AgentKind::pi:
      return parsePiSession(request.content, request.truncatedHead);
    case AgentKind::antigravity:
      return parseAntigravitySession(request.content, request.truncatedHead);
  }
  return {};
}

}  // namespace

ChatContentParseResult parseChatContentWithCarry(const ChatContentParseRequest& request) {
  switch (request.agent) {
    case AgentKind::pi: {
      // A root given in the request wins; the path is consulted only when there is none.
      auto root = request.piConfigRoot ? request.piConfigRoot : piConfigRootFromSessionPath(request.filePath);
      return withSharedCarry(
          parsePiSessionSegment(request.content, root, piFlavorOrDefault(request.filePath), request.truncatedHead));
    }
    case AgentKind::antigravity:
      return withSharedCarry(parseAntigravitySessionSegment(request.content, request.truncatedHead));
    case AgentKind::claude:
      return withSharedCarry(parseClaudeTranscriptSegment(request.content, request.includeSidechain,
                                                          request.truncatedHead, std::nullopt, request.sessionStart));
    case AgentKind::codex:
      return withSharedCarry(parseCodexRolloutSegment(request.content, request.truncatedHead, request.sessionStart));
    case AgentKind::grok:
      // The two functions call each other, but for different agents: parseChatContent handles Grok
      // itself and does not come back here, so the calls end. Moving Grok to its forwarding cases
      // would make them loop.
      return parseChatContent(request);
  }
  return {};
}

ChatContentParseResult parseChatContent(const ChatContentParseRequest& request) {
  switch (request.agent) {
    case AgentKind::pi:
    case AgentKind::codex:
    case AgentKind::claude:
      return parseChatContentWithCarry(request);
    case AgentKind::grok:
      // Grok sessions come in two file formats, and only the end of the path tells them apart.
      if (isGrokChatHistory(request.filePath)) {
        return {parseGrokChatHistory(request.content, request.truncatedHead, {.summaryJson = request.grokSummary}),
                nullptr};
      }
      return {parsePlain(request), nullptr};
    case AgentKind::antigravity:
      return {parsePlain(request), nullptr};
  }
  return {};
}

ChatSegmentParseResult parseHistorySegment(const ChatSegmentParseRequest& request) {
  // Ids of different segments must never meet in one chat.
  const std::string prefix = "segment-" + std::to_string(request.start) + "-";
  // A segment is parsed as cut at its head whatever its start is, even at offset 0.
  constexpr bool kTruncatedHead = true;
  switch (request.agent) {
    case AgentKind::claude: {
      // This parser takes no prefix, so the ids are changed afterwards by withSegmentIds. Codex,
      // Grok and Antigravity get the prefix passed in. A segment with start 4096 has the prefix
      // "segment-4096-".
      auto result = parseClaudeTranscriptSegment(request.content, request.includeSidechain, kTruncatedHead,
                                                 carryOf<ClaudeParserCarry>(request.carry));
      return {withSegmentIds(*result.data.blocks, prefix),
              std::make_shared<const ClaudeParserCarry>(std::move(result.carry))};
    }
    case AgentKind::codex: {
      auto result = parseCodexRolloutSegment(request.content, kTruncatedHead, std::nullopt,
                                             carryOf<CodexParserCarry>(request.carry), prefix);
      return {result.data.blocks, std::make_shared<const CodexParserCarry>(std::move(result.carry))};
    }
    case AgentKind::grok: {
      const GrokParseOptions options{.blockIdPrefix = prefix, .cwd = request.cwd};
      auto data = isGrokChatHistory(request.filePath)
                      ? parseGrokChatHistory(request.content, kTruncatedHead, options)
                      : parseGrokUpdates(request.content, kTruncatedHead, options);
      return {data.blocks, nullptr};
    }
    case AgentKind::pi: {
      auto carry = carryOf<PiParserCarry>(request.carry);
      // Once a carry exists its root is used as it stands, even when it is empty, so older
      // segments keep to what the newer one settled on. The path is consulted only without a
      // carry.
      auto root = carry ? carry->configRoot : piConfigRootFromSessionPath(request.filePath);
      auto result = parsePiSessionSegment(request.content, root, piFlavorOrDefault(request.filePath), kTruncatedHead,
                                          carry);
      return {result.data.blocks, std::make_shared<const PiParserCarry>(std::move(result.carry))};
    }
    case AgentKind::antigravity: {
      auto result = parseAntigravitySessionSegment(
          request.content, kTruncatedHead,
          {.blockIdPrefix = prefix, .carry = carryOf<AntigravityParserCarry>(request.carry), .cwd = request.cwd});
      return {result.data.blocks, std::make_shared<const AntigravityParserCarry>(std::move(result.carry))};
    }
  }
  return {};
}

}  // namespace vessa
