#include "domain/diagnostics/telemetry_network_profile.h"

#include <arpa/inet.h>

#include <algorithm>
#include <array>
#include <cstdio>
#include <cstdlib>
#include <iterator>

#include "core/base/errors.h"
#include "core/text/regex.h"
#include "core/text/text_checks.h"
#include "core/text/utf8.h"
#include "domain/diagnostics/telemetry_values.h"

namespace vessa {
namespace {

constexpr std::size_t kMaxIpCharacters = 45;
constexpr std::size_t kMaxAsOrganizationCharacters = 256;
constexpr std::int64_t kMaxAsn = 2147483647;

using TelemetryIpv4Bytes = std::array<std::uint8_t, 4>;
using TelemetryIpv6Bytes = std::array<std::uint8_t, 16>;

template <typename Bytes>
std::optional<Bytes> parseTelemetryAddress(int family, std::string_view text) {
  const std::string address(text);
  if (address.find('\0') != std::string::npos) return std::nullopt;
  Bytes bytes{};
  if (inet_pton(family, address.c_str(), bytes.data()) != 1) return std::nullopt;
  return bytes;
}

// 2000::/3 outside the documentation prefix 2001:db8::/32. The reachable
// feature has the same test on text, but it sits above this folder's tier.
bool isTelemetryGlobalUnicast(const TelemetryIpv6Bytes& bytes) {
  if ((bytes[0] & 0xE0) != 0x20) return false;
  return !(bytes[0] == 0x20 && bytes[1] == 0x01 && bytes[2] == 0x0d && bytes[3] == 0xb8);
}

bool isUpperAsciiLetters(const std::string& text, std::size_t length) {
  return text.size() == length && std::all_of(text.begin(), text.end(), [](char c) { return c >= 'A' && c <= 'Z'; });
}

const std::string* egressText(const Json& object, std::string_view key) {
  const auto found = object.find(key);
  if (found == object.end() || !found->is_string()) return nullptr;
  return &found->get_ref<const std::string&>();
}

template <typename T>
Json egressValue(const std::optional<T>& value) {
  return value ? Json(*value) : Json(nullptr);
}

struct ZoneCountries {
  std::string_view zone;
  std::array<std::string_view, 2> countries;  // an unused slot stays empty
};

// Countries where a device set to each zone is expected to sit.
const ZoneCountries kZoneCountries[] = {
    {"Asia/Shanghai", {"CN"}},
    {"Asia/Chongqing", {"CN"}},
    {"China Standard Time", {"CN"}},
    {"Asia/Hong_Kong", {"HK"}},
    {"Asia/Taipei", {"TW"}},
    {"Asia/Singapore", {"SG"}},
    {"SGT", {"SG"}},
    {"Singapore Standard Time", {"SG"}},
    {"Asia/Tokyo", {"JP"}},
    {"JST", {"JP"}},
    {"Japan Standard Time", {"JP"}},
    {"Asia/Seoul", {"KR"}},
    {"KST", {"KR"}},
    {"Korea Standard Time", {"KR"}},
    {"Asia/Kolkata", {"IN"}},
    {"Asia/Dubai", {"AE"}},
    {"America/New_York", {"US"}},
    {"America/Los_Angeles", {"US"}},
    {"America/Chicago", {"US"}},
    {"America/Toronto", {"CA"}},
    {"Europe/London", {"GB"}},
    {"Europe/Paris", {"FR"}},
    {"Europe/Berlin", {"DE"}},
    {"Australia/Sydney", {"AU"}},
    {"Pacific/Auckland", {"NZ"}},
    // "CST" alone is also US Central, so only the offset names China's.
    {"CST +08:00", {"CN", "TW"}},
};

const ZoneCountries* findZone(std::string_view zone) {
  const auto found = std::find_if(std::begin(kZoneCountries), std::end(kZoneCountries),
                                  [&](const ZoneCountries& entry) { return entry.zone == zone; });
  return found == std::end(kZoneCountries) ? nullptr : &*found;
}

// " +09:00" at the end, as telemetryTimezone writes it.
std::optional<std::string_view> withoutOffsetSuffix(std::string_view word) {
  constexpr std::size_t kSuffix = 7;
  if (word.size() < kSuffix) return std::nullopt;
  const std::string_view tail = word.substr(word.size() - kSuffix);
  auto digit = [](char c) { return c >= '0' && c <= '9'; };
  if (tail[0] != ' ' || (tail[1] != '+' && tail[1] != '-') || !digit(tail[2]) || !digit(tail[3]) || tail[4] != ':' ||
      !digit(tail[5]) || !digit(tail[6])) {
    return std::nullopt;
  }
  return word.substr(0, word.size() - kSuffix);
}

}  // namespace

bool isTelemetryIpAddress(std::string_view text) {
  if (text.size() > kMaxIpCharacters || text.find('%') != std::string_view::npos) return false;
  if (text.find(':') != std::string_view::npos) return parseTelemetryAddress<TelemetryIpv6Bytes>(AF_INET6, text).has_value();
  return parseTelemetryAddress<TelemetryIpv4Bytes>(AF_INET, text).has_value();
}

ConnectionTelemetryEgress ConnectionTelemetryEgress::fromJson(const Json& object) {
  ConnectionTelemetryEgress egress;
  if (!object.is_object()) return egress;
  if (const auto* ip = egressText(object, "ip"); ip && isTelemetryIpAddress(*ip)) egress.ip = *ip;
  if (const auto* country = egressText(object, "country"); country && isUpperAsciiLetters(*country, 2)) egress.country = *country;
  if (const auto asn = object.find("asn"); asn != object.end() && telemetry_values::integerIn(*asn, 1, kMaxAsn)) {
    egress.asn = telemetry_values::jsonInteger(*asn);
  }
  if (const auto* organization = egressText(object, "asOrganization")) {
    const std::size_t characters = utf8CodePointCount(*organization);
    if (characters >= 1 && characters <= kMaxAsOrganizationCharacters && !hasControlCharacter(*organization)) {
      egress.asOrganization = *organization;
    }
  }
  if (const auto* colo = egressText(object, "colo"); colo && isUpperAsciiLetters(*colo, 3)) egress.colo = *colo;
  if (const auto* observedAt = egressText(object, "observedAt")) {
    if (auto parsed = Instant::parseIso8601(*observedAt)) egress.observedAt = parsed->toUtc();
  }
  return egress;
}

Json ConnectionTelemetryEgress::toJson() const {
  Json json = Json::object();
  json["ip"] = egressValue(ip);
  json["country"] = egressValue(country);
  json["asn"] = egressValue(asn);
  json["asOrganization"] = egressValue(asOrganization);
  json["colo"] = egressValue(colo);
  json["observedAt"] = observedAt ? Json(observedAt->toIso8601()) : Json(nullptr);
  return json;
}

Json ConnectionTelemetryEgress::toReportFields(std::string_view prefix) const {
  if (prefix != "client" && prefix != "host") {
    throw ArgumentError("Unknown telemetry field prefix: " + std::string(prefix));
  }
  const std::string start = std::string(prefix) + "_";
  Json fields = Json::object();
  fields[start + "ip"] = egressValue(ip);
  fields[start + "country"] = egressValue(country);
  fields[start + "asn"] = egressValue(asn);
  fields[start + "as_org"] = egressValue(asOrganization);
  fields[start + "colo"] = egressValue(colo);
  return fields;
}

TelemetryLanProfile telemetryLanProfile(const std::vector<std::string>& addresses) {
  bool seen = false, gua = false, ula = false, cgnat = false, privateV4 = false;
  for (const auto& text : addresses) {
    if (!isTelemetryIpAddress(text)) continue;
    seen = true;
    if (text.find(':') != std::string::npos) {
      const auto bytes = parseTelemetryAddress<TelemetryIpv6Bytes>(AF_INET6, text);
      if (isTelemetryGlobalUnicast(*bytes)) {
        gua = true;
      } else if (((*bytes)[0] & 0xFE) == 0xFC) {
        ula = true;
      }
      continue;
    }
    const auto bytes = parseTelemetryAddress<TelemetryIpv4Bytes>(AF_INET, text);
    const std::uint8_t first = (*bytes)[0], second = (*bytes)[1];
    if (first == 10 || (first == 172 && (second & 0xF0) == 16) || (first == 192 && second == 168)) privateV4 = true;
    if (first == 100 && (second & 0xC0) == 64) cgnat = true;
  }
  TelemetryLanProfile profile;
  if (seen) profile.ipv6Gua = gua ? TelemetryIpv6Gua::yes : TelemetryIpv6Gua::no;
  profile.prefixClass = gua ? "gua_v6" : ula ? "ula_v6" : cgnat ? "cgnat_v4" : privateV4 ? "private_v4" : "unknown";
  return profile;
}

std::string telemetryTimezone(std::string_view zoneName, std::chrono::seconds offsetFromUtc) {
  const auto totalMinutes = std::chrono::duration_cast<std::chrono::minutes>(offsetFromUtc).count();
  const auto magnitude = std::llabs(totalMinutes);
  std::array<char, 32> offset{};
  std::snprintf(offset.data(), offset.size(), " %c%02lld:%02lld", totalMinutes < 0 ? '-' : '+', magnitude / 60,
                magnitude % 60);
  return std::string(zoneName) + offset.data();
}

bool telemetryProxySuspected(const std::optional<std::string>& asOrganization,
                             const std::optional<std::string>& country, std::string_view timezoneWord) {
  // ASCII word boundaries, so a letter outside ASCII next to "cloud" still ends the word.
  static const Regex kHostingNetwork{
      "vpn|proxy|hosting|\\b(datacenter|data center|cloud|digitalocean|linode|vultr|ovh|hetzner)\\b",
      {.caseInsensitive = true, .unicodeProperties = false}};
  if (kHostingNetwork.test(asOrganization.value_or(""))) return true;
  const ZoneCountries* entry = findZone(timezoneWord);
  if (entry == nullptr) {
    if (const auto bare = withoutOffsetSuffix(timezoneWord)) entry = findZone(*bare);
  }
  if (entry == nullptr || !country || !isUpperAsciiLetters(*country, 2)) return false;
  return !telemetry_values::among(entry->countries, *country);
}

}  // namespace vessa
