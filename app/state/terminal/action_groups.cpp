/*
 * Builds the groups of key shortcuts offered for a terminal and lays them out as rows of chips.
 * One builder per agent, plus one each for the shell and tmux, pairs a label and a short hint with
 * the strokes to send. actionGroupsFor picks the builders by agent, and actionPanelRows turns the
 * resulting groups into rows. No state is kept between calls, so labels are in the language of the
 * texts passed in.
 */
#include "state/terminal/action_groups.h"

#include <string>
#include <string_view>

#include "domain/agent_cli/agent_kind.h"
#include "l10n/gen/app_localizations.h"

namespace vessa {
namespace {

KeyStroke key(std::string name) { return {.key = std::move(name)}; }
KeyStroke ctrl(std::string name) { return {.key = std::move(name), .modifiers = {"ctrl"}}; }
KeyStroke shifted(std::string name) { return {.key = std::move(name), .modifiers = {"shift"}}; }

// The hint is written by hand and not derived from the strokes, so the two must be changed
// together: "^B ^B" goes with two ctrl+b strokes.
SemanticAction action(std::string_view label, std::string hint, std::vector<KeyStroke> strokes) {
  return {.label = std::string(label), .hint = std::move(hint), .strokes = std::move(strokes)};
}

// Ctrl+J is the line feed character, distinct from the carriage return that Enter stands for in a
// terminal.
SemanticAction newline(const AppLocalizations& texts) { return action(texts.commonNewline(), "^J", {ctrl("j")}); }

std::vector<SemanticAction> claudeActions(const AppLocalizations& texts) {
  // Strokes stand in the order they are pressed, so a double press is one action with two entries:
  // Rewind has two Escs where Interrupt has one.
  return {
      action(texts.commonInterrupt(), "Esc", {key("esc")}),
      action(texts.commonCycleMode(), "\u21e7Tab", {shifted("tab")}),
      newline(texts),
      action(texts.commonRewind(), "Esc Esc", {key("esc"), key("esc")}),
      action(texts.commonTranscript(), "^O", {ctrl("o")}),
      action(texts.commonBackground(), "^B ^B", {ctrl("b"), ctrl("b")}),
  };
}

std::vector<SemanticAction> codexActions(const AppLocalizations& texts) {
  return {
      action(texts.commonInterrupt(), "Esc", {key("esc")}),
      action(texts.commonEditPrevious(), "Esc Esc", {key("esc"), key("esc")}),
      newline(texts),
      action(texts.commonTranscript(), "^T", {ctrl("t")}),
      action(texts.commonQueueNext(), "Tab", {key("tab")}),
  };
}

std::vector<SemanticAction> grokActions(const AppLocalizations& texts) {
  // Esc is labelled as cancel here and Ctrl+C as interrupt, while Claude and Codex have Esc as
  // interrupt, so the lists cannot be shared.
  return {
      action(texts.commonCancel(), "Esc", {key("esc")}),
      action(texts.commonCycleMode(), "\u21e7Tab", {shifted("tab")}),
      action(texts.commonCommands(), "/", {key("/")}),
      action(texts.commonShortcuts(), "^X", {ctrl("x")}),
      action(texts.commonInterrupt(), "^C", {ctrl("c")}),
  };
}

std::vector<SemanticAction> antigravityActions(const AppLocalizations& texts) {
  return {
      action(texts.commonCancel(), "Esc", {key("esc")}),
      action(texts.commonCycleMode(), "\u21e7Tab", {shifted("tab")}),
      action(texts.commonCommands(), "/", {key("/")}),
      newline(texts),
      action(texts.commonTrajectory(), "^O", {ctrl("o")}),
      action(texts.commonInterrupt(), "^C", {ctrl("c")}),
      action(texts.commonClear(), "^L", {ctrl("l")}),
      action(texts.commonExit(), "^D", {ctrl("d")}),
  };
}

std::vector<SemanticAction> shellActions(const AppLocalizations& texts) {
  return {
      action(texts.commonKill(), "^C", {ctrl("c")}),
      // The same word in every language, as the shell prints it.
      action("EOF", "^D", {ctrl("d")}),
      action(texts.commonClear(), "^L", {ctrl("l")}),
      action(texts.commonHistory(), "^R", {ctrl("r")}),
      action(texts.commonLineStart(), "^A", {ctrl("a")}),
      action(texts.commonLineEnd(), "^E", {ctrl("e")}),
      action(texts.commonQuitPager(), "q", {key("q")}),
  };
}

std::vector<SemanticAction> tmuxActions(const AppLocalizations& texts) {
  // Scroll and detach start with Ctrl+B, tmux's default prefix, and work only where that prefix is
  // in use. Enter is sent without it.
  return {
      action(texts.commonScroll(), "^B [", {ctrl("b"), key("[")}),
      action(texts.commonDetach(), "^B d", {ctrl("b"), key("d")}),
      action(texts.commonEnter(), "\u21b5", {key("enter")}),
  };
}

}  // namespace

std::vector<ActionGroup> actionGroupsFor(const AppLocalizations& texts, std::optional<AgentKind> agent) {
  std::vector<ActionGroup> groups;
  if (agent) {
    switch (*agent) {
      case AgentKind::claude: groups.push_back({"Claude", claudeActions(texts)}); break;
      case AgentKind::codex: groups.push_back({"Codex", codexActions(texts)}); break;
      case AgentKind::grok: groups.push_back({"Grok", grokActions(texts)}); break;
      case AgentKind::antigravity: groups.push_back({"Antigravity", antigravityActions(texts)}); break;
      // Pi is listed explicitly and there is no default label, so a compiler that checks enum
      // switches can point out a newly added kind.
      case AgentKind::pi: break;
    }
  }
  groups.push_back({std::string(texts.commonShell()), shellActions(texts)});
  // This title is a constant and not localized because actionPanelRows compares against it; a
  // translated title would lose the swap chip.
  groups.push_back({kTmuxActionGroupTitle, tmuxActions(texts)});
  return groups;
}

std::vector<std::vector<ActionChip>> actionPanelRows(const std::vector<ActionGroup>& groups) {
  std::vector<std::vector<ActionChip>> rows;
  rows.reserve(groups.size());
  for (const auto& group : groups) {
    // A group without actions still gets a row, so row i belongs to group i.
    auto& row = rows.emplace_back();
    // A chip without an action is what isSwap() recognises. With tmux's three actions this row
    // ends up with four chips.
    if (group.title == kTmuxActionGroupTitle) row.push_back({});
    for (const auto& action : group.actions) row.push_back({action});
  }
  return rows;
}

}  // namespace vessa
