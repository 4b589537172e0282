#include "domain/chat/parsing/turn_boundary.h"

#include <simdjson.h>

#include <string>

#include "core/text_trim.h"
#include "core/utf8.h"
#include "domain/chat/parsing/parser_carry.h"
#include "domain/chat/parsing/transcript_json.h"

namespace vessa {
namespace {

namespace tj = transcript_json;

constexpr std::string_view kQuotedUser = "\"user\"";

// A line's trimmed text: a view into the buffer when the bytes are valid
// UTF-8, else into the lenient decoding.
struct LineText {
  std::string decoded;
  std::string_view text;
  std::size_t available = 0;  // Bytes readable from text.data().

  bool contains(std::string_view token) const { return text.find(token) != std::string_view::npos; }
};

std::optional<LineText> textOf(std::string_view buffer, std::size_t start, std::size_t end) {
  const std::string_view bytes = buffer.substr(start, end - start);
  LineText line;
  if (simdjson::validate_utf8(bytes.data(), bytes.size())) {
    line.text = trimWhiteSpace(bytes);
    line.available = buffer.size() - static_cast<std::size_t>(line.text.data() - buffer.data());
  } else {
    line.decoded = decodeUtf8Lenient(bytes);
    line.text = trimWhiteSpace(line.decoded);
    line.available = line.text.size();
  }
  if (line.text.empty()) return std::nullopt;
  return line;
}

std::size_t lineEnd(std::string_view buffer, std::size_t offset) {
  const std::size_t feed = buffer.find('\n', offset);
  return feed == std::string_view::npos ? buffer.size() : feed;
}

std::optional<LineText> lineAt(std::string_view buffer, std::size_t offset) {
  if (offset >= buffer.size()) return std::nullopt;
  return textOf(buffer, offset, lineEnd(buffer, offset));
}

std::optional<tj::Object> decodeObject(tj::LineDecoder& decoder, const LineText& line) {
  const auto value = decoder.decode(line.text, line.available);
  return value ? tj::asObject(*value) : std::nullopt;
}

bool payloadTypeIs(const tj::Object& object, std::string_view type, std::string_view payloadType) {
  if (tj::rawString(object, "type") != type) return false;
  const auto payload = tj::objectMember(object, "payload");
  return payload && tj::rawString(*payload, "type") == payloadType;
}

bool isCodexUserMessageEvent(const LineText& line, tj::LineDecoder& decoder) {
  if (!line.contains("user_message")) return false;
  const auto object = decodeObject(decoder, line);
  return object && payloadTypeIs(*object, "event_msg", "user_message");
}

bool isLocalCommandOutput(const tj::Object& entry) {
  const auto message = tj::objectMember(entry, "message");
  const auto content = message ? tj::rawString(*message, "content") : std::nullopt;
  if (!content) return false;
  const std::string_view text = trimWhiteSpace(*content);
  return text.starts_with("<local-command-stdout>") || text.starts_with("<local-command-stderr>");
}

bool isUserTurnStart(AgentKind agent, std::string_view buffer, std::size_t offset, tj::LineDecoder& decoder) {
  const auto line = lineAt(buffer, offset);
  if (!line) return false;
  switch (agent) {
    case AgentKind::claude: {
      if (!line->contains(kQuotedUser)) return false;
      const auto object = decodeObject(decoder, *line);
      // A compaction summary completes the boundary entry before it, and a
      // local command's output the command: a cut between them would show
      // the divider without its summary (and then another), or the output
      // as a notice of its own.
      return object && tj::rawString(*object, "type") == "user" && !tj::hasValue(*object, "toolUseResult") &&
             !tj::isTrue(*object, "isMeta") && !tj::isTrue(*object, "isSidechain") &&
             !tj::isTrue(*object, "isCompactSummary") && !isLocalCommandOutput(*object);
    }
    case AgentKind::codex:
      return isCodexUserMessageEvent(*line, decoder);
    case AgentKind::antigravity: {
      if (!line->contains("USER_INPUT")) return false;
      const auto object = decodeObject(decoder, *line);
      return object && tj::rawString(*object, "type") == "USER_INPUT" &&
             tj::rawString(*object, "source") == "USER_EXPLICIT";
    }
    case AgentKind::grok:
    case AgentKind::pi:
      return false;
  }
  return false;
}

bool isCodexUserResponseItem(std::string_view buffer, std::size_t offset, tj::LineDecoder& decoder) {
  const auto line = lineAt(buffer, offset);
  if (!line || !line->contains(kQuotedUser)) return false;
  const auto object = decodeObject(decoder, *line);
  if (!object || !payloadTypeIs(*object, "response_item", "message")) return false;
  return tj::rawString(*tj::objectMember(*object, "payload"), "role") == "user";
}

// The start of the line before the one at `start`, or none when there is
// none or it may begin before the buffer.
std::optional<std::size_t> previousLineStart(std::string_view buffer, std::size_t start, std::uint64_t baseOffset) {
  if (start == 0) return std::nullopt;
  const std::size_t feed = start < 2 ? std::string_view::npos : buffer.rfind('\n', start - 2);
  if (feed == std::string_view::npos && baseOffset != 0) return std::nullopt;
  return feed == std::string_view::npos ? 0 : feed + 1;
}

bool isCodexRow(std::string_view buffer, std::size_t offset, std::string_view type, std::string_view payloadType,
                tj::LineDecoder& decoder) {
  const auto line = lineAt(buffer, offset);
  if (!line || !line->contains(type) || (!payloadType.empty() && !line->contains(payloadType))) return false;
  const auto object = decodeObject(decoder, *line);
  if (!object) return false;
  return payloadType.empty() ? tj::rawString(*object, "type") == type : payloadTypeIs(*object, type, payloadType);
}

// Codex opens a turn with "task_started", then turn context rows, then
// the user message (Codex 0.104 on): a cut after the start would leave the
// newer segment a completion without its turn. None when the start may lie
// before the buffer.
std::optional<std::size_t> codexTurnOpening(std::string_view buffer, std::size_t start, std::uint64_t baseOffset,
                                            tj::LineDecoder& decoder) {
  std::size_t at = start;
  for (auto previous = previousLineStart(buffer, at, baseOffset);; previous = previousLineStart(buffer, at, baseOffset)) {
    if (!previous) return at == 0 && baseOffset == 0 ? std::optional<std::size_t>(0) : std::nullopt;
    if (isCodexRow(buffer, *previous, "event_msg", "task_started", decoder)) return *previous;
    if (!isCodexRow(buffer, *previous, "turn_context", "", decoder)) return start;
    at = *previous;
  }
}

// Codex writes one user message as a response item and an event on the next
// line; a cut before the event would split them.
std::optional<std::size_t> pairSafeStart(AgentKind agent, std::string_view buffer, std::size_t start,
                                         std::uint64_t baseOffset, tj::LineDecoder& decoder) {
  if (agent != AgentKind::codex) return start;
  if (start == 0) return baseOffset == 0 ? std::optional<std::size_t>(0) : std::nullopt;
  const std::size_t feed = start < 2 ? std::string_view::npos : buffer.rfind('\n', start - 2);
  // Without an earlier line feed the previous line may be cut at its head.
  if (feed == std::string_view::npos && baseOffset != 0) return std::nullopt;
  const std::size_t previous = feed == std::string_view::npos ? 0 : feed + 1;
  if (previous < start - 1 && isCodexUserResponseItem(buffer, previous, decoder)) start = previous;
  return codexTurnOpening(buffer, start, baseOffset, decoder);
}

bool isGrokBoundary(const LineText& line, bool chatHistory, tj::LineDecoder& decoder) {
  if (chatHistory) {
    if (!line.contains(kQuotedUser) || !line.contains("prompt_index")) return false;
    const auto object = decodeObject(decoder, line);
    return object && tj::rawString(*object, "type") == "user" && tj::member(*object, "prompt_index") &&
           !tj::member(*object, "synthetic_reason");
  }
  if (!line.contains("turn_completed")) return false;
  const auto object = decodeObject(decoder, line);
  if (!object) return false;
  const auto params = tj::objectMember(*object, "params");
  const auto update = params ? tj::objectMember(*params, "update") : std::nullopt;
  return update && tj::rawString(*update, "sessionUpdate") == "turn_completed";
}

std::optional<std::uint64_t> lastGrokBoundary(std::string_view buffer, std::uint64_t baseOffset,
                                              std::string_view path) {
  const bool chatHistory = path.ends_with("chat_history.jsonl");
  std::size_t start = 0;
  if (baseOffset != 0) {
    // The first line may begin before the buffer.
    const std::size_t feed = buffer.find('\n');
    if (feed == std::string_view::npos) return std::nullopt;
    start = feed + 1;
  }
  tj::LineDecoder decoder;
  std::optional<std::uint64_t> last;
  // A last line without its line feed may still be growing.
  for (std::size_t feed = buffer.find('\n', start); feed != std::string_view::npos;
       start = feed + 1, feed = buffer.find('\n', start)) {
    const auto line = textOf(buffer, start, feed);
    if (!line || !isGrokBoundary(*line, chatHistory, decoder)) continue;
    last = baseOffset + (chatHistory ? start : feed + 1);
  }
  return last;
}

bool samePendingOutputs(const CodexParserCarry& a, const CodexParserCarry& b) {
  if (a.pendingOutputs.size() != b.pendingOutputs.size()) return false;
  for (const auto& [callId, output] : a.pendingOutputs) {
    bool found = false;
    for (const auto& [otherId, otherOutput] : b.pendingOutputs) {
      if (otherId == callId) {
        found = otherOutput == output;
        break;
      }
    }
    if (!found) return false;
  }
  return true;
}

template <class Carry>
const Carry* as(const ChatParserCarry* carry) {
  return dynamic_cast<const Carry*>(carry);
}

}  // namespace

std::optional<std::uint64_t> lastSafeFreezeOffset(AgentKind agent, std::string_view buffer, std::uint64_t baseOffset,
                                                  std::string_view path) {
  if (agent == AgentKind::grok) return lastGrokBoundary(buffer, baseOffset, path);
  return lastUserTurnStartOffset(agent, buffer, baseOffset);
}

std::optional<std::uint64_t> lastUserTurnStartOffset(AgentKind agent, std::string_view buffer,
                                                     std::uint64_t baseOffset) {
  if (agent == AgentKind::grok || buffer.empty()) return std::nullopt;
  tj::LineDecoder decoder;
  for (std::size_t feed = buffer.rfind('\n'); feed != std::string_view::npos;
       feed = feed == 0 ? std::string_view::npos : buffer.rfind('\n', feed - 1)) {
    const std::size_t start = feed + 1;
    if (start >= buffer.size() || !isUserTurnStart(agent, buffer, start, decoder)) continue;
    if (const auto safe = pairSafeStart(agent, buffer, start, baseOffset, decoder)) return baseOffset + *safe;
  }
  if (baseOffset == 0 && isUserTurnStart(agent, buffer, 0, decoder)) return 0;
  return std::nullopt;
}

std::size_t pairSafeSegmentStart(AgentKind agent, std::string_view buffer, std::size_t offset) {
  if (agent != AgentKind::codex) return offset;
  const auto line = lineAt(buffer, offset);
  tj::LineDecoder decoder;
  if (!line || !isCodexUserMessageEvent(*line, decoder)) return offset;
  const std::size_t end = lineEnd(buffer, offset);
  return end == buffer.size() ? end : end + 1;
}

bool sameSegmentBoundary(const ChatParserCarry* a, const ChatParserCarry* b) {
  if (a == nullptr || b == nullptr) return a == b;
  if (const auto* pi = as<PiParserCarry>(a)) {
    const auto* other = as<PiParserCarry>(b);
    return other != nullptr && *pi == *other;
  }
  if (const auto* codex = as<CodexParserCarry>(a)) {
    const auto* other = as<CodexParserCarry>(b);
    return other != nullptr && samePendingOutputs(*codex, *other);
  }
  if (const auto* claude = as<ClaudeParserCarry>(a)) {
    const auto* other = as<ClaudeParserCarry>(b);
    return other != nullptr && *claude == *other;
  }
  const auto* antigravity = as<AntigravityParserCarry>(a);
  const auto* other = as<AntigravityParserCarry>(b);
  return antigravity != nullptr && other != nullptr && *antigravity == *other;
}

}  // namespace vessa
