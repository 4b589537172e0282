/*
 * Runs one loop that waits for a link, brings the stored copy level with the host file and then
 * appends what a follow stream prints. Stream chunks gather in a buffer, and each flush becomes an
 * append step that waits for the one before it; accepted bytes raise the revision and wake the
 * readers. A refused append, a replaced file or a resync request sends the loop back to syncing
 * without a pause. Work that resumes after a suspension checks its run token, which dispose()
 * makes stale.
 */
#include "state/chat/chat_raw_follower.h"

#include <algorithm>
#include <utility>

#include "core/async/async.h"
#include "core/base/errors.h"
#include "core/async/event_loop.h"
#include "core/base/log.h"
#include "core/async/stream.h"
#include "core/async/timer.h"
#include "data/chat/raw_cache_sweeper.h"
#include "data/chat/raw_transcript_store.h"
#include "domain/chat/parsing/raw_cache_manifest.h"
#include "domain/discovery/transcript_commands.h"
#include "services/chat/raw_version_sync.h"
#include "services/connection/host_connection.h"
#include "services/ssh/ssh_handle.h"
#include "state/app_core/raw_transcript_store_providers.h"
#include "state/connection/connection_manager.h"

namespace vessa {
namespace {

constexpr Duration kNoHandlePause = seconds(2);
constexpr Duration kCatchUpPause = milliseconds(150);

MonoTime monotonicNow() { return EventLoop::current().clock().monotonicNow(); }

// The follower's own errors are logged, never raised: the loop tries again.
void logFollowFailure(const std::string& what, const std::exception_ptr& error) {
  logLine("chat_follow " + what + ": " + describeError(error));
}

}  // namespace

// What the store held when a follow stream started, moved on by each append
// it accepted; an append made against anything else is refused.
struct ChatRawFollower::ExpectedEntry {
  // Only this field moves: 200 bytes accepted at 1000 make it 1200. The others stay as they were
  // read when the stream was about to open.
  std::int64_t end = 0;
  std::int64_t epoch = 0;
  std::int64_t generation = 0;
  std::int64_t start = 0;
  std::string identity;
};

HostConnectionLookup HostConnectionLookup::of(std::shared_ptr<ConnectionManager> manager) {
  return HostConnectionLookup{
      .get = [manager](const std::string& hostId) { return manager->get(hostId); },
      .peek = [manager](const std::string& hostId) { return manager->peek(hostId); },
  };
}

std::shared_ptr<ChatRawFollower> ChatRawFollower::create(std::string cacheKey, std::string filePath, std::string hostId,
                                                         HostConnectionLookup connections,
                                                         std::shared_ptr<RawTranscriptStore> store,
                                                         std::shared_ptr<RawCacheSweeper> sweeper,
                                                         ChatRawFollowerOptions options) {
  return std::shared_ptr<ChatRawFollower>(new ChatRawFollower(std::move(cacheKey), std::move(filePath),
                                                              std::move(hostId), std::move(connections),
                                                              std::move(store), std::move(sweeper), options));
}

std::shared_ptr<ChatRawFollower> ChatRawFollower::create(std::string cacheKey, std::string filePath, std::string hostId,
                                                         HostConnectionLookup connections, RawTranscriptStore& store,
                                                         RawCacheSweeper* sweeper, ChatRawFollowerOptions options) {
  // Owned by the caller, who keeps them alive for as long as the follower.
  const std::shared_ptr<void> unowned;
  // Aliasing an empty shared_ptr gives pointers that own nothing, so letting go of them deletes
  // nothing. A null sweeper stays null, and syncGap() tests for that.
  return create(std::move(cacheKey), std::move(filePath), std::move(hostId), std::move(connections),
                std::shared_ptr<RawTranscriptStore>(unowned, &store),
                std::shared_ptr<RawCacheSweeper>(unowned, sweeper), options);
}

ChatRawFollower::ChatRawFollower(std::string cacheKey, std::string filePath, std::string hostId,
                                 HostConnectionLookup connections, std::shared_ptr<RawTranscriptStore> store,
                                 std::shared_ptr<RawCacheSweeper> sweeper, ChatRawFollowerOptions options)
    : connections_(std::move(connections)),
      hostId_(std::move(hostId)),
      filePath_(std::move(filePath)),
      cacheKey_(std::move(cacheKey)),
      store_(std::move(store)),
      sweeper_(std::move(sweeper)),
      options_(options),
      appendChain_(Future<void>::fromValue()) {}

ChatRawFollower::~ChatRawFollower() = default;

void ChatRawFollower::start() {
  if (started_ || disposed_) return;
  started_ = true;
  store_->pins().pin(cacheKey_);
  // The loop holds its own share of the follower, so dropping the last outside reference does not
  // stop it; dispose() does.
  spawn(run(shared_from_this()), "chat raw follower");
}

void ChatRawFollower::dispose() {
  if (disposed_) return;
  // Set before the cancel, the closed streams and the wake-up, so that whatever resumes because of
  // them finds current() false and stops.
  disposed_ = true;
  // Without the check, a follower that never started would give back a pin it never took.
  if (started_) store_->pins().unpin(cacheKey_);
  runGeneration_.next();
  stop_.cancel();
  if (followStream_) followStream_->close();
  if (rangeStream_) rangeStream_->close();
  wakeWaiters();
}

void ChatRawFollower::requestResync() {
  if (!following_ || disposed_ || pollingFallback_) return;
  // Must be set before the stream closes: follow() reads it when the stream ends to tell a wanted
  // end from one made by the host, and append steps still queued drop their bytes and leave them
  // to the next sync.
  resyncRequested_ = true;
  if (followStream_) followStream_->close();
  if (rangeStream_) rangeStream_->close();
}

void ChatRawFollower::bump() {
  ++revision_;
  wakeWaiters();
}

void ChatRawFollower::wakeWaiters() {
  // A fresh signal is in place before the old one fires, so a reader that goes straight back to
  // waiting does not get one already completed.
  auto fired = std::exchange(changeSignal_, Completer<void>());
  fired.tryComplete();
}

// With `seen` 4 and revision 5 it returns true without suspending. dispose() and the end of run()
// wake readers too, so false means there are no new bytes, not that the wait should simply go on.
Task<bool> ChatRawFollower::waitForChange(std::uint64_t seen) {
  auto self = shared_from_this();
  if (disposed_ || revision_ != seen) co_return revision_ != seen;
  co_await changeSignal_.future();
  co_return revision_ != seen;
}

Task<bool> ChatRawFollower::waitChange(std::uint64_t seen, Duration limit) {
  auto self = shared_from_this();
  if (disposed_ || revision_ != seen) co_return revision_ != seen;
  CancellationSource timerStop;
  auto timeLimit = sleep(limit, timerStop.token()).start();
  co_await firstOf(changeSignal_.future(), timeLimit);
  timerStop.cancel();
  co_return revision_ != seen;
}

void ChatRawFollower::allowLargeGapSync(const std::shared_ptr<SshHandle>& handle) {
  const auto connection = connections_.peek(hostId_);
  if (!handle || !connection || connection->currentHandle() != handle) return;
  // Remembered because the chat may show its tail before the loop reaches this handle; loop() then
  // opens the new gate as soon as it makes it.
  releasedHandle_ = handle;
  if (gateHandle_ == handle) largeGapGate_.tryComplete();
}

Task<void> ChatRawFollower::run(std::shared_ptr<ChatRawFollower> self) {
  const std::uint64_t token = self->runGeneration_.current();
  try {
    co_await self->loop(token);
  } catch (...) {
    logFollowFailure("loop failed", std::current_exception());
  }
  // Reached however loop() ends, so a waiting reader wakes with both flags down and can check for
  // the polling fallback.
  self->following_ = false;
  self->syncing_ = false;
  self->wakeWaiters();
}

Task<void> ChatRawFollower::loop(std::uint64_t token) {
  std::shared_ptr<HostConnection> connection;
  try {
    const auto lookup = connections_.get(hostId_);
    connection = co_await lookup;
  } catch (...) {
    if (current(token)) {
      pollingFallback_ = true;
      logLine("chat_follow startup failed; polling fallback: " + describeError(std::current_exception()));
    }
    co_return;
  }
  Duration backoff = seconds(1);
  while (current(token) && !pollingFallback_) {
    const std::shared_ptr<SshHandle> handle = connection->currentHandle();
    if (!handle) {
      co_await sleep(kNoHandlePause, stop_.token());
      continue;
    }
    // Each link gets its own gate, closed again after a reconnect unless the chat has already
    // shown its tail over the new handle.
    if (options_.deferLargeGapUntilFirstTail && gateHandle_ != handle) {
      gateHandle_ = handle;
      largeGapGate_ = Completer<void>();
      if (releasedHandle_ == handle) largeGapGate_.tryComplete();
    }

    std::optional<PassEnd> end;
    syncing_ = true;
    try {
      if (options_.deferLargeGapUntilFirstTail) co_await holdLargeGap(handle);
      co_await syncGap(handle, token);
    } catch (...) {
      if (current(token)) logFollowFailure("sync failed", std::current_exception());
      end = PassEnd::failedBeforeFollow;
    }
    syncing_ = false;
    if (!current(token)) break;
    if (!end && resyncRequested_) {
      resyncRequested_ = false;
      following_ = false;
      continue;
    }

    MonoTime startedAt{};
    if (!end) {
      startedAt = monotonicNow();
      streamEndedAt_ = startedAt;
      try {
        co_await follow(handle, token);
        end = PassEnd::followEnded;
      } catch (...) {
        if (current(token)) logFollowFailure("follow stream failed", std::current_exception());
        end = PassEnd::followFailed;
      }
      following_ = false;
      if (!current(token)) break;
      // The stream ended for a known reason, so it neither counts as a rapid exit nor costs a
      // pause before the next sync.
      if (resyncRequested_) {
        resyncRequested_ = false;
        rapidExits_ = 0;
        continue;
      }
    }

    Duration pause = backoff;
    if (*end != PassEnd::failedBeforeFollow) {
      // A stream that ends without an error in under 2 seconds is a rapid exit, unless the link
      // died in that time as well. The third one starts the fallback; a longer stream, a failed
      // follow or a resync in between clears the count, but a failed sync does not.
      const bool quick = streamEndedAt_ - startedAt < kQuickExit;
      if (*end == PassEnd::followFailed || !quick || co_await transportDiedDuringRapidExit(handle, startedAt)) {
        rapidExits_ = 0;
        backoff = seconds(1);
        pause = seconds(1);
      } else if (++rapidExits_ >= 3) {
        pollingFallback_ = true;
        break;
      }
    }
    co_await sleep(pause, stop_.token());
    if (!current(token)) break;
    // Syncs that keep failing wait 1, 2, 4, 8 and then 15 seconds each time.
    backoff = std::min(backoff * 2, kMaxBackoff);
  }
}

Task<bool> ChatRawFollower::transportDiedDuringRapidExit(std::shared_ptr<SshHandle> handle, MonoTime startedAt) {
  // The stream can end shortly before its link reports its own end, so this waits out the rest of
  // the window: 0.5 s after the start it gives the link up to 1.5 s more. When appends or the
  // probe have used up the window, the answer is false at once.
  const Duration rest = kQuickExit - (monotonicNow() - startedAt);
  if (rest <= Duration::zero()) co_return false;
  CancellationSource timerStop;
  auto timeLimit = sleep(rest, timerStop.token()).start();
  const auto linkEnded = handle->done();
  const std::size_t first = co_await firstOf(linkEnded, timeLimit);
  timerStop.cancel();
  co_return first == 0;
}

Task<void> ChatRawFollower::holdLargeGap(std::shared_ptr<SshHandle> handle) {
  const RawCacheState state = co_await store_->readCachedRawState(cacheKey_);
  const std::string output = co_await handle->run(sessionVersionCommand(filePath_, -1));
  const auto version = parseSessionVersion(output);
  // With 1,000,000 bytes stored, a host file of 5,000,000 goes on at once, while one of 6,000,000
  // waits for the gate. A reply that does not parse never holds the sync back.
  if (!version || version->size - state.endOffset < kGapSyncBytes) co_return;
  // The link's end and the cancel also release the wait; otherwise a chat that never shows its
  // tail would keep the loop on a dead handle.
  co_await firstOf(largeGapGate_.future(), handle->done(), stop_.token().whenCancelled());
}

Task<void> ChatRawFollower::syncGap(std::shared_ptr<SshHandle> handle, std::uint64_t token) {
  std::int64_t caughtUp = 0;
  // The callbacks may use `this` because run() keeps the follower alive during the pass. The range
  // stream is kept so that dispose() can close it in the middle of a transfer.
  RawSyncOptions passOptions{
      .isActive = [this, token] { return current(token); },
      .missingFileIsEmpty = options_.missingFileIsEmpty,
      .onProgress = [this] { bump(); },
      .onRangeStream = [this](std::shared_ptr<ExecStream> stream) { rangeStream_ = std::move(stream); },
  };
  while (current(token)) {
    const RawCacheState before = co_await store_->readCachedRawState(cacheKey_);
    const RawSyncResult result =
        co_await syncCachedRawVersionOnce(*store_, cacheKey_, filePath_, handle, kGapSyncBytes, handle,
                                          options_.tailWindowBytes, rawSyncTimeoutFor, passOptions);
    if (!current(token)) co_return;
    if (!result.size && !options_.missingFileIsEmpty) throw StateError("size probe failed");
    if (!result.appended) {
      // Nothing was stored: the file changed under the pass, or another
      // writer changed the entry. Trying again at once would spin on a file
      // that keeps changing, so the loop paces the next try like a failure.
      throw StateError("sync stored nothing");
    }
    const RawCacheState after = co_await store_->readCachedRawState(cacheKey_);
    // Growth counts only while the start stays put: [0, 1000) becoming [0, 5000) adds 4000. After
    // the start has moved, the difference between the ends need not be bytes added at the end.
    if (after.startOffset == before.startOffset)
      caughtUp += std::max<std::int64_t>(0, after.endOffset - before.endOffset);
    if (!current(token)) co_return;
    // The stored end may still be short of the size this pass saw, so another pass follows. A
    // missing file that counts as empty has no size; 0 then ends the loop.
    if (after.endOffset < result.size.value_or(0)) {
      co_await sleep(kCatchUpPause, stop_.token());
      continue;
    }
    if (caughtUp >= kGapSyncBytes && sweeper_) sweeper_->afterLargeGap();
    co_return;
  }
}

Task<void> ChatRawFollower::follow(std::shared_ptr<SshHandle> handle, std::uint64_t token) {
  const RawCacheState state = co_await store_->readCachedRawState(cacheKey_);
  // The stream starts at the end offset read here, so its first byte continues the stored copy
  // without a gap or an overlap. Should another writer change the entry meanwhile, the store
  // refuses the append.
  auto expected = std::make_shared<ExpectedEntry>(ExpectedEntry{
      .end = state.endOffset,
      .epoch = state.epoch,
      .generation = state.manifest.generation,
      .start = state.startOffset,
      .identity = state.manifest.identity,
  });
  if (!current(token)) co_return;
  std::string command = tailFollowCommand(filePath_, expected->end,
                                          FollowedFileCheck{.identity = expected->identity,
                                                            .fingerprintOffset = state.fingerprintOffset,
                                                            .fingerprint = state.fingerprint});
  std::shared_ptr<ExecStream> stream;
  if (auto session = std::dynamic_pointer_cast<SshSessionHandle>(handle)) {
    stream = co_await session->openRecoverableReadStream(std::move(command));
  } else {
    stream = co_await handle->openExecStream(std::move(command));
  }
  // dispose() could not close this stream while it was still opening, as followStream_ did not
  // hold it yet.
  if (!current(token)) {
    stream->close();
    co_return;
  }
  followStream_ = stream;
  following_ = true;

  std::string buffer;
  Timer flushTimer;
  // Queues the buffer behind earlier appends, so bytes reach the store in order even while one is
  // running. It refers to locals of this coroutine, which is why the timer and the subscription
  // are cancelled before follow() goes on.
  const auto flush = [this, &buffer, &flushTimer, expected, token] {
    flushTimer.cancel();
    if (buffer.empty()) return;
    appendChain_ = appendStep(appendChain_, std::exchange(buffer, std::string()), expected, token).start();
  };
  Completer<void> ended;
  auto subscription = stream->stdoutStream().listen(
      [&buffer, &flushTimer, &flush](const Bytes& chunk) {
        buffer.append(chunk.begin(), chunk.end());
        // A large chunk is flushed at once, while a single short line waits up to 250 ms for more.
        // Later chunks do not restart the timer, so a steady trickle cannot put off the flush.
        if (static_cast<std::int64_t>(buffer.size()) >= kFlushBytes) {
          flush();
        } else if (!flushTimer.isActive()) {
          flushTimer = Timer::oneShot(kFlushDelay, [&flush] { flush(); });
        }
      },
      [](std::exception_ptr) {}, [ended] { ended.tryComplete(); });
  co_await ended.future();
  streamEndedAt_ = monotonicNow();
  const bool closedByUs = !current(token) || resyncRequested_;
  flushTimer.cancel();
  subscription.cancel();
  // Bytes still waiting for the timer are queued now; after a resync request the append step
  // itself drops them.
  if (current(token)) {
    flush();
  } else {
    buffer.clear();
  }
  // The probe below compares against expected->end, which is final only after the last append, and
  // the next sync must not run beside one.
  co_await appendChain_;
  followStream_.reset();
  // The host side ends the stream by itself when the file was replaced or
  // shrank; that calls for a resync, not a pause.
  if (!closedByUs && current(token) && !resyncRequested_ && co_await fileChangedUnderStream(handle, expected)) {
    resyncRequested_ = true;
  }
}

Task<bool> ChatRawFollower::fileChangedUnderStream(std::shared_ptr<SshHandle> handle,
                                                   std::shared_ptr<ExpectedEntry> expected) {
  try {
    // A file rewritten in place keeps its identity and may keep its size;
    // only the bytes the stored copy ends with tell it.
    const RawCacheState stored = co_await store_->readCachedRawState(cacheKey_);
    const std::string output =
        co_await withTimeout(handle->run(sessionVersionCommand(filePath_, stored.fingerprintOffset)),
                             rawSyncTimeoutFor(0), "transcript version probe");
    const auto version = parseSessionVersion(output);
    if (!version) co_return false;
    // With 5000 bytes expected, a size of 4000 means the file was cut or replaced; a larger size
    // is ordinary growth and proves nothing.
    if (version->size < expected->end) co_return true;
    // An empty identity on either side is unknown, not different.
    if (!expected->identity.empty() && !version->identity.empty() && version->identity != expected->identity) {
      co_return true;
    }
    // The host reads up to 64 bytes from the offset, so a short stored window
    // is a prefix of them; a host without od sends none and tells nothing.
    co_return stored.fingerprintOffset >= 0 && version->fingerprintOffset == stored.fingerprintOffset &&
        !version->fingerprint.empty() && !version->fingerprint.starts_with(stored.fingerprint);
  } catch (...) {
    // The link went away as well; the loop's pause handles that.
    logFollowFailure("probe after the stream ended failed", std::current_exception());
    co_return false;
  }
}

Task<void> ChatRawFollower::appendStep(Future<void> previous, std::string bytes,
                                       std::shared_ptr<ExpectedEntry> expected, std::uint64_t token) {
  auto self = shared_from_this();
  // A step catches its own store errors, so a refusal reaches the steps after it as
  // resyncRequested_. They must then drop their bytes, which would otherwise land behind a hole.
  co_await previous;
  if (!current(token) || resyncRequested_) co_return;
  const auto count = static_cast<std::int64_t>(bytes.size());
  bool accepted = false;
  try {
    // With an expected end of 5000 and 120 bytes, the new size is 5120.
    RawAppendRequest request{
        .bytes = std::move(bytes),
        .expectedEndOffset = expected->end,
        .expectedEpoch = expected->epoch,
        .expectedGeneration = expected->generation,
        .expectedIdentity = expected->identity,
        .expectedStartOffset = expected->start,
        .newIdentity = expected->identity,
        .newSize = expected->end + count,
    };
    accepted = co_await store_->appendCachedRawVersionedIf(cacheKey_, std::move(request));
  } catch (...) {
    // A half-written append leaves the entry invalid; a resync replaces it.
    logFollowFailure("append failed", std::current_exception());
  }
  if (!current(token)) co_return;
  if (accepted) {
    // Moved only on success, before the next step in the chain reads it.
    expected->end += count;
    bump();
    co_return;
  }
  // Closing the stream lets follow() return, and the flag makes loop() sync again at once.
  resyncRequested_ = true;
  if (followStream_) followStream_->close();
}

std::shared_ptr<ChatRawFollower> buildChatRawFollower(Ref ref, const ChatSessionKey& key) {
  // With this option the chat has to call allowLargeGapSync() once its tail is shown; until then a
  // gap of 4 MiB or more waits for as long as the link lasts.
  auto follower = ChatRawFollower::create(
      chatCacheKey(key.agent, key.filePath, key.hostId), key.filePath, key.hostId,
      HostConnectionLookup::of(ref.watch(connectionManagerProvider)), ref.watch(rawTranscriptStoreProvider),
      ref.watch(rawCacheSweeperProvider),
      {.deferLargeGapUntilFirstTail = true, .tailWindowBytes = ChatRawFollower::kGapSyncBytes});
  follower->start();
  ref.onDispose([follower] { follower->dispose(); });
  return follower;
}

const ProviderFamily<Provider<ChatRawFollower>, ChatSessionKey> chatRawFollowerProvider(
    "chatRawFollower", buildChatRawFollower, {.autoDispose = true});

}  // namespace vessa
