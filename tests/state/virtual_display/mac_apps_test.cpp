#include "state/virtual_display/mac_apps.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "data/virtual_display/mac_app_icon_cache.h"
#include "platform/path_provider.h"
#include "services/virtual_display/mac_apps_service.h"
#include "state/app_core/core_providers.h"
#include "support/mac_stand_in.h"
#include "support/real_time_run.h"
#include "support/temp_dir.h"
#include "../agent_cli/sshd_hosts_fixture.h"

namespace vessa {
namespace {

using Apps = AsyncValue<std::vector<MacAppInfo>>;

// The catalogue of the macOS stand-in host "mac", reached through the real
// connection manager over sshd.
class MacAppsStateTest : public test::SshdHostsFixture {
 protected:
  void SetUp() override {
    if (!test::MacStandIn::available()) GTEST_SKIP() << "bwrap cannot make namespaces here";
    SshdHostsFixture::SetUp();
    if (IsSkipped()) return;
    mac_.emplace(macDir_.path());
    sshd_ = &addHost("mac", mac_->sshdOptions());
  }
  void TearDown() override {
    watching_.close();
    SshdHostsFixture::TearDown();
  }

  // A view on the list: the provider stays while it watches.
  void watch(const std::string& hostId = "mac") {
    watching_ = real_->listen(macAppsProvider(hostId), [this](const auto&, const Apps& next) { seen_.push_back(next); });
  }
  Apps apps() { return real_->read(macAppsProvider("mac")); }
  std::shared_ptr<MacAppsNotifier> notifier() { return real_->read(macAppsProvider("mac").notifier()); }
  std::shared_ptr<MacAppIconsNotifier> iconsNotifier() { return real_->read(macAppIconsProvider("mac").notifier()); }
  MacAppIconMap icons() { return *real_->read(macAppIconsProvider("mac")); }
  bool settles(const std::function<bool()>& done) { return runUntil(done, minutes(2)); }
  std::vector<MacAppInfo> loaded() {
    EXPECT_TRUE(settles([&] { return apps().hasValue() || apps().hasError(); }));
    EXPECT_FALSE(apps().hasError()) << describeError(apps().error());
    return apps().hasValue() ? apps().requireValue() : std::vector<MacAppInfo>{};
  }
  std::string names(const std::vector<MacAppInfo>& list) {
    std::string text;
    for (const auto& app : list) text += app.name + "|";
    return text;
  }
  std::filesystem::path applicationSupport() { return real_->read(pathProviderProvider)->applicationSupportDirectory(); }
  // Every path of the catalogue, as the notifier orders its icon fetch.
  std::vector<std::string> iconOrder() {
    std::vector<std::string> order;
    for (const auto& item : *real_->read(macDockProvider("mac"))) order.push_back(item.path);
    const auto list = apps().requireValue();
    for (auto app = list.rbegin(); app != list.rend(); ++app) {
      if (std::find(order.begin(), order.end(), app->path) == order.end()) order.push_back(app->path);
    }
    return order;
  }
  // A new application run over the same files, told of the account by
  // streams of its own as a new run would be.
  void restartRun() {
    watching_.close();
    endRun();
    auto users = std::make_shared<StreamController<std::optional<AuthUser>>>();
    auto machines = std::make_shared<StreamController<std::vector<AccountHost>>>();
    users->add(AuthUser{"user-1"});
    machines->add({});
    real_.emplace(std::vector<ProviderOverride>{
        pathsInsideOverride(directory_),
        keyStoreProvider.overrideWithValue(container_->read(keyStoreProvider)),
        databaseProvider.overrideWithValue(container_->read(databaseProvider)),
        authUserProvider.overrideWith([users](Ref) { return users->stream(); }),
        accountHostsProvider.overrideWith([machines](Ref) { return machines->stream(); }),
        hostIntegrationHooksProvider.overrideWithValue(std::make_shared<const HostIntegrationHooks>()),
    });
  }
  void replaceTool(const std::string& tool, const std::string& body) {
    const auto path = macDir_.path() / "bin" / tool;
    std::filesystem::remove(path);
    std::ofstream(path) << "#!/bin/sh\n" << body << "\n";
    std::filesystem::permissions(path, std::filesystem::perms::owner_all);
  }

  test::TempDir macDir_;
  std::optional<test::MacStandIn> mac_;
  test::SshdFixture* sshd_ = nullptr;
  ProviderSubscription watching_;
  std::vector<Apps> seen_;
};

TEST_F(MacAppsStateTest, a_host_that_stays_offline_fails_with_host_not_connected_after_the_limit) {
  addHost("off").stop();
  watch("off");
  auto offline = real_->read(macAppsProvider("off").notifier());
  const auto start = now();
  ASSERT_TRUE(settles([&] { return real_->read(macAppsProvider("off")).hasError(); }));
  EXPECT_GE(now() - start, seconds(15));
  const auto* failure = errorAs<MacAppsException>(real_->read(macAppsProvider("off")).error());
  ASSERT_NE(failure, nullptr);
  EXPECT_EQ(failure->message(), "Host not connected");

  auto opening = offline->open("/Applications/Safari.app").start();
  const auto openError = failureOf(opening, minutes(2));
  const auto* openFailure = errorAs<MacAppsException>(openError);
  ASSERT_NE(openFailure, nullptr);
  EXPECT_EQ(openFailure->message(), "Host not connected");
  EXPECT_EQ(run(offline->bundleIdForPath("/Applications/Safari.app"), minutes(2)), std::nullopt);
}

// A host that lists no apps shows its failure with the sheet's Retry; it is
// not listed again behind the user's back, and Retry lists it once.
TEST_F(MacAppsStateTest, a_failed_listing_stays_failed_until_it_is_refreshed) {
  std::filesystem::remove(macDir_.path() / "bin" / "mdfind");
  watch();
  ASSERT_TRUE(settles([&] { return apps().hasError(); }));
  const auto* failure = errorAs<MacAppsException>(apps().error());
  ASSERT_NE(failure, nullptr);
  EXPECT_EQ(failure->message(), "Application listing requires a macOS host with mdfind");
  const auto sessions = sshd_->sessionsStarted();
  // Long enough, in real time, for any retry to reach the host.
  advance(minutes(2));
  EXPECT_FALSE(test::runUntilRealTime(loop(), clock(), [&] { return sshd_->sessionsStarted() > sessions; },
                                      std::chrono::seconds(3)))
      << "the failed listing was tried again";
  EXPECT_TRUE(apps().hasError());

  run(notifier()->refresh(), minutes(1));
  EXPECT_TRUE(apps().hasError());
  EXPECT_GT(sshd_->sessionsStarted(), sessions);
}

TEST_F(MacAppsStateTest, the_list_comes_sorted_with_the_dock_and_answers_bundle_ids_it_knows) {
  watch();
  EXPECT_EQ(names(loaded()), "Notes|Tool|Calculator|Safari|微信|");
  std::string dock;
  for (const auto& item : *real_->read(macDockProvider("mac"))) dock += item.name + "|";
  EXPECT_EQ(dock, "Finder|Safari|");
  ASSERT_TRUE(settles([&] { return icons().size() == 6; })) << icons().size() << " icons";

  struct Case {
    std::string path;
    std::optional<std::string> id;
    bool asksHost;
  };
  const std::vector<Case> cases = {
      {"/Applications/Safari.app", "com.apple.Safari", false},
      {"/Applications/微信.app", "com.tencent.xinWeChat", false},
      // Listed without an identifier, or not listed: the host is asked.
      {mac_->home().string() + "/Applications/Tool.app", std::nullopt, true},
      {"/System/Library/CoreServices/Finder.app", "com.apple.finder", true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.path);
    const auto sessions = sshd_->sessionsStarted();
    EXPECT_EQ(run(notifier()->bundleIdForPath(c.path), minutes(1)), c.id);
    EXPECT_EQ(sshd_->sessionsStarted() > sessions, c.asksHost);
  }
}

TEST_F(MacAppsStateTest, a_quiet_refresh_runs_once_at_a_time_and_keeps_an_equal_list_untouched) {
  watch();
  ASSERT_EQ(loaded().size(), 5u);
  const auto shown = apps().sharedValue();
  seen_.clear();
  auto first = notifier()->refreshQuietly().start();
  auto second = notifier()->refreshQuietly().start();
  runUntilIdle();
  EXPECT_TRUE(second.isCompleted()) << "the second waited for the first";
  ASSERT_TRUE(settles([&] { return first.isCompleted(); }));
  EXPECT_EQ(apps().sharedValue(), shown);
  EXPECT_TRUE(seen_.empty()) << "no loading state, no new list";

  // A changed list replaces it, still without a loading state.
  mac_->addApp("Applications", "Maps", "\"com.apple.Maps\"", "2027-01-01 09:00:00 +0000", "20c0c0");
  run(notifier()->refreshQuietly(), minutes(1));
  ASSERT_EQ(seen_.size(), 1u);
  EXPECT_EQ(names(seen_[0].requireValue()), "Notes|Tool|Calculator|Safari|微信|Maps|");

  // Unreachable: the list stays as it was, and no error shows.
  const auto changed = apps().sharedValue();
  sshd_->stop();
  run(notifier()->refreshQuietly(), minutes(1));
  EXPECT_EQ(apps().sharedValue(), changed);
  EXPECT_FALSE(apps().hasError());
  EXPECT_EQ(seen_.size(), 1u);
}

TEST_F(MacAppsStateTest, a_path_asked_for_twice_or_while_it_is_fetched_is_fetched_once) {
  watch();
  ASSERT_EQ(loaded().size(), 5u);
  ASSERT_TRUE(settles([&] { return icons().size() == 6; }));
  const std::string maps = mac_->addApp("Applications", "Maps", "\"com.apple.Maps\"", "(null)", "20c0c0");
  const int before = mac_->sipsConversions();
  auto first = notifier()->fetchIconsForPaths({maps, maps, ""}).start();
  auto second = notifier()->fetchIconsForPaths({maps}).start();
  ASSERT_TRUE(settles([&] { return first.isCompleted() && second.isCompleted(); }));
  EXPECT_TRUE(icons().contains(maps));
  // Fetched in this refresh cycle: not again, even when asked once more.
  run(notifier()->fetchIconsForPaths({maps}), minutes(1));
  EXPECT_EQ(mac_->sipsConversions(), before + 1);

  // Far larger than the host ever sends: fetched, but never shown.
  const std::string huge = mac_->addApp("Applications", "Huge", "\"com.example.huge\"", "(null)", "000000");
  mac_->replaceIcon(huge, "a0a0a0", 1700000000, 600);
  run(notifier()->fetchIconsForPaths({huge}), minutes(1));
  EXPECT_EQ(mac_->sipsConversions(), before + 2);
  EXPECT_FALSE(icons().contains(huge));
  run(notifier()->fetchIconsForPaths({huge}), minutes(1));
  EXPECT_EQ(mac_->sipsConversions(), before + 2);
}

TEST_F(MacAppsStateTest, icons_come_twelve_at_a_time_most_recent_first_and_a_failed_batch_is_fetched_later) {
  // 24 more applications, a day apart, all used before the default ones.
  for (int day = 1; day <= 24; ++day) {
    const std::string date = "2026-10-" + std::string(day < 10 ? "0" : "") + std::to_string(day) + " 09:00:00 +0000";
    char colour[7];
    std::snprintf(colour, sizeof colour, "%06x", 0x404000 + day * 10);
    mac_->addApp("Applications", "App " + std::to_string(day), "\"com.example.app" + std::to_string(day) + "\"", date,
                 colour);
  }
  // The first conversion of the second batch gives an icon too large to take.
  mac_->failConversion(13);
  std::vector<std::size_t> sizes;
  auto counting = real_->listen(macAppIconsProvider("mac"), [&](const auto&, const auto& next) { sizes.push_back(next->size()); });
  watch();
  ASSERT_EQ(loaded().size(), 29u);
  const auto order = iconOrder();
  ASSERT_EQ(order.size(), 30u);
  ASSERT_TRUE(settles([&] { return mac_->sipsConversions() == 24; }));
  // The failed batch and the last six become free again (while they are
  // being fetched, nothing can be claimed).
  std::vector<std::string> claimable;
  ASSERT_TRUE(settles([&] {
    claimable = iconsNotifier()->claimUnfetched(order);
    iconsNotifier()->releaseBatch(claimable);
    return !claimable.empty();
  }));
  EXPECT_EQ(claimable, std::vector<std::string>(order.begin() + 12, order.end()));
  EXPECT_EQ(mac_->sipsConversions(), 24);
  EXPECT_EQ(sizes, std::vector<std::size_t>{12});
  const std::vector<std::string> firstBatch(order.begin(), order.begin() + 12);
  std::vector<std::string> held;
  for (const auto& [path, png] : icons()) held.push_back(path);
  std::vector<std::string> expected = firstBatch;
  std::sort(expected.begin(), expected.end());
  EXPECT_EQ(held, expected);
  EXPECT_EQ(firstBatch[0], "/System/Library/CoreServices/Finder.app");
  EXPECT_EQ(firstBatch[2], "/Applications/微信.app");
  EXPECT_EQ(firstBatch[11], "/Applications/App 18.app");

  mac_->failConversion(0);
  run(notifier()->fetchIconsForPaths(order), minutes(1));
  EXPECT_EQ(icons().size(), 30u);
  EXPECT_EQ(sizes, (std::vector<std::size_t>{12, 24, 30}));
  EXPECT_EQ(mac_->sipsConversions(), 24 + 18);
}

TEST_F(MacAppsStateTest, after_a_restart_unchanged_icons_come_from_disk_and_a_changed_one_is_fetched_again) {
  watch();
  ASSERT_EQ(loaded().size(), 5u);
  ASSERT_TRUE(settles([&] { return icons().size() == 6; }));
  const auto before = icons();
  const std::string safari = "/Applications/Safari.app";
  mac_->replaceIcon(safari, "f0f0f0", 1800000000);
  const int conversions = mac_->sipsConversions();

  restartRun();
  // On disk before the host is reached.
  await(iconsNotifier()->ensureHydrated());
  EXPECT_EQ(icons(), before);
  watch();
  ASSERT_EQ(loaded().size(), 5u);
  ASSERT_TRUE(settles([&] { return icons().at(safari) != before.at(safari); }));
  run(notifier()->fetchIconsForPaths(iconOrder()), minutes(1));
  EXPECT_EQ(mac_->sipsConversions(), conversions + 1) << "only the changed icon was converted";

  const auto stored = loadMacAppIconCache(applicationSupport(), "mac");
  EXPECT_EQ(stored.icons, icons());
  EXPECT_EQ(stored.mtimes.at(safari), 1800000000);
}

TEST_F(MacAppsStateTest, icon_times_that_cannot_be_read_fetch_every_icon_and_store_none) {
  replaceTool("stat", "echo abc");
  watch();
  ASSERT_EQ(loaded().size(), 5u);
  ASSERT_TRUE(settles([&] { return icons().size() == 6; }));
  run(notifier()->fetchIconsForPaths(iconOrder()), minutes(1));
  EXPECT_EQ(mac_->sipsConversions(), 6) << "fetched once in this refresh cycle";
  EXPECT_TRUE(loadMacAppIconCache(applicationSupport(), "mac").icons.empty());
}

}  // namespace
}  // namespace vessa
