#include "state/chat/interim_chat.h"

#include <algorithm>

#include "state/terminal/open_tabs.h"

namespace vessa {
namespace {

bool blank(const std::string& text) {
  return std::all_of(text.begin(), text.end(), [](unsigned char c) { return c == ' ' || (c >= '\t' && c <= '\r'); });
}

}  // namespace

std::vector<InterimChatItem> interimChatItems(const ChatSessionData& data) {
  std::vector<InterimChatItem> items;
  if (!data.blocks) return items;
  for (auto it = data.blocks->rbegin(); it != data.blocks->rend(); ++it) {
    const ChatBlock& block = **it;
    if (const auto* user = block.as<UserTextBlock>()) {
      const bool attached = user->imageCount > 0 || !user->imagePaths.empty() || user->commandName.has_value();
      if (attached || !blank(user->text)) items.push_back({user->id, true, *it});
    } else if (const auto* reply = block.as<AssistantTextBlock>()) {
      if (reply->memoryCitation || !blank(reply->text)) items.push_back({reply->id, false, *it});
    }
  }
  return items;
}

std::optional<ChatSessionKey> interimChatKeyOf(const OpenTab& tab) {
  if (!tab.agentSession || tab.agentSession->filePath.empty()) return std::nullopt;
  ChatSessionKey key;
  key.agent = tab.agentSession->agent;
  key.filePath = tab.agentSession->filePath;
  key.hostId = tab.hostId;
  return key;
}

}  // namespace vessa
