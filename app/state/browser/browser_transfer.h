#pragma once

// The transfer the browser runs now (a page's download or upload), which
// the transfer bar shows and can stop.

#include <functional>
#include <optional>
#include <string>

#include "core/providers/providers.h"

namespace vessa {

struct BrowserTransfer {
  std::string label;
  // 0 to 1; none while the size is unknown.
  std::optional<double> progress;
  // Stops the transfer; none when it cannot be stopped.
  std::function<void()> cancel;
};

// None while no transfer runs. Values have no equality (a callback has
// none), so every change reaches the watchers.
class BrowserTransferNotifier : public Notifier<std::optional<BrowserTransfer>> {
 public:
  std::optional<BrowserTransfer> build() override { return std::nullopt; }
  void show(BrowserTransfer transfer) { setState(std::optional<BrowserTransfer>(std::move(transfer))); }
  // Keeps the label and the cancel; nothing while no transfer runs.
  void setProgress(std::optional<double> progress);
  void clear() { setState(std::optional<BrowserTransfer>()); }
};

extern const NotifierProvider<BrowserTransferNotifier> browserTransferProvider;

// What the bar draws of a transfer.
struct BrowserTransferBarModel {
  std::string label;
  // Clamped to 0..1; none (a moving line) for an unknown or invalid share.
  std::optional<double> fraction;
  bool canCancel = false;

  bool operator==(const BrowserTransferBarModel&) const = default;

  static BrowserTransferBarModel of(const std::string& label, std::optional<double> progress, bool canCancel);
};

}  // namespace vessa
