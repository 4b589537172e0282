#include "state/host_setup/host_setup_checks.h"

namespace vessa {

HostSetupChecks HostSetupChecksNotifier::build() { return {}; }

Task<void> HostSetupChecksNotifier::refreshAll() { co_return; }

}  // namespace vessa
