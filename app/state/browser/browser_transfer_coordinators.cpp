/*
 * Moves bytes between a web page and the local disk while one transfer notifier shows the state. A
 * download waits on a single completion, settled by the stream's end, a stream error or the bar's
 * cancel; it then completes or cancels the sink and clears the notifier. An upload goes from the
 * chooser, through a filter on paths, to one copy at a time on the worker pool. A failed copy is
 * logged and skipped, so the paths that did work still reach the caller.
 */
#include "state/browser/browser_transfer_coordinators.h"

#include <algorithm>
#include <exception>
#include <filesystem>
#include <utility>

#include "core/async/event_loop.h"
#include "core/async/future.h"
#include "core/async/worker_pool.h"
#include "core/base/log.h"
#include "core/providers/provider_container.h"
#include "core/text/text_trim.h"
#include "l10n/gen/app_localizations.h"
#include "services/web_preview/download_sink.h"
#include "services/web_preview/web_transfer_cleanup.h"
#include "state/app_core/core_providers.h"
#include "state/browser/browser_transfer.h"
#include "state/kit/overlays/snack_bars.h"

namespace vessa {
namespace {

// One download between the page's stream and the sink; the bar's cancel and
// the stream's end both settle `ended`.
struct RunningDownload {
  std::shared_ptr<DownloadSink> sink;
  std::optional<std::int64_t> total;
  std::int64_t received = 0;
  // Must be set before `ended` completes: a cancel completes it without an error, just as a
  // finished stream does, and this flag is what tells the two apart.
  bool cancelled = false;
  Completer<void> ended;
  StreamSubscription subscription;
};

// There is no share without a positive total, which also keeps zero out of the division. The cap
// covers a page that sends more than it announced: 50 of 200 gives 0.25, 300 of 200 gives 1.0.
std::optional<double> shareOf(std::int64_t received, std::optional<std::int64_t> total) {
  if (!total || *total <= 0) return std::nullopt;
  return std::min(1.0, static_cast<double>(received) / static_cast<double>(*total));
}

// Trimming matters when the name is empty, since the joining space would otherwise trail the verb.
std::string labelFor(std::string_view verb, std::string_view name) {
  return std::string(trimWhiteSpace(std::string(verb) + " " + std::string(name)));
}

}  // namespace

Task<void> BrowserDownloadCoordinator::handleWebDownload(ProviderContainer& container,
                                                         std::shared_ptr<const AppLocalizations> texts,
                                                         WebDownloadRequest request,
                                                         std::optional<std::string> /*hostId*/,
                                                         std::optional<std::string> /*projectPath*/) const {
  auto transfer = container.read(browserTransferProvider.notifier());
  auto& bars = *container.read(snackBarSlotProvider);
  auto run = std::make_shared<RunningDownload>();
  run->total = request.totalBytes;
  // Kept outside the try blocks because a handler cannot co_await, and the cleanup after the
  // transfer has to.
  std::exception_ptr failure;
  try {
    run->sink = co_await openDownloadSink(request.suggestedFileName);
  } catch (...) {
    failure = std::current_exception();
  }
  if (failure) {
    // Without a sink nothing will read the chunks, so the page is told to stop. The bar has not
    // been shown yet and needs no clearing.
    if (request.cancel) request.cancel();
    logFailure("browser", "starting a page's download", failure);
    AppSnackBars::showError(bars, std::string(texts->commonDownloadFailed2()));
    co_return;
  }
  // The run owns the subscription, so the callbacks hold the run weakly; strong pointers there
  // could form a cycle that keeps the run and its sink alive. A cancel that comes after the run is
  // gone finds nothing and returns.
  std::weak_ptr<RunningDownload> weak = run;
  auto pageCancel = request.cancel;
  auto cancel = [weak, pageCancel] {
    auto live = weak.lock();
    if (!live || live->cancelled) return;
    // The flag goes up first, so the waiting coroutine finds it set once `ended` resumes it. It
    // also makes a second cancel return early.
    live->cancelled = true;
    live->subscription.cancel();
    if (pageCancel) pageCancel();
    live->ended.tryComplete();
  };
  transfer->show({labelFor(texts->commonDownloading(), request.suggestedFileName), shareOf(0, run->total), cancel});
  run->subscription = request.chunks.listen(
      [weak, transfer](const std::vector<std::uint8_t>& chunk) {
        auto live = weak.lock();
        if (!live || live->cancelled) return;
        live->sink->add(chunk);
        live->received += static_cast<std::int64_t>(chunk.size());
        // Without a total the bar keeps the empty share it was shown with.
        if (live->total) transfer->setProgress(shareOf(live->received, live->total));
      },
      [weak](std::exception_ptr error) {
        if (auto live = weak.lock()) live->ended.tryCompleteError(error);
      },
      [weak] {
        if (auto live = weak.lock()) live->ended.tryComplete();
      });
  std::optional<DownloadOutcome> outcome;
  try {
    co_await run->ended.future();
    if (!run->cancelled) outcome = co_await run->sink->complete();
  } catch (...) {
    failure = std::current_exception();
  }
  run->subscription.cancel();
  // An empty outcome covers three cases: a cancel, a stream error and a complete() that threw.
  if (!outcome) co_await run->sink->cancel();
  transfer->clear();
  // A cancel leaves both `failure` and `outcome` empty, so it ends without a snack bar.
  if (failure) {
    logFailure("browser", "saving a page's download", failure);
    AppSnackBars::showError(bars, std::string(texts->commonDownloadFailed2()));
  } else if (outcome) {
    AppSnackBars::showSuccess(bars, texts->commonSaved(outcome->path));
  }
}

Task<std::vector<std::string>> stageWebUploadFiles(ProviderContainer& container,
                                                   std::shared_ptr<const AppLocalizations> texts,
                                                   std::vector<std::string> paths) {
  auto transfer = container.read(browserTransferProvider.notifier());
  const std::filesystem::path root = container.read(pathProviderProvider)->temporaryDirectory();
  const auto stamp = EventLoop::current().clock().now().millisecondsSinceEpoch();
  std::vector<std::string> staged;
  bool anyFailed = false;
  for (std::size_t i = 0; i < paths.size(); ++i) {
    const std::filesystem::path source = paths[i];
    // Counts files already handled, not bytes: four files show 0, 0.25, 0.5 and 0.75. An empty
    // list never reaches the division.
    const auto share = static_cast<double>(i) / static_cast<double>(paths.size());
    transfer->show({labelFor(texts->commonUploading(), source.filename().string()), share, nullptr});
    // Captures by value, because the copy runs on the worker pool and not on this loop.
    auto copy = [root, source, stamp] { return stageWebUpload(root, source, stamp).string(); };
    std::exception_ptr failure;
    try {
      staged.push_back(co_await WorkerPool::shared().run(std::move(copy)));
    } catch (...) {
      failure = std::current_exception();
    }
    if (failure) {
      anyFailed = true;
      logFailure("browser", "staging a chosen file for a page", failure);
    }
  }
  transfer->clear();
  if (anyFailed) AppSnackBars::showError(*container.read(snackBarSlotProvider), std::string(texts->commonUploadFailed()));
  co_return staged;
}

Task<std::vector<std::string>> BrowserUploadCoordinator::pickForWeb(ProviderContainer& container,
                                                                    std::shared_ptr<const AppLocalizations> texts,
                                                                    WebFileChooserRequest request,
                                                                    std::optional<std::string> /*hostId*/,
                                                                    std::optional<std::string> /*projectPath*/,
                                                                    PickLocalFiles pick) const {
  std::string title(texts->commonAttachFile());
  auto picked = co_await pick(request.multiple, std::move(title));
  std::vector<std::string> paths;
  for (auto& file : picked) {
    // Entries without a path are dropped before the cut to one, so a single input still gets the
    // first file that has a path.
    if (file.path) paths.push_back(std::move(*file.path));
  }
  // A single input takes one file, whatever the chooser gave.
  if (!request.multiple && paths.size() > 1) paths.resize(1);
  // Leaves before staging, which would clear the transfer state even with nothing to copy.
  if (paths.empty()) co_return paths;
  co_return co_await stageWebUploadFiles(container, std::move(texts), std::move(paths));
}

}  // namespace vessa
