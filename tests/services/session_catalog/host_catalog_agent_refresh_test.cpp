/*
 * Refreshes a project's catalog from session files in a temporary home, over a local link, and
 * checks what the store holds afterwards. A refresh lists an agent's sessions by script, fetches
 * the new or changed ones in batches, lets the exchange scanner find the prompt and reply times,
 * and writes the entries to the store. The link's two hooks let a test watch and bend this:
 * beforeRun notes each script, and afterRun can change the output to play a host that answers
 * badly. The store and the notes last for a whole test, so counts add up over several refreshes.
 */
#include "services/session_catalog/host_catalog_agent_refresh.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "core/text/base64.h"
#include "database/session_catalog/host_session_catalog_store.h"
#include "domain/discovery_claude/claude_session_discovery.h"
#include "domain/host_sessions/host_session_registry.h"
#include "services/discovery/exchange_scanner.h"
#include "services/local_host/local_pty_connector.h"
#include "support/antigravity_home_fixture.h"
#include "support/claude_transcript_lines.h"
#include "support/codex_home_fixture.h"
#include "support/host_script_harness.h"
#include "support/intercepting_link.h"
#include "support/local_agent_home.h"
#include "support/loop_test.h"
#include "support/pi_home_fixture.h"
#include "support/temp_dir.h"

namespace vessa {
namespace {

namespace fs = std::filesystem;

constexpr std::int64_t kMiB = 1024 * 1024;
// An hour before the virtual clock's start, in whole seconds.
constexpr long long kWritten = 1767225600 - 3600;
const ProjectConfig kApp{.id = "app", .name = "app", .hostId = "local", .path = "/w/app"};

bool holds(std::string_view text, std::string_view part) { return text.find(part) != std::string_view::npos; }

// The script a command carries, for telling the runs apart.
std::string scriptOf(const std::string& command) {
  // The script is the last word of the command, in base64. Without a space rfind gives npos, and
  // npos + 1 wraps to 0, so the whole command is tried; text that does not decode gives an empty
  // script.
  return base64Decode(command.substr(command.rfind(' ') + 1)).value_or("");
}

// Files of equal size share an id, which does no harm here, as batches are cut by count and size
// and not by id.
ListedFile fileOfSize(std::int64_t size) { return ListedFile{.id = std::to_string(size), .size = size}; }

std::vector<std::size_t> batchSizes(const std::vector<ListedFile>& files) {
  std::vector<std::size_t> sizes;
  for (const auto& batch : catalogFetchBatches(files)) sizes.push_back(batch.size());
  return sizes;
}

TEST(CatalogFetchBatches, cut_at_30_files_or_256_mib_and_count_unknown_sizes_as_nothing) {
  struct Case {
    const char* name;
    std::vector<ListedFile> files;
    std::vector<std::size_t> sizes;
  };
  // The size limit is inclusive: 128 + 128 MiB fill one batch, while 200 + 200 would pass it. In
  // the unknown case 256 MiB + 0 still fits and one byte more opens a second batch; adding -1 as
  // it stands would have let all three into one. A file of 300 MiB is not refused but gets a batch
  // to itself.
  const std::vector<Case> cases = {
      {"nothing", {}, {}},
      {"31 files of 1 MiB", std::vector<ListedFile>(31, fileOfSize(kMiB)), {30, 1}},
      {"3 files of 200 MiB", std::vector<ListedFile>(3, fileOfSize(200 * kMiB)), {1, 1, 1}},
      {"exactly 256 MiB", {fileOfSize(128 * kMiB), fileOfSize(128 * kMiB)}, {2}},
      {"unknown counts 0, not -1", {fileOfSize(256 * kMiB), fileOfSize(-1), fileOfSize(1)}, {2, 1}},
      {"a larger file goes alone", {fileOfSize(kMiB), fileOfSize(300 * kMiB), fileOfSize(kMiB)}, {1, 1, 1}},
  };
  for (const auto& testCase : cases) EXPECT_EQ(batchSizes(testCase.files), testCase.sizes) << testCase.name;
}

class CatalogRefreshTest : public test::LoopTest {
 protected:
  void SetUp() override {
    // Scripts are noted before they run, so a run whose output is altered later is counted too.
    link_->beforeRun = [this](const std::string& command) { scripts_.push_back(scriptOf(command)); };
    // Works on the store that store_ points to now, so a test that opens another store has to
    // build refresh_ again.
    refresh_ = std::make_unique<HostCatalogAgentRefresh>(*store_, link_, scanner_, host_.home() / ".vessalink");
  }
  void TearDown() override { link_->close(); }

  // Returns when the refresh is done. By default it is incremental and unforced, with kApp as the
  // host's sole project.
  void refresh(std::set<AgentKind> agents, bool full = false, bool forced = false) {
    run(refresh_->refreshProject(
        CatalogRefreshRequest{.project = kApp, .agents = agents, .forced = forced, .full = full, .localProjects = {kApp}}));
  }
  std::vector<SessionCatalogEntry> stored(std::optional<AgentKind> agent = std::nullopt) const {
    std::vector<SessionCatalogEntry> entries;
    for (auto& entry : store_->page(std::nullopt, 1000, kApp.path).entries) {
      if (!agent || entry.ref.agent == *agent) entries.push_back(std::move(entry));
    }
    // Sorted by id, so expectations can be written as plain lists whatever order the store pages
    // in.
    std::ranges::sort(entries, {}, [](const SessionCatalogEntry& entry) { return entry.ref.id; });
    return entries;
  }
  std::vector<std::string> storedIds(std::optional<AgentKind> agent = std::nullopt) const {
    std::vector<std::string> ids;
    for (const auto& entry : stored(agent)) ids.push_back(entry.ref.id);
    return ids;
  }
  // Counts over the whole test and not since the last refresh, so a test that refreshes twice
  // compares with an earlier count.
  int runsHolding(std::string_view text) const {
    return static_cast<int>(std::ranges::count_if(scripts_, [&](const std::string& s) { return holds(s, text); }));
  }
  // Writes a transcript with a prompt 60 seconds and a reply 30 seconds before the file's time.
  // The padding lengthens the prompt, to make the file as large as a test needs.
  fs::path writeClaudeSession(const std::string& id, long long mtime, std::string padding = {}) {
    return host_.writeFile(".claude/projects/" + claudeProjectDirName(kApp.path) + "/" + id + ".jsonl",
                           test::claudePromptLine("Build it" + padding, mtime - 60) +
                               test::claudeReplyLine("Built", mtime - 30),
                           mtime);
  }
  // Puts an entry into the store directly, with a path where no file is written. No listing can
  // find it, so whether it stays shows how a refresh treats entries that were not listed.
  void storeEntry(AgentKind agent, const std::string& id, std::int64_t mtimeMs) {
    AgentSessionRef ref;
    ref.agent = agent;
    ref.id = id;
    ref.filePath = "/gone/" + id + ".jsonl";
    store_->upsertProjectEntries(kApp.path, {SessionIndexEntry{.ref = ref, .mtimeMs = mtimeMs, .size = 10}});
  }

  // Members are initialised in this order, and host_, environment_ and store_ are built from those
  // above them. They are destroyed in reverse, so refresh_ goes before the store and scanner it
  // was given, and the folder goes last.
  test::TempDir root_;
  test::FakeAgentHost host_{root_.path()};
  test::LocalAgentHome environment_{host_.home()};
  std::shared_ptr<test::InterceptingHandle> link_ = std::make_shared<test::InterceptingHandle>(openLocalHandle());
  std::vector<std::string> scripts_;
  std::unique_ptr<HostSessionCatalogStore> store_ =
      HostSessionCatalogStore::open(root_ / "catalog/session-catalog-v2.sqlite3", root_ / "catalog/older.sqlite3");
  ExchangeScanner scanner_;
  std::unique_ptr<HostCatalogAgentRefresh> refresh_;
};

TEST_F(CatalogRefreshTest, an_incremental_listing_reaches_back_to_the_second_before_the_newest_stored_one) {
  const std::string early = "0a1b2c3d-0000-4000-8000-00000000000e";
  const std::string late = "0a1b2c3d-0000-4000-8000-00000000000f";
  // Sorts before the other two ids, which is why it comes first in the expected lists.
  const std::string seeded = "0a1b2c3d-0000-4000-8000-000000000005";
  struct Case {
    const char* name;
    // Read without a check below, so every case has to set it.
    std::optional<AgentKind> seededAgent;
    bool full;
    std::vector<std::string> claudeIds;
  };
  // The seed's time lies 999 ms past the second after the late file's.
  const std::vector<Case> cases = {
      {"incremental", AgentKind::claude, false, {seeded, late}},
      {"full: no since-time, and the seed it lacks is gone", AgentKind::claude, true, {early, late}},
      {"nothing of Claude stored", AgentKind::codex, false, {early, late}},
  };
  for (const auto& testCase : cases) {
    SCOPED_TRACE(testCase.name);
    // Each case opens an empty store in a folder of its own. The session files stay in the home
    // and are written again with the same times.
    store_ = HostSessionCatalogStore::open(root_ / testCase.name / "catalog.sqlite3", root_ / "none.sqlite3");
    refresh_ = std::make_unique<HostCatalogAgentRefresh>(*store_, link_, scanner_, host_.home() / ".vessalink");
    writeClaudeSession(early, kWritten - 2);
    writeClaudeSession(late, kWritten - 1);
    // In whole seconds the seed's time is kWritten, so the listing reaches back to kWritten - 1.
    // That takes in the late file, whose time is exactly that, and leaves out the early one at
    // kWritten - 2.
    storeEntry(*testCase.seededAgent, seeded, kWritten * 1000 + 999);

    refresh({AgentKind::claude}, testCase.full);
    // An incremental refresh keeps the seed though it was not listed, since such a listing does
    // not claim to be complete; a full one removes it. The Codex seed sets no limit for Claude, so
    // both files are listed then.
    EXPECT_EQ(storedIds(AgentKind::claude), testCase.claudeIds);
  }
}

TEST_F(CatalogRefreshTest, a_fetch_without_its_marker_skips_its_batch_which_the_next_refresh_fetches_again) {
  std::vector<fs::path> paths;
  // One more than a batch holds, so there are two fetches, of 30 files and of 1.
  for (int i = 0; i < 31; ++i) {
    char id[40];
    // The id has 36 characters: 24 up to the last hyphen and 12 digits padded with zeros. With the
    // closing null it fits the 40 bytes.
    std::snprintf(id, sizeof id, "0a1b2c3d-0000-4000-8000-%012d", i);
    paths.push_back(writeClaudeSession(id, kWritten));
  }
  std::string firstFetch;
  link_->afterRun = [&](const std::string& command, std::string output) {
    const auto script = scriptOf(command);
    // The marker appears in the text of the fetch script itself, which tells a fetch from a
    // listing. Once firstFetch is set, later fetches pass unchanged, those of the second refresh
    // included.
    if (!holds(script, "###FETCH_OK") || !firstFetch.empty()) return output;
    firstFetch = script;
    // Cuts the output at its last marker. The sessions before it may all be there, but without the
    // marker nothing shows that the output is complete.
    return output.substr(0, output.rfind("###FETCH_OK"));
  };

  refresh({AgentKind::claude});
  // The second batch still ran after the first had failed.
  EXPECT_EQ(runsHolding("###FETCH_OK"), 2);
  const auto entries = stored();
  ASSERT_EQ(entries.size(), 1u);
  EXPECT_FALSE(holds(firstFetch, entries[0].ref.filePath)) << "came from the skipped batch";
  // The fetch leaves exchange probes out: these times come from the scanner.
  EXPECT_EQ(entries[0].ref.lastPromptAt, Instant::fromSecondsSinceEpoch(kWritten - 60, true));
  EXPECT_EQ(entries[0].ref.lastReplyAt, Instant::fromSecondsSinceEpoch(kWritten - 30, true));

  refresh({AgentKind::claude});
  // Nothing of the skipped batch was stored, so its sessions still count as new. All files have
  // the time kWritten and the listing reaches back one second further, so it finds them again
  // although one session of that time is stored.
  EXPECT_EQ(stored().size(), 31u);
}

TEST_F(CatalogRefreshTest, a_fetched_session_its_batch_did_not_list_is_left_out) {
  const std::string listed = "0a1b2c3d-0000-4000-8000-000000000001";
  const std::string renamed = "0a1b2c3d-0000-4000-8000-000000000002";
  const std::string foreign = "0a1b2c3d-0000-4000-8000-0000000000ff";
  writeClaudeSession(listed, kWritten);
  writeClaudeSession(renamed, kWritten);
  link_->afterRun = [&](const std::string& command, std::string output) {
    // The listing passes unchanged, so the refresh expects the renamed id and then gets a foreign
    // one from the fetch.
    if (!holds(scriptOf(command), "###FETCH_OK")) return output;
    // Searches from the start each time and still ends, because the foreign id does not contain
    // the one it replaces. Both have the same length, so the rest of the output keeps its place.
    for (auto at = output.find(renamed); at != std::string::npos; at = output.find(renamed)) {
      output.replace(at, renamed.size(), foreign);
    }
    return output;
  };

  refresh({AgentKind::claude});
  // The foreign session was never listed and the renamed one never came back, so neither is
  // stored; the other session of the same batch is unaffected.
  EXPECT_EQ(storedIds(), std::vector<std::string>{listed});
}

TEST_F(CatalogRefreshTest, a_codex_fetch_that_finds_no_sqlite_hands_the_project_to_the_rollout_scan) {
  writeCodexHome(host_,
                 {{.id = "019a0000-0000-7000-8000-000000000001", .cwd = kApp.path, .title = "One", .updatedAtMs = 1},
                  {.id = "019a0000-0000-7000-8000-000000000002", .cwd = kApp.path, .title = "Two", .updatedAtMs = 2}},
                 true, kWritten);
  int codexRuns = 0;
  // Codex is the one agent refreshed, so a plain count tells the runs apart. The second run does
  // take place, but its output is replaced by the sign for a missing sqlite.
  link_->afterRun = [&](const std::string&, std::string output) {
    // The listing, then the first fetch.
    return ++codexRuns == 2 ? std::string("__NO_SQLITE__\n") : output;
  };

  refresh({AgentKind::codex});
  EXPECT_EQ(codexRuns, 3) << "listing, fetch, rollout scan";
  const auto entries = stored();
  ASSERT_EQ(entries.size(), 2u);
  for (const auto& entry : entries) {
    EXPECT_EQ(entry.ref.agent, AgentKind::codex);
    // The rollout scan stores -1 for the size, the value that stands for an unknown size when
    // batches are cut.
    EXPECT_EQ(entry.size, -1);
  }
}

TEST_F(CatalogRefreshTest, a_forced_codex_refresh_fetches_every_listed_session_changed_or_not) {
  const std::string id = "019a0000-0000-7000-8000-000000000003";
  writeCodexHome(host_, {{.id = id, .cwd = kApp.path, .title = "Three", .updatedAtMs = 3}}, true, kWritten);
  refresh({AgentKind::codex});
  ASSERT_EQ(storedIds(), std::vector<std::string>{id});
  // Listing scripts do not name the session, so this counts fetches: the next refresh lists again
  // and leaves the number as it is.
  const int fetches = runsHolding(id);

  refresh({AgentKind::codex});
  EXPECT_EQ(runsHolding(id), fetches) << "nothing changed, nothing fetched";
  // No file has changed since the last refresh, so the flag alone causes the additional fetch.
  refresh({AgentKind::codex}, false, true);
  EXPECT_EQ(runsHolding(id), fetches + 1);
}

TEST_F(CatalogRefreshTest, a_session_fetched_without_a_title_takes_the_title_of_its_listing) {
  test::writeAntigravityConversation(
      host_, {.id = "7f3e0000-0000-4000-8000-000000000001", .workspaceUri = "file:///w/app", .request = "Tidy the build"},
      kWritten);
  // The request is what the fetch would take a title from.
  link_->afterRun = [](const std::string& command, std::string output) {
    if (!holds(scriptOf(command), "###ANTIGRAVITY_FETCH_OK")) return output;
    const auto at = output.find("Tidy the build");
    // 14 is the length of "Tidy the build". The listing's output is left alone, so the title
    // remains known from there.
    return at == std::string::npos ? output : output.erase(at, 14);
  };
  refresh({AgentKind::antigravity});
  const auto entries = stored();
  ASSERT_EQ(entries.size(), 1u);
  EXPECT_EQ(entries[0].ref.title, "Tidy the build");
}

TEST_F(CatalogRefreshTest, a_pi_session_kept_outside_its_roots_sessions_has_its_folder_watched) {
  const std::string outside = "b1c2d3e4-0000-4000-8000-000000000001";
  const std::string inside = "b1c2d3e4-0000-4000-8000-000000000002";
  test::writePiSession(host_, {.relativePath = "elsewhere/" + outside + ".jsonl", .id = outside, .cwd = kApp.path},
                       kWritten);
  test::writePiSession(
      host_, {.relativePath = ".pi/agent/sessions/--w-app--/" + inside + ".jsonl", .id = inside, .cwd = kApp.path},
      kWritten);
  // The outside session is found through this file, whose second line names its path. It lies
  // under the .omp root, so the session gets the key "pi:omp:", while the one in .pi gets
  // "pi:pi:".
  host_.writeFile(".omp/agent/terminal-sessions/t1", "header\n" + (host_.home() / "elsewhere" / (outside + ".jsonl")).string() + "\n",
                  kWritten);
  std::vector<std::string> watched;
  // Stands in for the real watch and finishes at once. The folder is taken by value, so the
  // coroutine owns it.
  auto recordWatch = [&](std::string directory) -> Task<void> {
    watched.push_back(std::move(directory));
    co_return;
  };

  run(refresh_->refreshProject(CatalogRefreshRequest{.project = kApp,
                                                     .agents = {AgentKind::pi},
                                                     .localProjects = {kApp},
                                                     .watchPiFolder = recordWatch}));
  // One folder is reported. The inside session lies below its root's sessions folder and asks for
  // no watch of its own.
  EXPECT_EQ(watched, std::vector<std::string>{(host_.home() / "elsewhere").string()});
  std::vector<std::string> keys;
  for (const auto& entry : stored()) keys.push_back(entry.ref.indexKey());
  std::ranges::sort(keys);
  EXPECT_EQ(keys, (std::vector<std::string>{"pi:omp:" + outside, "pi:pi:" + inside}));
}

// Runs the read after the release and not before. As a free function with parameters by value, its
// coroutine frame owns both while it is suspended, which the captures of a temporary lambda would
// not ensure.
Task<ExchangeScanState> readWhenReleased(Future<void> release, UniqueFunction<ExchangeScanState()> read) {
  co_await release;
  co_return read();
}

TEST_F(CatalogRefreshTest, claude_sessions_of_sub_folders_count_and_those_of_the_hosts_other_projects_do_not) {
  // Writes a session for a folder and returns its id. The digit ends the id, so the sorted result
  // follows the order of the calls.
  const auto write = [&](const std::string& folder, char digit) {
    const std::string id = std::string("0a1b2c3d-0000-4000-8000-00000000000") + digit;
    host_.writeFile(".claude/projects/" + claudeProjectDirName(folder) + "/" + id + ".jsonl",
                    test::claudePromptLine("Build it", kWritten - 60), kWritten);
    return id;
  };
  const std::string own = write(kApp.path, '1');
  const std::string inSubFolder = write("/w/app/src", '2');
  write("/w/app-two", '3');
  write("/w/app/nested", '4');
  // Lies beside the project and not in it, but it counts as the project's because the one other
  // project with this path is on the host "far". "/w/app-two" and "/w/app/nested" are left out, as
  // projects of this host own them.
  const std::string besideOnThisHost = write("/w/app-old", '5');
  const ProjectConfig sibling{.id = "two", .hostId = "local", .path = "/w/app-two"};
  const ProjectConfig nested{.id = "nested", .hostId = "local", .path = "/w/app/nested"};
  const ProjectConfig elsewhere{.id = "old", .hostId = "far", .path = "/w/app-old"};

  run(refresh_->refreshProject({.project = kApp,
                                .agents = {AgentKind::claude},
                                .localProjects = {kApp, sibling, nested, elsewhere}}));
  EXPECT_EQ(storedIds(AgentKind::claude), (std::vector<std::string>{own, inSubFolder, besideOnThisHost}))
      << "a project of another host owns no folder here";
}

TEST_F(CatalogRefreshTest, jobs_that_share_a_transcript_scan_it_one_after_the_other_from_the_saved_state) {
  // Large enough for the scanner's background reads, which the test holds.
  writeClaudeSession("0a1b2c3d-0000-4000-8000-000000000009", kWritten, std::string(2 * kMiB, 'x'));
  int reads = 0;
  Completer<void> release;
  // The scanner hands its background reads to this function, which counts them and holds each
  // until the test completes release.
  ExchangeScanner heldScanner([&](UniqueFunction<ExchangeScanState()> read) {
    ++reads;
    return readWhenReleased(release.future(), std::move(read));
  });
  HostCatalogAgentRefresh refresh(*store_, link_, heldScanner, host_.home() / ".vessalink");
  int fetched = 0;
  link_->afterRun = [&](const std::string& command, std::string output) {
    // Adds 1 for a fetch and 0 for another run.
    fetched += holds(scriptOf(command), "###FETCH_OK");
    return output;
  };
  // The same folder added twice: two projects, one transcript.
  const ProjectConfig twin{.id = "twin", .name = "twin", .hostId = "local", .path = kApp.path};
  // Both refreshes are started before either is awaited, so they overlap.
  auto first = refresh.refreshProject({.project = kApp, .agents = {AgentKind::claude}, .localProjects = {kApp, twin}})
                   .start();
  auto second = refresh.refreshProject({.project = twin, .agents = {AgentKind::claude}, .localProjects = {kApp, twin}})
                    .start();

  // By now both jobs have fetched, one read is held and no outside work is pending. A second scan
  // that did not wait for the first would have started its own read here or while the loop goes
  // idle.
  ASSERT_TRUE(runUntil([&] { return fetched == 2 && reads == 1 && loop().externalWork() == 0; }));
  runUntilIdle();
  EXPECT_EQ(reads, 1) << "the second scan did not wait for the first";
  release.complete();
  await(first);
  await(second);
  // The second scan continues from the state that the first one saved, so it has no large read
  // left to do.
  EXPECT_EQ(reads, 1) << "the second scan started again from nothing";
  // The two projects have the same path, so their refreshes write one entry and not two.
  EXPECT_EQ(stored().size(), 1u);
}

TEST_F(CatalogRefreshTest, only_an_empty_store_is_seeded_from_the_older_registry_one_upsert_per_project) {
  HostSessionRegistry registry;
  // The records of /w/app stand on both sides of the one for /w/lib, so they have to be grouped by
  // project to reach the store in two upserts.
  for (const auto& [projectPath, id] : {std::pair{"/w/app", "0a1b2c3d-0000-4000-8000-0000000000a1"},
                                        std::pair{"/w/lib", "0a1b2c3d-0000-4000-8000-0000000000b1"},
                                        std::pair{"/w/app", "0a1b2c3d-0000-4000-8000-0000000000a2"}}) {
    AgentSessionRef ref;
    ref.id = id;
    ref.filePath = "/home/u/.claude/projects/-w/" + std::string(id) + ".jsonl";
    HostSessionRecord record{.projectPath = projectPath, .entry = {.ref = ref, .mtimeMs = 1000, .size = 5}};
    registry.sessions.emplace(record.key(), record);
  }
  // Written into the folder that refresh_ was given as its last argument, which is where the
  // seeding looks for it.
  host_.writeFile(".vessalink/session-index-v1.json", encodeHostSessionRegistry(registry), kWritten);

  run(refresh_->seedLegacyRegistry());
  EXPECT_EQ(store_->revision(), 2) << "one revision per project";
  EXPECT_EQ(storedIds().size(), 2u);
  EXPECT_EQ(store_->page(std::nullopt, 10, "/w/lib").entries.size(), 1u);

  store_ = HostSessionCatalogStore::open(root_ / "other/catalog.sqlite3", root_ / "none.sqlite3");
  // A single entry is enough for the store to count as filled. Writing it makes revision 1, and
  // the unchanged revision below shows that the seeding wrote nothing.
  storeEntry(AgentKind::claude, "0a1b2c3d-0000-4000-8000-0000000000c1", 1000);
  refresh_ = std::make_unique<HostCatalogAgentRefresh>(*store_, link_, scanner_, host_.home() / ".vessalink");
  run(refresh_->seedLegacyRegistry());
  EXPECT_EQ(store_->revision(), 1);
  EXPECT_EQ(store_->page(std::nullopt, 10, "/w/lib").entries.size(), 0u);
}

}  // namespace
}  // namespace vessa
