#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "core/async/clock.h"
#include "core/async/future.h"
#include "core/text/json.h"
#include "core/providers/listenable.h"
#include "core/async/task.h"
#include "core/async/task_local.h"
#include "domain/hosts/host_config.h"
#include "services/connection/conn_state.h"
#include "domain/connection/connection_channel.h"
#include "services/connection/reconnect_policy.h"

namespace vessa {

class ConnectionDiagnostics;
class SshConnector;
class SshHandle;

using ChannelNotifier = ValueNotifier<std::optional<ConnectionChannel>>;
// Receives the client events "host_connect_failed" and
// "host_connect_recovered" with their properties.
using ClientEventSink = std::function<void(std::string name, Json props)>;
// Called after a takeover installed a new handle and before the old one
// closes; the old handle stays open until its future completes (or 8 s).
using TakeoverParticipant = std::function<Future<void>()>;

// What every connection attempt of a HostConnection runs with, carried by the
// attempt's asynchronous context so the connector can report it.
struct ConnectionRetryContext {
  // "user" for a user retry; "backoff" after a back-off wait or a demand
  // retry; "policy_cooldown" after a policy cool-down; otherwise the source
  // of the nudge that woke the loop ("foreground", "network", ...).
  std::string source = "user";
  // The wait that preceded the attempt.
  std::int64_t delayMs = 0;
  // A user retry, or the first attempt after a link that lived 300 s died.
  bool newSeries = false;
  // The series has failed kReconnectLongRunAttempts times or more.
  bool longRun = false;

  bool operator==(const ConnectionRetryContext&) const = default;

  // The context of the attempt the caller runs in, if any.
  static std::optional<ConnectionRetryContext> current();
  // Runs `body` (and every task it starts) with `context` in force.
  template <class Body>
  static decltype(auto) runWith(ConnectionRetryContext context, Body&& body) {
    return slot().run(std::move(context), std::forward<Body>(body));
  }

 private:
  static const TaskLocal<ConnectionRetryContext>& slot();
};

// The live link to one host: connects through its connector, reconnects with
// back-off when the link ends, keeps the link checked and hands out the
// current SSH handle. Main-loop only. Destroying it disposes it; work still
// waiting on it then ends as after dispose().
class HostConnection {
 public:
  HostConnection(std::shared_ptr<ChannelNotifier> channel, std::shared_ptr<SshConnector> connector,
                 ConnectionDiagnostics* diagnostics, HostConfig config, ClientEventSink clientEvents,
                 std::string credential);
  ~HostConnection();
  HostConnection(const HostConnection&) = delete;
  HostConnection& operator=(const HostConnection&) = delete;

  // Begins the connect loop; a second call, or one after dispose, does nothing.
  void start();

  ValueNotifier<ConnState>& state();
  const ConnState& currentState() const;
  // The route of the current link; shared with the connector, which sets it.
  ChannelNotifier& channel();
  const std::shared_ptr<ChannelNotifier>& sharedChannel() const;
  const HostConfig& config() const;
  const std::shared_ptr<SshConnector>& connector() const;

  // The handle of the current link, none while not connected; never waits.
  std::shared_ptr<SshHandle> currentHandle() const;
  // Grows by one every time a handle is installed (each connect, each
  // takeover); the connected state carries it.
  std::uint64_t handleEpoch() const;

  // The current handle at once when there is one (and, with verifyLiveness,
  // it passes a probe). Otherwise a reconnecting or given-up connection is
  // asked to retry (source "demand", event key "ready_handle") and the handle
  // present when connected or at `timeout` is returned, none if still down.
  Task<std::shared_ptr<SshHandle>> readyHandle(Duration timeout = kReadyHandleTimeout,
                                               bool verifyLiveness = false);
  // True as soon as connected (at once if it is); false at once when the
  // connection gave up, is policy-blocked or disposed; false at `limit`.
  Task<bool> waitConnected(Duration limit);
  // Try now: wakes the back-off wait or restarts a loop that gave up.
  // Ignored when disposed, policy-blocked, idle (not started), or when the
  // same event key was already acted on.
  void retryNow(std::string source = "user", std::optional<std::string> eventKey = std::nullopt);
  // On a connected network link with no probe in flight: runs "true" (or a
  // ping on an SSH session) within 8 s; when that fails with a dead-link
  // error and the handle is still current, closes it, which starts the
  // reconnect, and yields true. Otherwise false.
  Task<bool> probeLiveness();

  // Installs `handle` from a better route in place of the current one:
  // checks it, raises the epoch, publishes connected, lets the participants
  // finish (8 s at most, errors ignored) and only then closes the old
  // handle. False (and `handle` closed) when not connected or the check fails.
  Task<bool> takeOver(std::shared_ptr<SshHandle> handle, std::optional<ConnectionChannel> channel);
  void addTakeoverParticipant(std::shared_ptr<const TakeoverParticipant> participant);
  void removeTakeoverParticipant(const std::shared_ptr<const TakeoverParticipant>& participant);

  // Stops for good: completes waiters, cancels timers, closes handles. A
  // second call does nothing.
  void dispose();
  bool isDisposed() const;

  struct Impl;

 private:
  std::shared_ptr<Impl> impl_;
};

}  // namespace vessa
