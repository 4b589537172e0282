/*
 * Builds account devices as seen at one fixed moment and checks the texts, rows and hint that the
 * waiting pane derives from them. The first test covers the pane as a whole, where the mix of
 * devices decides the title, the body and the wake hint. The other two cover one row's status and
 * the icon chosen from its platform word. The model takes the time and the texts as arguments, so
 * the results don't depend on the real clock.
 */
#include "state/host_access_pending_pane/host_access_pending_pane_model.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "l10n/gen/app_localizations.h"

namespace vessa {
namespace {

// The same moment serves to build the hosts and to read them, so an age such as 599 s is exact and
// can't drift over a limit during the run.
const Instant kNow = *Instant::parseIso8601("2026-05-04T12:00:00Z");

Instant ago(std::chrono::seconds elapsed) { return kNow - elapsed; }

// A computer that has shared its login, seen `seen` ago (none: never).
AccountHost computer(std::string name, std::optional<std::chrono::seconds> seen, std::string platform = "linux") {
  AccountHost host;
  host.name = std::move(name);
  host.platform = std::move(platform);
  host.canHost = true;
  host.sshUsername = "ana";
  host.sshPort = 22;
  if (seen) host.lastSeenAt = ago(*seen);
  return host;
}

AccountHost syncingComputer(std::string name) {
  // Starts from a computer seen 30 s ago and takes its login away again, so it differs from a
  // ready one in the missing user name and port and in the waiting flag.
  auto host = computer(std::move(name), std::chrono::seconds(30));
  host.sshUsername.clear();
  host.sshPort = 0;
  host.waitingForConnectionDetails = true;
  return host;
}

// canHost is not set here, unlike in computer(). Phones are expected to leave no row, though they
// were seen 5 s ago.
AccountHost phone(std::string name) {
  AccountHost host;
  host.name = std::move(name);
  host.platform = "ios";
  host.lastSeenAt = ago(std::chrono::seconds(5));
  return host;
}

constexpr char kSyncingTitle[] = "Syncing secure connection details…";
constexpr char kRegisteredTitle[] = "Your computer is already registered";
constexpr char kSyncingBody[] =
    "This device is being added to your account's secure connection list. It usually takes a few seconds.";
// Names no computer, so it serves for several of them and also when the list has none, as with
// phones only or no device at all.
constexpr char kSeveralBody[] =
    "This device is waiting for encrypted connection details from your computers. Open Vessa Link on one of them, or "
    "on any other device that's already signed in.";
constexpr char kWakeHint[] = "Your computer looks asleep or offline. Wake it to continue.";

// Keeps the order of the rows, so the comparison also checks that computers appear in the order
// they were given.
std::vector<std::string> rowNames(const HostAccessPendingPaneModel& model) {
  std::vector<std::string> names;
  for (const auto& row : model.rows) names.push_back(row.name);
  return names;
}

TEST(HostAccessPendingPaneModelTest, title_body_rows_and_hint_follow_the_listed_computers) {
  using std::chrono::hours;
  using std::chrono::minutes;
  struct Case {
    const char* name;
    std::vector<AccountHost> hosts;
    const char* title;
    std::string body;
    std::vector<std::string> rows;
    std::optional<std::string> more;
    bool wakeHint;
  };
  // At most three computers get a row and the rest are counted: of a to e, the rows are a, b and
  // c, and two are left for "+2 more". The wake hint is expected when no listed computer is online
  // or syncing and there is at least one; b, seen two minutes ago, is enough to drop it. One
  // syncing computer decides title and body even beside an offline one.
  const Case cases[] = {
      {"one computer asleep for two hours",
       {computer("studio", hours(2))},
       kRegisteredTitle,
       "This device is waiting for encrypted connection details from studio. Open Vessa Link on it, or on any other "
       "device that's already signed in.",
       {"studio"},
       std::nullopt,
       true},
      {"five computers, one online",
       {computer("a", hours(3)), computer("b", minutes(2)), computer("c", hours(5)), computer("d", std::nullopt),
        computer("e", hours(30))},
       kRegisteredTitle,
       kSeveralBody,
       {"a", "b", "c"},
       "+2 more",
       false},
      {"one syncing, one offline",
       {syncingComputer("new-mac"), computer("old-box", hours(6))},
       kSyncingTitle,
       kSyncingBody,
       {"new-mac", "old-box"},
       std::nullopt,
       false},
      {"phones only",
       {phone("ana's phone"), phone("tablet")},
       kRegisteredTitle,
       kSeveralBody,
       {},
       std::nullopt,
       false},
      {"no device at all", {}, kRegisteredTitle, kSeveralBody, {}, std::nullopt, false},
      // A phone neither makes the body plural nor fills the more line.
      {"a phone beside one computer",
       {phone("p1"), computer("desk", std::nullopt), phone("p2"), phone("p3")},
       kRegisteredTitle,
       "This device is waiting for encrypted connection details from desk. Open Vessa Link on it, or on any other "
       "device that's already signed in.",
       {"desk"},
       std::nullopt,
       true},
      // Seen 599 s ago counts as online for a device without presence.
      {"one computer seen just inside the online window",
       {computer("edge", std::chrono::seconds(599))},
       kRegisteredTitle,
       "This device is waiting for encrypted connection details from edge. Open Vessa Link on it, or on any other "
       "device that's already signed in.",
       {"edge"},
       std::nullopt,
       false},
  };
  const auto english = lookupAppLocalizations(AppLocale{"en"});
  for (const auto& c : cases) {
    const auto model = hostAccessPendingPaneModel(c.hosts, kNow, *english);
    EXPECT_EQ(model.title, c.title) << c.name;
    // The expected flag is taken from the title, which ties the two together: the syncing title
    // must come with syncing set, and the other title with it clear.
    EXPECT_EQ(model.syncing, std::string(c.title) == kSyncingTitle) << c.name;
    EXPECT_EQ(model.body, c.body) << c.name;
    EXPECT_EQ(rowNames(model), c.rows) << c.name;
    EXPECT_EQ(model.more, c.more) << c.name;
    // The table holds a bool for the hint; no hint must be an absent value, not an empty text.
    EXPECT_EQ(model.wakeHint, c.wakeHint ? std::optional<std::string>(kWakeHint) : std::nullopt) << c.name;
    EXPECT_EQ(model.refreshLabel, "Refresh") << c.name;
    EXPECT_EQ(model.accountSettingsLabel, "Account & settings") << c.name;
  }
}

TEST(HostAccessPendingPaneModelTest, a_row_reads_online_offline_or_how_long_ago_it_was_seen) {
  using std::chrono::hours;
  using std::chrono::minutes;
  using std::chrono::seconds;
  struct Case {
    const char* name;
    AccountHost host;
    std::string status;
    bool online;
  };
  // Each of these sets presence against the last sighting: seen 10 s ago but offline, and unseen
  // for 40 h but online. The first is why a row can say "Last seen just now" without being online.
  auto presenceOffline = computer("quiet", seconds(10));
  presenceOffline.presenceOnline = false;
  auto presenceOnline = computer("lit", hours(40));
  presenceOnline.presenceOnline = true;
  // Ages are cut down to whole units, not rounded: 23 h 59 m reads 23h, and 49 h reads 2d. The
  // online window closes at 600 s, which already reads 10m, while 599 s is still online in the
  // test above.
  const Case cases[] = {
      {"seen two hours ago", computer("x", hours(2)), "Last seen 2h ago", false},
      {"seen 600 s ago", computer("x", seconds(600)), "Last seen 10m ago", false},
      {"seen 23 h 59 m ago", computer("x", hours(23) + minutes(59)), "Last seen 23h ago", false},
      {"seen 49 h ago", computer("x", hours(49)), "Last seen 2d ago", false},
      {"seen 30 s ago", computer("x", seconds(30)), "Online", true},
      {"never seen", computer("x", std::nullopt), "Offline", false},
      // Presence, when there is one, overrides the last sighting both ways.
      {"presence says offline though just seen", presenceOffline, "Last seen just now", false},
      {"presence says online though long unseen", presenceOnline, "Online", true},
  };
  const auto english = lookupAppLocalizations(AppLocale{"en"});
  for (const auto& c : cases) {
    const auto row = hostAccessPendingRow(c.host, kNow, *english);
    EXPECT_EQ(row.status, c.status) << c.name;
    EXPECT_EQ(row.online, c.online) << c.name;
  }
}

TEST(HostAccessPendingPaneModelTest, the_row_icon_follows_the_platform_word) {
  // The word must match exactly, including case: "MacOS" gets the plain laptop, as do an unknown
  // word and an empty one.
  const std::pair<const char*, KitIcon> cases[] = {
      {"macos", KitIcon::laptopMac}, {"linux", KitIcon::terminal}, {"windows", KitIcon::desktopWindows},
      {"haiku", KitIcon::laptop},    {"", KitIcon::laptop},        {"MacOS", KitIcon::laptop},
  };
  for (const auto& [platform, icon] : cases) EXPECT_EQ(hostAccessPlatformIcon(platform), icon) << platform;
}

}  // namespace
}  // namespace vessa
