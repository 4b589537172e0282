/*
 * Holds two separate sets of slash commands per agent. The first are short tables with
 * descriptions, which filterSlash narrows and ranks by the word being typed. The second are wider
 * sets of bare names, built once by terminalCommands and then shared. Neither is derived from the
 * other, so a command that belongs in both has to be added twice.
 */
#include "state/composer/completion/slash_commands.h"

#include <algorithm>

#include "core/text/utf8.h"
#include "domain/composer/composer_completion.h"
#include "l10n/gen/app_localizations.h"

namespace vessa {
namespace {

// The order of this table is what the user sees for an empty query, and it also settles ties
// between equally good matches. The same holds for the other agents' tables.
std::vector<SlashCommand> claudeCommands(const AppLocalizations& t) {
  return {
      {"/clear", std::string(t.commonClearContext())},
      {"/compact", std::string(t.commonCompactHistory())},
      {"/resume", "Resume session"},
      {"/context", std::string(t.commonViewContextUsage())},
      {"/usage", std::string(t.commonUsage())},
      {"/cost", std::string(t.commonCostSession())},
      {"/model", std::string(t.commonSwitchModel())},
      {"/mcp", std::string(t.commonMcpServers())},
      {"/memory", std::string(t.commonEditMemory())},
      {"/review", std::string(t.commonCodeReview())},
      {"/agents", std::string(t.chatSubagents())},
      {"/init", std::string(t.commonGenerateClaudeMd())},
      {"/help", std::string(t.profileHelp())},
  };
}

std::vector<SlashCommand> codexCommands(const AppLocalizations& t) {
  // Descriptions written as plain literals stay the same in every language; the others come from
  // the localized texts.
  return {
      {"/new", std::string(t.sessionNewSession())},
      {"/model", std::string(t.commonModelReasoning())},
      {"/approvals", std::string(t.commonApprovalMode())},
      {"/resume", "Resume session"},
      {"/review", std::string(t.commonReview())},
      {"/status", std::string(t.commonStatus())},
      {"/diff", std::string(t.commonChangesDiff())},
      {"/mention", std::string(t.commonAttachFile())},
      {"/compact", std::string(t.commonCompact())},
      {"/init", std::string(t.commonGenerateAgentsMd())},
      {"/mcp", "MCP"},
  };
}

// Pi sessions are served from this table too, so a change here shows up for both agents.
std::vector<SlashCommand> grokCommands(const AppLocalizations& t) {
  return {
      {"/new", std::string(t.sessionNewSession())},
      {"/clear", std::string(t.sessionNewSession())},
      {"/compact", std::string(t.commonCompactConversation())},
      {"/context", std::string(t.commonContextUsage())},
      {"/model", std::string(t.commonSwitchModel())},
      {"/effort", std::string(t.commonReasoningEffort())},
      {"/plan", std::string(t.commonEnterPlanMode())},
      {"/mcps", std::string(t.commonMcpServers())},
      {"/help", std::string(t.commonHelpShortcuts())},
  };
}

std::vector<SlashCommand> antigravityCommands(const AppLocalizations& t) {
  return {
      {"/model", std::string(t.commonSwitchModel())},
      {"/clear", std::string(t.sessionNewSession())},
      {"/help", std::string(t.commonHelpShortcuts())},
      {"/mcp", std::string(t.commonMcpServers())},
      {"/plugins", "Plugins"},
      {"/exit", "Exit"},
  };
}

// Splits on spaces and newlines and puts a slash before each word: "add-dir agents" gives
// "/add-dir" and "/agents". Runs of separators count as one, and a repeated word is kept once
// because the result is a set.
std::set<std::string> commandWords(std::string_view words) {
  std::set<std::string> names;
  std::size_t at = 0;
  while (at < words.size()) {
    const std::size_t start = words.find_first_not_of(" \n", at);
    // Only separators are left, as after a trailing space, so there is no further word to add.
    if (start == std::string_view::npos) break;
    // The last word may have no separator after it. The search then returns npos, which is cut to
    // the length so that the loop ends after this word.
    const std::size_t end = std::min(words.find_first_of(" \n", start), words.size());
    names.insert("/" + std::string(words.substr(start, end - start)));
    at = end;
  }
  return names;
}

}  // namespace

std::vector<SlashCommand> slashCommandsFor(AgentKind agent, const AppLocalizations& texts) {
  switch (agent) {
    case AgentKind::claude: return claudeCommands(texts);
    case AgentKind::codex: return codexCommands(texts);
    case AgentKind::grok:
    case AgentKind::pi: return grokCommands(texts);
    case AgentKind::antigravity: return antigravityCommands(texts);
  }
  // Reached only by a value outside the enumerators listed above. The switch has no default, so a
  // compiler that warns about unhandled enumerators can point out a new agent here.
  return claudeCommands(texts);
}

std::vector<SlashCommand> filterSlash(AgentKind agent, std::string_view query, const AppLocalizations& texts) {
  auto commands = slashCommandsFor(agent, texts);
  // Returns before any scoring, which keeps the table in its own order.
  if (query.empty()) return commands;
  // Query and names are both lowercased, so "MOD" is scored against "model" as "mod".
  const std::string lowered = lowerCaseText(query);
  std::vector<std::pair<int, SlashCommand>> ranked;
  for (auto& command : commands) {
    // Skips the leading slash, so the query must come without one. Each name in the tables has
    // that slash, and substr(1) relies on the name not being empty.
    const int score = completionMatchScore(lowerCaseText(std::string_view(command.name).substr(1)), lowered);
    // A negative score means no match. The command is moved only after its name has been scored,
    // since the score reads a view into that name.
    if (score >= 0) ranked.emplace_back(score, std::move(command));
  }
  // Lower scores come first. The sort must be stable: two commands that both score 1 keep their
  // table order, so the list does not jump about between equal matches.
  std::stable_sort(ranked.begin(), ranked.end(), [](const auto& a, const auto& b) { return a.first < b.first; });
  std::vector<SlashCommand> matching;
  matching.reserve(ranked.size());
  for (auto& [score, command] : ranked) matching.push_back(std::move(command));
  return matching;
}

const std::map<AgentKind, std::set<std::string>>& terminalCommands() {
  // Built on the first call and kept, so callers may hold on to the reference. Adjacent literals
  // are joined without a gap: each line but the last needs its trailing space, or "context" and
  // "copy" would become one name. Pi has its own set here, though it shares Grok's table above.
  static const std::map<AgentKind, std::set<std::string>> commands = {
      {AgentKind::claude,
       commandWords("add-dir agents auto batch branch btw bug chrome claude-api clear color compact config context "
                    "copy cost debug desktop diff doctor effort exit export extra-usage fast feedback fork help hooks "
                    "ide init insights install-github-app install-slack-app keybindings login logout loop mcp memory "
                    "model output-style permissions plan plugin plugins pr-comments privacy quit release-notes "
                    "reload-plugins remote-control rename resume review rewind run sandbox security-review settings "
                    "skills stats status statusline stickers tasks terminal-setup theme todos upgrade usage verify "
                    "vim voice")},
      {AgentKind::codex,
       commandWords("agent subagents apps approvals approve archive clear compact copy debug-config delete diff "
                    "experimental exit fast feedback fork goal help hooks init logout mcp memories mention model new "
                    "permissions personality plan plugins ps quit raw rename resume review sandbox-add-read-dir "
                    "setup-default-sandbox skills status statusline theme vim")},
      {AgentKind::grok,
       commandWords("always-approve agents auto btw changelog clear compact compact-mode config config-agents "
                    "context copy create-workflow dashboard deep-research docs dream effort exit export feedback find "
                    "flush fork help home hooks imagine imagine-video import-claude login logout loop m marketplace "
                    "mcps mem memory ml model multiline new personas plan plugins privacy queue quit release-notes "
                    "remember rename resume rewind session-info sessions settings share skills t tasks "
                    "terminal-setup theme timestamps title transcript usage view-plan vim-mode workflow workflows")},
      {AgentKind::antigravity,
       commandWords("add-dir agents branch changelog clear compact config conversation copy credits diff exit fast "
                    "feedback fork help hooks keybindings login logout mcp model open permissions planning plugins "
                    "quit quota record rename resume rewind settings skills statusline switch tasks teamwork "
                    "teamwork-preview title undo usage voice")},
      {AgentKind::pi,
       commandWords("changelog compact copy export fork help hotkeys import llama login logout model name new quit "
                    "reload resume scoped-models session settings share thinking tree")},
  };
  return commands;
}

}  // namespace vessa
