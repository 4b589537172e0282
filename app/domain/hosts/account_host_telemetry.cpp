#include "domain/hosts/account_host_telemetry.h"

#include <chrono>
#include <string_view>

#include "domain/diagnostics/connection_telemetry.h"
#include "domain/diagnostics/telemetry_network_profile.h"

namespace vessa {
namespace {

constexpr std::chrono::seconds kOldestProfile{600};
constexpr std::chrono::seconds kLatestProfile{60};

Json entryValue(const Json& entry, std::string_view key) {
  const auto found = entry.find(key);
  return found == entry.end() ? Json(nullptr) : *found;
}

}  // namespace

Json telemetryHostFields(const AccountHost& host, Instant now) {
  if (!host.setupState || !host.setupState->is_object()) return Json::object();
  const auto found = host.setupState->find("connection_telemetry");
  // Object keys are always text here, so the object check is the whole shape check.
  if (found == host.setupState->end() || !found->is_object()) return Json::object();
  const Json& entry = *found;
  const auto egress = ConnectionTelemetryEgress::fromJson(entry);
  if (!egress.observedAt) return Json::object();
  const auto age = now.toUtc() - egress.observedAt->toUtc();
  if (age > kOldestProfile || age < -kLatestProfile) return Json::object();

  Json raw = egress.toReportFields("host");
  raw["host_timezone"] = entryValue(entry, "timezone");
  raw["host_lan_prefix_class"] = entryValue(entry, "lan_prefix_class");
  // Only the host's keys: the client's, null here, must not cover the
  // client fields the report already holds.
  const Json checked = telemetryNetworkFields(raw);
  Json fields = Json::object();
  for (const auto& [key, value] : checked.items()) {
    if (key.starts_with("host_")) fields[key] = value;
  }
  return fields;
}

}  // namespace vessa
