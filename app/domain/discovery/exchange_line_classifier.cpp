#include "domain/discovery/exchange_line_classifier.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <new>
#include <vector>

#include "core/base/errors.h"
#include "core/text/json.h"
#include "core/text/text_trim.h"
#include "domain/chat/parsing/transcript_json.h"

namespace vessa {

std::string_view enumName(ExchangeLineKind value) { return value == ExchangeLineKind::prompt ? "prompt" : "reply"; }

std::string enumText(ExchangeLineKind value) { return "ExchangeLineKind." + std::string(enumName(value)); }

namespace {

namespace json = transcript_json;
using json::Array;
using json::Element;
using json::Object;
using Line = std::optional<ClassifiedExchangeLine>;

// As deep as parseJson reads.
constexpr std::size_t kMaxDepth = kMaxJsonDepth;
// Beyond what an instant can hold; such a time counts as none.
constexpr double kMaxEpochMilliseconds = 8.64e15;
// Objects with more keys than this are checked for a repeated key by sorting.
constexpr std::size_t kPairwiseKeys = 16;

bool repeatsKey(const Element& value) {
  if (const auto array = json::asArray(value)) {
    for (const Element item : *array) {
      if (repeatsKey(item)) return true;
    }
    return false;
  }
  const auto object = json::asObject(value);
  if (!object) return false;
  std::array<std::string_view, kPairwiseKeys> few;
  std::vector<std::string_view> many;
  std::size_t count = 0;
  for (const auto field : *object) {
    if (repeatsKey(field.value)) return true;
    if (count < kPairwiseKeys) {
      for (std::size_t i = 0; i < count; ++i) {
        if (few[i] == field.key) return true;
      }
      few[count] = field.key;
    } else {
      if (count == kPairwiseKeys) many.assign(few.begin(), few.end());
      many.push_back(field.key);
    }
    ++count;
  }
  if (many.empty()) return false;
  std::sort(many.begin(), many.end());
  return std::adjacent_find(many.begin(), many.end()) != many.end();
}

std::optional<Element> member(const Element& object, std::string_view key) {
  const auto fields = json::asObject(object);
  return fields ? json::member(*fields, key) : std::nullopt;
}

std::optional<Element> objectMember(const Element& object, std::string_view key) {
  auto value = member(object, key);
  return value && value->is_object() ? value : std::nullopt;
}

bool equals(const Element& object, std::string_view key, std::string_view text) {
  const auto value = member(object, key);
  return value && json::rawString(*value) == text;
}

bool isTrue(const Element& object, std::string_view key) {
  const auto fields = json::asObject(object);
  return fields && json::isTrue(*fields, key);
}

std::string_view stringOr(const Element& object, std::string_view key) {
  const auto value = member(object, key);
  return value ? json::rawString(*value).value_or(std::string_view()) : std::string_view();
}

bool present(const std::optional<Element>& value) { return value && !value->is_null(); }

std::optional<Instant> date(const std::optional<Element>& value, bool milliseconds = false) {
  if (!value) return std::nullopt;
  if (const auto number = json::asNumber(*value)) {
    const double whole = std::trunc(*number);
    const double asMilliseconds = milliseconds ? whole : whole * 1000.0;
    if (!std::isfinite(asMilliseconds) || std::fabs(asMilliseconds) > kMaxEpochMilliseconds) return std::nullopt;
    return Instant::fromMillisecondsSinceEpoch(static_cast<std::int64_t>(asMilliseconds)).toLocal();
  }
  if (const auto text = json::rawString(*value)) {
    const auto parsed = Instant::parseIso8601(*text);
    if (parsed) return parsed->toLocal();
  }
  return std::nullopt;
}

std::string text(const std::optional<Element>& value) {
  if (!value) return {};
  if (const auto whole = json::rawString(*value)) return std::string(*whole);
  const auto items = json::asArray(*value);
  if (!items) return {};
  std::string joined;
  bool first = true;
  for (const Element item : *items) {
    if (!item.is_object() || !equals(item, "type", "text")) continue;
    if (!first) joined += '\n';
    joined += stringOr(item, "text");
    first = false;
  }
  return joined;
}

bool visibleItem(const Element& item, std::string_view textType, std::optional<std::string_view> imageType) {
  if (equals(item, "type", textType) && !isBlank(stringOr(item, "text"))) return true;
  return imageType && equals(item, "type", *imageType);
}

bool content(const std::optional<Element>& value, std::string_view textType,
             std::optional<std::string_view> imageType = std::nullopt) {
  if (!value) return false;
  if (const auto whole = json::rawString(*value)) return !isBlank(*whole);
  if (value->is_object()) return visibleItem(*value, textType, std::nullopt);
  if (const auto items = json::asArray(*value)) {
    for (const Element item : *items) {
      if (item.is_object() && visibleItem(item, textType, imageType)) return true;
    }
  }
  return false;
}

Line make(std::optional<Instant> at, ExchangeLineKind kind) { return ClassifiedExchangeLine{*at, kind}; }

Line claude(const Element& row) {
  const auto at = date(member(row, "timestamp"));
  if (!at || isTrue(row, "isSidechain")) return std::nullopt;
  if (equals(row, "type", "attachment")) {
    const auto attachment = objectMember(row, "attachment");
    if (!attachment) return std::nullopt;
    const auto origin = objectMember(*attachment, "origin");
    const auto prompt = member(*attachment, "prompt");
    if (equals(*attachment, "type", "queued_command") && equals(*attachment, "commandMode", "prompt") &&
        !(origin && equals(*origin, "kind", "peer")) &&
        text(prompt).find("<cross-session-message") == std::string::npos && content(prompt, "text", "image")) {
      return make(at, ExchangeLineKind::prompt);
    }
    return std::nullopt;
  }
  const auto message = objectMember(row, "message");
  if (!message) return std::nullopt;
  if (equals(row, "type", "assistant") && equals(*message, "role", "assistant") &&
      equals(*message, "stop_reason", "end_turn")) {
    return make(at, ExchangeLineKind::reply);
  }
  if (equals(row, "type", "user") && equals(*message, "role", "user")) {
    const auto messageContent = member(*message, "content");
    const std::string joined = text(messageContent);
    const std::string_view body = trimLeadingWhiteSpace(joined);
    if (body.find("<cross-session-message") != std::string_view::npos || isTrue(row, "isMeta") ||
        isTrue(row, "isCompactSummary") || !content(messageContent, "text", "image")) {
      return std::nullopt;
    }
    for (const char* wrapper : {"<system-reminder>", "<local-command-", "<task-notification>", "<command-name>",
                                "[Request interrupted by user"}) {
      if (body.starts_with(wrapper)) return std::nullopt;
    }
    return make(at, ExchangeLineKind::prompt);
  }
  return std::nullopt;
}

Line codex(const Element& row) {
  const auto at = date(member(row, "timestamp"));
  const auto payload = objectMember(row, "payload");
  if (!at || !payload) return std::nullopt;
  if (equals(row, "type", "event_msg")) {
    if (equals(*payload, "type", "user_message") && !isBlank(stringOr(*payload, "message"))) {
      return make(at, ExchangeLineKind::prompt);
    }
    if (equals(*payload, "type", "agent_message") && !equals(*payload, "phase", "commentary") &&
        !isBlank(stringOr(*payload, "message"))) {
      return make(at, ExchangeLineKind::reply);
    }
    return std::nullopt;
  }
  if (equals(row, "type", "response_item") && equals(*payload, "type", "message")) {
    const auto body = member(*payload, "content");
    if (equals(*payload, "role", "user") && content(body, "input_text", "input_image")) {
      return make(at, ExchangeLineKind::prompt);
    }
    if (equals(*payload, "role", "assistant") && !equals(*payload, "phase", "commentary") &&
        content(body, "output_text")) {
      return make(at, ExchangeLineKind::reply);
    }
  }
  return std::nullopt;
}

Line grok(const Element& row, std::optional<Instant> fallbackAt) {
  const auto params = objectMember(row, "params");
  const auto update = params ? objectMember(*params, "update") : std::nullopt;
  if (!update) {
    auto at = date(member(row, "timestamp"));
    if (!at) at = fallbackAt;
    if (!at) return std::nullopt;
    if (equals(row, "type", "user") && present(member(row, "prompt_index")) &&
        !present(member(row, "synthetic_reason")) && content(member(row, "content"), "text", "image")) {
      return make(at, ExchangeLineKind::prompt);
    }
    if (equals(row, "type", "assistant")) {
      const auto toolCalls = member(row, "tool_calls");
      const auto calls = toolCalls ? json::asArray(*toolCalls) : std::nullopt;
      if (calls && calls->size() > 0) return std::nullopt;
      if (content(member(row, "content"), "text")) return make(at, ExchangeLineKind::reply);
    }
    return std::nullopt;
  }
  const auto at = date(member(row, "timestamp"));
  if (!at) return std::nullopt;
  if (equals(*update, "sessionUpdate", "user_message_chunk") && content(member(*update, "content"), "text", "image")) {
    return make(at, ExchangeLineKind::prompt);
  }
  if (equals(*update, "sessionUpdate", "turn_completed")) return make(at, ExchangeLineKind::reply);
  if (equals(*update, "sessionUpdate", "agent_message_chunk") && content(member(*update, "content"), "text")) {
    return make(at, ExchangeLineKind::reply);
  }
  return std::nullopt;
}

Line pi(const Element& row) {
  const auto message = objectMember(row, "message");
  auto time = message ? member(*message, "timestamp") : std::nullopt;
  if (!time) time = member(row, "timestamp");
  const auto at = date(time, true);
  if (!equals(row, "type", "message") || !message || !at) return std::nullopt;
  if (equals(*message, "role", "user") && content(member(*message, "content"), "text", "image")) {
    return make(at, ExchangeLineKind::prompt);
  }
  if (equals(*message, "role", "assistant") && equals(*message, "stopReason", "stop") &&
      content(member(*message, "content"), "text")) {
    return make(at, ExchangeLineKind::reply);
  }
  return std::nullopt;
}

Line antigravity(const Element& row) {
  const auto at = date(member(row, "created_at"));
  if (!at) return std::nullopt;
  if (equals(row, "source", "USER_EXPLICIT") && equals(row, "type", "USER_INPUT")) {
    return make(at, ExchangeLineKind::prompt);
  }
  if (equals(row, "source", "MODEL") && equals(row, "type", "PLANNER_RESPONSE") && !isBlank(stringOr(row, "content"))) {
    return make(at, ExchangeLineKind::reply);
  }
  return std::nullopt;
}

}  // namespace

ExchangeLineReader::ExchangeLineReader() {
  // The depth limit stays with the parser when it grows for a longer line.
  if (parser_.allocate(simdjson::dom::MINIMAL_DOCUMENT_CAPACITY, kMaxDepth) != simdjson::SUCCESS) {
    throw std::bad_alloc();
  }
}

std::optional<Element> ExchangeLineReader::decode(std::string_view line) {
  if (line.empty()) return std::nullopt;  // an empty view may have no data to copy from
  padded_.assign(line);
  padded_.resize(line.size() + simdjson::SIMDJSON_PADDING, '\0');
  Element value;
  if (parser_.parse(padded_.data(), line.size(), false).get(value) == simdjson::SUCCESS && !repeatsKey(value)) {
    return value;
  }
  // parseJson reads a few texts simdjson refuses (a leading byte-order mark,
  // integers past 64 bits, a NUL ending the text) and keeps the last of a
  // repeated key; its value written out again has neither.
  try {
    rewritten_ = parseJson(line).dump();
  } catch (const FormatError&) {
    return std::nullopt;  // not JSON: neither a prompt nor a reply
  }
  if (parser_.parse(rewritten_).get(value) != simdjson::SUCCESS) return std::nullopt;
  return value;
}

std::optional<ClassifiedExchangeLine> ExchangeLineReader::classify(AgentKind agent, std::string_view line,
                                                                   std::optional<Instant> fallbackAt) {
  const auto row = decode(line);
  return row ? classifyRow(agent, *row, fallbackAt) : std::nullopt;
}

std::optional<ClassifiedExchangeLine> ExchangeLineReader::classifyRow(AgentKind agent, const Element& row,
                                                                      std::optional<Instant> fallbackAt) {
  if (!row.is_object()) return std::nullopt;
  switch (agent) {
    case AgentKind::claude: return claude(row);
    case AgentKind::codex: return codex(row);
    case AgentKind::grok: return grok(row, fallbackAt);
    case AgentKind::pi: return pi(row);
    case AgentKind::antigravity: return antigravity(row);
  }
  return std::nullopt;
}

std::string jsonTextOf(const Element& value) { return parseJson(simdjson::minify(value)).dump(); }

std::optional<ClassifiedExchangeLine> classifyExchangeLine(AgentKind agent, std::string_view line,
                                                           std::optional<Instant> fallbackAt) {
  return ExchangeLineReader().classify(agent, line, fallbackAt);
}

ExchangeSignals ExchangeLineReader::classifyLines(AgentKind agent, std::string_view text,
                                                 std::optional<Instant> fallbackAt) {
  ExchangeSignals signals;
  std::size_t start = 0;
  while (start <= text.size()) {
    std::size_t end = text.find('\n', start);
    if (end == std::string_view::npos) end = text.size();
    if (const auto line = classify(agent, text.substr(start, end - start), fallbackAt)) {
      auto& kept = line->kind == ExchangeLineKind::prompt ? signals.lastPromptAt : signals.lastReplyAt;
      if (!kept || line->at > *kept) kept = line->at;
    }
    start = end + 1;
  }
  return signals;
}

ExchangeSignals classifyExchangeLines(AgentKind agent, std::string_view text, std::optional<Instant> fallbackAt) {
  return ExchangeLineReader().classifyLines(agent, text, fallbackAt);
}

}  // namespace vessa
