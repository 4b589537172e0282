#pragma once

// What the browser does with a page's download and a page's file input:
// the bytes go to the downloads folder, the chosen files are handed over as
// private copies, and either shows in the transfer bar while it runs.

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "core/async/stream.h"
#include "core/async/task.h"
#include "services/files/picked_file.h"

namespace vessa {

class AppLocalizations;
class ProviderContainer;

struct WebDownloadRequest {
  // As the page names it; made safe before it touches the disk.
  std::string suggestedFileName;
  // The bytes the page announced; none when it did not say.
  std::optional<std::int64_t> totalBytes;
  // The content in order; an error event fails the download.
  Stream<std::vector<std::uint8_t>> chunks;
  // Tells the page to stop sending; may be empty.
  std::function<void()> cancel;
};

struct WebFileChooserRequest {
  // MIME types or extensions (".png") the input takes; empty for any.
  std::vector<std::string> acceptTypes;
  bool multiple = false;
};

// Stateless; one instance serves every page.
class BrowserDownloadCoordinator {
 public:
  // Saves the page's bytes under a free name in the downloads folder while
  // the transfer bar shows how far it got; a snack bar names the saved file
  // or the failure. A cancel from the bar, or a failure, leaves no partial
  // file. The transfer state is none again when it ends. `hostId` and
  // `projectPath` name the selected project (none here uses them yet).
  Task<void> handleWebDownload(ProviderContainer& container, std::shared_ptr<const AppLocalizations> texts,
                               WebDownloadRequest request, std::optional<std::string> hostId,
                               std::optional<std::string> projectPath) const;
};

inline constexpr BrowserDownloadCoordinator browserDownloadCoordinator{};

// The platform's file chooser (ui::pickFilesForUpload, or pickFileForUpload
// for one file): the files the user chose, empty when they cancelled.
using PickLocalFiles = std::function<Task<std::vector<PickedFile>>(bool several, std::string title)>;

// Stateless; one instance serves every page.
class BrowserUploadCoordinator {
 public:
  // The paths to hand to the page: copies of the files the user chose with
  // `pick` (several only when the input takes several), staged by
  // stageWebUploadFiles; empty when the user cancels. The chooser takes no
  // type filter, so `acceptTypes` is left to the page to check. `hostId`
  // and `projectPath` name the selected project (none here uses them yet).
  Task<std::vector<std::string>> pickForWeb(ProviderContainer& container,
                                            std::shared_ptr<const AppLocalizations> texts,
                                            WebFileChooserRequest request, std::optional<std::string> hostId,
                                            std::optional<std::string> projectPath, PickLocalFiles pick) const;
};

inline constexpr BrowserUploadCoordinator browserUploadCoordinator{};

// Copies the chosen local files into the upload directory under the
// application's temporary directory (the start-up sweep clears it a day
// later) while the transfer bar shows them; their copies' paths in order.
// A file that cannot be copied is left out and a snack bar says so.
Task<std::vector<std::string>> stageWebUploadFiles(ProviderContainer& container,
                                                   std::shared_ptr<const AppLocalizations> texts,
                                                   std::vector<std::string> paths);

}  // namespace vessa
