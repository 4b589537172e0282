/*
 * Turns a chat session's blocks into displayable turns: blank messages are filtered out first, the
 * rest is grouped, and the groups are reversed. The turns' equality lets a caller tell whether a
 * rebuilt list differs from the one before.
 */
#include "state/chat/interim_chat.h"

#include <algorithm>

#include "domain/timeline/turn_segments.h"
#include "state/terminal/open_tabs.h"

namespace vessa {
namespace {

// Counts only ASCII whitespace, tab to carriage return and space; an empty string is blank too.
bool blank(const std::string& text) {
  return std::all_of(text.begin(), text.end(), [](unsigned char c) { return c == ' ' || (c >= '\t' && c <= '\r'); });
}

}  // namespace

// Blocks shared by pointer are equal without a look at their content; only differing pointers cost
// a deep comparison.
bool InterimChatTurn::operator==(const InterimChatTurn& other) const {
  auto same = [](const ChatBlocks& a, const ChatBlocks& b) {
    return std::equal(a.begin(), a.end(), b.begin(), b.end(),
                      [](const ChatBlockPtr& x, const ChatBlockPtr& y) { return x == y || *x == *y; });
  };
  return key == other.key && isLast == other.isLast && same(turn.userBlocks, other.turn.userBlocks) &&
         same(turn.workBlocks, other.turn.workBlocks) && same(turn.replyBlocks, other.turn.replyBlocks);
}

std::vector<InterimChatTurn> interimChatTurns(const ChatSessionData& data) {
  std::vector<InterimChatTurn> turns;
  if (!data.blocks) return turns;
  ChatBlocks shown;
  shown.reserve(data.blocks->size());
  for (const auto& block : *data.blocks) {
    if (const auto* user = block->as<UserTextBlock>()) {
      const bool attached = user->imageCount > 0 || !user->imagePaths.empty() || user->commandName.has_value();
      if (!attached && blank(user->text)) continue;
    } else if (const auto* reply = block->as<AssistantTextBlock>()) {
      if (!reply->memoryCitation && blank(reply->text)) continue;
    }
    shown.push_back(block);
  }
  auto grouped = groupTurns(shown);
  turns.reserve(grouped.size());
  for (auto it = grouped.rbegin(); it != grouped.rend(); ++it) {
    // The key is computed before the group is moved from, which the left-to-right order of a
    // braced list guarantees. The newest group comes first in the result, and it is the one with
    // isLast set.
    turns.push_back({turnKey(*it), std::move(*it), it == grouped.rbegin()});
  }
  return turns;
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
