#pragma once

// One entry point from transcript text to chat data for any agent: the
// shown window of a chat and the older history segments before it. Pure and
// self-contained, so that it runs on a worker with its input passed by value.

#include <cstdint>
#include <memory>
#include <optional>
#include <string>

#include "core/base/instant.h"
#include "domain/chat/chat_models.h"

namespace vessa {

struct ChatParserCarry;

// The window text of one chat and what the chat knows about itself.
struct ChatContentParseRequest {
  AgentKind agent = AgentKind::claude;
  std::string content;
  std::string filePath;
  bool truncatedHead = false;
  bool includeSidechain = false;
  std::optional<Instant> sessionStart;
  // The summary.json text of a Grok session.
  std::optional<std::string> grokSummary;
  std::optional<std::string> piConfigRoot;
};

struct ChatContentParseResult {
  ChatSessionData data;
  // What the history before the text must be parsed with: set for Pi, Codex
  // and Claude, whose parsers carry state across a cut.
  std::shared_ptr<const ChatParserCarry> carry;
};

// The window of a chat: Pi, Codex and Claude with their carry, the others
// without one.
ChatContentParseResult parseChatContent(const ChatContentParseRequest& request);
// Every agent whose parser has a carry parses with it (Antigravity too): the
// text after a cut whose older part becomes a history segment.
ChatContentParseResult parseChatContentWithCarry(const ChatContentParseRequest& request);

// One range of a transcript before the shown window, parsed with the carry
// of the text right after it.
struct ChatSegmentParseRequest {
  AgentKind agent = AgentKind::claude;
  std::shared_ptr<const ChatParserCarry> carry;
  std::string content;
  std::optional<std::string> cwd;
  std::string filePath;
  bool includeSidechain = false;
  // Host offset of the content's first byte.
  std::int64_t start = 0;
};

struct ChatSegmentParseResult {
  ChatBlockList blocks = emptyChatBlockList();
  // The carry for the text before the range; none for Grok.
  std::shared_ptr<const ChatParserCarry> carry;
};

ChatSegmentParseResult parseHistorySegment(const ChatSegmentParseRequest& request);

}  // namespace vessa
