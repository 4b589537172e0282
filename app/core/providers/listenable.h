#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <utility>

#include "core/async/clock.h"
#include "core/async/future.h"
#include "core/memory/registration.h"
#include "core/async/task.h"
#include "core/memory/unique_function.h"

namespace vessa {

namespace detail {
struct ListenerTable {
  std::uint64_t nextId = 1;
  std::map<std::uint64_t, std::shared_ptr<UniqueFunction<void()>>> entries;
  void erase(std::uint64_t id) { entries.erase(id); }
};
}  // namespace detail

using ListenerRegistration = Registration<detail::ListenerTable>;

// Something that tells listeners, synchronously and in the order they were
// added, that it changed. Main-loop only.
class Listenable {
 public:
  Listenable() : table_(std::make_shared<detail::ListenerTable>()) {}
  Listenable(const Listenable&) = delete;
  Listenable& operator=(const Listenable&) = delete;
  virtual ~Listenable() = default;

  ListenerRegistration addListener(UniqueFunction<void()> listener);
  bool hasListeners() const { return !table_->entries.empty(); }

 protected:
  void notifyListeners();

 private:
  std::shared_ptr<detail::ListenerTable> table_;
};

// Holds one value; listeners hear of changes only (an equal value is no change).
template <class T>
class ValueNotifier : public Listenable {
 public:
  explicit ValueNotifier(T initial) : value_(std::move(initial)) {}
  const T& value() const { return value_; }
  void setValue(T value) {
    if (value == value_) return;
    value_ = std::move(value);
    notifyListeners();
  }

 private:
  T value_;
};

// A counter raised on every change, for callers that must not miss a change
// that happened between two looks: they remember the value they saw and wait
// for it to move past.
class ChangeCounter : public Listenable {
 public:
  std::uint64_t value() const { return value_; }
  void bump();
  // True once the counter is past `seen` (at once if it already is); false
  // when `limit` passed first.
  Task<bool> waitForChange(std::uint64_t seen, std::optional<Duration> limit = std::nullopt);

 private:
  std::uint64_t value_ = 0;
  std::optional<Completer<void>> changed_;
};

}  // namespace vessa
