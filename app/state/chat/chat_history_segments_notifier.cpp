/*
 * Holds the history loaded before a chat's live window as a gapless run of parsed segments, oldest
 * first. Loading earlier text reads a byte range, moves its start to a line, parses it on a worker
 * and puts it at the front; text that freezes out of the live window joins at the back. Neighbours
 * must meet at the same offset and, except at the back for agents whose parser state grows with
 * the window, in the same parser state. Epoch and generation name the version of the transcript
 * the segments belong to, and a change of either empties the list.
 */
#include "state/chat/chat_history_segments_notifier.h"

#include <algorithm>

#include "core/async/async.h"
#include "core/base/errors.h"
#include "core/base/log.h"
#include "core/text/utf8.h"
#include "core/async/worker_pool.h"
#include "domain/chat/parsing/parser_carry.h"
#include "domain/chat/parsing/raw_cache_manifest.h"
#include "domain/chat/parsing/turn_boundary.h"
#include "domain/discovery_claude/claude_session_meta.h"
#include "state/app_core/raw_transcript_store_providers.h"
#include "state/chat/chat_raw_range_reader.h"
#include "state/chat/chat_session_stream.h"

namespace vessa {
namespace {

constexpr std::int64_t kSegmentStepBytes = 4194304;

// These parsers need the state at the end of the range they read, which for the first segment
// comes from the live window.
bool startsFromLiveCarry(AgentKind agent) { return agent == AgentKind::pi || agent == AgentKind::codex; }

// Keeps epoch, generation and the loading flag, so a segment that freezes during a load does not
// mark that load as finished.
ChatHistorySegmentsState withSegments(const ChatHistorySegmentsState& state, std::vector<ChatSegment> segments) {
  ChatHistorySegmentsState next = state;
  next.segments = std::move(segments);
  return next;
}

}  // namespace

std::shared_ptr<const ChatRawEpochReader> buildChatRawEpochReader(Ref ref) {
  auto store = ref.watch(rawTranscriptStoreProvider);
  return std::make_shared<const ChatRawEpochReader>(
      [store](const std::string& cacheKey) { return store->cachedRawEpoch(cacheKey); });
}

std::shared_ptr<const ChatSegmentParser> buildChatSegmentParser(Ref) {
  return std::make_shared<const ChatSegmentParser>([](ChatSegmentParseRequest request) -> Task<ChatSegmentParseResult> {
    auto parse = [request = std::move(request)] { return parseHistorySegment(request); };
    co_return co_await WorkerPool::shared().run(std::move(parse));
  });
}

ChatHistorySegmentsState ChatHistorySegmentsNotifier::build() {
  cacheKey_ = chatCacheKey(source_.agent, source_.filePath, source_.hostId);
  retention_ = ref().read(chatSessionRetentionProvider);
  // A fresh owner per build, so a predecessor's dispose cannot detach it.
  auto owner = std::make_shared<int>(0);
  // The provider disposes itself when unwatched; this link holds it until the retention closes it.
  auto link = std::make_shared<KeepAliveLink>(ref().keepAlive());
  retention_->attachHistory(source_, owner, [link] { link->close(); });
  ref().onDispose([retention = retention_, source = source_, owner] { retention->detachHistory(source, owner); });
  // Generation 0 stands for no reported version yet, so a load asking for a later generation is
  // turned away until syncVersion has run.
  ChatHistorySegmentsState first{.epoch = currentEpoch(), .generation = 0};
  retention_->retainHistory(source_, first);
  return first;
}

std::int64_t ChatHistorySegmentsNotifier::currentEpoch() const {
  return (*ref().read(chatRawEpochReaderProvider))(cacheKey_);
}

void ChatHistorySegmentsNotifier::setStateRetained(ChatHistorySegmentsState next) {
  setState(std::move(next));
  retention_->retainHistory(source_, state());
}

// The same version is a no-op, which keeps loaded segments through repeated reports. A new one
// drops segments and live carry together, and a load still running finds the version changed and
// discards its result.
void ChatHistorySegmentsNotifier::syncVersion(std::int64_t epoch, std::int64_t generation) {
  if (state().epoch == epoch && state().generation == generation) return;
  liveCarry_.reset();
  setStateRetained({.epoch = epoch, .generation = generation});
}

void ChatHistorySegmentsNotifier::syncEpoch() {
  const std::int64_t epoch = currentEpoch();
  if (epoch == state().epoch) return;
  liveCarry_.reset();
  // Generation 0 holds back loads of the old generation until the stream
  // reports the new one.
  setStateRetained({.epoch = epoch, .generation = 0});
}

void ChatHistorySegmentsNotifier::setLiveCarry(std::shared_ptr<const ChatParserCarry> carry) {
  if (!startsFromLiveCarry(source_.agent)) return;
  // The newest segment ends in the state the window has to begin with. If the window now begins
  // with another, the two no longer join and the history is dropped.
  if (!state().segments.empty() && !sameSegmentBoundary(state().segments.back().carryAfter.get(), carry.get())) {
    setState(withSegments(state(), {}));
  }
  liveCarry_ = std::move(carry);
  retention_->retainHistory(source_, state());
}

// Checks offsets only, so appendFrozen may still refuse over the parser state. With 100 to 300
// held, 50 to 100 and 300 to 400 fit, while 350 to 400 would leave a gap.
bool ChatHistorySegmentsNotifier::canAppendFrozen(std::int64_t start, std::int64_t end) const {
  if (start >= end) return false;
  const auto& segments = state().segments;
  return segments.empty() || end == segments.front().start || start == segments.back().end;
}

bool ChatHistorySegmentsNotifier::appendFrozen(ChatSegment segment) {
  syncEpoch();
  if (segment.start >= segment.end) return false;
  std::vector<ChatSegment> segments = state().segments;
  if (segments.empty()) {
    segments.push_back(std::move(segment));
  } else if (segment.end == segments.front().start) {
    // An older segment was parsed from the state at its end, so that must be the state in which
    // the oldest held one begins.
    if (!sameSegmentBoundary(segment.carryAfter.get(), segments.front().carryBefore.get())) return false;
    segments.insert(segments.begin(), std::move(segment));
  } else if (segment.start == segments.back().end) {
    // Only a window held to the newest segment's carry (Pi, Codex) can be
    // held to it when part of it freezes; Claude and Antigravity carries grow
    // with the window, so theirs would refuse every freeze after the first.
    if (startsFromLiveCarry(source_.agent) &&
        !sameSegmentBoundary(segments.back().carryAfter.get(), segment.carryBefore.get())) {
      return false;
    }
    segments.push_back(std::move(segment));
  } else {
    return false;
  }
  setStateRetained(withSegments(state(), std::move(segments)));
  return true;
}

std::shared_ptr<const ChatParserCarry> ChatHistorySegmentsNotifier::oldestCarry() const {
  return state().segments.empty() ? liveCarry_ : state().segments.front().carryBefore;
}

// Grok segments resolve their paths against the directory of the chat as
// shown; a chat nobody watches is not started just to ask.
std::optional<std::string> ChatHistorySegmentsNotifier::shownChatCwd() const {
  const auto chat = chatSessionProvider(source_);
  if (!ref().container().exists(chat)) return std::nullopt;
  const auto* data = ref().read(chat).valueOrNull();
  if (!data || !data->cwd || data->cwd->empty()) return std::nullopt;
  return data->cwd;
}

Task<void> ChatHistorySegmentsNotifier::loadEarlier(std::int64_t before, std::int64_t generation) {
  syncEpoch();
  if (generation != state().generation || before <= 0 || state().loading) co_return;
  // Their parsers cannot begin without the state of the text that follows.
  if (startsFromLiveCarry(source_.agent) && state().segments.empty() && !liveCarry_) co_return;
  // Taken before the wait, to tell afterwards whether the chat still is what the read was for.
  const std::int64_t epoch = state().epoch;
  const std::int64_t expectedGeneration = state().generation;
  auto carry = oldestCarry();
  auto loading = state();
  loading.loading = true;
  setStateRetained(std::move(loading));

  auto ownRef = ref();
  try {
    auto reader = *ownRef.read(chatRawRangeReaderProvider);
    auto parser = *ownRef.read(chatSegmentParserProvider);
    auto cwd = source_.agent == AgentKind::grok ? shownChatCwd() : std::nullopt;
    auto segment = co_await readAlignedSegment(before, cacheKey_, carry, std::move(cwd), expectedGeneration, source_,
                                               std::move(parser), std::move(reader), epoch);
    if (!ownRef.mounted()) co_return;
    syncEpoch();
    // The list may have been emptied or extended during the read. An unchanged version and oldest
    // carry show that the segment still belongs; appendFrozen then checks that it also meets the
    // front.
    if (segment && state().epoch == epoch && state().generation == expectedGeneration &&
        sameSegmentBoundary(oldestCarry().get(), carry.get())) {
      appendFrozen(std::move(*segment));
    }
  } catch (...) {
    // Scrolling never fails: nothing was added, and the user may scroll up again.
    logFailure("chat", "loading earlier history of " + source_.filePath, std::current_exception());
  }
  // Runs after success and failure alike; a flag left set would block each later load and keep
  // ensureCoveredDownTo waiting.
  if (ownRef.mounted() && state().loading) {
    auto done = state();
    done.loading = false;
    setStateRetained(std::move(done));
  }
}

Task<void> ChatHistorySegmentsNotifier::ensureCoveredDownTo(std::int64_t target, std::int64_t before,
                                                             std::int64_t generation) {
  auto ownRef = ref();
  while (state().loading) {
    co_await sleep(milliseconds(10));
    if (!ownRef.mounted()) co_return;
  }
  if (!state().segments.empty()) before = state().segments.front().start;
  // With a step of 4194304, target 1000000 and before 10000000, the loads start near 5805696, then
  // 1611392, then 0: the last one passes the target.
  while (std::max<std::int64_t>(target, 0) < before) {
    if (state().generation != generation) co_return;
    co_await loadEarlier(before, generation);
    if (!ownRef.mounted()) co_return;
    const std::int64_t reached = state().segments.empty() ? before : state().segments.front().start;
    // No progress means the load failed, was refused or found nothing; stopping here keeps this
    // from asking forever.
    if (reached >= before) co_return;
    before = reached;
  }
}

Task<std::optional<ChatSegment>> readAlignedSegment(std::int64_t end, std::string cacheKey,
                                                    std::shared_ptr<const ChatParserCarry> carry,
                                                    std::optional<std::string> cwd, std::int64_t generation,
                                                    ChatSessionKey source, ChatSegmentParser parser,
                                                    ChatRawRangeReader reader, std::int64_t epoch) {
  std::int64_t floor = 0;
  bool floorIsLine = false;
  std::int64_t start = std::max<std::int64_t>(end - kSegmentStepBytes, 0);
  while (true) {
    std::string bytes;
    try {
      ChatRawRangeRequest range{.cacheKey = cacheKey,
                                .end = end,
                                .expectedEpoch = epoch,
                                .expectedGeneration = generation,
                                .source = source,
                                .start = start};
      bytes = co_await reader(std::move(range));
    } catch (const ChatRawRangeUnavailable& unavailable) {
      const auto available = unavailable.availableStart;
      // Only an offset strictly inside the range narrows the request; otherwise the error goes to
      // the caller.
      if (!available || *available <= start || *available >= end) throw;
      floor = *available;
      floorIsLine = unavailable.startIsLineBoundary;
      start = *available;
      continue;
    }
    if (bytes.empty()) co_return std::nullopt;
    const std::int64_t next = std::max(floor, start - kSegmentStepBytes);
    std::size_t skip = 0;
    bool holdsLineStart = true;
    // A start above 0 may fall inside a line, so the text up to the first newline is skipped: from
    // start 1000 with a newline at index 24, skip is 25 and the segment begins at 1025. The cut
    // line is left to the next older segment, which ends there.
    if (start >= 1 && !(start == floor && floorIsLine)) {
      const auto newline = bytes.find('\n');
      if (newline == std::string::npos || start + static_cast<std::int64_t>(newline) + 1 >= end) {
        holdsLineStart = false;
      } else {
        skip = newline + 1;
      }
    }
    if (holdsLineStart) {
      // The start may move further on here, even to the end of the bytes, and then there is
      // nothing to parse yet.
      skip = pairSafeSegmentStart(source.agent, bytes, skip);
      holdsLineStart = skip < bytes.size() && start + static_cast<std::int64_t>(skip) < end;
    }
    if (!holdsLineStart) {
      // A line longer than the step: read further back for its start.
      if (next == start) co_return std::nullopt;
      start = next;
      continue;
    }
    const std::int64_t segmentStart = start + static_cast<std::int64_t>(skip);
    // Decoding begins after the skip, at a line start, so a character split by the edge of the
    // read is not decoded.
    ChatSegmentParseRequest parse{.agent = source.agent,
                                  .carry = carry,
                                  .content = decodeUtf8Lenient(std::string_view(bytes).substr(skip)),
                                  .cwd = cwd,
                                  .filePath = source.filePath,
                                  .includeSidechain = isClaudeSubagentPath(source.filePath),
                                  .start = segmentStart};
    auto result = co_await parser(std::move(parse));
    // The state given goes on the newer side and the parser's result on the older side, ready for
    // the next load back.
    co_return ChatSegment{.start = segmentStart,
                          .end = end,
                          .blocks = std::move(result.blocks),
                          .carryAfter = carry,
                          .carryBefore = std::move(result.carry)};
  }
}

const Provider<const ChatRawEpochReader> chatRawEpochReaderProvider("chatRawEpochReader",
                                                                          buildChatRawEpochReader);
const Provider<const ChatSegmentParser> chatSegmentParserProvider("chatSegmentParser", buildChatSegmentParser);
const ProviderFamily<NotifierProvider<ChatHistorySegmentsNotifier>, ChatSessionKey> chatHistorySegmentsProvider(
    "chatHistorySegments",
    [](const ChatSessionKey& key) { return std::make_shared<ChatHistorySegmentsNotifier>(key); },
    {.autoDispose = true});

}  // namespace vessa
