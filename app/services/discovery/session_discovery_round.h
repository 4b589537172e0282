#pragma once

// A discovery round for one host and project: list every agent's sessions,
// bring the stored session index up to date, fetch a bounded batch of the
// changed ones, store the refs back and write the index.

#include <cstdint>
#include <functional>
#include <map>
#include <optional>
#include <memory>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "core/async/clock.h"
#include "core/async/single_flight.h"
#include "core/async/task.h"
#include "domain/agent_cli/agent_cli_profile.h"
#include "domain/discovery/agent_session_ref.h"
#include "domain/discovery/session_index.h"

namespace vessa {

class SessionIndexStore;
class SshHandle;

struct SessionDiscoveryRequest {
  std::string hostId;
  std::string projectPath;
  // Every project known on the host; those inside this one keep their own.
  std::vector<std::string> knownProjectPaths;
  std::vector<AgentCliProfile> profiles;
  // Sessions to fetch first (restored, queued for their stars), in order.
  std::vector<std::string> priorityIds;
  // Fetched after the priority ids, together with their list neighbours.
  std::vector<std::string> selectedIds;
  // Off on the host itself, whose exchange scanner knows prompts and replies.
  bool exchangeProbe = true;
  // The index to go on from; none: the one stored on this device.
  SessionIndexPtr startIndex;
  // When the project's last complete listing ran; none: when this object's
  // rounds last ran one.
  std::optional<std::int64_t> lastFullListingAtMs;
  // The sessions whose agent the last runtime probe saw running; none when
  // no probe succeeded. Working entries outside it are demoted sooner.
  std::optional<std::set<std::string>> activeSessionIds;
  // Runs beside the listings: the ids of sessions other agents spawned.
  std::function<Task<std::set<std::string>>()> spawnedSessionIds;
  // A step of the round finished (each may be unset).
  std::function<void()> onProgress;
  std::function<void(const SessionIndexPtr&)> onListed;
  std::function<void(const SessionIndexPtr&)> onFetched;
};

struct SessionDiscoveryResult {
  SessionIndexPtr index;
  // The index's sessions in index order.
  std::vector<AgentSessionRef> sessions;
  // Index keys of transcripts gone from the host for over 5 minutes.
  std::set<std::string> removedKeys;
  // A complete listing (which notices files that went away) rather than
  // the files changed since the index's newest.
  bool fullListing = false;
  // Active Grok sessions whose tmux session now carries the application's name.
  std::set<std::string> adoptedGrokSessionIds;
  // Grok's own list of its running sessions.
  std::set<std::string> activeGrokSessionIds;
  // Wall-clock milliseconds the round ran at.
  std::int64_t roundAtMs = 0;
};

// Complete listings at most this often per project; in between, only files
// changed since the index's newest are listed.
inline constexpr std::int64_t kFullListingIntervalMs = 60000;
// A working session outside the fetch batch is read again at most this
// often; its stamp is forgotten after the longer time.
inline constexpr std::int64_t kWorkingRefetchIntervalMs = 60000;
inline constexpr std::int64_t kWorkingRefetchMemoryMs = 600000;
inline constexpr Duration kListingTimeLimit = seconds(45);
inline constexpr Duration kFetchTimeLimit = seconds(90);
// Claude transcripts above this are title-grepped only in their last 4 MiB.
inline constexpr std::int64_t kClaudeWindowedFileBytes = 33554432;

// The rounds of this device. One round per host and project at a time: a
// caller arriving while one runs gets its result. Main loop only.
class SessionDiscoveryRounds {
 public:
  explicit SessionDiscoveryRounds(std::shared_ptr<SessionIndexStore> store);
  ~SessionDiscoveryRounds();
  SessionDiscoveryRounds(const SessionDiscoveryRounds&) = delete;
  SessionDiscoveryRounds& operator=(const SessionDiscoveryRounds&) = delete;

  // The listings run side by side under one time limit, and so do the
  // fetches. InvalidDataError when the Claude listing did not finish,
  // TimeoutError when the listings or the fetches take too long; the stored
  // index is then left as it was. A fetch that did not finish stores
  // nothing and keeps its transcripts queued.
  Future<SessionDiscoveryResult> run(std::shared_ptr<SshHandle> handle, SessionDiscoveryRequest request);

 private:
  // What rounds remember between them, shared with the rounds in flight.
  struct Memory;
  static Task<SessionDiscoveryResult> runRound(std::shared_ptr<SessionIndexStore> store, std::shared_ptr<Memory> memory,
                                               std::shared_ptr<SshHandle> handle, SessionDiscoveryRequest request);

  std::shared_ptr<SessionIndexStore> store_;
  std::shared_ptr<Memory> memory_;
  SingleFlight<std::string, SessionDiscoveryResult> rounds_;
};

}  // namespace vessa
