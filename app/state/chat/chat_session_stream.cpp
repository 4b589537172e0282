/*
 * Streams the parsed window of one chat, first from the stored raw copy and then from its host in
 * repeated rounds. A full round probes the host file, shows the store if it is verified or a
 * fetched tail if not, and merges in the session metadata. A poll round only re-reads the store
 * while a follower fills it. Both go through showIfNew(), which drops a frame whose signature was
 * already emitted, and end in waitNext(), which decides the kind of the next round. The provider's
 * dispose hook and the run share a lifetime object, so the run tests stopped() after its awaits
 * before it touches shared services.
 */
#include "state/chat/chat_session_stream.h"

#include <algorithm>
#include <functional>
#include <utility>

#include "core/text/ascii_text.h"
#include "core/async/async.h"
#include "core/async/cancellation.h"
#include "core/base/errors.h"
#include "core/async/event_loop.h"
#include "core/providers/listenable.h"
#include "core/base/log.h"
#include "core/async/timer.h"
#include "core/text/utf16.h"
#include "data/chat/raw_transcript_store.h"
#include "domain/session_meta/agent_session_meta_merge.h"
#include "domain/discovery/chat_parse_seeds.h"
#include "domain/session_meta/chat_session_meta_commands.h"
#include "domain/chat/chat_stream_rounds.h"
#include "domain/chat/parsing/raw_cache_manifest.h"
#include "domain/discovery_claude/claude_session_meta.h"
#include "domain/discovery_codex/codex_rollout_files.h"
#include "domain/discovery_grok/grok_session_meta.h"
#include "domain/discovery/transcript_commands.h"
#include "services/chat/raw_version_sync.h"
#include "services/connection/host_connection.h"
#include "services/discovery/session_index_store.h"
#include "services/ssh/ssh_handle.h"
#include "state/agent_control/agent_permission_overrides.h"
#include "state/agent_control/pending_model_overrides.h"
#include "state/app_core/app_visibility.h"
#include "state/chat/chat_cached_window.h"
#include "state/chat/chat_data_route.h"
#include "state/chat/chat_history_segments_notifier.h"
#include "state/chat/chat_parse_seeds.h"
#include "state/chat/chat_raw_follower.h"
#include "state/chat/chat_session_retention.h"
#include "state/chat/chat_stream_flags.h"
#include "state/chat/chat_window_memory.h"
#include "state/app_core/raw_transcript_store_providers.h"
#include "state/connection/connection_manager.h"
#include "state/discovery/session_discovery.h"

namespace vessa {
namespace {

constexpr std::int64_t kTailFetchBytes = 524288;
constexpr std::int64_t kOwnSyncTailWindow = 4194304;
constexpr Duration kHostCommandLimit = seconds(15);
constexpr Duration kNoHandleWait = seconds(2);
constexpr Duration kWithoutFollowerWait = seconds(3);
constexpr Duration kSyncingFollowerCap = seconds(3);
constexpr Duration kPollErrorPause = seconds(1);
// Counts failed full rounds in a row, and matters only while nothing is stored: the first two
// failures stay quiet and the third reaches the subscriber.
constexpr int kFailuresBeforeError = 3;
constexpr int kRoundsBeforeDiagnostic = 3;
// Bounds the catching up done within one full round, so a file that keeps growing cannot hold the
// round forever.
constexpr int kOwnSyncPasses = 4;

MonoTime monotonicNow() { return EventLoop::current().clock().monotonicNow(); }
Instant wallNow() { return EventLoop::current().clock().now(); }

std::int64_t millisSince(MonoTime start) {
  return std::chrono::duration_cast<std::chrono::milliseconds>(monotonicNow() - start).count();
}

// What one subscription shares with the provider's dispose hook.
struct ChatStreamLifetime {
  bool disposed = false;
  CancellationSource stop;
  Completer<void> disposeSignal;
  // Empty until open() has taken the pins; it gives back exactly what open() took.
  std::function<void()> onDispose;

  // The flag is set before anything is cancelled or completed, so code woken by either already
  // sees the run as disposed. A second call does nothing.
  void dispose() {
    if (std::exchange(disposed, true)) return;
    if (onDispose) onDispose();
    stop.cancel();
    disposeSignal.tryComplete();
  }
};

struct ChatStreamServices {
  std::shared_ptr<ConnectionManager> connections;
  std::shared_ptr<RawTranscriptStore> store;
  std::shared_ptr<ChatSessionRetention> retention;
  std::shared_ptr<ChatHistorySegmentsNotifier> segments;
  std::shared_ptr<ChatCacheCheckingNotifier> checking;
  std::shared_ptr<TranscriptDiagnosticsNotifier> diagnostics;
  std::shared_ptr<ValueNotifier<bool>> visible;
  // None while following is switched off.
  std::shared_ptr<ChatRawFollower> follower;
  std::shared_ptr<SessionIndexStore> sessionIndexes;
  // Where the session list last found this Pi session; asked at every parse.
  std::function<std::optional<std::string>()> piConfigRoot;
};

struct MetadataReply {
  Instant fetchedAt;
  std::string raw;
};

// A frame and what its signature is made of besides the metadata.
struct BuiltFrame {
  ChatSessionData data;
  // Its metadata part is left for showIfNew() to fill, since the same frame can be shown under
  // newer metadata.
  ChatFrameSignature signature;
};

// One subscription's state and loop. Its coroutines hold a shared pointer to it while suspended,
// so members stay valid across an await even when the subscriber has gone.
class ChatStreamRun : public std::enable_shared_from_this<ChatStreamRun> {
 public:
  ChatStreamRun(ChatSessionKey key, ChatStreamServices services, std::shared_ptr<ChatStreamLifetime> lifetime,
                StreamEmitter<ChatSessionData> out)
      : key_(std::move(key)),
        cacheKey_(chatCacheKey(key_.agent, key_.filePath, key_.hostId)),
        services_(std::move(services)),
        lifetime_(std::move(lifetime)),
        out_(std::move(out)),
        startedAt_(monotonicNow()) {
    context_.includeSidechain = isClaudeSubagentPath(key_.filePath);
    if (key_.agent == AgentKind::codex) context_.sessionStart = codexSessionStartFromPath(key_.filePath);
  }

  Task<void> run();

 private:
  // True when the provider was disposed or the emitter has stopped; either one ends the loop.
  bool stopped() const { return lifetime_->disposed || out_.isStopped(); }
  bool followerUsable() const {
    const auto& follower = services_.follower;
    return follower && !follower->pollingFallback() && !follower->disposed();
  }
  FutureBase disposed() const { return lifetime_->disposeSignal.future(); }

  void open();
  ChatParseContext parseContext() const;
  void markYielded();
  void markChecking(bool value);
  void rememberContent(const std::string& content);
  // Emits the frame merged with the last metadata when its signature is new.
  bool showIfNew(const BuiltFrame& frame, bool yielded);
  BuiltFrame frameOf(const CachedChatFrame& cached) const;

  Task<void> fullRound(std::shared_ptr<SshHandle> handle);
  Task<void> pollRound();
  Task<MetadataReply> fetchMetadata(std::shared_ptr<SshHandle> handle);
  Task<void> followWhileMetadataPending(const Future<MetadataReply>& metadata, std::int64_t versionSize,
                                        std::optional<BuiltFrame>& built);
  void takeMetadata(const MetadataReply& reply, const std::optional<BuiltFrame>& built);
  Task<void> syncWithoutFollower(std::shared_ptr<SshHandle> handle, std::int64_t targetSize);
  Task<std::optional<SessionVersion>> probeVersion(const std::shared_ptr<SshHandle>& handle,
                                                   std::int64_t fingerprintOffset);
  Task<std::optional<BuiltFrame>> showTail(std::shared_ptr<SshHandle> handle, SessionFetch fetch,
                                           const RawCacheState& state, std::optional<std::int64_t> versionSize);
  Task<void> failRound(std::exception_ptr error, std::shared_ptr<SshHandle> handle);
  Task<void> pace();
  Task<void> waitVisible(std::optional<FutureBase> orElse = std::nullopt);
  Task<void> waitNext();
  Task<void> waitForRecovery(std::shared_ptr<SshHandle> failedHandle);
  static Task<void> recover(std::shared_ptr<ChatStreamRun> self, std::shared_ptr<SshHandle> failedHandle);
  // The store has no gap against the size its manifest records, and all of it is verified. With a
  // recorded size of 1000 and an end offset of 900 this is false, since 100 bytes are still to
  // come.
  bool storeLevel(const RawCacheState& state) const {
    return state.storageValid && state.manifest.verifiedLength == state.endOffset &&
           state.manifest.size == state.endOffset;
  }

  ChatSessionKey key_;
  std::string cacheKey_;
  ChatStreamServices services_;
  std::shared_ptr<ChatStreamLifetime> lifetime_;
  StreamEmitter<ChatSessionData> out_;
  std::unique_ptr<ChatWindowMemory> memory_;
  ChatParseContext context_;
  // The Pi root is looked up only once the host's stored indexes are loaded.
  bool indexesLoaded_ = false;
  MonoTime startedAt_;

  std::shared_ptr<HostConnection> connection_;
  std::optional<std::string> lastContent_;
  // Length of the last shown content in UTF-16 units, from which pace() derives the pause between
  // refreshes.
  std::int64_t lastContentUnits_ = 0;
  // Signature of the last emitted frame, metadata included. Each direct emission must update it as
  // well, or the next equal frame is emitted again.
  std::optional<ChatFrameSignature> lastSignature_;
  bool yieldedOnce_ = false;
  int roundsWithoutYield_ = 0;
  // The follower revision already handled; waits return once the follower has moved past it.
  std::uint64_t followerSeen_ = 0;
  // Set by whatever finds the store insufficient; run() consumes it when it starts the full round.
  bool fullRoundDue_ = true;
  MonoTime nextFullRound_{};
  // The wait for a new handle in progress, if any, so that one host failure starts one recovery.
  std::optional<Future<void>> recoveryWait_;
  std::optional<std::string> lastMetadata_;
  std::optional<Instant> metadataTime_;
  // Host size seen by the last full round that fetched a tail; unset after a verified round.
  std::optional<std::int64_t> lastRemoteSize_;
  int failures_ = 0;
  // Time of the last emission caused by follower changes; emissions from the tail, the metadata or
  // the first stored copy do not move it.
  MonoTime lastEmission_{};
  bool loggedTail_ = false;
  bool loggedExpansion_ = false;
  bool loggedMetadata_ = false;
};

// Takes the session's open count and a raw store pin, and registers their release. It must run
// with no await between the last stopped() test and this call: a dispose that came earlier has
// already passed onDispose and would not release them.
void ChatStreamRun::open() {
  services_.retention->open(key_);
  services_.store->pins().pin(cacheKey_);
  auto store = services_.store;
  auto retention = services_.retention;
  // Captures copies and not the run, so the release works after the run is gone and does not keep
  // it alive.
  lifetime_->onDispose = [store, retention, key = key_, cacheKey = cacheKey_] {
    store->pins().unpin(cacheKey);
    retention->close(key);
  };
  auto lifetime = lifetime_;
  memory_ = std::make_unique<ChatWindowMemory>(
      key_, services_.store, services_.retention, services_.segments, [lifetime] { return !lifetime->disposed; },
      [this] { return parseContext(); });
}

// Builds the context afresh for each parse, because the Pi root and the Grok working directory can
// become known between two parses. A stopped run returns the fixed part alone and no longer asks
// its services.
ChatParseContext ChatStreamRun::parseContext() const {
  ChatParseContext context = context_;
  if (stopped()) return context;
  if (key_.agent == AgentKind::pi && indexesLoaded_) context.piConfigRoot = services_.piConfigRoot();
  if (key_.agent == AgentKind::grok) {
    const auto& last = memory_->lastData();
    context.grokCwd = grokSeedCwd(last ? last->cwd : std::nullopt, context_.grokSummary);
  }
  return context;
}

// Any shown frame ends the count of empty rounds and withdraws a diagnostic published for this
// chat.
void ChatStreamRun::markYielded() {
  if (!yieldedOnce_) logLine("chat_loading first_renderable_yield_ms=" + std::to_string(millisSince(startedAt_)));
  yieldedOnce_ = true;
  roundsWithoutYield_ = 0;
  if (!stopped()) services_.diagnostics->clear(cacheKey_);
}

void ChatStreamRun::markChecking(bool value) {
  if (!stopped()) services_.checking->set(cacheKey_, value);
}

void ChatStreamRun::rememberContent(const std::string& content) {
  lastContent_ = content;
  lastContentUnits_ = static_cast<std::int64_t>(utf16Length(content));
}

// A missing head offset becomes -1, which no real offset equals, while a missing window start
// counts as 0, the start of the file.
BuiltFrame ChatStreamRun::frameOf(const CachedChatFrame& cached) const {
  return BuiltFrame{
      .data = cached.data,
      .signature = ChatFrameSignature{.content = cached.content,
                                      .epoch = cached.epoch,
                                      .generation = cached.data.generation,
                                      .headOffset = cached.data.headOffset.value_or(-1),
                                      .remoteSize = cached.remoteSize,
                                      .windowStart = cached.data.windowStart.value_or(0)},
  };
}

// Completes the signature with the current metadata before comparing, so unchanged content under
// unchanged metadata is dropped. Returns true only if it emitted, which callers use to move
// lastEmission_.
bool ChatStreamRun::showIfNew(const BuiltFrame& frame, bool yielded) {
  ChatFrameSignature signature = frame.signature;
  signature.metadata = lastMetadata_.value_or("");
  // Nothing is recorded for a stopped run or a repeated frame, so the remembered content stays
  // that of the last emission.
  if (lastSignature_ == signature || stopped()) return false;
  lastSignature_ = signature;
  rememberContent(frame.signature.content);
  if (yielded) markYielded();
  out_.emit(lastMetadata_ ? mergeAgentSessionMeta(frame.data, *lastMetadata_, metadataTime_.value_or(wallNow()))
                          : frame.data);
  return true;
}

Task<void> ChatStreamRun::run() {
  // Holds the run for the whole coroutine, whatever the caller does with its own pointer.
  auto self = shared_from_this();
  if (stopped()) co_return;
  // Loaded before the first parse, which already asks for the Pi root. A failure here is logged
  // and the chat goes on.
  if (key_.agent == AgentKind::pi) {
    try {
      co_await services_.sessionIndexes->load(key_.hostId);
    } catch (...) {
      // The session's path still names a root.
      logFailure("chat", "loading the session indexes of " + key_.hostId, std::current_exception());
    }
    if (stopped()) co_return;
    indexesLoaded_ = true;
  }
  open();

  // The stored copy first, before any network work.
  try {
    if (auto cached = co_await memory_->parseCached(false); cached && !stopped()) {
      // The shown copy is not yet compared with the host; the first full round that gets past its
      // probe and fetch clears this mark.
      markChecking(true);
      const BuiltFrame frame = frameOf(*cached);
      // Recorded without metadata, just as showIfNew() compares while none has arrived, so a first
      // round that finds the same frame does not emit it twice.
      lastSignature_ = frame.signature;
      rememberContent(cached->content);
      markYielded();
      out_.emit(cached->data);
    }
  } catch (...) {
    // The host rounds below show the chat as well.
    logFailure("chat", "reading the stored chat " + cacheKey_, std::current_exception());
  }
  if (stopped()) co_return;

  std::shared_ptr<SshHandle> handle;
  try {
    // Failing to get a first handle ends the stream with the error, unless the run has stopped, in
    // which case nobody needs it.
    connection_ = co_await services_.connections->get(key_.hostId);
    if (stopped()) co_return;
    handle = co_await connection_->readyHandle();
  } catch (...) {
    if (stopped()) co_return;
    throw;
  }
  if (stopped()) co_return;
  // Follower changes up to this revision are covered by the first round, which is a full one.
  followerSeen_ = services_.follower ? services_.follower->revision() : 0;
  fullRoundDue_ = true;
  nextFullRound_ = monotonicNow();
  lastEmission_ = MonoTime{};

  bool first = true;
  while (!stopped()) {
    // The first pass uses the handle awaited above. Later passes take whichever is current,
    // possibly none, so a reconnect is picked up without waiting on it here.
    if (!first) handle = connection_->currentHandle();
    first = false;
    bool full = false;
    if (fullRoundDue_ || chatFullRoundDue(monotonicNow(), nextFullRound_)) {
      full = true;
      // Counted from the start of the round, not its end. The due flag is cleared before the round
      // runs, so the round itself can ask for another.
      nextFullRound_ = monotonicNow() + kChatFullRoundInterval;
      fullRoundDue_ = false;
    }
    if (!handle) {
      co_await sleep(kNoHandleWait, lifetime_->stop.token());
      // This pass has already used up the flag without doing a full round, so it is set again for
      // when a handle appears.
      fullRoundDue_ = true;
      continue;
    }
    // Polling relies on a follower to fill the store; without a usable one each round has to ask
    // the host.
    if (full || !followerUsable()) {
      co_await fullRound(handle);
    } else {
      co_await pollRound();
    }
  }
}

// Gives the reply together with the time it arrived, because the merge needs to know how old the
// text is.
Task<MetadataReply> ChatStreamRun::fetchMetadata(std::shared_ptr<SshHandle> handle) {
  const auto command = chatSessionMetaCommand(key_.agent, key_.filePath);
  // A session id that cannot go into a command safely has no metadata.
  if (!command) co_return MetadataReply{.fetchedAt = wallNow(), .raw = ""};
  std::string raw = co_await withTimeout(handle->run(*command), kHostCommandLimit, "chat metadata");
  co_return MetadataReply{.fetchedAt = wallNow(), .raw = std::move(raw)};
}

// Asks for the file's version with a fingerprint taken at the given offset, so it can be compared
// with a stored state that has its fingerprint at the same place. Output that does not parse gives
// no version, and callers then treat the store as unverified.
Task<std::optional<SessionVersion>> ChatStreamRun::probeVersion(const std::shared_ptr<SshHandle>& handle,
                                                                std::int64_t fingerprintOffset) {
  const std::string output = co_await withTimeout(handle->run(sessionVersionCommand(key_.filePath, fingerprintOffset)),
                                                  kHostCommandLimit, "transcript version");
  co_return parseSessionVersion(output);
}

// Runs one comparison with the host, in order: probe, tail if needed, frame, metadata, then
// catching up the store. A throw from any step lands in failRound(). On success it waits for the
// next round before it resets the failure count.
Task<void> ChatStreamRun::fullRound(std::shared_ptr<SshHandle> handle) {
  const MonoTime roundStart = monotonicNow();
  std::optional<Future<MetadataReply>> metadata;
  std::optional<std::int64_t> remoteSize;
  bool verified = false;
  bool tailSkippedForFollower = false;
  std::optional<SessionVersion> version;
  std::exception_ptr failure;
  try {
    // Started before the probe so that it runs alongside the other commands; a frame can be shown
    // while it is pending.
    metadata = fetchMetadata(handle).start();
    RawCacheState state = co_await services_.store->readCachedRawState(cacheKey_);
    if (stopped()) co_return;
    // The history segments learn the store's epoch and generation before this round shows a frame
    // carrying them.
    services_.segments->syncVersion(state.epoch, state.manifest.generation);

    version = co_await probeVersion(handle, state.fingerprintOffset);
    if (stopped()) co_return;
    // The probe must fit the stored state first, and only then is the store itself checked against
    // it. If either fails, the tail is fetched from the host.
    if (version && canReadWindowFromCache(state, *version) == RawCacheVerdict::verified) {
      verified = co_await verifyCachedRawAgainst(*services_.store, cacheKey_, state, *version);
      if (stopped()) co_return;
    }

    std::optional<SessionFetch> fetch;
    if (!verified) {
      // The follower is already bringing exactly these bytes.
      tailSkippedForFollower = followerUsable() && services_.follower->syncing() && version &&
                               lastRemoteSize_ && version->size == *lastRemoteSize_;
      if (!tailSkippedForFollower) {
        const std::string output =
            co_await withTimeout(handle->run(sessionFetchCommand(key_.filePath, kTailFetchBytes)),
                                 chatPollRunTimeout(kTailFetchBytes), "transcript tail");
        if (stopped()) co_return;
        fetch = parseSessionFetch(output, kTailFetchBytes);
        if (!loggedTail_ && !fetch->content.empty()) {
          loggedTail_ = true;
          logLine("chat_loading tail_first_byte_ms=" + std::to_string(millisSince(startedAt_)));
        }
      }
    }
    // The fetch ran after the probe, so its size is the newer one and wins when both exist.
    remoteSize = fetch && fetch->size ? fetch->size : (version ? std::optional(version->size) : std::nullopt);

    // Probed once: the card stays as the third round found it until a frame clears it.
    if (!yieldedOnce_ && ++roundsWithoutYield_ == kRoundsBeforeDiagnostic) {
      co_await publishTranscriptDiagnostic(cacheKey_, handle, key_, services_.diagnostics);
      if (stopped()) co_return;
    }
    markChecking(false);

    std::optional<BuiltFrame> built;
    if (verified) {
      if (auto cached = co_await memory_->parseCached(true); cached && !stopped()) {
        // The follower is allowed a large gap only once a window has been parsed, here and in
        // showTail(), so the visible part of the chat comes first.
        if (services_.follower) services_.follower->allowLargeGapSync(handle);
        built = frameOf(*cached);
        showIfNew(*built, true);
      }
    } else if (fetch && !trimAsciiSpace(fetch->content).empty()) {
      built = co_await showTail(handle, *fetch, state, version ? std::optional(version->size) : std::nullopt);
    }
    if (stopped()) co_return;

    // Keeps showing follower changes until the metadata is in, and may replace the built frame
    // with a newer one for the merge below.
    co_await followWhileMetadataPending(*metadata, version ? version->size : 0, built);
    if (stopped()) co_return;
    // A metadata command that failed or timed out throws here and fails the round, even though a
    // frame may already be visible.
    const MetadataReply reply = co_await *metadata;
    if (stopped()) co_return;
    if (!loggedMetadata_) {
      loggedMetadata_ = true;
      logLine("chat_loading metadata_ms=" + std::to_string(millisSince(roundStart)));
    }
    takeMetadata(reply, built);

    if (!verified) {
      if (followerUsable()) {
        if (services_.follower->following()) services_.follower->requestResync();
      } else {
        // With no known size the target is 0, which any store reaches, so no bytes are synced and
        // only the final probe runs.
        co_await syncWithoutFollower(handle, version ? version->size : remoteSize.value_or(0));
      }
    }
  } catch (...) {
    // Kept for later, because a coroutine cannot await inside a catch block and handling the
    // failure needs awaits.
    failure = std::current_exception();
  }
  if (stopped()) co_return;
  if (failure) {
    co_await failRound(failure, handle);
    co_return;
  }
  co_await waitNext();
  failures_ = 0;
  // After a verified round the next mismatch has no size to match and so fetches a tail. A skipped
  // tail keeps the older size, which is still the one the follower is working toward.
  if (verified) {
    lastRemoteSize_.reset();
  } else if (!tailSkippedForFollower) {
    lastRemoteSize_ = remoteSize;
  }
}

// Parses the fetched tail and lets the window grow by larger fetches when the parser asks for
// them. The frame is returned even if it was not new, since the metadata still has to be merged
// into it.
Task<std::optional<BuiltFrame>> ChatStreamRun::showTail(std::shared_ptr<SshHandle> handle, SessionFetch fetch,
                                                        const RawCacheState& state,
                                                        std::optional<std::int64_t> versionSize) {
  auto self = shared_from_this();
  int expansions = 0;
  std::int64_t expansionBytes = 0;
  ChatContentParse parse = [this](AgentKind agent, std::string content, bool truncatedHead) {
    return memory_->parseContent(agent, std::move(content), truncatedHead);
  };
  // The counters are captured by reference, which holds because this coroutine stays suspended,
  // with its locals alive, while the window is being parsed.
  ChatWindowFetchMore fetchMore = [this, handle, &expansions,
                                   &expansionBytes](std::int64_t bytes) -> Task<std::optional<SessionFetch>> {
    const std::string output = co_await withTimeout(handle->run(sessionFetchCommand(key_.filePath, bytes)),
                                                    chatPollRunTimeout(bytes), "transcript window");
    ++expansions;
    expansionBytes += bytes;
    co_return parseSessionFetch(output, bytes);
  };
  const auto window = co_await parseAdaptiveChatWindow(key_.agent, fetch, parse, fetchMore);
  if (!loggedExpansion_) {
    loggedExpansion_ = true;
    logLine("chat_loading adaptive_tail_expansion_count=" + std::to_string(expansions) +
            " bytes=" + std::to_string(expansionBytes));
  }
  if (!window || stopped()) co_return std::nullopt;
  const std::int64_t remote = window->fetch.size ? *window->fetch.size : versionSize.value_or(0);
  // With a host size of 2000000 and a window of 524288 bytes, the window starts at 1475712 and
  // there is more to load. With a size of 300000 the start is clamped to 0 and nothing precedes
  // it.
  const std::int64_t start = std::max<std::int64_t>(remote - window->windowBytes, 0);
  ChatSessionData data = window->data.copyWith({.generation = state.manifest.generation,
                                                .hasMore = remote - window->windowBytes > 0,
                                                .verified = false,
                                                .windowStart = std::optional<std::int64_t>(start)});
  if (services_.follower) services_.follower->allowLargeGapSync(handle);
  BuiltFrame frame{
      .data = std::move(data),
      .signature = ChatFrameSignature{.content = window->fetch.content,
                                      .epoch = state.epoch,
                                      .generation = state.manifest.generation,
                                      .headOffset = window->data.headOffset.value_or(-1),
                                      .remoteSize = window->fetch.size ? *window->fetch.size : versionSize.value_or(-1),
                                      .windowStart = start},
  };
  showIfNew(frame, true);
  co_return frame;
}

// Returns when the metadata is in, the run stops or the follower becomes unusable. Until then each
// follower change may produce a new frame, written to the caller's variable even if showIfNew()
// drops it as a repeat.
Task<void> ChatStreamRun::followWhileMetadataPending(const Future<MetadataReply>& metadata, std::int64_t versionSize,
                                                     std::optional<BuiltFrame>& built) {
  auto self = shared_from_this();
  const auto follower = services_.follower;
  while (!stopped() && follower && !follower->pollingFallback() && !follower->disposed() && !metadata.isCompleted()) {
    auto change = follower->waitForChange(followerSeen_).start();
    // Three events can end this wait, but only a follower change goes on to re-read the store.
    co_await firstOf(metadata, change, disposed());
    if (stopped() || metadata.isCompleted() || follower->disposed() || follower->pollingFallback()) co_return;
    if (!services_.visible->value()) {
      // A hidden app needs no fresh frame, but the metadata must still end this wait or the round
      // would hang until the app is shown.
      co_await waitVisible(FutureBase(metadata));
      if (stopped() || metadata.isCompleted()) co_return;
    }
    co_await pace();
    if (stopped()) co_return;
    // Taken after the pause and before the read: changes during the pause are covered by one read,
    // and a change during the read wakes the next pass.
    followerSeen_ = follower->revision();
    const RawCacheState state = co_await services_.store->readCachedRawState(cacheKey_);
    if (stopped()) co_return;
    // A store shorter than the probed file would replace the tail with older content. With a
    // probed size of 1000 and an end offset of 900, this pass shows nothing.
    if (!storeLevel(state) || state.endOffset < versionSize) continue;
    if (auto cached = co_await memory_->parseCached(false); cached && !stopped()) {
      built = frameOf(*cached);
      if (showIfNew(*built, true)) lastEmission_ = monotonicNow();
    }
  }
}

// Updates the parse context from the reply even without a frame, then merges new text into this
// round's frame. Unchanged text only refreshes its time and emits nothing.
void ChatStreamRun::takeMetadata(const MetadataReply& reply, const std::optional<BuiltFrame>& built) {
  std::string_view text = reply.raw;
  if (key_.agent == AgentKind::claude && lastMetadata_) {
    const auto before = claudeMetaProcessId(*lastMetadata_);
    const auto now = claudeMetaProcessId(text);
    // A restarted agent: what the old process said no longer holds.
    if (before && now && *before != *now) {
      // Forgotten before the comparison below, so later frames are not merged with it if this
      // round has no frame to carry the new text.
      lastMetadata_.reset();
      metadataTime_.reset();
    }
  }
  if (key_.agent == AgentKind::claude) context_.sessionStart = claudeMetaSessionStart(text);
  if (key_.agent == AgentKind::grok) {
    context_.sessionStart = parseGrokSessionMeta(text).createdAt;
    context_.grokSummary = grokMetaSummary(text);
  }
  if (lastMetadata_ == text) {
    metadataTime_ = reply.fetchedAt;
    return;
  }
  // Without a frame of this round the text is compared again next round.
  if (!built || stopped()) return;
  // Emitted directly, as the frame itself may already have been shown and only its metadata is
  // new.
  out_.emit(mergeAgentSessionMeta(built->data, text, reply.fetchedAt));
  // Without this the next frame with the same content would look new, since showIfNew() compares
  // under the new text.
  if (lastSignature_) lastSignature_->metadata = std::string(text);
  lastMetadata_ = std::string(text);
  metadataTime_ = reply.fetchedAt;
}

// Brings the store up to the target size in a few passes, each starting from a freshly read state.
// It then shows the store only if a new probe verifies it.
Task<void> ChatStreamRun::syncWithoutFollower(std::shared_ptr<SshHandle> handle, std::int64_t targetSize) {
  auto self = shared_from_this();
  auto lifetime = lifetime_;
  for (int pass = 0; pass < kOwnSyncPasses && !stopped(); ++pass) {
    const RawCacheState state = co_await services_.store->readCachedRawState(cacheKey_);
    // The store already reaches the target; growth of the host file since then is left to a later
    // round.
    if (stopped() || state.endOffset >= targetSize) break;
    // Built apart from the await: g++ 12 destroys a lambda inside one twice.
    RawSyncOptions options{.isActive = [lifetime] { return !lifetime->disposed; }};
    auto sync = syncCachedRawVersionOnce(*services_.store, cacheKey_, key_.filePath, handle, kTailFetchBytes, handle,
                                         kOwnSyncTailWindow, chatPollRunTimeout, std::move(options));
    const RawSyncResult result = co_await std::move(sync);
    // A pass that received nothing made no progress, so repeating it would only use up the
    // remaining passes.
    if (result.bytesReceived == 0) break;
  }
  if (stopped()) co_return;
  const RawCacheState state = co_await services_.store->readCachedRawState(cacheKey_);
  if (stopped()) co_return;
  // Probed again because both the store and the host file may have changed since the round began.
  const auto version = co_await probeVersion(handle, state.fingerprintOffset);
  if (stopped() || !version || canReadWindowFromCache(state, *version) != RawCacheVerdict::verified) co_return;
  if (auto cached = co_await memory_->parseCached(true); cached && !stopped()) showIfNew(frameOf(*cached), true);
}

// Decides whether a failure is shown. With anything on disk the stored chat is displayed and the
// round is simply retried. With nothing stored, failures one and two wait for the next round, and
// the third emits the error and waits for a new handle.
Task<void> ChatStreamRun::failRound(std::exception_ptr error, std::shared_ptr<SshHandle> handle) {
  auto self = shared_from_this();
  // A host that stopped answering gets a new link.
  if (errorAs<TimeoutError>(error)) handle->close();
  logFailure("chat", "a round of " + cacheKey_, error);
  ++failures_;
  const RawCacheState state = co_await services_.store->readCachedRawState(cacheKey_);
  if (stopped()) co_return;
  if (state.diskLength > 0 || failures_ < kFailuresBeforeError) {
    if (auto cached = co_await memory_->parseCached(false); cached && !stopped()) showIfNew(frameOf(*cached), true);
    if (stopped()) co_return;
    co_await waitNext();
    co_return;
  }
  out_.emitError(error);
  co_await waitForRecovery(handle);
  fullRoundDue_ = true;
  // The count starts over, so after a recovery it again takes three failures to show an error.
  failures_ = 0;
}

// Re-reads the store without a command to the host. It is used between full rounds while a
// follower is usable.
Task<void> ChatStreamRun::pollRound() {
  auto self = shared_from_this();
  std::exception_ptr failure;
  try {
    if (!services_.visible->value()) {
      // Hidden, the chat is not re-read, but full rounds keep their schedule.
      Completer<void> fullRoundDue;
      // The time left is turned into a future, so one wait can end by visibility, by dispose or by
      // the full round falling due.
      const Duration untilFullRound = chatWaitUntilFullRound(monotonicNow(), nextFullRound_, kChatFullRoundInterval);
      const Timer dueTimer = Timer::oneShot(untilFullRound, [fullRoundDue] { fullRoundDue.tryComplete(); });
      co_await waitVisible(FutureBase(fullRoundDue.future()));
      // Still hidden means the timer won; returning lets run() start the full round that is now
      // due.
      if (stopped() || !services_.visible->value()) co_return;
    }
    co_await pace();
    if (stopped()) co_return;
    const RawCacheState state = co_await services_.store->readCachedRawState(cacheKey_);
    if (stopped()) co_return;
    if (!storeLevel(state) || state.manifest.fingerprintOffset != state.fingerprintOffset ||
        state.manifest.fingerprint != state.fingerprint) {
      fullRoundDue_ = true;
      co_await waitNext();
      co_return;
    }
    // Reached only with a level store whose fingerprint agrees with its manifest, the condition
    // for showing it without asking the host.
    if (auto cached = co_await memory_->parseCached(true); cached && !stopped()) {
      if (showIfNew(frameOf(*cached), true)) lastEmission_ = monotonicNow();
    }
  } catch (...) {
    failure = std::current_exception();
  }
  if (failure) {
    if (stopped()) co_return;
    logFailure("chat", "re-reading the stored chat " + cacheKey_, failure);
    fullRoundDue_ = true;
    // The pause keeps a store that fails on every read from turning the loop into a busy one.
    co_await sleep(kPollErrorPause, lifetime_->stop.token());
    co_return;
  }
  if (stopped()) co_return;
  co_await waitNext();
}

// Spaces follower emissions by an interval derived from the content length. If that is 2 s and the
// last emission was 0.5 s ago, it sleeps 1.5 s; an interval already over costs no wait.
Task<void> ChatStreamRun::pace() {
  auto self = shared_from_this();
  const MonoTime due = lastEmission_ + chatRefreshPace(lastContentUnits_);
  const MonoTime now = monotonicNow();
  if (due > now) co_await sleep(due - now, lifetime_->stop.token());
}

// Returns when the app is visible, when the optional future completes or on dispose. Callers must
// test which it was, since nothing is reported back.
Task<void> ChatStreamRun::waitVisible(std::optional<FutureBase> orElse) {
  auto self = shared_from_this();
  Completer<void> either;
  auto lifetime = lifetime_;
  // Both callbacks share one completer and may both fire; the second attempt has no effect.
  if (orElse) orElse->onComplete([either] { either.tryComplete(); });
  lifetime->disposeSignal.future().onComplete([either] { either.tryComplete(); });
  co_await waitAppVisible(*services_.visible, either.future());
}

// Waits according to the follower's state and chooses the next round. A following follower is
// trusted up to the full round interval, a syncing one for 3 s, and without either the wait is a
// plain sleep followed by a full round.
Task<void> ChatStreamRun::waitNext() {
  auto self = shared_from_this();
  const auto follower = services_.follower;
  std::optional<Duration> cap;
  if (followerUsable() && follower->following()) {
    cap = kChatFullRoundInterval;
  } else if (followerUsable() && follower->syncing()) {
    cap = kSyncingFollowerCap;
  }
  if (!cap) {
    co_await sleep(kWithoutFollowerWait, lifetime_->stop.token());
    fullRoundDue_ = true;
    co_return;
  }
  const bool changed =
      co_await follower->waitChange(followerSeen_, chatWaitUntilFullRound(monotonicNow(), nextFullRound_, *cap));
  followerSeen_ = follower->revision();
  // A change after 1 s leads to a poll round unless a full one is due by then. Silence until the
  // limit leads to a full round, which finds out whether the follower missed something.
  fullRoundDue_ = !changed || chatFullRoundDue(monotonicNow(), nextFullRound_);
}

Task<void> ChatStreamRun::waitForRecovery(std::shared_ptr<SshHandle> failedHandle) {
  auto self = shared_from_this();
  const auto current = connection_->currentHandle();
  // Another handle has already replaced the failed one, so there is nothing to wait for.
  if (current && current != failedHandle) co_return;
  if (!recoveryWait_) {
    auto wait = recover(self, failedHandle).start();
    recoveryWait_ = wait;
    // Holds the run weakly, so a pending wait does not prolong it through this callback, and
    // clears the member only if it still refers to this same wait.
    wait.onComplete([weak = weak_from_this(), wait] {
      auto run = weak.lock();
      if (run && run->recoveryWait_ && *run->recoveryWait_ == wait) run->recoveryWait_.reset();
    });
  }
  co_await *recoveryWait_;
}

// Static with the run as a parameter, so the coroutine's own copy keeps the run alive until the
// wait ends.
Task<void> ChatStreamRun::recover(std::shared_ptr<ChatStreamRun> self, std::shared_ptr<SshHandle> failedHandle) {
  auto connection = self->connection_;
  Completer<void> recovered;
  const auto check = [connection, failedHandle, recovered] {
    const auto handle = connection->currentHandle();
    if (handle && handle != failedHandle) recovered.tryComplete();
  };
  // Listening starts before the retry, so a handle that appears during it is noticed. The
  // subscription lives in this coroutine and ends with it.
  auto listening = connection->state().addListener(check);
  // Closed only while it is still the current handle; a replacement made in the meantime is left
  // alone.
  if (connection->currentHandle() == failedHandle && failedHandle) failedHandle->close();
  connection->retryNow();
  // Covers a replacement that arrived before the listener was added and would not be announced
  // again.
  check();
  // Dispose ends the wait too, or a host that never returns would hold the run forever.
  co_await firstOf(recovered.future(), self->disposed());
}

// Owns the run through its own parameter, so the shared pointer that run() takes from itself
// exists from the first step.
Task<void> runChat(std::shared_ptr<ChatStreamRun> run) { co_await run->run(); }

}  // namespace

Stream<ChatSessionData> chatSessionStream(Ref ref, ChatSessionKey key) {
  auto lifetime = std::make_shared<ChatStreamLifetime>();
  // Registered before the services are looked up. The hook holds the lifetime and not the run,
  // which is created later inside the generator.
  ref.onDispose([lifetime] { lifetime->dispose(); });
  ChatStreamServices services{
      .connections = ref.watch(connectionManagerProvider),
      .store = ref.watch(rawTranscriptStoreProvider),
      .retention = ref.watch(chatSessionRetentionProvider),
      .segments = ref.watch(chatHistorySegmentsProvider(key).notifier()),
      .checking = ref.read(chatCacheCheckingProvider.notifier()),
      .diagnostics = ref.read(transcriptDiagnosticsProvider.notifier()),
      .visible = ref.watch(appVisibleProvider),
      .follower = *ref.watch(chatStreamFollowEnabledProvider) ? ref.watch(chatRawFollowerProvider(key)) : nullptr,
      .sessionIndexes = ref.read(sessionIndexStoreProvider),
      .piConfigRoot = [ref, key]() -> std::optional<std::string> {
        // The run may ask after the provider has been torn down, and the ref must not be used
        // then.
        if (!ref.mounted()) return std::nullopt;
        return piConfigRootFor(ref, key);
      },
  };
  return Stream<ChatSessionData>::generate(
      [key = std::move(key), services = std::move(services), lifetime](StreamEmitter<ChatSessionData> out) {
        return runChat(std::make_shared<ChatStreamRun>(key, services, lifetime, std::move(out)));
      });
}

// Picks the Postgres stream or the host stream by a flag, and passes each frame through unchanged.
// On the way, a frame's timestamps are offered to the pending model and permission overrides,
// which drop those it confirms.
Stream<ChatSessionData> buildChatSession(Ref ref, const ChatSessionKey& key) {
  Stream<ChatSessionData> chat =
      *ref.watch(chatPostgresEnabledProvider) ? postgresChatSessionStream(ref, key) : chatSessionStream(ref, key);
  auto models = ref.read(pendingModelOverridesProvider.notifier());
  auto permissions = ref.read(agentPermissionOverridesProvider.notifier());
  return chat.map([models, permissions, agent = key.agent, hostId = key.hostId](const ChatSessionData& data) {
    // Built for each frame, since the session id and the Pi flavor are known only from the parsed
    // data.
    const AgentSessionKey overrideKey{
        .agent = agent, .hostId = hostId, .piFlavor = data.piFlavor, .sessionId = data.sessionId};
    models->clearIfConfirmed(overrideKey, data.modelAt, data.modelReceiptAt);
    permissions->clearIfConfirmed(overrideKey, data.permissionAt);
    return data;
  });
}

// No delay means no retry, so a Postgres chat error stays as it is; other errors follow the
// default policy.
std::optional<Duration> chatSessionRetry(int retryCount, const std::exception_ptr& error) {
  if (errorAs<PostgresChatError>(error)) return std::nullopt;
  return defaultRetryPolicy(retryCount, error);
}

const ProviderFamily<StreamProvider<ChatSessionData>, ChatSessionKey> chatSessionProvider(
    "chatSession", buildChatSession, {.autoDispose = true, .retry = chatSessionRetry});

}  // namespace vessa
