/*
 * Turns the local release rows and the build the user put off into the one update notice the app
 * shows, or into none. Data runs one way: the table's watch and the dismissed-build preference
 * feed `build`, which picks a candidate row and leaves the verdict to `decideAppUpdate`.
 * Dismissing changes no state here; it writes the preference, and the notice follows from the next
 * `build`.
 */
#include "state/host_setup/app_update_notice.h"

#include <utility>

#include "core/base/log.h"
#include "core/text/utf16.h"
#include "database/app_database.h"
#include "state/app_core/core_providers.h"
#include "state/settings/device_preferences.h"

namespace vessa {
namespace {

constexpr char kPlatform[] = "linux";
constexpr char kChannel[] = "production";

// Every release row, again on every change of the table; restarts with a
// reopened database.
const StreamProvider<std::vector<AppReleaseRow>> appReleaseRowsProvider(
    "appReleaseRows", [](Ref ref) { return ref.watch(databaseProvider)->watchAppReleases(); });

}  // namespace

std::optional<AppUpdateRelease> appUpdateCandidate(const std::vector<AppReleaseRow>& rows) {
  // Points into `rows`; the fields are copied out before the function returns.
  const AppReleaseRow* kept = nullptr;
  for (const auto& row : rows) {
    if (row.platform != kPlatform || row.channel != kChannel) continue;
    // The order is that of the text, not of time: "9" beats "10". It holds as a time order only
    // while the rows share one fixed-width format. The strict comparison leaves the earlier row in
    // place on a tie.
    if (kept == nullptr || toUtf16(row.updatedAt) > toUtf16(kept->updatedAt)) kept = &row;
  }
  if (kept == nullptr) return std::nullopt;
  return AppUpdateRelease{kept->channel,          kept->buildNumber,  kept->minSupportedBuild,
                          kept->version,          kept->releaseNotes, kept->releaseUrl};
}

std::optional<AppUpdateNotice> AppUpdateNoticeNotifier::build() {
  const AsyncValue<std::vector<AppReleaseRow>> rows = ref().watch(appReleaseRowsProvider);
  // An error event keeps the last rows delivered, which go on deciding.
  if (rows.hasError()) logFailure("AppUpdate", "app_releases stream failed", rows.error());
  // Null means that no rows were delivered yet. An empty table does go on, with no candidate.
  const auto* loaded = rows.valueOrNull();
  if (loaded == nullptr) return std::nullopt;
  const std::int64_t dismissed =
      ref().watch(devicePreferencesProvider.select([](const auto& prefs) { return prefs->updateDismissedBuild; }));
  const AppUpdateOutcome outcome = decideAppUpdate(dismissed, appUpdateCandidate(*loaded));
  if (!outcome.release || outcome.decision == AppUpdateDecision::hidden) return std::nullopt;
  const AppUpdateRelease& release = *outcome.release;
  return AppUpdateNotice{release.version,    release.buildNumber, release.releaseNotes,
                         release.releaseUrl, release.channel,     outcome.decision == AppUpdateDecision::unsupported};
}

Future<void> AppUpdateNoticeNotifier::dismiss() {
  const std::optional<AppUpdateNotice>& notice = state();
  // A required update cannot be put off.
  if (!notice || notice->required) return Future<void>::fromValue();
  return ref().read(devicePreferencesProvider.notifier())->setUpdateDismissedBuild(notice->buildNumber);
}

const NotifierProvider<AppUpdateNoticeNotifier> appUpdateNoticeProvider("appUpdateNotice");

}  // namespace vessa
