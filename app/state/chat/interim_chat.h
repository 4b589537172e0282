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
  // Markdown, as the transcript holds it.
  std::string text;
  bool operator==(const InterimChatItem&) const = default;
};

// The session's prompts and replies, newest first (a reversed list puts the
// first at the bottom). Blank texts and everything but prompts and replies
// are left out.
std::vector<InterimChatItem> interimChatItems(const ChatSessionData& data);

// The chat an agent tab shows; none for a terminal or tmux tab.
std::optional<ChatSessionKey> interimChatKeyOf(const OpenTab& tab);

}  // namespace vessa
