#pragma once

// What a chat stream remembers of the window it shows, for one raw store
// epoch and generation: where the window starts (kept in the session
// retention so a reopened chat starts there again), its text and its parse.
// Each read of the store builds the next frame from it; a window that grew
// past 256 KiB is cut back at a turn boundary, past 2 MiB at a line, its
// older part frozen into a history segment.

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "core/async/task.h"
#include "domain/chat/parsing/agent_content_parse.h"
#include "domain/chat/chat_models.h"
#include "domain/chat/chat_session_key.h"
#include "state/chat/chat_cached_window.h"

namespace vessa {

class ChatHistorySegmentsNotifier;
class ChatSessionRetention;
class RawTranscriptStore;
struct RawCacheState;

struct CachedChatFrame {
  // The window text that was parsed.
  std::string content;
  ChatSessionData data;
  std::int64_t epoch = 0;
  // The host file size the store last saw.
  std::int64_t remoteSize = 0;
};

// What parsing the chat needs beyond its text; read at every parse, since
// the stream learns it from metadata as it goes.
struct ChatParseContext {
  bool includeSidechain = false;
  std::optional<Instant> sessionStart;
  std::optional<std::string> grokSummary;
  std::optional<std::string> grokCwd;
  std::optional<std::string> piConfigRoot;
};

inline constexpr std::int64_t kChatTurnFreezeBytes = 262144;
inline constexpr std::int64_t kChatLineFreezeBytes = 2097152;

class ChatWindowMemory {
 public:
  ChatWindowMemory(ChatSessionKey key, std::shared_ptr<RawTranscriptStore> store,
                   std::shared_ptr<ChatSessionRetention> retention,
                   std::shared_ptr<ChatHistorySegmentsNotifier> segments, std::function<bool()> alive,
                   std::function<ChatParseContext()> context);

  // The frame of the stored window, or none while the store holds nothing
  // to show. `verified`: the store matched the host in this round.
  Task<std::optional<CachedChatFrame>> parseCached(bool verified);

  // The window parse: on a worker; the carry goes to the history.
  Task<ChatSessionData> parseContent(AgentKind agent, std::string content, bool truncatedHead);

  const std::optional<ChatSessionData>& lastData() const { return lastData_; }

 private:
  void forgetWindow();
  Task<std::optional<CachedChatFrame>> firstWindow(bool verified, const RawCacheState& state);
  Task<bool> freezeInto(std::int64_t from, std::int64_t end, std::int64_t cut);
  bool isGrok() const { return key_.agent == AgentKind::grok; }

  ChatSessionKey key_;
  std::string cacheKey_;
  std::shared_ptr<RawTranscriptStore> store_;
  std::shared_ptr<ChatSessionRetention> retention_;
  std::shared_ptr<ChatHistorySegmentsNotifier> segments_;
  std::function<bool()> alive_;
  std::function<ChatParseContext()> context_;

  std::int64_t epoch_ = 0;
  std::optional<std::int64_t> generation_;
  std::optional<std::int64_t> pinnedStart_;
  bool pinRestored_ = false;
  std::optional<ChatSessionData> lastData_;
  std::optional<std::string> lastContent_;
  LiveChatWindowText live_;
};

}  // namespace vessa
