#include "domain/chat/parsing/turn_boundary.h"

#include <simdjson.h>

#include <string>

#include "core/text/text_trim.h"
#include "core/text/utf8.h"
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

// The start of the line before the one at `start`, or none when there is
// none or it may begin before the buffer.
std::optional<std::size_t> previousLineStart(std::string_view buffer, std::size_t start, std::uint64_t baseOffset) {
  if (start == 0) return std::nullopt;
  const std::size_t feed = start < 2 ? std::string_view::npos : buffer.rfind('\n', start - 2);
  if (feed == std::string_view::npos && baseOffset != 0) return std::nullopt;
  return feed == std::string_view::npos ? 0 : feed + 1;
}

// The rows Codex writes to open a turn, around its user message: the
// turn's start, its context, and the instructions and context it sends as
// developer and user items (Codex Desktop writes those before the start).
bool isCodexOpeningRow(std::string_view buffer, std::size_t offset, tj::LineDecoder& decoder) {
  const auto line = lineAt(buffer, offset);
  if (!line) return false;
  const bool maybeStart = line->contains("task_started");
  if (!maybeStart && !line->contains("turn_context") && !line->contains("response_item")) return false;
  const auto object = decodeObject(decoder, *line);
  if (!object) return false;
  const auto type = tj::rawString(*object, "type");
  if (type == "turn_context") return true;
  if (maybeStart && payloadTypeIs(*object, "event_msg", "task_started")) return true;
  if (type != "response_item") return false;
  const auto payload = tj::objectMember(*object, "payload");
  if (!payload || tj::rawString(*payload, "type") != "message") return false;
  const auto role = tj::rawString(*payload, "role");
  return role == "user" || role == "developer" || role == "system";
}

// Whether the last of the events that start and end turns before `end` is
// a start: a turn still running there, which only a later start or end
// closes, and whose work a cut there would leave uncounted.
bool insideCodexTurn(std::string_view buffer, std::size_t end, tj::LineDecoder& decoder) {
  const std::string_view before = buffer.substr(0, end);
  std::size_t limit = before.size();
  while (true) {
    std::size_t found = std::string_view::npos;
    bool start = false;
    for (const std::string_view token : {"task_started", "task_complete", "turn_aborted"}) {
      const std::size_t at = before.substr(0, limit).rfind(token);
      if (at != std::string_view::npos && (found == std::string_view::npos || at > found)) {
        found = at;
        start = token == "task_started";
      }
    }
    if (found == std::string_view::npos) return false;
    const std::size_t feed = before.rfind('\n', found);
    const std::size_t lineStart = feed == std::string_view::npos ? 0 : feed + 1;
    if (const auto line = lineAt(buffer, lineStart)) {
      const auto object = decodeObject(decoder, *line);
      if (object && (payloadTypeIs(*object, "event_msg", "task_started") ||
                     payloadTypeIs(*object, "event_msg", "task_complete") ||
                     payloadTypeIs(*object, "event_msg", "turn_aborted"))) {
        return start;
      }
    }
    // The word stood in some text: look before its line.
    if (lineStart == 0) return false;
    limit = lineStart;
  }
}

// A Codex turn begins where the rows that open it begin; a cut among them
// would leave the newer segment a completion without its start, and its
// work uncounted. No cut while a turn runs: a user message sent then opens
// no turn, and a turn that never reported its end is closed only by the
// next one's start. None when the opening rows may begin before the buffer.
std::optional<std::size_t> codexTurnOpening(std::string_view buffer, std::size_t start, std::uint64_t baseOffset,
                                            tj::LineDecoder& decoder) {
  std::size_t at = start;
  while (true) {
    const auto previous = previousLineStart(buffer, at, baseOffset);
    if (!previous) {
      if (at != 0 || baseOffset != 0) return std::nullopt;
      break;
    }
    if (!isCodexOpeningRow(buffer, *previous, decoder)) break;
    at = *previous;
  }
  if (insideCodexTurn(buffer, at, decoder)) return std::nullopt;
  return at;
}

// Codex writes one user message as a response item and an event on the next
// line; the cut goes before the rows that open its turn.
std::optional<std::size_t> pairSafeStart(AgentKind agent, std::string_view buffer, std::size_t start,
                                         std::uint64_t baseOffset, tj::LineDecoder& decoder) {
  if (agent != AgentKind::codex) return start;
  if (start == 0) return baseOffset == 0 ? std::optional<std::size_t>(0) : std::nullopt;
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
