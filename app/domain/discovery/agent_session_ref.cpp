#include "domain/discovery/agent_session_ref.h"

#include <cmath>

#include "core/base/errors.h"

namespace vessa {

std::string sessionIndexKey(AgentKind agent, std::optional<PiFlavor> piFlavor, std::string_view id) {
  std::string key(enumName(agent));
  key += ':';
  if (piFlavor) {
    key += enumName(*piFlavor);
    key += ':';
  }
  key += id;
  return key;
}

namespace {

void putInstant(Json& json, const char* key, const std::optional<Instant>& value) {
  if (value) json[key] = value->toIso8601();
}

void putText(Json& json, const char* key, const std::optional<std::string>& value) {
  if (value) json[key] = *value;
}

[[noreturn]] void failType(std::string_view key, std::string_view expected) {
  throw FormatError("AgentSessionRef: \"" + std::string(key) + "\" is not " + std::string(expected));
}

const Json* presentValue(const Json& json, const char* key) {
  const auto found = json.find(key);
  if (found == json.end() || found->is_null()) return nullptr;
  return &*found;
}

std::optional<std::string> optionalText(const Json& json, const char* key) {
  const Json* value = presentValue(json, key);
  if (!value) return std::nullopt;
  if (!value->is_string()) failType(key, "a text");
  return value->get<std::string>();
}

bool flag(const Json& json, const char* key) {
  const Json* value = presentValue(json, key);
  if (!value) return false;
  if (!value->is_boolean()) failType(key, "a boolean");
  return value->get<bool>();
}

// The text form of whatever stands there, "null" when nothing does.
std::string anyText(const Json& json, const char* key) {
  const auto found = json.find(key);
  if (found == json.end() || found->is_null()) return "null";
  if (found->is_string()) return found->get<std::string>();
  return found->dump();
}

std::optional<Instant> optionalInstant(const Json& json, const char* key) {
  const Json* value = presentValue(json, key);
  if (!value) return std::nullopt;
  const std::string text = value->is_string() ? value->get<std::string>() : value->dump();
  return Instant::parseIso8601(text);
}

}  // namespace

Json AgentSessionRef::toJson() const {
  Json json = Json::object();
  json["agent"] = std::string(enumName(agent));
  if (piFlavor) json["piFlavor"] = std::string(enumName(*piFlavor));
  putText(json, "piConfigRoot", piConfigRoot);
  json["id"] = id;
  putText(json, "runtimeId", runtimeId);
  json["filePath"] = filePath;
  putText(json, "title", title);
  putInstant(json, "updatedAt", updatedAt);
  json["activityState"] = std::string(enumName(activityState));
  putInstant(json, "activityAt", activityAt);
  putText(json, "activityReason", activityReason);
  putInstant(json, "lastPromptAt", lastPromptAt);
  putInstant(json, "lastReplyAt", lastReplyAt);
  if (activityAnchorAt) {
    json["activityAnchorAt"] = activityAnchorAt->toIso8601();
    json["activityAnchorIsReply"] = activityAnchorIsReply;
  }
  putText(json, "replyPreview", replyPreview);
  if (spawnedByAgent) json["spawnedByAgent"] = true;
  if (runningTaskCount > 0) json["runningTaskCount"] = runningTaskCount;
  putText(json, "model", model);
  return json;
}

AgentSessionRef AgentSessionRef::fromJson(const Json& json) {
  if (!json.is_object()) throw FormatError("AgentSessionRef: not an object");
  AgentSessionRef ref;
  const std::string agentName = anyText(json, "agent");
  const auto agentKind = json.contains("agent") && json["agent"].is_string() ? agentKindByName(agentName) : std::nullopt;
  if (!agentKind) throw FormatError("Unknown agent kind: " + agentName);
  ref.agent = *agentKind;
  if (const Json* flavor = presentValue(json, "piFlavor"); flavor && flavor->is_string()) {
    ref.piFlavor = piFlavorByName(flavor->get<std::string>());
  }
  ref.piConfigRoot = optionalText(json, "piConfigRoot");
  ref.id = anyText(json, "id");
  ref.runtimeId = optionalText(json, "runtimeId");
  ref.filePath = anyText(json, "filePath");
  ref.title = optionalText(json, "title");
  ref.updatedAt = optionalInstant(json, "updatedAt");
  if (const Json* state = presentValue(json, "activityState"); state && state->is_string()) {
    ref.activityState = sessionActivityStateByName(state->get<std::string>()).value_or(SessionActivityState::completed);
  }
  ref.activityAt = optionalInstant(json, "activityAt");
  ref.activityReason = optionalText(json, "activityReason");
  ref.lastPromptAt = optionalInstant(json, "lastPromptAt");
  ref.lastReplyAt = optionalInstant(json, "lastReplyAt");
  ref.activityAnchorAt = optionalInstant(json, "activityAnchorAt");
  ref.activityAnchorIsReply = flag(json, "activityAnchorIsReply");
  ref.replyPreview = optionalText(json, "replyPreview");
  ref.spawnedByAgent = flag(json, "spawnedByAgent");
  if (const Json* count = presentValue(json, "runningTaskCount")) {
    if (!count->is_number()) failType("runningTaskCount", "a number");
    const double value = count->get<double>();
    ref.runningTaskCount = std::isfinite(value) ? static_cast<std::int64_t>(std::trunc(value)) : 0;
  }
  ref.model = optionalText(json, "model");
  return ref;
}

AgentSessionRef AgentSessionRef::withModel(std::optional<std::string> value) const {
  AgentSessionRef copy = *this;
  copy.model = std::move(value);
  return copy;
}

AgentSessionRef AgentSessionRef::withTitle(std::optional<std::string> value) const {
  AgentSessionRef copy = *this;
  copy.title = std::move(value);
  return copy;
}

AgentSessionRef AgentSessionRef::withFilePath(std::string value) const {
  AgentSessionRef copy = *this;
  copy.filePath = std::move(value);
  return copy;
}

AgentSessionRef AgentSessionRef::withSpawnedByAgent(bool value) const {
  AgentSessionRef copy = *this;
  copy.spawnedByAgent = value;
  return copy;
}

AgentSessionRef AgentSessionRef::withBackgroundLive(bool value) const {
  AgentSessionRef copy = *this;
  copy.backgroundLive = value;
  return copy;
}

AgentSessionRef AgentSessionRef::withoutRuntimeId() const {
  AgentSessionRef copy = *this;
  copy.runtimeId.reset();
  return copy;
}

AgentSessionRef AgentSessionRef::withActivity(const SessionActivity& activity) const {
  AgentSessionRef copy = *this;
  copy.activityState = activity.state;
  copy.activityAt = activity.at;
  copy.activityReason = activity.reason;
  copy.replyPreview = activity.replyPreview;
  if (const auto anchor = exchangeAnchorOf(lastPromptAt, lastReplyAt)) {
    copy.activityAnchorAt = anchor->at;
    copy.activityAnchorIsReply = anchor->isReply;
  } else {
    copy.activityAnchorAt = activity.anchorAt;
    copy.activityAnchorIsReply = activity.anchorIsReply;
  }
  return copy;
}

SessionActivity AgentSessionRef::activity() const {
  return SessionActivity{.state = activityState,
                         .at = activityAt,
                         .reason = activityReason,
                         .anchorAt = activityAnchorAt,
                         .anchorIsReply = activityAnchorIsReply,
                         .replyPreview = replyPreview};
}

AgentSessionRef AgentSessionRef::withExchangeSignals(std::optional<Instant> lastPrompt,
                                                     std::optional<Instant> lastReply) const {
  AgentSessionRef copy = *this;
  copy.lastPromptAt = lastPrompt;
  copy.lastReplyAt = lastReply;
  if (const auto anchor = exchangeAnchorOf(lastPrompt, lastReply)) {
    copy.activityAnchorAt = anchor->at;
    copy.activityAnchorIsReply = anchor->isReply;
  }
  return copy;
}

AgentSessionRef AgentSessionRef::withPromptTouch(Instant promptAt) const {
  AgentSessionRef copy = *this;
  const auto anchor = exchangeAnchorOf(promptAt, lastReplyAt);
  if (!anchor->isReply) {
    copy.activityState = SessionActivityState::working;
    copy.activityAt = promptAt;
    copy.activityReason.reset();
  }
  copy.lastPromptAt = promptAt;
  copy.activityAnchorAt = anchor->at;
  copy.activityAnchorIsReply = anchor->isReply;
  return copy;
}

std::size_t AgentSessionRefHash::operator()(const AgentSessionRef& ref) const {
  std::size_t hash = std::hash<int>()(static_cast<int>(ref.agent));
  const auto mix = [&hash](std::size_t value) { hash ^= value + 0x9e3779b97f4a7c15ULL + (hash << 6) + (hash >> 2); };
  mix(ref.piFlavor ? static_cast<std::size_t>(*ref.piFlavor) + 1 : 0);
  mix(std::hash<std::string>()(ref.id));
  mix(std::hash<std::string>()(ref.filePath));
  return hash;
}

AgentSessionRef resolveRuntimePointer(const AgentSessionRef& ref, const std::set<std::string>& liveRuntimeIds) {
  if (ref.runtimeId && *ref.runtimeId != ref.id && !liveRuntimeIds.contains(*ref.runtimeId) &&
      liveRuntimeIds.contains(ref.id)) {
    return ref.withoutRuntimeId();
  }
  return ref;
}

bool isEmptyShellSession(const AgentSessionRef& ref, const std::set<std::string>& liveTerminalIds, Instant now) {
  if (ref.title || ref.replyPreview) return false;
  if (ref.activityState != SessionActivityState::completed) return false;
  if (liveTerminalIds.contains(ref.runtimeId.value_or(ref.id))) return false;
  const auto reference = ref.activityAt ? ref.activityAt : ref.updatedAt;
  if (!reference) return false;
  return now - *reference > std::chrono::seconds(900);
}

bool isValidSessionRefIdentity(std::string_view id, std::string_view path) {
  if (!path.starts_with('/') || !path.ends_with(".jsonl")) return false;
  if (id.size() < 8 || id.size() > 64) return false;
  for (const char c : id) {
    const bool hex = (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F');
    if (!hex && c != '-') return false;
  }
  return true;
}

}  // namespace vessa
