/*
 * Keeps a map from project id to the last agent or tmux session seen in navFinalProvider. entryOf
 * reduces a navigation context to one project and session pair, or to nothing; build seeds the map
 * from the present context and listens for later pairs, which remember stores.
 */
#include "state/navigation/last_real_session.h"

#include <memory>
#include <optional>
#include <utility>

#include "state/navigation/nav_context.h"

namespace vessa {

namespace {

using Entry = std::optional<std::pair<std::string, LastRealSession>>;

// Empty ids count as missing. A selection of kind "new" gives no entry, so opening a draft leaves
// the project's earlier session in the map.
Entry entryOf(const NavContext& context) {
  if (!context.activeProjectId || context.activeProjectId->empty()) return std::nullopt;
  if (!context.selectedSessionId || context.selectedSessionId->empty() || !context.selectedSessionKind) {
    return std::nullopt;
  }
  const std::string& kind = *context.selectedSessionKind;
  if (kind != "agent" && kind != "tmux") return std::nullopt;
  return std::pair(*context.activeProjectId, LastRealSession{*context.selectedSessionId, kind});
}

}  // namespace

LastRealSessions LastRealSessionNotifier::build() {
  // Only the entry is followed: a forgotten session does not come back
  // because some other part of the navigation moved.
  const auto entry = navFinalProvider.select([](const std::shared_ptr<const NavContext>& context) {
    return entryOf(*context);
  });
  ref().listen<Entry>(entry, [this](const std::optional<Entry>&, const Entry& next) {
    if (next) remember(next->first, next->second);
  });
  LastRealSessions initial;
  // Puts a session that is already open straight into the returned map, without waiting for the
  // navigation to change.
  if (const Entry current = entryOf(*ref().read(navFinalProvider))) initial.emplace(current->first, current->second);
  return initial;
}

void LastRealSessionNotifier::remember(const std::string& projectId, const LastRealSession& session) {
  const auto found = state().find(projectId);
  // Storing an equal session again would only notify listeners for nothing.
  if (found != state().end() && found->second == session) return;
  auto next = state();
  next[projectId] = session;
  setState(std::move(next));
}

void LastRealSessionNotifier::forget(const std::string& sessionId, const std::string& sessionKind,
                                     const std::string& projectId) {
  const auto found = state().find(projectId);
  // If the project has moved on from s1 to s2, a late forget of s1 leaves s2 in place.
  if (found == state().end() || found->second != LastRealSession{sessionId, sessionKind}) return;
  auto next = state();
  next.erase(projectId);
  setState(std::move(next));
}

const NotifierProvider<LastRealSessionNotifier> lastRealSessionProvider("lastRealSession");

}  // namespace vessa
