/*
 * Checks how account devices, saved hosts and host setup checks become display values, with one
 * fixed instant in place of the clock so that ages come out the same on every run. The helpers
 * build a signed-in input around given devices; a test then changes single fields of that input
 * and builds the model again, so two results differ only by the changed field. Status lines, host
 * cards, glyphs and setup summaries are checked by calling their own functions directly, mostly
 * from tables whose case name or id is printed on failure.
 */
#include "state/settings_pane/devices_detail_model.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "l10n/gen/app_localizations.h"
#include "support/english_texts.h"

namespace vessa {
namespace {

// Ages in the tests are written as offsets from this instant, but the checked_at texts of the host
// setup cases are absolute. They lie two hours before it, so moving this value changes their
// expected "2h ago".
const Instant kNow = Instant::fromSecondsSinceEpoch(1767225600, true);

// A device that cannot host gets an empty SSH user and port 0, so the SSH fields agree with
// canHost. An empty lastSeen means the device was never seen.
AccountHost device(std::string id, std::string name, std::optional<Instant> lastSeen, bool canHost = true) {
  AccountHost host;
  host.id = std::move(id);
  host.name = std::move(name);
  host.platform = "linux";
  host.lastSeenAt = lastSeen;
  host.canHost = canHost;
  host.sshUsername = canHost ? "ana" : "";
  host.sshPort = canHost ? 22 : 0;
  return host;
}

// The installation id given here decides which card counts as this device: a test makes a device
// its own by giving it the id "self-0001".
DevicesDetailInputs signedIn(std::vector<AccountHost> devices) {
  return {.signedIn = true, .installationId = "self-0001", .email = "ana@example.com",
          .devices = std::move(devices), .now = kNow};
}

// Returns a reference into the model's cards, so the model must be a named value that outlives it;
// a temporary would leave the reference dangling. A missing id throws, which fails the test at
// once instead of letting it read a wrong card.
const DeviceCardModel& cardOf(const DevicesDetailModel& model, const std::string& id) {
  for (const auto& card : model.cards) {
    if (card.device.id == id) return card;
  }
  throw std::runtime_error("no card for " + id);
}

// Pins the limit from both sides: at exactly 336 hours the card keeps opacity 1.0, and one second
// later it drops to 0.55. A device never seen counts as past the limit, except this device, which
// stays at full opacity even without a time.
TEST(DevicesDetailModel, a_device_is_dimmed_once_it_was_last_seen_more_than_fourteen_days_ago) {
  const auto fourteenDays = hours(24 * 14);
  struct Case {
    const char* name;
    std::string id;
    std::optional<Instant> lastSeen;
    double opacity;
  };
  const std::vector<Case> cases = {
      {"seen 14 days ago to the second", "edge-0001", kNow - fourteenDays, 1.0},
      {"one second more", "past-0001", kNow - fourteenDays - seconds(1), 0.55},
      {"never seen", "gone-0001", std::nullopt, 0.55},
      {"this device, never seen", "self-0001", std::nullopt, 1.0},
  };
  for (const auto& c : cases) {
    const auto model = devicesDetailModel(*test::english, signedIn({device(c.id, "Box", c.lastSeen)}));
    // Stops the test if the card is missing, because the next line indexes the first card.
    ASSERT_EQ(model.cards.size(), 1u) << c.name;
    EXPECT_DOUBLE_EQ(model.cards[0].opacity, c.opacity) << c.name;
  }
}

TEST(DevicesDetailModel, lists_this_device_first_then_the_latest_seen_without_the_devices_removed_this_run) {
  // The input order differs from the expected one, and this device is older (9 hours) than two
  // others, so it can come first only by its id. The two removed devices were seen just now and
  // would rank directly behind it if the filter let them through.
  auto inputs = signedIn({device("old-0001", "Old", kNow - hours(5)), device("gone-0001", "Gone", std::nullopt),
                          device("self-0001", "This one", kNow - hours(9)), device("new-0001", "New", kNow - hours(1)),
                          device("out-0001", "Signed out", kNow), device("ret-0001", "Retired", kNow)});
  inputs.loggedOutIds = {"out-0001"};
  inputs.retiredIds = {"ret-0001"};
  const auto model = devicesDetailModel(*test::english, inputs);
  std::vector<std::string> titles;
  for (const auto& card : model.cards) titles.push_back(card.title);
  // The order after this device is 1 hour, 5 hours, never seen. The suffix in brackets is the
  // first four characters of the id, so "new-0001" gives "new-" with its hyphen.
  EXPECT_EQ(titles, (std::vector<std::string>{"This one (self)", "New (new-)", "Old (old-)", "Gone (gone)"}));
  EXPECT_EQ(model.intro,
            "Devices signed in to ana@example.com appear here. Select one to sign it out remotely or rotate its "
            "security key if it is a host.");
  EXPECT_FALSE(model.addComputer);

  // Without an email the intro falls back to a general wording, so no gap is left where the
  // address would stand.
  inputs.email.reset();
  EXPECT_NE(devicesDetailModel(*test::english, inputs).intro.find("signed in to your account appear"),
            std::string::npos);
}

TEST(DevicesDetailModel, without_a_device_that_can_host_the_section_invites_to_add_a_computer) {
  struct Case {
    const char* name;
    std::vector<AccountHost> devices;
    bool addComputer;
  };
  // The invitation depends on canHost and not on the number of devices: a lone phone still gets
  // it, and one host beside the phone removes it. An empty list, as while loading, counts as
  // having no host.
  const std::vector<Case> cases = {
      {"devices still loading", {}, true},
      {"only this phone", {device("self-0001", "Phone", kNow, false)}, true},
      {"a computer that can host", {device("self-0001", "Phone", kNow, false), device("mac-0001", "Mac", kNow)}, false},
  };
  for (const auto& c : cases) {
    const auto model = devicesDetailModel(*test::english, signedIn(c.devices));
    EXPECT_EQ(model.addComputer, c.addComputer) << c.name;
    // Devices that cannot host still get a card; they only fail to satisfy the invitation's
    // condition.
    EXPECT_EQ(model.cards.size(), c.devices.size()) << c.name;
  }
}

TEST(DevicesDetailModel, an_expanded_card_lists_its_details_and_its_named_projects_before_the_unnamed_count) {
  auto studio = device("stu-0001", "Studio", kNow - hours(3));
  studio.lanIps = {"192.168.1.30", "10.0.0.4"};
  studio.reachableEndpoints = {ReachableEndpoint{.host = "203.0.113.7", .port = 2222, .transport = "ssh"}};
  auto inputs = signedIn({studio, device("self-0001", "This one", kNow)});
  inputs.expandedId = "stu-0001";
  // Of the projects stored under "stu-0001" two have an empty name and one is called "site", which
  // gives one named entry and a count of 2. The project under "other" belongs to neither card, and
  // the one under "local" must show up on this device's card only.
  inputs.projects = {{"p1", "", "stu-0001", "/a"}, {"p2", "site", "stu-0001", "/b"}, {"p3", "", "stu-0001", "/c"},
                     {"p4", "elsewhere", "other", "/d"}, {"p5", "mine", "local", "/e"}};
  const auto model = devicesDetailModel(*test::english, inputs);
  const auto& card = cardOf(model, "stu-0001");
  ASSERT_TRUE(card.expanded);
  EXPECT_EQ(card.rows, (std::vector<DeviceDetailRowModel>{{"Platform", "linux"},
                                                          {"User", "ana"},
                                                          {"Network", "192.168.1.30, 10.0.0.4"},
                                                          {"Last seen", "3h ago"},
                                                          {"Installation ID", "stu-0001"}}));
  EXPECT_EQ(card.namedProjects, std::vector<std::string>{"site"});
  EXPECT_EQ(card.unnamedProjects, "2 projects — names sync after you connect");
  EXPECT_EQ(card.endpointsSummary, "1 external address");
  EXPECT_TRUE(card.hostControls);
  EXPECT_EQ(card.enhancedInputHostId, "stu-0001");
  EXPECT_FALSE(card.webPushSettings);
  EXPECT_FALSE(card.directConnectionStatus);

  const auto& own = cardOf(model, "self-0001");
  // Only the device whose id equals expandedId is open, so the rows of the other card stay empty.
  EXPECT_FALSE(own.expanded);
  EXPECT_TRUE(own.rows.empty()) << "a collapsed card shows no details";
  inputs.expandedId = "self-0001";
  const auto ownExpanded = devicesDetailModel(*test::english, inputs);
  const auto& mine = cardOf(ownExpanded, "self-0001");
  EXPECT_EQ(mine.namedProjects, std::vector<std::string>{"mine"}) << "this computer's projects are stored as local";
  EXPECT_EQ(mine.unnamedProjects, std::nullopt);
  // This device is addressed as "local" and not by its installation id, the same key its projects
  // are stored under, while another device uses its own id.
  EXPECT_EQ(mine.enhancedInputHostId, "local");
  EXPECT_TRUE(mine.webPushSettings);
  EXPECT_TRUE(mine.directConnectionStatus);
  EXPECT_EQ(mine.badges, (std::vector<DeviceBadgeModel>{{"This device", DeviceBadgeTone::thisDevice},
                                                        {"Host", DeviceBadgeTone::host}}));
}

// The cases fix which fact wins: this device first, then missing connection details, then a live
// connection, and last the time it was seen.
TEST(DevicesDetailModel, the_status_line_follows_the_device_and_its_live_connection) {
  auto waiting = device("wait-0001", "Waiting", kNow);
  // Seen just now and paired with a live connection below, so the waiting text can appear only if
  // it is tested before both.
  waiting.waitingForConnectionDetails = true;
  const LiveConnectionFacts connected{.connected = true, .channel = ConnectionChannel::lan};
  const LiveConnectionFacts relayed{.connected = true, .channel = ConnectionChannel::userRelay,
                                    .relayDeviceName = "Attic"};
  // Live facts with connected set to false must not read as connected. The line then falls back to
  // the last-seen time, and 30 seconds ago gives "Online" with the flag still false.
  const LiveConnectionFacts reconnecting{.connected = false, .channel = ConnectionChannel::lan};
  struct Case {
    const char* name;
    AccountHost device;
    bool thisDevice;
    std::optional<LiveConnectionFacts> live;
    DeviceStatusLine line;
  };
  // The expected channel name comes from connectionChannelLabel, so these cases check how the line
  // is put together and not the wording of the channel. The relay's device name is appended after
  // it.
  const std::vector<Case> cases = {
      {"this device", device("self-0001", "Me", std::nullopt), true, std::nullopt, {"Active now", true}},
      {"waiting for its details", waiting, false, connected, {"Waiting for connection details", false}},
      {"connected", device("a-0001", "A", std::nullopt), false, connected,
       {"Connected · " + connectionChannelLabel(ConnectionChannel::lan), true}},
      {"connected through another device", device("a-0001", "A", std::nullopt), false, relayed,
       {"Connected · " + connectionChannelLabel(ConnectionChannel::userRelay) + " · via Attic", true}},
      {"a connection between attempts", device("a-0001", "A", kNow - seconds(30)), false, reconnecting,
       {"Online", false}},
      {"seen two hours ago", device("a-0001", "A", kNow - hours(2)), false, std::nullopt, {"Last seen 2h ago", false}},
      {"never seen", device("a-0001", "A", std::nullopt), false, std::nullopt, {"Last seen never", false}},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(deviceStatusLine(*test::english, c.device, c.thisDevice, c.live, kNow), c.line) << c.name;
  }
}

TEST(DevicesDetailModel, signed_in_the_saved_hosts_with_an_address_are_listed_under_their_heading) {
  auto inputs = signedIn({});
  const HostConfig nas{.id = "nas", .name = "NAS", .address = "10.0.0.2", .username = "ana"};
  const HostConfig machine{.id = "mac-0001", .name = "Mac", .address = "", .username = "ana"};
  // Only the second host may remain: the first is this computer itself although it has an address,
  // and the third has an empty address.
  inputs.hosts = {HostConfig{.id = "local", .name = "This computer", .address = "localhost"}, nas, machine};
  auto model = devicesDetailModel(*test::english, inputs);
  EXPECT_TRUE(model.manualHostsSection);
  EXPECT_EQ(model.manualHosts, std::vector<HostConfig>{nas});

  inputs.hosts = {};
  EXPECT_TRUE(devicesDetailModel(*test::english, inputs).manualHostsSection) << "the heading stays without hosts";
  // With no hosts the heading depends on the sign-in alone: it stays when signed in and goes away
  // when signed out.
  inputs.signedIn = false;
  EXPECT_FALSE(devicesDetailModel(*test::english, inputs).manualHostsSection);

  // The draft is set while signed out, so the form does not depend on an account.
  inputs.draft = HostDraft::fromHost(nas);
  model = devicesDetailModel(*test::english, inputs);
  EXPECT_EQ(model.editing, inputs.draft) << "a draft puts the section into the form";
  EXPECT_TRUE(model.cards.empty());
}

TEST(DevicesDetailModel, each_platform_has_its_glyph_and_an_unknown_one_the_mirrored_generic_glyph) {
  struct Case {
    std::string platform;
    KitIcon icon;
  };
  for (const auto& c : std::vector<Case>{{"macos", KitIcon::laptopMac}, {"linux", KitIcon::laptop},
                                         {"windows", KitIcon::laptop}, {"android", KitIcon::android},
                                         {"web", KitIcon::web}, {"ios", KitIcon::phoneIphone},
                                         {"plan9", KitIcon::devicesOther}}) {
    EXPECT_EQ(deviceIconFor(c.platform), c.icon) << c.platform;
    // The mirrored flag is expected exactly where the generic glyph is, so "plan9" gives true and
    // the known platforms give false.
    EXPECT_EQ(deviceIconMirrored(c.platform), c.icon == KitIcon::devicesOther) << c.platform;
  }
}

TEST(HostCardModel, the_detail_line_says_how_the_host_is_reached) {
  struct Case {
    HostConfig host;
    HostCardModel card;
  };
  // A direct host reads user@address:port. The relayed one names its relay hostname and falls back
  // to the address when that is unset, so "pi via pi.lan". The local transport ignores the address
  // and shows a fixed text.
  const std::vector<Case> cases = {
      {{.id = "a", .name = "NAS", .address = "10.0.0.2", .port = 2222, .username = "ana"},
       {KitIcon::lan, "NAS", "ana@10.0.0.2:2222"}},
      {{.id = "b", .name = "Pi", .address = "pi.lan", .username = "pi", .transport = HostTransport::cloudflare,
        .relayHostname = "pi.relay.example"},
       {KitIcon::cloudSync, "Pi", "pi via pi.relay.example"}},
      {{.id = "c", .name = "Pi", .address = "pi.lan", .username = "pi", .transport = HostTransport::cloudflare},
       {KitIcon::cloudSync, "Pi", "pi via pi.lan"}},
      {{.id = "local", .name = "This computer", .address = "localhost", .transport = HostTransport::local},
       {KitIcon::laptop, "This computer", "Local terminal — no setup needed"}},
  };
  for (const auto& c : cases) EXPECT_EQ(hostCardModel(*test::english, c.host), c.card) << c.host.id;
}

TEST(HostSetupSummary, shows_the_published_yes_no_checks_in_order_under_their_age) {
  struct Case {
    const char* name;
    Json state;
    std::optional<HostSetupSummaryModel> summary;
  };
  // Only real booleans count, so "yes" and 1 are dropped, and with no check left there is no
  // summary at all. A false check is still listed. The three-check case expects menu bar, SSH,
  // file access, which is neither the order written nor the alphabetical order of the keys. A
  // missing or unreadable time removes only the age from the heading.
  const std::vector<Case> cases = {
      {"none of the six checks", Json{{"ssh_host_key_md5", "aa:bb"}, {"checked_at", "2025-12-31T22:00:00Z"}},
       std::nullopt},
      {"the checks hold no yes/no value", Json{{"menu_bar", "yes"}, {"full_disk", 1}}, std::nullopt},
      {"checked two hours ago",
       Json{{"full_disk", false}, {"remote_login", true}, {"menu_bar", true}, {"checked_at", "2025-12-31T22:00:00Z"}},
       HostSetupSummaryModel{"Host setup · 2h ago", {{"Menu bar", true}, {"SSH", true}, {"File access", false}}}},
      {"no time of the check", Json{{"login_item", true}},
       HostSetupSummaryModel{"Host setup", {{"Start at login", true}}}},
      {"a time that cannot be read", Json{{"accessibility", false}, {"checked_at", "yesterday"}},
       HostSetupSummaryModel{"Host setup", {{"Accessibility", false}}}},
  };
  for (const auto& c : cases) EXPECT_EQ(hostSetupSummary(*test::english, c.state, kNow), c.summary) << c.name;
}

}  // namespace
}  // namespace vessa
