#pragma once

// The update sheet without GTK: what a run's events do to the sheet, what it
// shows for each state, and the sheet's own run of the self-update. The view
// only draws `AppUpdateSheetLook` and forwards presses.

#include <cstdint>
#include <functional>
#include <optional>
#include <string>

#include "core/async/future.h"
#include "core/async/stream.h"
#include "core/async/task.h"
#include "core/memory/weak_ref.h"
#include "core/providers/provider_container.h"
#include "domain/host_setup/app_self_update_progress.h"
#include "state/host_setup/app_update_notice.h"

namespace vessa {

class AppLocalizations;

// Reset whenever the sheet opens.
struct AppUpdateSheetState {
  // A run was started and has not ended.
  bool starting = false;
  // The run's last progress event.
  std::optional<AppSelfUpdateProgress> progress;
  bool failed = false;
  std::optional<std::string> errorMessage;
  bool upToDate = false;

  bool operator==(const AppUpdateSheetState&) const = default;
};

// The event's stage, else `checking` while a run starts, else none: idle.
std::optional<AppSelfUpdateStage> appUpdateVisibleStage(const AppUpdateSheetState& state);
// The state after one event of the run.
AppUpdateSheetState appUpdateSheetAfterEvent(const AppUpdateSheetState& state, const AppSelfUpdateProgress& event);

// "512 B", "1024 KB" (to the nearest whole KB), "1.0 MB" from 1,048,576 bytes.
std::string appUpdateSizeText(std::int64_t bytes);

struct AppUpdateProgressSection {
  std::string text;
  // 0 to 1; none draws the bar indeterminate.
  std::optional<double> fraction;

  bool operator==(const AppUpdateProgressSection&) const = default;
};
// The status line and bar for a visible stage and the event it came from.
AppUpdateProgressSection appUpdateProgressSection(AppSelfUpdateStage stage,
                                                  const std::optional<AppSelfUpdateProgress>& progress,
                                                  const AppLocalizations& texts);

// "1.11.25 (264) → " and the offered version and build.
std::string appUpdateVersionLine(const AppUpdateNotice& notice);

enum class AppUpdateSheetBottom { idle, busy, upToDate };

// Everything the sheet shows, top to bottom.
struct AppUpdateSheetLook {
  std::string title;
  std::string versionLine;
  // Required notices only.
  std::optional<std::string> unsupportedLine;
  // The trimmed notes; none when only blanks.
  std::optional<std::string> notes;
  AppUpdateSheetBottom bottom = AppUpdateSheetBottom::idle;
  // upToDate: the text and the button that closes the sheet.
  std::optional<std::string> upToDateText;
  std::optional<std::string> closeLabel;
  // idle: the failure, "Later" unless required, and "Update".
  std::optional<std::string> failure;
  std::optional<std::string> laterLabel;
  std::optional<std::string> updateLabel;
  // busy: the progress section, and "Cancel" while the run can still stop.
  std::optional<AppUpdateProgressSection> progress;
  std::optional<std::string> cancelLabel;

  bool operator==(const AppUpdateSheetLook&) const = default;
};
AppUpdateSheetLook appUpdateSheetLook(const AppUpdateNotice& notice, const AppUpdateSheetState& state,
                                      const AppLocalizations& texts);

// What the sheet runs. `live` is the process's self-update facade and the
// notice's dismissal; tests hand in their own run. The run is given the
// notice's build too, so that it refuses a build that is not newer.
struct AppUpdateSheetServices {
  std::function<Task<void>(std::string releaseUrl, std::int64_t noticeBuild)> checkAndInstall;
  std::function<void()> cancel;
  std::function<Stream<AppSelfUpdateProgress>()> events;
  std::function<Future<void>()> dismiss;

  static AppUpdateSheetServices live(ProviderContainer& container);
};

// One opening of the sheet. Closing it (or destroying it) stops listening;
// a run it started goes on and restarts the app when it succeeds.
class AppUpdateSheetModel {
 public:
  AppUpdateSheetModel(AppUpdateNotice notice, AppUpdateSheetServices services);
  ~AppUpdateSheetModel();
  AppUpdateSheetModel(const AppUpdateSheetModel&) = delete;
  AppUpdateSheetModel& operator=(const AppUpdateSheetModel&) = delete;

  const AppUpdateNotice& notice() const { return notice_; }
  const AppUpdateSheetState& state() const { return state_; }
  AppUpdateSheetLook look(const AppLocalizations& texts) const { return appUpdateSheetLook(notice_, state_, texts); }

  // The update button; false, doing nothing, while a run is starting.
  bool start();
  // Idle at once; the run then fails with its cancelled message.
  void cancel();
  // The later button: the notice is put off without waiting for the write.
  void later();
  void close();
  bool closed() const { return closed_; }

  // Heard after every change of the state.
  void setOnChanged(std::function<void()> onChanged) { onChanged_ = std::move(onChanged); }

 private:
  void apply(AppUpdateSheetState next);
  void runFailed();

  AppUpdateNotice notice_;
  AppUpdateSheetServices services_;
  AppUpdateSheetState state_;
  bool closed_ = false;
  StreamSubscription events_;
  std::function<void()> onChanged_;
  WeakRefFactory<AppUpdateSheetModel> weak_{this};
};

}  // namespace vessa
