#pragma once

// A newer build of the app that the user may install.

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "core/async/future.h"
#include "core/providers/providers.h"
#include "database/tables/app_releases.h"
#include "domain/host_setup/app_update_decision.h"

namespace vessa {

struct AppUpdateNotice {
  std::string version;
  std::int64_t buildNumber = 0;
  std::optional<std::string> releaseNotes;
  std::string releaseUrl;
  std::string channel;
  // The running build is below the oldest supported one: no "Later".
  bool required = false;

  bool operator==(const AppUpdateNotice&) const = default;
};

// The release the update decision is made on: among the Linux production
// rows, the one changed last (updatedAt as text); on a tie the first seen.
std::optional<AppUpdateRelease> appUpdateCandidate(const std::vector<AppReleaseRow>& rows);

// Follows the local release catalogue and the dismissed build; none until
// the catalogue offers this app an update or requires one.
class AppUpdateNoticeNotifier : public Notifier<std::optional<AppUpdateNotice>> {
 public:
  std::optional<AppUpdateNotice> build() override;
  // Puts off the notice's build. Completes once the preference is written;
  // the notice goes when the preference comes back through its watch. A
  // required notice, or none, writes nothing.
  Future<void> dismiss();
};
extern const NotifierProvider<AppUpdateNoticeNotifier> appUpdateNoticeProvider;

}  // namespace vessa
