#pragma once

// Whether each agent session of a project runs in tmux on its host, runs
// headless, or asks a question, from two host commands that every project
// of the host shares: the machine probe and the pane capture.

#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "core/async/clock.h"
#include "core/async/future.h"
#include "core/async/single_flight.h"
#include "core/async/task.h"
#include "core/memory/weak_ref.h"
#include "domain/discovery/agent_session_ref.h"
#include "domain/host_sessions/tmux_probes.h"
#include "domain/session_list/session_runtime_probe.h"
#include "services/ssh/ssh_handle.h"

namespace vessa {

struct HostSessionRuntimeUpdate;

inline constexpr Duration kRuntimeProbeReuse = milliseconds(9000);
inline constexpr Duration kRuntimeProbeTimeLimit = seconds(45);

// A Codex or Claude session found in a tmux session of the user's and bound
// to it.
struct TmuxAdoptionAnswer {
  std::string sessionId;
  std::string tmuxName;

  bool operator==(const TmuxAdoptionAnswer&) const = default;
};

// One per application: every map is per host (the adoption retries per
// session) and lives as long as the prober. Main loop only.
class SessionRuntimeProber {
 public:
  SessionRuntimeProber() = default;
  SessionRuntimeProber(const SessionRuntimeProber&) = delete;
  SessionRuntimeProber& operator=(const SessionRuntimeProber&) = delete;

  // Never fails: a host that cannot be asked gives a probe that is not
  // `known`. The initial sets seed `present` and `activeAgents`.
  Task<SessionRuntimeProbe> probe(std::shared_ptr<SshHandle> handle, std::string hostId, std::string projectPath,
                                  std::vector<AgentSessionRef> refs, std::set<std::string> initialPresent = {},
                                  std::set<std::string> initialActiveAgents = {});

  // Session or runtime id -> when its open question was first seen.
  const std::map<std::string, Instant>& promptMenuFirstSeen() const { return promptMenuFirstSeen_; }

  // One runtime row per ref, in ref order; `observedAt` is kept only for a
  // known probe.
  static std::vector<HostSessionRuntimeUpdate> runtimeUpdatesFor(std::string_view hostId,
                                                                 std::optional<Instant> observedAt,
                                                                 const SessionRuntimeProbe& probe,
                                                                 const std::vector<AgentSessionRef>& refs);

  // The machine probe's output, shared by the host's callers for 9 s; none
  // when it failed, and then nothing is kept.
  Task<std::optional<std::string>> machineProbe(std::shared_ptr<SshHandle> handle, std::string hostId);
  // The wanted panes as prompt-probe blocks. A capture of the last 9 s, or
  // one running, answers only when it covered every wanted candidate;
  // otherwise every remembered candidate of the host (at most 160) is
  // captured again. Fails when the capture command fails.
  Task<std::string> captureSegment(std::shared_ptr<SshHandle> handle, std::string hostId,
                                   std::vector<CaptureCandidate> wanted, std::optional<TmuxSessionNames> liveNames);
  // Asks the host which tmux session holds each missing Codex or Claude
  // session, at most three per call, each session again only after its
  // back-off.
  Task<std::optional<TmuxAdoptionAnswer>> tryAdoptMissingTmux(std::shared_ptr<SshHandle> handle, Instant now,
                                                              std::set<std::string> present, std::string projectPath,
                                                              std::vector<AgentSessionRef> refs);

 private:
  struct CaptureProbe {
    std::map<CaptureCandidate, std::string> blocks;
    std::set<CaptureCandidate> probed;
  };
  struct CaptureFlight {
    std::uint64_t id = 0;
    Future<CaptureProbe> capture;
  };
  struct TimedCapture {
    MonoTime at;
    CaptureProbe capture;
  };
  struct BackfilledBindings {
    std::string machineOutput;
    std::map<std::string, TmuxAgentBinding> bindings;
  };
  struct AdoptionRetry {
    int failures = 0;
    Instant retryAt;
  };

  Task<CaptureProbe> runCaptureProbe(std::shared_ptr<SshHandle> handle, std::string hostId,
                                     std::vector<CaptureCandidate> candidates);
  // The capture, or no panes when it failed.
  Task<std::string> captureOrNothing(std::shared_ptr<SshHandle> handle, std::string hostId,
                                     std::vector<CaptureCandidate> wanted, std::optional<TmuxSessionNames> liveNames);
  void rememberCandidates(const std::string& hostId, const std::vector<CaptureCandidate>& wanted,
                          const std::optional<TmuxSessionNames>& liveNames);

  SingleFlight<std::string, std::string> machineProbes_{kRuntimeProbeReuse};
  std::map<std::string, CaptureFlight> captureInFlight_;
  std::map<std::string, TimedCapture> lastCapture_;
  std::map<std::string, std::vector<CaptureCandidate>> captureCandidateMemory_;
  std::uint64_t nextCaptureId_ = 0;
  std::map<std::string, BackfilledBindings> backfilledBindings_;
  std::map<std::string, Instant> promptMenuFirstSeen_;
  // By session id alone: shared by every host and project.
  std::map<std::string, AdoptionRetry> tmuxAdoptionRetries_;
  WeakRefFactory<SessionRuntimeProber> weak_{this};
};

}  // namespace vessa
