#pragma once

// Requests waiting for the store or a reader thread, queued by caller and
// taken in turn, so that one caller's many or long requests cannot hold up
// everyone else's. Each caller's own requests keep their order.

#include <cstddef>
#include <deque>
#include <functional>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <utility>
#include <vector>

namespace vessa::backend {

template <class Item>
class CallerTurns {
 public:
  void push(const std::string& caller, Item item) {
    auto& queue = waiting_[caller];
    if (queue.empty()) turns_.push_back(caller);
    queue.push_back(std::move(item));
  }

  bool empty() const { return turns_.empty(); }

  // For reads, several at once: the oldest of the first caller in turn that
  // has none running. Its caller counts as running until finished(caller).
  // None when nothing waits or every waiting caller has a read running.
  std::optional<std::pair<std::string, Item>> next() {
    for (std::size_t index = 0; index < turns_.size(); ++index) {
      if (running_.contains(turns_[index])) continue;
      std::string caller = turns_[index];
      Item item = takeAt(index);
      running_.insert(caller);
      return std::pair<std::string, Item>(std::move(caller), std::move(item));
    }
    return std::nullopt;
  }

  void finished(const std::string& caller) { running_.erase(caller); }

  // For writes, one batch at a time. Every answer of a batch waits for the
  // whole batch, so a large item goes in a batch of its own, when its
  // caller is first in turn; the other callers go round in turn, one item
  // each time round, up to `limit`, passing large items, whose callers keep
  // their places. Right after a large item small ones go first, so that a
  // small item waits for one large one at most.
  std::vector<Item> takeBatch(std::size_t limit, const std::function<bool(const Item&)>& large) {
    std::vector<Item> batch;
    if (turns_.empty()) return batch;
    if (!lastWasLarge_ && large(headOf(0))) {
      batch.push_back(takeAt(0));
      lastWasLarge_ = true;
      return batch;
    }
    for (bool tookOne = true; tookOne && batch.size() < limit;) {
      tookOne = false;
      std::size_t round = turns_.size();
      for (std::size_t index = 0; index < round && batch.size() < limit;) {
        if (large(headOf(index))) {
          ++index;
          continue;
        }
        batch.push_back(takeAt(index));
        --round;
        tookOne = true;
      }
    }
    // Only large items wait.
    lastWasLarge_ = batch.empty();
    if (batch.empty()) batch.push_back(takeAt(0));
    return batch;
  }

 private:
  const Item& headOf(std::size_t index) const { return waiting_.find(turns_[index])->second.front(); }

  // The oldest item of the caller at `index` in turn; a caller with more
  // waiting goes to the back of the turns.
  Item takeAt(std::size_t index) {
    std::string caller = turns_[index];
    turns_.erase(turns_.begin() + static_cast<std::ptrdiff_t>(index));
    auto waiting = waiting_.find(caller);
    Item item = std::move(waiting->second.front());
    waiting->second.pop_front();
    if (waiting->second.empty()) {
      waiting_.erase(waiting);
    } else {
      turns_.push_back(std::move(caller));
    }
    return item;
  }

  std::map<std::string, std::deque<Item>> waiting_;
  // Callers with items waiting, in the order they take them.
  std::deque<std::string> turns_;
  std::set<std::string> running_;
  bool lastWasLarge_ = false;
};

}  // namespace vessa::backend
