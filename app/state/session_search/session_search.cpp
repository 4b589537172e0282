/*
 * Stores each project's trimmed query and runs the transcript search for one project and query.
 * The search needs the project list first, then a ready link to the host; it then runs one shell
 * command there and parses the output. An error in one of these steps ends the search.
 */
#include "state/session_search/session_search.h"

#include "core/text/ascii_text.h"
#include "core/async/async.h"
#include "core/io/sh_command.h"
#include "domain/projects/project_rules.h"
#include "services/connection/host_connection.h"
#include "services/ssh/ssh_handle.h"
#include "state/agent_sessions/agent_session_refresh.h"
#include "state/connection/connection_manager.h"
#include "state/connection/host_not_connected_error.h"
#include "state/projects/projects_provider.h"

namespace vessa {

void SessionSearchQueryNotifier::set(const ProjectKey& key, std::string_view text) {
  const std::string_view trimmed = trimAsciiSpace(text);
  const auto found = state().find(key);
  // A missing entry compares as empty text, so typing a space after "foo" or clearing a project
  // without a query changes nothing.
  if (trimmed == (found == state().end() ? std::string_view() : std::string_view(found->second))) return;
  auto next = state();
  if (trimmed.empty()) {
    next.erase(key);
  } else {
    next.insert_or_assign(key, std::string(trimmed));
  }
  setState(std::move(next));
}

Task<SessionSearchResults> searchSessions(Ref ref, const SessionSearchRequest& request) {
  // The copy lives in the coroutine, so the steps after a suspension don't use the caller's
  // reference.
  const SessionSearchRequest asked = request;
  std::vector<ProjectConfig> projects;
  // The watch makes the search depend on the project list; the wait below is needed only while no
  // list has been delivered yet.
  if (const AsyncValue<std::vector<ProjectConfig>> watched = ref.watch(projectsProvider); watched.hasValue()) {
    projects = *watched.valueOrNull();
  } else {
    projects = co_await valueOnceKnown(ref.container(), projectsProvider);
  }
  const std::vector<std::string> hostPaths = project_rules::hostProjectPaths(asked.project.hostId, projects);

  const std::shared_ptr<HostConnection> connection =
      co_await ref.read(connectionManagerProvider)->get(asked.project.hostId);
  const std::shared_ptr<SshHandle> handle = co_await connection->readyHandle(kSessionSearchConnectWait);
  if (!handle) throw HostNotConnectedError();
  // The 45 s cover the remote command alone; the 35 s for the link above are counted separately.
  const std::string output =
      co_await withTimeout(handle->run(shCommand(sessionSearchCommand(asked.project.path, asked.query, hostPaths))),
                           kSessionSearchLimit, "session search");
  co_return parseSessionSearch(output, asked.query);
}

const NotifierProvider<SessionSearchQueryNotifier> sessionSearchQueryProvider("sessionSearchQuery");
const NotifierProvider<SessionSearchFocusNotifier> sessionSearchFocusProvider("sessionSearchFocus");
const ProviderFamily<FutureProvider<SessionSearchResults>, SessionSearchRequest> sessionSearchRequestResultsProvider("sessionSearchRequestResults", searchSessions,
                                        {.autoDispose = true, .retry = noRetryPolicy});

}  // namespace vessa
