#include "domain/diagnostics/connection_telemetry.h"

#include <algorithm>
#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "domain/diagnostics/telemetry_values.h"

namespace vessa {

namespace {

using telemetry_values::among;
using telemetry_values::isFingerprint8;
using telemetry_values::jsonInteger;
using telemetry_values::textAmong;

constexpr std::int64_t kMaxMillis = 3600000;

constexpr auto kErrorDetailWords = std::to_array<std::string_view>({
    "SSHHostkeyError", "SSHAuthFailError", "SSHAuthAbortError", "SSHSocketError", "SSHHandshakeError", "SSHPacketError",
    "SSHStateError", "SocketException", "WebSocketException", "TimeoutException", "unknown", "unknown_403",
    "service_suspended", "policy_unavailable", "account_policy_unavailable", "relay_target_unauthorized",
    "account_deleted", "attempt_or_winner_conflict", "RELAY_TARGET_INVALID", "RELAY_TARGET_UNAUTHORIZED",
    "RELAY_LOOP_FORBIDDEN", "RELAY_NO_DIRECT_ROUTE", "RELAY_DOWNSTREAM_TIMEOUT", "RELAY_DOWNSTREAM_REFUSED",
    "RELAY_DOWNSTREAM_AUTH_FAILED", "RELAY_BUSY", "RELAY_INTERNAL", "machine_agent_offline", "relay_not_activated",
    "relay_activated_elsewhere", "relay_gate_unknown_host", "relay_cooldown", "no_route", "cancelled",
    "iroh:directReady", "iroh:relayedOnly", "iroh:cancelled", "iroh:invalidSignal", "iroh:authRejected",
    "iroh:pathTimeout", "iroh:udpBlocked", "iroh:transportClosed", "iroh:ffiPanic", "iroh:unknown"});

constexpr auto kFailurePhases = std::to_array<std::string_view>({
    "probe", "tcp", "app_auth", "ssh_auth", "commit", "transport"});
constexpr auto kErrorOrigins = std::to_array<std::string_view>({
    "ssh", "p4_host", "h_admission", "p4_lease", "p5_upgrade", "p5_activate", "policy_lookup", "cache", "iroh",
    "socket"});
constexpr auto kPinChecks = std::to_array<std::string_view>({
    "not_configured", "matched", "mismatched", "algorithm_mismatch", "not_reached"});
constexpr auto kHostKeyAlgorithms = std::to_array<std::string_view>({
    "ssh-ed25519", "ssh-rsa", "rsa-sha2-256", "rsa-sha2-512", "ecdsa-sha2-nistp256", "ecdsa-sha2-nistp384",
    "ecdsa-sha2-nistp521", "unknown"});
constexpr auto kHostKeyMatches = std::to_array<std::string_view>({"yes", "no", "unknown", "not_configured"});
constexpr auto kRouteNames = std::to_array<std::string_view>({
    "lan", "tailscale", "public_direct", "iroh", "account_relay", "accountRelay", "relay", "user_relay", "unknown"});
constexpr auto kReasons = std::to_array<std::string_view>({
    "active_streams", "takeover_rejected", "grace_expired", "lost_race", "commit_failed", "timeout", "compile",
    "platform", "account", "no_descriptor", "descriptor_stale", "runtime_init_failed", "app_hidden", "no_device_key"});
constexpr auto kMillisKeys = std::to_array<std::string_view>({
    "probe_ms", "tcp_ms", "app_auth_ms", "ssh_ms", "budget_ms", "timer_late_ms", "at_ms", "deadline_ms",
    "ssh_authenticated_ms", "prepare_ms", "handoff_ms"});

// What one detail entry becomes: the value to keep, or none to drop it.
std::optional<Json> filtered(std::string_view key, const Json& value) {
  const auto keptIf = [&](bool keep) { return keep ? std::optional<Json>(value) : std::nullopt; };
  const auto clamped = [&](std::int64_t low, std::int64_t high) -> std::optional<Json> {
    const auto number = jsonInteger(value);
    if (!number) return std::nullopt;
    return Json(std::clamp(*number, low, high));
  };
  const auto inRange = [&](std::int64_t low, std::int64_t high) {
    const auto number = jsonInteger(value);
    return keptIf(number && *number >= low && *number <= high);
  };

  if (key == "error_detail" || key == "error_cause" || key == "deny_reason") {
    return textAmong(value, kErrorDetailWords) ? value : Json("unknown");
  }
  if (key == "failure_phase") return keptIf(textAmong(value, kFailurePhases));
  if (key == "error_origin") return keptIf(textAmong(value, kErrorOrigins));
  if (key == "pin_check") return keptIf(textAmong(value, kPinChecks));
  if (key == "host_key_algorithm") return keptIf(textAmong(value, kHostKeyAlgorithms));
  if (key == "host_key_current_match") return keptIf(textAmong(value, kHostKeyMatches));
  if (key == "suspended_during_attempt") return keptIf(value.is_boolean());
  if (key == "pin_expected_fp8" || key == "pin_observed_fp8") {
    return keptIf(isFingerprint8(value));
  }
  if (key == "http_status") return inRange(100, 599);
  if (key == "close_code") return inRange(0, 4999);
  if (key == "socket_errno") return inRange(0, 65535);
  if (among(kMillisKeys, key)) return clamped(0, kMaxMillis);
  if (key == "candidate_index") return clamped(0, 255);
  if (key == "raw_count" || key == "truncated_count") return clamped(0, 100000);
  if (key == "route_name" || key == "old_route" || key == "new_route") return keptIf(textAmong(value, kRouteNames));
  if (key == "reason") return keptIf(textAmong(value, kReasons));
  return std::nullopt;
}

}  // namespace

Json telemetryEventDetails(const Json& details) {
  Json kept = Json::object();
  if (!details.is_object()) return kept;
  for (auto item = details.begin(); item != details.end(); ++item) {
    if (auto value = filtered(item.key(), item.value())) kept[item.key()] = std::move(*value);
  }
  return kept;
}

}  // namespace vessa
