#include "domain/discovery_pi/pi_session_discovery.h"

#include <gtest/gtest.h>

namespace vessa {
namespace {

constexpr const char* kId = "0a1b2c3d-0000-4000-8000-00000000000a";

std::string section(const std::string& flavor, const std::string& path, const std::string& body) {
  return "###PI_FILE:" + flavor + "\t1772366400\t99\t" + path + "\n" + body + "\n###PI_END\n";
}

std::string header(const std::string& id, const std::string& cwd, const std::string& extra = "") {
  return R"({"type":"session","id":")" + id + R"(","cwd":")" + cwd + "\"" + extra + "}";
}

TEST(PiListingParse, judges_ownership_unless_the_scanner_did_for_the_same_question) {
  const std::string judged = R"(,"_vessalinkConfigRoot":"/h/.omp/agent","_vessalinkProject":"/p","_vessalinkExcluded":["/p/n"])";
  const std::string output =
      section("omp", "/h/.omp/agent/sessions/a.jsonl",
              R"({"type":"title","title":" OMP title "})" "\n" + header("a", "/elsewhere", judged)) +
      section("pi", "/h/.pi/agent/sessions/b.jsonl", header("b", "/P/Sub", R"(,"title":"Header title")")) +
      section("pi", "/h/.pi/agent/sessions/c.jsonl", header("c", "/p/n/x")) +
      section("pi", "/h/.pi/agent/sessions/d.jsonl", header("d", "/other")) +
      section("pi", "/h/.pi/agent/sessions/b2.jsonl", header("b", "/p")) +  // same key: the first wins
      section("omp", "/h/.omp/agent/sessions/b.jsonl", header("b", "/p")) +  // another flavour: kept
      "###PI_FILE:pi\t1\t2\t/h/cut.jsonl\n" + header("e", "/p") + "\n" +
      "###PI_LS_OK\n";
  EXPECT_EQ(parsePiListing(section("pi", "/x.jsonl", header("a", "/p")), "/p", {}), std::nullopt);
  const auto files = parsePiListing(output, "/p", {"/p/n"});
  ASSERT_TRUE(files);
  ASSERT_EQ(files->size(), 3u);
  EXPECT_EQ((*files)[0], (ListedFile{.agent = AgentKind::pi, .piFlavor = PiFlavor::omp,
                                     .piConfigRoot = "/h/.omp/agent", .id = "a",
                                     .path = "/h/.omp/agent/sessions/a.jsonl", .mtimeMs = 1772366400000, .size = 99,
                                     .title = "OMP title"}));
  EXPECT_EQ((*files)[1].title, "Header title");  // letter case ignored by the shared path test
  EXPECT_EQ((*files)[2].key(), "pi:omp:b");
  // With the project "/" everything outside the excluded paths is owned.
  EXPECT_EQ(parsePiListing(output, "/", {"/p/n"})->size(), 4u);
}

// A listing read without python3 on the host: a file's first lines under
// the root it was found in, the host's verdicts on cwds, and last the
// question it judged them for.
std::string readSection(const std::string& flavor, const std::string& path, const std::string& root,
                        const std::string& lines) {
  return "###PI_ROOT:" + root + "\n###PI_FILE:" + flavor + "\t1772366400\t99\t" + path + "\n" + lines + "\n###PI_END\n";
}

std::vector<std::string> idsOf(const std::optional<std::vector<ListedFile>>& files) {
  std::vector<std::string> ids;
  for (const auto& file : files.value_or(std::vector<ListedFile>{})) ids.push_back(file.id + " " + file.path);
  return ids;
}

TEST(PiReadListingParse, trusts_the_hosts_verdicts_only_for_the_question_it_was_judged_for) {
  const std::string root = "/h/.pi/agent";
  // a: judged owned (a link into the project); b: not judged, owned as
  // written; c: judged not owned (a folder linked away); d: not owned.
  const std::string records =
      "###PI_OWNED:/elsewhere/link\n###PI_NOT_OWNED:/p/out\n" +
      readSection("pi", root + "/sessions/a.jsonl", root, header("a", "/elsewhere/link")) +
      readSection("pi", root + "/sessions/b.jsonl", root, header("b", "/p/src")) +
      readSection("pi", root + "/sessions/c.jsonl", root, header("c", "/p/out")) +
      readSection("pi", root + "/sessions/d.jsonl", root, header("d", "/other"));
  const std::string a = "a " + root + "/sessions/a.jsonl";
  const std::string b = "b " + root + "/sessions/b.jsonl";
  const std::string c = "c " + root + "/sessions/c.jsonl";
  const std::pair<const char*, std::vector<std::string>> cases[] = {
      {R"({"projectPath":"/p","excludedPaths":["/p/n","/p/m"]})", {a, b}},
      {R"({"projectPath":"/p","excludedPaths":["/p/m","/p/n","/p/m"]})", {a, b}},
      {R"({"projectPath":"/q","excludedPaths":["/p/n","/p/m"]})", {b, c}},
      {R"({"projectPath":"/p","excludedPaths":[]})", {b, c}},
      {"{}", {b, c}},
  };
  for (const auto& [question, ids] : cases) {
    const std::string output = records + "###PI_JUDGED:" + question + "\n###PI_LS_OK\n";
    EXPECT_EQ(idsOf(parsePiListing(output, "/p", {"/p/n", "/p/m"})), ids) << question;
  }
}

TEST(PiReadListingParse, reads_each_file_as_the_scanner_does_and_keeps_the_file_its_walk_meets_first) {
  const std::string pi = "/h/.pi/agent";
  const std::string omp = "/h/.omp/agent";
  const std::string output =
      readSection("omp", omp + "/sessions/t.jsonl", omp,
                  R"({"type":"title","title":" Titled "})" "\n" + header("t", "/p")) +
      // The header is the first line unless that is a title record.
      readSection("pi", pi + "/sessions/n.jsonl", pi, R"({"type":"other"})" "\n" + header("n", "/p")) +
      readSection("pi", pi + "/sessions/i.jsonl", pi, R"({"type":"session","id":7,"cwd":"/p"})") +
      readSection("pi", pi + "/sessions/x/b.jsonl", pi, header("d", "/p")) +
      readSection("pi", pi + "/sessions/x/a.jsonl", pi, header("d", "/p")) +
      readSection("pi", pi + "/sessions/y.jsonl", pi, header("d", "/p")) +
      // A file met again in a later tree stays with the first.
      readSection("pi", omp + "/sessions/t.jsonl", pi, header("t2", "/p")) +
      R"(###PI_JUDGED:{"projectPath":"/p","excludedPaths":[]})" "\n###PI_LS_OK\n";
  const auto files = parsePiListing(output, "/p", {});
  ASSERT_TRUE(files);
  EXPECT_EQ(idsOf(files),
            (std::vector<std::string>{"t " + omp + "/sessions/t.jsonl", "d " + pi + "/sessions/y.jsonl"}));
  EXPECT_EQ((*files)[0], (ListedFile{.agent = AgentKind::pi, .piFlavor = PiFlavor::omp, .piConfigRoot = omp, .id = "t",
                                     .path = omp + "/sessions/t.jsonl", .mtimeMs = 1772366400000, .size = 99,
                                     .title = "Titled"}));
  EXPECT_EQ(parsePiListing(output.substr(0, output.rfind("###PI_LS_OK")), "/p", {}), std::nullopt);
}

TEST(PiFetch, quotes_paths_and_names_sessions_by_header_or_file) {
  const ListedFile entry{.agent = AgentKind::pi, .id = kId, .path = "/h/.pi/agent/sessions/it's.jsonl",
                         .mtimeMs = 1772366400999, .size = 10};
  const std::string script = piFetchSessionsCommand({entry, ListedFile{.agent = AgentKind::claude}});
  EXPECT_NE(script.find("'/h/.pi/agent/sessions/it'\\''s.jsonl'"), std::string::npos);
  EXPECT_NE(script.find("1772366400 10 "), std::string::npos);
  EXPECT_NE(script.find(R"("configRoot":"/h/.pi/agent")"), std::string::npos);
  EXPECT_EQ(piFetchSessionsCommand({}), "printf '%s\\n' '###PI_FETCH_OK'");

  const std::string body = R"({"type":"vessalink_source","configRoot":null})" "\n" +
                           header(kId, "/p") + "\n" +
                           R"({"type":"message","timestamp":"2026-03-01T11:00:00Z","message":{"role":"user","content":[{"type":"text","text":"Go"}],"timestamp":1772362800000}})";
  const std::string headerless = std::string("/h/.pi/agent/sessions/2026_") + "0a1b2c3d-0000-4000-8000-00000000000b.jsonl";
  const auto refs = parsePiFetchedSessions(section("pi", "/h/.pi/agent/sessions/x.jsonl", body) +
                                           section("pi", headerless, "{}") + section("pi", "/h/no-id.jsonl", "{}") +
                                           "###PI_FETCH_OK\n");
  ASSERT_EQ(refs.size(), 2u);
  EXPECT_EQ(refs[0].id, kId);
  EXPECT_EQ(refs[0].piConfigRoot, "/h/.pi/agent");
  EXPECT_EQ(refs[0].updatedAt, Instant::fromSecondsSinceEpoch(1772366400));
  EXPECT_EQ(refs[1].id, "0a1b2c3d-0000-4000-8000-00000000000b");
  EXPECT_TRUE(parsePiFetchedSessions(section("pi", "/h/x.jsonl", body)).empty());
}

}  // namespace
}  // namespace vessa
