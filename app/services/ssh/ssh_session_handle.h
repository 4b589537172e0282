#pragma once

#include <memory>

#include "core/async/task.h"
#include "services/ssh/ssh_handle.h"

namespace vessa {

struct SshLogin;

// Concurrent exec channels of `run`, `runWithInput` and `ping` on one handle;
// further callers wait for a free one. sshd frees a finished session only
// after our close reached it, so a burst of finishing runs and the queued
// runs that follow them briefly count twice: half of sshd's default of 10.
inline constexpr int kSshExecLimit = 5;

// Connects, checks the host key and logs in on the session's own thread; the
// handle then runs every channel there. Only requests in flight (connect,
// channel opens, run, writes being flushed) count as work off the loop;
// stream data and the end of the link arrive unannounced.
Task<std::shared_ptr<SshSessionHandle>> openSshSession(SshLogin login);

}  // namespace vessa
