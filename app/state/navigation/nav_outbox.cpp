#include "state/navigation/nav_outbox.h"

#include <algorithm>
#include <utility>

#include "core/uuid.h"

namespace vessa {

Duration navigationRetryDelay(int attempts) {
  const int exponent = std::clamp(attempts, 0, 6);
  return std::clamp<Duration>(seconds(1LL << exponent), seconds(1), seconds(60));
}

bool isSyncableNavigationProjectId(const std::optional<std::string>& projectId) {
  return !projectId || isUuid(*projectId);
}

Task<std::optional<SemanticKey>> machineSemanticKey(Ref, std::string) { co_return std::nullopt; }

Task<std::optional<SemanticKey>> projectSemanticKey(Ref, std::string, std::string) { co_return std::nullopt; }

Json buildProjectNavigationUpsertPayload(const ProjectNavigationUpload& upload, const std::optional<SemanticKey>&) {
  return Json{{"user_id", upload.profileId}, {"project_id", upload.projectId}};
}

NavOutbox::NavOutbox(Ref ref) : ref_(std::move(ref)) {}

void NavOutbox::resume(std::string profileId) { profile_ = std::move(profileId); }

void NavOutbox::suspend() { profile_.reset(); }

void NavOutbox::retryNow() {}

void NavOutbox::onAcknowledged(Acknowledged callback) { onAcknowledged_ = std::move(callback); }

Task<void> NavOutbox::drainActive(std::string) { co_return; }

Task<void> NavOutbox::drainProject(std::string, std::string) { co_return; }

void NavOutbox::scheduleRetry(const std::string&, std::function<void()>) {}

void NavOutbox::startDrainActive(const std::string&) {}

void NavOutbox::startDrainProject(const std::string&, const std::string&) {}

const Provider<NavOutbox> navigationOutboxProvider("navigationOutbox", [](Ref ref) {
  auto outbox = std::make_shared<NavOutbox>(ref);
  ref.onDispose([outbox] { outbox->suspend(); });
  return outbox;
});

}  // namespace vessa
