#pragma once

namespace vessa {

// Keeps the release agent session of a development machine running. It acts
// only where a release checkout is found; finding one comes with the
// self-update work, so for now no checkout is found and it does nothing.
void startReleaseAgentWatchdog();

}  // namespace vessa
