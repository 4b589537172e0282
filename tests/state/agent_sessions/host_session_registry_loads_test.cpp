/*
 * Runs HostSessionRegistryLoads against a real registry file in the home directory of a test sshd
 * and checks how often the host is contacted. Each command and each open passes through an
 * intercepting link that raises one counter, so the tests can tell a reused registry from a new
 * read. load brings the host's registry to the caller, while sync also takes a device's pending
 * marks and index to the host and merges the host's stars into that device's database. Every
 * Device has its own database and caches, so two of them share marks through the host's file
 * alone.
 */
#include "state/agent_sessions/host_session_registry_loads.h"

#include <gtest/gtest.h>

#include <ctime>
#include <deque>
#include <filesystem>
#include <fstream>

#include "core/providers/provider_container.h"
#include "database/app_database.h"
#include "database/row_queries.h"
#include "services/host_sessions/host_session_registry_service.h"
#include "support/file_helpers.h"
#include "support/intercepting_link.h"
#include "support/sshd_session.h"

namespace vessa {
namespace {

namespace fs = std::filesystem;

const std::string kProject = "/work/app";
const std::string kHost = "h1";
constexpr char kProfile[] = "user-1";
constexpr char kProjectId[] = "project-1";

// Only the revision varies, so a test can move the one value that load checks while sessions and
// stars stay empty.
std::string registryText(std::int64_t revision) {
  return R"({"v":1,"revision":)" + std::to_string(revision) + R"(,"sessions":[],"stars":[]})";
}

// The key is taken after agent and id are set because both go into it: one id listed under two
// agents gives two entries, as s2 does in the pending marks test.
SessionIndexPtr indexOf(const std::vector<std::pair<AgentKind, std::string>>& sessions) {
  auto index = std::make_shared<SessionIndex>();
  for (const auto& [agent, id] : sessions) {
    AgentSessionRef ref;
    ref.agent = agent;
    ref.id = id;
    ref.filePath = "/h/" + id + ".jsonl";
    index->entries.put(ref.indexKey(),
                       std::make_shared<const SessionIndexEntry>(SessionIndexEntry{.ref = ref, .mtimeMs = 5}));
  }
  return index;
}

SessionIndexPtr indexWith(const std::string& id) { return indexOf({{AgentKind::claude, id}}); }

// Passing std::nullopt as agent gives a mark that does not know its agent, which leaves sync to
// find the agent by looking the id up in the index.
SessionStarTarget agentMark(const std::string& id, std::optional<std::string> agent = "claude") {
  return SessionStarTarget{.profileId = kProfile,
                           .projectId = kProjectId,
                           .sessionKind = "agent",
                           .sessionId = id,
                           .hostId = kHost,
                           .agent = std::move(agent),
                           .projectPath = kProject,
                           .title = "Fix the build"};
}

// A tmux mark has no agent at all, and its name serves as both id and title.
SessionStarTarget tmuxMark(const std::string& name) {
  return SessionStarTarget{.profileId = kProfile,
                           .projectId = kProjectId,
                           .sessionKind = "tmux",
                           .sessionId = name,
                           .hostId = kHost,
                           .projectPath = kProject,
                           .title = name};
}

// One device: its own database file and its own registry caches, as a
// process of the app on another computer would have.
struct Device {
  std::shared_ptr<AppDatabase> database;
  std::shared_ptr<HostSessionRegistryLoads> loads = std::make_shared<HostSessionRegistryLoads>();
};

// A host's registry file behind a link that counts what reaches the host,
// and the devices whose marks meet there.
class HostSessionRegistryLoadsTest : public test::SshdSessionTest {
 protected:
  void SetUp() override {
    SshdSessionTest::SetUp();
    // A skip in the base SetUp only returns from that function, so it has to be checked here
    // before handle_ is wrapped.
    if (IsSkipped()) return;
    counted_ = std::make_shared<test::InterceptingHandle>(handle_);
    // Both callbacks raise the same counter, so hostCommands_ covers commands and opens alike. A
    // test that replaces beforeRun stops counting commands.
    counted_->beforeRun = [this](const std::string&) { ++hostCommands_; };
    counted_->beforeOpen = [this](const std::string&) { ++hostCommands_; };
  }
  // The databases are closed before the base class takes its part down. After a skipped SetUp the
  // list is empty and the loop does nothing.
  void TearDown() override {
    for (Device& device : devices_) {
      if (device.database) run(device.database->close());
    }
    SshdSessionTest::TearDown();
  }
  // Writes straight to the file system and not through counted_, so a change made here does not
  // raise hostCommands_. Truncation keeps no tail of a longer earlier text.
  void writeRegistry(const std::string& text) {
    fs::create_directories(registryFile().parent_path());
    std::ofstream(registryFile(), std::ios::binary | std::ios::trunc) << text;
  }
  fs::path registryFile() const { return sshd_->home() / ".vessalink/session-index-v1.json"; }
  // Uses the container's loads_, whose cache is separate from the one in each Device. A test that
  // wants a device's own view calls load on that device's loads.
  HostSessionRegistryPtr load(const std::string& hostId = kHost) { return await(loads_->load(counted_, hostId)); }

  // Creates devices up to and including the number asked for, so device(1) on an empty list makes
  // two. The file name is fixed, which is why each device gets its own directory.
  Device& device(std::size_t number) {
    while (devices_.size() <= number) {
      const fs::path file = dir_ / ("device-" + std::to_string(devices_.size())) / AppDatabase::fileName;
      fs::create_directories(file.parent_path());
      devices_.push_back(Device{.database = std::make_shared<AppDatabase>(file)});
      await(devices_.back().database->ready());
    }
    return devices_[number];
  }
  HostSessionRegistryPtr sync(Device& on, SessionIndexPtr index) {
    return await(on.loads->sync(on.database, counted_, kHost, std::move(index), kProfile, kProjectId, kProject));
  }
  // Looks a row up by profile and session id alone, without agent or kind, and is empty when the
  // device has no such row.
  std::optional<StarredSession> stored(Device& on, const std::string& sessionId) {
    return firstRow(run(on.database->store().select(
        on.database->accountStarredSessions(),
        matching("profile_id = ? AND session_id = ?", {SqlValue(std::string(kProfile)), SqlValue(sessionId)}))));
  }

  ProviderContainer container_;
  // Must stay below container_, since members are initialised in declaration order and this one
  // reads the container.
  std::shared_ptr<HostSessionRegistryLoads> loads_ = container_.read(hostSessionRegistryLoadsProvider);
  std::shared_ptr<test::InterceptingHandle> counted_;
  int hostCommands_ = 0;
  // A deque keeps references to its elements valid when more are appended. With a vector, the
  // laptop reference would dangle as soon as device(1) was created.
  std::deque<Device> devices_;
};

TEST_F(HostSessionRegistryLoadsTest, a_read_is_reused_for_nine_seconds_then_checked_by_its_revision) {
  writeRegistry(registryText(3));
  const HostSessionRegistryPtr first = load();
  EXPECT_EQ(first->revision, 3);
  const int firstRead = hostCommands_;
  EXPECT_GT(firstRead, 0);

  advance(seconds(8));
  // The comparison is between pointers, so it asks for the very same registry object and not just
  // an equal one.
  EXPECT_EQ(load(), first);
  EXPECT_EQ(hostCommands_, firstRead) << "within 9 s the host is not asked";

  // 8 + 1 makes exactly 9 seconds since the first read, and the host is already asked at that
  // point, so the reuse period ends before the ninth second is complete.
  advance(seconds(1));
  EXPECT_EQ(load(), first) << "an unchanged revision keeps the registry read before";
  EXPECT_EQ(hostCommands_, firstRead + 1) << "only the revision is read";

  writeRegistry(registryText(4));
  advance(seconds(9));
  EXPECT_EQ(load()->revision, 4);
  // Both host ids go over the same link to the same file, so h2 finds revision 4 as well. Only the
  // cache entry differs.
  EXPECT_EQ(load("h2")->revision, 4) << "each host keeps its own read";
}

TEST_F(HostSessionRegistryLoadsTest, a_host_without_the_file_has_an_empty_registry_at_revision_zero) {
  const HostSessionRegistryPtr first = load();
  EXPECT_EQ(first->revision, 0);
  EXPECT_TRUE(first->sessions.empty() && first->stars.empty());
  const int firstRead = hostCommands_;
  advance(seconds(9));
  EXPECT_EQ(load(), first);
  EXPECT_EQ(hostCommands_, firstRead + 1) << "revision 0 still matches: no full read";
  EXPECT_FALSE(fs::exists(registryFile())) << "loading writes nothing";
}

TEST_F(HostSessionRegistryLoadsTest, loads_of_one_host_run_one_at_a_time_and_share_the_first_read) {
  writeRegistry(registryText(7));
  // Both loads are requested before either is awaited. Equal pointers then mean that the second
  // took over the first one's registry instead of decoding its own.
  auto first = loads_->load(counted_, kHost);
  auto second = loads_->load(counted_, kHost);
  EXPECT_EQ(await(second), await(first));
  const int oneRead = hostCommands_;
  load(kHost);
  EXPECT_EQ(hostCommands_, oneRead);
}

TEST_F(HostSessionRegistryLoadsTest, a_sync_writes_the_project_and_its_result_serves_the_next_load) {
  Device& laptop = device(0);
  // Calls loads_ directly and not the sync helper, because the load below reads the cache of
  // loads_ and would not see a result kept by laptop.loads.
  const HostSessionRegistryPtr synced =
      await(loads_->sync(laptop.database, counted_, kHost, indexWith("0a1b2c3d"), kProfile, kProjectId, kProject));
  // The missing file counts as revision 0, so the first write gives 1.
  EXPECT_EQ(synced->revision, 1);
  EXPECT_EQ(synced->sessions.size(), 1u);
  EXPECT_EQ(test::readWholeFile(registryFile()), encodeHostSessionRegistry(*synced));
  const int afterSync = hostCommands_;
  EXPECT_EQ(load(), synced);
  EXPECT_EQ(hostCommands_, afterSync);
}

TEST_F(HostSessionRegistryLoadsTest, pending_marks_go_once_and_only_under_an_agent_the_device_can_tell) {
  Device& laptop = device(0);
  // s1 is listed under one agent and s2 under two. A mark without an agent can therefore be
  // resolved for s1, to claude, but not for s2.
  const SessionIndexPtr index =
      indexOf({{AgentKind::claude, "s1"}, {AgentKind::codex, "s2"}, {AgentKind::grok, "s2"}});
  run(laptop.database->setSessionListRole(agentMark("s1", std::nullopt), SessionListRole::pinned));
  run(laptop.database->setSessionListRole(agentMark("s2", std::nullopt), SessionListRole::starred));
  run(laptop.database->setSessionHidden(tmuxMark("build"), true));

  const HostSessionRegistryPtr synced = sync(laptop, index);
  std::vector<std::string> keys;
  for (const auto& [key, star] : synced->stars) keys.push_back(key);
  // The s1 mark was stored without an agent, yet its key names claude, which came from the index.
  // The tmux key needs no agent, so that mark goes out regardless of the index.
  EXPECT_EQ(keys, (std::vector<std::string>{"agent:claude:s1", "tmux:build"}));
  const HostSessionStar& pinned = synced->stars.at("agent:claude:s1");
  EXPECT_EQ(pinned.listRole, SessionListRole::pinned);
  EXPECT_EQ(pinned.projectPath, kProject);
  EXPECT_EQ(pinned.title, std::optional<std::string>("Fix the build"));
  // The star carries the time of the mark itself and not the time of the sync, since this stamp
  // later decides which device's change is newer.
  EXPECT_EQ(pinned.updatedAtMs, stored(laptop, "s1")->starredAt.toUtc().millisecondsSinceEpoch());
  EXPECT_TRUE(synced->stars.at("tmux:build").hidden);
  EXPECT_EQ(test::readWholeFile(registryFile()), encodeHostSessionRegistry(*synced));

  EXPECT_FALSE(stored(laptop, "s1")->localPendingSync);
  EXPECT_FALSE(stored(laptop, "build")->localPendingSync);
  EXPECT_TRUE(stored(laptop, "s2")->localPendingSync) << "indexed under two agents: not sent";
  EXPECT_TRUE(stored(laptop, "s1")->localPendingCloudSync) << "the backend channel is not this one";

  // Nothing new to send and the same index: the host is left alone, and the
  // registry known from the write is merged again.
  run(laptop.database->store().deleteWhere(laptop.database->accountStarredSessions(),
                                           matching("session_id = ?", {SqlValue(std::string("s1"))})));
  // The row of s1 is now gone from the device while its star is still in the known registry, so
  // only a merge can bring the row back.
  const int afterFirst = hostCommands_;
  // s2 is still pending at this point, but a mark that cannot be sent does not count as something
  // to send and causes no write.
  EXPECT_EQ(sync(laptop, index), synced);
  EXPECT_EQ(hostCommands_, afterFirst);
  const std::optional<StarredSession> merged = stored(laptop, "s1");
  ASSERT_TRUE(merged.has_value());
  EXPECT_EQ(merged->listRole, "pinned");
  // A row restored from the registry must not be pending, or the device would send the host's own
  // star back to it.
  EXPECT_FALSE(merged->localPendingSync);

  // A changed index is written even without marks.
  const HostSessionRegistryPtr moved = sync(laptop, indexOf({{AgentKind::claude, "s1"}, {AgentKind::codex, "s3"}}));
  EXPECT_TRUE(moved->sessions.contains(sessionIndexKey(AgentKind::codex, std::nullopt, "s3")));
  EXPECT_GT(hostCommands_, afterFirst);
}

TEST_F(HostSessionRegistryLoadsTest, a_mark_changed_while_it_is_being_sent_stays_pending) {
  Device& laptop = device(0);
  run(laptop.database->setSessionListRole(agentMark("s1"), SessionListRole::pinned));
  // Kept outside the callback so that the change is started once, before the first command, and
  // its future lives on through the later ones.
  std::optional<Future<void>> change;
  bool changedBeforeLastCommand = false;
  counted_->beforeRun = [&](const std::string&) {
    if (!change) change = laptop.database->setSessionListRole(agentMark("s1"), SessionListRole::starred).start();
    // Overwritten before each command, so the value left at the end tells whether the change was
    // complete when the last command began.
    changedBeforeLastCommand = change->isCompleted();
  };
  const HostSessionRegistryPtr synced = sync(laptop, indexWith("s1"));
  ASSERT_TRUE(changedBeforeLastCommand) << "the change did not land inside the sync";
  // The sync had picked up the mark before its first command, so the host receives the older role
  // although the row already holds the newer one.
  EXPECT_EQ(synced->stars.at("agent:claude:s1").listRole, SessionListRole::pinned);
  const std::optional<StarredSession> row = stored(laptop, "s1");
  EXPECT_EQ(row->listRole, "starred");
  EXPECT_TRUE(row->localPendingSync) << "its stamp moved, so the acknowledgement missed it";

  // The callback refers to locals of this test while counted_ is a fixture member that outlives
  // them, so it is removed before they go.
  counted_->beforeRun = nullptr;
  EXPECT_EQ(sync(laptop, indexWith("s1"))->stars.at("agent:claude:s1").listRole, SessionListRole::starred);
  EXPECT_FALSE(stored(laptop, "s1")->localPendingSync);
}

TEST_F(HostSessionRegistryLoadsTest, a_failed_sync_acknowledges_nothing_and_does_not_block_the_next) {
  Device& laptop = device(0);
  run(laptop.database->setSessionListRole(agentMark("s1"), SessionListRole::followUp));
  // A lock directory put in place by hand, with the present time in it, makes the host's registry
  // look held by someone else.
  const fs::path lock = registryFile().parent_path() / ".session-index.lock";
  fs::create_directories(lock);
  std::ofstream(lock / "token") << "11111111-2222-4333-8444-555555555555";
  std::ofstream(lock / "at") << std::time(nullptr);

  // failureOf hands back the error of the sync, where the sync helper would await a registry.
  const auto error =
      failureOf(laptop.loads->sync(laptop.database, counted_, kHost, indexWith("s1"), kProfile, kProjectId, kProject));
  EXPECT_NE(errorAs<HostSessionRegistryBusyError>(error), nullptr) << describeError(error);
  EXPECT_TRUE(stored(laptop, "s1")->localPendingSync);

  // With the lock gone the same loads object is used again, which shows that the failed sync left
  // nothing behind that later ones would wait on. The mark was still pending, so it goes out now.
  fs::remove_all(lock);
  EXPECT_EQ(sync(laptop, indexWith("s1"))->stars.at("agent:claude:s1").listRole, SessionListRole::followUp);
  EXPECT_FALSE(stored(laptop, "s1")->localPendingSync);
}

// Two devices of one account share marks through the host; the newer
// change wins wherever it meets an older one.
TEST_F(HostSessionRegistryLoadsTest, marks_reach_the_other_device_and_the_newer_one_wins) {
  Device& laptop = device(0);
  Device& desktop = device(1);
  run(laptop.database->setSessionListRole(agentMark("s1"), SessionListRole::pinned));
  sync(laptop, indexWith("s1"));

  // The desktop has no mark of its own, so whatever it stores for s1 after this came from the
  // host.
  sync(desktop, indexWith("s1"));
  const std::optional<StarredSession> arrived = stored(desktop, "s1");
  ASSERT_TRUE(arrived.has_value());
  EXPECT_EQ(arrived->listRole, "pinned");
  // The stamp travels with the mark. Had the arrival time been stored instead, the copy would look
  // newer than its source.
  EXPECT_EQ(arrived->starredAt, stored(laptop, "s1")->starredAt);
  EXPECT_FALSE(arrived->localPendingSync) << "it came from the host";
  EXPECT_TRUE(arrived->localPendingCloudSync);

  // Gives the desktop's change a later stamp than the laptop's, yet stays under 9 seconds, so the
  // laptop's cached registry is still reused below.
  advance(seconds(5));
  run(desktop.database->setSessionListRole(agentMark("s1"), SessionListRole::starred));
  sync(desktop, indexWith("s1"));

  // The laptop sees the host's change once its revision check is due.
  await(laptop.loads->load(counted_, kHost));
  sync(laptop, indexWith("s1"));
  EXPECT_EQ(stored(laptop, "s1")->listRole, "pinned") << "within 9 s the laptop keeps what it knew";
  // 5 + 9 makes 14 seconds since the laptop's own sync, so the load now checks the revision and
  // reads the desktop's change. The sync after it merges that registry into the database.
  advance(seconds(9));
  await(laptop.loads->load(counted_, kHost));
  sync(laptop, indexWith("s1"));
  EXPECT_EQ(stored(laptop, "s1")->listRole, "starred");
  // Both rows end with one stamp, so neither device holds a newer change to send.
  EXPECT_EQ(stored(laptop, "s1")->starredAt, stored(desktop, "s1")->starredAt);

  // The desktop's own, newer stamp is not overwritten by the laptop's sync.
  EXPECT_EQ(sync(desktop, indexWith("s1"))->stars.at("agent:claude:s1").listRole, SessionListRole::starred);
  EXPECT_EQ(stored(desktop, "s1")->listRole, "starred");
}

}  // namespace
}  // namespace vessa
