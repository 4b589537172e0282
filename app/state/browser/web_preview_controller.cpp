#include "state/browser/web_preview_controller.h"

#include <utility>

#include "core/async/event_loop.h"

namespace vessa {

void WebPreviewController::update(WebPreviewStatus status) {
  if (*disposed_) return;
  // Against the newest status, so a return to the shown one cancels a
  // pending change instead of being dropped behind it.
  if (pending_ ? status == *pending_ : status == value_) return;
  pending_ = std::move(status);
  if (scheduled_) return;
  scheduled_ = true;
  EventLoop::current().postMicrotask([this, disposed = disposed_] {
    if (*disposed) return;
    scheduled_ = false;
    if (!pending_) return;
    WebPreviewStatus next = std::move(*pending_);
    pending_.reset();
    if (next == value_) return;
    value_ = std::move(next);
    notifyListeners();
  });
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
