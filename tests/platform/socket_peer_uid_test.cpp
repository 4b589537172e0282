/*
 * Tests finding the user who owns the other end of a loopback TCP connection. The first test feeds
 * uidFromProcNetTcp fixed tables in the layout of /proc/net/tcp, so owners and ports are known.
 * The others call loopbackPeerUid on real sockets: an accepted connection, a Unix socket and a
 * listening socket. An empty optional is the answer whenever no owner can be named.
 */
#include "platform/socket_peer_uid.h"

#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <optional>
#include <string>

namespace vessa {
namespace {

// Lines as a little-endian machine prints them: 127.0.0.1 is 0100007F, the
// ports in hex (BAC9 is 47817, D431 is 54321).
constexpr const char* kTcpTable =
    "  sl  local_address rem_address   st tx_queue rx_queue tr tm->when retrnsmt   uid  timeout inode\n"
    "   0: 0100007F:BAC9 00000000:0000 0A 00000000:00000000 00:00000000 00000000  1000        0 100 1\n"
    "   1: 0100007F:BAC9 0100007F:D431 01 00000000:00000000 00:00000000 00000000  1000        0 101 1\n"
    "   2: 0100007F:D431 0100007F:BAC9 01 00000000:00000000 00:00000000 00000000 65534        0 102 1\n"
    "   3: 0A00000A:D432 0100007F:BAC9 01 00000000:00000000 00:00000000 00000000    33        0 103 1\n";
constexpr const char* kTcp6Table =
    "  sl  local_address                         remote_address                        st tx_queue rx_queue tr "
    "tm->when retrnsmt   uid  timeout inode\n"
    "   0: 0000000000000000FFFF00000100007F:D433 0000000000000000FFFF00000100007F:BAC9 01 00000000:00000000 "
    "00:00000000 00000000   107        0 104 1\n"
    "   1: 00000000000000000000000001000000:D434 00000000000000000000000001000000:BAC9 01 00000000:00000000 "
    "00:00000000 00000000   108        0 105 1\n";

TEST(SocketPeerUid, finds_the_owner_of_the_socket_at_the_far_end_of_a_loopback_connection_in_the_tables) {
  struct Case {
    const char* name;
    const char* table;
    int localPort;
    int remotePort;
    std::optional<unsigned> expected;
  };
  const Case cases[] = {
      {"the connecting socket, not the accepted one", kTcpTable, 54321, 47817, 65534u},
      {"the accepted socket by its own ends", kTcpTable, 47817, 54321, 1000u},
      {"a peer on another address", kTcpTable, 54322, 47817, std::nullopt},
      {"no such connection", kTcpTable, 40000, 47817, std::nullopt},
      {"an IPv6 socket on 127.0.0.1", kTcp6Table, 54323, 47817, 107u},
      {"an IPv6 socket on ::1", kTcp6Table, 54324, 47817, std::nullopt},
      {"only a heading", "  sl  local_address rem_address   st\n", 54321, 47817, std::nullopt},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(uidFromProcNetTcp(c.table, c.localPort, c.remotePort), c.expected) << c.name;
  }
}

class LoopbackPair {
 public:
  // Port 0 lets the kernel choose a port, which getsockname then reads back for the connect. The
  // connection completes in the listener's backlog, so one thread can connect first and accept
  // afterwards.
  LoopbackPair() {
    listener_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof(address);
    ::bind(listener_, reinterpret_cast<sockaddr*>(&address), sizeof(address));
    ::listen(listener_, 1);
    ::getsockname(listener_, reinterpret_cast<sockaddr*>(&address), &length);
    connecting_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    ::connect(connecting_, reinterpret_cast<sockaddr*>(&address), sizeof(address));
    accepted_ = ::accept4(listener_, nullptr, nullptr, SOCK_CLOEXEC);
  }
  ~LoopbackPair() {
    // A socket that was never opened is still -1 and is skipped.
    for (int fd : {accepted_, connecting_, listener_}) {
      if (fd >= 0) ::close(fd);
    }
  }
  int accepted() const { return accepted_; }
  int listening() const { return listener_; }

 private:
  int listener_ = -1;
  int connecting_ = -1;
  int accepted_ = -1;
};

TEST(SocketPeerUid, the_kernel_names_this_user_for_its_own_loopback_connection) {
  LoopbackPair pair;
  ASSERT_GE(pair.accepted(), 0);
  // The accepted end is passed in, so the owner found is that of the connecting end. This process
  // opened it, under its effective user id.
  EXPECT_EQ(loopbackPeerUid(pair.accepted()), ::geteuid());
}

TEST(SocketPeerUid, no_owner_is_named_for_what_is_not_a_live_loopback_tcp_connection) {
  int unixPair[2];
  // A connected pair, so it is refused for not being TCP and not for lacking a peer.
  ASSERT_EQ(::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, unixPair), 0);
  EXPECT_EQ(loopbackPeerUid(unixPair[0]), std::nullopt) << "a local socket";
  ::close(unixPair[0]);
  ::close(unixPair[1]);

  LoopbackPair pair;
  EXPECT_EQ(loopbackPeerUid(pair.listening()), std::nullopt) << "a listening socket has no peer";
}

}  // namespace
}  // namespace vessa
