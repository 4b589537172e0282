#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <utility>
#include <vector>

#include "core/providers/providers.h"
#include "core/memory/unique_function.h"
#include "domain/chat/chat_session_key.h"

namespace vessa {

class RawCachePins;
struct ChatHistorySegmentsState;

// Keeps the history of recently closed chats in memory, so a reopened chat
// shows it at once, within a few sessions and a few MiB of history. Every
// retained session pins its raw store entry against the sweeper. Sessions a
// chat stream has open are never released, even above the limits. Main loop
// only; the pins must outlive it.
class ChatSessionRetention {
 public:
  static constexpr std::size_t kMaxSessions = 8;
  static constexpr std::int64_t kMaxRetainedBytes = 33554432;

  // Identifies one build of a history notifier; compared by identity.
  using Owner = std::shared_ptr<const void>;

  explicit ChatSessionRetention(RawCachePins& pins) : pins_(pins) {}
  ChatSessionRetention(const ChatSessionRetention&) = delete;
  ChatSessionRetention& operator=(const ChatSessionRetention&) = delete;
  ~ChatSessionRetention();

  void open(const ChatSessionKey& key);
  void close(const ChatSessionKey& key);
  // The window start a chat stream chose for the entry's epoch and generation.
  void retainPin(const ChatSessionKey& key, std::int64_t epoch, std::int64_t generation,
                 std::optional<std::int64_t> windowStart);
  // The stored window start while the entry is still the one it was chosen
  // for; a changed entry forgets it and the history bytes.
  std::optional<std::int64_t> restorePin(const ChatSessionKey& key, std::int64_t epoch, std::int64_t generation);
  void retainHistory(const ChatSessionKey& key, const ChatHistorySegmentsState& state);
  // `release` lets the history notifier go when the session is released.
  void attachHistory(const ChatSessionKey& key, Owner owner, UniqueFunction<void()> release);
  // Only the owner last attached detaches: a rebuilt notifier is not
  // detached by its predecessor.
  void detachHistory(const ChatSessionKey& key, const Owner& owner);

  // Least recently used first.
  std::vector<ChatSessionKey> retainedKeys() const;
  std::int64_t retainedBytes() const;

 private:
  struct Retained {
    std::int64_t epoch = 0;
    std::int64_t generation = 0;
    std::optional<std::int64_t> pinnedWindowStart;
    std::int64_t historyBytes = 0;
    int openCount = 0;
    Owner historyOwner;
    UniqueFunction<void()> releaseHistory;
  };
  using Entry = std::pair<ChatSessionKey, Retained>;

  Retained& touch(const ChatSessionKey& key);
  std::vector<Entry>::iterator positionOf(const ChatSessionKey& key);
  Retained* find(const ChatSessionKey& key);
  void evictIfNeeded();

  RawCachePins& pins_;
  // Least recently used first; a handful of entries, so searched in order.
  std::vector<Entry> sessions_;
};

std::shared_ptr<ChatSessionRetention> buildChatSessionRetention(Ref ref);
extern const Provider<ChatSessionRetention> chatSessionRetentionProvider;

}  // namespace vessa
