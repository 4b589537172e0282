#pragma once

#include <optional>
#include <string>
#include <vector>

#include "domain/chat/chat_models.h"
#include "domain/chat/chat_session_key.h"

namespace vessa {

struct OpenTab;

// One prompt or reply of the chat pane that stands until the timeline
// takes its place.
struct InterimChatItem {
  std::string id;
  bool fromUser = false;
  // The prompt (a UserTextBlock) or the reply (an AssistantTextBlock).
  ChatBlockPtr block;
  bool operator==(const InterimChatItem& other) const {
    return id == other.id && fromUser == other.fromUser &&
           (block == other.block || (block && other.block && *block == *other.block));
  }
};

// The session's prompts and replies, newest first (a reversed list puts the
// first at the bottom). Prompts with neither text nor attachments, replies
// with neither text nor a memory citation, and every other block are left
// out.
std::vector<InterimChatItem> interimChatItems(const ChatSessionData& data);

// The chat an agent tab shows; none for a terminal or tmux tab.
std::optional<ChatSessionKey> interimChatKeyOf(const OpenTab& tab);

}  // namespace vessa
