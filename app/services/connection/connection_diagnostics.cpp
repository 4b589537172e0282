#include "services/connection/connection_diagnostics.h"

#include <array>

#include "core/base/errors.h"
#include "core/async/event_loop.h"
#include "core/text/utf16.h"
#include "services/connection/attempt_trace.h"
#include "services/connection/connection_errors.h"
#include "services/ssh/ssh_handle.h"

namespace vessa {

namespace {

constexpr std::array kStageWireNames{
    "start",         "probe_ok", "ready",     "cancel", "fail",     "grace",         "commit_start",
    "commit_end",    "probe_winner", "final_winner", "gate", "candidates", "probe",   "dial",
    "activate",      "winner",   "relayFallback", "upgradeProbe", "upgrade", "presenceVerify", "died",
};

constexpr std::array kStageValueNames{
    "start",         "probeOk", "ready",     "cancel", "fail",     "grace",         "commitStart",
    "commitEnd",     "probeWinner", "finalWinner", "gate", "candidates", "probe",   "dial",
    "activate",      "winner",  "relayFallback", "upgradeProbe", "upgrade", "presenceVerify", "died",
};

constexpr std::array kResultTexts{
    "skipped",  "snapshot",     "freeDirect",  "reachable",  "selected",     "succeeded",
    "failed",   "fallback",     "hit",         "deferred",   "taken_over",   "miss",
    "noCandidates", "unsupported", "verified", "missingKey", "expired",      "badSignature",
    "parse",    "presenceLiveTracked", "presenceLiveAbsent", "presenceStaleTracked", "presenceStaleAbsent",
};

static_assert(kStageWireNames.size() == static_cast<std::size_t>(ConnectionDiagnosticStage::died) + 1);
static_assert(kStageValueNames.size() == kStageWireNames.size());
static_assert(kResultTexts.size() == static_cast<std::size_t>(ConnectionDiagnosticResult::presenceStaleAbsent) + 1);

// SSH errors the SSH layer may add later are recognised by their kind names.
bool hasKind(const std::exception& error, std::string_view kind) {
  const auto* appError = dynamic_cast<const AppError*>(&error);
  return appError != nullptr && appError->kind() == kind;
}

bool isSshLayerError(const std::exception& error) {
  const auto* appError = dynamic_cast<const AppError*>(&error);
  return appError != nullptr && appError->kind().starts_with("ssh-");
}

bool isTransportRelayCode(const std::string& code) {
  return code == "RELAY_BUSY" || code == "RELAY_DOWNSTREAM_TIMEOUT" || code == "RELAY_DOWNSTREAM_REFUSED";
}

std::string errorDetailOf(const std::exception& error) {
  if (const auto* policy = dynamic_cast<const PolicyDisconnectError*>(&error)) {
    if (policy->closeCode() == 4405) return "service_suspended";
    if (policy->closeCode() == 4406) return "policy_unavailable";
    return "unknown";
  }
  if (const auto* relay = dynamic_cast<const RelayRejectionError*>(&error)) return relay->code();
  if (const auto* admission = dynamic_cast<const AdmissionRefusedError*>(&error)) return admission->reason();
  if (const auto* iroh = dynamic_cast<const IrohTransportError*>(&error)) return "iroh:" + iroh->kindName();
  if (dynamic_cast<const SshSocketError*>(&error) != nullptr) return "SSHSocketError";
  if (dynamic_cast<const SshHostKeyError*>(&error) != nullptr) return "SSHHostkeyError";
  if (hasKind(error, "ssh-auth-abort")) return "SSHAuthAbortError";
  if (dynamic_cast<const SshAuthenticationError*>(&error) != nullptr) return "SSHAuthFailError";
  if (dynamic_cast<const SshStateError*>(&error) != nullptr) return "SSHStateError";
  if (hasKind(error, "ssh-packet")) return "SSHPacketError";
  if (hasKind(error, "ssh-handshake")) return "SSHHandshakeError";
  if (dynamic_cast<const TimeoutError*>(&error) != nullptr) return "TimeoutException";
  if (const auto* inactive = dynamic_cast<const RelayNotActivatedError*>(&error)) return inactive->reason();
  if (dynamic_cast<const OsSocketError*>(&error) != nullptr) return "SocketException";
  if (dynamic_cast<const WebSocketHandshakeError*>(&error) != nullptr) return "WebSocketException";
  return "unknown";
}

std::string errorKindOf(const std::exception& error) {
  if (dynamic_cast<const PolicyDisconnectError*>(&error) != nullptr) return "policy";
  if (const auto* relay = dynamic_cast<const RelayRejectionError*>(&error)) {
    return isTransportRelayCode(relay->code()) ? "transport" : "policy";
  }
  if (dynamic_cast<const AdmissionRefusedError*>(&error) != nullptr) return "policy";
  if (dynamic_cast<const IrohTransportError*>(&error) != nullptr) return "transport";
  if (dynamic_cast<const SshSocketError*>(&error) != nullptr) return "transport";
  if (dynamic_cast<const SshHostKeyError*>(&error) != nullptr || hasKind(error, "ssh-auth-abort") ||
      dynamic_cast<const SshAuthenticationError*>(&error) != nullptr) {
    return "authentication";
  }
  if (dynamic_cast<const SshStateError*>(&error) != nullptr || hasKind(error, "ssh-packet") ||
      hasKind(error, "ssh-handshake")) {
    return "unknown";
  }
  if (dynamic_cast<const TimeoutError*>(&error) != nullptr) return "timeout";
  if (dynamic_cast<const RelayNotActivatedError*>(&error) != nullptr) return "unavailable";
  if (dynamic_cast<const OsSocketError*>(&error) != nullptr) return "transport";
  if (dynamic_cast<const WebSocketHandshakeError*>(&error) != nullptr) return "transport";
  if (dynamic_cast<const StateError*>(&error) != nullptr) return "unavailable";
  return socketErrorFields(error).empty() ? "unknown" : "transport";
}

// The short type name written as "error=" when no caller text replaces it.
std::string errorTypeOf(const std::exception& error) {
  if (const auto* relay = dynamic_cast<const RelayRejectionError*>(&error)) return "relay:" + relay->code();
  if (const auto* iroh = dynamic_cast<const IrohTransportError*>(&error)) return "iroh:" + iroh->kindName();
  if (dynamic_cast<const PolicyDisconnectError*>(&error) != nullptr) return "PolicyDisconnectError";
  if (dynamic_cast<const AdmissionRefusedError*>(&error) != nullptr) return "AdmissionRefusedError";
  if (dynamic_cast<const RelayNotActivatedError*>(&error) != nullptr) return "RelayNotActivatedError";
  auto detail = errorDetailOf(error);
  if (detail != "unknown") return detail;
  if (dynamic_cast<const StateError*>(&error) != nullptr) return "StateError";
  if (const auto* appError = dynamic_cast<const AppError*>(&error)) return std::string(appError->kind());
  return "exception";
}

// Runs `use` on the std::exception inside `error`; `fallback` for anything else.
template <class Result, class Use>
Result withException(const std::exception_ptr& error, Result fallback, Use use) {
  if (const auto* caught = errorAs<std::exception>(error)) return use(*caught);
  // A non-standard throw carries nothing to classify.
  return fallback;
}

Json nullable(const std::optional<std::string>& text) { return text ? Json(*text) : Json(nullptr); }

std::string valueText(const Json& value) { return value.is_string() ? value.get<std::string>() : value.dump(); }

}  // namespace

std::string_view connectionDiagnosticStageWireName(ConnectionDiagnosticStage stage) {
  return kStageWireNames.at(static_cast<std::size_t>(stage));
}

std::optional<ConnectionDiagnosticStage> connectionDiagnosticStageNamed(std::string_view wireName) {
  for (std::size_t i = 0; i < kStageWireNames.size(); ++i) {
    if (wireName == kStageWireNames[i]) return static_cast<ConnectionDiagnosticStage>(i);
  }
  return std::nullopt;
}

std::string_view connectionDiagnosticStageValueName(ConnectionDiagnosticStage stage) {
  return kStageValueNames.at(static_cast<std::size_t>(stage));
}

std::string_view connectionDiagnosticResultText(ConnectionDiagnosticResult result) {
  return kResultTexts.at(static_cast<std::size_t>(result));
}

std::string_view connectionDiagnosticResultValueName(ConnectionDiagnosticResult result) {
  if (result == ConnectionDiagnosticResult::takenOver) return "takenOver";
  return connectionDiagnosticResultText(result);
}

ConnectionDiagnosticCandidate ConnectionDiagnosticCandidate::relayCandidate(std::string source,
                                                                            std::string_view routeClassWireName,
                                                                            std::string transport) {
  std::string routeClass = routeClassWireName == "hosted_relay" ? "relay" : std::string(routeClassWireName);
  return ConnectionDiagnosticCandidate{std::move(routeClass), std::move(transport), std::move(source), 0};
}

std::string ConnectionDiagnosticCandidate::text() const {
  auto text = routeClass + "/" + transport + "/" + source;
  if (port != 0) text += ":" + std::to_string(port);
  return text;
}

std::optional<std::string> connectionErrorKind(const std::exception_ptr& error) {
  if (!error) return std::nullopt;
  return withException<std::string>(error, "unknown", errorKindOf);
}

std::optional<std::string> connectionErrorDetail(const std::exception_ptr& error) {
  if (!error) return std::nullopt;
  return withException<std::string>(error, "unknown", errorDetailOf);
}

Json connectionErrorFields(const std::exception_ptr& error) {
  Json fields = Json::object();
  if (!error) return fields;
  fields["error_detail"] = *connectionErrorDetail(error);
  // Follow what the SSH layer wrapped: the socket error's cause, the reason
  // of an aborted authentication.
  std::exception_ptr last = error;
  for (int step = 0; step < 3; ++step) {
    auto inner = withException<std::exception_ptr>(last, nullptr, [](const std::exception& caught) {
      const bool wraps = dynamic_cast<const SshSocketError*>(&caught) != nullptr || hasKind(caught, "ssh-auth-abort");
      return wraps ? innerError(caught) : std::exception_ptr();
    });
    if (!inner) break;
    if (auto detail = *connectionErrorDetail(inner); detail != "unknown") fields["error_cause"] = detail;
    last = inner;
  }
  auto socketFields = withException<Json>(last, Json::object(), socketErrorFields);
  socketFields.erase("error_detail");
  for (auto& [key, value] : socketFields.items()) fields[key] = value;

  withException<bool>(error, false, [&fields](const std::exception& caught) {
    if (isSshLayerError(caught)) fields["error_origin"] = "ssh";
    if (const auto* relay = dynamic_cast<const RelayRejectionError*>(&caught)) {
      fields["error_origin"] = "p4_host";
      fields["deny_reason"] = relay->code();
    } else if (const auto* admission = dynamic_cast<const AdmissionRefusedError*>(&caught)) {
      fields["error_origin"] = "h_admission";
      fields["deny_reason"] = admission->reason();
    } else if (dynamic_cast<const IrohTransportError*>(&caught) != nullptr) {
      fields["error_origin"] = "iroh";
    } else if (const auto* policy = dynamic_cast<const PolicyDisconnectError*>(&caught)) {
      fields["close_code"] = policy->closeCode();
      fields["error_origin"] = nullable(policy->origin());
      fields["deny_reason"] = policy->denyReason() ? Json(*policy->denyReason()) : fields["error_detail"];
      fields["http_status"] = policy->httpStatus() ? Json(*policy->httpStatus()) : Json(nullptr);
    }
    return true;
  });
  return fields;
}

ConnectionDiagnostics::ConnectionDiagnostics(ConnectionDiagnostics* forwardTo, EventCallback onEvent)
    : forwardTo_(forwardTo), onEvent_(std::move(onEvent)) {}

const TaskLocal<ConnectionDiagnostics*>& ConnectionDiagnostics::slot() {
  static const TaskLocal<ConnectionDiagnostics*> local;
  return local;
}

ConnectionDiagnostics* ConnectionDiagnostics::current() {
  auto log = slot().get();
  return log ? *log : nullptr;
}

ConnectionDiagnosticEvent ConnectionDiagnostics::record(std::string_view hostKey, ConnectionDiagnosticResult result,
                                                        ConnectionDiagnosticStage stage, DiagnosticRecord extra) {
  ConnectionDiagnosticEvent event;
  event.time = EventLoop::current().clock().now();
  event.hostKey = std::string(utf16Truncate(hostKey, 8));
  event.stage = stage;
  event.candidates = extra.candidates;
  event.result = result;
  if (extra.duration) event.durationMs = std::chrono::duration_cast<milliseconds>(*extra.duration).count();

  const auto trace = ConnectionAttemptTrace::current();
  const auto errorFields = connectionErrorFields(extra.error);
  // Later maps overwrite values; a key keeps its first position.
  if (trace) event.details = trace->fields();
  for (const auto& [key, value] : errorFields.items()) event.details[key] = value;
  if (extra.details.is_object()) {
    for (const auto& [key, value] : extra.details.items()) event.details[key] = value;
  }

  if (extra.error) {
    event.errorDetail = connectionErrorDetail(extra.error);
    event.errorKind = connectionErrorKind(extra.error);
    event.errorType = extra.errorDetail ? *extra.errorDetail
                                        : withException<std::string>(extra.error, "unknown", errorTypeOf);
  } else if (extra.errorDetail) {
    event.errorType = *extra.errorDetail;
  }
  if (auto cause = errorFields.find("error_cause"); cause != errorFields.end() && cause->is_string()) {
    event.causeDetail = cause->get<std::string>();
  }
  if (auto phase = extra.details.find("failure_phase"); phase != extra.details.end() && phase->is_string()) {
    event.failurePhase = phase->get<std::string>();
  } else if (trace && trace->failurePhase()) {
    event.failurePhase = trace->failurePhase();
  }
  if (auto origin = extra.details.find("error_origin"); origin != extra.details.end() && origin->is_string()) {
    event.errorOrigin = origin->get<std::string>();
  } else if (auto fromError = errorFields.find("error_origin");
             fromError != errorFields.end() && fromError->is_string()) {
    event.errorOrigin = fromError->get<std::string>();
  }

  if (onEvent_) onEvent_(event);
  if (forwardTo_ != nullptr) {
    // The target builds its own event, at its own time, from its own context.
    forwardTo_->record(hostKey, result, stage, std::move(extra));
    return event;
  }
  events_.push_back(event);
  while (events_.size() > kCapacity) events_.pop_front();
  if (changes_.hasListener()) changes_.add(snapshot());
  return event;
}

std::vector<ConnectionDiagnosticEvent> ConnectionDiagnostics::snapshot() const {
  return std::vector<ConnectionDiagnosticEvent>(events_.begin(), events_.end());
}

std::string ConnectionDiagnostics::exportText() const {
  std::string text;
  for (const auto& event : events_) {
    if (!text.empty()) text += '\n';
    text += event.time.toIso8601();
    text += " host=" + event.hostKey;
    text += " stage=";
    text += connectionDiagnosticStageWireName(event.stage);
    text += " result=";
    text += connectionDiagnosticResultText(event.result);
    for (const auto& [key, value] : event.details.items()) text += " " + key + "=" + valueText(value);
    if (event.durationMs) text += " duration_ms=" + std::to_string(*event.durationMs);
    if (event.errorType) text += " error=" + *event.errorType;
    if (!event.candidates.empty()) {
      text += " candidates=";
      for (std::size_t i = 0; i < event.candidates.size(); ++i) {
        if (i > 0) text += ',';
        text += event.candidates[i].text();
      }
    }
  }
  return text;
}

}  // namespace vessa
