#include "domain/session_catalog/session_projection.h"

#include <algorithm>
#include <functional>
#include <string_view>
#include <unordered_set>
#include <utility>

#include "core/text/hashing.h"

#include "domain/observation/agent_tmux_routing.h"

namespace vessa {
namespace {

bool blank(const std::optional<std::string>& text) { return !text || text->empty(); }

bool startsWith(const std::string& text, std::string_view prefix) { return text.starts_with(prefix); }

// An agent name and an id; views into the refs, which outlive the set.
using BoundId = std::pair<std::string_view, std::string_view>;
struct BoundIdHash {
  std::size_t operator()(const BoundId& id) const {
    std::size_t seed = std::hash<std::string_view>()(id.first);
    hashCombine(seed, std::hash<std::string_view>()(id.second));
    return seed;
  }
};

}  // namespace

ProjectSessionProjection buildProjectSessionProjection(const std::vector<AgentSessionRef>& refs,
                                                       const std::vector<TmuxSession>& tmuxSessions,
                                                       const std::set<std::string>& pendingTmuxNames) {
  return buildProjectSessionProjectionFromViews(agentSessionRefViews(refs), tmuxSessions, pendingTmuxNames);
}

ProjectSessionProjection buildProjectSessionProjectionFromViews(std::span<const AgentSessionRef* const> refs,
                                                                const std::vector<TmuxSession>& tmuxSessions,
                                                                const std::set<std::string>& pendingTmuxNames) {
  ProjectSessionProjection projection{.claimed = claimedAgentTmuxSessions(refs, tmuxSessions)};
  // The ids the bindings name, then those of them a ref has: a project lists
  // far more refs than tmux sessions, and matching each binding against
  // every ref made a large project quadratic.
  std::unordered_set<BoundId, BoundIdHash> askedIds;
  for (const TmuxSession& session : tmuxSessions) {
    const auto& binding = session.binding;
    if (binding && binding->sessionId) askedIds.emplace(binding->agent, *binding->sessionId);
  }
  std::unordered_set<BoundId, BoundIdHash> boundIds;
  for (const AgentSessionRef* ref : askedIds.empty() ? std::span<const AgentSessionRef* const>() : refs) {
    const std::string_view agent = enumName(ref->agent);
    for (const std::string* id : {&ref->id, ref->runtimeId ? &*ref->runtimeId : nullptr}) {
      if (!id) continue;
      if (const auto asked = askedIds.find(BoundId{agent, *id}); asked != askedIds.end()) boundIds.insert(*asked);
    }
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
    } else if (binding.sessionId && boundIds.contains(BoundId{binding.agent, *binding.sessionId})) {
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
