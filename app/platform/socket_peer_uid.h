#pragma once

// Who is at the other end of a TCP connection made on this computer's
// 127.0.0.1: a loopback port is open to every local user, so a service that
// trusts the connecting user must ask the kernel who owns the peer socket.

#include <optional>
#include <string_view>

namespace vessa {

// The uid owning the socket at the other end of `connectedFd`, asked of the
// kernel's socket diagnostics and else read from /proc/net/tcp and tcp6.
// Nothing when either end is not 127.0.0.1 or no owner is found (the peer
// already gone, both sources closed to this process): callers refuse then.
// One local query that never waits, so it may run on the main loop.
std::optional<unsigned> loopbackPeerUid(int connectedFd);

// The uid column of the line of a /proc/net/tcp or /proc/net/tcp6 `table`
// whose socket is 127.0.0.1:`localPort` (IPv4-mapped in tcp6) connected to
// 127.0.0.1:`remotePort`.
std::optional<unsigned> uidFromProcNetTcp(std::string_view table, int localPort, int remotePort);

}  // namespace vessa
