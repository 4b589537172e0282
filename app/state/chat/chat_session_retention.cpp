/*
 * Tracks recently used chat sessions in one list ordered by use, each entry holding a pin on its
 * raw store key. Methods that add or refresh an entry go through touch(), which pins a new key
 * once and moves a known one to the back. Most mutators then end in evictIfNeeded(), which drops
 * closed sessions from the front until both limits hold. An epoch or generation that differs from
 * the recorded one makes the window start or the byte count stale, so the stale half is cleared
 * before new values are stored.
 */
#include "state/chat/chat_session_retention.h"

#include <algorithm>

#include "data/chat/raw_cache_pins.h"
#include "domain/chat/chat_history_segments.h"
#include "domain/chat/parsing/raw_cache_manifest.h"
#include "state/app_core/raw_transcript_store_providers.h"

namespace vessa {

namespace {

std::string rawKeyOf(const ChatSessionKey& key) { return chatCacheKey(key.agent, key.filePath, key.hostId); }

// The retention pins through its store; this keeps that store alive for it.
struct RetentionOfStore {
  explicit RetentionOfStore(std::shared_ptr<RawTranscriptStore> owned)
      : store(std::move(owned)), retention(store->pins()) {}
  // Declared before the retention, so it is built first and destroyed last: the retention's
  // destructor still unpins through this store.
  std::shared_ptr<RawTranscriptStore> store;
  ChatSessionRetention retention;
};

}  // namespace

std::shared_ptr<ChatSessionRetention> buildChatSessionRetention(Ref ref) {
  auto owner = std::make_shared<RetentionOfStore>(ref.watch(rawTranscriptStoreProvider));
  // The returned pointer addresses the member but shares the owner's count, so the store lives as
  // long as anyone holds the retention.
  return std::shared_ptr<ChatSessionRetention>(owner, &owner->retention);
}

ChatSessionRetention::~ChatSessionRetention() {
  for (const auto& [key, retained] : sessions_) pins_.unpin(rawKeyOf(key));
}

std::vector<ChatSessionRetention::Entry>::iterator ChatSessionRetention::positionOf(const ChatSessionKey& key) {
  return std::find_if(sessions_.begin(), sessions_.end(), [&](const Entry& entry) { return entry.first == key; });
}

ChatSessionRetention::Retained* ChatSessionRetention::find(const ChatSessionKey& key) {
  auto found = positionOf(key);
  return found == sessions_.end() ? nullptr : &found->second;
}

// With entries A, B, C, touching A leaves B, C, A. The returned reference dies with the next
// insertion or erasure, so callers finish with it before they evict.
ChatSessionRetention::Retained& ChatSessionRetention::touch(const ChatSessionKey& key) {
  auto found = positionOf(key);
  if (found == sessions_.end()) {
    pins_.pin(rawKeyOf(key));
    sessions_.emplace_back(key, Retained{});
  } else {
    std::rotate(found, found + 1, sessions_.end());
  }
  return sessions_.back().second;
}

void ChatSessionRetention::evictIfNeeded() {
  while (sessions_.size() > kMaxSessions || retainedBytes() > kMaxRetainedBytes) {
    // Searching from the front finds the least recently used closed session. With eight open
    // sessions and a ninth just touched but closed, that ninth one goes.
    auto closed = std::find_if(sessions_.begin(), sessions_.end(),
                               [](const Entry& entry) { return entry.second.openCount == 0; });
    // Only open sessions are left, so the limits stay exceeded until one closes.
    if (closed == sessions_.end()) return;
    // Moved out first, because erasing destroys the entry while its key and callback are still
    // needed.
    Entry released = std::move(*closed);
    sessions_.erase(closed);
    pins_.unpin(rawKeyOf(released.first));
    // Last: the callback may dispose a notifier that calls back in here.
    if (released.second.releaseHistory) released.second.releaseHistory();
  }
}

void ChatSessionRetention::open(const ChatSessionKey& key) {
  touch(key).openCount += 1;
  evictIfNeeded();
}

void ChatSessionRetention::close(const ChatSessionKey& key) {
  Retained* retained = find(key);
  if (retained == nullptr) return;
  if (retained->openCount > 0) retained->openCount -= 1;
  evictIfNeeded();
}

void ChatSessionRetention::retainPin(const ChatSessionKey& key, std::int64_t epoch, std::int64_t generation,
                                     std::optional<std::int64_t> windowStart) {
  Retained& retained = touch(key);
  // The byte count was measured for another epoch or generation, so it must not count toward the
  // limit.
  if (retained.epoch != epoch || retained.generation != generation) retained.historyBytes = 0;
  retained.epoch = epoch;
  retained.generation = generation;
  retained.pinnedWindowStart = windowStart;
  evictIfNeeded();
}

std::optional<std::int64_t> ChatSessionRetention::restorePin(const ChatSessionKey& key, std::int64_t epoch,
                                                             std::int64_t generation) {
  Retained* retained = find(key);
  if (retained == nullptr) return std::nullopt;
  // A match also counts as a use and moves the session to the back; a mismatch below rewrites the
  // entry in place.
  if (retained->epoch == epoch && retained->generation == generation) return touch(key).pinnedWindowStart;
  retained->epoch = epoch;
  retained->generation = generation;
  retained->pinnedWindowStart.reset();
  retained->historyBytes = 0;
  return std::nullopt;
}

void ChatSessionRetention::retainHistory(const ChatSessionKey& key, const ChatHistorySegmentsState& state) {
  Retained& retained = touch(key);
  if (retained.epoch != state.epoch || retained.generation != state.generation) retained.pinnedWindowStart.reset();
  retained.epoch = state.epoch;
  retained.generation = state.generation;
  retained.historyBytes = state.historyBytes();
  evictIfNeeded();
}

void ChatSessionRetention::attachHistory(const ChatSessionKey& key, Owner owner, UniqueFunction<void()> release) {
  Retained& retained = touch(key);
  retained.historyOwner = std::move(owner);
  retained.releaseHistory = std::move(release);
  evictIfNeeded();
}

void ChatSessionRetention::detachHistory(const ChatSessionKey& key, const Owner& owner) {
  auto found = positionOf(key);
  // An entry without an attached notifier has a null owner, which a null argument would equal; the
  // last test rules that out.
  if (found == sessions_.end() || found->second.historyOwner != owner || !owner) return;
  sessions_.erase(found);
  pins_.unpin(rawKeyOf(key));
}

std::vector<ChatSessionKey> ChatSessionRetention::retainedKeys() const {
  std::vector<ChatSessionKey> keys;
  keys.reserve(sessions_.size());
  for (const auto& [key, retained] : sessions_) keys.push_back(key);
  return keys;
}

std::int64_t ChatSessionRetention::retainedBytes() const {
  std::int64_t bytes = 0;
  for (const auto& [key, retained] : sessions_) bytes += retained.historyBytes;
  return bytes;
}

const Provider<ChatSessionRetention> chatSessionRetentionProvider("chatSessionRetention",
                                                                         buildChatSessionRetention);

}  // namespace vessa
