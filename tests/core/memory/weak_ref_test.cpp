#include "core/memory/weak_ref.h"

#include <gtest/gtest.h>

#include <functional>
#include <optional>
#include <vector>

namespace vessa {
namespace {

// An owner whose callbacks outlive it, as a sheet's idle handlers do.
struct Owner {
  int* calls;
  // Declared before the factory, so destroyed after it: a callback run from
  // its destructor comes while the owner is half gone.
  struct Earlier {
    std::function<void()> onDestroy;
    ~Earlier() {
      if (onDestroy) onDestroy();
    }
  } earlier;
  WeakRefFactory<Owner> weak{this};

  std::function<void()> callback() {
    return [ref = weak.weakRef()] {
      if (Owner* self = ref.get()) ++*self->calls;
    };
  }
};

TEST(WeakRef, a_callback_finds_its_owner_only_while_the_owner_lives) {
  int calls = 0;
  std::optional<Owner> owner;
  owner.emplace(&calls);
  const std::function<void()> callback = owner->callback();
  callback();
  EXPECT_EQ(calls, 1);

  owner->earlier.onDestroy = callback;
  owner.reset();
  callback();
  EXPECT_EQ(calls, 1);
}

TEST(WeakRef, invalidate_drops_the_references_handed_out_so_far) {
  int target = 0;
  WeakRefFactory<int> factory(&target);
  const WeakRef<int> before = factory.weakRef();
  factory.invalidate();
  const WeakRef<int> after = factory.weakRef();
  EXPECT_EQ(before.get(), nullptr);
  EXPECT_EQ(after.get(), &target);
  EXPECT_FALSE(WeakRef<int>());
}

}  // namespace
}  // namespace vessa
