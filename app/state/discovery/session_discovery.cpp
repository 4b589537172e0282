/*
 * Runs discovery rounds and turns their results into live activity. A refresh gets the host's
 * connection, waits for its handle, reads the CLI profiles and then joins the path that a caller
 * with its own handle takes directly. Both entry points share one rounds object, and both end by
 * publishing the activities before the result is returned.
 */
#include "state/discovery/session_discovery.h"

#include "core/async/async.h"
#include "core/base/errors.h"
#include "core/base/log.h"
#include "services/agent_cli/agent_cli_profile_service.h"
#include "services/connection/host_connection.h"
#include "state/app_core/raw_transcript_store_providers.h"
#include "state/connection/connection_manager.h"
#include "state/connection/host_not_connected_error.h"
#include "state/discovery/live_session_activity.h"

namespace vessa {

namespace {

constexpr Duration kProfilesTimeLimit = seconds(45);

// The handle and the host id are taken by value, so the coroutine owns them for as long as it is
// suspended. Only an AppError leads to an empty list; any other exception reaches the caller of
// the refresh.
Task<std::vector<AgentCliProfile>> readProfiles(std::shared_ptr<SshHandle> handle, std::string hostId) {
  try {
    co_return co_await withTimeout(AgentCliProfileService().read(std::move(handle)), kProfilesTimeLimit,
                                   "CLI profiles");
  } catch (const AppError& error) {
    // Without profiles only the default config root is listed; the next
    // round asks again.
    logFailure("discovery", "reading the CLI profiles of " + hostId, error.what());
  }
  co_return std::vector<AgentCliProfile>{};
}

}  // namespace

std::shared_ptr<SessionIndexStore> buildSessionIndexStore(Ref ref) {
  return std::make_shared<SessionIndexStore>(ref.watch(rawTranscriptStoreProvider));
}

std::shared_ptr<SessionDiscovery> buildSessionDiscovery(Ref ref) {
  return std::make_shared<SessionDiscovery>(ref, ref.watch(sessionIndexStoreProvider));
}

SessionDiscovery::SessionDiscovery(Ref ref, std::shared_ptr<SessionIndexStore> store)
    : ref_(std::move(ref)), rounds_(std::make_shared<SessionDiscoveryRounds>(std::move(store))) {}

// The work happens in a static coroutine that gets its own copies of the ref and the rounds, so a
// round in progress does not depend on this object staying alive.
Task<SessionDiscoveryResult> SessionDiscovery::refresh(ProjectSessionsRefresh refresh) const {
  return refreshOver(ref_, rounds_, std::move(refresh));
}

Task<SessionDiscoveryResult> SessionDiscovery::list(std::shared_ptr<SshHandle> handle,
                                                    SessionDiscoveryRequest request) const {
  return listOver(ref_, rounds_, std::move(handle), std::move(request));
}

Task<SessionDiscoveryResult> SessionDiscovery::refreshOver(Ref ref, std::shared_ptr<SessionDiscoveryRounds> rounds,
                                                           ProjectSessionsRefresh refresh) {
  std::shared_ptr<HostConnection> connection = co_await ref.read(connectionManagerProvider)->get(refresh.hostId);
  std::shared_ptr<SshHandle> handle = co_await connection->readyHandle();
  // Checked before any profile is read, since everything after this needs a handle.
  if (!handle) throw HostNotConnectedError();

  // The handle is copied here because the round needs it again; the last use below moves it.
  std::vector<AgentCliProfile> profiles = co_await readProfiles(handle, refresh.hostId);
  SessionDiscoveryRequest request{.hostId = refresh.hostId,
                                  .projectPath = std::move(refresh.projectPath),
                                  .knownProjectPaths = std::move(refresh.knownProjectPaths),
                                  .profiles = std::move(profiles),
                                  .priorityIds = std::move(refresh.priorityIds)};
  co_return co_await listOver(ref, std::move(rounds), std::move(handle), std::move(request));
}

Task<SessionDiscoveryResult> SessionDiscovery::listOver(Ref ref, std::shared_ptr<SessionDiscoveryRounds> rounds,
                                                        std::shared_ptr<SshHandle> handle,
                                                        SessionDiscoveryRequest request) {
  // Copied before the request is moved into the round, because the activity keys need the host id
  // afterwards.
  const std::string hostId = request.hostId;
  SessionDiscoveryResult result = co_await rounds->run(std::move(handle), std::move(request));
  // The provider may have been disposed during the round. The caller still gets its result, but
  // the ref can no longer be used to publish.
  if (!ref.mounted()) co_return result;
  std::vector<std::pair<AgentSessionKey, SessionActivity>> activities;
  activities.reserve(result.sessions.size());
  for (const AgentSessionRef& session : result.sessions) {
    // The host id is part of the key, so equal session ids on two hosts stay apart, as do those of
    // different agents or flavors.
    activities.emplace_back(AgentSessionKey{.agent = session.agent,
                                            .hostId = hostId,
                                            .piFlavor = session.piFlavor,
                                            .sessionId = session.id},
                            session.activity());
  }
  // All activities of the round go out in one call, not one per session.
  ref.read(liveSessionActivityProvider.notifier())->publishAll(activities);
  co_return result;
}

const Provider<SessionIndexStore> sessionIndexStoreProvider("sessionIndexStore", buildSessionIndexStore);
const Provider<SessionDiscovery> sessionDiscoveryProvider("sessionDiscovery", buildSessionDiscovery);

}  // namespace vessa
