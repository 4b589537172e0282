/*
 * Queues named events in the database and uploads them to the backend in chunks, deleting rows
 * only once their chunk was accepted. Logging stores a row and arms a short timer; that timer, a
 * starting session, the app becoming visible and a direct flush all lead into one shared upload. A
 * failed upload raises the failure count and rearms the timer with a growing delay, and a drained
 * queue resets the count. While the backend client is still starting, waiting tasks hold the
 * object weakly, and after that the disposed flag ends their work.
 */
#include "state/diagnostics/client_events.h"

#include <algorithm>
#include <cstdint>
#include <exception>
#include <functional>
#include <utility>
#include <vector>

#include "config/backend_client/backend_client.h"
#include "core/base/build_info.h"
#include "core/async/event_loop.h"
#include "core/base/log.h"
#include "core/async/single_flight.h"
#include "core/async/stream.h"
#include "core/async/timer.h"
#include "state/app_core/app_visibility.h"
#include "state/app_core/core_providers.h"
#include "state/backend_client/backend_client_provider.h"

namespace vessa {

namespace {

constexpr Duration kUploadDelay = seconds(2);
constexpr Duration kMaxRetryDelay = seconds(300);
// Bounds the shift in retryDelay(): 2 s doubled eight times is 512 s, already above the 300 s cap,
// so more doublings would change nothing, while an unbounded shift would overflow the int.
constexpr int kMaxRetryDoublings = 8;
constexpr std::size_t kChunkSize = 50;

// 4, 8, 16 ... 256 seconds, then 300 for good.
Duration retryDelay(int failures) {
  return std::min<Duration>(kUploadDelay * (1 << std::min(failures, kMaxRetryDoublings)), kMaxRetryDelay);
}

Json storedProps(const ClientEventQueueData& row) {
  try {
    return parseJson(row.propsJson);
  } catch (const FormatError&) {
    // One unreadable row must not hold back the whole queue forever.
    logFailure("client events", "unreadable properties of " + row.name + " sent as empty", std::current_exception());
    return Json::object();
  }
}

Json uploadedEvent(const std::string& installationId, const ClientEventQueueData& row) {
  Json event = Json::object();
  event["installation_id"] = installationId;
  event["flow_id"] = row.flowId;
  event["name"] = row.name;
  event["props"] = storedProps(row);
  event["platform"] = "linux";
  event["app_build"] = appBuildNumber;
  // The time of logging, not of the upload, so an event that waited in the queue for days keeps
  // its place in time.
  event["client_ts"] = row.clientTs.toUtc().toIso8601();
  return event;
}

class QueuedClientEvents final : public ClientEvents, public std::enable_shared_from_this<QueuedClientEvents> {
 public:
  QueuedClientEvents(std::shared_ptr<AppDatabase> database, std::shared_ptr<SupabaseRuntime> backend)
      : database_(std::move(database)), backend_(std::move(backend)) {}

  Task<void> log(std::string name, Json props) override;
  // Every call uses the key 0, so a flush during an upload joins it instead of starting a second
  // one over the same rows.
  Task<void> flush() override { return toTask(flights_.run(0, startUpload_)); }

  // Uploads at once when a session exists, and whenever one starts.
  void start() { spawn(observeSessions(weak_from_this(), backend_->ready()), "client events start"); }
  void flushInBackground() { spawn(flush(), "client events upload"); }
  // Interrupts no upload under way: uploadQueue() looks at the flag between batches, so it
  // finishes the batch it has read and then stops.
  void dispose() {
    disposed_ = true;
    timer_.cancel();
    authChanges_.cancel();
  }

 private:
  using ReadyClient = Future<std::shared_ptr<BackendClient>>;
  static Task<void> observeSessions(std::weak_ptr<QueuedClientEvents> weak, ReadyClient ready);
  static Task<void> upload(std::weak_ptr<QueuedClientEvents> weak, ReadyClient ready);
  Task<void> uploadQueue(std::shared_ptr<BackendClient> client);
  void armTimer(Duration delay);

  std::shared_ptr<AppDatabase> database_;
  std::shared_ptr<SupabaseRuntime> backend_;
  Timer timer_;
  StreamSubscription authChanges_;
  SingleFlight<int, void> flights_;
  // weak_from_this() runs when an upload starts, not during construction, when no shared_ptr owns
  // the object yet and the pointer would be empty.
  std::function<Task<void>()> startUpload_ = [this] { return upload(weak_from_this(), backend_->ready()); };
  // Failed uploads since the queue was last drained. While it is above zero, log() leaves the
  // timer alone, so new events cannot cut the retry delay short.
  int failures_ = 0;
  bool disposed_ = false;
};

Task<void> QueuedClientEvents::log(std::string name, Json props) {
  if (disposed_) co_return;
  // Keeps the object alive across the database waits below.
  auto self = shared_from_this();
  try {
    auto flowId = co_await database_->activationFlowId();
    auto propsJson = toJsonText(props);
    auto clientTs = EventLoop::current().clock().now();
    // The name is not moved, because the catch block still needs it for its message.
    co_await database_->enqueueClientEvent(clientTs, std::move(flowId), name, std::move(propsJson));
  } catch (...) {
    logFailure("client events", "event " + name + " dropped", std::current_exception());
    co_return;
  }
  // While uploads fail, the retry timer decides when the next one runs.
  if (!disposed_ && failures_ == 0) armTimer(kUploadDelay);
}

void QueuedClientEvents::armTimer(Duration delay) {
  timer_ = Timer::oneShot(delay, [weak = weak_from_this()] {
    if (auto self = weak.lock()) self->flushInBackground();
  });
}

Task<void> QueuedClientEvents::observeSessions(std::weak_ptr<QueuedClientEvents> weak, ReadyClient ready) {
  auto client = co_await ready;
  auto self = weak.lock();
  // Disposal may have happened during the wait; subscribing now would outlive the cancel in
  // dispose().
  if (!self || self->disposed_) co_return;
  self->authChanges_ = client->authStateChanges().listen([weak](const AuthState& state) {
    if (!state.session) return;
    if (auto events = weak.lock()) events->flushInBackground();
  });
  // Covers a session that existed before the subscription was made.
  if (client->currentSession()) co_await self->flush();
}

Task<void> QueuedClientEvents::upload(std::weak_ptr<QueuedClientEvents> weak, ReadyClient ready) {
  // The backend may start long after the first flush; hold nothing meanwhile.
  auto client = co_await ready;
  auto self = weak.lock();
  if (!self || self->disposed_) co_return;
  co_await self->uploadQueue(std::move(client));
}

Task<void> QueuedClientEvents::uploadQueue(std::shared_ptr<BackendClient> client) {
  // Signed out is no failure: the next session starts an upload.
  if (!client->currentSession()) co_return;
  try {
    const auto installationId = co_await database_->installationId();
    bool drained = false;
    // Reads the queue again after each batch, so events logged during the upload go out too; only
    // an empty batch counts as drained.
    while (!disposed_) {
      auto batch = co_await database_->clientEventBatch();
      if (batch.empty()) {
        drained = true;
        break;
      }
      // A batch of 120 rows goes out as chunks of 50, 50 and 20. Each is deleted before the next
      // is sent, so a failure in the third leaves just those 20 rows for the retry.
      for (std::size_t first = 0; first < batch.size(); first += kChunkSize) {
        const auto end = std::min(batch.size(), first + kChunkSize);
        Json events = Json::array();
        std::vector<std::int64_t> ids;
        ids.reserve(end - first);
        for (auto index = first; index < end; ++index) {
          events.push_back(uploadedEvent(installationId, batch[index]));
          ids.push_back(batch[index].id);
        }
        Json params = Json::object();
        params["events"] = std::move(events);
        co_await client->rpc("log_client_events", std::move(params));
        // Only after the backend took the chunk: an event may be sent twice,
        // never lost.
        co_await database_->deleteClientEvents(std::move(ids));
      }
    }
    if (drained) {
      failures_ = 0;
      timer_.cancel();
    }
  } catch (...) {
    if (disposed_) co_return;
    // Counted before the delay is computed, so the first failure waits 2 s * 2 = 4 s.
    ++failures_;
    logFailure("client events", "upload failed, retrying", std::current_exception());
    armTimer(retryDelay(failures_));
  }
}

}  // namespace

std::shared_ptr<ClientEvents> buildClientEvents(Ref ref) {
  auto events = std::make_shared<QueuedClientEvents>(ref.watch(databaseProvider), ref.watch(backendClientProvider));
  auto visible = ref.watch(appVisibleProvider);
  std::weak_ptr<QueuedClientEvents> weak = events;
  auto* notifier = visible.get();
  auto becameVisible = visible->addListener([weak, notifier] {
    if (!notifier->value()) return;
    if (auto self = weak.lock()) self->flushInBackground();
  });
  // Must follow make_shared, since start() hands out a weak pointer to the object.
  events->start();
  // This closure holds the visibility notifier until disposal, which keeps the raw pointer inside
  // the listener valid. The listener goes first, so no visibility change reaches disposed events.
  ref.onDispose([events, visible, becameVisible = std::move(becameVisible)]() mutable {
    becameVisible.remove();
    events->dispose();
  });
  return events;
}

const Provider<ClientEvents> clientEventsProvider("clientEvents", buildClientEvents);

}  // namespace vessa
