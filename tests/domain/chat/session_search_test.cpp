/*
 * Tests two halves of session search: the SQL that finds Codex sessions by text, and the lookup
 * that pairs a search hit with a session. The SQL half really runs, with sqlite3 called from a
 * shell on a fake host whose home holds a fixture database, so escaping and quoting are exercised
 * along with the query. The lookup half works in memory on hand-written paths and compares whole
 * hits.
 */
#include "domain/chat/session_search.h"

#include <gtest/gtest.h>

#include <sstream>

#include "core/shell_quote.h"
#include "support/codex_home_fixture.h"
#include "support/host_script_harness.h"
#include "support/temp_dir.h"

namespace vessa {
namespace {

using test::FakeAgentHost;
using test::HostShell;

// Blank lines are dropped, so output holding nothing but a newline gives an empty list, just as
// empty output does.
std::vector<std::string> lines(const std::string& text) {
  std::vector<std::string> result;
  std::istringstream stream(text);
  for (std::string line; std::getline(stream, line);) {
    if (!line.empty()) result.push_back(line);
  }
  return result;
}

TEST(SessionSearchSql, finds_titles_holding_the_query_literally_in_the_project_only) {
  // The sqlite3 program comes from the machine that runs the test, so its absence skips the test
  // instead of failing it.
  if (test::findHostTool("sqlite3").empty()) GTEST_SKIP() << "sqlite3 is not installed";
  test::TempDir root;
  FakeAgentHost host(root.path(), test::defaultHostToolsWith({"sqlite3"}));
  // Project path and query both hold the LIKE wildcards and a single quote, and the query a
  // backslash too. Without escaping they would change the pattern or end the SQL string early.
  const std::string project = "/w/p%_'q";
  const std::string odd = R"(fix 50%_\'s)";
  test::writeCodexHome(host,
                       {
                           {"id-literal", project, "cli", "", "Please " + odd + " now", 3000},
                           {"id-wildcards", project, "cli", "", R"(fix 50XY\Zs now)", 4000},
                           {"id-nested", project + "/nested", "cli", "", "Please " + odd, 5000},
                           {"id-elsewhere", "/w/other", "cli", "", "Please " + odd, 6000},
                           {"id-sub", project + "/sub", "cli", "", "older " + odd, 1000},
                           {"id-plain", project, "cli", "", "Parser cleanup", 2000},
                       },
                       true, 1772366400);
  const auto search = [&](std::string_view query) {
    // id-nested lies under a listed folder of its own and is left out, while id-sub lies in a
    // subfolder that is not listed and still counts for the project.
    const std::string sql = sessionSearchSql(project, query, {project, project + "/nested", "/w/other"});
    // HOME stands in double quotes so that the fake host's shell expands it; the SQL is quoted to
    // reach sqlite3 as one argument.
    return lines(host.run(HostShell::dash, "sqlite3 \"$HOME/.codex/state_5.sqlite\" " + shellQuote(sql)).output);
  };
  EXPECT_EQ(search(odd), (std::vector<std::string>{"id-literal", "id-sub"}));
  // The first prompt is searched too; the fixture's is "prompt".
  EXPECT_EQ(search("parser"), (std::vector<std::string>{"id-plain"}));
  // Four of the six rows belong to the project: id-literal, id-wildcards, id-sub and id-plain.
  // Their titles lack the word, so the prompt brings them in.
  EXPECT_EQ(search("promp").size(), 4u);
  EXPECT_NE(sessionSearchSql("/p", "plain words", {}).find("LIKE '%plain words%' ESCAPE"), std::string::npos);
}

AgentSessionRef sessionAt(AgentKind agent, std::string path) {
  AgentSessionRef ref;
  ref.agent = agent;
  ref.id = "0a1b2c3d-0000-4000-8000-00000000000a";
  ref.filePath = std::move(path);
  return ref;
}

TEST(SessionSearchHitFor, matches_the_same_transcript_under_another_spelling) {
  const SessionSearchHit claudeHit{.offset = 10, .lineOffset = 4, .size = 99, .snippet = "claude"};
  const SessionSearchHit codexHit{.offset = 1, .snippet = "codex"};
  const SessionSearchHit grokHit{.offset = 2, .snippet = "grok"};
  const SessionSearchHit plainHit{.offset = 3, .snippet = "plain"};
  // With ids empty, a hit can come from byPath alone.
  const SessionSearchResults results{
      .byPath = {{"/home/u/.claude/projects/-p/a.jsonl", claudeHit},
                 {"/mnt/u/.codex/sessions/2026/03/01/rollout-a.jsonl", codexHit},
                 {"/home/u/.grok/sessions/p/s1/summary.json", grokHit},
                 {"/opt/logs/x.jsonl", plainHit}},
      .ids = {}};
  struct Case {
    const char* name;
    AgentSessionRef session;
    std::optional<SessionSearchHit> expected;
  };
  // For Codex the part after the marker folder decides: /home/u matches /mnt/u when the rest is
  // equal, but 03/02 does not match 03/01. For Grok the session directory is compared and not the
  // file name, so chat_history.jsonl finds the hit on summary.json in s1. Without a marker the
  // full path must be equal, even if a longer one ends in the stored path.
  const std::vector<Case> cases = {
      {"exact path", sessionAt(AgentKind::claude, "/home/u/.claude/projects/-p/a.jsonl"), claudeHit},
      {"codex under another prefix", sessionAt(AgentKind::codex, "/home/u/.codex/sessions/2026/03/01/rollout-a.jsonl"),
       codexHit},
      {"codex with another remainder", sessionAt(AgentKind::codex, "/mnt/u/.codex/sessions/2026/03/02/rollout-a.jsonl"),
       std::nullopt},
      {"grok history beside the summary hit", sessionAt(AgentKind::grok, "/root/.grok/sessions/p/s1/chat_history.jsonl"),
       grokHit},
      {"grok of another directory", sessionAt(AgentKind::grok, "/root/.grok/sessions/p/s2/updates.jsonl"),
       std::nullopt},
      {"no marker, exact path", sessionAt(AgentKind::pi, "/opt/logs/x.jsonl"), plainHit},
      {"no marker, other prefix", sessionAt(AgentKind::pi, "/srv/opt/logs/x.jsonl"), std::nullopt},
  };
  for (const auto& c : cases) EXPECT_EQ(sessionSearchHitFor(results, c.session), c.expected) << c.name;
}

}  // namespace
}  // namespace vessa
