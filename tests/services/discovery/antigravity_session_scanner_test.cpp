#include "services/discovery/antigravity_session_scanner.h"

#include <gtest/gtest.h>

#include <algorithm>

#include "domain/discovery_antigravity/antigravity_session_discovery.h"
#include "support/antigravity_home_fixture.h"
#include "support/host_script_harness.h"
#include "support/temp_dir.h"

namespace vessa {
namespace {

using test::FakeAgentHost;
using test::HostShell;

constexpr long long kMtime = 1772366400;
const std::string kProject = "/work/agy app";

class AntigravityScriptsOnHost : public ::testing::TestWithParam<test::HostToolCase> {
 protected:
  void SetUp() override {
    if (test::findHostTool("sqlite3").empty()) GTEST_SKIP() << "sqlite3 is not installed";
    if (GetParam().withTool && test::findHostTool("python3").empty()) GTEST_SKIP() << "python3 is not installed";
    test::writeAntigravityConversation(host_, {"plain", "file://" + kProject + "/", "Not the project"}, kMtime);
    test::writeAntigravityConversation(host_, {"spaced", "file:///work/agy%20app", "Fix the build"}, kMtime + 10);
    test::writeAntigravityConversation(host_, {"nested", "file:///work/agy%20app/sub", "Nested"}, kMtime);
  }
  std::string run(const std::string& script) { return host_.run(GetParam().shell, script).output; }
  static std::vector<std::string> tools() {
    return GetParam().withTool ? test::defaultHostToolsWith({"python3"}) : test::defaultHostTools();
  }

  test::TempDir root_;
  FakeAgentHost host_{root_.path(), tools()};
};

TEST_P(AntigravityScriptsOnHost, lists_conversations_whose_workspace_is_the_project) {
  const auto files = parseAntigravityListing(run(antigravityListingCommand(kProject, {})));
  ASSERT_TRUE(files);
  if (!GetParam().withTool) {
    // Percent escapes stay undecoded without python3.
    EXPECT_TRUE(files->empty());
    return;
  }
  ASSERT_EQ(files->size(), 1u);
  EXPECT_EQ((*files)[0].id, "spaced");
  EXPECT_EQ((*files)[0].title, "Fix the build");
  EXPECT_EQ((*files)[0].mtimeMs, (kMtime + 10) * 1000);
  EXPECT_EQ((*files)[0].size, static_cast<std::int64_t>(std::filesystem::file_size((*files)[0].path)));
  const auto refs = parseAntigravityFetchedSessions(run(antigravityFetchSessionsCommand(*files)), kProject);
  ASSERT_EQ(refs.size(), 1u);
  EXPECT_EQ(refs[0].title, "Fix the build");
  const auto since = parseAntigravityListing(run(antigravityListingCommand(kProject, {}, kMtime + 11)));
  ASSERT_TRUE(since);
  EXPECT_TRUE(since->empty());
}

TEST_P(AntigravityScriptsOnHost, an_exact_workspace_matches_in_either_form_and_nested_ones_are_left_out) {
  test::writeAntigravityConversation(host_, {"exact", "file:///work/exact", "Exact"}, kMtime);
  test::writeAntigravityConversation(host_, {"inner", "file:///work/exact/in", "Inner"}, kMtime);
  const auto files = parseAntigravityListing(run(antigravityListingCommand("/work/exact", {"/work/exact/in"})));
  ASSERT_TRUE(files);
  ASSERT_EQ(files->size(), 1u);
  EXPECT_EQ((*files)[0].id, "exact");
  const auto inner = parseAntigravityListing(run(antigravityListingCommand("/work/exact/in", {})));
  ASSERT_TRUE(inner);
  ASSERT_EQ(inner->size(), 1u);
}

std::vector<std::string> idsOf(const std::optional<std::vector<ListedFile>>& files) {
  if (!files) return {"no listing"};
  std::vector<std::string> ids;
  for (const auto& file : *files) ids.push_back(file.id);
  return ids;
}

TEST_P(AntigravityScriptsOnHost, an_empty_agy_root_is_the_default_root) {
  test::writeAntigravityConversation(host_, {"exact", "file:///work/exact", "Exact"}, kMtime);
  std::filesystem::copy(host_.home() / ".gemini/antigravity-cli", host_.home() / "moved",
                        std::filesystem::copy_options::recursive);
  const std::pair<const char*, std::vector<std::string>> cases[] = {
      {"", {"exact"}},
      {"AGY_ROOT=; export AGY_ROOT; ", {"exact"}},
      {"AGY_ROOT=\"$HOME/nowhere\"; export AGY_ROOT; ", {}},
      {"AGY_ROOT=\"$HOME/moved\"; export AGY_ROOT; ", {"exact"}},
  };
  for (const auto& [environment, ids] : cases) {
    EXPECT_EQ(idsOf(parseAntigravityListing(run(environment + antigravityListingCommand("/work/exact", {})))), ids)
        << environment;
  }
}

TEST_P(AntigravityScriptsOnHost, a_transcript_deeper_in_its_conversation_folder_is_listed) {
  const auto transcript = std::filesystem::path(
      test::writeAntigravityConversation(host_, {"deep", "file:///work/deep", "Deep"}, kMtime));
  const auto generated = transcript.parent_path().parent_path();
  std::filesystem::create_directories(generated.parent_path() / "sub");
  std::filesystem::rename(generated, generated.parent_path() / "sub/.system_generated");
  const auto files = parseAntigravityListing(run(antigravityListingCommand("/work/deep", {})));
  ASSERT_EQ(idsOf(files), std::vector<std::string>{"deep"});
  EXPECT_EQ((*files)[0].path, (generated.parent_path() / "sub/.system_generated/logs/transcript_full.jsonl").string());
}

// The lister reads a database and a transcript a block at a time only up
// to the first match, so a match cut by a block edge or far into the file
// must come out whole, as the whole-file grep of the sh form gives it.
TEST_P(AntigravityScriptsOnHost, a_workspace_and_request_are_found_wherever_the_read_blocks_fall) {
  constexpr std::size_t kBlock = 65536;
  const std::string transcriptName = "/.system_generated/logs/transcript_full.jsonl";
  struct Case {
    const char* name;
    std::string database;
    std::string transcript;
  };
  const std::string request = R"({"content":"<USER_REQUEST>Straddled request</USER_REQUEST>"})" "\n";
  const Case cases[] = {
      {"uri across the first block edge", std::string(kBlock - 6, 'x') + "file:///work/far\"tail", request},
      {"uri after several blocks", std::string(3 * kBlock + 17, 'x') + "file:///work/far\n", request},
      {"uri ending the file on a block edge", std::string(kBlock - 16, 'x') + "file:///work/far", request},
      // The request's tag starts five bytes before the edge.
      {"request across a block edge", "file:///work/far\n", std::string(kBlock - 18, ' ') + "\n" + request},
  };
  for (const Case& blockCase : cases) {
    SCOPED_TRACE(blockCase.name);
    const std::string root = ".gemini/antigravity-cli/";
    std::filesystem::remove_all(host_.home() / root);
    host_.writeFile(root + "brain/far" + transcriptName, blockCase.transcript, kMtime);
    host_.writeFile(root + "conversations/far.db", blockCase.database, kMtime);
    const auto files = parseAntigravityListing(run(antigravityListingCommand("/work/far", {})));
    ASSERT_EQ(idsOf(files), std::vector<std::string>{"far"});
    EXPECT_EQ((*files)[0].title, "Straddled request");
  }
}

// Conversations are read in batches, each batch's databases by one grep:
// each conversation must still get the workspace of its own database.
TEST_P(AntigravityScriptsOnHost, each_conversation_of_a_batch_gets_its_own_workspace) {
  const std::string root = ".gemini/antigravity-cli/";
  std::filesystem::remove_all(host_.home() / root);
  for (const auto& [id, uri] : {std::pair{"a", "file:///work/batch"}, {"b", "file:///work/other"},
                                {"d", "file:///work/batch"}, {"e", "file:///work/batch/sub"}}) {
    test::writeAntigravityConversation(host_, {id, uri, std::string("Request ") + id}, kMtime);
  }
  // One without a database, and a second transcript deeper in d's folder.
  host_.writeFile(root + "brain/c/.system_generated/logs/transcript_full.jsonl",
                  R"({"content":"<USER_REQUEST>No database</USER_REQUEST>"})" "\n", kMtime);
  host_.writeFile(root + "brain/d/sub/.system_generated/logs/transcript_full.jsonl",
                  R"({"content":"<USER_REQUEST>Deeper</USER_REQUEST>"})" "\n", kMtime);
  const auto listed = [&] {
    const auto files = parseAntigravityListing(run(antigravityListingCommand("/work/batch", {"/work/batch/sub"})));
    std::vector<std::string> texts;
    for (const ListedFile& file : files.value_or(std::vector<ListedFile>{})) {
      texts.push_back(file.id + " " + file.title.value_or(""));
    }
    return texts;
  };
  const std::vector<std::string> expected{"a Request a", "d Request d", "d Deeper"};
  EXPECT_EQ(listed(), expected);
  // Without GNU find the python3 lister lists them the same.
  host_.useFindWithoutGnuExtensions();
  EXPECT_EQ(listed(), expected);
}

// Whichever reader a host with python3 gets, it starts the same few
// processes for fifty conversations as for two: none per conversation.
TEST(AntigravityListingProcesses, starts_no_process_per_conversation) {
  if (test::findHostTool("sqlite3").empty()) GTEST_SKIP() << "sqlite3 is not installed";
  if (test::findHostTool("python3").empty()) GTEST_SKIP() << "python3 is not installed";
  struct Case {
    const char* name;
    HostShell shell;
    bool gnuFind;
    std::optional<std::int64_t> since;
    std::size_t listed;
  };
  const Case cases[] = {
      {"awk readers under dash", HostShell::dash, true, std::nullopt, 40},
      {"awk readers under bash", HostShell::bashPosix, true, std::nullopt, 40},
      {"awk readers with a time bound", HostShell::dash, true, kMtime + 70, 25},
      {"python3 lister", HostShell::dash, false, std::nullopt, 40},
  };
  const auto writeConversations = [](FakeAgentHost& host, int from, int to) {
    for (int i = from; i < to; ++i) {
      // Every fifth in another workspace; the first ones the newest.
      test::writeAntigravityConversation(
          host, {"c" + std::to_string(i), i % 5 == 4 ? "file:///work/other" : "file:///work/agy%20app",
                 "Request " + std::to_string(i)},
          kMtime + 100 - i);
    }
  };
  for (const Case& hostCase : cases) {
    SCOPED_TRACE(hostCase.name);
    test::TempDir root;
    FakeAgentHost host(root.path(), test::defaultHostToolsWith({"python3"}));
    if (!hostCase.gnuFind) host.useFindWithoutGnuExtensions();
    const std::string script = antigravityListingCommand(kProject, {}, hostCase.since);
    writeConversations(host, 0, 2);
    const int few = test::countProcessStarts(host, hostCase.shell, script);
    if (few < 0) GTEST_SKIP() << "strace is not installed";
    writeConversations(host, 2, 50);
    EXPECT_LE(test::countProcessStarts(host, hostCase.shell, script), few);
    const auto files = parseAntigravityListing(host.run(hostCase.shell, script).output);
    ASSERT_TRUE(files);
    EXPECT_EQ(files->size(), hostCase.listed);
  }
}

INSTANTIATE_TEST_SUITE_P(Hosts, AntigravityScriptsOnHost,
                         ::testing::Values(test::HostToolCase{HostShell::dash, true},
                                           test::HostToolCase{HostShell::dash, false},
                                           test::HostToolCase{HostShell::bashPosix, false}),
                         [](const auto& info) { return test::hostToolCaseName(info.param, "python3"); });

}  // namespace
}  // namespace vessa
