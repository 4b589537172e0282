/*
 * Checks how Pi and OMP session files are found on a host: a shell script from piListingCommand
 * runs there, parsePiListing turns its output into files, and a second script fetches the sessions
 * of those files. The listing has several readers, chosen by the tools present, and the tests take
 * tools away step by step to compare them. With python3 missing, a plain sh form finds less, so
 * the tables carry separate expectations for it. Fake hosts with temporary homes serve most tests;
 * the last ones go over SSH through a link that can alter the answers.
 */
#include "services/discovery/pi_session_scanner.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>

#include "domain/discovery_pi/pi_session_discovery.h"
#include "support/host_script_harness.h"
#include "support/intercepting_link.h"
#include "support/loop_test.h"
#include "support/pi_home_fixture.h"
#include "support/sshd_fixture.h"
#include "support/sshd_session.h"
#include "support/temp_dir.h"

namespace vessa {
namespace {

using test::FakeAgentHost;
using test::HostShell;

constexpr long long kMtime = 1772366400;
const std::string kProject = "/work/pi app's";
const std::string kPi = "0a1b2c3d-0000-4000-8000-00000000000a";
const std::string kOmp = "0a1b2c3d-0000-4000-8000-00000000000b";
const std::string kNested = "0a1b2c3d-0000-4000-8000-00000000000c";

// The sessions differ in where they lie, in their cwd and in their time. kPi belongs to the
// project through a subfolder, kOmp is ten seconds newer and has a title, and kNested counts only
// where the nested path is not excluded.
void populate(FakeAgentHost& host) {
  test::writePiSession(host, {".pi/agent/sessions/--work--/" + kPi + ".jsonl", kPi, kProject + "/src"}, kMtime);
  test::writePiSession(host, {".omp/agent/sessions/x/" + kOmp + ".jsonl", kOmp, kProject, "OMP work"}, kMtime + 10);
  test::writePiSession(host, {".pi/agent/sessions/n/" + kNested + ".jsonl", kNested, kProject + "/nested"}, kMtime);
}

// Sorting makes the comparison independent of the order in which a reader lists the files. In the
// sorted keys, "pi:omp:" comes before "pi:pi:".
std::vector<std::string> keysOf(const std::vector<ListedFile>& files) {
  std::vector<std::string> keys;
  for (const auto& file : files) keys.push_back(file.key());
  std::sort(keys.begin(), keys.end());
  return keys;
}

class PiScriptsOnHost : public ::testing::TestWithParam<test::HostToolCase> {
 protected:
  // A skip in SetUp keeps the test body from running, so no test needs to ask for python3 again.
  void SetUp() override {
    if (GetParam().withTool && test::findHostTool("python3").empty()) GTEST_SKIP() << "python3 is not installed";
    populate(host_);
  }
  std::string run(const std::string& script) { return host_.run(GetParam().shell, script).output; }
  // Static because it is called while host_ is being constructed, before SetUp runs. GetParam is
  // static too and already gives the case at that point.
  static std::vector<std::string> tools() {
    return GetParam().withTool ? test::defaultHostToolsWith({"python3"}) : test::defaultHostTools();
  }

  // host_ is built from the path of root_, so the order of these two members matters.
  test::TempDir root_;
  FakeAgentHost host_{root_.path(), tools()};
};

TEST_P(PiScriptsOnHost, lists_the_projects_sessions_of_both_flavours) {
  // The exclusions go to the command and again to the parse, since the plain sh form leaves the
  // judging of the cwd to the parse.
  const std::vector<std::string> excluded{kProject + "/nested"};
  const auto files = parsePiListing(run(piListingCommand(excluded, {}, kProject)), kProject, excluded);
  ASSERT_TRUE(files);
  EXPECT_EQ(keysOf(*files), (std::vector<std::string>{"pi:omp:" + kOmp, "pi:pi:" + kPi}));
  for (const auto& file : *files) {
    EXPECT_EQ(file.size, static_cast<std::int64_t>(std::filesystem::file_size(file.path))) << file.path;
    if (file.piFlavor == PiFlavor::omp) {
      EXPECT_EQ(file.title, "OMP work");
      EXPECT_EQ(file.mtimeMs, (kMtime + 10) * 1000);
    }
  }
  // The bound lies between the two times: kPi at kMtime falls below kMtime + 5, and kOmp at kMtime
  // + 10 stays.
  const auto since = parsePiListing(run(piListingCommand(excluded, {}, kProject, kMtime + 5)), kProject, excluded);
  ASSERT_TRUE(since);
  EXPECT_EQ(keysOf(*since), std::vector<std::string>{"pi:omp:" + kOmp});
}

TEST_P(PiScriptsOnHost, fetch_gives_titles_flavours_and_config_roots) {
  // Nothing is excluded here, so the nested session is listed and fetched as the third.
  const auto files = parsePiListing(run(piListingCommand({}, {}, kProject)), kProject, {});
  ASSERT_TRUE(files);
  auto refs = parsePiFetchedSessions(run(piFetchSessionsCommand(*files)));
  ASSERT_EQ(refs.size(), 3u);
  // Looked up by id, so the test does not depend on the order of the fetched sessions.
  const auto omp = std::find_if(refs.begin(), refs.end(), [](const auto& ref) { return ref.id == kOmp; });
  ASSERT_NE(omp, refs.end());
  EXPECT_EQ(omp->piFlavor, PiFlavor::omp);
  EXPECT_EQ(omp->piConfigRoot, (host_.home() / ".omp/agent").string());
  EXPECT_EQ(omp->title, "OMP work");
  EXPECT_EQ(omp->lastReplyAt, Instant::parseIso8601("2026-03-01T11:01:00Z")->toLocal());
}

TEST_P(PiScriptsOnHost, an_unreadable_folder_costs_only_its_own_sessions) {
  // Root passes over permission bits, so the script has to run as another user, and a test started
  // by root needs setpriv for that.
  if (geteuid() == 0 && test::findHostTool("setpriv").empty()) GTEST_SKIP() << "root reads every folder";
  const auto locked = host_.home() / ".pi/agent/sessions/n";
  std::filesystem::permissions(locked, std::filesystem::perms::none);
  const auto files =
      parsePiListing(host_.runUnprivileged(GetParam().shell, piListingCommand({}, {}, kProject)).output, kProject, {});
  // Restored before the first assertion that can leave the test, because a folder without
  // permissions could not be emptied when the temporary folder is removed.
  std::filesystem::permissions(locked, std::filesystem::perms::owner_all);
  ASSERT_TRUE(files);
  // kNested is missing although nothing excludes it: its folder n could not be opened. The listing
  // is still a value, not a failure.
  EXPECT_EQ(keysOf(*files), (std::vector<std::string>{"pi:omp:" + kOmp, "pi:pi:" + kPi}));
}

INSTANTIATE_TEST_SUITE_P(Hosts, PiScriptsOnHost,
                         ::testing::Values(test::HostToolCase{HostShell::dash, true}, test::HostToolCase{HostShell::dash, false},
                                           test::HostToolCase{HostShell::bashPosix, false}),
                         [](const auto& info) { return test::hostToolCaseName(info.param, "python3"); });

// Sessions under the roots beyond the two defaults. `files` is what the
// python3 scanner lists, `fallbackFiles` the plain sh form: "flavour path"
// below the home, then "@root" and 'title' where the listing has them.
struct PiRootCase {
  const char* name;
  // Shell text put in front of the listing script, so its assignments are in force when the script
  // looks for roots.
  std::string environment;
  std::vector<test::PiSessionFile> sessions;
  // Relative path and content; "HOME/" in the content stands for the home.
  std::vector<std::pair<std::string, std::string>> extraFiles;
  // Relative link and the relative folder or file it names.
  std::vector<std::pair<std::string, std::string>> folderLinks;
  std::vector<std::string> files;
  std::vector<std::string> fallbackFiles;
  // Sections the scanner prints, before the parse keeps one per key.
  std::size_t scannerSections;
};

// Writes one listed file as a line such as "omp custom/sessions/t.jsonl @custom 'Titled'". Paths
// are shortened by their text alone and links are not followed, so a file reached through a link
// keeps the path it was listed under. The file must have a flavour, which is read without a check.
std::string described(const ListedFile& file, const std::filesystem::path& home) {
  const auto relative = [&home](const std::string& path) {
    return std::filesystem::path(path).lexically_relative(home).string();
  };
  std::string text = std::string(enumName(*file.piFlavor)) + " " + relative(file.path);
  if (file.piConfigRoot) text += " @" + relative(*file.piConfigRoot);
  if (file.title) text += " '" + *file.title + "'";
  return text;
}

std::vector<PiRootCase> rootCases() {
  // The shell on the host expands $HOME inside the double quotes, so the same text fits every
  // temporary home.
  const std::string custom = "PI_CODING_AGENT_DIR=\"$HOME/custom\"; export PI_CODING_AGENT_DIR; ";
  // Under the custom root, a session is pi by default and omp once agent.db lies beside the
  // sessions folder. A title record also makes it omp for the scanner, while the plain sh form
  // keeps pi. That form never gives a config root, and it finds nothing through
  // PI_CODING_AGENT_SESSION_DIR, breadcrumbs or links, so those cases expect an empty list. In the
  // last case the file is printed under both roots, hence two sections for one listed file.
  return {
      {"an omp profile", "", {{".omp/profiles/work/agent/sessions/x/p.jsonl", "p", kProject}}, {}, {},
       {"omp .omp/profiles/work/agent/sessions/x/p.jsonl @.omp/profiles/work/agent"},
       {"omp .omp/profiles/work/agent/sessions/x/p.jsonl"}, 1},
      {"PI_CODING_AGENT_DIR without agent.db", custom, {{"custom/sessions/c.jsonl", "c", kProject}}, {}, {},
       {"pi custom/sessions/c.jsonl @custom"}, {"pi custom/sessions/c.jsonl"}, 1},
      {"PI_CODING_AGENT_DIR with agent.db", custom, {{"custom/sessions/c.jsonl", "c", kProject}},
       {{"custom/agent.db", ""}}, {}, {"omp custom/sessions/c.jsonl @custom"}, {"omp custom/sessions/c.jsonl"}, 1},
      {"a title record under a root without flavour", custom,
       {{"custom/sessions/t.jsonl", "t", kProject, "Titled"}}, {}, {},
       {"omp custom/sessions/t.jsonl @custom 'Titled'"}, {"pi custom/sessions/t.jsonl 'Titled'"}, 1},
      {"PI_CODING_AGENT_SESSION_DIR",
       "PI_CODING_AGENT_SESSION_DIR=\"$HOME/kept\"; export PI_CODING_AGENT_SESSION_DIR; ",
       {{"kept/s.jsonl", "s", kProject}}, {}, {}, {"pi kept/s.jsonl @.pi/agent"}, {}, 1},
      {"a breadcrumb to a session kept elsewhere", "", {{"kept/b.jsonl", "b", kProject}},
       {{".omp/agent/terminal-sessions/tty1", "{}\nHOME/kept/b.jsonl\n"}}, {}, {"omp kept/b.jsonl @.omp/agent"}, {}, 1},
      {"a breadcrumb to a session already listed", "", {{".pi/agent/sessions/x/l.jsonl", "l", kProject}},
       {{".omp/agent/terminal-sessions/tty1", "{}\nHOME/.pi/agent/sessions/x/l.jsonl\n"}}, {},
       {"pi .pi/agent/sessions/x/l.jsonl @.pi/agent"}, {"pi .pi/agent/sessions/x/l.jsonl"}, 1},
      {"a folder linked into itself", "", {{".pi/agent/sessions/x/o.jsonl", "o", kProject}}, {},
       {{".pi/agent/sessions/x/again", ".pi/agent/sessions/x"}}, {"pi .pi/agent/sessions/x/o.jsonl @.pi/agent"},
       {"pi .pi/agent/sessions/x/o.jsonl"}, 1},
      // Folders and files linked into a tree are walked as the scanner walks them.
      {"a folder linked in from elsewhere", "", {{"kept/s.jsonl", "s", kProject}}, {},
       {{".pi/agent/sessions/x/away", "kept"}}, {"pi .pi/agent/sessions/x/away/s.jsonl @.pi/agent"}, {}, 1},
      {"a session file linked in", "", {{"kept/l.jsonl", "l", kProject, "Linked"}}, {},
       {{".omp/agent/sessions/here.jsonl", "kept/l.jsonl"}},
       {"omp .omp/agent/sessions/here.jsonl @.omp/agent 'Linked'"}, {}, 1},
      {"one file reached through a linked folder too",
       "PI_CODING_AGENT_SESSION_DIR=\"$HOME/linked\"; export PI_CODING_AGENT_SESSION_DIR; ",
       {{".pi/agent/sessions/x/w.jsonl", "w", kProject}}, {}, {{"linked", ".pi/agent/sessions"}},
       {"pi .pi/agent/sessions/x/w.jsonl @.pi/agent"}, {"pi .pi/agent/sessions/x/w.jsonl"}, 2},
  };
}

TEST(PiScannerRoots, lists_each_session_once_under_the_first_root_that_reaches_it) {
  if (test::findHostTool("python3").empty()) GTEST_SKIP() << "python3 is not installed";
  for (const PiRootCase& rootCase : rootCases()) {
    SCOPED_TRACE(rootCase.name);
    test::TempDir root;
    FakeAgentHost host(root.path(), test::defaultHostToolsWith({"python3"}));
    for (const auto& session : rootCase.sessions) test::writePiSession(host, session, kMtime);
    // Taken by value, since the content is edited before it is written.
    for (auto [path, content] : rootCase.extraFiles) {
      for (std::size_t at; (at = content.find("HOME/")) != std::string::npos;) {
        // Replaces the four letters and leaves the slash, so "HOME/kept/b.jsonl" becomes the
        // absolute path of that file in this host's home.
        content.replace(at, 4, host.home().string());
      }
      host.writeFile(path, content, kMtime);
    }
    for (const auto& [link, target] : rootCase.folderLinks) {
      // The link cannot be made before its folder exists, and in some cases no session has created
      // that folder.
      std::filesystem::create_directories((host.home() / link).parent_path());
      std::filesystem::create_symlink(host.home() / target, host.home() / link);
    }
    const std::string script = rootCase.environment + piListingCommand({}, {}, kProject);
    const auto describeListing = [&host](const std::string& output) {
      std::vector<std::string> texts;
      const auto files = parsePiListing(output, kProject, {});
      // A failed parse gets a text of its own, so it cannot pass for the empty list that some
      // cases expect.
      if (!files) return std::vector<std::string>{"no listing"};
      for (const auto& file : *files) texts.push_back(described(file, host.home()));
      return texts;
    };
    // With GNU find awk readers list what the scanner lists; with another find, the scanner.
    for (const bool gnuFind : {true, false}) {
      // The change lasts, so GNU find comes first, and the run after the loop has neither it nor
      // python3.
      if (!gnuFind) host.useFindWithoutGnuExtensions();
      const std::string scanned = host.run(HostShell::dash, script).output;
      EXPECT_EQ(describeListing(scanned), rootCase.files) << gnuFind;
      std::size_t sections = 0;
      // Counts the sections in the raw output. Stepping one character past each match keeps the
      // search from finding the same one again.
      for (std::size_t at = 0; (at = scanned.find("###PI_FILE:", at)) != std::string::npos; ++at) ++sections;
      EXPECT_EQ(sections, rootCase.scannerSections) << gnuFind;
    }
    host.removeTool("python3");
    EXPECT_EQ(describeListing(host.run(HostShell::dash, script).output), rootCase.fallbackFiles);
  }
}

// Whichever reader a host gets, it starts the same few processes for fifty
// session files under both roots as for two: none per file.
TEST(PiScannerRoots, starts_no_process_per_session_file) {
  if (test::findHostTool("python3").empty()) GTEST_SKIP() << "python3 is not installed";
  struct Case {
    const char* name;
    HostShell shell;
    bool gnuFind;
    std::optional<std::int64_t> since;
    std::size_t listed;
  };
  // Of fifty sessions, the seven with i % 7 == 3 (3, 10, 17, 24, 31, 38 and 45) are in the nested
  // project and excluded, which leaves 43. With the time bound, kMtime + 100 - i has to reach
  // kMtime + 70, so i runs from 0 to 30. That is 31 files less the four nested ones, 27, and it
  // counts the file exactly on the bound.
  const Case cases[] = {
      {"awk readers under dash", HostShell::dash, true, std::nullopt, 43},
      {"awk readers under bash", HostShell::bashPosix, true, std::nullopt, 43},
      {"awk readers with a time bound", HostShell::dash, true, kMtime + 70, 27},
      {"python3 scanner", HostShell::dash, false, std::nullopt, 43},
  };
  // The first two sessions already cover both roots, 0 as Pi and 1 as OMP, so the small count
  // includes the work of opening each root. Writing fifty later replaces these two under the same
  // names.
  const auto writeSessions = [](FakeAgentHost& host, int count) {
    for (int i = 0; i < count; ++i) {
      char id[64];
      std::snprintf(id, sizeof id, "0a1b2c3d-0000-4000-8000-%012d", i);
      // Every third an OMP session with its title record, a few in a nested
      // project; the first ones the newest.
      const bool omp = i % 3 == 1;
      test::writePiSession(host,
                           {(omp ? ".omp/agent/sessions/o/" : ".pi/agent/sessions/p/") + std::string(id) + ".jsonl", id,
                            i % 7 == 3 ? kProject + "/nested" : kProject + "/src", omp ? "Work" : ""},
                           kMtime + 100 - i);
    }
  };
  const std::vector<std::string> excluded{kProject + "/nested"};
  for (const Case& hostCase : cases) {
    SCOPED_TRACE(hostCase.name);
    test::TempDir root;
    FakeAgentHost host(root.path(), test::defaultHostToolsWith({"python3"}));
    if (!hostCase.gnuFind) host.useFindWithoutGnuExtensions();
    const std::string script = piListingCommand(excluded, {}, kProject, hostCase.since);
    writeSessions(host, 2);
    const int few = test::countProcessStarts(host, hostCase.shell, script);
    // Without strace there is no count to compare with, so the whole test is skipped.
    if (few < 0) GTEST_SKIP() << "strace is not installed";
    writeSessions(host, 50);
    EXPECT_LE(test::countProcessStarts(host, hostCase.shell, script), few);
    // Makes sure that the low count comes from a run that really listed the sessions.
    const auto files = parsePiListing(host.run(hostCase.shell, script).output, kProject, excluded);
    ASSERT_TRUE(files);
    EXPECT_EQ(files->size(), hostCase.listed);
  }
}

// The scanner judges a cwd where its links lead on the host; the plain sh
// form leaves it to the parse, which compares the paths as written.
TEST(PiScannerOwnership, judges_a_cwd_where_its_links_lead) {
  if (test::findHostTool("python3").empty()) GTEST_SKIP() << "python3 is not installed";
  test::TempDir root;
  FakeAgentHost host(root.path(), test::defaultHostToolsWith({"python3"}));
  const std::string home = host.home().string();
  // The project lies inside the temporary home, not at kProject, because the links have to lead to
  // folders that exist on the machine.
  const std::string project = home + "/work/app";
  const std::vector<std::string> excluded{project + "/nested"};
  std::filesystem::create_directories(project + "/nested");
  std::filesystem::create_directories(home + "/elsewhere");
  std::filesystem::create_directory_symlink(project, home + "/app-link");
  // One link leads into the project from outside and the other out of it, so the written path and
  // the real one disagree in both directions.
  std::filesystem::create_directory_symlink(home + "/elsewhere", project + "/out");
  struct Case {
    const char* name;
    std::string cwd;
    bool owned;
    bool ownedAsWritten;
  };
  // In the second case app-link/src leads to work/app/src and is owned, although its text does not
  // begin with the project. In the fourth, work/app/out begins with it but leads to elsewhere. A
  // missing folder is judged by the part that exists: app-link/gone/deeper counts as
  // work/app/gone/deeper. The link to nested/x ends in the excluded folder, so it is not owned
  // either way.
  const Case cases[] = {
      {"a folder of the project", project + "/src", true, true},
      {"the project through a link", home + "/app-link/src", true, false},
      {"a missing folder below a link", home + "/app-link/gone/deeper", true, false},
      {"a folder of the project linked away", project + "/out", false, true},
      {"the excluded folder through a link", home + "/app-link/nested/x", false, false},
      {"elsewhere", home + "/elsewhere", false, false},
  };
  std::vector<std::string> owned;
  std::vector<std::string> ownedAsWritten;
  for (std::size_t i = 0; i < std::size(cases); ++i) {
    // The name of the case serves as the session id, so a failed comparison names the cases that
    // went wrong.
    const std::string id = cases[i].name;
    test::writePiSession(host, {".pi/agent/sessions/s/" + std::to_string(i) + ".jsonl", id, cases[i].cwd}, kMtime);
    if (cases[i].owned) owned.push_back(id);
    if (cases[i].ownedAsWritten) ownedAsWritten.push_back(id);
  }
  // A failed listing becomes an empty one here. That cannot hide a failure, since both expected
  // lists have entries.
  const auto listed = [&](const std::string& output) {
    std::vector<std::string> ids;
    for (const auto& file : parsePiListing(output, project, excluded).value_or(std::vector<ListedFile>{})) {
      ids.push_back(file.id);
    }
    std::sort(ids.begin(), ids.end());
    return ids;
  };
  std::sort(owned.begin(), owned.end());
  std::sort(ownedAsWritten.begin(), ownedAsWritten.end());
  const std::string script = piListingCommand(excluded, {}, project);
  // The three runs go from GNU find to the scanner to plain sh, each taking away one more tool.
  // The first two have to agree on the real folders; the last accepts the paths as written.
  EXPECT_EQ(listed(host.run(HostShell::dash, script).output), owned);
  host.useFindWithoutGnuExtensions();
  EXPECT_EQ(listed(host.run(HostShell::dash, script).output), owned);
  host.removeTool("python3");
  EXPECT_EQ(listed(host.run(HostShell::dash, script).output), ownedAsWritten);
}

// The scanner stops at a session file it may not read, so the listing fails
// rather than lose the session.
TEST(PiScannerOwnership, a_session_file_it_may_not_read_fails_the_listing) {
  if (test::findHostTool("python3").empty()) GTEST_SKIP() << "python3 is not installed";
  if (geteuid() == 0 && test::findHostTool("setpriv").empty()) GTEST_SKIP() << "root reads every file";
  test::TempDir root;
  FakeAgentHost host(root.path(), test::defaultHostToolsWith({"python3"}));
  populate(host);
  const auto locked = host.home() / ".pi/agent/sessions/n" / (kNested + ".jsonl");
  const std::string script = piListingCommand({}, {}, kProject);
  // Shows that the unprivileged user can list this home at all. Otherwise the failure expected
  // below might have another cause than the locked file.
  ASSERT_TRUE(parsePiListing(host.runUnprivileged(HostShell::dash, script).output, kProject, {}));
  std::filesystem::permissions(locked, std::filesystem::perms::none);
  // An EXPECT, not an ASSERT, so the permissions are restored even when it fails. Unlike a locked
  // folder, which costs only its own sessions, a locked file makes the whole listing fail.
  EXPECT_EQ(parsePiListing(host.runUnprivileged(HostShell::dash, script).output, kProject, {}), std::nullopt);
  std::filesystem::permissions(locked, std::filesystem::perms::owner_read | std::filesystem::perms::owner_write);
}

// The populated home served by a private sshd, over a link that lets a
// test change what the host answers.
class PiScannerOverSshd : public test::LoopTest {
 protected:
  // The home is filled before the server starts, and the server has to be up before the link can
  // connect. The link wraps the real connection, and the tests use it in place of that connection.
  void SetUp() override {
    if (!test::SshdFixture::available()) GTEST_SKIP() << "sshd is not installed";
    populate(host_);
    sshd_ = std::make_unique<test::SshdFixture>(test::SshdOptions{.sessionHome = host_.home()});
    link_ = std::make_shared<test::InterceptingHandle>(run(test::connectToSshd(*sshd_, keys_.path())));
  }
  void TearDown() override {
    // GoogleTest also calls TearDown after a skip in SetUp, and then there is no link to close.
    if (link_) link_->close();
  }

  test::TempDir root_;
  FakeAgentHost host_{root_.path()};
  test::TempDir keys_;
  std::unique_ptr<test::SshdFixture> sshd_;
  std::shared_ptr<test::InterceptingHandle> link_;
};

TEST_F(PiScannerOverSshd, lists_and_fetches_through_the_login_shell) {
  const auto files = run(listPiSessions(*link_, PiListingRequest{.projectPath = kProject,
                                                                  .excludedPaths = {kProject + "/nested"}}));
  ASSERT_TRUE(files);
  ASSERT_EQ(files->size(), 2u);
  // The listed files go straight into the fetch, so this also shows that their paths hold in a
  // second command on the same connection.
  EXPECT_EQ(run(fetchPiSessions(*link_, *files)).size(), 2u);
}

TEST_F(PiScannerOverSshd, a_launched_session_is_found_by_its_file_and_flavour_and_a_cut_listing_fails) {
  // This listing has to come before afterRun is set, because it supplies the true files for the
  // checks that follow.
  const auto files = run(listPiSessionFiles(*link_, kProject, {kProject + "/nested"}, {}));
  ASSERT_EQ(keysOf(files), (std::vector<std::string>{"pi:omp:" + kOmp, "pi:pi:" + kPi}));
  for (const ListedFile& file : files) {
    const auto session = run(fetchPiSession(*link_, file));
    ASSERT_TRUE(session) << file.key();
    // The fetched session has to yield the same key as the listed file, flavour included, so the
    // two can be matched.
    EXPECT_EQ(session->indexKey(), file.key());
    EXPECT_EQ(session->filePath, file.path);
  }

  // A host whose answer marks the OMP file as Pi.
  const ListedFile omp = files.front().piFlavor == PiFlavor::omp ? files.front() : files.back();
  link_->afterRun = [](const std::string&, std::string output) {
    // The search starts over after each replacement and ends because the new text no longer
    // contains "omp" at that place. The 14 characters replaced are the length of "###PI_FILE:omp".
    for (auto at = output.find("###PI_FILE:omp"); at != std::string::npos; at = output.find("###PI_FILE:omp")) {
      output.replace(at, 14, "###PI_FILE:pi");
    }
    return output;
  };
  // With the altered flavour the key would be "pi:pi:" and not "pi:omp:", so the session does not
  // count as the one asked for, even though its id and path are right.
  EXPECT_EQ(run(fetchPiSession(*link_, omp)), std::nullopt);

  // Replaces the earlier change and cuts the answer just before the end marker, as if the output
  // had broken off there. The file sections in front of it stay whole.
  link_->afterRun = [](const std::string&, std::string output) { return output.substr(0, output.find("###PI_LS_OK")); };
  // This call returns plain files and reports an incomplete answer by throwing. Without the
  // ADD_FAILURE after it, a call that did not throw would let the test pass.
  try {
    run(listPiSessionFiles(*link_, kProject, {}, {}));
    ADD_FAILURE() << "a listing without its end marker was taken";
  } catch (const StateError& error) {
    EXPECT_EQ(error.message(), "pi listing incomplete (no sentinel)");
  }
}

}  // namespace
}  // namespace vessa
