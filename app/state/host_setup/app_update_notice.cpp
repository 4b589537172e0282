#include "state/host_setup/app_update_notice.h"

namespace vessa {

const Provider<const std::optional<AppUpdateNotice>> appUpdateNoticeProvider(
    "appUpdateNotice", [](Ref) { return std::make_shared<const std::optional<AppUpdateNotice>>(); });

}  // namespace vessa
