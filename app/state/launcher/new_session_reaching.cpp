/*
 * Keeps the launches in progress as a map that is copied, changed and set again on each update, so
 * the state in place is never edited. A launch enters through begin, gains its tmux session and
 * agent session in either order, and leaves through remove. Calls that name a launch no longer
 * listed return before setting any state, so a late report cannot bring a removed entry back.
 */
#include "state/launcher/new_session_reaching.h"

#include "core/async/event_loop.h"
#include "core/text/hashing.h"
#include "state/agent_sessions/session_hints.h"

namespace vessa {

NewSessionReaching NewSessionReaching::withTmuxSession(std::string name) const {
  auto copy = *this;
  copy.tmuxSessionName = std::move(name);
  return copy;
}

NewSessionReaching NewSessionReaching::withSession(std::string sessionId) const {
  auto copy = *this;
  copy.agentSessionId = std::move(sessionId);
  return copy;
}

std::size_t NewSessionReaching::hash() const {
  // Takes in the same fields that the defaulted operator== compares; a field added to the struct
  // but left out here would still be legal, only with more collisions.
  return hashValues(launchId, projectId, hostId, projectPath, agent, brand, prompt, startedAt.microsecondsSinceEpoch(),
                    startedAt.isUtc(), agentSessionId, tmuxSessionName);
}

void NewSessionReachingNotifier::begin(const std::string& launchId, const ProjectEntry& entry, AgentKind agent,
                                       std::optional<AgentBrand> brand, std::string prompt) {
  auto next = state();
  // A launch id used again gets a wholly new entry: the sessions attached to the earlier one are
  // dropped and the start time is reset.
  next.insert_or_assign(launchId, NewSessionReaching{.launchId = launchId,
                                                     .projectId = entry.project.id,
                                                     .hostId = entry.project.hostId,
                                                     .projectPath = entry.project.path,
                                                     .agent = agent,
                                                     .brand = brand,
                                                     .prompt = std::move(prompt),
                                                     .startedAt = EventLoop::current().clock().now()});
  setState(std::move(next));
}

void NewSessionReachingNotifier::attachTmuxSession(const std::string& launchId, std::string tmuxSessionName) {
  if (!state().contains(launchId)) return;
  auto next = state();
  next.at(launchId) = next.at(launchId).withTmuxSession(std::move(tmuxSessionName));
  setState(std::move(next));
}

void NewSessionReachingNotifier::attachSession(const std::string& launchId, std::string sessionId) {
  const auto found = state().find(launchId);
  if (found == state().end()) return;
  // Copied out first, because found points into the map that setState replaces below.
  const ProjectKey project{found->second.hostId, found->second.projectPath};
  auto next = state();
  // The id is copied rather than moved, since record still needs it after the state is set.
  next.at(launchId) = next.at(launchId).withSession(sessionId);
  setState(std::move(next));
  ref().read(sessionRestorePriorityProvider.notifier())->record(project, sessionId);
}

void NewSessionReachingNotifier::remove(const std::string& launchId) {
  if (!state().contains(launchId)) return;
  auto next = state();
  next.erase(launchId);
  setState(std::move(next));
}

const NotifierProvider<NewSessionReachingNotifier> newSessionReachingProvider("newSessionReaching");

}  // namespace vessa
