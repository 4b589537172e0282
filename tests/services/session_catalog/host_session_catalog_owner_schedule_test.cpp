/*
 * Tests when the catalog owner refreshes which project and for which agents, with neither real
 * watches nor real refreshes. A fake watcher hands file events to the owner, the owner's timers
 * run on the loop's virtual clock, and a recording refresher notes the jobs that come out and can
 * hold them open. A test makes the agents' folders first where it needs them, then starts the
 * owner, emits events, advances the clock and reads the jobs. The jobs of the first round after a
 * start are cleared, so those a test reads have a later cause.
 */
#include "services/session_catalog/host_session_catalog_owner.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "core/providers/app_lifecycle.h"
#include "domain/discovery_claude/claude_session_discovery.h"
#include "domain/discovery_grok/grok_session_discovery.h"
#include "platform/directory_watch.h"
#include "services/diagnostics/performance_diagnostics.h"
#include "services/session_catalog/host_catalog_agent_refresh.h"
#include "support/loop_test.h"
#include "support/temp_dir.h"

namespace vessa {
namespace {

namespace fs = std::filesystem;

// The host id "local" marks a project of this computer. A project with another host id gets no
// refresh, as only_this_computers_projects_with_a_path_are_refreshed checks.
ProjectConfig localProject(const std::string& id, const std::string& path) {
  return ProjectConfig{.id = id, .name = id, .hostId = "local", .path = path};
}

const ProjectConfig kApp = localProject("app", "/w/app");
// Its path begins with the whole of kApp's path without lying inside it, which puts the matching
// by prefix to the test.
const ProjectConfig kAppSub = localProject("app-sub", "/w/app-sub");
const ProjectConfig kLib = localProject("lib", "/w/lib");

// Trees the owner asked for; the test plays their events.
class FakeWatcher final : public DirectoryWatcher {
 public:
  Task<std::shared_ptr<DirectoryWatch>> watchTree(fs::path directory, OnEvent onEvent) override {
    // Nothing suspends between this and the co_return, so trees_.back() is the tree just asked
    // for.
    trees_.push_back(std::make_shared<Tree>(Tree{directory.string(), std::move(onEvent)}));
    co_return std::make_shared<Handle>(trees_.back());
  }
  Task<std::shared_ptr<DirectoryWatch>> watchDirectory(fs::path directory, OnEvent onEvent) override {
    // The two trues are active and shallow, in the order Tree declares them.
    trees_.push_back(std::make_shared<Tree>(Tree{directory.string(), std::move(onEvent), true, true}));
    co_return std::make_shared<Handle>(trees_.back());
  }
  // The folders watched alone, not their trees.
  std::vector<std::string> watchedAlone() const {
    std::vector<std::string> directories;
    for (const auto& tree : trees_) {
      if (tree->active && tree->shallow) directories.push_back(tree->directory);
    }
    return directories;
  }

  std::vector<std::string> watched() const {
    std::vector<std::string> directories;
    for (const auto& tree : trees_) {
      if (tree->active && !tree->shallow) directories.push_back(tree->directory);
    }
    return directories;
  }
  // To every tree the path lies in, as inotify would; to a folder watched
  // alone only what is made right in it.
  void emit(const fs::path& path, bool removal = false) {
    // Goes over a copy of the list, since an event may lead the owner to watch another tree, and a
    // push_back would invalidate the iteration.
    for (const auto& tree : std::vector(trees_)) {
      // The added slash keeps siblings apart: a tree on /h/.codex gets /h/.codex/a but not
      // /h/.codex-old/a. A folder /h watched alone gets /h/.grok, but neither /h/.grok/sessions
      // nor /h itself.
      const bool inside = tree->shallow ? path.parent_path().string() == tree->directory
                                        : path.string() == tree->directory ||
                                              path.string().starts_with(tree->directory + "/");
      if (tree->active && inside) tree->onEvent(DirectoryEvent{.path = path.string(), .removal = removal});
    }
  }

 private:
  struct Tree {
    std::string directory;
    OnEvent onEvent;
    bool active = true;
    bool shallow = false;
  };
  // The watch the owner holds. Dropping it is what ends delivery: the tree is shared with the list
  // and is marked inactive there.
  class Handle final : public DirectoryWatch {
   public:
    explicit Handle(std::shared_ptr<Tree> tree) : tree_(std::move(tree)) {}
    ~Handle() override { tree_->active = false; }

   private:
    std::shared_ptr<Tree> tree_;
  };
  // Entries are not removed when their watch ends, so whoever reads the list must check active.
  std::vector<std::shared_ptr<Tree>> trees_;
};

// Jobs the owner ran, held until the test lets them end.
class RecordingRefresher final : public CatalogProjectRefresher {
 public:
  struct Job {
    std::string projectId;
    std::set<AgentKind> agents;
    bool forced = false;
    bool full = false;
    Completer<void> finish;
    bool ended = false;
  };

  Task<void> seedLegacyRegistry() override {
    ++seeds;
    co_return;
  }
  // The job is listed and counted before it waits, so a test can see it while it runs. The local
  // shared pointer keeps it alive even if the test clears jobs meanwhile. hold is read once, as
  // the job starts: turning it off later frees only jobs that start after that, and those already
  // waiting need their finish completed.
  Task<void> refreshProject(CatalogRefreshRequest request) override {
    auto job = std::make_shared<Job>(Job{.projectId = request.project.id,
                                         .agents = request.agents,
                                         .forced = request.forced,
                                         .full = request.full});
    jobs.push_back(job);
    ++running;
    mostAtOnce = std::max(mostAtOnce, running);
    if (hold) co_await job->finish.future();
    --running;
    job->ended = true;
  }

  std::vector<std::shared_ptr<Job>> jobs;
  bool hold = false;
  int seeds = 0;
  int running = 0;
  // The highest value running has reached. Clearing jobs does not reset it.
  int mostAtOnce = 0;
};

using Agents = std::set<AgentKind>;
// What a job carries when a project is refreshed as a whole, not for a change that one agent made.
const Agents kEveryAgent{AgentKind::claude, AgentKind::codex, AgentKind::grok, AgentKind::pi, AgentKind::antigravity};

class CatalogOwnerTest : public test::LoopTest {
 protected:
  // Disposal waits for a running job, so held jobs must end first. hold goes off before that, or a
  // queued job that starts in a freed place would wait again. tryComplete is used because a test
  // may have completed some of them already, and owner_ is null where a test made its own owners.
  void TearDown() override {
    refresher_->hold = false;
    for (const auto& job : refresher_->jobs) job->finish.tryComplete();
    if (owner_) run(owner_->dispose());
  }

  fs::path home(const std::string& relative = {}) const { return relative.empty() ? home_.path() : home_ / relative; }
  void makeFolders(std::initializer_list<const char*> relatives) {
    for (const char* relative : relatives) fs::create_directories(home(relative));
  }
  // Starts on the projects and lets their first refresh pass.
  void start(std::vector<ProjectConfig> projects, std::map<std::string, std::string> environment = {}) {
    // Set after the caller's variables are in, so HOME is the temporary folder whatever the test
    // passed.
    environment["HOME"] = home().string();
    owner_ = std::make_unique<HostSessionCatalogOwner>(HostFilePaths{.home = home(), .environment = environment},
                                                       watcher_, refresher_, &diagnostics_);
    run(owner_->start());
    owner_->updateProjects(std::move(projects));
    // A project update leads to jobs 750 ms later. Tests turn hold on only after this, so these
    // jobs end by themselves and can be cleared. The seed count, mostAtOnce and the diagnostics
    // keep what this round added.
    advance(milliseconds(750));
    refresher_->jobs.clear();
  }
  std::vector<std::shared_ptr<RecordingRefresher::Job>>& jobs() { return refresher_->jobs; }
  // For schedules that first read a file: the driver fires one timer at a
  // time, so the others due with the first are let run too.
  void waitForJobs() {
    ASSERT_TRUE(runUntil([&] { return !jobs().empty(); }, seconds(3)));
    advance(milliseconds(1));
  }
  std::vector<std::string> projectsOfJobs() {
    // Sorted, as the order in which jobs start is not what the callers check, but with repeats
    // kept: a project refreshed twice shows up twice.
    std::vector<std::string> ids;
    for (const auto& job : jobs()) ids.push_back(job->projectId);
    std::ranges::sort(ids);
    return ids;
  }
  void writeRollout(const std::string& relative, const std::string& cwd) {
    fs::create_directories(home(relative).parent_path());
    // A single line is enough, as the project is told from its cwd. The path goes in unescaped, so
    // it must hold no quote or backslash.
    std::ofstream(home(relative)) << R"({"type":"session_meta","payload":{"id":"x","cwd":")" << cwd << "\"}}\n";
  }

  test::TempDir home_;
  FakeWatcher watcher_;
  std::shared_ptr<RecordingRefresher> refresher_ = std::make_shared<RecordingRefresher>();
  // The writer throws its text away; the tests read snapshot() instead.
  PerformanceDiagnostics diagnostics_{std::make_shared<PerformanceSnapshotWriter>([](const std::string&) {}),
                                      std::make_shared<AppLifecycle>()};
  // Last of the members, so it is destroyed before the watcher and the diagnostics it was given.
  std::unique_ptr<HostSessionCatalogOwner> owner_;
};

// No project is given, so the watches must follow from the agents' folders, the profile file and
// the environment alone. All of these are in place before the start. Both lists are sorted because
// the order of watching is free.
TEST_F(CatalogOwnerTest, a_start_seeds_then_watches_each_agents_folders_that_exist) {
  makeFolders({".claude/projects", ".codex", ".pi/agent", ".omp/profiles/work/agent", ".grok/sessions",
               ".gemini/antigravity-cli/brain", "profile-claude", "pi-sessions"});
  fs::create_directories(home(".vessalink"));
  std::ofstream(home(".vessalink/agent_profiles.json"))
      << R"({"version":1,"profiles":[{"id":"p","agent":"claude","label":"Work","configHome":")"
      << home("profile-claude").string() << R"(","isDefault":false}]})";

  start({}, {{"PI_CODING_AGENT_SESSION_DIR", home("pi-sessions").string()}, {"PI_CODING_AGENT_DIR", ""}});
  EXPECT_EQ(refresher_->seeds, 1);
  auto watched = watcher_.watched();
  std::ranges::sort(watched);
  std::vector<std::string> expected = {
      home(".claude/projects"), home(".codex"), home(".pi/agent"), home(".omp/profiles/work/agent"),
      home(".grok/sessions"), home(".gemini/antigravity-cli/brain"), home("profile-claude"), home("pi-sessions")};
  std::ranges::sort(expected);
  EXPECT_EQ(watched, expected) << "a Claude root without projects/ is watched itself; missing folders are not";
}

// An agent installed after the program started makes its folder then: it is
// watched within a second, not at the next ten-minute resync.
TEST_F(CatalogOwnerTest, an_agent_folder_made_after_the_start_is_watched_once_it_appears) {
  // With .claude lacking projects/ and no .grok at all, the owner has folders to wait for in two
  // places: right in the home and right in .claude.
  makeFolders({".claude"});
  start({kApp});
  EXPECT_EQ(watcher_.watched(), std::vector<std::string>{home(".claude").string()});
  auto alone = watcher_.watchedAlone();
  EXPECT_TRUE(std::ranges::find(alone, home().string()) != alone.end()) << "the home is watched for a first .grok";
  EXPECT_TRUE(std::ranges::find(alone, home(".claude").string()) != alone.end()) << "and .claude for its projects";

  // The folders are made on disk before the events, as the fake watcher does not look at the disk
  // and the owner has to find them when it reacts. The event for .grok reaches the watch on the
  // home, its direct parent, and the one for .claude/projects reaches the watch on .claude.
  makeFolders({".grok/sessions", ".claude/projects"});
  watcher_.emit(home(".grok"));
  watcher_.emit(home(".claude/projects"));
  advance(seconds(1));
  ASSERT_TRUE(runUntil([&] {
    const auto watched = watcher_.watched();
    return std::ranges::find(watched, home(".grok/sessions").string()) != watched.end() &&
           std::ranges::find(watched, home(".claude/projects").string()) != watched.end();
  }, seconds(3)));
  alone = watcher_.watchedAlone();
  EXPECT_TRUE(std::ranges::find(alone, home(".claude").string()) == alone.end()) << "no longer awaited";
}

// With CODEX_HOME set to the default .codex, both roots are one folder and give one watch. Set to
// other-codex, the default stays watched as well, which makes two. Each case has its own watcher
// so that the counts do not add up.
TEST_F(CatalogOwnerTest, codex_home_is_watched_apart_only_when_it_is_not_the_default) {
  makeFolders({".codex", "other-codex"});
  for (const auto& [codexHome, count] : {std::pair{home(".codex").string(), 1}, std::pair{home("other-codex").string(), 2}}) {
    SCOPED_TRACE(codexHome);
    FakeWatcher watcher;
    HostSessionCatalogOwner owner(HostFilePaths{.home = home(), .environment = {{"CODEX_HOME", codexHome}}}, watcher,
                                  refresher_);
    run(owner.start());
    EXPECT_EQ(watcher.watched().size(), static_cast<std::size_t>(count));
    run(owner.dispose());
  }
}

TEST_F(CatalogOwnerTest, changes_within_the_debounce_make_one_job_for_that_agent_counted_from_the_first) {
  makeFolders({".claude/projects"});
  start({kApp});
  const auto folder = home(".claude/projects/" + claudeProjectDirName(kApp.path));
  // The ten events come at 0, 70, 140 and so on up to 630 ms.
  for (int i = 0; i < 10; ++i) {
    if (i > 0) advance(milliseconds(70));
    watcher_.emit(folder / ("s" + std::to_string(i) + ".jsonl"));
  }
  // 750 - 9 * 70 = 120 ms carry the clock from 630 to 750, when the first event's timer is due.
  // Were it restarted by each event, it would fire only at 630 + 750 = 1380 ms.
  advance(milliseconds(750 - 9 * 70));
  EXPECT_EQ(jobs().size(), 1u) << "the first change's timer is not restarted by later ones";
  // On to 1500 ms, past any timer the other nine events could have left behind: there is still one
  // job.
  advance(milliseconds(750));
  ASSERT_EQ(jobs().size(), 1u);
  EXPECT_EQ(jobs()[0]->projectId, "app");
  EXPECT_EQ(jobs()[0]->agents, Agents{AgentKind::claude});
  EXPECT_FALSE(jobs()[0]->full);
}

// Claude's folder names have dashes for slashes, so -w-app-sub may stand for /w/app/sub or for
// /w/app-sub. The longest project name that starts it wins: with both projects that is app-sub,
// with kApp alone it is app.
TEST_F(CatalogOwnerTest, a_claude_change_goes_to_the_longest_project_whose_folder_name_it_starts) {
  makeFolders({".claude/projects"});
  const auto projects = home(".claude/projects");
  struct Case {
    const char* name;
    std::vector<ProjectConfig> projects;
    std::string folder;
    std::vector<std::string> scheduled;
  };
  const std::vector<Case> cases = {
      {"its own folder", {kApp, kAppSub}, "-w-app", {"app"}},
      {"a subfolder's sessions", {kApp}, "-w-app-sub", {"app"}},
      {"the longer project's own", {kApp, kAppSub}, "-w-app-sub", {"app-sub"}},
      {"no project", {kApp}, "-w-other", {}},
  };
  for (const auto& testCase : cases) {
    SCOPED_TRACE(testCase.name);
    // Each case gets a new owner on the same watcher. The one before was disposed of at the end of
    // its round, so its trees are inactive and events reach the new owner alone.
    owner_.reset();
    start(testCase.projects);
    watcher_.emit(projects / testCase.folder / "s.jsonl");
    advance(milliseconds(750));
    EXPECT_EQ(projectsOfJobs(), testCase.scheduled);
    run(owner_->dispose());
  }
}

TEST_F(CatalogOwnerTest, removals_make_full_refreshes_and_folders_that_name_no_project_refresh_every_one) {
  makeFolders({".claude/projects", ".pi/agent", ".grok/sessions"});
  start({kApp, kLib});

  // The folder x does not tell which project the session belonged to, so both projects get a job.
  watcher_.emit(home(".pi/agent/sessions/x/s.jsonl"), true);
  advance(milliseconds(750));
  EXPECT_EQ(projectsOfJobs(), (std::vector<std::string>{"app", "lib"}));
  for (const auto& job : jobs()) {
    EXPECT_EQ(job->agents, Agents{AgentKind::pi});
    EXPECT_TRUE(job->full);
  }

  jobs().clear();
  // Grok's folder is named from the project's path, so the owner can tell lib from it and leaves
  // app alone.
  watcher_.emit(home(".grok/sessions/" + grokSessionDirectoryName(kLib.path) + "/s/summary.json"), true);
  advance(milliseconds(750));
  ASSERT_EQ(projectsOfJobs(), std::vector<std::string>{"lib"});
  EXPECT_EQ(jobs()[0]->agents, Agents{AgentKind::grok});
  EXPECT_TRUE(jobs()[0]->full);

  // Lost events read as the watched folder going: no one project can be told.
  jobs().clear();
  watcher_.emit(home(".claude/projects"), true);
  advance(milliseconds(750));
  EXPECT_EQ(projectsOfJobs(), (std::vector<std::string>{"app", "lib"}));
}

TEST_F(CatalogOwnerTest, codex_database_writes_refresh_every_project_after_2500_ms_and_shared_memory_is_ignored) {
  makeFolders({".codex"});
  start({kApp, kLib});

  // In SQLite the -wal file carries the writes, while -shm is an index that readers touch too, so
  // reacting to it could answer mere reads. The 2500 ms here stand against the 750 ms of session
  // files.
  watcher_.emit(home(".codex/state_5.sqlite-shm"));
  watcher_.emit(home(".codex/state_5.sqlite-wal"));
  advance(milliseconds(2499));
  EXPECT_TRUE(jobs().empty());
  advance(milliseconds(1));
  EXPECT_EQ(projectsOfJobs(), (std::vector<std::string>{"app", "lib"}));
  for (const auto& job : jobs()) {
    EXPECT_EQ(job->agents, Agents{AgentKind::codex});
    EXPECT_FALSE(job->forced);
  }

  jobs().clear();
  watcher_.emit(home(".codex/state_5.sqlite-shm"));
  // Twice the delay of a database write, so a late job would show as well.
  advance(seconds(5));
  EXPECT_TRUE(jobs().empty());
}

TEST_F(CatalogOwnerTest, a_rollout_refreshes_its_project_forced_or_the_recently_active_ones_or_every_one) {
  makeFolders({".codex/sessions"});
  start({kApp, kLib});
  const std::string inApp = ".codex/sessions/rollout-2026-01-01T00-00-00-a.jsonl";
  const std::string nowhere = ".codex/sessions/rollout-2026-01-01T00-00-01-b.jsonl";
  // /w/app/src lies inside kApp's path, while /elsewhere lies in neither project.
  writeRollout(inApp, "/w/app/src");
  writeRollout(nowhere, "/elsewhere");

  watcher_.emit(home(inApp));
  waitForJobs();
  EXPECT_EQ(projectsOfJobs(), std::vector<std::string>{"app"});
  EXPECT_EQ(jobs()[0]->agents, Agents{AgentKind::codex});
  EXPECT_TRUE(jobs()[0]->forced);

  jobs().clear();
  // No project matches this cwd, so the refresh goes to the projects with a recent Codex change.
  // That is app, from the rollout above, and lib is spared.
  watcher_.emit(home(nowhere));
  waitForJobs();
  EXPECT_EQ(projectsOfJobs(), std::vector<std::string>{"app"}) << "app had a Codex change within 8 s";

  jobs().clear();
  // These 6 s come on top of what both waits took, so app's own change is out of the 8 s when the
  // choice is made. With no project recently active, both are refreshed.
  advance(seconds(6));
  watcher_.emit(home(nowhere));
  waitForJobs();
  EXPECT_EQ(projectsOfJobs(), (std::vector<std::string>{"app", "lib"}));
}

TEST_F(CatalogOwnerTest, jobs_of_one_project_never_overlap_and_at_most_eight_run_at_once) {
  makeFolders({".claude/projects", ".codex"});
  std::vector<ProjectConfig> nine;
  for (int i = 0; i < 9; ++i) nine.push_back(localProject("p" + std::to_string(i), "/w/p" + std::to_string(i)));
  start(nine);
  // Turned on only now, as the nine jobs of the first round had to end by themselves.
  refresher_->hold = true;

  owner_->updateProjects(nine);
  advance(milliseconds(750));
  // Nine jobs are due at once and eight start; the ninth is not in jobs until a place is free.
  EXPECT_EQ(refresher_->running, 8);
  jobs()[0]->finish.complete();
  runUntilIdle();
  EXPECT_EQ(refresher_->running, 8) << "the ninth took the free place";
  EXPECT_EQ(jobs().size(), 9u);
  EXPECT_EQ(refresher_->mostAtOnce, 8);
  // The wait is counted once a job starts, the refresh once it ends. Both have nine from start().
  // This round adds nine starts but only one end, as eight jobs are still held.
  EXPECT_EQ(diagnostics_.snapshot()["metrics"]["catalog.queue_wait"]["count"], 9 + 9);
  EXPECT_EQ(diagnostics_.snapshot()["metrics"]["catalog.refresh"]["count"], 9 + 1);
}

TEST_F(CatalogOwnerTest, a_claude_and_a_codex_change_of_one_project_run_one_after_the_other) {
  makeFolders({".claude/projects", ".codex"});
  start({kApp});
  refresher_->hold = true;

  // These two are due at 750 ms and at 2500 ms. By the time both are due there are still free
  // places, so only the rule of one job at a time per project holds the second back.
  watcher_.emit(home(".claude/projects/" + claudeProjectDirName(kApp.path) + "/s.jsonl"));
  watcher_.emit(home(".codex/session_index.jsonl"));
  advance(milliseconds(2500));
  ASSERT_EQ(jobs().size(), 1u) << "the Codex job waits for the Claude one";
  EXPECT_EQ(jobs()[0]->agents, Agents{AgentKind::claude});
  jobs()[0]->finish.complete();
  runUntilIdle();
  ASSERT_EQ(jobs().size(), 2u);
  EXPECT_EQ(jobs()[1]->agents, Agents{AgentKind::codex});
  EXPECT_EQ(refresher_->mostAtOnce, 1);
}

TEST_F(CatalogOwnerTest, changes_while_a_job_waits_in_the_queue_join_it) {
  makeFolders({".pi/agent"});
  start({kApp});
  refresher_->hold = true;
  // This job takes the project's only place and is held there, so the changes that follow have to
  // queue.
  owner_->updateProjects({kApp});
  advance(milliseconds(750));
  ASSERT_EQ(jobs().size(), 1u);

  watcher_.emit(home(".pi/agent/sessions/a.jsonl"));
  advance(milliseconds(750));
  // The clock is not advanced after this, so the removal gets no 750 ms of its own: it has to turn
  // the waiting job into a full one.
  watcher_.emit(home(".pi/agent/sessions/b.jsonl"), true);
  jobs()[0]->finish.complete();
  runUntilIdle();
  ASSERT_EQ(jobs().size(), 2u);
  EXPECT_EQ(jobs()[1]->agents, Agents{AgentKind::pi});
  EXPECT_TRUE(jobs()[1]->full) << "the removal joined the job that was waiting";
}

TEST_F(CatalogOwnerTest, only_this_computers_projects_with_a_path_are_refreshed) {
  start({kApp, {.id = "far", .hostId = "build-box", .path = "/w/far"}, {.id = "pathless", .hostId = "local"}});
  // start() cleared the jobs of its own round, so the same list is sent again to see what it
  // makes.
  owner_->updateProjects({kApp, {.id = "far", .hostId = "build-box", .path = "/w/far"}, {.id = "pathless", .hostId = "local"}});
  advance(milliseconds(750));
  EXPECT_EQ(projectsOfJobs(), std::vector<std::string>{"app"});
  EXPECT_EQ(jobs()[0]->agents, kEveryAgent);
}

TEST_F(CatalogOwnerTest, every_600_s_every_project_is_refreshed_in_full) {
  makeFolders({".codex"});
  // Taken before the start, because the 600 s count from there. The resync is due at 600 s and its
  // jobs follow after the usual 750 ms, at 600.75 s.
  const auto begin = now();
  start({kApp, kLib});
  ASSERT_TRUE(runUntil([&] { return jobs().size() == 2; }, seconds(700)));
  EXPECT_EQ(now() - begin, seconds(600) + milliseconds(750));
  EXPECT_EQ(projectsOfJobs(), (std::vector<std::string>{"app", "lib"}));
  for (const auto& job : jobs()) {
    EXPECT_EQ(job->agents, kEveryAgent);
    EXPECT_TRUE(job->full);
  }
}

TEST_F(CatalogOwnerTest, after_dispose_nothing_runs_and_queued_jobs_end_unrun) {
  makeFolders({".claude/projects"});
  start({kApp});
  refresher_->hold = true;
  owner_->updateProjects({kApp});
  advance(milliseconds(750));
  watcher_.emit(home(".claude/projects/" + claudeProjectDirName(kApp.path) + "/s.jsonl"));
  advance(milliseconds(750));
  ASSERT_EQ(jobs().size(), 1u) << "the Claude job waits behind the running one";

  // Only started, not run to its end: it waits for the held job, which this test completes further
  // down.
  auto disposal = owner_->dispose().start();
  runUntilIdle();
  EXPECT_FALSE(disposal.isCompleted()) << "the running job is waited for";
  EXPECT_TRUE(watcher_.watched().empty());
  // Neither a file event nor a project update may bring a job once disposal has begun.
  watcher_.emit(home(".claude/projects/" + claudeProjectDirName(kApp.path) + "/t.jsonl"));
  owner_->updateProjects({kApp, kLib});
  jobs()[0]->finish.complete();
  await(disposal);
  // Goes past the 600 s resync, so a timer that outlived the owner would show as a job.
  advance(seconds(700));
  EXPECT_EQ(jobs().size(), 1u);
  EXPECT_EQ(clock().pendingTimers(), 0u);
}

}  // namespace
}  // namespace vessa
