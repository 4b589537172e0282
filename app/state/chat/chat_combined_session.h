#pragma once

// The one list of blocks the chat screen shows for a session: its live
// window joined with the history loaded before it, prompts another agent
// session typed in marked with their sender. The same inputs give the very
// same result object, so the screen does not rebuild for nothing.

#include <cstdint>
#include <memory>
#include <optional>
#include <vector>

#include "core/providers/providers.h"
#include "domain/chat/chat_history_segments.h"
#include "domain/chat/chat_models.h"
#include "domain/chat/chat_session_key.h"

namespace vessa {

struct PeerInjectionIndex;

struct ChatCombinedSession {
  std::shared_ptr<const ChatSessionData> data;
  // Host offset where the shown chat begins, for the next `loadEarlier`.
  std::optional<std::int64_t> historyStart;
  // An earlier segment of the shown generation is being loaded.
  bool loadingEarlier = false;
};
using ChatCombinedSessionPtr = std::shared_ptr<const ChatCombinedSession>;

// One per session key. Main loop only.
class ChatCombinedMemo {
 public:
  ChatCombinedSessionPtr combine(const std::shared_ptr<const ChatSessionData>& data,
                                 const ChatHistorySegmentsState& state);
  // `combined` with its peer prompts marked; the same object as long as
  // `combined` and `index` are.
  ChatCombinedSessionPtr markPeers(const ChatCombinedSessionPtr& combined,
                                   const std::shared_ptr<const PeerInjectionIndex>& index);

 private:
  // The history notifier copies its segments on every change, so "the same
  // segments" is the same ranges holding the same block lists.
  struct SegmentIdentity {
    std::int64_t start = 0;
    std::int64_t end = 0;
    ChatBlockList blocks;
    bool operator==(const SegmentIdentity& other) const {
      return start == other.start && end == other.end && blocks == other.blocks;
    }
  };
  static bool sameSegments(const std::vector<SegmentIdentity>& identities, const std::vector<ChatSegment>& segments);

  ChatCombinedSessionPtr combineAnchored(const std::shared_ptr<const ChatSessionData>& data,
                                         const ChatHistorySegmentsState& state, bool generationMatches);
  ChatCombinedSessionPtr combineUnanchored(const std::shared_ptr<const ChatSessionData>& data,
                                           const ChatHistorySegmentsState& state, bool generationMatches);

  std::shared_ptr<const ChatSessionData> lastData_;
  std::vector<SegmentIdentity> lastSegments_;
  bool lastLoading_ = false;
  ChatCombinedSessionPtr lastResult_;
  ChatCombinedSessionPtr lastVerified_;

  ChatCombinedSessionPtr lastUnmarked_;
  std::shared_ptr<const PeerInjectionIndex> lastIndex_;
  ChatCombinedSessionPtr lastMarked_;
};

extern const ProviderFamily<Provider<ChatCombinedMemo>, ChatSessionKey> chatCombinedMemoProvider;

// Follows `chatSessionProvider`: loading and errors pass through, every
// value (the one kept while loading too) is combined. On the database route
// the window stands alone, without history or peer marks.
std::shared_ptr<const AsyncValue<ChatCombinedSession>> buildChatCombinedSession(Ref ref, const ChatSessionKey& key);
extern const ProviderFamily<Provider<const AsyncValue<ChatCombinedSession>>, ChatSessionKey> chatCombinedSessionProvider;

}  // namespace vessa
