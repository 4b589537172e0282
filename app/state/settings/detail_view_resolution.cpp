/*
 * Decides whether a tab can show its chat and in which mode. A choice recorded for the agent and
 * session id wins, then a dead tmux session forces chat, then the general preference applies.
 */
#include "state/settings/detail_view_resolution.h"

#include "state/terminal/open_tabs.h"

namespace vessa {

void DetailViewOverrides::record(AgentKind agent, const std::string& sessionId, DetailViewMode mode) {
  auto next = state();
  next[{agent, sessionId}] = mode;
  setState(std::move(next));
}

DetailViewResolution resolveDetailView(const OpenTab& tab, DetailViewMode preference,
                                       const DetailViewOverrideMap& overrides, TmuxPresence presence) {
  const bool hasPath = tab.path.has_value() && !tab.path->empty();
  // Without a path or an agent session the default result is returned, and neither overrides nor
  // preference count.
  if (!hasPath || !tab.agentSession) return {};
  DetailViewMode mode = preference;
  if (auto found = overrides.find({tab.agentSession->agent, tab.agentSession->id}); found != overrides.end()) {
    mode = found->second;
  } else if (presence == TmuxPresence::dead) {
    mode = DetailViewMode::chat;
  }
  return {.chatAvailable = true, .mode = mode, .presence = presence};
}

}  // namespace vessa

namespace vessa {

DetailViewResolution watchDetailViewResolution(Ref, const OpenTab&) { return {}; }

}  // namespace vessa
