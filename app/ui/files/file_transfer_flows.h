#pragma once

// Where the file views start the one user transfer: the chooser, the relay
// question and the controller call, and the notices of how it ended.

#include <cstdint>
#include <functional>
#include <string>

#include "core/providers/provider_container.h"
#include "l10n/l10n_context.h"

namespace Gtk {
class Widget;
}

namespace vessa {
class SnackBarSlot;
}

namespace vessa::ui {

class UnifiedOverlay;

struct TransferFlowContext {
  ProviderContainer& container;
  L10nContext l10n;
  // Asks the relay question; hosts reached directly never ask, and none
  // (a view outside any window's overlay) cannot.
  UnifiedOverlay* overlay;
};

// Lets the user pick one file (over the window holding `from`) and stores
// it in `folder` on the host, whose listings then load again before
// `afterSuccess` runs.
void startUploadInto(const TransferFlowContext& context, Gtk::Widget& from, std::string hostId, std::string folder,
                     std::function<void()> afterSuccess = {});
// Saves the host file into the downloads folder.
void startDownloadOf(const TransferFlowContext& context, std::string hostId, std::string fileName,
                     std::string hostPath, std::int64_t size);

// Shows each finished transfer's message as a notice (a success or an
// error) and clears it, while it lives.
class TransferNotices {
 public:
  TransferNotices(ProviderContainer& container, SnackBarSlot& snackBars);
  ~TransferNotices();
  TransferNotices(const TransferNotices&) = delete;
  TransferNotices& operator=(const TransferNotices&) = delete;

 private:
  ProviderSubscription watching_;
};

}  // namespace vessa::ui
