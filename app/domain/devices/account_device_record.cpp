#include "domain/devices/account_device_record.h"

#include <algorithm>

#include "core/text/ascii_text.h"
#include "core/base/errors.h"

namespace vessa {
namespace {

constexpr std::size_t kMaxManualEndpoints = 8;

ReachableEndpoint readEndpoint(const Json& value, std::size_t index) {
  if (!value.is_object()) throw FormatError("Invalid manual reachable endpoint.");
  const JsonObjectReader read(value, "reachable_endpoints[" + std::to_string(index) + "]");
  read.requireExactKeys({"host", "port", "transport", "route_class"});
  ReachableEndpoint endpoint;
  endpoint.host = lowerCaseAscii(trimAsciiSpace(read.requireString("host")));
  endpoint.port = read.requireInt("port");
  endpoint.transport = read.requireString("transport");
  endpoint.routeClass = read.requireString("route_class");
  if (endpoint.host.empty() || endpoint.port < 1 || endpoint.port > 65535) {
    throw FormatError("Invalid reachable endpoint.");
  }
  if (endpoint.transport != "ssh" && endpoint.transport != "app_auth_tcp_v1") {
    throw FormatError("Unknown reachable transport.");
  }
  if (endpoint.routeClass != "public_direct" && endpoint.routeClass != "user_relay") {
    throw FormatError("Unknown reachable route class.");
  }
  // Privileged ports are not published by hand.
  if (endpoint.port < 1024) throw FormatError("Invalid manual reachable endpoint.");
  return endpoint;
}

std::optional<std::string> optionalText(const JsonObjectReader& read, std::string_view key) {
  return read.optionalString(key);
}

// A time as the backend writes it; a non-text value is tried in its text form.
std::optional<Instant> optionalTime(const Json& record, const char* key) {
  auto found = record.find(key);
  if (found == record.end() || found->is_null()) return std::nullopt;
  const std::string text = found->is_string() ? found->get<std::string>() : toJsonText(*found);
  return Instant::parseIso8601(text);
}

}  // namespace

std::vector<ReachableEndpoint> parseManualReachableEndpoints(const Json& value) {
  if (value.is_null()) return {};
  if (value.is_string()) {
    Json parsed;
    try {
      parsed = parseJson(value.get<std::string>());
    } catch (const FormatError&) {
      throw FormatError("Invalid manual reachable endpoints.");
    }
    if (parsed.is_string()) throw FormatError("Invalid manual reachable endpoints.");
    return parseManualReachableEndpoints(parsed);
  }
  if (!value.is_array() || value.size() > kMaxManualEndpoints) {
    throw FormatError("Invalid manual reachable endpoints.");
  }
  std::vector<ReachableEndpoint> endpoints;
  for (std::size_t i = 0; i < value.size(); ++i) {
    auto endpoint = readEndpoint(value[i], i);
    if (std::find(endpoints.begin(), endpoints.end(), endpoint) == endpoints.end()) {
      endpoints.push_back(std::move(endpoint));
    }
  }
  return endpoints;
}

std::vector<ReachableEndpoint> normalizeReachableEndpoints(std::vector<ReachableEndpoint> endpoints,
                                                           std::optional<Instant> now) {
  constexpr std::size_t kMaxPresenceGua = 4;
  constexpr std::size_t kMaxAll = 16;
  std::vector<ReachableEndpoint> kept;
  std::size_t presenceGua = 0;
  std::size_t manual = 0;
  for (auto& endpoint : endpoints) {
    if (kept.size() == kMaxAll) break;
    if (now && endpoint.receivedAt && endpoint.validFor && *now >= *endpoint.receivedAt + *endpoint.validFor) continue;
    const bool repeated = std::any_of(kept.begin(), kept.end(), [&](const ReachableEndpoint& other) {
      return other.transport == endpoint.transport && other.host == endpoint.host && other.port == endpoint.port &&
             other.routeClass == endpoint.routeClass;
    });
    if (repeated) continue;
    if (endpoint.source == ReachableEndpointSource::presenceGua && presenceGua++ >= kMaxPresenceGua) continue;
    if (endpoint.source == ReachableEndpointSource::manualDevice && manual++ >= kMaxManualEndpoints) continue;
    kept.push_back(std::move(endpoint));
  }
  return kept;
}

std::string encodeReachableEndpoints(const std::vector<ReachableEndpoint>& endpoints) {
  Json list = Json::array();
  for (const auto& endpoint : endpoints) {
    Json entry = Json::object();
    entry["host"] = endpoint.host;
    entry["port"] = endpoint.port;
    entry["transport"] = endpoint.transport;
    entry["route_class"] = endpoint.routeClass;
    list.push_back(std::move(entry));
  }
  return toJsonText(list);
}

AccountDeviceRecord readAccountDeviceRecord(const Json& record) {
  if (!record.is_object()) throw FormatError("a device record is not an object");
  const JsonObjectReader read(record, "device");
  AccountDeviceRecord device;
  device.userId = read.requireString("user_id");
  device.installationId = read.requireString("installation_id");
  device.name = optionalText(read, "name").value_or("");
  device.platform = optionalText(read, "platform").value_or("");
  device.appBuild = read.optionalInt("app_build");
  auto route = record.find("data_route");
  device.dataRoute = route != record.end() && route->is_string() && *route == "postgres" ? "postgres" : "legacy";
  device.dataRouteMinBuild = read.optionalInt("data_route_min_build").value_or(261);
  device.publicKey = optionalText(read, "public_key");
  device.canHost = read.optionalBool("can_host").value_or(false);
  device.sshUsername = optionalText(read, "ssh_username");
  device.sshPort = read.optionalInt("ssh_port");
  if (auto sealed = read.optionalObject("device_semantics_sealed")) device.deviceSemanticsSealed = toJsonText(sealed->json());
  device.deviceSemanticsRevision = read.optionalInt("device_semantics_revision").value_or(0);
  device.lastSeenAt = optionalTime(record, "last_seen_at");
  if (auto setup = read.optionalObject("setup_state")) device.setupState = toJsonText(setup->json());
  device.screenAccessDefault = read.optionalBool("screen_access_default");
  auto endpoints = record.find("reachable_endpoints");
  device.reachableEndpoints =
      encodeReachableEndpoints(parseManualReachableEndpoints(endpoints == record.end() ? Json() : *endpoints));
  device.sessionId = optionalText(read, "session_id");
  device.revokedAt = optionalTime(record, "revoked_at");
  device.createdAt = optionalTime(record, "created_at");
  return device;
}

std::string devicePlaceholderName(std::string_view platform) {
  if (platform == "macos") return "macOS device";
  if (platform == "android") return "Android device";
  if (platform == "ios") return "iOS device";
  if (platform == "windows") return "Windows device";
  if (platform == "linux") return "Linux device";
  if (platform == "web") return "Web device";
  return "Device";
}

}  // namespace vessa
