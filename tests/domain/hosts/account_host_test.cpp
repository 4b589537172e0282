/*
 * Exercises how account devices become connectable hosts: building them from a device row plus
 * optional sealed semantics, deciding whether they are online, hiding stale duplicates, ordering
 * them and wording their last-seen age. The larger tests are tables of inputs and expected results
 * run through one loop, with the case name or text streamed into a failure. The helpers studio,
 * with and deviceRow give a baseline, so a case states just what makes it differ. The clock is a
 * fixed instant handed to the code under test, and ages are counted back from it, so results do
 * not depend on the real time.
 */
#include "domain/hosts/account_host.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "domain/devices/account_device_record.h"
#include "domain/devices/device_semantics.h"

namespace vessa {
namespace {

const Instant now = Instant::fromSecondsSinceEpoch(1767225600, true);

// A negative argument gives an instant after now: secondsAgo(-30) lies 30 seconds in the future,
// which the last-seen cases use.
Instant secondsAgo(int seconds) { return now - std::chrono::seconds(seconds); }

// The studio machine as it appears after a reinstall: same name, user, port.
AccountHost studio(std::string id, bool online, std::vector<std::string> lanIps) {
  // Two hosts built here differ just in id, online state and LAN addresses, so they look like one
  // machine until a case changes more. Designated initialisers have to follow the order in which
  // the struct declares its fields, so keep this order when adding one.
  return AccountHost{
      .name = "studio",
      .sshUsername = "ana",
      .lanIps = std::move(lanIps),
      .sshPort = 22,
      .id = std::move(id),
      .canHost = true,
      .presenceOnline = online,
  };
}

// Takes the host by value and returns the changed copy, so a variation can be written inline
// inside a braced case table.
template <class Change>
AccountHost with(AccountHost host, Change change) {
  change(host);
  return host;
}

// Keeps order and repeats, so one comparison checks which hosts remain, how often and in what
// sequence.
std::vector<std::string> idsOf(const std::vector<AccountHost>& hosts) {
  std::vector<std::string> ids;
  for (const auto& host : hosts) ids.push_back(host.id);
  return ids;
}

// A presence value wins over the last-seen time in both directions; the time is consulted when
// presence is nullopt. The limit is exclusive: 599 s ago is online, 600 s ago is not.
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
    AccountHost host{.lastSeenAt = c.lastSeen, .id = "m", .presenceOnline = c.presence};
    EXPECT_EQ(host.online(now), c.online) << c.name;
  }
}

// An offline record goes away when an online one has the same name, SSH user and port, a different
// id and at least one LAN address in common, and both can host. The cases that expect both records
// back each break one of these conditions, so a failing name points at the condition that was
// lost.
TEST(DeduplicateOfflineAccountHosts, drops_only_offline_machines_an_online_reinstall_replaced_in_any_order) {
  const std::string lan = "192.168.1.20";
  struct Case {
    const char* name;
    std::vector<AccountHost> input;
    // Ids in input order, so a result with the right survivors in the wrong places also fails.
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
       {studio("new", true, {lan}), with(studio("old", false, {lan}), [](auto& h) { h.name = "attic"; })},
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
               // Without a presence value the 600-second window decides: 30 s counts as online
               // here, and the 3600 s of the other record as offline.
               h.presenceOnline.reset();
               h.lastSeenAt = secondsAgo(30);
             }),
        with(studio("old", true, {lan}),
             [](auto& h) {
               // The record was built with presence true, so without this reset it would be online
               // and would not be dropped.
               h.presenceOnline.reset();
               h.lastSeenAt = secondsAgo(3600);
             })},
       {"new"}},
      {"unrelated machines keep their places",
       {studio("old", false, {lan}), with(studio("nas", false, {lan}), [](auto& h) { h.name = "nas"; }),
        studio("new", true, {lan})},
       {"nas", "new"}},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(idsOf(deduplicateOfflineAccountHosts(c.input, now)), c.kept) << c.name;

    // The opposite order must leave the same survivors, also reversed: old, nas, new leaves nas,
    // new, and new, nas, old leaves new, nas. This catches a pass that finds the online twin only
    // when it comes earlier, or only when it comes later.
    auto reversedInput = c.input;
    std::reverse(reversedInput.begin(), reversedInput.end());
    auto reversedKept = c.kept;
    std::reverse(reversedKept.begin(), reversedKept.end());
    EXPECT_EQ(idsOf(deduplicateOfflineAccountHosts(reversedInput, now)), reversedKept) << c.name << ", reversed";
  }
}

// User and port are optional, so a case can tell a missing value from an empty user or port 0.
AccountDeviceRecord deviceRow(std::string platform, std::string name, bool canHost,
                              std::optional<std::string> sshUser, std::optional<std::int64_t> sshPort) {
  AccountDeviceRecord row;
  row.userId = "u1";
  row.installationId = "inst-1";
  row.platform = std::move(platform);
  row.name = std::move(name);
  row.canHost = canHost;
  row.sshUsername = std::move(sshUser);
  row.sshPort = sshPort;
  return row;
}

TEST(AccountHostFromDevice, names_and_ssh_details_come_from_sealed_semantics_then_the_row_then_a_placeholder) {
  const DeviceSemanticsState sealed{DeviceSemantics{"studio", DeviceSshSemantics{"ana", 2222}}};
  const DeviceSemanticsState sealedWithoutSsh{DeviceSemantics{"studio", std::nullopt}};
  // Has a port but no user, which shows that an SSH section alone is not enough to stop waiting.
  const DeviceSemanticsState sealedWithoutUser{DeviceSemantics{"studio", DeviceSshSemantics{"", 2222}}};
  // A state object that exists but holds no semantics, unlike the null pointer of the plain-row
  // cases. Both must lead back to the row.
  const DeviceSemanticsState unopened{};
  struct Case {
    const char* name;
    AccountDeviceRecord row;
    // Points at one of the locals above, or is null for a row without any state.
    const DeviceSemanticsState* state;
    std::string hostName;
    std::string sshUser;
    std::int64_t sshPort;
    bool waiting;
  };
  // Login details come from one source as a whole. Once semantics are open, the row's alice and 22
  // are ignored even where the sealed login is missing or incomplete. An incomplete row login is
  // discarded entirely, so an empty user with port 22 gives port 0, while a sealed login with an
  // empty user keeps its port 2222. The macos row shows that a host row without a name loses its
  // login too: x and 22 become an empty user, port 0 and waiting.
  const std::vector<Case> cases = {
      {"ios without a name", deviceRow("ios", "", false, std::nullopt, std::nullopt), nullptr, "iOS device", "", 0,
       false},
      {"each platform's placeholder", deviceRow("macos", "", true, "x", 22), nullptr, "macOS device", "", 0, true},
      {"unknown platform", deviceRow("plan9", "", false, std::nullopt, std::nullopt), nullptr, "Device", "", 0,
       false},
      {"plain row with login", deviceRow("linux", "box", true, "alice", 22), nullptr, "box", "alice", 22, false},
      {"port 0 waits for details", deviceRow("linux", "box", true, "alice", 0), nullptr, "box", "", 0, true},
      {"empty user waits for details", deviceRow("linux", "box", true, "", 22), nullptr, "box", "", 0, true},
      {"a device that cannot host never has ssh", deviceRow("android", "phone", false, "alice", 22), nullptr,
       "phone", "", 0, false},
      {"sealed name wins over the placeholder row", deviceRow("linux", "Linux device", true, std::nullopt, 22),
       &sealed, "studio", "ana", 2222, false},
      {"sealed without ssh waits", deviceRow("linux", "box", true, "alice", 22), &sealedWithoutSsh, "studio", "", 0,
       true},
      {"sealed login without a user waits", deviceRow("linux", "box", true, "alice", 22), &sealedWithoutUser,
       "studio", "", 2222, true},
      {"unopened envelope falls back to the row", deviceRow("linux", "box", true, "alice", 22), &unopened, "box",
       "alice", 22, false},
  };
  for (const auto& c : cases) {
    const auto host = AccountHost::fromDevice(c.row, {}, c.state, std::nullopt);
    EXPECT_EQ(host.name, c.hostName) << c.name;
    EXPECT_EQ(host.sshUsername, c.sshUser) << c.name;
    EXPECT_EQ(host.sshPort, c.sshPort) << c.name;
    EXPECT_EQ(host.waitingForConnectionDetails, c.waiting) << c.name;
  }
  // Checks the placeholder texts directly, including platforms that the table above does not reach
  // without a name. An empty platform gives the same generic text as an unknown one.
  for (auto [platform, placeholder] : std::vector<std::pair<std::string, std::string>>{
           {"macos", "macOS device"}, {"android", "Android device"}, {"windows", "Windows device"},
           {"linux", "Linux device"}, {"web", "Web device"}, {"", "Device"}}) {
    EXPECT_EQ(devicePlaceholderName(platform), placeholder);
  }
}

// The array case shows that valid JSON is not enough. Two things are then read from the kept
// object: the preboot host key, where empty text counts as none, and the FileVault unlock, which
// needs that key and remote_login true. With ab:cd and remote_login false the key is still
// reported but the unlock is refused.
TEST(AccountHostFromDevice, setup_state_is_kept_only_as_a_json_object) {
  auto row = deviceRow("macos", "mac", true, "ana", 22);
  struct Case {
    std::optional<std::string> stored;
    bool kept;
    std::optional<std::string> prebootKey;
    bool fileVaultUnlock;
  };
  const std::vector<Case> cases = {
      {std::nullopt, false, std::nullopt, false},
      {"not json", false, std::nullopt, false},
      {"[1,2]", false, std::nullopt, false},
      {R"({"remote_login":true,"ssh_host_key_md5":"ab:cd"})", true, "ab:cd", true},
      {R"({"remote_login":false,"ssh_host_key_md5":"ab:cd"})", true, "ab:cd", false},
      {R"({"remote_login":true,"ssh_host_key_md5":""})", true, std::nullopt, false},
  };
  for (const auto& c : cases) {
    // The row is shared by the cases, so each one overwrites the state left by the one before.
    row.setupState = c.stored;
    const auto host = AccountHost::fromDevice(row, {}, nullptr, std::nullopt);
    EXPECT_EQ(host.setupState.has_value(), c.kept) << c.stored.value_or("none");
    EXPECT_EQ(prebootSshHostKeyFor(host), c.prebootKey) << c.stored.value_or("none");
    EXPECT_EQ(supportsFileVaultSshUnlock(host), c.fileVaultUnlock) << c.stored.value_or("none");
  }
  // The state is the one that allowed the unlock on macos, so the platform alone decides here.
  row.platform = "linux";
  row.setupState = R"({"remote_login":true,"ssh_host_key_md5":"ab:cd"})";
  EXPECT_FALSE(supportsFileVaultSshUnlock(AccountHost::fromDevice(row, {}, nullptr, std::nullopt)));
}

TEST(AccountHostOrder, this_installation_first_then_latest_seen_and_never_seen_last) {
  const std::vector<AccountHost> hosts = {
      {.id = "never"},
      {.lastSeenAt = secondsAgo(9000), .id = "old"},
      {.id = "self"},
      {.lastSeenAt = secondsAgo(5), .id = "recent"},
  };
  // The device "self" has no last-seen time and still comes first, so the id match outranks the
  // time. Among the others, 5 s ago precedes 9000 s ago, and a missing time goes last.
  EXPECT_EQ(idsOf(sortedDevices(hosts, "self")), (std::vector<std::string>{"self", "recent", "old", "never"}));
  // Two never-seen devices compare equal, so only the first two places are fixed.
  const auto othersFirst = idsOf(sortedDevices(hosts, "old"));
  EXPECT_EQ(std::vector<std::string>(othersFirst.begin(), othersFirst.begin() + 2),
            (std::vector<std::string>{"old", "recent"}));
  EXPECT_EQ(hosts.front().id, "never");
  // An id shorter than four characters comes back whole instead of being cut past its end.
  EXPECT_EQ((AccountHost{.id = "ab"}).shortId(), "ab");
  EXPECT_EQ((AccountHost{.id = "abcdef"}).shortId(), "abcd");
}

// Ages are rounded down, and the unit changes exactly at 60, 3600 and 86400 seconds: 3599 s is 59
// full minutes, and nine days plus 5 s is still 9d. A time in the future reads as just now, not as
// a negative age.
TEST(AccountHostLastSeen, relative_texts_and_the_fourteen_day_window) {
  const std::vector<std::pair<std::optional<int>, std::string>> cases = {
      {std::nullopt, "never"}, {-30, "just now"}, {59, "just now"}, {60, "1m ago"}, {3599, "59m ago"},
      {3600, "1h ago"},        {86399, "23h ago"}, {86400, "1d ago"}, {86400 * 9 + 5, "9d ago"},
  };
  for (const auto& [seconds, text] : cases) {
    // Carries a missing age over as a missing time; treating it as zero would read "just now"
    // where "never" is expected.
    const auto lastSeen = seconds ? std::optional(secondsAgo(*seconds)) : std::nullopt;
    EXPECT_EQ(relativeLastSeen(lastSeen, now), text) << text;
  }
  // Unlike the 600-second online limit, this one is inclusive: exactly 14 days still counts, one
  // microsecond more does not.
  const auto fourteenDays = now - std::chrono::hours(24 * 14);
  EXPECT_TRUE(isDeviceRecentlySeen(fourteenDays, now));
  EXPECT_FALSE(isDeviceRecentlySeen(fourteenDays - std::chrono::microseconds(1), now));
  EXPECT_FALSE(isDeviceRecentlySeen(std::nullopt, now));
}

}  // namespace
}  // namespace vessa
