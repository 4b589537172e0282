/*
 * Checks the two steps of finding pi sessions: parsing a listing into files that belong to a
 * project, then building the fetch command for chosen files and parsing what it prints. Both
 * outputs use the same section format and end with their own marker, without which nothing in them
 * is accepted. The listing test mixes owned, excluded, repeated and cut sections in one output;
 * the fetch test covers shell quoting and where the session's id and config root come from.
 */
#include "domain/discovery/pi_session_discovery.h"

#include <gtest/gtest.h>

namespace vessa {
namespace {

constexpr const char* kId = "0a1b2c3d-0000-4000-8000-00000000000a";

// Header fields are separated by tabs: flavour, modification time in seconds, size and path. The
// end marker closes the section, and a section without it is dropped.
std::string section(const std::string& flavor, const std::string& path, const std::string& body) {
  return "###PI_FILE:" + flavor + "\t1772366400\t99\t" + path + "\n" + body + "\n###PI_END\n";
}

// `extra` follows directly after the cwd's closing quote, so it must start with a comma.
std::string header(const std::string& id, const std::string& cwd, const std::string& extra = "") {
  return R"({"type":"session","id":")" + id + R"(","cwd":")" + cwd + "\"" + extra + "}";
}

TEST(PiListingParse, judges_ownership_unless_the_scanner_did_for_the_same_question) {
  // A verdict made by the scanner for project "/p" with "/p/n" excluded. It counts because the
  // parse below asks exactly that, and so session "a" is kept although its cwd is "/elsewhere".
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
  // A listing without its final marker is nullopt, not an empty list.
  EXPECT_EQ(parsePiListing(section("pi", "/x.jsonl", header("a", "/p")), "/p", {}), std::nullopt);
  // Three remain: "a" by the scanner's verdict, the pi "b" and the omp "b". "c" lies in the
  // excluded path, "d" outside the project, and "e" has no end marker.
  const auto files = parsePiListing(output, "/p", {"/p/n"});
  ASSERT_TRUE(files);
  ASSERT_EQ(files->size(), 3u);
  EXPECT_EQ((*files)[0], (ListedFile{.agent = AgentKind::pi, .piFlavor = PiFlavor::omp,
                                     .piConfigRoot = "/h/.omp/agent", .id = "a",
                                     .path = "/h/.omp/agent/sessions/a.jsonl", .mtimeMs = 1772366400000, .size = 99,
                                     .title = "OMP title"}));
  EXPECT_EQ((*files)[1].title, "Header title");  // letter case ignored by the shared path test
  // The flavour is part of the key, which is why the two sessions named "b" do not collide.
  EXPECT_EQ((*files)[2].key(), "pi:omp:b");
  // With the project "/" everything outside the excluded paths is owned.
  EXPECT_EQ(parsePiListing(output, "/", {"/p/n"})->size(), 4u);
}

TEST(PiFetch, quotes_paths_and_names_sessions_by_header_or_file) {
  const ListedFile entry{.agent = AgentKind::pi, .id = kId, .path = "/h/.pi/agent/sessions/it's.jsonl",
                         .mtimeMs = 1772366400999, .size = 10};
  const std::string script = piFetchSessionsCommand({entry, ListedFile{.agent = AgentKind::claude}});
  // A single quote cannot be escaped inside single quotes in a shell, so the quoted text is
  // closed, an escaped quote added, and the text opened again.
  EXPECT_NE(script.find("'/h/.pi/agent/sessions/it'\\''s.jsonl'"), std::string::npos);
  // Milliseconds are cut, not rounded: 1772366400999 becomes 1772366400, the whole seconds that a
  // section header carries.
  EXPECT_NE(script.find("1772366400 10 "), std::string::npos);
  EXPECT_NE(script.find(R"("configRoot":"/h/.pi/agent")"), std::string::npos);
  // With nothing to fetch the command still prints the final marker, so the parser sees a
  // complete, empty answer.
  EXPECT_EQ(piFetchSessionsCommand({}), "printf '%s\\n' '###PI_FETCH_OK'");

  // The source line has a null configRoot, so the root must come from the section's path. The
  // message is an hour older than the file.
  const std::string body = R"({"type":"vessalink_source","configRoot":null})" "\n" +
                           header(kId, "/p") + "\n" +
                           R"({"type":"message","timestamp":"2026-03-01T11:00:00Z","message":{"role":"user","content":[{"type":"text","text":"Go"}],"timestamp":1772362800000}})";
  const std::string headerless = std::string("/h/.pi/agent/sessions/2026_") + "0a1b2c3d-0000-4000-8000-00000000000b.jsonl";
  // The first id comes from the header although the file is called x.jsonl, the second from the
  // UUID in the file name. The third has neither and is dropped.
  const auto refs = parsePiFetchedSessions(section("pi", "/h/.pi/agent/sessions/x.jsonl", body) +
                                           section("pi", headerless, "{}") + section("pi", "/h/no-id.jsonl", "{}") +
                                           "###PI_FETCH_OK\n");
  ASSERT_EQ(refs.size(), 2u);
  EXPECT_EQ(refs[0].id, kId);
  EXPECT_EQ(refs[0].piConfigRoot, "/h/.pi/agent");
  // The time is the file's modification time, not that of the last message.
  EXPECT_EQ(refs[0].updatedAt, Instant::fromSecondsSinceEpoch(1772366400));
  EXPECT_EQ(refs[1].id, "0a1b2c3d-0000-4000-8000-00000000000b");
  // Here a missing final marker gives an empty list, where the listing parser gives nullopt.
  EXPECT_TRUE(parsePiFetchedSessions(section("pi", "/h/x.jsonl", body)).empty());
}

}  // namespace
}  // namespace vessa
