/*
 * Builds the session a chat shows by joining its current data with earlier history segments and
 * then applying the peer injection index. buildChatCombinedSession watches the inputs and passes
 * them through a per-chat ChatCombinedMemo, first combine and then markPeers. The memo recognises
 * unchanged inputs and hands back the same result pointer, so the joins are not repeated. With the
 * Postgres provider on, the chat data passes through without history or marks.
 */
#include "state/chat/chat_combined_session.h"

#include <span>

#include "domain/chat/chat_combined_blocks.h"
#include "domain/observation/peer_injection_index.h"
#include "state/chat/chat_data_route.h"
#include "state/chat/chat_history_segments_notifier.h"
#include "state/chat/chat_session_stream.h"
#include "state/chat/peer_injection_index.h"

namespace vessa {
namespace {

ChatCombinedSessionPtr makeCombined(std::shared_ptr<const ChatSessionData> data, std::optional<std::int64_t> start,
                                    bool loadingEarlier) {
  return std::make_shared<const ChatCombinedSession>(
      ChatCombinedSession{.data = std::move(data), .historyStart = start, .loadingEarlier = loadingEarlier});
}

// The chat's state with its value, also the one kept while loading or after
// an error, replaced by the combined one.
AsyncValue<ChatCombinedSession> following(const AsyncValue<ChatSessionData>& chat, ChatCombinedSessionPtr combined) {
  using Combined = AsyncValue<ChatCombinedSession>;
  // A settled chat needs no wrapping; the remaining cases must carry the value along with the
  // loading or error state.
  if (!chat.isLoading() && !chat.hasError()) return Combined::data(std::move(combined));
  Combined carried = combined ? Combined::data(std::move(combined)) : Combined::loading();
  // The error is wrapped before the loading state, so a chat that reloads after an error carries
  // both the error and the value.
  if (chat.hasError()) carried = Combined::error(chat.error()).withPrevious(carried);
  if (chat.isLoading()) return Combined::loading().withPrevious(carried);
  return carried.withRetrying(chat.isRetrying());
}

}  // namespace

// Segments must match in number, order, offsets and blocks, so a segment whose blocks were
// replaced within the same range counts as changed.
bool ChatCombinedMemo::sameSegments(const std::vector<SegmentIdentity>& identities,
                                    const std::vector<ChatSegment>& segments) {
  if (identities.size() != segments.size()) return false;
  for (std::size_t i = 0; i < segments.size(); ++i) {
    const ChatSegment& segment = segments[i];
    if (!(identities[i] == SegmentIdentity{segment.start, segment.end, segment.blocks})) return false;
  }
  return true;
}

ChatCombinedSessionPtr ChatCombinedMemo::combine(const std::shared_ptr<const ChatSessionData>& data,
                                                 const ChatHistorySegmentsState& state) {
  // The data is compared by pointer. lastData_ keeps the compared object alive, so a new object
  // can't turn up at the same address and pass for it.
  if (lastResult_ && data == lastData_ && sameSegments(lastSegments_, state.segments)) {
    if (state.loading == lastLoading_) return lastResult_;
    lastLoading_ = state.loading;
    // Only the loading flag changed, so the joined data is reused. The flag is shown only when a
    // history start is known and the segments belong to the data's generation.
    const bool loadingEarlier = lastResult_->historyStart && state.generation == data->generation && state.loading;
    lastResult_ = makeCombined(lastResult_->data, lastResult_->historyStart, loadingEarlier);
    return lastResult_;
  }
  // This has to come before the join: combineUnanchored takes blocks from lastVerified_, and those
  // of another generation must not get in.
  if (lastVerified_ && lastVerified_->data->generation != data->generation) lastVerified_.reset();
  lastData_ = data;
  lastSegments_.clear();
  lastSegments_.reserve(state.segments.size());
  for (const ChatSegment& segment : state.segments) lastSegments_.push_back({segment.start, segment.end, segment.blocks});
  lastLoading_ = state.loading;
  // Segments of another generation belong to another file content.
  const bool generationMatches = data->generation == state.generation;
  // A known head offset gives the exact place where history must meet the data; without one the
  // join has to work from the blocks.
  lastResult_ = data->headOffset ? combineAnchored(data, state, generationMatches)
                                 : combineUnanchored(data, state, generationMatches);
  return lastResult_;
}

ChatCombinedSessionPtr ChatCombinedMemo::combineAnchored(const std::shared_ptr<const ChatSessionData>& data,
                                                         const ChatHistorySegmentsState& state,
                                                         bool generationMatches) {
  const std::int64_t head = *data->headOffset;
  // An empty run, also the one used for a foreign generation, leaves the data's own head as the
  // start.
  const auto run =
      generationMatches ? anchoredHistoryRun(state.segments, head) : std::span<const ChatSegment>();
  const std::int64_t start = run.empty() ? head : run.front().start;
  const ChatBlockList blocks = run.empty() ? data->blocks : joinAnchoredBlocks(data->agent, run, *data->blocks);
  // The joined start decides whether more remains: a head at 5000 with a run from 2000 is still
  // truncated, while a run from 0 reaches the beginning of the file.
  const bool truncated = start > 0;
  std::shared_ptr<const ChatSessionData> joined = data;
  // The data is copied only if the blocks or one of the flags differ; otherwise the same pointer
  // goes on.
  if (blocks != data->blocks || data->truncatedHead != truncated || data->hasMore != truncated) {
    joined = std::make_shared<const ChatSessionData>(
        data->copyWith({.blocks = blocks, .hasMore = truncated, .truncatedHead = truncated}));
  }
  auto result = makeCombined(std::move(joined), start, generationMatches && state.loading);
  // The joined result is remembered, history included, so that later data without a head offset
  // can still be given these blocks.
  if (data->verified) lastVerified_ = result;
  return result;
}

// Candidates come from the history segments and the last verified result. When there are none, the
// data is returned as it is, with no known start.
ChatCombinedSessionPtr ChatCombinedMemo::combineUnanchored(const std::shared_ptr<const ChatSessionData>& data,
                                                           const ChatHistorySegmentsState& state,
                                                           bool generationMatches) {
  const auto segments = generationMatches ? std::span<const ChatSegment>(state.segments) : std::span<const ChatSegment>();
  bool hasPrefix = false;
  for (const ChatSegment& segment : segments) hasPrefix = hasPrefix || !segment.blocks->empty();
  const ChatBlocks candidates =
      unanchoredHistoryCandidates(segments, lastVerified_ ? *lastVerified_->data->blocks : ChatBlocks());
  if (candidates.empty()) return makeCombined(data, std::nullopt, false);
  // hasPrefix implies at least one segment, which front() needs. The start is the first segment's
  // even if only a later one holds blocks; without a prefix it is the verified result's, if there
  // is one.
  const std::optional<std::int64_t> start =
      hasPrefix ? std::optional<std::int64_t>(segments.front().start)
                : (lastVerified_ ? lastVerified_->historyStart : std::nullopt);
  auto joined = std::make_shared<const ChatSessionData>(
      data->copyWith({.blocks = joinUnanchoredBlocks(data->agent, candidates, *data->blocks)}));
  // Earlier loading is reported only with a known start, the same rule combine follows when it
  // refreshes the flag.
  return makeCombined(std::move(joined), start, start && generationMatches && state.loading);
}

ChatCombinedSessionPtr ChatCombinedMemo::markPeers(const ChatCombinedSessionPtr& combined,
                                                   const std::shared_ptr<const PeerInjectionIndex>& index) {
  if (!index || index->records.empty()) return combined;
  // Both inputs are compared by pointer, which works because combine returns the same pointer for
  // unchanged inputs.
  if (combined == lastUnmarked_ && index == lastIndex_) return lastMarked_;
  auto marked = applyPeerInjections(combined->data, *index);
  lastUnmarked_ = combined;
  lastIndex_ = index;
  // If applying the index returned the same data, the combined session itself is kept and no new
  // one is made.
  lastMarked_ = marked == combined->data ? combined
                                         : makeCombined(std::move(marked), combined->historyStart,
                                                        combined->loadingEarlier);
  return lastMarked_;
}

std::shared_ptr<const AsyncValue<ChatCombinedSession>> buildChatCombinedSession(Ref ref, const ChatSessionKey& key) {
  const AsyncValue<ChatSessionData> chat = ref.watch(chatSessionProvider(key));
  ChatCombinedSessionPtr combined;
  if (*ref.watch(chatPostgresEnabledProvider)) {
    if (chat.hasValue()) combined = makeCombined(chat.sharedValue(), std::nullopt, false);
  } else {
    // All three are watched before the chat is asked for a value, so a rebuild without a value
    // still keeps the memo, which is dropped when unwatched, and the verified result in it.
    const auto history = ref.watch(chatHistorySegmentsProvider(key));
    const auto memo = ref.watch(chatCombinedMemoProvider(key));
    // The index kept while a newer one loads, so marks do not blink.
    const auto index = ref.watch(peerInjectionIndexProvider(key)).sharedValue();
    if (chat.hasValue()) combined = memo->markPeers(memo->combine(chat.sharedValue(), *history), index);
  }
  return std::make_shared<const AsyncValue<ChatCombinedSession>>(following(chat, std::move(combined)));
}

// Each chat key has its own memo, and the calls to combine and markPeers change it in place. Once
// disposed, the next one starts empty.
const ProviderFamily<Provider<ChatCombinedMemo>, ChatSessionKey> chatCombinedMemoProvider(
    "chatCombinedMemo", [](Ref, const ChatSessionKey&) { return std::make_shared<ChatCombinedMemo>(); },
    {.autoDispose = true});
const ProviderFamily<Provider<const AsyncValue<ChatCombinedSession>>, ChatSessionKey> chatCombinedSessionProvider("chatCombinedSession", buildChatCombinedSession, {.autoDispose = true});

}  // namespace vessa
