#include "state/host_sessions/session_reaper.h"

#include <set>

#include "core/async/async.h"
#include "core/async/event_loop.h"
#include "core/base/log.h"
#include "core/io/sh_command.h"
#include "domain/host_sessions/tmux_session_control.h"
#include "services/connection/host_connection.h"
#include "services/ssh/ssh_handle.h"
#include "state/connection/connection_manager.h"
#include "state/discovery/project_discovery.h"
#include "state/settings/device_preferences.h"

namespace vessa {

namespace {

// A host that stops answering must not hold the run, and with it every
// later tick, for ever.
constexpr Duration kHostReapLimit = seconds(45);

struct ConnectedHost {
  std::string hostId;
  std::shared_ptr<SshHandle> handle;
};

// Each host of the discovered projects once, in their order, when it has a
// link up now; none is connected for this.
std::vector<ConnectedHost> connectedHosts(const Ref& ref) {
  const AsyncValue<std::vector<ProjectEntry>> discovered = ref.read(discoveryProvider);
  const auto connections = ref.read(connectionManagerProvider);
  std::vector<ConnectedHost> hosts;
  if (!discovered.hasValue()) return hosts;
  std::set<std::string> seen;
  for (const ProjectEntry& entry : *discovered.valueOrNull()) {
    const std::string& hostId = entry.project.hostId;
    if (!seen.insert(hostId).second) continue;
    const auto connection = connections->peek(hostId);
    if (auto handle = connection ? connection->currentHandle() : nullptr) hosts.push_back({hostId, std::move(handle)});
  }
  return hosts;
}

// None when the host failed; the caller goes on with the next one.
Task<std::optional<ReapedSessions>> reapOn(ConnectedHost host, long long idleSeconds, bool dryRun) {
  try {
    const std::string output =
        co_await withTimeout(host.handle->run(shCommand(reapIdleSessionsCommand(idleSeconds, dryRun))),
                             kHostReapLimit, "idle session clean-up");
    co_return parseReapedSessions(output);
  } catch (const AppError& error) {
    logFailure("session reaper", "cleaning up the sessions of " + host.hostId, error.what());
  }
  co_return std::nullopt;
}

long long wholeSeconds(Duration idle) { return std::chrono::duration_cast<seconds>(idle).count(); }

}  // namespace

Future<void> SessionReaper::maybeReap() { return maybeReapOver(shared_from_this()).start(); }

Task<void> SessionReaper::maybeReapOver(std::shared_ptr<SessionReaper> self) {
  if (!self->ref().read(devicePreferencesProvider)->sessionAutoCleanupEnabled) co_return;
  const Instant started = EventLoop::current().clock().now();
  if (self->lastAutomaticReapAt_ &&
      started.microsecondsSinceEpoch() - self->lastAutomaticReapAt_->microsecondsSinceEpoch() <
          kAutomaticReapSpacing.count()) {
    co_return;
  }
  const bool succeeded = co_await self->reapNow(kAutomaticReapIdle);
  if (succeeded && self->alive()) self->lastAutomaticReapAt_ = EventLoop::current().clock().now();
}

Future<bool> SessionReaper::reapNow(Duration idle) {
  if (inFlight_) return *inFlight_;
  const std::uint64_t run = ++runs_;
  inFlightRun_ = run;
  Future<bool> started = runOver(shared_from_this(), idle, run).start();
  // A run with no host to ask ends before `start` returns.
  if (inFlightRun_ == run) inFlight_ = started;
  return started;
}

Task<bool> SessionReaper::runOver(std::shared_ptr<SessionReaper> self, Duration idle, std::uint64_t run) {
  self->update([](const SessionReapStatus& status) { return status.copyWith(true); });
  int total = 0;
  bool succeeded = false;
  // Either way the state shows the outcome as far as the walk got.
  const auto settle = [&] {
    if (self->inFlightRun_ == run) {
      self->inFlight_.reset();
      self->inFlightRun_ = 0;
    }
    if (!self->alive()) return;
    self->update([&](SessionReapStatus status) {
      status.running = false;
      if (succeeded) {
        status.lastReapAt = EventLoop::current().clock().now();
        status.lastReapedCount = total;
      }
      return status;
    });
  };
  try {
    for (ConnectedHost& host : connectedHosts(self->ref())) {
      const std::optional<ReapedSessions> reaped = co_await reapOn(std::move(host), wholeSeconds(idle), false);
      if (!self->alive()) break;
      if (!reaped || !reaped->complete) continue;
      succeeded = true;
      total += static_cast<int>(reaped->names.size());
    }
  } catch (...) {
    settle();
    throw;
  }
  settle();
  if (total > 0 && self->alive()) self->ref().invalidate(discoveryProvider);
  co_return succeeded;
}

Future<std::vector<std::string>> SessionReaper::preview() { return previewOver(shared_from_this()).start(); }

Task<std::vector<std::string>> SessionReaper::previewOver(std::shared_ptr<SessionReaper> self) {
  std::vector<std::string> names;
  for (ConnectedHost& host : connectedHosts(self->ref())) {
    const std::optional<ReapedSessions> listed = co_await reapOn(std::move(host), 0, true);
    if (!listed || !listed->complete) continue;
    names.insert(names.end(), listed->names.begin(), listed->names.end());
  }
  co_return names;
}

const NotifierProvider<SessionReaper> sessionReaperProvider("sessionReaper");

}  // namespace vessa
