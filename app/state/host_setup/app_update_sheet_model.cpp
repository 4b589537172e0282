/*
 * Drives one opening of the update sheet as a small state machine. Pressing Update starts a run;
 * its events go through `appUpdateSheetAfterEvent`, and `apply` stores the result and tells the
 * view, which asks for a new look. The functions above the model are pure: they take state in and
 * hand state or texts back, so they need neither a run nor a view. The outside world is reached
 * through `AppUpdateSheetServices`, and the model's callbacks hold it weakly because a run may
 * outlast the sheet.
 */
#include "state/host_setup/app_update_sheet_model.h"

#include <algorithm>
#include <cmath>
#include <exception>
#include <utility>

#include "core/base/build_info.h"
#include "core/base/log.h"
#include "core/text/text_trim.h"
#include "l10n/gen/app_localizations.h"
#include "services/host_setup/app_self_update_io.h"

namespace vessa {

namespace {

constexpr std::int64_t kKilobyte = 1024;
constexpr std::int64_t kMegabyte = 1024 * 1024;

double clampedFraction(double fraction) {
  // NaN has to be caught first: its comparisons are all false, so `std::clamp` would hand it back
  // unchanged.
  if (std::isnan(fraction)) return 0;
  return std::clamp(fraction, 0.0, 1.0);
}

// From extracting on, the look offers no Cancel button.
bool cancellable(AppSelfUpdateStage stage) {
  return stage == AppSelfUpdateStage::checking || stage == AppSelfUpdateStage::downloading;
}

}  // namespace

std::optional<AppSelfUpdateStage> appUpdateVisibleStage(const AppUpdateSheetState& state) {
  // A real event wins over `starting`, which only bridges the time between the press and the first
  // event.
  if (state.progress) return state.progress->stage;
  if (state.starting) return AppSelfUpdateStage::checking;
  return std::nullopt;
}

AppUpdateSheetState appUpdateSheetAfterEvent(const AppUpdateSheetState& state, const AppSelfUpdateProgress& event) {
  AppUpdateSheetState next = state;
  switch (event.stage) {
    case AppSelfUpdateStage::checking:
    case AppSelfUpdateStage::downloading:
    case AppSelfUpdateStage::extracting:
    case AppSelfUpdateStage::installing:
      // Set by the event too, not just by `start`, so that a sheet which hears of a run in
      // progress refuses to start another.
      next.starting = true;
      next.progress = event;
      next.failed = false;
      next.errorMessage.reset();
      next.upToDate = false;
      break;
    case AppSelfUpdateStage::upToDate:
      // Starting from a blank state also drops `starting` and the last progress; otherwise the
      // sheet would stay busy and `start` would refuse a new try.
      next = AppUpdateSheetState{};
      next.upToDate = true;
      break;
    case AppSelfUpdateStage::error: {
      next = AppUpdateSheetState{};
      next.failed = true;
      if (event.message) {
        const auto message = trimWhiteSpace(*event.message);
        // A blank message counts as none, and the look then falls back to the general failure
        // text.
        if (!message.empty()) next.errorMessage = std::string(message);
      }
      break;
    }
    case AppSelfUpdateStage::dismissed:
      // The run's end after an error or an up-to-date answer: those stay.
      if (state.failed || state.upToDate) break;
      // Without an error or an answer to show, the end of the run takes the sheet back to idle.
      next.starting = false;
      next.progress.reset();
      break;
  }
  return next;
}

std::string appUpdateSizeText(std::int64_t bytes) {
  if (bytes >= kMegabyte) {
    // Whole tenths, halves up, in integers: the text must not follow the
    // process's numeric locale.
    const std::int64_t tenths = (bytes * 10 + kMegabyte / 2) / kMegabyte;
    return std::to_string(tenths / 10) + "." + std::to_string(tenths % 10) + " MB";
  }
  if (bytes < kKilobyte) return std::to_string(bytes) + " B";
  // Rounded, not cut: 1,536 bytes give "2 KB", and 1,048,575 bytes, one short of a megabyte, give
  // "1024 KB".
  return std::to_string(static_cast<std::int64_t>(std::round(static_cast<double>(bytes) / kKilobyte))) + " KB";
}

AppUpdateProgressSection appUpdateProgressSection(AppSelfUpdateStage stage,
                                                  const std::optional<AppSelfUpdateProgress>& progress,
                                                  const AppLocalizations& texts) {
  const AppSelfUpdateProgress event = progress.value_or(AppSelfUpdateProgress{.stage = stage});
  switch (stage) {
    case AppSelfUpdateStage::downloading:
      // Without a known total there is no share to compute, and the division below would have zero
      // as a possible divisor.
      if (event.total < 1) return {std::string(texts.appUpdateDownloading()), std::nullopt};
      return {texts.appUpdateDownloadingProgress(appUpdateSizeText(event.received), appUpdateSizeText(event.total)),
              clampedFraction(static_cast<double>(event.received) / static_cast<double>(event.total))};
    case AppSelfUpdateStage::extracting:
      return {std::string(texts.appUpdatePreparing()), clampedFraction(event.progress)};
    case AppSelfUpdateStage::installing:
      return {std::string(texts.appUpdateInstalling()), std::nullopt};
    default:
      return {std::string(texts.appUpdateCheckingForUpdate()), std::nullopt};
  }
}

std::string appUpdateVersionLine(const AppUpdateNotice& notice) {
  return std::string(appVersion) + " (" + std::to_string(appBuildNumber) + ") \u2192 " + notice.version + " (" +
         std::to_string(notice.buildNumber) + ")";
}

AppUpdateSheetLook appUpdateSheetLook(const AppUpdateNotice& notice, const AppUpdateSheetState& state,
                                      const AppLocalizations& texts) {
  AppUpdateSheetLook look;
  look.title = std::string(notice.required ? texts.commonUpdateRequired() : texts.commonUpdateAvailable());
  look.versionLine = appUpdateVersionLine(notice);
  if (notice.required) look.unsupportedLine = std::string(texts.commonVersionNoLongerSupported());
  if (notice.releaseNotes) {
    const auto notes = trimWhiteSpace(*notice.releaseNotes);
    if (!notes.empty()) look.notes = std::string(notes);
  }
  // The order of the checks decides: an up-to-date answer comes before a visible stage, and idle
  // is what remains. Each branch fills only the fields of its own bottom part; the others stay
  // none.
  if (state.upToDate) {
    look.bottom = AppUpdateSheetBottom::upToDate;
    look.upToDateText = std::string(texts.appUpdateAlreadyUpToDate());
    look.closeLabel = std::string(texts.setupDone());
    return look;
  }
  if (const auto stage = appUpdateVisibleStage(state)) {
    look.bottom = AppUpdateSheetBottom::busy;
    look.progress = appUpdateProgressSection(*stage, state.progress, texts);
    if (cancellable(*stage)) look.cancelLabel = std::string(texts.commonCancel());
    return look;
  }
  look.bottom = AppUpdateSheetBottom::idle;
  if (state.failed) look.failure = state.errorMessage.value_or(std::string(texts.appUpdateCouldnTUpdate()));
  if (!notice.required) look.laterLabel = std::string(texts.commonLater());
  look.updateLabel = std::string(texts.commonUpdate());
  return look;
}

AppUpdateSheetServices AppUpdateSheetServices::live(ProviderContainer& container) {
  return AppUpdateSheetServices{
      .checkAndInstall =
          [](std::string releaseUrl, std::int64_t noticeBuild) {
            return AppSelfUpdate::checkAndInstall(std::move(releaseUrl), static_cast<int>(noticeBuild));
          },
      .cancel = [] { AppSelfUpdate::cancel(); },
      .events = [] { return AppSelfUpdate::events(); },
      .dismiss = [&container] { return container.read(appUpdateNoticeProvider.notifier())->dismiss(); },
  };
}

AppUpdateSheetModel::AppUpdateSheetModel(AppUpdateNotice notice, AppUpdateSheetServices services)
    : notice_(std::move(notice)), services_(std::move(services)) {}

AppUpdateSheetModel::~AppUpdateSheetModel() { close(); }

void AppUpdateSheetModel::apply(AppUpdateSheetState next) {
  // This is the single gate for state changes. After `close` nothing changes any more, and an
  // equal state does not wake the listener.
  if (closed_ || next == state_) return;
  state_ = std::move(next);
  // Called after the assignment, so a listener that reads `state` or `look` gets the new one.
  if (onChanged_) onChanged_();
}

bool AppUpdateSheetModel::start() {
  if (closed_ || state_.starting) return false;
  // A fresh state, not a copy, so the failure or up-to-date answer of an earlier run leaves the
  // sheet.
  AppUpdateSheetState next;
  next.starting = true;
  apply(std::move(next));
  // Listening begins before the run is created below, so that its first events are not missed. A
  // later run reuses a subscription that still listens, which keeps events from being applied
  // twice.
  if (!events_.isListening()) {
    events_ = services_.events().listen([weak = weak_.weakRef()](const AppSelfUpdateProgress& event) {
      if (auto* model = weak.get()) model->apply(appUpdateSheetAfterEvent(model->state_, event));
    });
  }
  // The weak reference and the task are parameters, not captures: parameters are moved into the
  // coroutine's frame, while captures would stay in the lambda object, which is gone once `start`
  // returns.
  auto run = [](WeakRef<AppUpdateSheetModel> weak, Task<void> install) -> Task<void> {
    try {
      co_await std::move(install);
    } catch (...) {
      logFailure("app update sheet", "the update run failed", std::current_exception());
      // The model may have been destroyed while the run went on; then the failure is only logged.
      if (auto* model = weak.get()) model->runFailed();
    }
  };
  spawn(run(weak_.weakRef(), services_.checkAndInstall(notice_.releaseUrl, notice_.buildNumber)), "app update run");
  return true;
}

// Carries no message, so the sheet shows the general failure text.
void AppUpdateSheetModel::runFailed() {
  AppUpdateSheetState next;
  next.failed = true;
  apply(std::move(next));
}

void AppUpdateSheetModel::cancel() {
  // The sheet goes idle before the service is asked, so the press takes effect even when that call
  // throws.
  AppUpdateSheetState next = state_;
  next.starting = false;
  next.progress.reset();
  apply(std::move(next));
  try {
    services_.cancel();
  } catch (...) {
    // The run reports its own end; a cancel that failed changes nothing here.
    logFailure("app update sheet", "cancelling the update", std::current_exception());
  }
}

void AppUpdateSheetModel::later() {
  // Takes the future as a parameter for the same lifetime reason as the run in `start`.
  auto write = [](Future<void> written) -> Task<void> { co_await std::move(written); };
  spawn(write(services_.dismiss()), "app update dismissal");
}

void AppUpdateSheetModel::close() {
  // Raised before the subscription ends, so `apply` already turns away whatever still arrives. The
  // destructor comes through here again, which repeats the same two steps.
  closed_ = true;
  events_.cancel();
}

}  // namespace vessa
