#pragma once

#include <memory>
#include <optional>
#include <string>
#include <utility>

#include "core/providers.h"

namespace vessa {

// Uploads the pending ideas of the signed-in profile. No idea is marked for
// the account yet, so there is never anything to send: it only follows the
// profile, and the signed-out profile "local" has nothing to drain.
class IdeasOutbox {
 public:
  void resume(std::string profileId) {
    if (profileId == "local") {
      profile_.reset();
      return;
    }
    profile_ = std::move(profileId);
  }
  void suspend() { profile_.reset(); }
  void retryNow() {}

  const std::optional<std::string>& currentProfile() const { return profile_; }

 private:
  std::optional<std::string> profile_;
};

inline const Provider<IdeasOutbox> ideasOutboxProvider("ideasOutbox", [](Ref ref) {
  auto outbox = std::make_shared<IdeasOutbox>();
  ref.onDispose([outbox] { outbox->suspend(); });
  return outbox;
});

}  // namespace vessa
