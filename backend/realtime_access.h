#pragma once

// Who may use a realtime channel: checked on the store thread from the
// access token a client joins with, as every signed-in call is.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace vessa::backend {

class Backend;

struct RealtimeAccess {
  // Empty when the token stands for a live session; else why not.
  std::string refusal;
  std::string userId;
  std::string sessionId;
  // The token's expiry by the server's clock.
  std::int64_t expiresAtMicros = 0;
  // The installation the session reported itself as, once it has.
  std::optional<std::string> installationId;
};

RealtimeAccess realtimeAccess(Backend& backend, std::string_view token);

}  // namespace vessa::backend
