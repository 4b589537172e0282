#include "domain/discovery/discovery_output.h"

#include <algorithm>

namespace vessa {

bool folderWalkedBefore(std::string_view a, std::string_view b) {
  const std::size_t common = std::min(a.size(), b.size());
  for (std::size_t i = 0; i < common; ++i) {
    if (a[i] == b[i]) continue;
    if (a[i] == '/') return true;
    if (b[i] == '/') return false;
    return static_cast<unsigned char>(a[i]) < static_cast<unsigned char>(b[i]);
  }
  return a.size() < b.size();
}

std::string walkOrderKey(std::string_view path) {
  const std::size_t slash = path.rfind('/');
  const std::size_t folderSize = slash == std::string_view::npos ? 0 : slash;
  std::string key;
  key.reserve(path.size() + 1);
  for (std::size_t i = 0; i < folderSize; ++i) key.push_back(path[i] == '/' ? '\x01' : path[i]);
  key.push_back('\0');
  key.append(path.substr(slash == std::string_view::npos ? 0 : slash + 1));
  return key;
}

const Json* jsonMember(const Json& object, const char* key) {
  if (!object.is_object()) return nullptr;
  const auto found = object.find(key);
  return found == object.end() || found->is_null() ? nullptr : &*found;
}

bool jsonEqualsText(const Json& object, const char* key, std::string_view text) {
  const Json* value = jsonMember(object, key);
  return value && value->is_string() && value->get_ref<const std::string&>() == text;
}

std::optional<Instant> isoLocal(const Json* value) {
  if (!value) return std::nullopt;
  const std::string text = value->is_string() ? value->get<std::string>() : value->dump();
  const auto parsed = Instant::parseIso8601(text);
  return parsed ? std::optional<Instant>(parsed->toLocal()) : std::nullopt;
}

std::int64_t runningTaskCount(const ChatSessionData& chat) {
  if (chat.runningBackgroundCount && chat.runningSubagentCount) {
    return *chat.runningBackgroundCount + *chat.runningSubagentCount;
  }
  const auto [background, subagents] = countRunningFooterTools(*chat.blocks);
  return chat.runningBackgroundCount.value_or(background) + chat.runningSubagentCount.value_or(subagents);
}

void setFetchedActivity(AgentSessionRef& ref, const SessionActivity& activity, const ExchangeSignals& signals) {
  const auto anchor = exchangeAnchorOf(signals.lastPromptAt, signals.lastReplyAt);
  ref.activityState = activity.state;
  ref.activityAt = activity.at;
  ref.activityReason = activity.reason;
  ref.replyPreview = activity.replyPreview;
  ref.lastPromptAt = signals.lastPromptAt;
  ref.lastReplyAt = signals.lastReplyAt;
  ref.activityAnchorAt = anchor ? std::optional<Instant>(anchor->at) : activity.anchorAt;
  ref.activityAnchorIsReply = anchor ? anchor->isReply : activity.anchorIsReply;
}

}  // namespace vessa
