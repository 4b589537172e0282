#include "domain/discovery/exchange_line_classifier.h"

#include <cmath>

#include "core/errors.h"
#include "core/json.h"
#include "core/text_trim.h"

namespace vessa {

std::string_view enumName(ExchangeLineKind value) { return value == ExchangeLineKind::prompt ? "prompt" : "reply"; }

std::string enumText(ExchangeLineKind value) { return "ExchangeLineKind." + std::string(enumName(value)); }

namespace {

using Line = std::optional<ClassifiedExchangeLine>;

// Beyond what an instant can hold; such a time counts as none.
constexpr double kMaxEpochMilliseconds = 8.64e15;

const Json* member(const Json& object, const char* key) {
  if (!object.is_object()) return nullptr;
  const auto found = object.find(key);
  return found == object.end() ? nullptr : &*found;
}

const Json* objectMember(const Json& object, const char* key) {
  const Json* value = member(object, key);
  return value && value->is_object() ? value : nullptr;
}

bool equals(const Json& object, const char* key, std::string_view text) {
  const Json* value = member(object, key);
  return value && value->is_string() && value->get_ref<const std::string&>() == text;
}

bool isTrue(const Json& object, const char* key) {
  const Json* value = member(object, key);
  return value && value->is_boolean() && value->get<bool>();
}

std::string stringOr(const Json& object, const char* key) {
  const Json* value = member(object, key);
  return value && value->is_string() ? value->get<std::string>() : std::string();
}

std::optional<Instant> date(const Json* value, bool milliseconds = false) {
  if (!value) return std::nullopt;
  if (value->is_number()) {
    const double number = std::trunc(value->get<double>());
    const double asMilliseconds = milliseconds ? number : number * 1000.0;
    if (!std::isfinite(asMilliseconds) || std::fabs(asMilliseconds) > kMaxEpochMilliseconds) return std::nullopt;
    return Instant::fromMillisecondsSinceEpoch(static_cast<std::int64_t>(asMilliseconds)).toLocal();
  }
  if (value->is_string()) {
    const auto parsed = Instant::parseIso8601(value->get_ref<const std::string&>());
    if (parsed) return parsed->toLocal();
  }
  return std::nullopt;
}

std::string text(const Json* value) {
  if (!value) return {};
  if (value->is_string()) return value->get<std::string>();
  if (!value->is_array()) return {};
  std::string joined;
  bool first = true;
  for (const Json& item : *value) {
    if (!item.is_object() || !equals(item, "type", "text")) continue;
    if (!first) joined += '\n';
    joined += stringOr(item, "text");
    first = false;
  }
  return joined;
}

bool visibleItem(const Json& item, std::string_view textType, std::optional<std::string_view> imageType) {
  if (equals(item, "type", textType) && !isBlank(stringOr(item, "text"))) return true;
  return imageType && equals(item, "type", *imageType);
}

bool content(const Json* value, std::string_view textType, std::optional<std::string_view> imageType = std::nullopt) {
  if (!value) return false;
  if (value->is_string()) return !isBlank(value->get_ref<const std::string&>());
  if (value->is_object()) return visibleItem(*value, textType, std::nullopt);
  if (value->is_array()) {
    for (const Json& item : *value) {
      if (item.is_object() && visibleItem(item, textType, imageType)) return true;
    }
  }
  return false;
}

Line make(std::optional<Instant> at, ExchangeLineKind kind) { return ClassifiedExchangeLine{*at, kind}; }

Line claude(const Json& row) {
  const auto at = date(member(row, "timestamp"));
  if (!at || isTrue(row, "isSidechain")) return std::nullopt;
  if (equals(row, "type", "attachment")) {
    const Json* attachment = objectMember(row, "attachment");
    if (!attachment) return std::nullopt;
    const Json* origin = objectMember(*attachment, "origin");
    const Json* prompt = member(*attachment, "prompt");
    if (equals(*attachment, "type", "queued_command") && equals(*attachment, "commandMode", "prompt") &&
        !(origin && equals(*origin, "kind", "peer")) &&
        text(prompt).find("<cross-session-message") == std::string::npos && content(prompt, "text", "image")) {
      return make(at, ExchangeLineKind::prompt);
    }
    return std::nullopt;
  }
  const Json* message = objectMember(row, "message");
  if (!message) return std::nullopt;
  if (equals(row, "type", "assistant") && equals(*message, "role", "assistant") &&
      equals(*message, "stop_reason", "end_turn")) {
    return make(at, ExchangeLineKind::reply);
  }
  if (equals(row, "type", "user") && equals(*message, "role", "user")) {
    const Json* messageContent = member(*message, "content");
    const std::string body(trimLeadingWhiteSpace(text(messageContent)));
    if (body.find("<cross-session-message") != std::string::npos || isTrue(row, "isMeta") ||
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

Line codex(const Json& row) {
  const auto at = date(member(row, "timestamp"));
  const Json* payload = objectMember(row, "payload");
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
    const Json* body = member(*payload, "content");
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

Line grok(const Json& row, std::optional<Instant> fallbackAt) {
  const Json* params = objectMember(row, "params");
  const Json* update = params ? objectMember(*params, "update") : nullptr;
  if (!update) {
    auto at = date(member(row, "timestamp"));
    if (!at) at = fallbackAt;
    if (!at) return std::nullopt;
    const Json* promptIndex = member(row, "prompt_index");
    const Json* synthetic = member(row, "synthetic_reason");
    if (equals(row, "type", "user") && promptIndex && !promptIndex->is_null() && (!synthetic || synthetic->is_null()) &&
        content(member(row, "content"), "text", "image")) {
      return make(at, ExchangeLineKind::prompt);
    }
    if (equals(row, "type", "assistant")) {
      const Json* toolCalls = member(row, "tool_calls");
      if (toolCalls && toolCalls->is_array() && !toolCalls->empty()) return std::nullopt;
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

Line pi(const Json& row) {
  const Json* message = objectMember(row, "message");
  const Json* time = message ? member(*message, "timestamp") : nullptr;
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

Line antigravity(const Json& row) {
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

std::optional<ClassifiedExchangeLine> classifyExchangeLine(AgentKind agent, std::string_view line,
                                                           std::optional<Instant> fallbackAt) {
  Json row;
  try {
    row = parseJson(line);
  } catch (const FormatError&) {
    return std::nullopt;  // not JSON: neither a prompt nor a reply
  }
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

ExchangeSignals classifyExchangeLines(AgentKind agent, std::string_view text, std::optional<Instant> fallbackAt) {
  ExchangeSignals signals;
  std::size_t start = 0;
  while (start <= text.size()) {
    std::size_t end = text.find('\n', start);
    if (end == std::string_view::npos) end = text.size();
    if (const auto line = classifyExchangeLine(agent, text.substr(start, end - start), fallbackAt)) {
      auto& kept = line->kind == ExchangeLineKind::prompt ? signals.lastPromptAt : signals.lastReplyAt;
      if (!kept || line->at > *kept) kept = line->at;
    }
    start = end + 1;
  }
  return signals;
}

}  // namespace vessa
