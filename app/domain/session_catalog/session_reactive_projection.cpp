/*
 * Turns session keys, session refs and question menus into stored strings or JSON, reads them
 * back, and tells whether two refs or menus show the same content. The two storage id functions
 * mirror each other, as do the ref encoder and decoder; writing goes through a UTC copy of the
 * ref. A ref that can't be read throws to the caller, whereas a menu that can't be read comes back
 * as none.
 */
#include "domain/session_catalog/session_reactive_projection.h"

#include <cmath>

#include "core/base/errors.h"
#include "core/text/json.h"

namespace vessa {

namespace {

void toUtc(std::optional<Instant>& value) {
  if (value) value = value->toUtc();
}

// A missing key and a JSON null give the same null pointer, so callers test once. The pointer
// refers into `object` and is good only while that object lives unchanged.
const Json* present(const Json& object, const char* key) {
  const auto found = object.find(key);
  if (found == object.end() || found->is_null()) return nullptr;
  return &*found;
}

std::optional<std::string> optionalText(const Json& object, const char* key) {
  const Json* value = present(object, key);
  if (!value) return std::nullopt;
  if (!value->is_string()) throw FormatError(std::string("prompt menu: \"") + key + "\" is not a text");
  return value->get<std::string>();
}

AgentPromptOption optionFrom(const Json& json) {
  AgentPromptOption option;
  if (const Json* index = present(json, "index")) {
    if (!index->is_number()) throw FormatError("prompt menu: an option index is not a number");
    const double value = std::trunc(index->get<double>());
    // The range is cut before the cast, because converting a double that does not fit an int is
    // undefined. 2.9 becomes 2, -2.9 becomes -2 and 5e9 becomes 2000000000.
    option.index = value > 2e9 ? 2'000'000'000 : value < -2e9 ? -2'000'000'000 : static_cast<int>(value);
  }
  // A label of another type is kept as its JSON text, so the number 5 becomes "5"; an index or
  // description of the wrong type throws instead.
  if (const Json* label = present(json, "label")) option.label = label->is_string() ? label->get<std::string>() : label->dump();
  if (const Json* selected = present(json, "selected")) {
    if (!selected->is_boolean()) throw FormatError("prompt menu: \"selected\" is not a boolean");
    option.selected = selected->get<bool>();
  }
  option.description = optionalText(json, "description");
  return option;
}

}  // namespace

std::string agentSessionStorageId(const AgentSessionKey& key) {
  if (key.agent == AgentKind::pi && key.piFlavor) return std::string(enumName(*key.piFlavor)) + ":" + key.sessionId;
  return key.sessionId;
}

AgentSessionKey agentSessionKeyFromStorageId(AgentKind agent, std::string hostId, std::string_view storageId) {
  AgentSessionKey key{.agent = agent, .hostId = std::move(hostId), .sessionId = std::string(storageId)};
  if (agent != AgentKind::pi) return key;
  const auto colon = storageId.find(':');
  // Without a colon, or with nothing before it, the whole text is the id. Only the first colon
  // splits: "omp:a:b" gives the id "a:b", and an unknown prefix falls through with the text whole.
  if (colon == std::string_view::npos || colon == 0) return key;
  if (const auto flavor = piFlavorByName(storageId.substr(0, colon))) {
    key.piFlavor = flavor;
    key.sessionId = std::string(storageId.substr(colon + 1));
  }
  return key;
}

std::string agentSessionTabId(std::string_view hostId, const AgentSessionRef& ref) {
  return std::string(hostId) + "/agent:" + ref.indexKey();
}

Json agentSessionRefUtcJson(const AgentSessionRef& ref) {
  AgentSessionRef utc = ref;
  toUtc(utc.updatedAt);
  toUtc(utc.activityAt);
  toUtc(utc.lastPromptAt);
  toUtc(utc.lastReplyAt);
  toUtc(utc.activityAnchorAt);
  return utc.toJson();
}

std::string encodeAgentSessionRef(const AgentSessionRef& ref) { return toJsonText(agentSessionRefUtcJson(ref)); }

AgentSessionRef decodeAgentSessionRef(std::string_view text) {
  const Json json = parseJson(text);
  if (!json.is_object()) throw FormatError("stored session is not an object");
  return AgentSessionRef::fromJson(json);
}

bool sameAgentSessionRefContent(const AgentSessionRef& a, const AgentSessionRef& b) {
  // A field added to the ref has to be added here too if views show it; otherwise a change in that
  // field alone counts as no change.
  return a.agent == b.agent && a.piFlavor == b.piFlavor && a.id == b.id && a.model == b.model &&
         a.runtimeId == b.runtimeId && a.filePath == b.filePath && a.title == b.title && a.updatedAt == b.updatedAt &&
         a.activityState == b.activityState && a.activityAt == b.activityAt && a.activityReason == b.activityReason &&
         a.lastPromptAt == b.lastPromptAt && a.lastReplyAt == b.lastReplyAt && a.activityAnchorAt == b.activityAnchorAt &&
         a.activityAnchorIsReply == b.activityAnchorIsReply && a.replyPreview == b.replyPreview &&
         a.spawnedByAgent == b.spawnedByAgent && a.backgroundLive == b.backgroundLive &&
         a.runningTaskCount == b.runningTaskCount;
}

bool sameAgentPromptMenu(const std::optional<AgentPromptMenu>& a, const std::optional<AgentPromptMenu>& b) {
  if (&a == &b || (!a && !b)) return true;
  if (!a || !b) return false;
  return a->question == b->question && a->hookRequestId == b->hookRequestId && a->options == b->options;
}

std::optional<AgentPromptMenu> decodeAgentPromptMenu(const std::optional<std::string>& text) {
  if (!text) return std::nullopt;
  try {
    const Json json = parseJson(*text);
    if (!json.is_object()) return std::nullopt;
    AgentPromptMenu menu;
    if (const Json* options = present(json, "options")) {
      if (!options->is_array()) return std::nullopt;
      for (const Json& element : *options) {
        // Elements that are not objects are passed over, while an object with a wrongly typed
        // field gives up the whole menu through the catch below. A missing or null list leaves the
        // options empty.
        if (element.is_object()) menu.options.push_back(optionFrom(element));
      }
    }
    menu.question = optionalText(json, "question");
    menu.hookRequestId = optionalText(json, "hookRequestId");
    menu.sourceRequestId = optionalText(json, "sourceRequestId");
    // A creation time that is not a string is ignored and the menu kept.
    if (const Json* created = present(json, "sourceCreatedAt"); created && created->is_string()) {
      menu.sourceCreatedAt = Instant::parseIso8601(created->get<std::string>());
    }
    return menu;
  } catch (const AppError&) {
    return std::nullopt;
  } catch (const Json::exception&) {
    return std::nullopt;
  }
}

}  // namespace vessa
