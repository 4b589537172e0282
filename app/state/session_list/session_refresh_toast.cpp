/*
 * Derives the failed-refresh notice from one project's transport state and offers a retry. The
 * model listens to that state, folds it into a shape and reports a change when the shape differs
 * from the one it holds. The fold carries the last notice from call to call, so what is drawn can
 * outlast what applies.
 */
#include "state/session_list/session_refresh_toast.h"

#include "core/base/log.h"
#include "core/async/task.h"
#include "state/agent_sessions/agent_sessions_stream.h"
#include "state/session_list/session_refresh_coordinator.h"

namespace vessa {

bool refreshFailureNoticeApplies(const SessionListTransport& transport) {
  const auto linkFailure = [](const std::optional<SessionListTransportFailure>& failure) {
    return failure == SessionListTransportFailure::hostNotConnected ||
           failure == SessionListTransportFailure::closedTransport;
  };
  if (linkFailure(transport.failure)) return false;
  // A round that failed because the host was not reached yet is no failed
  // refresh of a connected host: the first start's round runs before this
  // computer's connection is up.
  if (linkFailure(transport.refresh.lastFailure)) return false;
  // While a round is in any phase but idle the notice is off, even if an earlier failure is still
  // recorded.
  return transport.connPhase == ConnPhase::connected && transport.refresh.phase == SessionRefreshPhase::idle &&
         transport.refresh.lastFailure.has_value();
}

RefreshToastShape foldRefreshToast(std::optional<RefreshToastNotice>& lastShown, const SessionListTransport& transport) {
  const bool applies = refreshFailureNoticeApplies(transport);
  if (applies) lastShown = RefreshToastNotice::failed;
  // A failure gives applies true and drawn failed; when it stops applying, applies turns false but
  // drawn stays failed. Before a first failure drawn is empty.
  return {.applies = applies, .drawn = applies ? std::optional(RefreshToastNotice::failed) : lastShown};
}

void retrySessionRefresh(ProviderContainer& container, const ProjectKey& key) {
  container.invalidate(agentSessionsProvider(key));
  // Parameters are kept in the coroutine's frame; captures would die with this temporary lambda
  // while the refresh still runs.
  spawn([](std::shared_ptr<SessionRefreshCoordinator> coordinator, ProjectKey key) -> Task<void> {
    try {
      co_await coordinator->requestNow(key, true);
    } catch (...) {
      // The transport state shows a failing round again; nothing to add.
      logFailure("session list", "retrying the refresh", std::current_exception());
    }
  }(container.read(sessionRefreshCoordinatorProvider), key), "session list retry");
}

SessionRefreshToastModel::SessionRefreshToastModel(ProviderContainer& container, ProjectKey key, Changed changed)
    : container_(container), key_(std::move(key)), changed_(std::move(changed)) {
  watch();
}

void SessionRefreshToastModel::watch() {
  transport_ = container_.listen(
      sessionListTransportProvider(key_), [this](const auto&, const auto& next) { show(*next); }, true);
}

void SessionRefreshToastModel::setProject(ProjectKey key) {
  if (key == key_) return;
  key_ = std::move(key);
  // Reset before listening again, or the new project's first fold would still draw the old notice.
  lastShown_.reset();
  watch();
}

void SessionRefreshToastModel::show(const SessionListTransport& transport) {
  const auto next = foldRefreshToast(lastShown_, transport);
  if (next == shape_) return;
  shape_ = next;
  if (changed_) changed_();
}

bool SessionRefreshToastModel::retry() {
  if (!shape_.applies) return false;
  retrySessionRefresh(container_, key_);
  return true;
}

}  // namespace vessa
