/*
 * Starts uploads and downloads on the shared transfer controller and turns its finished state into
 * snack bars. Both start functions gather what the controller needs, including an optional relay
 * question, and spawn the call without waiting for its result. The outcome comes back by another
 * path: TransferNotices listens to the controller's state, shows one message for a finished
 * transfer and then dismisses it.
 */
#include "ui/files/file_transfer_flows.h"

#include <gtkmm/widget.h>
#include <gtkmm/window.h>

#include <memory>
#include <utility>

#include "core/async/async.h"
#include "l10n/gen/app_localizations.h"
#include "state/files/file_transfer_controller.h"
#include "state/files/project_directory_provider.h"
#include "state/kit/overlays/snack_bars.h"
#include "ui/files/confirm_large_relay_transfer.h"
#include "ui/files/file_upload_picker.h"

namespace vessa::ui {
namespace {

// None for a host reached directly: only the relay is worth a question.
TransferConfirm relayQuestion(const TransferFlowContext& context, const std::string& hostId, std::string action) {
  if (context.overlay == nullptr || !hostReachedOverRelay(context.container, hostId)) return {};
  // The texts and the action are captured by value because the question is asked after this
  // function has returned. The overlay is a plain pointer, so it must still exist at that time.
  return [overlay = context.overlay, texts = context.l10n.l10n(), action = std::move(action)](std::int64_t size) {
    return confirmLargeRelayTransfer(*overlay, *texts, action, size);
  };
}

// Both listings of the folder, hidden files shown or not, load again.
void refreshFolder(ProviderContainer& container, const std::string& hostId, const std::string& folder) {
  // The limit is kept per scope and showHidden is part of the scope, so each pass reads its own
  // limit. A key built with the other listing's limit would name a different listing.
  for (bool showHidden : {false, true}) {
    const ProjectDirectoryLimitScope scope{hostId, folder, showHidden};
    const auto limit = projectDirectoryLimitIn(*container.read(projectDirectoryLimitsProvider), scope);
    container.invalidate(projectDirectoryProvider(ProjectDirectoryKey{hostId, limit, folder, showHidden}));
  }
}

}  // namespace

void startUploadInto(const TransferFlowContext& context, Gtk::Widget& from, std::string hostId, std::string folder,
                     std::function<void()> afterSuccess) {
  const auto texts = context.l10n.l10n();
  // The window stays while the pane that asked may not.
  auto* window = from.get_toplevel();
  PickOneFile pick = [window, title = std::string(texts->filesUploadFilesHere())] {
    return pickFileForUpload(*window, title);
  };
  auto confirm = relayQuestion(context, hostId, std::string(texts->filesUpload()));
  // Takes copies of hostId and folder, since the originals are moved into the upload call below.
  std::function<void()> refresh = [&container = context.container, hostId, folder,
                                   afterSuccess = std::move(afterSuccess)] {
    refreshFolder(container, hostId, folder);
    if (afterSuccess) afterSuccess();
  };
  auto controller = context.container.read(fileTransferControllerProvider.notifier());
  spawn(controller->upload(std::move(confirm), std::move(folder), std::move(hostId), texts, std::move(refresh),
                           std::move(pick)),
        "upload a file");
}

void startDownloadOf(const TransferFlowContext& context, std::string hostId, std::string fileName,
                     std::string hostPath, std::int64_t size) {
  const auto texts = context.l10n.l10n();
  auto confirm = relayQuestion(context, hostId, std::string(texts->filePreviewDownloadFile()));
  auto controller = context.container.read(fileTransferControllerProvider.notifier());
  spawn(controller->download(std::move(confirm), std::move(hostId), texts, std::move(fileName), std::move(hostPath),
                             size),
        "download a file");
}

TransferNotices::TransferNotices(ProviderContainer& container, SnackBarSlot& snackBars) {
  watching_ = container.listen(fileTransferControllerProvider, [&container, &snackBars](const auto&, const auto& next) {
    if (!next->finished()) return;
    if (next->errorMessage) {
      AppSnackBars::showError(snackBars, *next->errorMessage);
    } else {
      // Read without a check: a finished state without an errorMessage must carry a
      // completionMessage.
      AppSnackBars::showSuccess(snackBars, *next->completionMessage);
    }
    container.read(fileTransferControllerProvider.notifier())->dismiss();
  });
}

// Ends the listening, since the callback holds references to the container and the snack bar slot.
TransferNotices::~TransferNotices() { watching_.close(); }

}  // namespace vessa::ui
