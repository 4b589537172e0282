#pragma once

#include <exception>

#include "core/providers/providers.h"
#include "core/async/task.h"

namespace vessa {

// What asking the backend to mail the signed-in user a one-time code came to.
struct ReauthenticationCodeRequest {
  bool sent = false;
  // No session on this device: nothing was asked for.
  bool signedOut = false;
  std::exception_ptr failure;
};

// The error that stands for: this device has no session.
inline constexpr char kSignedOutMarker[] = "signed_out";

// Waits for the backend client, then asks it; never throws.
Task<ReauthenticationCodeRequest> requestReauthenticationCode(Ref ref);

}  // namespace vessa
