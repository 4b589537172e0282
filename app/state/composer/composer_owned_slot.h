#pragma once

// A value that whichever composer view reported last owns: a newer view
// takes it over, and only the owner's release clears it. Main loop only.

#include <functional>
#include <memory>
#include <utility>

#include "core/providers/listenable.h"
#include "core/memory/weak_ref.h"

namespace vessa {

// Runs a step once the frame being built or laid out is over.
using AfterFrame = std::function<void(std::function<void()> step)>;

template <class T>
class ComposerOwnedSlot : public Listenable {
 public:
  const T& value() const { return value_; }
  const void* owner() const { return owner_; }

  // Listeners hear of the change only when the value differs.
  void report(const void* owner, T value) {
    owner_ = owner;
    set(std::move(value));
  }

  // Outside a frame the value clears at once (no `afterFrame`); inside one,
  // after it, and only when nobody reported meanwhile, so that no listener
  // is told in the middle of a frame.
  void release(const void* owner, const AfterFrame& afterFrame = {}) {
    if (owner == nullptr || owner != owner_) return;
    owner_ = nullptr;
    if (!afterFrame) {
      set(T{});
      return;
    }
    afterFrame([weak = weak_.weakRef()] {
      if (weak && weak->owner_ == nullptr) weak->set(T{});
    });
  }

 private:
  void set(T value) {
    if (value == value_) return;
    value_ = std::move(value);
    notifyListeners();
  }

  T value_{};
  const void* owner_ = nullptr;
  WeakRefFactory<ComposerOwnedSlot> weak_{this};
};

}  // namespace vessa
