#pragma once

#include <memory>
#include <string>

#include "core/async/task.h"
#include "services/local_host/local_process_io.h"
#include "services/ssh/ssh_handle.h"

namespace vessa {

// The channels a local handle hands out, each over a child it has started.
// Each belongs to its caller, who closes it; the handle keeps none of them.

// Raw standard output; standard error is read and dropped. `close` ends the
// child's input and sends it SIGTERM 2 s later (also when it already exited).
std::shared_ptr<ExecStream> makeLocalExecStream(PipedChild child);
// Standard output dropped, standard error kept for stderrText.
std::shared_ptr<UploadSink> makeLocalUploadSink(PipedChild child);
// `close` kills the child; the terminal ends with it.
std::shared_ptr<TerminalChannel> makeLocalPtyChannel(PtyChild child);
// A TCP connection from this computer, without a time limit of its own.
// Fails with PlatformError "socket_connect_failed".
Task<std::shared_ptr<ForwardChannel>> connectLocalForward(std::string host, int port);

}  // namespace vessa
