#include "services/connection/host_connection.h"

#include <algorithm>
#include <utility>
#include <vector>

#include "core/async/async.h"
#include "core/base/errors.h"
#include "core/async/event_loop.h"
#include "core/base/log.h"
#include "core/async/task_local.h"
#include "core/async/timer.h"
#include "services/connection/connection_diagnostics.h"
#include "services/connection/backoff.h"
#include "services/connection/dead_link.h"
#include "services/connection/dial_cancellation.h"
#include "services/ssh/ssh_handle.h"

namespace vessa {

namespace {

MonoTime monoNow() { return EventLoop::current().clock().monotonicNow(); }

std::int64_t wholeMilliseconds(Duration duration) {
  return std::chrono::duration_cast<milliseconds>(duration).count();
}

bool isPolicyRefusal(const std::exception_ptr& error) {
  return connectionErrorKind(error) == std::optional<std::string>("policy");
}

// Tells the waiters of a connection that it was disposed.
class DisposeSignal : public Listenable {
 public:
  void fire() { notifyListeners(); }
};

}  // namespace

const TaskLocal<ConnectionRetryContext>& ConnectionRetryContext::slot() {
  static const TaskLocal<ConnectionRetryContext> slot;
  return slot;
}

std::optional<ConnectionRetryContext> ConnectionRetryContext::current() { return slot().get(); }

struct HostConnection::Impl {
  struct WakeRequest {
    std::string source;
    bool newSeries = false;
  };
  struct AttemptOutcome {
    std::shared_ptr<SshHandle> handle;
    std::exception_ptr error;
  };

  Impl(std::shared_ptr<ChannelNotifier> channel, std::shared_ptr<SshConnector> connector,
       ConnectionDiagnostics* diagnostics, HostConfig config, ClientEventSink clientEvents, std::string credential)
      : channel(std::move(channel)),
        connector(std::move(connector)),
        diagnostics(diagnostics),
        config(std::move(config)),
        clientEvents(std::move(clientEvents)),
        credential(std::move(credential)) {
    if (!this->channel) this->channel = std::make_shared<ChannelNotifier>(std::nullopt);
  }

  std::shared_ptr<ChannelNotifier> channel;
  std::shared_ptr<SshConnector> connector;
  ConnectionDiagnostics* diagnostics;
  HostConfig config;
  ClientEventSink clientEvents;
  std::string credential;

  ValueNotifier<ConnState> state{ConnState{}};
  std::shared_ptr<SshHandle> handle;
  std::uint64_t epoch = 0;
  bool started = false;
  bool disposed = false;
  bool probing = false;
  // Consecutive failed attempts of the current series.
  int failures = 0;
  // Links in a row that died soon after they came up.
  int quickDrops = 0;
  MonoTime connectedAt{};
  Duration lastLinkLifetime{0};
  // Set between the first failure of an outage and the next connect.
  bool failureReported = false;
  std::optional<MonoTime> outageStart;

  // The wait between attempts (or of a loop that gave up), and who ended it.
  std::optional<Completer<void>> wake;
  std::optional<WakeRequest> wokenBy;
  // A nudge that came while an attempt was in flight: the back-off after
  // that attempt is skipped, so a user who opens a host mid-attempt is not
  // left waiting out the full delay.
  std::optional<WakeRequest> pendingWake;
  Timer waitTimer;
  std::optional<SshDialCancellation> dial;
  Timer keepalive;
  DisposeSignal disposedSignal;
  std::vector<std::shared_ptr<const TakeoverParticipant>> participants;
  std::weak_ptr<Impl> weakSelf;

  void publish(ConnState next) {
    next.handleEpoch = epoch;
    state.setValue(std::move(next));
  }

  void note(ConnectionDiagnosticResult result, ConnectionDiagnosticStage stage, DiagnosticRecord extra = {}) {
    if (diagnostics != nullptr) diagnostics->record(config.id, result, stage, std::move(extra));
  }

  void emit(const char* name, Json props) {
    if (!clientEvents) return;
    try {
      clientEvents(name, std::move(props));
    } catch (...) {
      // Reporting must never break the connection loop.
      logFailure("host-connection", "client event callback failed", std::current_exception());
    }
  }

  void install(std::shared_ptr<SshHandle> next) {
    handle = std::move(next);
    pendingWake.reset();
    ++epoch;
    const int failedAttempts = failures;
    failures = 0;
    connectedAt = monoNow();
    // Listeners of the connected state read the handle at once.
    publish(ConnState{ConnPhase::connected, 0, std::nullopt, std::nullopt, std::nullopt, epoch});
    if (failureReported) {
      Json props = Json::object();
      props["attempts"] = failedAttempts;
      props["outage_ms"] = outageStart ? wholeMilliseconds(monoNow() - *outageStart) : 0;
      emit("host_connect_recovered", std::move(props));
      failureReported = false;
    }
    outageStart.reset();
    startKeepalive();
  }

  void startKeepalive() {
    keepalive.cancel();
    // A listener of the connected state may have disposed the connection.
    if (disposed || !handle || handle->kind() != SshHandleKind::session) return;
    std::weak_ptr<Impl> weak = weakSelf;
    keepalive = Timer::periodic(kKeepaliveInterval, [weak] {
      if (auto self = weak.lock()) spawn(probeLiveness(self), "host connection keepalive");
    });
  }

  // The link of `lost` ended; nothing happens when it was no longer current.
  void linkLost(const std::shared_ptr<SshHandle>& lost, std::optional<std::string> disconnectReason) {
    if (!lost || handle != lost) return;
    handle.reset();
    keepalive.cancel();
    lastLinkLifetime = monoNow() - connectedAt;
    outageStart = monoNow();
    if (disposed) return;
    Json details = Json::object();
    details["lived_ms"] = wholeMilliseconds(lastLinkLifetime);
    note(ConnectionDiagnosticResult::failed, ConnectionDiagnosticStage::died, DiagnosticRecord{{}, details});
    publish(ConnState{ConnPhase::reconnecting, 0, std::nullopt, std::string("Connection lost"),
                      std::move(disconnectReason), epoch});
  }

  void retryNow(const std::string& source, const std::optional<std::string>& eventKey) {
    if (!started || disposed) return;
    const auto phase = state.value().phase;
    if (phase == ConnPhase::policyBlocked) {
      logFields("host-connection", {{"retry", "ignored while policy-blocked"}, {"source", source}});
      return;
    }
    if (!wake) {
      // Connected: nothing to wake. An attempt in flight takes the nudge
      // once it ends, except a demand, which may come from any reader and
      // must not undo the back-off of a failing host.
      if (handle || source == "demand") return;
      logFields("host-connection", {{"retry", source}, {"event", eventKey.value_or("")}, {"after", "attempt"}});
      pendingWake = WakeRequest{source, source == "user"};
      return;
    }
    logFields("host-connection", {{"retry", source}, {"event", eventKey.value_or("")}});
    wokenBy = WakeRequest{source, source == "user"};
    if (phase == ConnPhase::gaveUp) {
      // Waiters asking right after this call must see a loop that runs again.
      // A restart is a new series: "connecting" for a host never reached.
      const auto restarted = epoch == 0 ? ConnPhase::connecting : ConnPhase::reconnecting;
      publish(ConnState{restarted, 0, std::nullopt, state.value().reason, state.value().disconnectReason, epoch});
    }
    wake->tryComplete();
  }

  void dispose() {
    if (disposed) return;
    disposed = true;
    keepalive.cancel();
    waitTimer.cancel();
    if (dial) dial->cancel();
    if (wake) wake->tryComplete();
    if (auto current = std::exchange(handle, nullptr)) current->close();
    participants.clear();
    disposedSignal.fire();
  }

  // Waits for retryNow, dispose or, when given, `delay`; true when woken by
  // a retry.
  static Task<bool> waitForWake(std::shared_ptr<Impl> self, std::optional<Duration> delay) {
    self->wokenBy.reset();
    if (self->pendingWake) {
      self->wokenBy = std::exchange(self->pendingWake, std::nullopt);
      co_return true;
    }
    Completer<void> wake;
    self->wake = wake;
    if (delay) self->waitTimer = Timer::oneShot(*delay, [wake] { wake.tryComplete(); });
    co_await wake.future();
    self->waitTimer.cancel();
    self->wake.reset();
    co_return self->wokenBy.has_value();
  }

  static Task<AttemptOutcome> attempt(std::shared_ptr<Impl> self, ConnectionRetryContext context) {
    SshDialCancellation token;
    self->dial = token;
    auto connectNow = [&self, &context] {
      return ConnectionRetryContext::runWith(context, [&self] {
        return self->connector->connect(self->config, self->credential).start();
      });
    };
    Future<std::shared_ptr<SshHandle>> connecting = SshDialCancellation::run(token, connectNow);
    // A link that arrives after the dial was given up belongs to nobody.
    connecting.onCompleteWith([token](const Future<std::shared_ptr<SshHandle>>& done) {
      if (done.hasError() || !token.isCancelled()) return;
      if (const auto& late = done.value()) late->close();
    });
    AttemptOutcome outcome;
    try {
      outcome.handle = co_await token.wait(connecting);
      if (!outcome.handle) throw StateError("connector returned no handle");
    } catch (...) {
      outcome.handle.reset();
      outcome.error = std::current_exception();
    }
    self->dial.reset();
    co_return outcome;
  }

  // Returns once the current link has ended and no takeover replaced it.
  static Task<void> watchLink(std::shared_ptr<Impl> self) {
    while (auto current = self->handle) {
      auto done = current->done();
      co_await done.settled();
      if (self->handle != current) continue;
      std::optional<std::string> reason;
      if (auto error = done.error()) reason = errorMessage(error);
      self->linkLost(current, std::move(reason));
      co_return;
    }
  }

  void reportFailure(const std::exception_ptr& error, Duration took) {
    DiagnosticRecord record;
    record.duration = took;
    record.error = error;
    record.details["attempt"] = failures;
    note(ConnectionDiagnosticResult::failed, ConnectionDiagnosticStage::fail, std::move(record));
    logFailure("host-connection", "connect to " + config.id + " failed", error);
    if (!outageStart) outageStart = monoNow();
    // One report per outage of a link that had been up.
    if (epoch > 0 && !failureReported) {
      Json props = Json::object();
      props["attempt"] = failures;
      props["error_kind"] = connectionErrorKind(error).value_or("unknown");
      props["error_detail"] = connectionErrorDetail(error).value_or("unknown");
      if (const auto& current = channel->value()) props["channel"] = connectionChannelWireName(*current);
      emit("host_connect_failed", std::move(props));
      failureReported = true;
    }
  }

  // Waits `delay` or until woken and sets the next attempt's context; false
  // when disposed meanwhile.
  static Task<bool> backOff(std::shared_ptr<Impl> self, Duration delay, ConnectionRetryContext& context) {
    const auto waitStart = monoNow();
    const bool woken = co_await waitForWake(self, delay);
    if (self->disposed) co_return false;
    const auto waited = wholeMilliseconds(monoNow() - waitStart);
    if (woken) {
      const auto& request = *self->wokenBy;
      context = ConnectionRetryContext{request.source == "demand" ? "backoff" : request.source, waited,
                                       request.newSeries, false};
    } else {
      context = ConnectionRetryContext{"backoff", waited, false, false};
    }
    co_return true;
  }

  static Task<void> runLoop(std::shared_ptr<Impl> self) {
    ConnectionRetryContext context;
    context.newSeries = true;
    while (!self->disposed) {
      const bool firstEver = self->epoch == 0 && self->failures == 0;
      const auto& before = self->state.value();
      self->publish(ConnState{firstEver ? ConnPhase::connecting : ConnPhase::reconnecting, self->failures,
                              std::nullopt, before.reason, before.disconnectReason, self->epoch});
      context.longRun = self->failures >= kReconnectLongRunAttempts;
      Json startDetails = Json::object();
      startDetails["source"] = context.source;
      startDetails["attempt"] = self->failures;
      self->note(ConnectionDiagnosticResult::selected, ConnectionDiagnosticStage::start,
                 DiagnosticRecord{{}, startDetails});

      const auto began = monoNow();
      auto outcome = co_await attempt(self, context);
      if (self->disposed) {
        if (outcome.handle) outcome.handle->close();
        break;
      }
      if (outcome.handle) {
        DiagnosticRecord ready;
        ready.duration = monoNow() - began;
        self->note(ConnectionDiagnosticResult::succeeded, ConnectionDiagnosticStage::ready, std::move(ready));
        self->install(std::move(outcome.handle));
        co_await watchLink(self);
        if (self->disposed) break;
        const bool longLived = self->lastLinkLifetime >= kLongLivedLink;
        // The first try after a drop goes at once, unless links keep dying
        // right after they come up: then those drops back off too.
        self->quickDrops = self->lastLinkLifetime < kStableLinkLifetime ? self->quickDrops + 1 : 0;
        if (self->quickDrops == 0) {
          context = ConnectionRetryContext{"backoff", 0, longLived, false};
          continue;
        }
        const auto delay = backoffDelay(kReconnectBaseDelay, self->quickDrops - 1, kReconnectMaxDelay);
        const auto& lost = self->state.value();
        self->publish(ConnState{ConnPhase::reconnecting, 0, delay, lost.reason, lost.disconnectReason, self->epoch});
        if (!co_await backOff(self, delay, context)) break;
        continue;
      }

      ++self->failures;
      self->reportFailure(outcome.error, monoNow() - began);
      const auto reason = errorMessage(outcome.error);
      if (isPolicyRefusal(outcome.error)) {
        // The cool-down holds against nudges, also one that came meanwhile.
        self->pendingWake.reset();
        self->publish(ConnState{ConnPhase::policyBlocked, self->failures, kPolicyCooldown, reason, std::nullopt,
                                self->epoch});
        co_await waitForWake(self, kPolicyCooldown);
        context = ConnectionRetryContext{"policy_cooldown", wholeMilliseconds(kPolicyCooldown), false, false};
        continue;
      }
      if (self->failures >= kReconnectGiveUpAttempts) {
        self->publish(ConnState{ConnPhase::gaveUp, self->failures, std::nullopt, reason, std::nullopt, self->epoch});
        const auto stoppedAt = monoNow();
        co_await waitForWake(self, std::nullopt);
        if (self->disposed) break;
        self->failures = 0;
        const auto& request = *self->wokenBy;
        context = ConnectionRetryContext{request.source == "demand" ? "backoff" : request.source,
                                         wholeMilliseconds(monoNow() - stoppedAt), request.newSeries, false};
        continue;
      }
      const auto delay = backoffDelay(kReconnectBaseDelay, self->failures - 1, kReconnectMaxDelay);
      self->publish(ConnState{ConnPhase::reconnecting, self->failures, delay, reason,
                              self->state.value().disconnectReason, self->epoch});
      if (!co_await backOff(self, delay, context)) break;
    }
  }

  static Task<bool> waitConnected(std::shared_ptr<Impl> self, Duration limit) {
    auto settledPhase = [](const Impl& impl) -> std::optional<bool> {
      if (impl.disposed) return false;
      switch (impl.state.value().phase) {
        case ConnPhase::connected: return true;
        case ConnPhase::gaveUp:
        case ConnPhase::policyBlocked: return false;
        default: return std::nullopt;
      }
    };
    if (auto answer = settledPhase(*self)) co_return *answer;
    Completer<bool> result;
    Impl* impl = self.get();
    auto listener = self->state.addListener([impl, result, settledPhase] {
      if (auto answer = settledPhase(*impl)) result.tryComplete(*answer);
    });
    auto timer = Timer::oneShot(limit, [result] { result.tryComplete(false); });
    auto disposal = self->disposedSignal.addListener([result] { result.tryComplete(false); });
    co_return co_await result.future();
  }

  static Task<bool> probeLiveness(std::shared_ptr<Impl> self) {
    if (self->disposed || self->probing || !self->handle) co_return false;
    if (self->state.value().phase != ConnPhase::connected) co_return false;
    auto probed = self->handle;
    if (probed->kind() == SshHandleKind::local) co_return false;
    self->probing = true;
    std::exception_ptr failure;
    try {
      co_await checkAlive(probed);
    } catch (...) {
      failure = std::current_exception();
    }
    self->probing = false;
    if (!failure || !errorSuggestsDeadLink(failure) || self->handle != probed || self->disposed) co_return false;
    logFailure("host-connection", "liveness probe of " + self->config.id + " found the link dead", failure);
    probed->close();
    self->linkLost(probed, errorMessage(failure));
    co_return true;
  }

  // A round trip on `handle`, bounded by the probe limit. A session's ping
  // keeps that limit itself: a second timer here would race an answer that
  // arrived while the loop was busy.
  static Task<void> checkAlive(std::shared_ptr<SshHandle> handle) {
    if (auto session = std::dynamic_pointer_cast<SshSessionHandle>(handle)) {
      co_await session->ping(kLivenessProbeLimit);
    } else {
      co_await withTimeout(handle->run("true"), kLivenessProbeLimit, "liveness probe");
    }
  }

  static Task<std::shared_ptr<SshHandle>> readyHandle(std::shared_ptr<Impl> self, Duration timeout,
                                                      bool verifyLiveness) {
    if (self->disposed) co_return nullptr;
    if (self->handle && !verifyLiveness) co_return self->handle;
    if (self->handle) {
      const bool dead = co_await probeLiveness(self);
      if (!dead && self->handle) co_return self->handle;
    }
    const auto phase = self->state.value().phase;
    if (phase == ConnPhase::reconnecting || phase == ConnPhase::gaveUp) {
      self->retryNow("demand", std::string("ready_handle"));
    }
    co_await waitConnected(self, timeout);
    co_return self->handle;
  }

  static Task<bool> takeOver(std::shared_ptr<Impl> self, std::shared_ptr<SshHandle> next,
                             std::optional<ConnectionChannel> nextChannel) {
    auto refuse = [&next] {
      next->close();
      return false;
    };
    if (!next) co_return false;
    if (self->disposed || !self->handle || self->state.value().phase != ConnPhase::connected) co_return refuse();
    try {
      co_await checkAlive(next);
    } catch (...) {
      logFailure("host-connection", "takeover handle failed its check", std::current_exception());
      co_return refuse();
    }
    if (self->disposed || !self->handle || self->state.value().phase != ConnPhase::connected) co_return refuse();

    auto previous = std::exchange(self->handle, next);
    ++self->epoch;
    self->connectedAt = monoNow();
    if (nextChannel) self->channel->setValue(nextChannel);
    self->publish(ConnState{ConnPhase::connected, 0, std::nullopt, std::nullopt, std::nullopt, self->epoch});
    self->note(ConnectionDiagnosticResult::takenOver, ConnectionDiagnosticStage::upgrade);
    self->startKeepalive();

    // Participants move their streams to the new handle before the old closes.
    std::vector<Future<void>> pending;
    for (const auto& participant : std::vector(self->participants)) {
      try {
        pending.push_back((*participant)());
      } catch (...) {
        logFailure("host-connection", "takeover participant failed", std::current_exception());
      }
    }
    const auto deadline = monoNow() + kTakeoverParticipantLimit;
    for (auto& future : pending) {
      const auto left = deadline - monoNow();
      if (left <= Duration::zero()) break;
      try {
        co_await withTimeout(future, left, "takeover participant");
      } catch (...) {
        logFailure("host-connection", "takeover participant failed", std::current_exception());
      }
    }
    previous->close();
    co_return true;
  }
};

HostConnection::HostConnection(std::shared_ptr<ChannelNotifier> channel, std::shared_ptr<SshConnector> connector,
                               ConnectionDiagnostics* diagnostics, HostConfig config, ClientEventSink clientEvents,
                               std::string credential)
    : impl_(std::make_shared<Impl>(std::move(channel), std::move(connector), diagnostics, std::move(config),
                                   std::move(clientEvents), std::move(credential))) {
  impl_->weakSelf = impl_;
}

HostConnection::~HostConnection() { impl_->dispose(); }

void HostConnection::start() {
  if (impl_->started || impl_->disposed) return;
  impl_->started = true;
  spawn(Impl::runLoop(impl_), "host connection " + impl_->config.id);
}

ValueNotifier<ConnState>& HostConnection::state() { return impl_->state; }
const ConnState& HostConnection::currentState() const { return impl_->state.value(); }
ChannelNotifier& HostConnection::channel() { return *impl_->channel; }
const std::shared_ptr<ChannelNotifier>& HostConnection::sharedChannel() const { return impl_->channel; }
const HostConfig& HostConnection::config() const { return impl_->config; }
const std::shared_ptr<SshConnector>& HostConnection::connector() const { return impl_->connector; }
std::shared_ptr<SshHandle> HostConnection::currentHandle() const { return impl_->handle; }
std::uint64_t HostConnection::handleEpoch() const { return impl_->epoch; }

Task<std::shared_ptr<SshHandle>> HostConnection::readyHandle(Duration timeout, bool verifyLiveness) {
  return Impl::readyHandle(impl_, timeout, verifyLiveness);
}

Task<bool> HostConnection::waitConnected(Duration limit) { return Impl::waitConnected(impl_, limit); }

void HostConnection::retryNow(std::string source, std::optional<std::string> eventKey) {
  impl_->retryNow(source, eventKey);
}

Task<bool> HostConnection::probeLiveness() { return Impl::probeLiveness(impl_); }

Task<bool> HostConnection::takeOver(std::shared_ptr<SshHandle> handle, std::optional<ConnectionChannel> channel) {
  return Impl::takeOver(impl_, std::move(handle), channel);
}

void HostConnection::addTakeoverParticipant(std::shared_ptr<const TakeoverParticipant> participant) {
  if (!participant || impl_->disposed) return;
  auto& list = impl_->participants;
  if (std::find(list.begin(), list.end(), participant) == list.end()) list.push_back(std::move(participant));
}

void HostConnection::removeTakeoverParticipant(const std::shared_ptr<const TakeoverParticipant>& participant) {
  auto& list = impl_->participants;
  list.erase(std::remove(list.begin(), list.end(), participant), list.end());
}

void HostConnection::dispose() { impl_->dispose(); }
bool HostConnection::isDisposed() const { return impl_->disposed; }

}  // namespace vessa
