/*
 * Turns stored transcript bytes into the next chat frame and moves older bytes out of the window
 * as it grows. Each parseCached call first syncs with the store's epoch and generation, then takes
 * the window's start from memory, the retained pin or an adaptive search. A large window has its
 * older part frozen into the history before the rest is read and parsed. Parsing runs on the
 * worker pool, and `alive_` is asked before results are published to the history.
 */
#include "state/chat/chat_window_memory.h"

#include <algorithm>
#include <map>

#include "core/text/text_trim.h"
#include "core/text/utf8.h"
#include "core/async/worker_pool.h"
#include "data/chat/raw_transcript_store.h"
#include "domain/chat/grok/grok_image_sanitizer.h"
#include "domain/chat/parsing/raw_cache_manifest.h"
#include "domain/chat/parsing/turn_boundary.h"
#include "state/chat/chat_history_segments_notifier.h"
#include "state/chat/chat_session_retention.h"

namespace vessa {
namespace {

// Distances back from the window's end: a turn cut is sought in the bytes between 320 KiB and 64
// KiB before it, so the newest 64 KiB are not searched.
constexpr std::int64_t kTurnSearchFrom = 327680;
constexpr std::int64_t kTurnSearchTo = 65536;
// The search for a line cut begins 512 KiB before the end, so at most that much stays in the
// window after it.
constexpr std::int64_t kLineCutWindow = 524288;

}  // namespace

ChatWindowMemory::ChatWindowMemory(ChatSessionKey key, std::shared_ptr<RawTranscriptStore> store,
                                   std::shared_ptr<ChatSessionRetention> retention,
                                   std::shared_ptr<ChatHistorySegmentsNotifier> segments,
                                   std::function<bool()> alive, std::function<ChatParseContext()> context)
    : key_(std::move(key)),
      cacheKey_(chatCacheKey(key_.agent, key_.filePath, key_.hostId)),
      store_(std::move(store)),
      retention_(std::move(retention)),
      segments_(std::move(segments)),
      alive_(std::move(alive)),
      context_(std::move(context)),
      epoch_(store_->cachedRawEpoch(cacheKey_)) {}

// The request is moved into the closure, so the worker owns its text and does not touch this
// object. The Grok summary and pi config root go only with their own agent. A carry is published
// only while the stream is alive, but the data is returned either way.
Task<ChatSessionData> ChatWindowMemory::parseContent(AgentKind agent, std::string content, bool truncatedHead) {
  const auto context = context_();
  ChatContentParseRequest request{.agent = agent,
                                  .content = std::move(content),
                                  .filePath = key_.filePath,
                                  .truncatedHead = truncatedHead,
                                  .includeSidechain = context.includeSidechain,
                                  .sessionStart = context.sessionStart,
                                  .grokSummary = agent == AgentKind::grok ? context.grokSummary : std::nullopt,
                                  .piConfigRoot = agent == AgentKind::pi ? context.piConfigRoot : std::nullopt};
  auto parse = [request = std::move(request)] { return parseChatContent(request); };
  auto result = co_await WorkerPool::shared().run(std::move(parse));
  if (alive_() && result.carry) segments_->setLiveCarry(result.carry);
  co_return std::move(result.data);
}

// Drops what was tied to the old bytes, since offsets and text of another epoch or generation do
// not fit the new ones. Clearing `pinRestored_` makes parseCached ask the retention again for the
// new version.
void ChatWindowMemory::forgetWindow() {
  pinnedStart_.reset();
  pinRestored_ = false;
  lastData_.reset();
  lastContent_.reset();
  live_.forget();
}

Task<std::optional<CachedChatFrame>> ChatWindowMemory::parseCached(bool verified) {
  if (!alive_()) co_return std::nullopt;
  const auto state = co_await store_->readCachedRawState(cacheKey_);
  if (!alive_()) co_return std::nullopt;
  const std::int64_t generation = state.manifest.generation;
  segments_->syncVersion(state.epoch, generation);
  // On the first call `generation_` is empty, so only a changed epoch counts as a new version.
  if (state.epoch != epoch_ || (generation_ && *generation_ != generation)) {
    epoch_ = state.epoch;
    forgetWindow();
  }
  generation_ = generation;
  if (!pinRestored_) {
    pinnedStart_ = retention_->restorePin(key_, epoch_, generation);
    pinRestored_ = true;
  }
  // This comes after the version sync, so even an empty store moves the history to the current
  // version.
  if (state.endOffset <= state.startOffset) co_return std::nullopt;
  const std::int64_t end = state.endOffset;

  std::optional<AdaptiveChatWindow> adaptive;
  if (!pinnedStart_) {
    // Windows are kept by requested size because the search reports its choice by size, while the
    // pin needs that window's head offset. fetchMore holds a reference to this local, which lives
    // on in the coroutine while the search is awaited.
    std::map<std::int64_t, AnchoredChatWindow> windows;
    auto first = co_await cachedAnchoredWindow(*store_, cacheKey_, kChatFirstWindowBytes, isGrok());
    if (!first || trimWhiteSpace(first->fetch.content).empty()) co_return std::nullopt;
    windows[kChatFirstWindowBytes] = *first;
    ChatContentParse parse = [this](AgentKind agent, std::string content, bool truncatedHead) {
      return parseContent(agent, std::move(content), truncatedHead);
    };
    ChatWindowFetchMore fetchMore = [this, &windows](std::int64_t bytes) -> Task<std::optional<SessionFetch>> {
      auto window = co_await cachedAnchoredWindow(*store_, cacheKey_, bytes, isGrok());
      if (!window) co_return std::nullopt;
      windows[bytes] = *window;
      co_return window->fetch;
    };
    adaptive = co_await parseAdaptiveChatWindow(key_.agent, first->fetch, parse, fetchMore);
    if (!adaptive || !alive_()) co_return std::nullopt;
    const auto& chosen = windows.at(adaptive->windowBytes);
    pinnedStart_ = chosen.headOffset;
    retention_->retainPin(key_, epoch_, generation, pinnedStart_);
    // This path leaves `pinnedStart_` and `lastData_` as they are, so the next call searches again
    // without asking the retention a second time.
    if (!pinnedStart_) {
      // One line fills the whole window: show it, but pin nothing.
      const std::int64_t start = chosen.windowStart;
      auto data = adaptive->data.copyWith(
          {.generation = generation, .hasMore = start > 0, .verified = verified, .windowStart = start});
      co_return CachedChatFrame{adaptive->fetch.content, std::move(data), epoch_, state.manifest.size};
    }
  }

  std::int64_t start = *pinnedStart_;
  const auto context = context_();
  // With start 0 and end 400000 the window exceeds 262144 bytes, so bytes 72320 to 334464 are
  // searched for a turn boundary. Grok waits until its summary is known.
  if ((!isGrok() || context.grokSummary) && end - start > kChatTurnFreezeBytes) {
    const std::int64_t from = std::max(start, end - kTurnSearchFrom);
    const std::int64_t to = end - kTurnSearchTo;
    if (from < to) {
      const auto bytes = co_await store_->readCachedRawRangeBytes(cacheKey_, from, to);
      const auto cut = lastSafeFreezeOffset(key_.agent, bytes, static_cast<std::uint64_t>(from), key_.filePath);
      if (cut && static_cast<std::int64_t>(*cut) > start) {
        const bool frozen = co_await freezeInto(start, end, static_cast<std::int64_t>(*cut));
        // freezeInto has already moved the pin; the local start must follow, or the frozen part
        // would also show in the window.
        if (frozen) start = static_cast<std::int64_t>(*cut);
      }
    }
  }
  // Measured again after the turn cut, this catches windows that found no usable boundary. With
  // start 0 and end 3000000 the line is sought from 2475712.
  if (!isGrok() && end - start > kChatLineFreezeBytes) {
    const auto cut = co_await alignedOffsetAtOrAfter(*store_, cacheKey_, std::max(start + 1, end - kLineCutWindow), end);
    if (cut && *cut > start) {
      const bool frozen = co_await freezeInto(start, end, *cut);
      if (frozen) start = *cut;
    }
  }

  const std::string text = co_await live_.read(*store_, cacheKey_, start, end, isGrok());
  std::optional<ChatSessionData> data;
  // Unchanged text reuses the last parse, for example when only `verified` differs. After an
  // adaptive search its own parse serves if the text still matches; a freeze shortens the text,
  // which is then parsed anew.
  if (lastContent_ == text && lastData_ && !adaptive) {
    data = lastData_;
  } else if (!trimWhiteSpace(text).empty()) {
    if (adaptive && adaptive->fetch.content == text) {
      data = adaptive->data;
    } else {
      data = co_await parseContent(key_.agent, text, start > 0);
    }
    data = data->copyWith({.truncatedHead = start > 0});
  } else if (adaptive || lastData_) {
    // A blank window keeps the known session data but shows no blocks.
    data = (adaptive ? adaptive->data : *lastData_).copyWith({.blocks = emptyChatBlockList(), .truncatedHead = start > 0});
  }
  if (!alive_() || !data) co_return std::nullopt;
  // Stamped on each frame built here, because a reused parse still carries the values of an
  // earlier one.
  data = data->copyWith(
      {.generation = generation, .hasMore = start > 0, .headOffset = start, .verified = verified, .windowStart = start});
  lastData_ = data;
  lastContent_ = text;
  co_return CachedChatFrame{text, std::move(*data), epoch_, state.manifest.size};
}

// Returns false with the pin unchanged when the stream has ended or the history refuses the range.
// parseCached must have set `generation_` first, since it is dereferenced for the pin.
Task<bool> ChatWindowMemory::freezeInto(std::int64_t from, std::int64_t end, std::int64_t cut) {
  if (!alive_() || !segments_->canAppendFrozen(from, cut)) co_return false;
  const auto context = context_();
  std::shared_ptr<const ChatParserCarry> following;
  // The text after the cut is parsed first, because its carry is an input to the older segment's
  // parse. Grok segments are parsed without one.
  if (!isGrok()) {
    auto after = co_await lineAlignedText(*store_, cacheKey_, cut, end, false);
    ChatContentParseRequest request{.agent = key_.agent,
                                    .content = std::move(after.text),
                                    .filePath = key_.filePath,
                                    .truncatedHead = true,
                                    .includeSidechain = context.includeSidechain,
                                    .sessionStart = context.sessionStart,
                                    .piConfigRoot = context.piConfigRoot};
    auto parse = [request = std::move(request)] { return parseChatContentWithCarry(request); };
    auto parsed = co_await WorkerPool::shared().run(std::move(parse));
    following = std::move(parsed.carry);
  }
  const auto bytes = co_await store_->readCachedRawRangeBytes(cacheKey_, from, cut);
  std::string text = decodeUtf8Lenient(bytes);
  if (isGrok()) text = sanitizeGrokImagePayloads(std::move(text));
  ChatSegmentParseRequest request{.agent = key_.agent,
                                  .carry = following,
                                  .content = std::move(text),
                                  .cwd = isGrok() ? context.grokCwd : std::nullopt,
                                  .filePath = key_.filePath,
                                  .includeSidechain = context.includeSidechain,
                                  .start = from};
  auto parseSegment = [request = std::move(request)] { return parseHistorySegment(request); };
  auto parsed = co_await WorkerPool::shared().run(std::move(parseSegment));
  if (!alive_()) co_return false;
  if (!segments_->appendFrozen({.start = from,
                                .end = cut,
                                .blocks = std::move(parsed.blocks),
                                .carryAfter = following,
                                .carryBefore = std::move(parsed.carry)})) {
    co_return false;
  }
  // The pin moves only once the history has accepted the segment, so a refused freeze leaves the
  // bytes in the window. The live text began at the old start and must be read afresh.
  pinnedStart_ = cut;
  retention_->retainPin(key_, epoch_, *generation_, cut);
  live_.forget();
  co_return true;
}

}  // namespace vessa
