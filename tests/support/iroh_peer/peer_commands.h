#pragma once

// The peer program's commands; each completes with the process's exit code
// and reports what happens as lines on stdout.

#include <cstddef>
#include <string>

#include "core/async/task.h"
#include "support/iroh_peer/peer_steps.h"

namespace vessa::peer {

// Echoes every stream and datagram of every connection it accepts until
// stdin closes; with pauseReads it takes each stream's first chunk and
// grants no more. With leaveAtInputEnd the end of stdin ends the program at
// once, leaving the endpoint to the library's own close at exit.
Task<int> serve(Transport transport, int port, bool pauseReads, bool leaveAtInputEnd = false);

// Connects, then reports the connection's events until stdin closes or
// they end.
Task<int> dial(Transport transport, std::string ticket, int timeoutMs);
// Writes `mebibytes` of pattern bytes on one stream while reading their
// echo; 0 when both digests agree.
Task<int> echo(Transport transport, std::string ticket, std::size_t mebibytes, int timeoutMs);
// Numbered datagrams and their echoes, each send's status; with ping, one
// at a time and the round trips' percentiles instead.
Task<int> datagrams(Transport transport, std::string ticket, int count, std::size_t size, bool ping, int timeoutMs);
// Writes until a write goes unanswered for 2 s and reports the bytes the
// transport took, with this process's resident memory before and after.
Task<int> stall(Transport transport, std::string ticket, std::size_t mebibytes, int timeoutMs);

}  // namespace vessa::peer
