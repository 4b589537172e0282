/*
 * Resolves the other agent sessions on a host, for showing who sent a message and for opening the
 * sender's session. The catalog in the local database feeds the session list, the send lookup and
 * the sender's title. Opening goes from a message origin either straight by session id or through
 * a process id, which is resolved on the host and cached; both ways then need a project and end in
 * openPeerTarget, which records the navigation. Failures raised as AppError on these ways are
 * logged and become "not found" or false.
 */
#include "state/chat/peer_session_lookup.h"

#include <algorithm>
#include <chrono>
#include <utility>

#include "core/async/async.h"
#include "core/base/errors.h"
#include "core/async/event_loop.h"
#include "core/base/log.h"
#include "core/text/text_trim.h"
#include "database/app_database.h"
#include "domain/observation/agent_tmux_routing.h"
#include "domain/session_catalog/session_reactive_projection.h"
#include "services/connection/host_connection.h"
#include "services/ssh/ssh_handle.h"
#include "state/app_core/core_providers.h"
#include "state/chat/chat_session_stream.h"
#include "state/connection/connection_manager.h"
#include "state/host_sessions/host_all_tmux_sessions.h"
#include "state/navigation/active_navigation_writer.h"
#include "state/projects/projects_provider.h"

namespace vessa {
namespace {

constexpr const char* kArea = "peer session";
constexpr Duration kSessionFileLimit = std::chrono::seconds(10);

// A row whose stored reference does not decode is logged with its identity and skipped, so one bad
// row does not take the host's whole list down.
std::optional<AgentSessionRef> decodeCatalogRow(const HostSessionCatalogRow& row) {
  try {
    return decodeAgentSessionRef(row.refJson);
  } catch (const FormatError& error) {
    logFailure(kArea, "leaving out " + row.hostId + "/" + row.agent + ":" + row.sessionId, error.what());
    return std::nullopt;
  }
}

// The session's row in the local copy of its host's catalog, as it is now.
Task<std::optional<HostSessionCatalogRow>> catalogRowOf(Ref ref, AgentSessionKey key) {
  // Held in a local so that the database stays alive while the first row is awaited.
  auto database = ref.read(databaseProvider);
  co_return co_await database->watchHostCatalogSession(std::move(key)).first();
}

// The list as it is now; its future holds only the first one ever read.
Task<std::vector<ProjectConfig>> currentProjects(Ref ref) {
  // The value at hand is preferred because it follows later changes of the projects; the future is
  // only for the time before the first list has arrived.
  const auto listed = ref.read(projectsProvider);
  if (const auto* projects = listed.valueOrNull()) co_return *projects;
  co_return co_await ref.read(projectsProvider.future());
}

// The project of `cwd`, else of the session's catalog row.
Task<std::optional<ProjectConfig>> projectOfSession(Ref ref, AgentKind agent, const std::optional<std::string>& cwd,
                                                    const std::string& hostId, const std::string& sessionId) {
  // Fetched once and used for both attempts below, so both match against the same list.
  const auto projects = co_await currentProjects(ref);
  // The working directory needs no database read, so it is tried first; the catalog is asked only
  // if no project matches it.
  if (auto project = projectForPath(projects, hostId, cwd)) co_return project;
  // The agent is part of the key: the same session id under another agent is another row.
  AgentSessionKey key{agent, hostId, std::nullopt, sessionId};
  const auto row = co_await catalogRowOf(ref, std::move(key));
  if (!row) co_return std::nullopt;
  co_return projectForPath(projects, hostId, row->projectPath);
}

}  // namespace

// Compares content in order, so a catalog change that leaves every decoded session the same gives
// an equal value, while the same sessions in another order do not.
bool HostPeerSessions::operator==(const HostPeerSessions& other) const {
  return std::equal(sessions.begin(), sessions.end(), other.sessions.begin(), other.sessions.end(),
                    sameAgentSessionRefContent);
}

Stream<HostPeerSessions> watchHostPeerSessions(Ref ref, const std::string& hostId) {
  auto database = ref.watch(databaseProvider);
  // The stream reads the database's tables: keep it while it delivers.
  return database->watchHostCatalogSessions(hostId).map([database](const std::vector<HostSessionCatalogRow>& rows) {
    HostPeerSessions peers;
    peers.sessions.reserve(rows.size());
    for (const auto& row : rows) {
      if (auto ref = decodeCatalogRow(row)) peers.sessions.push_back(std::move(*ref));
    }
    return peers;
  });
}

// Builds the lookup in three steps: the host's sessions, their tmux routing, then the chat's own
// identity. The result is an empty optional, never a null pointer, when there are no peers or the
// chat's session id is unknown.
std::shared_ptr<const std::optional<PeerSendLookup>> buildPeerSendLookup(Ref ref, const ChatSessionKey& key) {
  auto none = std::make_shared<const std::optional<PeerSendLookup>>();
  const auto peers = ref.watch(hostPeerSessionsProvider(key.hostId));
  if (!peers.hasValue() || peers.valueOrNull()->sessions.empty()) return none;
  const auto& sessions = peers.valueOrNull()->sessions;

  const auto tmux = ref.watch(hostAllTmuxSessionsProvider(key.hostId));
  // Whether the tmux list has arrived is passed separately, because an empty vector alone could
  // not tell "not loaded yet" from "no sessions".
  const auto routing = resolveAgentTmuxRouting(sessions, tmux.hasValue(),
                                               tmux.hasValue() ? *tmux.valueOrNull() : std::vector<TmuxSession>(),
                                               EventLoop::current().clock().now());

  // The chat key carries no session id, so the chat's own row is found by agent and transcript
  // path.
  const auto own = std::find_if(sessions.begin(), sessions.end(), [&](const AgentSessionRef& session) {
    return session.agent == key.agent && session.filePath == key.filePath;
  });
  std::string ownId;
  if (own != sessions.end()) {
    ownId = own->id;
  } else {
    // Watched only when the catalog lacks the chat. Selecting just the id keeps the lookup from
    // being rebuilt for each new block of a streaming chat; a chat without data gives an empty id,
    // which ends in none below.
    ownId = ref.watch(chatSessionProvider(key).select([](const AsyncValue<ChatSessionData>& chat) {
      const auto* data = chat.valueOrNull();
      return data ? data->sessionId : std::string();
    }));
  }
  if (ownId.empty()) return none;
  // The tmux name follows the runtime id where the row has one, while ownId stays the catalog id:
  // with id "s1" and runtime id "r1", the name is made from "r1" and the lookup still gets "s1".
  const std::string ownTmuxName =
      agentTmuxSessionName(own == sessions.end() ? ownId : own->runtimeId.value_or(own->id));
  return std::make_shared<const std::optional<PeerSendLookup>>(
      PeerSendLookup(sessions, routing.sessionsByTmuxName, key.agent, std::move(ownId), ownTmuxName));
}

// Reads the title once from the catalog. A session without a row and one without a title both give
// none.
Task<std::optional<std::string>> readPeerSenderTitle(Ref ref, PeerSenderKey key) {
  try {
    AgentSessionKey sender{key.agent, key.hostId, std::nullopt, key.sessionId};
    const auto row = co_await catalogRowOf(ref, std::move(sender));
    if (!row) co_return std::nullopt;
    co_return decodeAgentSessionRef(row->refJson).title;
  } catch (const AppError& error) {
    logFailure(kArea, "reading the title of " + key.hostId + "/" + key.sessionId, error.what());
    co_return std::nullopt;
  }
}

std::optional<PeerSessionTarget> PeerSessionCache::find(const PeerProcessKey& key) const {
  const auto found = targets_.find(key);
  if (found == targets_.end()) return std::nullopt;
  return found->second;
}

// Overwrites an earlier target of the same process, so the latest lookup wins.
void PeerSessionCache::remember(const PeerProcessKey& key, PeerSessionTarget target) {
  targets_.insert_or_assign(key, std::move(target));
}

// Resolves a process id in order of cost: the cache, then the session file read over SSH, then the
// project of the session named in that file. Results of none are not cached, so a later call tries
// the host again.
Task<std::optional<PeerSessionTarget>> findPeerSessionTarget(Ref ref, PeerProcessKey key) {
  auto cache = ref.read(peerSessionCacheProvider);
  if (auto cached = cache->find(key)) co_return cached;
  // The command is built before any connection is requested; a process id that yields no command
  // ends here without touching the host.
  const auto command = claudeSessionFileCommand(key.pid);
  if (!command) co_return std::nullopt;
  try {
    auto manager = ref.read(connectionManagerProvider);
    auto connection = co_await manager->get(key.hostId);
    if (!connection) co_return std::nullopt;
    auto handle = co_await connection->readyHandle();
    if (!handle) co_return std::nullopt;
    // The limit covers only the command; waiting for the connection and its handle above is not
    // part of these 10 s.
    const auto output = co_await withTimeout(handle->run(*command), kSessionFileLimit, "reading a Claude session file");
    const auto file = parseClaudeSessionFile(output);
    if (!file) co_return std::nullopt;
    const auto project = co_await projectOfSession(ref, AgentKind::claude, file->cwd, key.hostId, file->sessionId);
    // The target starts without a project and is still returned if none matches; openPeerTarget is
    // what turns that into false.
    PeerSessionTarget target{key.hostId, file->sessionId, std::nullopt};
    if (project) target.projectId = project->id;
    // The awaits above may have outlasted the provider. The caller then still gets its answer, but
    // it is not remembered.
    if (!ref.mounted()) co_return target;
    cache->remember(key, target);
    co_return target;
  } catch (const AppError& error) {
    logFailure(kArea, "looking up process " + std::to_string(key.pid) + " on " + key.hostId, error.what());
    co_return std::nullopt;
  }
}

// A session id in the message wins over a process id, since it needs no trip to the host. An
// origin with neither cannot be opened.
Task<bool> openPeerOrigin(Ref ref, std::string hostId, PeerMessageOrigin origin) {
  if (origin.senderSessionId) {
    co_return co_await openPeerSessionById(std::move(ref), origin.senderAgent, std::move(origin.senderCwd),
                                           std::move(hostId), std::move(*origin.senderSessionId));
  }
  if (origin.pid) co_return co_await openPeerSession(std::move(ref), std::move(hostId), *origin.pid);
  co_return false;
}

Task<bool> openPeerSessionById(Ref ref, std::optional<AgentKind> agent, std::optional<std::string> cwd,
                               std::string hostId, std::string sessionId) {
  // Turned away before any lookup, as a blank id can name no catalog row.
  if (isBlank(sessionId)) co_return false;
  try {
    // The fallback to Claude matters only for the catalog row: a project matching cwd is found
    // without looking at the agent. hostId and sessionId are passed by reference and stay in this
    // frame until the await ends.
    const auto project = co_await projectOfSession(ref, agent.value_or(AgentKind::claude), cwd, hostId, sessionId);
    // Named, not made inside the await: a class temporary made there as a
    // coroutine's argument is destroyed twice by the compiler this builds
    // with.
    std::optional<std::string> projectId;
    if (project) projectId = project->id;
    // sessionId is copied, not moved, because the log line in the catch still needs it.
    co_return co_await openPeerTarget(ref, std::move(projectId), sessionId);
  } catch (const AppError& error) {
    logFailure(kArea, "opening " + hostId + "/" + sessionId, error.what());
    co_return false;
  }
}

Task<bool> openPeerSession(Ref ref, std::string hostId, std::int64_t pid) {
  try {
    // hostId is moved into the key, which is why the failure below is logged with the process id
    // alone.
    const auto lookup = peerSessionTargetProvider(PeerProcessKey{std::move(hostId), pid});
    // Listened to while awaited, so the auto-dispose lookup is not dropped
    // half way; once it ends, the next open looks again.
    auto keep = ref.container().listen(lookup, [](const auto&, const auto&) {});
    // Goes through the provider, not straight to findPeerSessionTarget, so opens of the same
    // process that overlap share one lookup.
    const auto target = co_await ref.read(lookup.future());
    if (!target) co_return false;
    co_return co_await openPeerTarget(ref, target->projectId, target->sessionId);
  } catch (const AppError& error) {
    logFailure(kArea, "opening process " + std::to_string(pid), error.what());
    co_return false;
  }
}

Task<bool> openPeerTarget(Ref ref, std::optional<std::string> projectId, std::optional<std::string> sessionId) {
  // Both are required: a session found on the host but belonging to no known project is not
  // opened, and the caller is told so by false.
  if (!projectId || !sessionId) co_return false;
  auto writer = ref.read(activeNavigationWriterProvider);
  std::optional<std::string> kind = "agent";
  // True is returned only after the record has been awaited, so a failure in it reaches the
  // caller's catch instead of counting as opened.
  co_await writer->record(std::move(*projectId), std::move(kind), std::move(sessionId));
  co_return true;
}

// Wraps openPeerOrigin in a plain callable, so the code that uses it needs no Ref of its own. The
// strings go in by value and are moved on, so the task does not refer to the caller's arguments.
std::shared_ptr<const PeerSessionOpener> buildPeerSessionOpener(Ref ref) {
  return std::make_shared<const PeerSessionOpener>([ref](std::string hostId, PeerMessageOrigin origin) {
    return openPeerOrigin(ref, std::move(hostId), std::move(origin));
  });
}

// The same wrapping for callers that already know the session id and have no message origin.
std::shared_ptr<const PeerSessionByIdOpener> buildPeerSessionByIdOpener(Ref ref) {
  return std::make_shared<const PeerSessionByIdOpener>(
      [ref](std::optional<AgentKind> agent, std::optional<std::string> cwd, std::string hostId, std::string sessionId) {
        return openPeerSessionById(ref, agent, std::move(cwd), std::move(hostId), std::move(sessionId));
      });
}

const ProviderFamily<StreamProvider<HostPeerSessions>, std::string> hostPeerSessionsProvider(
    "hostPeerSessions", watchHostPeerSessions, {.autoDispose = true});
const ProviderFamily<Provider<const std::optional<PeerSendLookup>>, ChatSessionKey> peerSendLookupProvider(
    "peerSendLookup", buildPeerSendLookup, {.autoDispose = true});
const ProviderFamily<FutureProvider<std::optional<std::string>>, PeerSenderKey> peerSenderTitleProvider(
    "peerSenderTitle", readPeerSenderTitle, {.autoDispose = true, .retry = noRetryPolicy});
// Not auto-disposed, unlike the lookup below: that one is dropped when its last listener leaves,
// and the targets found by it stay here for the next open.
const Provider<PeerSessionCache> peerSessionCacheProvider(
    "peerSessionCache", [](Ref) { return std::make_shared<PeerSessionCache>(); });
// Without retries, a failed lookup is answered once with none, and the next open starts it anew.
const ProviderFamily<FutureProvider<std::optional<PeerSessionTarget>>, PeerProcessKey> peerSessionTargetProvider("peerSessionTarget", findPeerSessionTarget,
                              {.autoDispose = true, .retry = noRetryPolicy});
const Provider<const PeerSessionOpener> peerSessionOpenerProvider("peerSessionOpener", buildPeerSessionOpener);
const Provider<const PeerSessionByIdOpener> peerSessionByIdOpenerProvider("peerSessionByIdOpener",
                                                                                 buildPeerSessionByIdOpener);

}  // namespace vessa
