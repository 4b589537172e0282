/*
 * Drives project discovery against real tmux servers and sshd hosts on a virtual clock, and checks
 * which lists it shows, which hosts it dials and when it asks them for sessions. The fixture swaps
 * in connectors that note connects and tmux listings, while watch gathers the shown lists in
 * shown_. A test restarts the run if it needs saved hosts, stores projects, starts sessions, then
 * calls watch and runs until a condition holds. Restarting has to come before watch, because it
 * ends the run that the subscription listens to.
 */
#include "state/discovery/project_discovery.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "../agent_cli/sshd_hosts_fixture.h"
#include "core/io/sh_command.h"
#include "database/app_database.h"
#include "domain/projects/tmux_listing.h"
#include "services/local_host/local_login_environment.h"
#include "state/navigation/active_navigation_writer.h"
#include "state/navigation/nav_context.h"
#include "support/host_script_harness.h"
#include "support/intercepting_link.h"
#include "support/temp_dir.h"
#include "support/tmux_fixture.h"

namespace vessa {
namespace {

constexpr char kBox[] = "box";
constexpr char kProfile[] = "user-1";

// One tmux listing sent to a host, with the monotonic virtual time of sending, so that tests can
// subtract two of them to get the gap between passes.
struct Listing {
  std::string hostId;
  MonoTime at;
};

// The real connector, with each connect and each tmux listing noted on the
// virtual clock.
class RecordingConnector final : public SshConnector {
 public:
  // The clock and both vectors are held by reference and shared by the local and the ssh
  // connector, so they must outlive both; the single listings vector is what gives the order
  // across hosts.
  RecordingConnector(std::shared_ptr<SshConnector> inner, VirtualClock& clock, std::vector<std::string>& connects,
                     std::vector<Listing>& listings)
      : inner_(std::move(inner)), clock_(clock), connects_(connects), listings_(listings) {}

  Task<std::shared_ptr<SshHandle>> connect(HostConfig host, std::string credential) override {
    // Noted before the dial, so an attempt that fails counts as a connect too.
    connects_.push_back(host.id);
    const auto connecting = inner_->connect(host, std::move(credential)).start();
    auto connected = co_await connecting;
    auto link = std::make_shared<test::InterceptingHandle>(std::move(connected));
    // The host id is copied into the closure because the host parameter ends with this coroutine,
    // while the handle lives on. The raw this means the connector must still exist whenever the
    // handle runs a command. The match is on the whole wrapped command, so other commands on the
    // same handle are not counted.
    std::function<void(const std::string&)> note = [this, hostId = host.id](const std::string& command) {
      if (command == shCommand(tmuxListingCommand())) listings_.push_back({hostId, clock_.monotonicNow()});
    };
    link->beforeRun = std::move(note);
    co_return link;
  }

 private:
  std::shared_ptr<SshConnector> inner_;
  VirtualClock& clock_;
  std::vector<std::string>& connects_;
  std::vector<Listing>& listings_;
};

// This computer with a private tmux server through the real local handle,
// and saved servers on private sshd instances, each with a tmux server of
// its own; every list discovery shows is kept.
class ProjectDiscoveryTest : public test::SshdHostsFixture {
 protected:
  void SetUp() override {
    if (!test::TmuxFixture::available()) GTEST_SKIP() << "tmux is not installed";
    // The private server is exported to the process before the login environment is forgotten, so
    // that an environment read afterwards can pick up the exported values rather than those of an
    // earlier test.
    localTmux_ = std::make_unique<test::TmuxFixture>(test::TmuxFixtureOptions{.exportToProcess = true});
    LocalLoginEnvironment::shared().forget();
    SshdHostsFixture::SetUp();
    // A skip inside the base SetUp returns from that function alone, so it has to be checked here
    // before going on.
    if (IsSkipped()) return;
    // Set before restartWith starts the run; both wrap the connector the app would build itself,
    // so real connections are made and merely observed.
    runOverrides_ = {
        localConnectorProvider.overrideWith([this](Ref ref) -> std::shared_ptr<SshConnector> {
          return std::make_shared<RecordingConnector>(buildLocalConnector(ref), clock(), connects_, listings_);
        }),
        sshConnectorProvider.overrideWith([this](Ref ref) -> std::shared_ptr<SshConnector> {
          return std::make_shared<RecordingConnector>(buildSshConnector(ref), clock(), connects_, listings_);
        }),
    };
    restartWith({});
  }
  // Subscriptions close first, while the run they listen to still exists, and the ssh servers go
  // before the tmux fixtures whose directories they use. This also runs after a skipped SetUp,
  // where localTmux_ may be null and reset does nothing.
  void TearDown() override {
    watch_.close();
    navigation_.close();
    SshdHostsFixture::TearDown();
    servers_.clear();
    remoteTmux_.clear();
    localTmux_.reset();
    LocalLoginEnvironment::shared().forget();
  }

  // A new run after the hosts were saved, so the first host list has them;
  // its account and machine lists are new feeds. Without `userKnown` the
  // account is still loading.
  void restartWith(const std::vector<std::pair<std::string, test::SshdOptions>>& hosts, bool userKnown = true) {
    endRun();
    for (const auto& [id, options] : hosts) addHost(id, options);
    users_ = StreamController<std::optional<AuthUser>>();
    if (userKnown) users_.add(AuthUser{kProfile});
    machines_ = StreamController<std::vector<AccountHost>>();
    machines_.add({});
    startRun();
    // The callback is empty because just the subscription matters: it stays open for the run while
    // tests read the provider's current value.
    navigation_ = real_->listen(navFinalProvider, [](const auto&, const auto&) {});
  }
  // A saved server whose sessions run on a tmux server of its own.
  test::TmuxFixture& remoteTmux(const std::string& hostId) {
    // The fixture is made on first request and then reused, so the server options and the sessions
    // a test starts refer to the same tmux server.
    auto& tmux = remoteTmux_[hostId];
    if (!tmux) tmux = std::make_unique<test::TmuxFixture>();
    return *tmux;
  }
  test::SshdOptions serverOptions(const std::string& hostId) {
    auto& tmux = remoteTmux(hostId);
    return test::SshdOptions{.sessionHome = tmux.home(), .tmuxTmpDir = tmux.tmuxTmpDir()};
  }

  // The directory is created first so that tmux sessions can start in it. Tests need the returned
  // config, not the one passed in, since its id is what focus and the entry lookups use.
  ProjectConfig store(std::string name, std::string hostId, const std::filesystem::path& path) {
    std::filesystem::create_directories(path);
    return run(database()->upsertProject(ProjectConfig{.name = std::move(name), .hostId = std::move(hostId),
                                                       .path = path.string()},
                                         kProfile, false));
  }
  void focus(const ProjectConfig& project) {
    real_->read(discoveryFocusProjectProvider.notifier())->set(project.id);
  }

  // Loading states are left out, so shown_ holds settled lists in the order they came. An error
  // marks the test as failed but lets it run on.
  void watch() {
    shown_.clear();
    watch_ = real_->listen(
        discoveryProvider,
        [this](const auto&, const AsyncValue<std::vector<ProjectEntry>>& next) {
          if (const auto* entries = next.valueOrNull(); entries && !next.isLoading()) shown_.push_back(*entries);
          if (next.hasError()) ADD_FAILURE() << describeError(next.error());
        },
        true);
  }
  // Tests the newest list alone, so a state that was shown and then replaced between two checks
  // can be missed; the empty check guards back().
  bool untilShown(const std::function<bool(const std::vector<ProjectEntry>&)>& holds, Duration within = minutes(2)) {
    return runUntil([&] { return !shown_.empty() && holds(shown_.back()); }, within);
  }

  // Both ids are compared because the project id alone need not be unique: loose sessions sit
  // under the id "unsorted" of their host. The pointer leads into the given list and lasts no
  // longer than it.
  static const ProjectEntry* entryOf(const std::vector<ProjectEntry>& entries, const std::string& projectId,
                                     const std::string& hostId) {
    for (const auto& entry : entries) {
      if (entry.project.id == projectId && entry.project.hostId == hostId) return &entry;
    }
    return nullptr;
  }
  // Names come back sorted, so expectations are written alphabetically. A missing entry gives the
  // same empty result as an entry without sessions, which is why tests that care check entryOf as
  // well.
  static std::vector<std::string> sessionsOf(const std::vector<ProjectEntry>& entries, const ProjectConfig& project) {
    std::vector<std::string> names;
    if (const auto* entry = entryOf(entries, project.id, project.hostId)) {
      for (const auto& session : entry->sessions) names.push_back(session.name);
    }
    std::ranges::sort(names);
    return names;
  }
  static std::vector<std::string> idsOf(const std::vector<ProjectEntry>& entries) {
    std::vector<std::string> ids;
    for (const auto& entry : entries) ids.push_back(entry.project.id + "@" + entry.project.hostId);
    return ids;
  }
  // Session name to stored project path ("" for none) of the host's cache.
  std::map<std::string, std::string> cachedSessions(const std::string& hostId) {
    std::map<std::string, std::string> cached;
    for (const auto& row : await(database()->watchHostTmuxSessions(hostId, true).first().start())) {
      cached[row.name] = row.projectPath.value_or("");
    }
    return cached;
  }
  // Counts listings at the moment they are sent, so the last one counted may not have been
  // answered yet.
  std::size_t listingsOf(const std::string& hostId) const {
    return std::ranges::count(listings_, hostId, &Listing::hostId);
  }
  std::set<std::string> tmuxMissing() { return *real_->read(tmuxMissingHostsProvider); }

  std::unique_ptr<test::TmuxFixture> localTmux_;
  std::map<std::string, std::unique_ptr<test::TmuxFixture>> remoteTmux_;
  std::vector<std::string> connects_;
  std::vector<Listing> listings_;
  ProviderSubscription watch_;
  ProviderSubscription navigation_;
  std::vector<std::vector<ProjectEntry>> shown_;
};

TEST_F(ProjectDiscoveryTest, stored_projects_show_first_then_their_sessions_and_loose_ones_under_the_hosts_unsorted) {
  const auto app = store("app", "local", localTmux_->home() / "app");
  const auto idle = store("idle", "local", localTmux_->home() / "idle");
  // "work" starts in the directory of app and is matched to it by path; "loose" gets no project
  // directory and must end up under unsorted.
  localTmux_->newSession("work", "sleep 600", localTmux_->home() / "app");
  localTmux_->newSession("loose", "sleep 600");

  watch();
  ASSERT_TRUE(untilShown([&](const auto& entries) { return !sessionsOf(entries, app).empty(); }));
  std::vector<std::string> stored;
  for (const auto& project : await(database()->watchProjects(kProfile).first().start())) {
    stored.push_back(project.id + "@local");
  }
  EXPECT_EQ(idsOf(shown_.front()), stored) << "the store's projects in the store's order";
  for (const auto& entry : shown_.front()) EXPECT_TRUE(entry.sessions.empty()) << "before any host was asked";

  // Taken after the database wait above: a list arriving during a wait could make shown_
  // reallocate and leave this reference dangling.
  const auto& listed = shown_.back();
  stored.push_back("unsorted@local");
  EXPECT_EQ(idsOf(listed), stored);
  EXPECT_EQ(sessionsOf(listed, app), std::vector<std::string>{"work"});
  // The time comes from sessions, so app with "work" has one and idle with none does not.
  EXPECT_TRUE(entryOf(listed, app.id, "local")->lastActivity);
  EXPECT_FALSE(entryOf(listed, idle.id, "local")->lastActivity);
  const auto* unsorted = entryOf(listed, "unsorted", "local");
  ASSERT_NE(unsorted, nullptr);
  EXPECT_EQ(unsorted->project.name, "Unsorted");
  ASSERT_EQ(unsorted->sessions.size(), 1u);
  EXPECT_EQ(unsorted->sessions[0].name, "loose");
  EXPECT_EQ(cachedSessions("local"), (std::map<std::string, std::string>{{"loose", ""}, {"work", app.path}}));
  EXPECT_TRUE(tmuxMissing().empty());
}

TEST_F(ProjectDiscoveryTest, a_saved_server_out_of_focus_is_never_dialled_and_focusing_its_project_connects_it) {
  restartWith({{kBox, serverOptions(kBox)}});
  auto& boxTmux = remoteTmux(kBox);
  const auto api = store("api", kBox, boxTmux.home() / "api");
  boxTmux.newSession("serve", "sleep 600", boxTmux.home() / "api");

  watch();
  // Several finished rounds are needed before the absence of a connect means anything; after a
  // single one the box might just not have had its turn.
  ASSERT_TRUE(runUntil([&] { return listingsOf("local") >= 3; })) << "three passes over this computer";
  EXPECT_EQ(std::ranges::count(connects_, std::string(kBox)), 0);
  EXPECT_EQ(real_->read(connectionManagerProvider)->peek(kBox), nullptr);
  ASSERT_NE(entryOf(shown_.back(), api.id, kBox), nullptr) << "its stored project still shows";
  EXPECT_TRUE(sessionsOf(shown_.back(), api).empty());

  const auto focused = now();
  focus(api);
  ASSERT_TRUE(untilShown([&](const auto& entries) { return sessionsOf(entries, api) == std::vector<std::string>{"serve"}; }));
  // Less than one interval proves that focusing starts a pass at once, and that this pass waits
  // for the dial instead of skipping the box until the next.
  EXPECT_LT(now() - focused, kDiscoveryPassInterval) << "the new first pass waits for the connection";
  EXPECT_EQ(std::ranges::count(connects_, std::string(kBox)), 1);
  EXPECT_EQ(cachedSessions(kBox), (std::map<std::string, std::string>{{"serve", api.path}}));
}

TEST_F(ProjectDiscoveryTest, a_host_without_tmux_loses_its_cached_sessions_and_is_marked_until_a_listing_succeeds) {
  // The host's PATH offers what the listing needs, but no tmux.
  test::TempDir tools;
  // The links are the whole PATH of the server, so tmux cannot be found even though the machine
  // running the test has it.
  for (const char* tool : {"sh", "base64", "cat", "sed", "tail", "uname", "env"}) {
    std::filesystem::create_symlink(test::findHostTool(tool), tools.path() / tool);
  }
  auto options = serverOptions(kBox);
  options.path = tools.path().string();
  restartWith({{kBox, options}});
  const auto home = *options.sessionHome;
  const auto api = store("api", kBox, home / "api");
  // Seeds the cache with a session "old" for api, since an empty cache later would prove nothing
  // if it had been empty from the start.
  run(database()->replaceHostTmuxSessions(kBox, {{"old", api.path}}, {TmuxSession{.id = "$1", .name = "old"}}));
  focus(api);

  watch();
  ASSERT_TRUE(runUntil([&] { return tmuxMissing().contains(kBox); }));
  EXPECT_TRUE(cachedSessions(kBox).empty()) << "the sessions of a host without tmux stayed cached";
  ASSERT_NE(entryOf(shown_.back(), api.id, kBox), nullptr);
  EXPECT_TRUE(sessionsOf(shown_.back(), api).empty());

  // Installed where the host's commands also look.
  std::filesystem::create_directories(home / "bin");
  std::filesystem::create_symlink(test::findHostTool("tmux"), home / "bin" / "tmux");
  remoteTmux(kBox).newSession("fresh", "sleep 600", home / "api");
  // Thirty seconds leaves room for more than one pass at ten-second spacing, as the mark is lifted
  // by a later listing and not by the install itself.
  ASSERT_TRUE(runUntil([&] { return !tmuxMissing().contains(kBox); }, seconds(30)));
  EXPECT_EQ(cachedSessions(kBox), (std::map<std::string, std::string>{{"fresh", api.path}}));
}

TEST_F(ProjectDiscoveryTest, without_a_write_scope_one_empty_list_shows_and_no_host_is_asked) {
  // A stored project makes the empty list below meaningful: it is held back for want of a known
  // account, not for want of data.
  store("app", "local", localTmux_->home() / "app");
  restartWith({}, false);

  watch();
  ASSERT_TRUE(runUntil([&] { return !shown_.empty(); }));
  // A minute would hold about six passes, so the single list and the empty records show that no
  // pass is running at all.
  advance(minutes(1));
  runUntilIdle();
  ASSERT_EQ(shown_.size(), 1u);
  EXPECT_TRUE(shown_[0].empty());
  EXPECT_TRUE(connects_.empty());
  EXPECT_TRUE(listings_.empty());
}

TEST_F(ProjectDiscoveryTest, later_passes_start_with_the_active_projects_host_every_ten_seconds) {
  restartWith({{kBox, serverOptions(kBox)}});
  const auto api = store("api", kBox, remoteTmux(kBox).home() / "api");
  run(real_->read(activeNavigationWriterProvider)->record(api.id));
  ASSERT_TRUE(runUntil([&] { return real_->read(navFinalProvider)->activeProjectId == api.id; }));
  // Focus and active project are set separately: focus gets the box connected, while the recorded
  // active project decides which host a pass asks first.
  focus(api);

  watch();
  ASSERT_TRUE(runUntil([&] { return listingsOf(kBox) >= 4 && listingsOf("local") >= 4; }));
  // Passes never overlap: after the first one's two, each later pass starts
  // with the box although this computer comes first in the host list.
  ASSERT_GE(listings_.size(), 8u);
  std::vector<std::string> later;
  // Entries 0 and 1 belong to the first pass, whose order is left open; entries 2 to 7 are three
  // full passes of two hosts.
  for (std::size_t i = 2; i < 8; ++i) later.push_back(listings_[i].hostId);
  EXPECT_EQ(later, (std::vector<std::string>{kBox, "local", kBox, "local", kBox, "local"}));
  // Even entries are the box listings that open a pass. With i = 4 the third pass is compared to
  // the second, with i = 6 the fourth to the third. The gap is ten seconds plus the length of a
  // pass, so one lasting 0.3 s gives 10.3 s.
  for (std::size_t i = 4; i < 8; i += 2) {
    const auto gap = listings_[i].at - listings_[i - 2].at;
    EXPECT_GE(gap, seconds(10));
    EXPECT_LT(gap, seconds(11)) << "a pass starts 10 s after the one before ends";
  }
}

TEST_F(ProjectDiscoveryTest, this_computers_projects_and_a_focused_servers_show_their_sessions_refreshed_every_ten_seconds) {
  restartWith({{kBox, serverOptions(kBox)}});
  auto& boxTmux = remoteTmux(kBox);
  const auto app = store("app", "local", localTmux_->home() / "app");
  const auto api = store("api", kBox, boxTmux.home() / "api");
  localTmux_->newSession("edit", "sleep 600", localTmux_->home() / "app");
  boxTmux.newSession("serve", "sleep 600", boxTmux.home() / "api");
  focus(api);

  watch();
  ASSERT_TRUE(untilShown([&](const auto& entries) {
    return sessionsOf(entries, app) == std::vector<std::string>{"edit"} &&
           sessionsOf(entries, api) == std::vector<std::string>{"serve"};
  }));

  localTmux_->newSession("test", "sleep 600", localTmux_->home() / "app");
  boxTmux.newSession("logs", "sleep 600", boxTmux.home() / "api");
  // The equals sign makes tmux match the name exactly. "logs" was started before this kill, so the
  // server is not left without sessions, at which point tmux exits by default.
  boxTmux.tmuxOrThrow({"kill-session", "-t", "=serve"});
  const auto before = now();
  // Both hosts must be up to date in one and the same list, which also shows that a killed session
  // disappears and does not linger beside the new one.
  ASSERT_TRUE(untilShown([&](const auto& entries) {
    return sessionsOf(entries, app) == std::vector<std::string>{"edit", "test"} &&
           sessionsOf(entries, api) == std::vector<std::string>{"logs"};
  }));
  EXPECT_LE(now() - before, seconds(11)) << "the next pass came later than 10 s after the last";
}

}  // namespace
}  // namespace vessa
