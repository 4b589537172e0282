#include "domain/hosts/account_host.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

namespace vessa {
namespace {

const Instant now = Instant::fromSecondsSinceEpoch(1767225600, true);

Instant secondsAgo(int seconds) { return now - std::chrono::seconds(seconds); }

// The studio machine as it appears after a reinstall: same name, user, port.
AccountHost studio(std::string id, bool online, std::vector<std::string> lanAddresses) {
  return AccountHost{
      .installationId = std::move(id),
      .displayName = "studio",
      .sshUsername = "ana",
      .sshPort = 22,
      .lanAddresses = std::move(lanAddresses),
      .canHost = true,
      .presenceOnline = online,
  };
}

template <class Change>
AccountHost with(AccountHost host, Change change) {
  change(host);
  return host;
}

std::vector<std::string> idsOf(const std::vector<AccountHost>& hosts) {
  std::vector<std::string> ids;
  for (const auto& host : hosts) ids.push_back(host.installationId);
  return ids;
}

TEST(AccountHostOnline, presence_decides_and_without_it_a_machine_seen_within_600_seconds_is_online) {
  struct Case {
    const char* name;
    std::optional<bool> presence;
    std::optional<Instant> lastSeen;
    bool online;
  };
  const std::vector<Case> cases = {
      {"presence online, seen long ago", true, secondsAgo(86400), true},
      {"presence offline, seen just now", false, now, false},
      {"no presence, seen 599 s ago", std::nullopt, secondsAgo(599), true},
      {"no presence, seen 600 s ago", std::nullopt, secondsAgo(600), false},
      {"no presence, never seen", std::nullopt, std::nullopt, false},
  };
  for (const auto& c : cases) {
    AccountHost host{.installationId = "m", .presenceOnline = c.presence, .lastSeen = c.lastSeen};
    EXPECT_EQ(host.online(now), c.online) << c.name;
  }
}

TEST(AccountHostDetails, a_capable_machine_without_its_ssh_login_is_awaited) {
  auto ready = studio("m", true, {});
  EXPECT_FALSE(ready.connectionDetailsAwaited());
  EXPECT_TRUE(with(ready, [](auto& h) { h.sshUsername.clear(); }).connectionDetailsAwaited());
  EXPECT_TRUE(with(ready, [](auto& h) { h.sshPort.reset(); }).connectionDetailsAwaited());
  EXPECT_FALSE(with(ready, [](auto& h) {
                 h.canHost = false;
                 h.sshUsername.clear();
               }).connectionDetailsAwaited())
      << "a machine that cannot host waits for nothing";
}

TEST(DeduplicateOfflineAccountHosts, drops_only_offline_machines_an_online_reinstall_replaced_in_any_order) {
  const std::string lan = "192.168.1.20";
  struct Case {
    const char* name;
    std::vector<AccountHost> input;
    std::vector<std::string> kept;
  };
  const std::vector<Case> cases = {
      {"online and offline sharing a LAN address",
       {studio("new", true, {"10.0.0.7", lan}), studio("old", false, {lan})},
       {"new"}},
      {"both offline", {studio("new", false, {lan}), studio("old", false, {lan})}, {"new", "old"}},
      {"no LAN address in common",
       {studio("new", true, {lan}), studio("old", false, {"192.168.1.21"})},
       {"new", "old"}},
      {"no LAN addresses at all", {studio("new", true, {}), studio("old", false, {})}, {"new", "old"}},
      {"another display name",
       {studio("new", true, {lan}), with(studio("old", false, {lan}), [](auto& h) { h.displayName = "attic"; })},
       {"new", "old"}},
      {"another SSH user",
       {studio("new", true, {lan}), with(studio("old", false, {lan}), [](auto& h) { h.sshUsername = "bo"; })},
       {"new", "old"}},
      {"another SSH port",
       {studio("new", true, {lan}), with(studio("old", false, {lan}), [](auto& h) { h.sshPort = 2222; })},
       {"new", "old"}},
      {"the same installation listed twice", {studio("same", true, {lan}), studio("same", false, {lan})},
       {"same", "same"}},
      {"an offline machine that cannot host is never dropped",
       {studio("new", true, {lan}), with(studio("old", false, {lan}), [](auto& h) { h.canHost = false; })},
       {"new", "old"}},
      {"an online machine that cannot host drops nothing",
       {with(studio("new", true, {lan}), [](auto& h) { h.canHost = false; }), studio("old", false, {lan})},
       {"new", "old"}},
      {"online by last seen replaces offline by last seen",
       {with(studio("new", true, {lan}),
             [](auto& h) {
               h.presenceOnline.reset();
               h.lastSeen = secondsAgo(30);
             }),
        with(studio("old", true, {lan}),
             [](auto& h) {
               h.presenceOnline.reset();
               h.lastSeen = secondsAgo(3600);
             })},
       {"new"}},
      {"unrelated machines keep their places",
       {studio("old", false, {lan}), with(studio("nas", false, {lan}), [](auto& h) { h.displayName = "nas"; }),
        studio("new", true, {lan})},
       {"nas", "new"}},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(idsOf(deduplicateOfflineAccountHosts(c.input, now)), c.kept) << c.name;

    auto reversedInput = c.input;
    std::reverse(reversedInput.begin(), reversedInput.end());
    auto reversedKept = c.kept;
    std::reverse(reversedKept.begin(), reversedKept.end());
    EXPECT_EQ(idsOf(deduplicateOfflineAccountHosts(reversedInput, now)), reversedKept) << c.name << ", reversed";
  }
}

}  // namespace
}  // namespace vessa
