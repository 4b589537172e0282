#include "domain/observation/live_text_channel.h"

#include <algorithm>
#include <map>

#include "core/base/errors.h"
#include "core/text/json.h"
#include "domain/discovery_claude/claude_session_meta.h"

namespace vessa {
namespace {

std::optional<std::string> nonEmptyString(const Json& object, const char* key) {
  const auto found = object.find(key);
  if (found == object.end() || !found->is_string() || found->get_ref<const std::string&>().empty()) {
    return std::nullopt;
  }
  return found->get<std::string>();
}

std::optional<LiveTextMessage> aggregate(const std::vector<const LiveTextEntry*>& group) {
  std::map<std::int64_t, const LiveTextEntry*> byIndex;
  for (const LiveTextEntry* entry : group) byIndex[entry->index] = entry;
  std::string text;
  for (std::int64_t index = 0;; ++index) {
    const auto found = byIndex.find(index);
    if (found == byIndex.end()) break;
    text += found->second->delta;
  }
  if (text.empty()) return std::nullopt;
  const LiveTextEntry& first = *group.front();
  return LiveTextMessage{first.sessionId, first.promptId, first.messageId, std::move(text)};
}

bool isPlainName(std::string_view text) {
  return !text.empty() && std::all_of(text.begin(), text.end(), [](char c) {
    return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '_' || c == '-';
  });
}

}  // namespace

std::optional<std::string> claudeLiveTextSpoolPath(const ChatSessionKey& key) {
  constexpr std::string_view kSuffix = ".jsonl";
  if (key.agent != AgentKind::claude || isClaudeSubagentPath(key.filePath)) return std::nullopt;
  std::string_view name = key.filePath;
  if (const auto slash = name.rfind('/'); slash != std::string_view::npos) name.remove_prefix(slash + 1);
  if (!name.ends_with(kSuffix)) return std::nullopt;
  const std::string_view sessionId = name.substr(0, name.size() - kSuffix.size());
  if (!isPlainName(sessionId)) return std::nullopt;
  return "$HOME/.vessalink/stream/claude-" + std::string(sessionId) + std::string(kSuffix);
}

std::optional<LiveTextEntry> LiveTextEntry::tryParse(std::string_view line) {
  Json value;
  try {
    value = parseJson(line);
  } catch (const FormatError&) {
    return std::nullopt;  // a torn last line of a spool still being written
  }
  if (!value.is_object()) return std::nullopt;
  auto sessionId = nonEmptyString(value, "session_id");
  auto promptId = nonEmptyString(value, "prompt_id");
  auto turnId = nonEmptyString(value, "turn_id");
  auto messageId = nonEmptyString(value, "message_id");
  const auto index = value.find("index");
  const auto final = value.find("final");
  const auto delta = value.find("delta");
  if (!sessionId || !promptId || !turnId || !messageId) return std::nullopt;
  if (index == value.end() || !index->is_number_integer() || index->get<std::int64_t>() < 0) return std::nullopt;
  if (final == value.end() || !final->is_boolean() || delta == value.end() || !delta->is_string()) {
    return std::nullopt;
  }
  return LiveTextEntry{std::move(*sessionId), std::move(*promptId), std::move(*turnId), std::move(*messageId),
                       index->get<std::int64_t>(), final->get<bool>(), delta->get<std::string>()};
}

std::vector<LiveTextMessage> aggregateLiveText(const std::vector<LiveTextEntry>& entries) {
  std::vector<std::string> order;
  std::map<std::string, std::vector<const LiveTextEntry*>> groups;
  for (const LiveTextEntry& entry : entries) {
    auto& group = groups[entry.messageId];
    if (group.empty()) order.push_back(entry.messageId);
    group.push_back(&entry);
  }
  std::vector<LiveTextMessage> messages;
  for (const std::string& id : order) {
    if (auto message = aggregate(groups[id])) messages.push_back(std::move(*message));
  }
  return messages;
}

std::vector<LiveTextMessage> reconcileLiveText(const std::vector<LiveTextMessage>& messages,
                                               const ChatSessionData& chat) {
  const ChatBlocks& blocks = *chat.blocks;
  const auto lastUser = std::find_if(blocks.rbegin(), blocks.rend(), [](const ChatBlockPtr& b) {
    return b->is<UserTextBlock>();
  });
  if (lastUser == blocks.rend()) return {};
  const auto& promptId = (*lastUser)->as<UserTextBlock>()->promptId;
  if (!promptId) return {};
  std::vector<std::string_view> shown;
  for (auto it = lastUser.base(); it != blocks.end(); ++it) {
    if (const auto* reply = (*it)->as<AssistantTextBlock>()) shown.push_back(reply->text);
  }
  std::vector<LiveTextMessage> live;
  std::size_t seen = 0;
  for (const LiveTextMessage& message : messages) {
    if (message.promptId != *promptId) continue;
    if (seen++ < shown.size()) continue;
    const bool inTranscript =
        std::any_of(shown.begin(), shown.end(), [&](std::string_view text) { return text.starts_with(message.text); });
    if (!inTranscript) live.push_back(message);
  }
  return live;
}

}  // namespace vessa
