#include "state/browser/web_preview_controller.h"

#include <utility>

#include "core/async/event_loop.h"

namespace vessa {

WebPreviewStatus WebPreviewStatus::copyWith(const Changes& changes) const {
  WebPreviewStatus next = *this;
  if (changes.address) next.address = *changes.address;
  if (changes.devServer) next.devServer = *changes.devServer;
  if (changes.navigatedAway) next.navigatedAway = *changes.navigatedAway;
  if (changes.canGoBack) next.canGoBack = *changes.canGoBack;
  if (changes.crashed) next.crashed = *changes.crashed;
  if (changes.loading) next.loading = *changes.loading;
  return next;
}

void WebPreviewController::update(WebPreviewStatus status) {
  if (*disposed_ || status == value_) return;
  pending_ = std::move(status);
  if (scheduled_) return;
  scheduled_ = true;
  // The flag is shared because the controller may be gone by then.
  EventLoop::current().postMicrotask([this, disposed = disposed_] {
    if (*disposed) return;
    publishPending();
  });
}

void WebPreviewController::publishPending() {
  scheduled_ = false;
  if (!pending_) return;
  value_ = std::move(*pending_);
  pending_.reset();
  notifyListeners();
}

void WebPreviewController::attachActions(WebPreviewPageActions actions) {
  if (*disposed_) return;
  actions_ = std::move(actions);
}

Task<void> WebPreviewController::loadUrl(std::string uri) {
  if (auto load = actions_.loadUrl) co_await load(std::move(uri));
}

Task<void> WebPreviewController::goBack() {
  if (auto back = actions_.goBack) co_await back();
}

Task<std::optional<double>> WebPreviewController::captureScrollY() {
  auto capture = actions_.captureScrollY;
  if (!capture) co_return std::nullopt;
  co_return co_await capture();
}

Task<std::optional<std::string>> WebPreviewController::currentTitle() {
  auto title = actions_.currentTitle;
  if (!title) co_return std::nullopt;
  co_return co_await title();
}

void WebPreviewController::detachActions() {
  actions_ = {};
  update(WebPreviewStatus{});
}

void WebPreviewController::dispose() {
  *disposed_ = true;
  actions_ = {};
  pending_.reset();
}

}  // namespace vessa
