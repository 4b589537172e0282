#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "core/async/cancellation.h"
#include "core/async/clock.h"
#include "core/async/future.h"
#include "core/providers/providers.h"
#include "core/async/task.h"
#include "domain/chat/chat_session_key.h"

namespace vessa {

class ConnectionManager;
class ExecStream;
class HostConnection;
class RawCacheSweeper;
class RawTranscriptStore;
class SshHandle;

// Where a follower finds its host's connection: `get` may create one, `peek`
// never does. The application's is the connection manager.
struct HostConnectionLookup {
  std::function<Future<std::shared_ptr<HostConnection>>(const std::string& hostId)> get;
  std::function<std::shared_ptr<HostConnection>(const std::string& hostId)> peek;

  static HostConnectionLookup of(std::shared_ptr<ConnectionManager> manager);
};

struct ChatRawFollowerOptions {
  // Hold back a first sync of 4 MiB or more until the chat showed its first
  // tail window over the same link (or the link ended).
  bool deferLargeGapUntilFirstTail = false;
  // A missing host file counts as empty instead of failing the sync.
  bool missingFileIsEmpty = false;
  // Passed to every sync pass; none keeps the file from offset 0.
  std::optional<std::int64_t> tailWindowBytes;
};

// Keeps the stored copy of one host file current while someone looks at it:
// syncs the store with the host, then appends what a long-running follow
// stream prints, and after the stream ends syncs and follows again with a
// growing pause. Readers watch `revision` and read the store. When the host
// connection cannot be had at start, or the stream keeps ending at once while
// the link stays up, it gives up for good (`pollingFallback`) and readers
// poll. Main loop only.
class ChatRawFollower : public std::enable_shared_from_this<ChatRawFollower> {
 public:
  static constexpr std::int64_t kGapSyncBytes = 4194304;
  static constexpr std::int64_t kFlushBytes = 262144;
  static constexpr Duration kFlushDelay = milliseconds(250);
  static constexpr Duration kQuickExit = seconds(2);
  static constexpr Duration kMaxBackoff = seconds(15);

  // The follower shares the store and the sweeper, so it may outlive
  // whatever made it.
  static std::shared_ptr<ChatRawFollower> create(std::string cacheKey, std::string filePath, std::string hostId,
                                                 HostConnectionLookup connections,
                                                 std::shared_ptr<RawTranscriptStore> store,
                                                 std::shared_ptr<RawCacheSweeper> sweeper,
                                                 ChatRawFollowerOptions options = {});
  // Over a store and a sweeper (none: no sweeps) that must outlive it.
  static std::shared_ptr<ChatRawFollower> create(std::string cacheKey, std::string filePath, std::string hostId,
                                                 HostConnectionLookup connections, RawTranscriptStore& store,
                                                 RawCacheSweeper* sweeper, ChatRawFollowerOptions options = {});
  ~ChatRawFollower();
  ChatRawFollower(const ChatRawFollower&) = delete;
  ChatRawFollower& operator=(const ChatRawFollower&) = delete;

  // The first call pins the key and starts the run loop; later calls do nothing.
  void start();
  // The first call stops everything at once; bytes still in flight are dropped.
  void dispose();

  // At once when disposed or already past `seen`; otherwise after the next
  // wake-up. True when the revision moved past `seen`.
  Task<bool> waitForChange(std::uint64_t seen);
  // The same, waiting at most `limit`.
  Task<bool> waitChange(std::uint64_t seen, Duration limit);
  // Called once the chat showed its first tail window over `handle`: opens
  // the large-gap gate of that link when it is the host's current one.
  void allowLargeGapSync(const std::shared_ptr<SshHandle>& handle);
  // Makes the next loop pass sync before following again; only while
  // following, and not disposed or in the polling fallback.
  void requestResync();

  // Grows each time the store accepted bytes from this follower.
  std::uint64_t revision() const { return revision_; }
  bool disposed() const { return disposed_; }
  bool pollingFallback() const { return pollingFallback_; }
  bool following() const { return following_; }
  bool syncing() const { return syncing_; }
  const std::string& cacheKey() const { return cacheKey_; }

 private:
  struct ExpectedEntry;
  enum class PassEnd { failedBeforeFollow, followFailed, followEnded };

  ChatRawFollower(std::string cacheKey, std::string filePath, std::string hostId, HostConnectionLookup connections,
                  std::shared_ptr<RawTranscriptStore> store, std::shared_ptr<RawCacheSweeper> sweeper,
                  ChatRawFollowerOptions options);

  static Task<void> run(std::shared_ptr<ChatRawFollower> self);
  Task<void> loop(std::uint64_t token);
  Task<void> holdLargeGap(std::shared_ptr<SshHandle> handle);
  Task<void> syncGap(std::shared_ptr<SshHandle> handle, std::uint64_t token);
  Task<void> follow(std::shared_ptr<SshHandle> handle, std::uint64_t token);
  Task<void> appendStep(Future<void> previous, std::string bytes, std::shared_ptr<ExpectedEntry> expected,
                        std::uint64_t token);
  Task<bool> fileChangedUnderStream(std::shared_ptr<SshHandle> handle, std::shared_ptr<ExpectedEntry> expected);
  Task<bool> transportDiedDuringRapidExit(std::shared_ptr<SshHandle> handle, MonoTime startedAt);
  bool current(std::uint64_t token) const { return !disposed_ && runGeneration_.isCurrent(token); }
  void bump();
  void wakeWaiters();

  HostConnectionLookup connections_;
  std::string hostId_;
  std::string filePath_;
  std::string cacheKey_;
  std::shared_ptr<RawTranscriptStore> store_;
  std::shared_ptr<RawCacheSweeper> sweeper_;
  ChatRawFollowerOptions options_;

  std::uint64_t revision_ = 0;
  bool disposed_ = false;
  bool started_ = false;
  Generation runGeneration_;
  CancellationSource stop_;
  bool pollingFallback_ = false;
  bool following_ = false;
  bool syncing_ = false;
  std::shared_ptr<ExecStream> followStream_;
  std::shared_ptr<ExecStream> rangeStream_;
  Completer<void> changeSignal_;
  Future<void> appendChain_;
  bool resyncRequested_ = false;
  std::shared_ptr<SshHandle> gateHandle_;
  std::shared_ptr<SshHandle> releasedHandle_;
  Completer<void> largeGapGate_;
  int rapidExits_ = 0;
  // A quick exit is judged by when the stream ended, not by the work after it.
  MonoTime streamEndedAt_{};
};

// The follower of one open chat, started when first watched and disposed once
// no chat watches it; it catches up on a large gap only after the chat showed
// its first tail window, and keeps at most a 4 MiB window.
std::shared_ptr<ChatRawFollower> buildChatRawFollower(Ref ref, const ChatSessionKey& key);
extern const ProviderFamily<Provider<ChatRawFollower>, ChatSessionKey> chatRawFollowerProvider;

}  // namespace vessa
