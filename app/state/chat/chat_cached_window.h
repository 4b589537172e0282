#pragma once

// The window of a transcript a chat shows: bytes of the raw store from a
// window start to the stored end, cut at line boundaries. The first window
// is anchored 512 KiB before the end and doubled while it holds nothing to
// show; the text is then read on as the store grows.

#include <cstdint>
#include <functional>
#include <optional>
#include <string>

#include "core/async/task.h"
#include "domain/chat/chat_models.h"
#include "domain/discovery/transcript_commands.h"

namespace vessa {

class RawTranscriptStore;

inline constexpr std::int64_t kChatFirstWindowBytes = 524288;
inline constexpr std::int64_t kChatMaxWindowBytes = 16777216;

struct AnchoredChatWindow {
  // `size` is the stored end offset.
  SessionFetch fetch;
  // The offset of the content's first complete line; none when it has none.
  std::optional<std::int64_t> headOffset;
  std::int64_t windowStart = 0;
};

struct AdaptiveChatWindow {
  ChatSessionData data;
  SessionFetch fetch;
  std::int64_t windowBytes = 0;
};

using ChatContentParse = std::function<Task<ChatSessionData>(AgentKind agent, std::string content, bool truncatedHead)>;
using ChatWindowFetchMore = std::function<Task<std::optional<SessionFetch>>(std::int64_t bytes)>;

// Parses `fetch`, doubling the window through `fetchMore` (up to 16 MiB)
// while it holds only turn boundaries and does not reach the file's start.
Task<std::optional<AdaptiveChatWindow>> parseAdaptiveChatWindow(AgentKind agent, SessionFetch fetch,
                                                               ChatContentParse parse, ChatWindowFetchMore fetchMore);

// The last `windowBytes` of the store, without the partial line it may
// begin with. For Grok the read starts at a line start, and text is cleared
// of image payloads.
Task<std::optional<AnchoredChatWindow>> cachedAnchoredWindow(RawTranscriptStore& store, std::string cacheKey,
                                                             std::int64_t windowBytes, bool isGrok);
// The start of the line holding `offset`, never before the stored start.
Task<std::int64_t> rawLineStartAtOrBefore(RawTranscriptStore& store, std::string cacheKey, std::int64_t offset);
// The first line start at or after `offset`, before `end`; 0 for offsets
// below 1.
Task<std::optional<std::int64_t>> alignedOffsetAtOrAfter(RawTranscriptStore& store, std::string cacheKey,
                                                         std::int64_t offset, std::int64_t end);

struct LineAlignedText {
  // Just past the last newline read; `start` when there was none.
  std::int64_t end = 0;
  std::string text;
};

// The complete lines of [start, end).
Task<LineAlignedText> lineAlignedText(RawTranscriptStore& store, std::string cacheKey, std::int64_t start,
                                      std::int64_t end, bool isGrok);

// The text of the window that starts at `start`, read on from where the last
// read ended while the start stays; only complete lines ever count.
class LiveChatWindowText {
 public:
  Task<std::string> read(RawTranscriptStore& store, const std::string& cacheKey, std::int64_t start,
                         std::int64_t end, bool isGrok);
  void forget() { start_ = -1; }

 private:
  std::string text_;
  std::int64_t start_ = -1;
  std::int64_t end_ = -1;
};

}  // namespace vessa
