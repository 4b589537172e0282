#pragma once

// Reads waiting for a reader thread, queued by caller and taken in turn: a
// caller with a read running waits while others have theirs answered, so one
// caller's many or long reads cannot hold up everyone else's.

#include <deque>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <utility>

namespace vessa::backend {

template <class Item>
class ReadTurns {
 public:
  void push(const std::string& caller, Item item) {
    auto& queue = waiting_[caller];
    if (queue.empty()) turns_.push_back(caller);
    queue.push_back(std::move(item));
  }

  // The next read to start: the oldest of the first caller in turn that has
  // none running. Its caller counts as running until finished(caller). None
  // when nothing waits or every waiting caller has a read running.
  std::optional<std::pair<std::string, Item>> next() {
    for (auto turn = turns_.begin(); turn != turns_.end(); ++turn) {
      if (running_.contains(*turn)) continue;
      std::string caller = *turn;
      turns_.erase(turn);
      auto waiting = waiting_.find(caller);
      Item item = std::move(waiting->second.front());
      waiting->second.pop_front();
      if (waiting->second.empty()) {
        waiting_.erase(waiting);
      } else {
        turns_.push_back(caller);
      }
      running_.insert(caller);
      return std::pair<std::string, Item>(std::move(caller), std::move(item));
    }
    return std::nullopt;
  }

  void finished(const std::string& caller) { running_.erase(caller); }

 private:
  std::map<std::string, std::deque<Item>> waiting_;
  // Callers with reads waiting, in the order they take them.
  std::deque<std::string> turns_;
  std::set<std::string> running_;
};

}  // namespace vessa::backend
