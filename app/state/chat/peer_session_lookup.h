#pragma once

// The chips of peer messages: whom a shell tool call typed into, what the
// sending session is called, and opening the session at the other end.

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <unordered_map>
#include <vector>

#include "core/text/hashing.h"
#include "core/providers/providers.h"
#include "core/async/stream.h"
#include "core/async/task.h"
#include "domain/chat/chat_models.h"
#include "domain/chat/chat_session_key.h"
#include "domain/discovery/agent_session_ref.h"
#include "domain/session_list/peer_session_lookup.h"

namespace vessa {

// The host's sessions in the local copy of its catalog, newest first.
// Compared by what they show, so a new title or runtime is a change.
struct HostPeerSessions {
  std::vector<AgentSessionRef> sessions;

  bool operator==(const HostPeerSessions& other) const;
};

// Rows whose stored ref no longer decodes are left out (and logged).
Stream<HostPeerSessions> watchHostPeerSessions(Ref ref, const std::string& hostId);
extern const ProviderFamily<StreamProvider<HostPeerSessions>, std::string> hostPeerSessionsProvider;

// None while the host's catalog is empty or not read yet, and while the
// chat's own session id is unknown (taken from the catalog, else from the
// chat itself). Rebuilt over the catalog and the host's tmux sessions; an
// equal rebuild keeps the lookup and what it has answered.
std::shared_ptr<const std::optional<PeerSendLookup>> buildPeerSendLookup(Ref ref, const ChatSessionKey& key);
extern const ProviderFamily<Provider<const std::optional<PeerSendLookup>>, ChatSessionKey> peerSendLookupProvider;

// A sender session by its own id; no Pi flavour.
struct PeerSenderKey {
  AgentKind agent = AgentKind::claude;
  std::string hostId;
  std::string sessionId;

  bool operator==(const PeerSenderKey&) const = default;
  std::size_t hash() const { return hashValues(agent, hostId, sessionId); }
};

// The stored title of the sender's session; none without a row, without a
// title, or on any failure.
Task<std::optional<std::string>> readPeerSenderTitle(Ref ref, PeerSenderKey key);
extern const ProviderFamily<FutureProvider<std::optional<std::string>>, PeerSenderKey> peerSenderTitleProvider;

// A sender process on a host.
struct PeerProcessKey {
  std::string hostId;
  std::int64_t pid = 0;

  bool operator==(const PeerProcessKey&) const = default;
  std::size_t hash() const { return hashValues(hostId, pid); }
};

// Targets found by process id, kept for the whole run: a session found once
// is found again without the host, even after its process ended. What was
// not found is never kept, so it is looked for again.
class PeerSessionCache {
 public:
  std::optional<PeerSessionTarget> find(const PeerProcessKey& key) const;
  void remember(const PeerProcessKey& key, PeerSessionTarget target);

 private:
  std::unordered_map<PeerProcessKey, PeerSessionTarget, KeyHash<PeerProcessKey>> targets_;
};
extern const Provider<PeerSessionCache> peerSessionCacheProvider;

// From the Claude session file the process keeps on the host (read for at
// most 10 s), with the project of its working directory, else of its
// catalog row. None for a process id of 0 or below (no host command runs),
// without a link, and on any failure.
Task<std::optional<PeerSessionTarget>> findPeerSessionTarget(Ref ref, PeerProcessKey key);
extern const ProviderFamily<FutureProvider<std::optional<PeerSessionTarget>>, PeerProcessKey> peerSessionTargetProvider;

// The openers answer whether they opened the session, never raising: false
// for a blank session id, a session whose project is not found, or any
// failure on the way.

// By the sender's session id when the message carries it, else by its
// process id; false with neither.
Task<bool> openPeerOrigin(Ref ref, std::string hostId, PeerMessageOrigin origin);
// The project of `cwd`, else of the session's catalog row (a Claude session
// when no agent is given).
Task<bool> openPeerSessionById(Ref ref, std::optional<AgentKind> agent, std::optional<std::string> cwd,
                               std::string hostId, std::string sessionId);
Task<bool> openPeerSession(Ref ref, std::string hostId, std::int64_t pid);
// Records the agent session as the active navigation; false when either is
// missing.
Task<bool> openPeerTarget(Ref ref, std::optional<std::string> projectId, std::optional<std::string> sessionId);

// What the origin chip calls.
using PeerSessionOpener = std::function<Task<bool>(std::string hostId, PeerMessageOrigin origin)>;
std::shared_ptr<const PeerSessionOpener> buildPeerSessionOpener(Ref ref);
extern const Provider<const PeerSessionOpener> peerSessionOpenerProvider;

// What the send chip calls with the target session.
using PeerSessionByIdOpener = std::function<Task<bool>(std::optional<AgentKind> agent, std::optional<std::string> cwd,
                                                       std::string hostId, std::string sessionId)>;
std::shared_ptr<const PeerSessionByIdOpener> buildPeerSessionByIdOpener(Ref ref);
extern const Provider<const PeerSessionByIdOpener> peerSessionByIdOpenerProvider;

}  // namespace vessa
