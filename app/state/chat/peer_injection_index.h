#pragma once

// Which prompts of a chat another agent session typed in: host scans of the
// agents' transcripts for tmux commands aimed at the chat's tmux session.
// Scans are shared per host and tmux session, at most one every 9 s, and the
// last good index of each is kept for the life of the process.

#include <chrono>
#include <compare>
#include <map>
#include <memory>
#include <optional>
#include <string>

#include "core/async/clock.h"
#include "core/async/future.h"
#include "core/base/instant.h"
#include "core/providers/providers.h"
#include "core/async/stream.h"
#include "domain/chat/chat_session_key.h"
#include "domain/observation/peer_injection_index.h"

namespace vessa {

class SshHandle;

inline constexpr auto kPeerInjectionProbeWindow = std::chrono::seconds(9);
inline constexpr auto kPeerInjectionScanLimit = std::chrono::seconds(15);

using PeerInjectionIndexPtr = std::shared_ptr<const PeerInjectionIndex>;

struct PeerInjectionProbeKey {
  std::string hostId;
  std::string tmuxName;
  auto operator<=>(const PeerInjectionProbeKey&) const = default;
};

// Main loop only; never cleared.
class PeerInjectionProbes {
 public:
  // The index of the last scan that ran to its end; none before one did.
  PeerInjectionIndexPtr lastGood(const PeerInjectionProbeKey& key) const;

 private:
  friend Future<PeerInjectionIndexPtr> fetchPeerInjectionIndex(std::shared_ptr<PeerInjectionProbes> probes,
                                                               std::shared_ptr<SshHandle> handle,
                                                               std::string hostId, std::string tmuxName,
                                                               std::optional<Instant> since);
  static Task<void> scan(std::shared_ptr<PeerInjectionProbes> probes, std::shared_ptr<SshHandle> handle,
                         PeerInjectionProbeKey key, std::optional<Instant> since,
                         Completer<PeerInjectionIndexPtr> done);

  std::map<PeerInjectionProbeKey, Future<PeerInjectionIndexPtr>> inFlight_;
  // Monotonic: a scan's start, failed ones included.
  std::map<PeerInjectionProbeKey, MonoTime> probeAt_;
  std::map<PeerInjectionProbeKey, PeerInjectionIndexPtr> lastGood_;
};

extern const Provider<PeerInjectionProbes> peerInjectionProbesProvider;

// Scans the host within 15 s, unless a scan of the same key is running (then
// its outcome) or began less than 9 s ago (then the last good index, possibly
// none, at once). Never fails: a failed scan gives the last good index.
Future<PeerInjectionIndexPtr> fetchPeerInjectionIndex(std::shared_ptr<PeerInjectionProbes> probes,
                                                      std::shared_ptr<SshHandle> handle, std::string hostId,
                                                      std::string tmuxName, std::optional<Instant> since);

// Restarts with every change of the chat: the remembered index when it has
// records, then the scanned one when it differs from it (an empty first one
// is not shown). Ends without an error on any failure.
Stream<PeerInjectionIndex> buildPeerInjectionIndex(Ref ref, const ChatSessionKey& key);
extern const ProviderFamily<StreamProvider<PeerInjectionIndex>, ChatSessionKey> peerInjectionIndexProvider;

}  // namespace vessa
