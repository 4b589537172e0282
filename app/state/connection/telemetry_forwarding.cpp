#include "state/connection/telemetry_forwarding.h"

#include <algorithm>
#include <array>
#include <exception>
#include <utility>

#include "core/async/async.h"
#include "core/async/event_loop.h"
#include "core/async/future.h"
#include "core/async/stream.h"
#include "core/async/timer.h"
#include "core/base/log.h"
#include "core/text/base64.h"
#include "core/text/uuid.h"
#include "domain/devices/device_envelope_crypto.h"
#include "domain/devices/device_key_proof.h"
#include "domain/diagnostics/connection_telemetry_envelope.h"
#include "services/ssh/ssh_handle.h"

namespace vessa {

namespace {

constexpr std::size_t kForwardWriteChunkBytes = 4096;
constexpr std::size_t kForwardSignatureBytes = 64;
constexpr char kForwardedReportsRpc[] = "submit_connection_telemetry_reports";

// The codes a machine rejects a request with that the uploader acts on; any
// other refusal says no more than that the route failed.
constexpr auto kRecognisedRejections = std::to_array<std::string_view>(
    {"consent_required", "invalid_envelope", "batch_too_large", "invalid_report", "invalid_reports", "invalid_choice",
     "attempt_conflict"});

std::exception_ptr forwardUnavailable() { return std::make_exception_ptr(TelemetryForwardException("unavailable")); }

const Json& replyMember(const Json& object, const char* key) {
  static const Json none;
  if (!object.is_object()) return none;
  const auto found = object.find(key);
  return found == object.end() ? none : *found;
}

// One exchange with the forwarding command. Settled once: by the reply, by a
// failure or by the time limit, whichever comes first; settling closes the
// channel.
struct TelemetryExchange {
  Completer<Json> outcome;
  std::shared_ptr<DuplexExecSession> channel;
  std::string reply;
  bool expired = false;
  StreamSubscription output;
  StreamSubscription errors;

  bool settled() const { return outcome.isCompleted(); }
  void fail(std::exception_ptr error) {
    if (outcome.tryCompleteError(std::move(error))) release();
  }
  void succeed(Json object) {
    if (outcome.tryComplete(std::move(object))) release();
  }
  void release() {
    output.cancel();
    errors.cancel();
    if (channel) channel->close();
  }

  void take(const Bytes& chunk) {
    if (reply.size() + chunk.size() > kTelemetryForwardLimit) {
      fail(std::make_exception_ptr(TelemetryForwardException("invalid_ack")));
      return;
    }
    reply.append(chunk.begin(), chunk.end());
  }
  void finish() {
    try {
      Json parsed = parseJson(reply);
      if (!parsed.is_object()) {
        fail(forwardUnavailable());
        return;
      }
      succeed(std::move(parsed));
    } catch (const FormatError&) {
      // Not strict UTF-8 or not JSON: the machine gave no usable answer.
      fail(forwardUnavailable());
    }
  }
};

Task<void> runTelemetryExchange(std::shared_ptr<TelemetryExchange> exchange, std::shared_ptr<SshSessionHandle> session,
                       std::string body) {
  std::shared_ptr<DuplexExecSession> channel;
  std::exception_ptr openFailure;
  try {
    Task<std::shared_ptr<DuplexExecSession>> opening = session->openDuplexExec(kTelemetryForwardCommand);
    channel = co_await std::move(opening);
  } catch (...) {
    openFailure = std::current_exception();
  }
  if (openFailure) {
    exchange->fail(openFailure);
    co_return;
  }
  // Opened after the limit passed (or after another failure): nobody waits.
  if (exchange->settled()) {
    channel->close();
    exchange->fail(forwardUnavailable());
    co_return;
  }
  exchange->channel = channel;
  std::weak_ptr<TelemetryExchange> weak = exchange;
  // Unread, the error stream would pile up in memory for as long as the
  // command talks.
  exchange->errors = channel->stderrStream().listen([](const Bytes&) {}, [](std::exception_ptr) {});
  exchange->output = channel->stdoutStream().listen(
      [weak](const Bytes& chunk) {
        if (auto live = weak.lock()) live->take(chunk);
      },
      [weak](std::exception_ptr error) {
        if (auto live = weak.lock()) live->fail(std::move(error));
      },
      [weak] {
        if (auto live = weak.lock()) live->finish();
      });

  for (std::size_t at = 0; at < body.size(); at += kForwardWriteChunkBytes) {
    if (exchange->expired) {
      exchange->fail(forwardUnavailable());
      co_return;
    }
    if (exchange->settled()) co_return;
    const std::size_t end = std::min(body.size(), at + kForwardWriteChunkBytes);
    channel->stdinSink().add(Bytes(body.begin() + static_cast<std::ptrdiff_t>(at),
                                   body.begin() + static_cast<std::ptrdiff_t>(end)));
    // Awaiting resumes through the loop's queue even when there is room, so
    // every chunk gives the loop a turn.
    const Future<void> room = channel->stdinSink().ready();
    co_await room.settled();
    // The command went away before taking everything: its output, already
    // being read, says how the exchange ends.
    if (room.hasError()) co_return;
  }
  if (!exchange->settled()) channel->stdinSink().close();
}

bool acceptsForwardingHello(const Json& hello, const std::string& userId, const std::string& targetHost) {
  if (replyMember(hello, "version") != Json(1)) return false;
  if (replyMember(hello, "user_id") != Json(userId) || replyMember(hello, "target_host") != Json(targetHost)) return false;
  const Json& capabilities = replyMember(hello, "capabilities");
  return capabilities.is_array() &&
         std::find(capabilities.begin(), capabilities.end(), Json("telemetry_forward")) != capabilities.end();
}

// What a route through one machine needs for each call.
struct HostForwarding {
  // Not owned: a route must not keep a dropped connection open.
  std::weak_ptr<SshHandle> handle;
  std::function<Task<bool>()> stillActive;
  std::function<Task<std::string>()> privateKeyPem;
  std::function<bool()> reportsAllowed;
  std::string sourceInstallationId;
  std::string targetHostInstallationId;
  std::string userId;

  Task<bool> active() const {
    if (!stillActive) co_return false;
    Task<bool> checking = stillActive();
    co_return co_await std::move(checking);
  }
};

// The RPC result in the machine's reply to `envelope`, or the failure it
// stands for.
Json forwardedResult(const Json& reply, const Json& envelope) {
  if (replyMember(reply, "version") != Json(1) || replyMember(reply, "request_id") != replyMember(envelope, "request_id")) {
    std::rethrow_exception(forwardUnavailable());
  }
  const Json& status = replyMember(reply, "status");
  if (status == Json("ok")) return replyMember(reply, "ack");
  const Json& code = replyMember(reply, "code");
  if (status == Json("rejected") && code.is_string()) {
    const auto& text = code.get_ref<const std::string&>();
    if (std::find(kRecognisedRejections.begin(), kRecognisedRejections.end(), text) != kRecognisedRejections.end()) {
      throw TelemetryForwardException(text);
    }
  }
  std::rethrow_exception(forwardUnavailable());
}

Task<Json> sendThroughHost(std::shared_ptr<const HostForwarding> host, std::string rpc, Json params) {
  Task<std::string> reading = host->privateKeyPem();
  std::string privatePem = co_await std::move(reading);
  Task<bool> activeBefore = host->active();
  if (!co_await std::move(activeBefore)) std::rethrow_exception(forwardUnavailable());
  if (rpc == kForwardedReportsRpc && !(host->reportsAllowed && host->reportsAllowed())) std::rethrow_exception(forwardUnavailable());
  const Json envelope = signTelemetryEnvelope(params, privatePem, rpc, host->sourceInstallationId,
                                              host->targetHostInstallationId, host->userId);
  seal_crypto::wipe(privatePem);
  auto handle = host->handle.lock();
  if (!handle) std::rethrow_exception(forwardUnavailable());
  Task<Json> exchanging = telemetryExec(std::move(handle), envelope);
  const Json reply = co_await std::move(exchanging);
  Task<bool> activeAfter = host->active();
  if (!co_await std::move(activeAfter)) std::rethrow_exception(forwardUnavailable());
  co_return forwardedResult(reply, envelope);
}

}  // namespace

TelemetryForwardException::TelemetryForwardException(std::string code)
    : AppError("forwarded telemetry call failed: " + code), code_(std::move(code)) {}

Json signTelemetryEnvelope(const Json& params, std::string_view privatePem, std::string_view rpc,
                           std::string_view sourceInstallation, std::string_view targetHost, std::string_view userId) {
  Json request = Json::object();
  request["rpc"] = std::string(rpc);
  request["params"] = params;
  const std::string payload = toJsonText(request);
  Json envelope = Json::object();
  envelope["version"] = 1;
  envelope["user_id"] = std::string(userId);
  envelope["source_installation"] = std::string(sourceInstallation);
  envelope["target_host"] = std::string(targetHost);
  envelope["request_id"] = uuidV4();
  // Over the text as it travels: the host hashes the string it receives.
  envelope["payload_hash"] = seal_crypto::sha256Hex(payload);
  envelope["payload"] = payload;
  const std::string signature = signDeviceKeyMessage(telemetryForwardProof(envelope), privatePem);
  if (signature.size() != kForwardSignatureBytes) throw InvalidDataError("invalid Ed25519 signature");
  envelope["signature"] = base64Encode(signature);
  return envelope;
}

Task<Json> telemetryExec(std::shared_ptr<SshHandle> handle, Json object, Duration limit) {
  std::string body = toJsonText(object);
  if (body.size() > kTelemetryForwardLimit) std::rethrow_exception(forwardUnavailable());
  // This computer's own terminal has no machine behind it to forward.
  auto session = std::dynamic_pointer_cast<SshSessionHandle>(handle);
  if (!session || handle->kind() != SshHandleKind::session) std::rethrow_exception(forwardUnavailable());

  // The reply comes from a real machine, not from the loop: a driver of
  // virtual time waits for it instead of jumping to the limit.
  ExternalWorkScope exchanging;
  auto exchange = std::make_shared<TelemetryExchange>();
  const Timer limitTimer = Timer::oneShot(limit, [weak = std::weak_ptr<TelemetryExchange>(exchange), limit] {
    auto live = weak.lock();
    if (!live) return;
    live->expired = true;
    live->fail(std::make_exception_ptr(
        TimeoutError("telemetry forwarding did not complete within " + formatDuration(limit))));
  });
  spawn(runTelemetryExchange(exchange, std::move(session), std::move(body)), "telemetry forwarding exchange");
  const Future<Json> outcome = exchange->outcome.future();
  co_return co_await outcome;
}

Task<std::optional<TelemetryUploadRoute>> telemetryHostRoute(std::shared_ptr<SshHandle> handle,
                                                            std::function<Task<bool>()> stillActive,
                                                            std::function<Task<std::string>()> privateKeyPem,
                                                            std::function<bool()> reportsAllowed,
                                                            std::string sourceInstallationId,
                                                            std::string targetHostInstallationId, std::string userId) {
  auto host = std::make_shared<HostForwarding>();
  host->handle = handle;
  host->stillActive = std::move(stillActive);
  host->privateKeyPem = std::move(privateKeyPem);
  host->reportsAllowed = std::move(reportsAllowed);
  host->sourceInstallationId = std::move(sourceInstallationId);
  host->targetHostInstallationId = std::move(targetHostInstallationId);
  host->userId = std::move(userId);

  bool offered = false;
  std::exception_ptr failure;
  try {
    Task<Json> greeting = telemetryExec(std::move(handle), Json{{"version", 1}, {"op", "hello"}}, kTelemetryHelloLimit);
    const Json hello = co_await std::move(greeting);
    if (acceptsForwardingHello(hello, host->userId, host->targetHostInstallationId)) {
      Task<bool> checking = host->active();
      offered = co_await std::move(checking);
    }
  } catch (...) {
    failure = std::current_exception();
  }
  // A machine without the bridge, or an older one, is simply no route.
  if (failure) logLine("Telemetry forwarding hello failed (" + errorTypeName(failure) + ").");
  if (!offered) co_return std::nullopt;

  TelemetryUploadRoute route;
  route.forwarderInstallationId = host->targetHostInstallationId;
  route.send = [host = std::shared_ptr<const HostForwarding>(std::move(host))](std::string rpc, Json params) {
    return sendThroughHost(host, std::move(rpc), std::move(params));
  };
  co_return route;
}

}  // namespace vessa
