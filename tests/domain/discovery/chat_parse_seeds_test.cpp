/*
 * Checks two lookups that supply starting values for parsing a chat: the config root of a pi
 * session and the working directory of a grok one. Each lookup tries its sources in a fixed order,
 * and the tests give the sources different answers, so the value returned shows which source won.
 */
#include "domain/discovery/chat_parse_seeds.h"

#include <gtest/gtest.h>

#include <string>

#include "domain/discovery/host_session_indexes.h"

namespace vessa {
namespace {

// One session of `agent` at `path`, listed under `root`.
SessionIndexPtr indexWith(const std::string& agent, const std::string& path, const std::string& root) {
  // The three arguments are pasted into the JSON unescaped, so they must not contain quotes or
  // backslashes.
  return decodeSessionIndex(R"({"v":6,"entries":[{"ref":{"agent":")" + agent + R"(","id":"0a0a0a0a","filePath":")" + path +
                            R"(","piConfigRoot":")" + root + R"("},"mtimeMs":1,"size":2}]})");
}

TEST(PiConfigRootFor, the_session_lists_index_then_the_stored_ones_then_the_path) {
  const std::string path = "/home/ada/.pi/agent/sessions/--w--/s1.jsonl";
  HostSessionIndexes stored;
  stored.put("/w", {.index = indexWith("pi", path, "/stored-root"), .scope = {}});
  // The first index lists another file, so its "/x" must be passed over: entries are matched by
  // session path, not by position.
  const auto lastGood = std::vector<SessionIndexPtr>{indexWith("pi", "/other.jsonl", "/x"),
                                                     indexWith("pi", path, "/last-good-root")};

  EXPECT_EQ(piConfigRootFor(path, lastGood, &stored), "/last-good-root");
  EXPECT_EQ(piConfigRootFor(path, {}, &stored), "/stored-root");
  EXPECT_EQ(piConfigRootFor(path, {}, nullptr), "/home/ada/.pi/agent") << "a session missing from every index";

  HostSessionIndexes otherAgent;
  otherAgent.put("/w", {.index = indexWith("claude", path, "/not-pi"), .scope = {}});
  // With both entries passed over, the root comes from the path, cut before "/sessions":
  // "/home/ada/.pi/agent".
  EXPECT_EQ(piConfigRootFor(path, {indexWith("pi", path, "")}, &otherAgent), "/home/ada/.pi/agent")
      << "an empty root and another agent's entry are passed over";
}

TEST(GrokSeedCwd, the_chats_directory_then_the_summarys) {
  struct Case {
    const char* name;
    std::optional<std::string> lastCwd;
    std::optional<std::string> summary;
    std::optional<std::string> expected;
  };
  // An empty string counts as missing at every step, so the second row falls through to "/w/info".
  const Case cases[] = {
      {"parsed directory first", "/w/parsed", R"({"info":{"cwd":"/w/info"}})", "/w/parsed"},
      {"empty parsed directory", "", R"({"info":{"cwd":"/w/info"},"git_root_dir":"/w"})", "/w/info"},
      {"repository when info has none", std::nullopt, R"({"info":{"cwd":""},"git_root_dir":"/w"})", "/w"},
      {"info that is not an object", std::nullopt, R"({"info":"/w/info","git_root_dir":"/w"})", "/w"},
      {"neither", std::nullopt, R"({"git_root_dir":7})", std::nullopt},
      {"summary that does not read", std::nullopt, R"({"info":{"cwd":"/w)", std::nullopt},
      {"no summary yet", std::nullopt, std::nullopt, std::nullopt},
  };
  for (const auto& c : cases) EXPECT_EQ(grokSeedCwd(c.lastCwd, c.summary), c.expected) << c.name;
}

}  // namespace
}  // namespace vessa
