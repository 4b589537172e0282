#pragma once

#include <optional>
#include <string>
#include <vector>

#include "core/providers.h"
#include "core/stream.h"
#include "domain/account_host.h"

namespace vessa {

struct AuthUser {
  // The account user id, which is also the navigation profile id.
  std::string id;

  bool operator==(const AuthUser&) const = default;
};

// The signed-in user (none when signed out): once the backend client is
// ready, its current session's user, then every auth change. The client
// cannot restore a stored session yet, so the current session is read as
// soon as the client is ready rather than after up to 3 s of restoration.
Stream<std::optional<AuthUser>> watchAuthUser();

inline const StreamProvider<std::optional<AuthUser>> authUserProvider("authUser",
                                                                      [](Ref) { return watchAuthUser(); });

// True once a sign-out was seen or the session check ended without a user;
// false while the user is loading or present.
inline const Provider<const bool> authSignedOutProvider("authSignedOut", [](Ref ref) {
  auto user = ref.watch(authUserProvider);
  bool settled = user.hasValue() || user.hasError();
  bool signedIn = user.hasValue() && user.valueOrNull()->has_value();
  return std::make_shared<const bool>(settled && !signedIn);
});

// The account's machines. There is no device sync in this build, so the
// list is empty; it will come from the devices table and the route presence.
inline const StreamProvider<std::vector<AccountHost>> accountHostsProvider("accountHosts", [](Ref) {
  return Stream<std::vector<AccountHost>>::fromValues({std::vector<AccountHost>{}});
});

}  // namespace vessa
