#pragma once

#include <optional>
#include <string>
#include <vector>

#include "domain/chat/chat_models.h"
#include "domain/chat/chat_session_key.h"

namespace vessa {

struct OpenTab;

// One turn of the chat pane that stands until the timeline takes its
// place.
struct InterimChatTurn {
  // The turn's key: the same turn keeps it as the chat grows.
  std::string key;
  ChatTurn turn;
  bool isLast = false;
  bool operator==(const InterimChatTurn& other) const;
};

// The session's turns, newest first (a reversed list puts the first at the
// bottom). Prompts with neither text nor attachments and replies with
// neither text nor a memory citation are left out.
std::vector<InterimChatTurn> interimChatTurns(const ChatSessionData& data);

// The chat an agent tab shows; none for a terminal or tmux tab.
std::optional<ChatSessionKey> interimChatKeyOf(const OpenTab& tab);

}  // namespace vessa
