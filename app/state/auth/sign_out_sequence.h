#pragma once

// Sign-out must end even when the network or the keyring is gone, so every
// step but the last is bounded and its failure ignored.

#include <functional>

#include "core/async/clock.h"
#include "core/async/task.h"

namespace vessa {

struct SignOutSteps {
  std::function<Task<void>()> flushDrafts;
  // Runs to completion at once.
  std::function<void()> stopAccountWork;
  std::function<Task<void>()> revokeDevice;
  std::function<Task<void>()> clearManagedAuthorizedKeys;
  std::function<Task<void>()> signOutOfBackend;
  std::function<Task<void>()> clearLocalAccountData;
  // Its error reaches the caller.
  std::function<void()> resetForm;
};

inline constexpr Duration kSignOutFlushBound = seconds(3);
inline constexpr Duration kSignOutNetworkStepBound = seconds(5);

// Runs the steps strictly in order. A step that runs out of time is not
// cancelled and may still finish while later steps run.
Task<void> signOutWithTimeouts(SignOutSteps steps);

}  // namespace vessa
