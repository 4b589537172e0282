#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "core/text/json.h"

// The report object one connection attempt produces: its version, its keys
// in the order they are sent, and the limits that keep it small enough to
// queue and upload.
namespace vessa::connection_telemetry_report {

inline constexpr std::int64_t kSchemaVersion = 1;
inline constexpr std::size_t kMaxEventRows = 128;
inline constexpr std::size_t kMaxReportBytes = 40000;

// The keys of a report as sent, in order.
inline constexpr auto kKeys = std::to_array<std::string_view>({
    "attempt_id", "attempt_series_id", "retry_index", "represented_attempts", "retry_source", "retry_delay_ms",
    "client_key_fp8", "registered_key_match", "host_health_snapshot", "installation_id", "app_build", "platform",
    "previous_attempt_id", "host_installation_id", "host_app_build", "trigger", "outcome", "network_type",
    "same_network", "winner", "route_class", "elapsed_ms", "events", "occurred_at", "schema_version", "client_ip",
    "client_country", "client_asn", "client_as_org", "client_colo", "client_timezone", "client_locale",
    "client_lan_prefix_class", "client_ipv6_gua", "host_ip", "host_country", "host_asn", "host_as_org", "host_colo",
    "host_timezone", "host_lan_prefix_class", "proxy_suspected"});

// The words a report's retry source may be.
inline constexpr auto kRetrySources = std::to_array<std::string_view>({
    "user", "foreground", "network", "host_online", "backoff", "policy_cooldown", "p4_restart"});

// Stages that outlive trimming, so a long attempt still shows how it began,
// committed and ended.
bool isKeyStage(std::string_view stageWireName);

// Index of the row to give up first: the earliest whose stage is not a key
// stage, else the earliest of all. `rows` must not be empty.
std::size_t firstRowToDrop(const Json& rows);

// The size the backend holds a report to: its JSON text written once more as
// a JSON string literal, quotes and escapes included, in UTF-8 bytes.
std::size_t encodedSize(const Json& report);

// Drops rows of `events` (non-key stages first, from the front) while the
// report is larger than kMaxReportBytes and two or more rows remain; the
// last remaining row then carries `truncated_count`. Answers how many went.
std::size_t trimToSize(Json& report);

}  // namespace vessa::connection_telemetry_report
