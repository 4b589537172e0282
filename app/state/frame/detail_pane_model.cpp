#include "state/frame/detail_pane_model.h"

#include "domain/observation/agent_tmux_routing.h"
#include "state/navigation/nav_context.h"
#include "state/terminal/open_tabs.h"
#include "state/terminal/terminal_session_controller.h"

namespace vessa {

int detailChatFadeHeight(double screenWidth) { return screenWidth >= 750 ? 12 : 14; }

DetailPaneChoice chooseDetailPaneChoice(const DetailPaneInputs& inputs) {
  if (!inputs.tab && inputs.navigation) {
    const auto& navigation = *inputs.navigation;
    const auto& kind = navigation.selectedSessionKind;
    if (kind == "new" && navigation.activeProjectId && inputs.hasSelectedProjectConfig) {
      return {.kind = DetailPaneChoiceKind::launcher, .projectId = navigation.activeProjectId};
    }
    if (kind && *kind != "new" && navigation.selectedSessionId && !navigation.selectedSessionId->empty()) {
      return {.kind = DetailPaneChoiceKind::restoring, .sessionId = navigation.selectedSessionId};
    }
  }
  DetailPaneChoice content{.kind = DetailPaneChoiceKind::terminal};
  content.chatShown = inputs.tab && inputs.resolution.chatAvailable && inputs.resolution.mode == DetailViewMode::chat;
  if (content.chatShown && tabTmuxSessionName(*inputs.tab)) content.terminalTopInset = 52;
  content.terminalAutofocus = inputs.terminalAutofocus && !content.chatShown;
  return content;
}

std::optional<std::string> tabTmuxSessionName(const OpenTab& tab) {
  if (!tab.controller || !tab.controller->attachCommand().value()) return std::nullopt;
  if (tab.liveTerminalSessionName && !tab.liveTerminalSessionName->empty()) return tab.liveTerminalSessionName;
  if (tab.agentSession) return canonicalAgentTmuxName(*tab.agentSession);
  return std::nullopt;
}

std::optional<std::string> DetailPaneAttach::arm(const OpenTab* tab, const DetailViewResolution& resolution) {
  const auto name = tab && resolution.chatAvailable && resolution.presence != TmuxPresence::dead
                        ? tabTmuxSessionName(*tab)
                        : std::nullopt;
  if (!name) {
    key_.reset();
    return std::nullopt;
  }
  auto key = tab->id + "\n" + *name;
  if (key == key_) return std::nullopt;
  key_ = key;
  return key;
}

}  // namespace vessa
