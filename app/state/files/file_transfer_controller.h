#pragma once

// The one user transfer at a time: an upload of a picked local file into a
// host folder, or a download of a host file into the downloads folder. Its
// failures end as localised messages; a cancelled one ends silently.

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "core/async/task.h"
#include "core/providers/providers.h"
#include "domain/files/file_transfer_errors.h"
#include "domain/files/file_transfer_state.h"
#include "services/files/picked_file.h"

namespace vessa {

class AppLocalizations;

// Files larger than this ask before going over the relay.
inline constexpr std::int64_t kRelayConfirmAboveBytes = 5242880;
// Up to this size the relay question does not warn of slowness.
inline constexpr std::int64_t kRelaySlowAboveBytes = 52428800;

// Answers whether to go on with a transfer of the given size.
using TransferConfirm = std::function<Task<bool>(std::int64_t size)>;
// The platform's chooser for one file; none when the user closes it.
using PickOneFile = std::function<Task<std::optional<PickedFile>>()>;

// The message a failed transfer ends with; none for a cancelled one.
std::optional<std::string> fileTransferErrorMessage(const AppLocalizations& texts, FileTransferErrorKind kind);
std::string fileChunkErrorMessage(const AppLocalizations& texts, FileChunkErrorKind kind);

struct LargeRelayTransferTexts {
  std::string title;
  std::string body;
};
// The question before a transfer of `size` bytes over the relay; `action`
// is the label of what the user asked for ("Upload").
LargeRelayTransferTexts largeRelayTransferTexts(const AppLocalizations& texts, const std::string& action,
                                                std::int64_t size);

// Whether the configured host is reached through the hosted relay; false
// for a host not (yet) listed.
bool hostReachedOverRelay(ProviderContainer& container, const std::string& hostId);

class FileTransferController : public Notifier<FileTransferState>,
                               public std::enable_shared_from_this<FileTransferController> {
 public:
  FileTransferState build() override { return {}; }

  // Picks one file and stores it in `directory` under a free name; the
  // name reported is the picked one. `confirm`, given for relay hosts only,
  // is asked for files above kRelayConfirmAboveBytes.
  Task<void> upload(TransferConfirm confirm, std::string directory, std::string hostId,
                    std::shared_ptr<const AppLocalizations> texts, std::function<void()> afterSuccess,
                    PickOneFile pick);
  Task<void> download(TransferConfirm confirm, std::string hostId, std::shared_ptr<const AppLocalizations> texts,
                      std::string fileName, std::string hostPath, std::int64_t size);
  // The transfer stops at its next check; its figures stay as they were.
  void cancel();
  // Clears a finished state.
  void dismiss();

 private:
  // Dropped once the user asked to cancel, so the figures freeze.
  void progress(std::int64_t done, std::int64_t total);
  void settle(FileTransferState next);
  std::function<bool()> cancelTest();

  bool cancelRequested_ = false;
};

extern const NotifierProvider<FileTransferController> fileTransferControllerProvider;

}  // namespace vessa
