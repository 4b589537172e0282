/*
 * Covers transcript search from the SQL and the shell script that look for a query to the parser
 * and the lookup that ties a hit to a listed session. The script prints marked sections for names,
 * ids and hits, closed by a final marker; parseSessionSearch turns them into ids and hits by path,
 * and sessionSearchHitFor matches those paths against sessions. Queries are full of quotes,
 * wildcards and shell syntax, because they must be taken literally at each of these stages. Tests
 * that need sqlite3 or rg are skipped on a machine without it.
 */
#include "domain/session_search/session_search.h"

#include <gtest/gtest.h>

#include <sstream>

#include "core/base/errors.h"
#include "core/io/shell_quote.h"
#include "domain/discovery_claude/claude_session_discovery.h"
#include "domain/discovery_grok/grok_session_discovery.h"
#include "support/codex_home_fixture.h"
#include "support/host_script_harness.h"
#include "support/temp_dir.h"

namespace vessa {
namespace {

using test::FakeAgentHost;
using test::HostShell;

// Blank lines are dropped, so empty output gives an empty list and not one empty entry.
std::vector<std::string> lines(const std::string& text) {
  std::vector<std::string> result;
  std::istringstream stream(text);
  for (std::string line; std::getline(stream, line);) {
    if (!line.empty()) result.push_back(line);
  }
  return result;
}

TEST(SessionSearchSql, finds_titles_holding_the_query_literally_in_the_project_only) {
  if (test::findHostTool("sqlite3").empty()) GTEST_SKIP() << "sqlite3 is not installed";
  test::TempDir root;
  FakeAgentHost host(root.path(), test::defaultHostToolsWith({"sqlite3"}));
  // The project path carries a percent sign, an underscore and a quote as well, so it needs the
  // same escaping in the SQL as the query does.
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
    // The last argument lists the known projects. "/nested" is one of them, so its session belongs
    // there and is left out, while "/sub" is not listed and its session counts for the parent.
    const std::string sql = sessionSearchSql(project, query, {project, project + "/nested", "/w/other"});
    // The SQL contains quotes of its own, so it is quoted once more to reach sqlite3 as a single
    // shell argument.
    return lines(host.run(HostShell::dash, "sqlite3 \"$HOME/.codex/state_5.sqlite\" " + shellQuote(sql)).output);
  };
  EXPECT_EQ(search(odd), (std::vector<std::string>{"id-literal", "id-sub"}));
  // The first prompt is searched too; the fixture's is "prompt".
  EXPECT_EQ(search("parser"), (std::vector<std::string>{"id-plain"}));
  // All six sessions share the first prompt, but the nested one and the one elsewhere are outside
  // the project, which leaves four.
  EXPECT_EQ(search("promp").size(), 4u);
  // The pattern has a wildcard on each side, so the query may stand anywhere in the title, and the
  // ESCAPE clause lets wildcards inside the query be taken literally.
  EXPECT_NE(sessionSearchSql("/p", "plain words", {}).find("LIKE '%plain words%' ESCAPE"), std::string::npos);
}

// Every session gets the same id, so only the agent and the path can tell the cases apart.
AgentSessionRef sessionAt(AgentKind agent, std::string path) {
  AgentSessionRef ref;
  ref.agent = agent;
  ref.id = "0a1b2c3d-0000-4000-8000-00000000000a";
  ref.filePath = std::move(path);
  return ref;
}

TEST(SessionSearchHitFor, matches_the_same_transcript_under_another_spelling) {
  // Offsets and snippets differ between the four hits, so returning the hit of another path would
  // fail the comparison.
  const SessionSearchHit claudeHit{.offset = 10, .lineOffset = 4, .size = 99, .snippet = "claude"};
  const SessionSearchHit codexHit{.offset = 1, .snippet = "codex"};
  const SessionSearchHit grokHit{.offset = 2, .snippet = "grok"};
  const SessionSearchHit plainHit{.offset = 3, .snippet = "plain"};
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
  // When the exact path is unknown, the part from the agent's own directory on decides.
  // "/home/u/.codex/sessions/2026/03/01/rollout-a.jsonl" finds the hit stored under "/mnt/u", but
  // the same name under "03/02" does not. For grok the session directory is enough, so
  // chat_history.jsonl in "s1" takes the hit of summary.json there. A path without such a
  // directory has to be equal, and a longer path that merely ends the same way is refused.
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


// Wraps hit lines in otherwise complete output. Without the final marker the parser would throw
// and no line could be checked.
SessionSearchResults parsedHits(const std::string& hitLines) {
  return parseSessionSearch("###SEARCH_CODEX_NAMES\n###SEARCH_CODEX_IDS\n###SEARCH_HITS\n" + hitLines + "__SEARCH_OK__\n",
                            "q");
}

TEST(ParseSessionSearch, output_cut_before_the_final_marker_fails_whole) {
  const std::string whole =
      "###SEARCH_CODEX_NAMES\n###SEARCH_CODEX_IDS\nthread-1\n###SEARCH_HITS\n/h/a.jsonl\t5\t0\t90\tsnip\n__SEARCH_OK__\n";
  EXPECT_EQ(parseSessionSearch(whole, "q").byPath.size(), 1u);
  // The cuts fall inside the final marker, inside the hit line right after its offset "5", and
  // before the first byte. The second leaves a complete id section, yet nothing of it may be
  // returned, since a partial result would look like a full one.
  for (const std::size_t cut : {whole.size() - 3, whole.find("/h/a.jsonl") + 12, std::size_t{0}}) {
    SCOPED_TRACE(cut);
    EXPECT_THROW(parseSessionSearch(std::string_view(whole).substr(0, cut), "q"), InvalidDataError);
  }
}

TEST(ParseSessionSearch, reads_hit_lines_of_four_or_more_fields_on_transcript_paths) {
  struct Case {
    const char* name;
    std::string line;
    std::optional<SessionSearchHit> expected;
  };
  // The fields are path, offset, line offset, size and snippet. With four fields the line offset
  // is the missing one and takes the offset: "7, 50, short" becomes 7, 7, 50. An unreadable offset
  // or size becomes 0, and an unreadable line offset falls back to the offset, so "12, -, 40"
  // becomes 12, 12, 40. Further tabs belong to the snippet, where escaped quotes are restored,
  // escaped newlines and tabs become blanks, and runs of blanks shrink to one.
  const std::vector<Case> cases = {
      {"five fields", "/h/a.jsonl\t120\t100\t900\tsome text", SessionSearchHit{120, 100, 900, "some text"}},
      {"tabs in the snippet", "/h/a.jsonl\t1\t0\t9\tone\ttwo\t three", SessionSearchHit{1, 0, 9, "one two three"}},
      {"four fields", "/h/a.jsonl\t7\t50\tshort", SessionSearchHit{7, 7, 50, "short"}},
      {"not numbers", "/h/a.jsonl\tx\ty\tz\ts", SessionSearchHit{0, 0, 0, "s"}},
      {"line offset not a number", "/h/a.jsonl\t12\t-\t40\ts", SessionSearchHit{12, 12, 40, "s"}},
      {"escapes and spaces", "/h/a.jsonl\t1\t0\t9\t  say \\\"hi\\\"\\nnext\\tcol   end ",
       SessionSearchHit{1, 0, 9, "say \"hi\" next col end"}},
      {"grok summary", "/h/.grok/sessions/p/s/summary.json\t1\t0\t9\ts", SessionSearchHit{1, 0, 9, "s"}},
      {"grok history", "/h/.grok/sessions/p/s/chat_history.jsonl\t1\t0\t9\ts", SessionSearchHit{1, 0, 9, "s"}},
      {"three fields", "/h/a.jsonl\t1\t9", std::nullopt},
      {"relative path", "h/a.jsonl\t1\t0\t9\ts", std::nullopt},
      {"other file", "/h/a.json\t1\t0\t9\ts", std::nullopt},
  };
  for (const Case& c : cases) {
    const SessionSearchResults results = parsedHits(c.line + "\n");
    const std::string path = c.line.substr(0, c.line.find('\t'));
    const auto found = results.byPath.find(path);
    // A rejected line leaves no entry for its path, which is mapped to nullopt so that accepted
    // and rejected rows share one check.
    EXPECT_EQ(found == results.byPath.end() ? std::nullopt : std::optional(found->second), c.expected) << c.name;
  }
}

TEST(ParseSessionSearch, a_later_line_replaces_a_path_and_ids_need_a_bare_word) {
  // The ids "not an id" and "a|b" are skipped one by one without failing the parse, so "thread-1"
  // remains.
  const SessionSearchResults results = parseSessionSearch(
      "###SEARCH_CODEX_NAMES\n###SEARCH_CODEX_IDS\nthread-1\nnot an id\na|b\n\n###SEARCH_HITS\n"
      "/h/a.jsonl\t1\t0\t9\tfirst\n/h/a.jsonl\t2\t0\t9\tsecond\n__SEARCH_OK__\n",
      "q");
  EXPECT_EQ(results.ids, std::set<std::string>{"thread-1"});
  ASSERT_EQ(results.byPath.size(), 1u);
  EXPECT_EQ(results.byPath.at("/h/a.jsonl").snippet, "second");
}

// The search script on a fake home with real transcripts of three agents,
// with rg and with the grep fallback.
class SessionSearchScript : public ::testing::TestWithParam<test::HostToolCase> {
 protected:
  static constexpr const char* kProject = "/w/app";
  // The quote would close a single-quoted argument, the semicolon would start a new command, and
  // the hash would hide the rest of the line. If it ever ran, it would leave a pwned file in the
  // fake home.
  static constexpr const char* kInjection = "'; touch $HOME/pwned #";

  // A skip here also skips the test body, so host_ may stay unset in that case. The parameter
  // decides whether rg is among the host's tools; leaving it out is what makes the script take the
  // grep fallback.
  void SetUp() override {
    if (test::findHostTool("sqlite3").empty()) GTEST_SKIP() << "sqlite3 is not installed";
    if (GetParam().withTool && test::findHostTool("rg").empty()) GTEST_SKIP() << "rg is not installed";
    std::vector<std::string> extra{"sqlite3"};
    if (GetParam().withTool) extra.push_back("rg");
    host_.emplace(root_.path(), test::defaultHostToolsWith(extra));
    test::writeCodexHome(*host_, {{"thread-odd", kProject, "cli", "", std::string("title ") + kInjection, 3000}},
                         true, 1772366400);
  }
  // Writes into the directory derived from the project path, where the script looks for it, and
  // returns the full path for comparison with the hits.
  std::string claude(const std::string& name, const std::string& content, long long mtime = 1772366400) {
    return host_
        ->writeFile(std::filesystem::path(".claude/projects") / claudeProjectDirName(kProject) / name, content, mtime)
        .string();
  }
  // Runs the complete command in the shell of the parameter. A script that stops early fails the
  // test by itself, because the parser throws when the final marker is absent.
  SessionSearchResults search(const std::string& query) {
    const auto ran = host_->run(GetParam().shell, sessionSearchCommand(kProject, query, {}));
    return parseSessionSearch(ran.output, query);
  }

  test::TempDir root_;
  // Optional because the tool list depends on the test parameter and is put together in SetUp.
  std::optional<FakeAgentHost> host_;
};

TEST_P(SessionSearchScript, finds_a_quoted_query_literally_and_runs_none_of_it) {
  const std::string lead(60, 'x');
  const std::string late = claude("late.jsonl", "{\"text\":\"" + lead + "\"}\n{\"text\":\"say " + kInjection + " now\"}\n");
  // The tab puts the match at byte 1, and the changed case of "TOUCH" and "PWNED" means it is
  // found only if case is ignored.
  const std::string early = claude("early.jsonl", std::string("\t'; TOUCH $home/PWNED # at the start\n"));
  // Holds words of the query but not the whole of it, so it must not appear among the hits.
  claude("other.jsonl", "{\"text\":\"touch pwned\"}\n");
  const std::string grok =
      host_->writeFile(std::filesystem::path(".grok/sessions") / grokSessionDirectoryName(kProject) / "s1/summary.json",
                       std::string("{\"title\":\"") + kInjection + "\"}", 1772366400)
          .string();

  const SessionSearchResults results = search(kInjection);
  EXPECT_FALSE(std::filesystem::exists(host_->home() / "pwned"));
  std::set<std::string> paths;
  for (const auto& [path, hit] : results.byPath) paths.insert(path);
  EXPECT_EQ(paths, (std::set<std::string>{late, early, grok}));
  EXPECT_EQ(results.ids, std::set<std::string>{"thread-odd"}) << "the title, by the listing and by the SQL";

  // The second line starts after `{"text":"`, the lead and `"}`; the match after `{"text":"say `.
  const std::int64_t lineStart = 9 + 60 + 3;
  // The line starts at 72 and the match at 72 + 13 = 85, both counted in bytes from the start of
  // the file.
  const std::int64_t offset = lineStart + 13;
  // The snippet reaches back 48 bytes from the match, to byte 37. The run of x ends before byte
  // 69, so 69 - 37 = 32 of them are shown. The newline between the two lines appears as a blank.
  const std::string shown = std::string(9 + 60 - (offset - 48), 'x') + "\"} {\"text\":\"say " + kInjection + " now\"}";
  EXPECT_EQ(results.byPath.at(late),
            (SessionSearchHit{offset, lineStart, static_cast<std::int64_t>(std::filesystem::file_size(late)), shown}));
  // With the match at byte 1 there are no 48 bytes to go back, so the snippet begins with the
  // file, and the leading tab is trimmed away.
  const SessionSearchHit& atStart = results.byPath.at(early);
  EXPECT_EQ(atStart.offset, 1);
  EXPECT_EQ(atStart.snippet, "'; TOUCH $home/PWNED # at the start") << "from the file's first byte";
}

TEST_P(SessionSearchScript, like_and_glob_characters_match_only_themselves) {
  const std::string literal = claude("literal.jsonl", "{\"text\":\"50%_\\\\ done\"}\n");
  claude("wildcard.jsonl", "{\"text\":\"50XY\\\\ done\"}\n");
  // The query is a percent sign, an underscore and one backslash. As wildcards the first two would
  // also accept the "XY" of the second file.
  const SessionSearchResults results = search("%_\\");
  ASSERT_EQ(results.byPath.size(), 1u);
  EXPECT_TRUE(results.byPath.contains(literal));
  EXPECT_TRUE(results.ids.empty());
}

// The grep fallback is run under dash, and rg under both shells. The last argument builds a
// readable test name from the shell and the tool.
INSTANTIATE_TEST_SUITE_P(Hosts, SessionSearchScript,
                         ::testing::Values(test::HostToolCase{HostShell::dash, true},
                                           test::HostToolCase{HostShell::dash, false},
                                           test::HostToolCase{HostShell::bashPosix, true}),
                         [](const auto& info) { return test::hostToolCaseName(info.param, "rg"); });

}  // namespace
}  // namespace vessa
