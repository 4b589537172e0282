/*
 * Covers the listener that runs for a signed-in user and the two functions that decide from device
 * rows who may use it. The fixture test follows one computer through signing in, changing
 * addresses, signing out and signing in as someone else, and compares the published snapshot with
 * what the kernel accepts on the port. Its steps build on each other and cannot be reordered. The
 * plain tests below it need no running host: they pass rows and routes in and compare the result.
 */
#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <optional>
#include <string>

#include "database/devices/device_queries.h"
#include "state/reachable/reachable_listener_provider.h"
#include "../routes/route_presence_host_fixture.h"

namespace vessa {
namespace {

using test::RoutePresenceHostTest;

// Whether a TCP connection to 127.0.0.1 at that port is accepted by the
// kernel; the listener's own loop need not run for that.
bool acceptsOnLoopback(int port) {
  const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  // Port and address both go into the structure in network byte order; without the conversion the
  // connection would aim at another port on little-endian machines.
  address.sin_port = htons(static_cast<std::uint16_t>(port));
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  const bool connected = ::connect(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address) == 0;
  ::close(fd);
  return connected;
}

using ReachableListenerProviderTest = RoutePresenceHostTest;

TEST_F(ReachableListenerProviderTest, runs_per_signed_in_user_and_lets_in_the_account_devices) {
  auto& a = startHost("a", {"3fff::1", "3fff::2"});
  auto& b = startHost("b", {});
  EXPECT_FALSE(snapshotOf(a).has_value()) << "nobody is signed in";
  pairUp(*a.computer, *b.computer);
  ASSERT_TRUE(runUntil([&] { return snapshotOf(a).has_value(); }));
  // A copy, because the later steps compare the port and epoch of this first listener with newer
  // snapshots.
  const auto first = *snapshotOf(a);
  EXPECT_EQ(first.guas, guasOf({"3fff::1", "3fff::2"}));
  EXPECT_TRUE(acceptsOnLoopback(first.port));

  const auto listener = a.computer->container->read(reachableListenerProvider)->host();
  ASSERT_NE(listener, nullptr);
  const std::string idB = installationId(*b.computer);
  ASSERT_TRUE(runUntil([&] { return listener->isAuthorizedInstallation(idB); }))
      << "the other device of the account is let in once the device list has it";
  // Asked after the other device was let in, so the refusal comes from a device list that is
  // already loaded and not from one still empty.
  EXPECT_FALSE(listener->isAuthorizedInstallation("not-a-device"));

  // A change of address replaces the announced addresses but must not restart the listener, which
  // would change the epoch checked below.
  moveTo(a, {"3fff::3"});
  ASSERT_TRUE(runUntil([&] { return snapshotOf(a)->guas == guasOf({"3fff::3"}); }));
  EXPECT_EQ(snapshotOf(a)->port, first.port) << "new addresses, same listener";
  EXPECT_EQ(snapshotOf(a)->listenerEpoch, first.listenerEpoch);

  run(a.computer->real->signOut(SignOutScope::local));
  ASSERT_TRUE(runUntil([&] { return !snapshotOf(a).has_value(); }));
  EXPECT_FALSE(acceptsOnLoopback(first.port)) << "signing out stops the listener";

  signIn(*a.computer, "other@example.com");
  ASSERT_TRUE(runUntil([&] { return snapshotOf(a).has_value(); }));
  EXPECT_NE(snapshotOf(a)->listenerEpoch, first.listenerEpoch) << "another user gets a listener of its own";
  // The host is read from the provider again, since `listener` above belongs to the first user's
  // session.
  EXPECT_FALSE(a.computer->container->read(reachableListenerProvider)->host()->isAuthorizedInstallation(idB))
      << "devices of the first account are not let in";
}

// Three of the rejected rows fail for one reason each: "revoked" and "other-user" carry usable
// keys, and "keyless" is live and of the right user. "blank" shows that trimming comes before the
// emptiness test, as its key is spaces and a line break. The kept key loses its outer whitespace
// but not the spaces inside.
TEST(AuthorizedListenerInstallationsTest, takes_the_trimmed_keys_of_the_users_live_devices) {
  auto row = [](std::string user, std::string id, std::optional<std::string> key, bool revoked) {
    const Instant at = Instant::fromSecondsSinceEpoch(1'800'000'000, true);
    return AccountDeviceRow{.userId = std::move(user),
                            .installationId = std::move(id),
                            .publicKey = std::move(key),
                            .revokedAt = revoked ? std::optional<Instant>(at) : std::nullopt,
                            .createdAt = at,
                            .updatedAt = at};
  };
  const std::vector<AccountDeviceRow> rows = {
      row("u1", "kept", std::string("  ssh-ed25519 AAAA kept\n"), false),
      row("u1", "revoked", std::string("ssh-ed25519 BBBB"), true),
      row("u1", "blank", std::string("  \n"), false),
      row("u1", "keyless", std::nullopt, false),
      row("u2", "other-user", std::string("ssh-ed25519 CCCC"), false),
  };
  EXPECT_EQ(authorizedListenerInstallations(rows, "u1"),
            (std::map<std::string, std::string>{{"kept", "ssh-ed25519 AAAA kept"}}));
}


// Two refusals are told apart. `RELAY_TARGET_UNAUTHORIZED` covers a relay not offered and a device
// that is unknown, revoked, not hosting or of another user; `RELAY_NO_DIRECT_ROUTE` is for a
// permitted device without an address to dial.
TEST(RelayHopRouteTest, only_a_live_hosting_device_of_the_user_present_in_the_presence_is_a_target) {
  const Instant at = Instant::fromSecondsSinceEpoch(1'800'000'000, true);
  auto row = [&](std::string user, std::string id, bool canHost, bool revoked, std::optional<std::int64_t> port) {
    return AccountDeviceRow{.userId = std::move(user),
                            .installationId = std::move(id),
                            .canHost = canHost,
                            .sshPort = port,
                            .revokedAt = revoked ? std::optional<Instant>(at) : std::nullopt,
                            .createdAt = at,
                            .updatedAt = at};
  };
  const std::vector<AccountDeviceRow> rows = {
      row("u1", "host", true, false, 2222),    row("u1", "default-port", true, false, std::nullopt),
      row("u1", "phone", false, false, 22),    row("u1", "revoked", true, true, 22),
      row("u2", "other-user", true, false, 22), row("u1", "absent", true, false, 22),
      row("u1", "silent", true, false, 22),
  };
  DeviceRoutes routes;
  routes.isLive = true;
  // "phone", "revoked" and "other-user" get addresses too, so their refusal can only come from
  // their rows. "absent" is left out on purpose.
  for (const char* id : {"host", "default-port", "phone", "revoked", "other-user"}) {
    routes.lanIps[id] = {"10.0.0.5", "fd00::5"};
  }
  // Present with an empty list, unlike "absent", which has no entry at all; both must end in the
  // same refusal.
  routes.lanIps["silent"] = {};
  struct Case {
    std::string target;
    bool offered;
    std::optional<std::string> refusal;
    std::vector<std::string> addresses;
    int port;
  };
  // A missing port falls back to 22. A refused route also carries 22 and no addresses, even for
  // "host", whose row says 2222, so the port means something only when there is no refusal.
  const std::vector<Case> cases = {
      {"host", true, std::nullopt, {"10.0.0.5", "fd00::5"}, 2222},
      {"default-port", true, std::nullopt, {"10.0.0.5", "fd00::5"}, 22},
      {"host", false, "RELAY_TARGET_UNAUTHORIZED", {}, 22},
      {"phone", true, "RELAY_TARGET_UNAUTHORIZED", {}, 22},
      {"revoked", true, "RELAY_TARGET_UNAUTHORIZED", {}, 22},
      {"other-user", true, "RELAY_TARGET_UNAUTHORIZED", {}, 22},
      {"unknown", true, "RELAY_TARGET_UNAUTHORIZED", {}, 22},
      {"absent", true, "RELAY_NO_DIRECT_ROUTE", {}, 22},
      {"silent", true, "RELAY_NO_DIRECT_ROUTE", {}, 22},
  };
  for (const auto& c : cases) {
    const auto route = relayHopRouteFor(c.target, rows, "u1", routes, c.offered);
    // "host" appears twice in the table, and the suffix tells its two cases apart in a failure
    // message.
    EXPECT_EQ(route.refusal, c.refusal) << c.target << (c.offered ? "" : " (no relay offered)");
    EXPECT_EQ(route.addresses, c.addresses) << c.target;
    EXPECT_EQ(route.port, c.port) << c.target;
  }
}

}  // namespace
}  // namespace vessa
