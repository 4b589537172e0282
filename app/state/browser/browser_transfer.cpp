/*
 * Publishes the running transfer and derives what its bar draws.
 */
#include "state/browser/browser_transfer.h"

#include <algorithm>
#include <cmath>

namespace vessa {

void BrowserTransferNotifier::setProgress(std::optional<double> progress) {
  const auto& now = state();
  // A late progress report after clear() must not bring the transfer back.
  if (!now) return;
  auto next = *now;
  next.progress = progress;
  setState(std::optional<BrowserTransfer>(std::move(next)));
}

BrowserTransferBarModel BrowserTransferBarModel::of(const std::string& label, std::optional<double> progress,
                                                    bool canCancel) {
  BrowserTransferBarModel model{label, std::nullopt, canCancel};
  // 1.2 becomes 1.0 and -0.5 becomes 0.0. The finite check comes first because clamp would let NaN
  // through.
  if (progress && std::isfinite(*progress)) model.fraction = std::clamp(*progress, 0.0, 1.0);
  return model;
}

const NotifierProvider<BrowserTransferNotifier> browserTransferProvider("browserTransfer");

}  // namespace vessa
