#include "services/host_setup/release_agent_watchdog.h"

namespace vessa {

void startReleaseAgentWatchdog() {}

}  // namespace vessa
