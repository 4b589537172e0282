#pragma once

#include "core/providers/providers.h"

namespace vessa {

// True while no user is active, from a sign-out until the next user: the
// account-scoped writers hold their writes meanwhile.
class AccountScopeSuspended : public Notifier<bool> {
 public:
  bool build() override { return false; }
  void suspend() { setState(true); }
  void resume() { setState(false); }
};

extern const NotifierProvider<AccountScopeSuspended> accountScopeSuspendedProvider;

}  // namespace vessa
