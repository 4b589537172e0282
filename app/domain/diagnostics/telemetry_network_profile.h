#pragma once

#include <chrono>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/base/instant.h"
#include "core/text/json.h"

namespace vessa {

// Text of at most 45 characters without a zone ("%"): IPv6 when it holds a
// ":", otherwise dotted IPv4. The one address rule for every network field.
bool isTelemetryIpAddress(std::string_view text);

// Where one side of a connection met the internet, as the egress lookup
// answered it or as a host published it. Every value came from outside, so
// each one that fails its check is null rather than an error.
struct ConnectionTelemetryEgress {
  std::optional<std::string> ip;
  std::optional<std::string> country;  // two letters A-Z
  std::optional<std::string> asOrganization;
  std::optional<std::string> colo;  // three letters A-Z
  std::optional<std::int64_t> asn;
  std::optional<Instant> observedAt;  // UTC

  // Anything but an object gives an egress with every value null.
  static ConnectionTelemetryEgress fromJson(const Json& object);

  // Keys ip, country, asn, asOrganization, colo, observedAt.
  Json toJson() const;
  // prefix_ip, prefix_country, prefix_asn, prefix_as_org, prefix_colo for
  // "client" or "host"; any other prefix throws ArgumentError.
  Json toReportFields(std::string_view prefix) const;

  bool operator==(const ConnectionTelemetryEgress&) const = default;
};

enum class TelemetryIpv6Gua { yes, no, unknown };

struct TelemetryLanProfile {
  TelemetryIpv6Gua ipv6Gua = TelemetryIpv6Gua::unknown;
  // "gua_v6", "ula_v6", "cgnat_v4", "private_v4" or "unknown".
  std::string prefixClass = "unknown";

  bool operator==(const TelemetryLanProfile&) const = default;
};

// The most telling class among this device's LAN addresses. Texts that are
// not addresses are skipped; with none left both answers are unknown.
TelemetryLanProfile telemetryLanProfile(const std::vector<std::string>& addresses);

// "CET +01:00": the zone's name, then the signed offset from UTC in whole
// hours and remaining minutes (seconds of the offset are dropped).
std::string telemetryTimezone(std::string_view zoneName, std::chrono::seconds offsetFromUtc);

// Whether the egress looks like a VPN, proxy or hosting network: its AS
// organisation says so, or its country is not one where the device's time
// zone is expected. A zone outside the table never makes it suspected.
bool telemetryProxySuspected(const std::optional<std::string>& asOrganization,
                             const std::optional<std::string>& country, std::string_view timezoneWord);

}  // namespace vessa
