#include "domain/session_catalog/session_projection.h"

#include <algorithm>
#include <utility>

#include "core/instant.h"
#include "domain/observation/agent_tmux_routing.h"

namespace vessa {
namespace {

bool blank(const std::optional<std::string>& text) { return !text || text->empty(); }

bool startsWith(const std::string& text, std::string_view prefix) { return text.starts_with(prefix); }

}  // namespace

ProjectSessionProjection buildProjectSessionProjection(const std::vector<AgentSessionRef>& refs,
                                                       const std::vector<TmuxSession>& tmuxSessions,
                                                       const std::set<std::string>& pendingTmuxNames) {
  // Only the claims are read, and they do not depend on the time.
  const auto routing = resolveAgentTmuxRouting(refs, true, tmuxSessions, Instant::fromSecondsSinceEpoch(0));
  ProjectSessionProjection projection{.claimed = routing.sessionsByTmuxName};
  // The ids a binding can name, once: matching each binding against every
  // ref made a large project quadratic.
  std::set<std::pair<std::string, std::string>> boundIds;
  for (const AgentSessionRef& ref : refs) {
    const std::string agent(enumName(ref.agent));
    boundIds.emplace(agent, ref.id);
    if (ref.runtimeId) boundIds.emplace(agent, *ref.runtimeId);
  }
  std::set<std::string> hidden = pendingTmuxNames;
  for (const TmuxSession& session : tmuxSessions) {
    if (!session.binding) continue;
    const TmuxAgentBinding& binding = *session.binding;
    if (blank(binding.sessionId) && blank(binding.runtimeId)) {
      // An agent launched there that has not reported its session yet; a
      // login shell means it has already exited.
      if (!blank(binding.launchId) && session.paneCommand && !tmuxPaneIsLoginShell(session.paneCommand)) {
        hidden.insert(session.name);
      }
    } else if (binding.sessionId && boundIds.contains({binding.agent, *binding.sessionId})) {
      hidden.insert(session.name);
    } else if (startsWith(session.name, "vc-")) {
      hidden.insert(session.name);
    }
  }
  for (const TmuxSession& session : tmuxSessions) {
    if (projection.claimed.contains(session.name) || hidden.contains(session.name) ||
        startsWith(session.name, "vc-draft-")) {
      continue;
    }
    projection.visible.push_back(session);
  }
  std::stable_sort(projection.visible.begin(), projection.visible.end(),
                   [](const TmuxSession& a, const TmuxSession& b) { return a.activity > b.activity; });
  return projection;
}

}  // namespace vessa
