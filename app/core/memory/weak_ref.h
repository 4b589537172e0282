#pragma once

#include <functional>
#include <memory>

namespace vessa {

// A reference to an object that may be gone by the time a callback runs: it
// reads as null once the object's factory was destroyed. Main loop only, like
// the objects it points to.
template <typename T>
class WeakRef {
 public:
  WeakRef() = default;

  T* get() const { return alive_.expired() ? nullptr : target_; }
  explicit operator bool() const { return get() != nullptr; }
  T* operator->() const { return get(); }

 private:
  template <typename>
  friend class WeakRefFactory;
  WeakRef(T* target, std::weak_ptr<void> alive) : target_(target), alive_(std::move(alive)) {}

  T* target_ = nullptr;
  std::weak_ptr<void> alive_;
};

// Hands out weak references to its owner. Declare it as the owner's last
// member, so the references go null before any other member is destroyed and
// a callback that runs during that destruction finds nothing.
template <typename T>
class WeakRefFactory {
 public:
  explicit WeakRefFactory(T* target) : target_(target) {}
  WeakRefFactory(const WeakRefFactory&) = delete;
  WeakRefFactory& operator=(const WeakRefFactory&) = delete;

  WeakRef<T> weakRef() const { return WeakRef<T>(target_, alive_); }
  // Every reference handed out so far goes null; later ones work again.
  void invalidate() { alive_ = std::make_shared<char>(); }

 private:
  T* target_;
  std::shared_ptr<void> alive_ = std::make_shared<char>();
};

// Hands `step` to `schedule` (runs it at once without one); it runs only if
// `alive` is still there by then.
template <typename T>
void scheduleWhileAlive(const std::function<void(std::function<void()>)>& schedule, WeakRef<T> alive,
                        std::function<void()> step) {
  auto guarded = [alive, step = std::move(step)] {
    if (alive) step();
  };
  if (schedule) {
    schedule(std::move(guarded));
  } else {
    guarded();
  }
}

}  // namespace vessa
