#pragma once

#include <functional>
#include <optional>
#include <unordered_map>

#include "core/async/clock.h"
#include "core/async/event_loop.h"
#include "core/async/future.h"
#include "core/text/hashing.h"
#include "core/async/task.h"
#include "core/memory/weak_ref.h"

namespace vessa {

// At most one call per key in flight: a caller arriving while one runs joins
// it. With a reuse window, a success is also handed to callers arriving
// within that time after it finished. Failures are never reused.
template <class K, class V>
class SingleFlight {
 public:
  explicit SingleFlight(std::optional<Duration> reuseWindow = std::nullopt) : reuseWindow_(reuseWindow) {}

  Future<V> run(const K& key, const std::function<Task<V>()>& start) {
    auto& clock = EventLoop::current().clock();
    auto it = entries_.find(key);
    if (it != entries_.end()) {
      auto& entry = it->second;
      if (!entry.future.isCompleted()) return entry.future;
      if (!entry.future.hasError() && entry.finishedAt && reuseWindow_ &&
          clock.monotonicNow() - *entry.finishedAt < *reuseWindow_) {
        return entry.future;
      }
      entries_.erase(it);
    }
    auto generation = ++nextGeneration_;
    auto future = callKeepingAlive(start).start();
    entries_[key] = Entry{future, std::nullopt, generation};
    future.onComplete([this, key, generation, weak = weak_.weakRef()] {
      if (!weak) return;
      auto found = entries_.find(key);
      if (found == entries_.end() || found->second.generation != generation) return;
      if (found->second.future.hasError() || !reuseWindow_) {
        entries_.erase(found);
      } else {
        found->second.finishedAt = EventLoop::current().clock().monotonicNow();
      }
    });
    return future;
  }

  bool isInFlight(const K& key) const {
    auto it = entries_.find(key);
    return it != entries_.end() && !it->second.future.isCompleted();
  }
  // Drops the remembered result (the running call, if any, goes on unjoined).
  void forget(const K& key) { entries_.erase(key); }

  SingleFlight(const SingleFlight&) = delete;
  SingleFlight& operator=(const SingleFlight&) = delete;

 private:
  struct Entry {
    Future<V> future;
    std::optional<MonoTime> finishedAt;
    std::uint64_t generation = 0;
  };
  std::optional<Duration> reuseWindow_;
  std::uint64_t nextGeneration_ = 0;
  std::unordered_map<K, Entry, KeyHash<K>> entries_;
  WeakRefFactory<SingleFlight> weak_{this};
};

// Runs work one at a time per key, first in first out. The next item runs
// whether the previous one failed or not; keys with nothing queued are dropped.
template <class K>
class KeyedSerialQueue {
 public:
  KeyedSerialQueue() = default;
  KeyedSerialQueue(const KeyedSerialQueue&) = delete;
  KeyedSerialQueue& operator=(const KeyedSerialQueue&) = delete;

  template <class T>
  Future<T> enqueue(const K& key, std::function<Task<T>()> work) {
    FutureBase previous;
    if (auto it = tails_.find(key); it != tails_.end()) previous = it->second.tail;
    auto generation = ++nextGeneration_;
    auto result = runAfter<T>(previous, std::move(work)).start();
    tails_[key] = Tail{FutureBase(result), generation};
    result.onComplete([this, key, generation, weak = weak_.weakRef()] {
      if (!weak) return;
      auto it = tails_.find(key);
      if (it != tails_.end() && it->second.generation == generation) tails_.erase(it);
    });
    return result;
  }

  std::size_t activeKeys() const { return tails_.size(); }

 private:
  template <class T>
  static Task<T> runAfter(FutureBase previous, std::function<Task<T>()> work) {
    if (previous.valid()) co_await previous.settled();
    co_return co_await work();
  }

  struct Tail {
    FutureBase tail;
    std::uint64_t generation = 0;
  };
  std::uint64_t nextGeneration_ = 0;
  std::unordered_map<K, Tail, KeyHash<K>> tails_;
  WeakRefFactory<KeyedSerialQueue> weak_{this};
};

}  // namespace vessa
