#pragma once

// The way back to the session the user left for a new one, for a short
// grace after the launch.

#include <optional>
#include <string>

#include "core/clock.h"
#include "core/providers.h"
#include "state/navigation/last_real_session.h"

namespace vessa {

struct NewSessionReturnState {
  std::string projectId;
  LastRealSession target;
  Instant expiresAt;

  bool operator==(const NewSessionReturnState&) const = default;
};

// None until the launcher starts a session from another one.
class NewSessionReturnNotifier : public Notifier<std::optional<NewSessionReturnState>> {
 public:
  std::optional<NewSessionReturnState> build() override { return std::nullopt; }
  void clear() {
    if (state()) setState(std::nullopt);
  }
};
inline const NotifierProvider<NewSessionReturnNotifier> newSessionReturnProvider("newSessionReturn");

// The grace's target while it belongs to `projectId` and has not expired.
std::optional<LastRealSession> newSessionReturnTarget(const std::optional<NewSessionReturnState>& state,
                                                      const std::optional<std::string>& projectId, Instant now);

}  // namespace vessa
