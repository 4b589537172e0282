/*
 * Forwards telemetry requests, which arrive as files in an inbox directory, to the backend on
 * behalf of the signed-in user's other devices. The provider's start task installs a bridge script
 * through a local handle, waits for the backend client, then creates the inbox, watches its
 * directory and runs a first pass. A pass takes the files one by one: read, judge, forward, write
 * the answer. File access and the envelope check run on the worker pool. User and disposal state
 * can change during any wait, so they are checked again before a step that depends on them.
 */
#include "state/diagnostics/connection_telemetry_host.h"

#include <array>
#include <exception>
#include <string_view>
#include <utility>
#include <vector>

#include "config/backend_client/backend_client.h"
#include "config/backend_client/supabase_client.h"
#include "core/async/async.h"
#include "core/async/event_loop.h"
#include "core/async/worker_pool.h"
#include "core/base/errors.h"
#include "core/base/log.h"
#include "database/app_database.h"
#include "domain/diagnostics/connection_telemetry_envelope.h"
#include "services/diagnostics/connection_telemetry_host_io.h"
#include "services/host_setup/host_file_paths.h"
#include "services/local_host/local_pty_connector.h"
#include "services/ssh/ssh_handle.h"
#include "state/app_core/core_providers.h"
#include "state/backend_client/backend_client_provider.h"

namespace vessa {

namespace fs = std::filesystem;

namespace {

constexpr auto kHostPlatforms = std::to_array<std::string_view>({"macos", "linux", "windows"});
constexpr auto kRejectedByBackend =
    std::to_array<std::string_view>({"invalid_report", "invalid_reports", "invalid_choice", "attempt_conflict"});

void logStepFailure(std::string_view step, const std::exception_ptr& error) {
  // Logs the name of the error's type but not its message.
  logLine("Connection telemetry host " + std::string(step) + " failed (" + errorTypeName(error) + ").");
}

// Returns a shared null for a missing key or a non-object, so lookups can be nested without checks
// between them. Otherwise the reference points into the given object, which must outlive it.
const Json& member(const Json& object, const char* key) {
  static const Json none;
  if (!object.is_object()) return none;
  const auto found = object.find(key);
  return found == object.end() ? none : *found;
}

Json refusal(const Json& requestId, const char* status, const char* code) {
  Json answer = Json::object();
  answer["version"] = 1;
  answer["request_id"] = requestId;
  answer["status"] = status;
  answer["code"] = code;
  return answer;
}

// "rejected" is a verdict on the request itself, while "unavailable" says that it was not carried
// through this time.
Json rejected(const Json& requestId, const char* code) { return refusal(requestId, "rejected", code); }
Json unavailable(const Json& requestId, const char* code) { return refusal(requestId, "unavailable", code); }

// The result points into `rows` and is valid only as long as that vector is left unchanged; null
// when no row matches both ids.
const AccountDeviceRow* deviceOf(const std::vector<AccountDeviceRow>& rows, const std::string& userId,
                                 const std::string& installationId) {
  for (const auto& row : rows) {
    if (row.userId == userId && row.installationId == installationId) return &row;
  }
  return nullptr;
}

// The host needs a row of its own that may host, is not revoked and names one of the listed
// platforms; a missing row refuses.
bool mayForward(const AccountDeviceRow* host) {
  if (host == nullptr || !host->canHost || host->revokedAt) return false;
  for (const auto platform : kHostPlatforms) {
    if (host->platform == platform) return true;
  }
  return false;
}

bool isHello(const Json& request) {
  return member(request, "version") == Json(1) && member(request, "op") == Json("hello");
}

enum class EnvelopeVerdict { batchTooLarge, invalid, valid };

// Counted before the envelope is checked: the check itself refuses more than
// ten reports, and the device is told the batch, not the envelope, was wrong.
bool moreReportsThanForwarded(const Json& request) {
  const Json& payload = member(request, "payload");
  if (!payload.is_string()) return false;
  try {
    const Json parsed = parseJson(payload.get_ref<const std::string&>());
    const Json& reports = member(member(parsed, "params"), "p_reports");
    return reports.is_array() && reports.size() > kTelemetryForwardReports;
  } catch (const FormatError&) {
    // A payload that does not parse is not called too large; the envelope check then judges it.
    return false;
  }
}

EnvelopeVerdict judgeEnvelope(const Json& request, const std::optional<std::string>& publicKey,
                              const std::string& hostId, const std::string& userId) {
  // The count comes before the key test, so an oversized batch is answered with batch_too_large
  // even when the sending device has no known key.
  if (moreReportsThanForwarded(request)) return EnvelopeVerdict::batchTooLarge;
  if (!publicKey || !validateTelemetryEnvelope(request, *publicKey, hostId, userId)) return EnvelopeVerdict::invalid;
  return EnvelopeVerdict::valid;
}

Json answerToFailure(const Json& requestId, const std::exception_ptr& error) {
  if (const auto* refused = errorAs<BackendApiError>(error)) {
    for (const auto code : kRejectedByBackend) {
      // Both the code and the message must match. A listed message under another code falls
      // through and is reported as rpc_unavailable.
      if (refused->code() == "22023" && refused->message() == code) {
        return rejected(requestId, refused->message().c_str());
      }
    }
    if (refused->message() == "consent_required") return rejected(requestId, "consent_required");
  }
  return unavailable(requestId, "rpc_unavailable");
}

// Lets other events of the loop run between two requests of one pass.
Task<void> yieldToLoop() {
  // The completer is completed by a posted task, so the wait ends only when the loop gets round to
  // that task.
  Completer<void> turn;
  EventLoop::current().postFromAnyThread([turn] { turn.complete(); });
  co_await turn.future();
}

// Takes its arguments by value, so the coroutine itself keeps them alive when forward() has
// stopped waiting. An exception thrown by `rpc` becomes a failure of the task.
Task<Json> callBackend(ConnectionTelemetryHostInbox::Rpc rpc, std::string name, Json params) {
  co_return co_await rpc(std::move(name), std::move(params));
}

}  // namespace

std::shared_ptr<ConnectionTelemetryHostInbox> ConnectionTelemetryHostInbox::create(
    std::shared_ptr<AppDatabase> database, fs::path directory, UserId userId, Rpc rpc) {
  // The object must be owned by a shared_ptr, because its coroutines call shared_from_this().
  return std::shared_ptr<ConnectionTelemetryHostInbox>(
      new ConnectionTelemetryHostInbox(std::move(database), std::move(directory), std::move(userId), std::move(rpc)));
}

ConnectionTelemetryHostInbox::ConnectionTelemetryHostInbox(std::shared_ptr<AppDatabase> database, fs::path directory,
                                                           UserId userId, Rpc rpc)
    : database_(std::move(database)),
      directory_(std::move(directory)),
      userId_(std::move(userId)),
      rpc_(std::move(rpc)) {}

bool ConnectionTelemetryHostInbox::sameUser(const std::string& userId) const { return userId_() == userId; }

Task<void> ConnectionTelemetryHostInbox::process() {
  auto self = shared_from_this();
  // Only one pass runs at a time. A call during a pass leaves a note and returns, and the running
  // pass then lists the directory once more.
  if (running_) {
    rerun_ = true;
    co_return;
  }
  running_ = true;
  std::exception_ptr failure;
  try {
    do {
      // Cleared before listing: a request that arrives while the listing or the files are being
      // worked on sets it again and gets another round.
      rerun_ = false;
      if (disposed_) break;
      auto list = [directory = directory_] { return listTelemetryInboxRequests(directory); };
      const auto names = co_await WorkerPool::shared().run(std::move(list));
      if (!names) break;
      for (const auto& name : *names) {
        co_await processFile(name);
        co_await yieldToLoop();
        if (disposed_) break;
      }
    } while (rerun_ && !disposed_);
  } catch (...) {
    failure = std::current_exception();
  }
  // Reached after a failure as well, because the catch block only stores the error. If the flag
  // stayed set, every later call would merely ask for a rerun that never comes.
  running_ = false;
  if (failure) logStepFailure("inbox pass", failure);
}

Task<void> ConnectionTelemetryHostInbox::processFile(std::string name) {
  auto self = shared_from_this();
  auto read = [directory = directory_, name] { return readTelemetryInboxRequest(directory, name); };
  auto request = co_await WorkerPool::shared().run(std::move(read));
  // An unreadable request gets no answer; its bridge gives up by itself.
  if (!request) co_return;
  // Asks at the moment of the call whether the request file still exists. handle() owns this
  // closure while it awaits the returned task, so the captures stay alive for it.
  RequestPresent stillPresent = [directory = directory_, name]() -> Task<bool> {
    auto check = [directory, name] { return telemetryInboxRequestPresent(directory, name); };
    co_return co_await WorkerPool::shared().run(std::move(check));
  };
  const Json answer = co_await handle(std::move(*request), std::move(stillPresent));
  if (disposed_) co_return;
  std::string text = toJsonText(answer);
  // An answer above the limit is not written at all, so the requester sees the same silence as for
  // an unreadable request.
  if (text.size() > kTelemetryForwardLimit) co_return;
  auto write = [directory = directory_, name, text = std::move(text)] {
    return writeTelemetryInboxAnswer(directory, name, text);
  };
  co_await WorkerPool::shared().run(std::move(write));
}

Task<Json> ConnectionTelemetryHostInbox::handle(Json request, RequestPresent stillPresent) {
  auto self = shared_from_this();
  const Json requestId = member(request, "request_id");
  // This answer is built by hand without a request_id, since the id is taken unchecked from the
  // request and could itself be the oversized part.
  if (toJsonText(request).size() > kTelemetryForwardLimit) {
    Json answer = Json::object();
    answer["version"] = 1;
    answer["status"] = "rejected";
    answer["code"] = "request_too_large";
    co_return answer;
  }
  // The user is fixed here for the whole request; sameUser() later compares the current one
  // against it after waits.
  const auto userId = userId_();
  if (!userId || disposed_) co_return unavailable(requestId, "host_unavailable");

  const std::string hostId = co_await database_->installationId();
  const std::vector<AccountDeviceRow> devices = co_await database_->currentDevices();
  if (!mayForward(deviceOf(devices, *userId, hostId)) || !sameUser(*userId)) {
    co_return unavailable(requestId, "host_unavailable");
  }
  // Answered only after the host has passed the checks above, and before any sending device is
  // looked up, so a hello needs no source installation.
  if (isHello(request)) {
    Json answer = Json::object();
    answer["version"] = 1;
    answer["user_id"] = *userId;
    answer["target_host"] = hostId;
    answer["capabilities"] = Json::array({"telemetry_forward"});
    co_return answer;
  }

  // Stays empty when the source is missing, unknown, revoked or belongs to another user, which
  // judgeEnvelope() turns into an invalid verdict.
  std::optional<std::string> publicKey;
  if (const Json& source = member(request, "source_installation"); source.is_string()) {
    const AccountDeviceRow* device = deviceOf(devices, *userId, source.get<std::string>());
    if (device != nullptr && !device->revokedAt) publicKey = device->publicKey;
  }
  // Captures copies, so the worker thread shares no data with this coroutine.
  auto judge = [request, publicKey, hostId, user = *userId] { return judgeEnvelope(request, publicKey, hostId, user); };
  const EnvelopeVerdict verdict = co_await WorkerPool::shared().run(std::move(judge));
  if (verdict == EnvelopeVerdict::batchTooLarge) co_return rejected(requestId, "batch_too_large");
  if (verdict == EnvelopeVerdict::invalid) co_return rejected(requestId, "invalid_envelope");

  const Json payload = parseJson(member(request, "payload").get<std::string>());
  // Asked as late as possible: if the request file has gone in the meantime, its reports are not
  // sent.
  const bool present = co_await stillPresent();
  if (!present) co_return unavailable(requestId, "request_cancelled");
  if (disposed_ || !sameUser(*userId)) co_return unavailable(requestId, "host_unavailable");
  // A call that outlived its wait still counts here, so the next request is told host_busy instead
  // of starting a second call beside it.
  if (rpcInFlight_) co_return unavailable(requestId, "host_busy");
  Json params = member(payload, "params");
  // Set after validation and by assignment, so these two values replace whatever the sender put
  // under the same names.
  params["p_upload_via"] = "host";
  params["p_forwarder_installation_id"] = hostId;
  co_return co_await forward(requestId, member(payload, "rpc").get<std::string>(), std::move(params), *userId);
}

Task<Json> ConnectionTelemetryHostInbox::forward(Json requestId, std::string rpc, Json params, std::string userId) {
  auto self = shared_from_this();
  // Started as a future of its own, so that giving up the wait below does not end the call.
  Future<Json> call = callBackend(rpc_, std::move(rpc), std::move(params)).start();
  // Busy until the call ends, however long after the wait below that is.
  rpcInFlight_ = true;
  std::weak_ptr<ConnectionTelemetryHostInbox> weak = self;
  // Held weakly, so a slow call does not keep a discarded inbox alive just to clear the flag.
  call.onCompleteWith([weak](const Future<Json>&) {
    if (auto alive = weak.lock()) alive->rpcInFlight_ = false;
  });
  std::optional<Json> ack;
  std::exception_ptr failure;
  try {
    ack = co_await withTimeout(call, kRpcWait, "forwarded telemetry call");
  } catch (...) {
    failure = std::current_exception();
  }
  if (failure) co_return answerToFailure(requestId, failure);
  // The user may have changed during the call. The acknowledgement is then withheld, although the
  // backend may already have taken the reports.
  if (disposed_ || !sameUser(userId)) co_return unavailable(requestId, "host_unavailable");
  Json answer = Json::object();
  answer["version"] = 1;
  answer["request_id"] = requestId;
  answer["status"] = "ok";
  answer["ack"] = std::move(*ack);
  co_return answer;
}

namespace {

// One run of the provider: what its disposal takes down.
struct HostInboxRun {
  bool disposed = false;
  std::shared_ptr<SshHandle> local;
  std::shared_ptr<ConnectionTelemetryHostInbox> inbox;
  std::unique_ptr<TelemetryInboxMonitor> monitor;

  void dispose() {
    // Set first, because startHostInbox() tests it after its waits and stops there. The steps
    // below tolerate members that the start has not filled yet.
    disposed = true;
    if (inbox) inbox->dispose();
    monitor.reset();
    if (local) local->close();
    local.reset();
  }
};

Task<void> startHostInbox(std::shared_ptr<HostInboxRun> run, std::shared_ptr<AppDatabase> database,
                          std::shared_ptr<SupabaseRuntime> backend) {
  HostFilePaths paths;
  try {
    paths = resolveHostFilePaths();
  } catch (const HostHomeUnavailableError&) {
    co_return;  // no home: nowhere to install the bridge
  }
  const auto nativeHome = nativeHostHomeFor(paths.environment);
  if (!nativeHome) co_return;
  run->local = openLocalHandle();
  // Disposal may have come before this point, when there was no handle to close, so the teardown
  // runs again for the one just opened.
  if (run->disposed) {
    run->dispose();
    co_return;
  }
  if (!nativeHome->starts_with('/')) co_return;

  const RunWithInputResult installed = co_await run->local->runWithInput(
      telemetryForwardInstallCommand(paths.home.string(), *nativeHome), telemetryForwardBridgeScript(*nativeHome));
  if (run->disposed) co_return;
  // The exit code is optional, and an empty one also compares unequal to 0, so an unknown outcome
  // counts as a failed install.
  if (installed.exitCode != 0) {
    logLine("Connection telemetry host install failed (exit " +
            (installed.exitCode ? std::to_string(*installed.exitCode) : std::string("unknown")) + ").");
    co_return;
  }
  std::shared_ptr<BackendClient> client = co_await backend->ready();
  if (run->disposed) co_return;

  // Reads the session on every call instead of keeping an id, which is what lets sameUser() notice
  // a sign-out or a change of account.
  ConnectionTelemetryHostInbox::UserId userId = [client]() -> std::optional<std::string> {
    const auto session = client->currentSession();
    if (!session) return std::nullopt;
    return session->userId;
  };
  ConnectionTelemetryHostInbox::Rpc rpc = [client](std::string name, Json params) {
    return client->rpc(std::move(name), std::move(params));
  };
  run->inbox = ConnectionTelemetryHostInbox::create(std::move(database), telemetryInboxDirectory(*nativeHome),
                                                    std::move(userId), std::move(rpc));
  std::weak_ptr<ConnectionTelemetryHostInbox> weak = run->inbox;
  try {
    // Watching begins before the first pass, so a request that arrives during that pass triggers
    // process() and thereby a rerun.
    run->monitor = TelemetryInboxMonitor::watch(run->inbox->directory(), [weak] {
      auto alive = weak.lock();
      if (alive && !alive->disposed()) spawn(alive->process(), "connection telemetry inbox");
    });
  } catch (...) {
    // Requests then wait for the next pass; the bridge gives up on its own.
    logStepFailure("inbox watch", std::current_exception());
  }
  // Picks up requests that were already in the directory before the watch began.
  co_await run->inbox->process();
}

// The provider has already returned its value when this runs, so a failed start is logged here and
// goes no further.
Task<void> startSwallowingFailures(std::shared_ptr<HostInboxRun> run, std::shared_ptr<AppDatabase> database,
                                   std::shared_ptr<SupabaseRuntime> backend) {
  try {
    co_await startHostInbox(run, std::move(database), std::move(backend));
  } catch (...) {
    logStepFailure("start", std::current_exception());
  }
}

}  // namespace

const Provider<const std::monostate> connectionTelemetryHostProvider("connectionTelemetryHost", [](Ref ref) {
  auto run = std::make_shared<HostInboxRun>();
  auto database = ref.watch(databaseProvider);
  auto backend = ref.read(backendClientProvider);
  // Registered before the start is spawned, so the teardown is in place whatever the start has
  // opened by then.
  ref.onDispose([run] { run->dispose(); });
  spawn(startSwallowingFailures(run, std::move(database), std::move(backend)), "connection telemetry host start");
  // The value carries nothing; the provider is there for the run it starts and tears down.
  return std::make_shared<const std::monostate>();
});

}  // namespace vessa
