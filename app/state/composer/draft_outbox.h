#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <utility>

#include "core/providers.h"
#include "core/task.h"

namespace vessa {

// Uploads the pending composer drafts of one account profile. No composer
// marks a draft for the account yet, so there is never anything to send:
// it only follows the profile the navigation sync gives it.
class DraftOutbox {
 public:
  // Awaited after each accepted upload with the draft's key.
  using Acknowledged = std::function<Task<void>(std::string draftKey)>;

  void resume(std::string profileId) { profile_ = std::move(profileId); }
  void suspend() { profile_.reset(); }
  void retryNow() {}
  void onAcknowledged(Acknowledged callback) { onAcknowledged_ = std::move(callback); }

  const std::optional<std::string>& currentProfile() const { return profile_; }

 private:
  std::optional<std::string> profile_;
  Acknowledged onAcknowledged_;
};

inline const Provider<DraftOutbox> draftOutboxProvider("draftOutbox", [](Ref ref) {
  auto outbox = std::make_shared<DraftOutbox>();
  ref.onDispose([outbox] { outbox->suspend(); });
  return outbox;
});

}  // namespace vessa
