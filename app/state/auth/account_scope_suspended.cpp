/*
 * Defines the provider that shares the suspended flag, which starts false.
 */
#include "state/auth/account_scope_suspended.h"

namespace vessa {

const NotifierProvider<AccountScopeSuspended> accountScopeSuspendedProvider("accountScopeSuspended");

}  // namespace vessa
