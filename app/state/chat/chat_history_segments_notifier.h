#pragma once

// The older history of one chat, loaded on demand before its shown window:
// segments parsed from the raw store (fetched from the host first when the
// store does not reach back far enough), joined newest to oldest by their
// parser carries. Lives in memory only; the chat session retention keeps it
// for a while after the chat closes. Main loop only.

#include <cstdint>
#include <functional>
#include <memory>
#include <string>

#include "core/providers/providers.h"
#include "core/async/task.h"
#include "domain/chat/parsing/agent_content_parse.h"
#include "domain/chat/chat_history_segments.h"
#include "domain/chat/chat_session_key.h"
#include "state/chat/chat_session_retention.h"

namespace vessa {

// Host offsets [start, end) of a transcript, for segments that belong to
// the store's `expectedEpoch` and `expectedGeneration`.
struct ChatRawRangeRequest {
  std::string cacheKey;
  std::int64_t end = 0;
  std::int64_t expectedEpoch = 0;
  std::int64_t expectedGeneration = 0;
  ChatSessionKey source;
  std::int64_t start = 0;
};

// The seams through which tests and other data routes replace where history
// bytes come from, how they are parsed and which store epoch is current.
using ChatRawRangeReader = std::function<Task<std::string>(ChatRawRangeRequest)>;
using ChatSegmentParser = std::function<Task<ChatSegmentParseResult>(ChatSegmentParseRequest)>;
using ChatRawEpochReader = std::function<std::int64_t(const std::string& cacheKey)>;

std::shared_ptr<const ChatRawEpochReader> buildChatRawEpochReader(Ref ref);
extern const Provider<const ChatRawEpochReader> chatRawEpochReaderProvider;
// Parses on a worker; only copies cross between it and the loop.
std::shared_ptr<const ChatSegmentParser> buildChatSegmentParser(Ref ref);
extern const Provider<const ChatSegmentParser> chatSegmentParserProvider;

class ChatHistorySegmentsNotifier : public Notifier<ChatHistorySegmentsState> {
 public:
  explicit ChatHistorySegmentsNotifier(ChatSessionKey source) : source_(std::move(source)) {}

  ChatHistorySegmentsState build() override;

  const ChatSessionKey& source() const { return source_; }
  const std::shared_ptr<const ChatParserCarry>& liveCarry() const { return liveCarry_; }

  // The stream read the store at this epoch and generation; any other empties
  // the history.
  void syncVersion(std::int64_t epoch, std::int64_t generation);
  void syncEpoch();
  // The carry of the live window's parse; only Pi and Codex histories start
  // from it.
  void setLiveCarry(std::shared_ptr<const ChatParserCarry> carry);
  bool canAppendFrozen(std::int64_t start, std::int64_t end) const;
  // False when the segment meets neither end or its carry does not join.
  bool appendFrozen(ChatSegment segment);
  // The next older segment before `before`. Never fails: a failed load adds
  // nothing. The caller keeps the notifier alive until it completes.
  Task<void> loadEarlier(std::int64_t before, std::int64_t generation);
  // Loads older segments until `target` is covered or a load makes no progress.
  Task<void> ensureCoveredDownTo(std::int64_t target, std::int64_t before, std::int64_t generation);

 private:
  void setStateRetained(ChatHistorySegmentsState next);
  std::int64_t currentEpoch() const;
  bool alive() const { return ref().mounted(); }
  std::shared_ptr<const ChatParserCarry> oldestCarry() const;
  std::optional<std::string> shownChatCwd() const;

  ChatSessionKey source_;
  std::string cacheKey_;
  std::shared_ptr<const ChatParserCarry> liveCarry_;
  std::shared_ptr<ChatSessionRetention> retention_;
};

extern const ProviderFamily<NotifierProvider<ChatHistorySegmentsNotifier>, ChatSessionKey> chatHistorySegmentsProvider;

// The segment that ends at `end`: at most 4 MiB back to the first line start
// (further back in 4 MiB steps while none is found, never below a floor the
// reader names), parsed with `carry`. None when the range holds no line.
Task<std::optional<ChatSegment>> readAlignedSegment(std::int64_t end, std::string cacheKey,
                                                    std::shared_ptr<const ChatParserCarry> carry,
                                                    std::optional<std::string> cwd, std::int64_t generation,
                                                    ChatSessionKey source, ChatSegmentParser parser,
                                                    ChatRawRangeReader reader, std::int64_t epoch);

}  // namespace vessa
