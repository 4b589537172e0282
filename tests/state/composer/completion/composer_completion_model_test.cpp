/*
 * Checks what the composer offers while a slash command or a file mention is being typed. The
 * command table of an agent is filtered by the query, and planCompletionOverlay turns the active
 * token, the project and the file listing into rows, a loading row or nothing. A further test
 * looks at the separate sets of words each agent's terminal knows.
 */
#include "state/composer/completion/composer_completion_model.h"

#include <gtest/gtest.h>

#include "l10n/gen/app_localizations.h"
#include "state/composer/completion/slash_commands.h"
#include "support/english_texts.h"

namespace vessa {
namespace {

// Keeps the order of the commands, so comparing the result checks their ranking as well as which
// ones matched.
std::vector<std::string> names(const std::vector<SlashCommand>& commands) {
  std::vector<std::string> found;
  for (const auto& command : commands) found.push_back(command.name);
  return found;
}

TEST(FilterSlash, each_agent_offers_its_own_table) {
  struct Case {
    AgentKind agent;
    std::string query;
    std::vector<std::string> names;
  };
  // An empty query gives the agent's whole table, an unmatched one gives an empty list, and "PL"
  // finding "/plugins" shows that case is ignored.
  const std::vector<Case> cases = {
      {AgentKind::claude, "mo", {"/model", "/memory"}},
      {AgentKind::claude, "zzz", {}},
      {AgentKind::codex, "",
       {"/new", "/model", "/approvals", "/resume", "/review", "/status", "/diff", "/mention", "/compact", "/init",
        "/mcp"}},
      {AgentKind::pi, "", {"/new", "/clear", "/compact", "/context", "/model", "/effort", "/plan", "/mcps", "/help"}},
      {AgentKind::antigravity, "PL", {"/plugins"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(enumName(c.agent)) + " " + c.query);
    EXPECT_EQ(names(filterSlash(c.agent, c.query, *test::english)), c.names);
  }
  EXPECT_EQ(slashCommandsFor(AgentKind::claude, *test::english).size(), 13u);
  EXPECT_EQ(slashCommandsFor(AgentKind::grok, *test::english), slashCommandsFor(AgentKind::pi, *test::english));
}

TEST(TerminalCommands, each_agent_knows_its_own_command_words) {
  const auto& commands = terminalCommands();
  EXPECT_TRUE(commands.at(AgentKind::claude).contains("/add-dir"));
  EXPECT_TRUE(commands.at(AgentKind::claude).contains("/voice"));
  EXPECT_TRUE(commands.at(AgentKind::pi).contains("/scoped-models"));
  EXPECT_FALSE(commands.at(AgentKind::pi).contains("/add-dir"));
  EXPECT_EQ(commands.at(AgentKind::codex).size(), 44u);
}

TEST(PlanCompletionOverlay, shows_commands_files_a_loading_row_or_nothing) {
  const std::vector<std::string> files = {"lib/main.dart", "README.md"};
  // The two numbers span the token with its leading sign: "/mo" runs from 0 to 3 and "@main" from
  // 0 to 5, one more than the length of the query.
  const ActiveToken slash{CompletionKind::slash, "mo", 0, 3};
  const ActiveToken file{CompletionKind::file, "main", 0, 5};
  const ActiveToken none{};
  const std::optional<std::string> project = "/home/u/app";
  struct Case {
    const char* name;
    ActiveToken token;
    std::optional<std::string> project;
    // Null means the listing has not arrived yet, which gives the loading row; a list without a
    // match gives nothing. The pointer refers to the local vector above and does not own it.
    const std::vector<std::string>* files;
    CompletionOverlayPlan plan;
  };
  // A plan of {} is the empty overlay. Slash commands need neither project nor files, while a file
  // token without a project, or with an empty one, shows nothing even when a listing is at hand.
  const std::vector<Case> cases = {
      {"slash commands",
       slash,
       std::nullopt,
       nullptr,
       {CompletionOverlayShows::entries,
        {{"/model", "/model", "Switch model"}, {"/memory", "/memory", "Edit memory"}}}},
      {"files", file, project, &files,
       {CompletionOverlayShows::entries, {{"@lib/main.dart", "main.dart", "lib/main.dart"}}}},
      {"files still being listed", file, project, nullptr, {CompletionOverlayShows::loading, {}}},
      {"no project folder", file, std::nullopt, &files, {}},
      {"an empty project folder", file, std::string(), &files, {}},
      {"no match", ActiveToken{CompletionKind::file, "zzz", 0, 4}, project, &files, {}},
      {"no token", none, project, &files, {}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(planCompletionOverlay(c.token, AgentKind::claude, c.project, c.files, *test::english), c.plan);
  }
}

}  // namespace
}  // namespace vessa
