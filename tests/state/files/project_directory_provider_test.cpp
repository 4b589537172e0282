/*
 * Lists folders of this computer through the real providers and a real local shell, and checks
 * when a listing is fetched, tried again, kept and dropped. Connections come from a connector that
 * hands out a fresh watched link at each successful connect; a hook on the link notes when a
 * listing starts and can make it fail first. Tests hold a provider alive with watch, wait for its
 * final state with settled, and then compare the noted times or the number of links. Time is
 * virtual, so pauses and the ten-minute keep are stepped through with advance. The growth of the
 * listing limit is checked on its own, without fetching.
 */
#include "state/files/project_directory_provider.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <memory>
#include <optional>
#include <vector>

#include "core/providers/provider_container.h"
#include "core/text/base64.h"
#include "services/connection/host_connection.h"
#include "services/local_host/local_pty_connector.h"
#include "services/ssh/ssh_handle.h"
#include "state/auth/auth_providers.h"
#include "state/connection/connection_manager.h"
#include "state/connection/host_not_connected_error.h"
#include "state/files/project_entry_creators.h"
#include "state/hosts/account_hosts_provider.h"
#include "support/intercepting_link.h"
#include "support/loop_test.h"
#include "support/temp_dir.h"
#include "support/temp_paths.h"

namespace vessa {
namespace {

namespace fs = std::filesystem;

// A new link to this computer at every connect, each one a real local
// handle the test can watch, fail or close.
class LocalLinks final : public SshConnector {
 public:
  Task<std::shared_ptr<SshHandle>> connect(HostConfig, std::string) override {
    // Turned on to keep the host out of reach. A refused attempt adds nothing to links, so its
    // size is the number of connections that were made.
    if (refuse) throw SshSocketError("Connection refused");
    auto link = std::make_shared<test::InterceptingHandle>(openLocalHandle());
    // Other commands on the link pass through unnoticed, so runs and failuresLeft concern listings
    // alone. The time is noted before the failure is thrown, so failed tries count as runs too.
    link->beforeRun = [this](const std::string& command) {
      if (!isListing(command)) return;
      runs.push_back(EventLoop::current().clock().monotonicNow());
      if (failuresLeft > 0) {
        --failuresLeft;
        throw SshChannelError("channel open refused");
      }
    };
    links.push_back(link);
    co_return link;
  }

  // The script a command carries base64-encoded after its last blank.
  static bool isListing(const std::string& command) {
    // For a command without a blank, rfind gives npos, and npos + 1 wraps around to 0, so the
    // whole command is tried. Text that does not decode makes the result false.
    const auto script = base64Decode(std::string_view(command).substr(command.rfind(' ') + 1));
    return script && script->starts_with("VC_DIR=");
  }

  bool refuse = false;
  // Listings that fail before reaching the host, as a broken channel does.
  int failuresLeft = 0;
  // Start times of the listings on the loop's clock, the failed ones included. A new entry means
  // that a listing has begun, not that its result has arrived.
  std::vector<MonoTime> runs;
  // The newest link is last, so back() is the one to close when a test wants to break the current
  // connection.
  std::vector<std::shared_ptr<test::InterceptingHandle>> links;
};

// The real providers over a real database, with this computer's host
// reached through `links_`.
class ProjectDirectoryProviderTest : public test::LoopTest {
 protected:
  void SetUp() override {
    container_.emplace(std::vector<ProviderOverride>{
        test::pathsInsideOverride(directory_),
        test::databaseInsideOverride(directory_),
        authUserProvider.overrideWith([this](Ref) { return users_.stream(); }),
        accountHostsProvider.overrideWith([this](Ref) { return machines_.stream(); }),
        hostIntegrationHooksProvider.overrideWithValue(std::make_shared<const HostIntegrationHooks>()),
        localConnectorProvider.overrideWithValue(links_),
    });
    users_.add(std::nullopt);
    machines_.add({});
    folder_ = directory_.path() / "work";
    fs::create_directories(folder_);
  }
  void TearDown() override {
    watch_.close();
    // The connections are disposed of while the container that provides their manager still
    // exists. The loop then runs until no external work is left, so that nothing is still under
    // way when the members are destroyed.
    container_->read(connectionManagerProvider)->disposeAll();
    container_.reset();
    runUntil([&] { return loop().externalWork() == 0; });
  }

  ProjectDirectoryKey key(std::int64_t limit = kDefaultProjectDirectoryLimit) const {
    // Equal keys name the same provider, so tests call key() again wherever they need it instead
    // of passing one object around.
    return ProjectDirectoryKey{"local", limit, folder_.string(), false};
  }
  void watch(const ProjectDirectoryKey& watched) {
    // Assigning replaces the subscription held before. seen_ is not cleared, so it holds the
    // states of earlier watches as well, and tests look at its last entry.
    watch_ = container_->listen(projectDirectoryProvider(watched), [this](const auto&, const auto& next) {
      seen_.push_back(next);
    });
  }
  AsyncValue<ProjectDirectoryListing> settled(const ProjectDirectoryKey& watched) {
    // A failure that will be tried again does not count as an end: between two tries the provider
    // is not finished, and returning there would give the test an error that may still turn into a
    // listing.
    EXPECT_TRUE(runUntilReal([&] {
      const auto current = container_->read(projectDirectoryProvider(watched));
      return !current.isLoading() && !current.isRetrying();
    }));
    return container_->read(projectDirectoryProvider(watched));
  }
  // Child processes hold the virtual clock, so it follows real time here.
  bool runUntilReal(const std::function<bool()>& done) { return runUntil(done, minutes(5)); }
  // Keeps the order of the listing, which the comparisons rely on. A listing that is being
  // reloaded still gives its old names, while a failure without a value gives an empty list.
  std::vector<std::string> namesOf(const AsyncValue<ProjectDirectoryListing>& value) {
    std::vector<std::string> names;
    if (const auto* listing = value.valueOrNull()) {
      for (const auto& entry : listing->entries) names.push_back(entry.name);
    }
    return names;
  }

  test::TempDir directory_;
  fs::path folder_;
  StreamController<std::optional<AuthUser>> users_;
  StreamController<std::vector<AccountHost>> machines_;
  std::shared_ptr<LocalLinks> links_ = std::make_shared<LocalLinks>();
  // Declared after the streams and the links that its overrides refer to, so it is destroyed
  // before them.
  std::optional<ProviderContainer> container_;
  ProviderSubscription watch_;
  std::vector<AsyncValue<ProjectDirectoryListing>> seen_;
};

std::vector<Duration> gapsBetween(const std::vector<MonoTime>& times) {
  std::vector<Duration> gaps;
  // Starting at 1 keeps the empty list clear of an underflow. Times of 0, 300 and 900 ms give gaps
  // of 300 and 600 ms, and a single time gives none.
  for (std::size_t i = 1; i < times.size(); ++i) gaps.push_back(times[i] - times[i - 1]);
  return gaps;
}

TEST_F(ProjectDirectoryProviderTest, link_failures_are_tried_again_after_growing_pauses_and_folder_facts_never) {
  struct Case {
    const char* name;
    int failures;
    bool missingFolder;
    std::vector<Duration> gaps;
    bool listed;
  };
  // The number of gaps is one less than the number of tries. Two failures make three tries with
  // pauses of 300 and 600 ms. A link that keeps failing gets a fourth try after 1200 ms and then
  // the error stands, so 100 failures are more than can be used up. A missing folder is an answer
  // from the host and is asked for once.
  const Case cases[] = {
      {"two failures, then the listing", 2, false, {milliseconds(300), milliseconds(600)}, true},
      {"failing every time", 100, false, {milliseconds(300), milliseconds(600), milliseconds(1200)}, false},
      {"a folder that is not there", 0, true, {}, false},
  };
  std::ofstream(folder_ / "notes.md") << "x";
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    links_->runs.clear();
    // Set anew for each case, since the case that keeps failing uses 4 of its 100 failures and
    // would leave 96 for the next one.
    links_->failuresLeft = c.failures;
    auto watched = key();
    if (c.missingFolder) watched.path = (folder_ / "gone").string();
    watch(watched);
    const auto value = settled(watched);
    // Waits well past the longest pause, so that a further try after the final state would show up
    // among the runs.
    advance(seconds(10));
    EXPECT_EQ(gapsBetween(links_->runs), c.gaps);
    EXPECT_EQ(value.hasValue(), c.listed);
    if (c.listed) {
      EXPECT_EQ(namesOf(value), std::vector<std::string>{"notes.md"});
    } else if (c.missingFolder) {
      EXPECT_NE(errorAs<ProjectDirectoryException>(value.error()), nullptr);
    } else {
      EXPECT_NE(errorAs<SshChannelError>(value.error()), nullptr) << describeError(value.error());
    }
    watch_.close();
    // The first two cases use the same key. Passing the 600 s for which an unwatched listing is
    // kept makes the second one start from nothing instead of finding the first one's result.
    advance(seconds(601));
    EXPECT_FALSE(container_->exists(projectDirectoryProvider(watched)));
  }
}

TEST_F(ProjectDirectoryProviderTest, a_listing_stays_ten_minutes_unwatched_and_comes_anew_when_the_link_is_back) {
  std::ofstream(folder_ / "first") << "x";
  watch(key());
  EXPECT_EQ(namesOf(settled(key())), std::vector<std::string>{"first"});
  watch_.close();
  advance(seconds(599));
  ASSERT_TRUE(container_->exists(projectDirectoryProvider(key()))) << "kept 600 s from its build";

  std::ofstream(folder_ / "second") << "x";
  watch(key());
  const auto runsBefore = links_->runs.size();
  links_->links.back()->close();
  // The run is noted when the command starts, so the count alone would be reached while the old
  // listing is still the last one seen. The second condition waits for the result.
  ASSERT_TRUE(runUntilReal([&] { return links_->runs.size() > runsBefore && !seen_.back().isLoading(); }));
  // The file made later is expected first, so this checks the order as well as the names.
  EXPECT_EQ(namesOf(seen_.back()), (std::vector<std::string>{"second", "first"}));
  EXPECT_EQ(links_->links.size(), 2u) << "fetched over the new link";

  watch_.close();
  advance(seconds(599));
  EXPECT_TRUE(container_->exists(projectDirectoryProvider(key()))) << "the rebuild keeps it 600 s again";
  // 599 s and 2 s make 601 s since the watch was closed, just past the 600 s.
  advance(seconds(2));
  EXPECT_FALSE(container_->exists(projectDirectoryProvider(key())));
}

TEST_F(ProjectDirectoryProviderTest, revalidation_keeps_the_shown_listing_while_the_new_one_loads) {
  std::ofstream(folder_ / "first") << "x";
  watch(key());
  settled(key());
  revalidateProjectDirectory(*container_, key());
  // The flush starts the rebuild without running the loop, so the state read next is the one in
  // which the fetch is still open and the old names are shown.
  container_->flush();
  const auto reloading = container_->read(projectDirectoryProvider(key()));
  EXPECT_TRUE(reloading.isReloading());
  EXPECT_EQ(namesOf(reloading), std::vector<std::string>{"first"});
  revalidateProjectDirectory(*container_, key());
  container_->flush();
  settled(key());
  // One run is the first listing and the other is the first revalidation.
  EXPECT_EQ(links_->runs.size(), 2u) << "a second revalidation during the fetch is skipped";
  // Revalidating a folder that nobody has listed must not create its provider, which would start a
  // fetch for a listing nobody asked for.
  revalidateProjectDirectory(*container_, ProjectDirectoryKey{"local", 500, "/elsewhere", false});
  EXPECT_FALSE(container_->exists(projectDirectoryProvider(ProjectDirectoryKey{"local", 500, "/elsewhere", false})));
}

TEST_F(ProjectDirectoryProviderTest, without_a_link_the_listing_fails_and_creation_reports_it) {
  links_->refuse = true;
  watch(key());
  const auto value = settled(key());
  const auto* notConnected = errorAs<HostNotConnectedError>(value.error());
  ASSERT_NE(notConnected, nullptr) << describeError(value.error());
  EXPECT_EQ(notConnected->message(), "Host not connected");
  const auto creator = container_->read(projectFileCreatorProvider);
  EXPECT_EQ(run(creator->create("local", "new.txt", folder_.string())), CreateFileResult::disconnected);
  EXPECT_FALSE(fs::exists(folder_ / "new.txt"));

  links_->refuse = false;
  const auto folders = container_->read(projectDirectoryCreatorProvider);
  // The test takes no step to reconnect: once connections are accepted again, creating the folder
  // is enough to reach the host. The blanks around the name are dropped, so the folder is called
  // "made".
  EXPECT_EQ(run(folders->create("local", " made ", folder_.string())), CreateDirectoryResult::created);
  EXPECT_TRUE(fs::is_directory(folder_ / "made"));
  // The name is taken by a folder, and that is enough for the creation of a file to report that it
  // exists.
  EXPECT_EQ(run(creator->create("local", "made", folder_.string())), CreateFileResult::exists);
}

TEST_F(ProjectDirectoryProviderTest, a_grown_limit_doubles_for_its_folder_alone) {
  const ProjectDirectoryLimitScope grown{"local", "/w", false};
  const ProjectDirectoryLimitScope hidden{"local", "/w", true};
  const ProjectDirectoryLimitScope elsewhere{"other", "/w", false};
  std::vector<std::int64_t> heard;
  auto listening = container_->listen(
      projectDirectoryLimitOf(hidden),
      std::function<void(const std::optional<std::int64_t>&, const std::int64_t&)>(
          [&](const auto&, const std::int64_t& next) { heard.push_back(next); }));
  const auto limits = container_->read(projectDirectoryLimitsProvider.notifier());
  // Growing twice takes the scope from 500 to 1000 and then to 2000. The other two scopes differ
  // from it in a single field, the flag or the host, and must stay at 500.
  limits->grow(grown);
  limits->grow(grown);
  const auto state = container_->read(projectDirectoryLimitsProvider);
  EXPECT_EQ(projectDirectoryLimitIn(*state, grown), 2000);
  EXPECT_EQ(projectDirectoryLimitIn(*state, hidden), 500);
  EXPECT_EQ(projectDirectoryLimitIn(*state, elsewhere), 500);
  EXPECT_TRUE(heard.empty()) << "another scope's growth wakes no watcher of this one";
  limits->grow(hidden);
  // Neither a flush nor a run of the loop comes in between, so the watcher has to be told before
  // grow returns. It hears the new value once, 500 doubled to 1000.
  EXPECT_EQ(heard, std::vector<std::int64_t>{1000});
}

}  // namespace
}  // namespace vessa
