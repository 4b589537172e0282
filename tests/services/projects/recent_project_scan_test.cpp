/*
 * Plants session files of several coding agents in a temporary home and checks which project
 * folders the scan finds in them. The full scan goes through scan(), which merges the sources into
 * candidates with a tier, a session count and a last seen time. Other tests call the scan of a
 * single source and compare the raw records, where a wrong root or a double read shows directly.
 * Folders come from project(), which really creates them, and times are counted back from now_, so
 * each test writes its files first and scans afterwards.
 */
#include "services/projects/recent_project_scan.h"

#include <gtest/gtest.h>

#include <chrono>
#include <map>

#include "support/log_capture.h"
#include "support/loop_test.h"
#include "support/recent_project_home.h"
#include "support/temp_dir.h"

namespace vessa {
namespace {

namespace fs = std::filesystem;
using test::writeHomeFile;

constexpr long long kDay = 86'400;

long long nowSeconds() {
  return std::chrono::duration_cast<std::chrono::seconds>(std::chrono::system_clock::now().time_since_epoch()).count();
}

// An hour is ample for these small homes, so a missing record points to the scan and not to a
// spent budget.
const auto kAmpleTime = WorkBudget::lasting(std::chrono::hours(1));

class RecentProjectScanTest : public test::LoopTest {
 protected:
  // now_ and the file times come from the system clock, so the loop's wall clock has to agree with
  // them before ages are measured.
  void SetUp() override { matchRealWallClock(); }

  HostFilePaths paths(std::map<std::string, std::string> environment = {}) const {
    // Set after the caller's variables, so HOME is the test's own home whatever a case passes in.
    environment["HOME"] = home_.string();
    return HostFilePaths{home_, std::move(environment)};
  }
  // The folder is created on disk, since a session whose folder is gone is dropped from the full
  // scan.
  std::string project(const std::string& name) {
    const fs::path folder = projects_.path() / name;
    fs::create_directories(folder);
    return folder.string();
  }
  // The paths in existing stand for folders that are projects already and must not be offered
  // again.
  std::vector<RecentProjectCandidate> scan(std::set<std::string> existing = {}, std::map<std::string, std::string> environment = {}) {
    return run(scanRecentProjects(std::move(existing), paths(std::move(environment))));
  }

  test::TempDir root_;
  fs::path home_ = root_ / "home" / "u";
  test::ProjectsFolder projects_;
  const long long now_ = nowSeconds();
};

// Keeps order and duplicates, so comparing the result with a list also catches a folder that was
// read twice.
std::vector<std::string> pathsOf(const std::vector<RawSessionRecord>& records) {
  std::vector<std::string> paths;
  for (const auto& record : records) paths.push_back(record.cwd);
  return paths;
}

TEST_F(RecentProjectScanTest, every_source_adds_its_folders_and_dropped_ones_never_show) {
  fs::create_directories(home_);
  const auto claudeApp = project("claude-app");
  const auto mixed = project("mixed");
  const auto grokApp = project("grok-app");
  const auto piApp = project("pi-app");
  const auto ompApp = project("omp-app");
  const auto alreadyProject = project("already");
  // Only the path is built here; the folder is never created.
  const auto deleted = (projects_.path() / "deleted").string();
  // This folder does exist, but it lies below a dot folder of the home.
  const auto hidden = (home_ / ".config" / "tool").string();
  fs::create_directories(hidden);

  // The history lines take milliseconds, while most other files here take seconds; this is two
  // days before now_.
  const long long recentMs = (now_ - 2 * kDay) * 1000;
  // The line that is not JSON must cost only itself, as the lines after it still count. The
  // deleted, hidden and existing folders get two recent sessions each, so a lack of sessions is
  // not what keeps them out. One line names the existing project with a trailing slash, which must
  // still match the path without it.
  writeHomeFile(home_, ".claude/history.jsonl",
                test::claudeHistoryLine(claudeApp, "c1", recentMs) + "not json\n" +
                    test::claudeHistoryLine(claudeApp, "c2", recentMs - 1000) +
                    test::claudeHistoryLine(mixed, "c3", (now_ - 80 * kDay) * 1000) +
                    test::claudeHistoryLine(deleted, "c4", recentMs) + test::claudeHistoryLine(deleted, "c5", recentMs) +
                    test::claudeHistoryLine(hidden, "c6", recentMs) + test::claudeHistoryLine(hidden, "c7", recentMs) +
                    test::claudeHistoryLine(alreadyProject + "/", "c8", recentMs) +
                    test::claudeHistoryLine(alreadyProject, "c9", recentMs),
                now_);
  // This entry adds no session of its own in the history, yet it raises the count of claude-app
  // from two to three.
  writeHomeFile(home_, ".claude.json", R"({"projects":{")" + claudeApp + R"(":{"lastStartTime":1}}})", now_);
  // Row t1 gives "mixed" a second source, ten days old against 80 days in the Claude history. Row
  // t2 has no updated_at and a created_at in milliseconds, yet the last seen time expected below
  // is now_ in seconds.
  test::runSqlite(home_ / ".codex" / "state_5.sqlite",
                  "CREATE TABLE threads (id TEXT, cwd TEXT, source TEXT, updated_at INTEGER, created_at INTEGER);"
                  "INSERT INTO threads VALUES ('t1', '" + mixed + "', 'cli', " + std::to_string(now_ - 10 * kDay) + ", 1);"
                  "INSERT INTO threads VALUES ('t2', '" + grokApp + "', 'exec', NULL, " + std::to_string(now_ * 1000) + ");");
  // Both Grok sessions are older than the Codex row for the same folder, so the last seen time
  // must come from the Codex row.
  writeHomeFile(home_, ".grok/sessions/a/summary.json", test::grokSummary("g1", grokApp, now_ - 3 * kDay), now_);
  writeHomeFile(home_, ".grok/sessions/b/summary.json", test::grokSummary("g2", grokApp, now_ - 4 * kDay), now_);
  writeHomeFile(home_, ".pi/agent/sessions/x/one.jsonl", test::piSessionHead("p1", piApp, now_ - kDay), now_);
  writeHomeFile(home_, ".omp/agent/sessions/x/one.jsonl", test::piSessionHead("o1", ompApp, now_ - kDay, true), now_);
  writeHomeFile(home_, ".omp/agent/sessions/x/two.jsonl", test::piSessionHead("o2", ompApp, now_ - kDay, true), now_);

  auto candidates = scan({alreadyProject});
  std::map<std::string, RecentProjectCandidate> byPath;
  for (const auto& candidate : candidates) byPath.emplace(candidate.path, candidate);
  // Eight folders were named above; the existing, deleted and hidden ones drop out and leave five.
  ASSERT_EQ(byPath.size(), 5u);
  EXPECT_EQ(byPath.at(claudeApp).tier, CandidateTier::a);
  EXPECT_EQ(byPath.at(claudeApp).sessionCount, 3);  // two sessions and the project entry
  EXPECT_EQ(byPath.at(mixed).tier, CandidateTier::a);
  EXPECT_EQ(byPath.at(mixed).sources, (std::set<std::string>{"claude", "codex"}));
  // The scripted Codex run dates the folder and names its source.
  EXPECT_EQ(byPath.at(grokApp).sources, (std::set<std::string>{"codex", "grok"}));
  EXPECT_EQ(byPath.at(grokApp).lastSeen.secondsSinceEpoch(), now_);
  EXPECT_EQ(byPath.at(grokApp).tier, CandidateTier::a);
  EXPECT_EQ(byPath.at(piApp).sources, (std::set<std::string>{"pi"}));
  // A single session of yesterday, with no second source, gives the lower tier.
  EXPECT_EQ(byPath.at(piApp).tier, CandidateTier::b);
  EXPECT_EQ(byPath.at(ompApp).sources, (std::set<std::string>{"omp"}));
  // The only folder asserted to be in tier b also closes the list, behind the stronger candidates.
  EXPECT_EQ(candidates.back().path, piApp);
}

TEST_F(RecentProjectScanTest, a_home_where_no_agent_ran_or_no_home_gives_nothing) {
  fs::create_directories(home_);
  EXPECT_TRUE(scan().empty());
  // The second call has neither a home folder nor any variables to look in.
  EXPECT_TRUE(run(scanRecentProjects({}, HostFilePaths{})).empty());
}

TEST_F(RecentProjectScanTest, pipes_named_like_agent_files_are_never_opened) {
  const auto app = project("app");
  // Opening a FIFO for reading normally waits for a writer, so a scan that opened one of these
  // that way would hang instead of failing.
  test::makeFifo(home_, ".claude/history.jsonl");
  test::makeFifo(home_, ".claude.json");
  // With a pipe in place of the thread database, Codex sessions can only come from the rollout
  // files.
  test::makeFifo(home_, ".codex/state_5.sqlite");
  test::makeFifo(home_, ".codex/sessions/2026/rollout-fifo.jsonl");
  test::makeFifo(home_, ".grok/sessions/a/summary.json");
  test::makeFifo(home_, ".pi/agent/sessions/x/a.jsonl");
  test::makeFifo(home_, ".vessalink/agent_profiles.json");
  // The one regular file lies beside a pipe of the same kind, so the scan must pass over the pipe
  // and still read this.
  writeHomeFile(home_, ".codex/sessions/2026/rollout-1.jsonl", test::codexRolloutHead("t1", app, now_ - kDay), now_ - kDay);

  auto candidates = scan();
  ASSERT_EQ(candidates.size(), 1u);
  EXPECT_EQ(candidates[0].path, app);
}

TEST_F(RecentProjectScanTest, the_thread_database_decides_unless_it_cannot_be_read) {
  const auto fromRollout = project("rollout");
  const auto fromDatabase = project("database");
  struct Case {
    const char* name;
    std::string sql;
    std::vector<std::string> expected;
  };
  // The first three values for the tables that have a source column; each case appends its own
  // activity values.
  const std::string row = "'t1', '" + fromDatabase + "', 'cli'";
  // The database decides when its threads table has cwd and at least one activity column, even if
  // the table is empty. If cwd, all activity columns or the table itself is missing, the rollouts
  // are read instead. A missing source column is no reason to fall back.
  const Case cases[] = {
      {"every column", "CREATE TABLE threads (id TEXT, cwd TEXT, source TEXT, recency_at_ms INTEGER, updated_at INTEGER);"
                       "INSERT INTO threads VALUES (" + row + ", NULL, 1700000000);",
       {fromDatabase}},
      {"one activity column", "CREATE TABLE threads (id TEXT, cwd TEXT, source TEXT, created_at INTEGER);"
                              "INSERT INTO threads VALUES (" + row + ", 1700000000);",
       {fromDatabase}},
      {"no source column", "CREATE TABLE threads (id TEXT, cwd TEXT, created_at INTEGER);"
                           "INSERT INTO threads VALUES ('t1', '" + fromDatabase + "', 1700000000);",
       {fromDatabase}},
      {"no rows: the rollouts are not read", "CREATE TABLE threads (id TEXT, cwd TEXT, updated_at INTEGER);", {}},
      {"no activity column", "CREATE TABLE threads (id TEXT, cwd TEXT, source TEXT);"
                             "INSERT INTO threads VALUES (" + row + ");",
       {fromRollout}},
      {"no cwd column", "CREATE TABLE threads (id TEXT, updated_at INTEGER);", {fromRollout}},
      {"no threads table", "CREATE TABLE other (id TEXT);", {fromRollout}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    test::TempDir home;
    // Each home also holds a rollout for another folder, so the folder in the result tells which
    // of the two was read.
    writeHomeFile(home.path(), ".codex/sessions/r/rollout-1.jsonl", test::codexRolloutHead("r1", fromRollout, now_), now_);
    test::runSqlite(home / ".codex" / "state_5.sqlite", c.sql);
    // Compared again after the scan, to show that reading the database does not modify the file.
    const auto before = fs::last_write_time(home / ".codex" / "state_5.sqlite");
    EXPECT_EQ(pathsOf(scanCodexSessions(HostFilePaths{home.path(), {}}, kAmpleTime)), c.expected);
    EXPECT_EQ(fs::last_write_time(home / ".codex" / "state_5.sqlite"), before);
  }
  // A file that is not SQLite at all counts as unreadable too, so the rollout is used.
  test::TempDir garbage;
  writeHomeFile(garbage.path(), ".codex/state_5.sqlite", "this is not a database", now_);
  writeHomeFile(garbage.path(), ".codex/sessions/r/rollout-1.jsonl", test::codexRolloutHead("r1", fromRollout, now_), now_);
  EXPECT_EQ(pathsOf(scanCodexSessions(HostFilePaths{garbage.path(), {}}, kAmpleTime)), std::vector<std::string>{fromRollout});
}

TEST_F(RecentProjectScanTest, only_the_newest_three_hundred_rollouts_are_read) {
  test::writeCodexRollouts(home_, projects_.path(), 500, now_);
  // Not a rollout by name, however new.
  writeHomeFile(home_, ".codex/sessions/2026/other.jsonl", test::codexRolloutHead("x", project("other"), now_), now_ + 10);
  auto records = scanCodexSessions(paths(), kAmpleTime);
  ASSERT_EQ(records.size(), 300u);
  const auto read = pathsOf(records);
  const std::set<std::string> seen(read.begin(), read.end());
  // 300 records and 300 different expected folders leave no room for a duplicate, an older rollout
  // or the folder from other.jsonl.
  for (int n = 0; n < 300; ++n) EXPECT_TRUE(seen.contains((projects_.path() / ("codex-" + std::to_string(n))).string())) << n;

  // A source whose time is spent hands back what it had: nothing yet.
  EXPECT_TRUE(scanCodexSessions(paths(), WorkBudget::spentAlready()).empty());
}

TEST_F(RecentProjectScanTest, agent_homes_come_from_the_environment) {
  const auto codexApp = project("codex");
  const auto grokApp = project("grok");
  writeHomeFile(home_, ".codex/sessions/rollout-1.jsonl", test::codexRolloutHead("t1", codexApp, now_), now_);
  writeHomeFile(root_.path(), "grok-home/sessions/s/summary.json", test::grokSummary("g", grokApp, now_), now_);
  // A session in the default Grok folder, which must not appear once GROK_HOME points elsewhere.
  writeHomeFile(home_, ".grok/sessions/s/summary.json", test::grokSummary("g0", project("default-grok"), now_), now_);

  // A value of blanks only counts as unset, so the default folder is read.
  EXPECT_EQ(pathsOf(scanCodexSessions(paths({{"CODEX_HOME", "  \t"}}), kAmpleTime)), std::vector<std::string>{codexApp});
  // A variable that names a folder without sessions gives nothing; the scan does not go back to
  // the default, which does hold one.
  EXPECT_TRUE(scanCodexSessions(paths({{"CODEX_HOME", (root_ / "elsewhere").string()}}), kAmpleTime).empty());
  EXPECT_EQ(pathsOf(scanGrokSessions(paths({{"GROK_HOME", (root_ / "grok-home").string()}}), kAmpleTime)),
            std::vector<std::string>{grokApp});
  // A slash at the end must not change what is found.
  EXPECT_EQ(pathsOf(scanGrokSessions(paths({{"GROK_HOME", (root_ / "grok-home/").string()}}), kAmpleTime)),
            std::vector<std::string>{grokApp});
}

TEST_F(RecentProjectScanTest, pi_and_omp_roots_are_read_once_each_by_their_own_source) {
  const auto shared = project("shared");
  const auto profiled = project("profiled");
  const auto configured = project("configured");
  const auto extra = project("extra");
  const std::string profileRoot = (root_ / "pi-profile").string();
  // Profile w has a root of its own, while v names the default Pi folder again and so must not
  // cause a second read.
  writeHomeFile(home_, ".vessalink/agent_profiles.json",
                R"({"version":1,"profiles":[{"id":"w","agent":"pi","label":"Work","isDefault":false,"configHome":")" + profileRoot +
                    R"("},{"id":"v","agent":"pi","label":"Same","isDefault":false,"configHome":")" + home_.string() + R"(/.pi/agent"}]})",
                now_);
  writeHomeFile(home_, ".pi/agent/sessions/a/s.jsonl", test::piSessionHead("p1", shared, now_), now_);
  writeHomeFile(root_.path(), "pi-profile/sessions/b.jsonl", test::piSessionHead("p2", profiled, now_), now_);
  writeHomeFile(home_, ".omp/profiles/work/agent/sessions/c.jsonl", test::piSessionHead("o1", configured, now_, true), now_);
  // The header is marked as OMP although the folder belongs to neither agent's default, so here
  // the header has to decide.
  writeHomeFile(root_.path(), "own-agent/sessions/d.jsonl", test::piSessionHead("o2", configured, now_, true), now_);
  // Also marked as OMP, but the sessions folder variable belongs to Pi and overrides what the
  // header says.
  writeHomeFile(root_.path(), "extra/e.jsonl", test::piSessionHead("p3", extra, now_, true), now_);
  // Loaded after the profiles file is written, otherwise the two configured roots would be
  // missing.
  const auto profiles = localAgentCliProfiles(home_);

  struct Case {
    const char* name;
    std::map<std::string, std::string> environment;
    std::map<std::string, std::string> piSources;
  };
  // Each case keeps the default and profile roots, so "shared" and "profiled" are expected
  // throughout and only the variable's folder makes a difference. The padded path in the second
  // case must be trimmed and recognised as the default root. In the third, "configured" is absent
  // because that folder is left to the OMP scan.
  const Case cases[] = {
      {"default and profile roots", {}, {{shared, "pi"}, {profiled, "pi"}}},
      {"the same folder through the variable is read once",
       {{"PI_CODING_AGENT_DIR", " " + home_.string() + "/.pi/agent "}},
       {{shared, "pi"}, {profiled, "pi"}}},
      {"an OMP profile's agent folder belongs to OMP",
       {{"PI_CODING_AGENT_DIR", home_.string() + "/.omp/profiles/work/agent"}},
       {{shared, "pi"}, {profiled, "pi"}}},
      {"another folder takes the source from each header",
       {{"PI_CODING_AGENT_DIR", (root_ / "own-agent").string()}},
       {{shared, "pi"}, {profiled, "pi"}, {configured, "omp"}}},
      {"the extra sessions folder is Pi's", {{"PI_CODING_AGENT_SESSION_DIR", (root_ / "extra").string()}},
       {{shared, "pi"}, {profiled, "pi"}, {extra, "pi"}}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    std::map<std::string, std::string> sources;
    for (const auto& record : scanPiSessions(paths(c.environment), profiles, kAmpleTime)) {
      // emplace refuses a folder that is already in the map, which turns a root read twice into a
      // failure.
      EXPECT_TRUE(sources.emplace(record.cwd, record.source).second) << record.cwd << " read twice";
    }
    EXPECT_EQ(sources, c.piSources);
  }
  // No variable is passed here, so "configured" is found through the OMP profile folder alone and
  // appears once, although own-agent names it too.
  auto omp = scanOmpSessions(paths(), profiles, kAmpleTime);
  ASSERT_EQ(omp.size(), 1u);
  EXPECT_EQ(omp[0].cwd, configured);
  EXPECT_EQ(omp[0].source, "omp");
}

}  // namespace
}  // namespace vessa
