#include "services/reachable/iroh_host_lifecycle.h"

#include <algorithm>
#include <utility>

#include "core/async/async.h"
#include "core/async/event_loop.h"
#include "core/async/timer.h"
#include "core/base/errors.h"
#include "core/base/log.h"
#include "core/text/utf8.h"
#include "domain/reachable/app_auth_handshake.h"

namespace vessa {

namespace {

constexpr char kEpochPrefix[] = "dmVzc2FsaW5rLWF1dGgtdjI6";
constexpr std::size_t kEpochRandomBytes = 24;

std::string detailOf(const std::exception_ptr& error) {
  return errorAs<TimeoutError>(error) != nullptr ? "timeout" : "unknown";
}

}  // namespace

Duration irohHostRetryDelay(int failureCount) {
  static constexpr Duration kDelays[] = {seconds(3), seconds(6), seconds(12), seconds(30), seconds(60)};
  const int index = std::clamp(failureCount, 0, 4);
  return kDelays[index];
}

std::string newIrohEndpointEpoch() { return kEpochPrefix + randomBase64Url(kEpochRandomBytes); }

struct IrohHostLifecycle::State : std::enable_shared_from_this<IrohHostLifecycle::State> {
  State(std::shared_ptr<IrohEndpointListener> listener, IrohHostLifecycleOptions options)
      : listener(std::move(listener)), options(std::move(options)) {}

  const std::shared_ptr<IrohEndpointListener> listener;
  const IrohHostLifecycleOptions options;
  Future<void> queue = Future<void>::fromValue();
  std::optional<Timer> retryTimer;
  int generation = 0;
  bool active = false;
  bool disposed = false;
  int failureCount = 0;

  bool isCurrent(int stepGeneration) const { return !disposed && active && generation == stepGeneration; }

  void publish(std::optional<IrohPresencePublication> publication) const {
    if (options.onPublication) options.onPublication(std::move(publication));
  }
  void report(std::string stateText, std::string detail) const {
    if (options.onStatus) options.onStatus(std::move(stateText), std::move(detail));
  }
  void cancelRetry() { retryTimer.reset(); }

  Future<void> enqueue(int stepGeneration) {
    queue = link(shared_from_this(), queue, stepGeneration).start();
    return queue;
  }

  // One link of the queue: waits for the one before, and swallows its own
  // error so that the queue never stops.
  static Task<void> link(std::shared_ptr<State> self, Future<void> previous, int stepGeneration) {
    co_await previous.settled();
    try {
      Task<void> applying = self->apply(stepGeneration);
      co_await std::move(applying);
    } catch (...) {
      logFailure("iroh-host", "endpoint step", std::current_exception());
    }
  }

  // A stop after a failure must not hide the failure's report.
  Task<void> stopQuietly() {
    try {
      Task<void> stopping = listener->stopIrohEndpoint(true);
      co_await std::move(stopping);
    } catch (...) {
      logFailure("iroh-host", "endpoint stop after a failed start", std::current_exception());
    }
  }

  Task<void> apply(int stepGeneration) {
    auto self = shared_from_this();
    Task<void> stopping = listener->stopIrohEndpoint(true);
    co_await std::move(stopping);
    if (!isCurrent(stepGeneration)) co_return;

    const std::string epoch = options.epochFactory();
    // Names what failed; the listener moves it on once the endpoint runs.
    auto stage = std::make_shared<std::string>("runtime_failed");
    report("starting", "unknown");

    std::exception_ptr failure;
    try {
      Task<void> runtime = withTimeout(options.ensureRuntime(), kIrohHostStepLimit, "Iroh runtime start");
      co_await std::move(runtime);
      if (!isCurrent(stepGeneration)) co_return;

      *stage = "bind_failed";
      std::weak_ptr<State> weak = self;
      auto stillCurrent = [weak, stepGeneration] {
        const auto state = weak.lock();
        return state && state->isCurrent(stepGeneration);
      };
      auto beforeIdentity = [stage] { *stage = "identity_failed"; };
      Task<IrohHostEndpointIdentity> starting = listener->startIrohEndpoint(epoch, stillCurrent, beforeIdentity);
      const IrohHostEndpointIdentity identity = co_await std::move(starting);

      if (isCurrent(stepGeneration)) {
        failureCount = 0;
        const auto wallMicros = EventLoop::current().clock().wallMicrosSinceEpoch();
        // Whole milliseconds, rounded down also before 1970.
        const auto publishedAtMs = wallMicros >= 0 ? wallMicros / 1000 : -((-wallMicros + 999) / 1000);
        const std::string ticket(identity.ticket.begin(), identity.ticket.end());
        publish(IrohPresencePublication{identity.nodeId, decodeUtf8Lenient(ticket), epoch, publishedAtMs});
      } else {
        Task<void> stale = listener->stopIrohEndpoint(true);
        co_await std::move(stale);
      }
      co_return;
    } catch (...) {
      failure = std::current_exception();
    }

    Task<void> cleanup = stopQuietly();
    co_await std::move(cleanup);
    if (!isCurrent(stepGeneration)) co_return;
    report(*stage, detailOf(failure));
    if (options.onError) options.onError(failure);
    scheduleRetry(stepGeneration);
  }

  void scheduleRetry(int stepGeneration) {
    cancelRetry();
    const Duration delay = irohHostRetryDelay(failureCount);
    ++failureCount;
    std::weak_ptr<State> weak = shared_from_this();
    retryTimer = Timer::oneShot(delay, [weak, stepGeneration] {
      const auto self = weak.lock();
      if (!self) return;
      self->retryTimer.reset();
      if (self->isCurrent(stepGeneration)) self->enqueue(stepGeneration);
    });
  }
};

IrohHostLifecycle::IrohHostLifecycle(std::shared_ptr<IrohEndpointListener> listener,
                                     IrohHostLifecycleOptions options)
    : state_(std::make_shared<State>(std::move(listener), std::move(options))) {
  if (!state_->options.ensureRuntime) throw ArgumentError("The host endpoint lifecycle needs a runtime start");
}

IrohHostLifecycle::~IrohHostLifecycle() { dispose(); }

Future<void> IrohHostLifecycle::setActive(bool active) {
  auto& state = *state_;
  if (state.disposed || active == state.active) return state.queue;
  state.active = active;
  ++state.generation;
  state.cancelRetry();
  state.failureCount = 0;
  if (!active) {
    state.publish(std::nullopt);
    state.report("inactive", "unknown");
  }
  return state.enqueue(state.generation);
}

void IrohHostLifecycle::endpointEnded() {
  auto& state = *state_;
  if (state.disposed) return;
  state.publish(std::nullopt);
  ++state.generation;
  state.cancelRetry();
  if (state.active) state.scheduleRetry(state.generation);
}

Future<void> IrohHostLifecycle::dispose() {
  auto& state = *state_;
  if (state.disposed) return state.queue;
  state.disposed = true;
  state.active = false;
  ++state.generation;
  state.cancelRetry();
  state.publish(std::nullopt);
  return state.enqueue(state.generation);
}

bool IrohHostLifecycle::isActive() const { return state_->active; }
bool IrohHostLifecycle::isDisposed() const { return state_->disposed; }

}  // namespace vessa
