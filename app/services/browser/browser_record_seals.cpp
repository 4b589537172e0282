#include "services/browser/browser_record_seals.h"

#include <limits>
#include <utility>

#include "core/base/errors.h"
#include "core/text/text_trim.h"
#include "core/text/utf16.h"
#include "domain/browser/host_local_address.h"
#include "domain/browser/web_uri.h"

namespace vessa {
namespace {

// Lengths count UTF-16 units, as the other devices measure them.
bool isWebAddressOfRecord(const std::string& url) {
  const std::size_t length = utf16Length(url);
  if (length < 1 || length > kBrowserRecordMaxUrlLength) return false;
  const auto parsed = parseWebUri(url);
  return parsed && parsed->hasAuthority && (parsed->scheme == "http" || parsed->scheme == "https");
}

// An integer as a JSON integer only (1.0 is none), within int64.
std::optional<std::int64_t> integerOf(const Json& value) {
  if (value.is_number_unsigned()) {
    const auto unsignedValue = value.get<std::uint64_t>();
    if (unsignedValue > static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max())) return std::nullopt;
    return static_cast<std::int64_t>(unsignedValue);
  }
  if (value.is_number_integer()) return value.get<std::int64_t>();
  return std::nullopt;
}

const Json* member(const Json& object, const char* key) {
  const auto found = object.find(key);
  return found == object.end() ? nullptr : &*found;
}

// Present as text or null; false for absent or another type.
bool readTextOrNull(const Json& object, const char* key, std::optional<std::string>& out) {
  const Json* value = member(object, key);
  if (value == nullptr) return false;
  if (value->is_null()) {
    out.reset();
    return true;
  }
  if (!value->is_string()) return false;
  out = value->get<std::string>();
  return true;
}

// Present as an integer or null; false for absent or another type.
bool readIntegerOrNull(const Json& object, const char* key, std::optional<std::int64_t>& out) {
  const Json* value = member(object, key);
  if (value == nullptr) return false;
  if (value->is_null()) {
    out.reset();
    return true;
  }
  out = integerOf(*value);
  return out.has_value();
}

// The checks every opened payload passes: its format, its user and a
// revision the row's version covers.
bool isPayloadOfRow(const Json& payload, std::int64_t version, const std::string& userId) {
  if (!payload.is_object()) return false;
  const Json* format = member(payload, "v");
  if (format == nullptr || integerOf(*format) != std::optional<std::int64_t>(1)) return false;
  const Json* user = member(payload, "user_id");
  if (user == nullptr || !user->is_string() || user->get_ref<const std::string&>() != userId) return false;
  const Json* revisionValue = member(payload, "payload_revision");
  if (revisionValue == nullptr) return false;
  const auto revision = integerOf(*revisionValue);
  return revision && *revision >= 1 && *revision <= version;
}

std::optional<Json> openPayload(const DeviceEnvelope& envelope, std::int64_t version, const std::string& userId,
                                const X25519KeyPair& keyPair, const std::string& installationId) {
  auto payload = DeviceEnvelopeSeal::unsealJsonEnvelope(envelope, version, keyPair, installationId);
  if (!payload || !isPayloadOfRow(*payload, version, userId)) return std::nullopt;
  return payload;
}

Json textOrNull(const std::optional<std::string>& text) { return text ? Json(*text) : Json(nullptr); }
Json integerOrNull(const std::optional<std::int64_t>& value) { return value ? Json(*value) : Json(nullptr); }

SealedRecordReply readReply(const Json& reply, const char* invalidShape, const char* path) {
  const Json* row = &reply;
  if (reply.is_array()) {
    if (reply.size() != 1) throw FormatError(invalidShape);
    row = &reply.at(0);
  }
  if (!row->is_object()) throw FormatError(invalidShape);
  const JsonObjectReader reader(*row, path);
  SealedRecordReply read;
  read.version = reader.requireInt("version");
  read.recipientEpoch = reader.requireInt("recipient_epoch");
  read.originInstallationId = reader.requireString("origin_installation_id");
  const std::string updatedAt = reader.requireString("updated_at");
  const auto parsed = Instant::parseIso8601(updatedAt);
  if (!parsed) throw FormatError(std::string(path) + ".updated_at is not a timestamp: " + updatedAt);
  read.updatedAt = parsed->toUtc();
  return read;
}

bool holdsMarker(std::string_view marker, std::string_view message, const std::optional<std::string>& details) {
  return message.find(marker) != std::string_view::npos ||
         (details && details->find(marker) != std::string::npos);
}

}  // namespace

void validateWebLanding(const WebLanding& landing) {
  if (landing.hostId &&
      (isBlank(*landing.hostId) || utf16Length(*landing.hostId) > kBrowserRecordMaxHostIdLength)) {
    throw ArgumentError("Invalid browser navigation host");
  }
  if (landing.hostId && !landing.url) throw ArgumentError("Host without browser address");
  if (!landing.url) return;
  // A host id names the machine whose loopback the page is on; a public page
  // has none.
  if (!isWebAddressOfRecord(*landing.url) || (landing.hostId && !isHostLocalUrl(*landing.url))) {
    throw ArgumentError("Invalid browser navigation content");
  }
}

Json browserNavigationPayload(const WebLanding& landing, std::int64_t revision, const std::string& userId) {
  Json payload = Json::object();
  payload["v"] = 1;
  payload["user_id"] = userId;
  payload["payload_revision"] = revision;
  payload["url"] = textOrNull(landing.url);
  if (landing.hostId) payload["hostId"] = *landing.hostId;
  return payload;
}

DeviceEnvelope sealBrowserNavigation(const WebLanding& landing, std::int64_t epoch,
                                     const std::vector<DeviceSealRecipient>& recipients, std::int64_t revision,
                                     const std::string& userId) {
  validateWebLanding(landing);
  return DeviceEnvelopeSeal::createJsonEnvelope(browserNavigationPayload(landing, revision, userId), epoch,
                                                recipients, revision);
}

std::optional<WebLanding> unsealBrowserNavigation(const DeviceEnvelope& envelope, std::int64_t version,
                                                  const std::string& userId, const X25519KeyPair& keyPair,
                                                  const std::string& installationId) {
  const auto payload = openPayload(envelope, version, userId, keyPair, installationId);
  if (!payload) return std::nullopt;
  WebLanding landing;
  if (!readTextOrNull(*payload, "url", landing.url)) return std::nullopt;
  if (member(*payload, "hostId") != nullptr && !readTextOrNull(*payload, "hostId", landing.hostId)) {
    return std::nullopt;
  }
  try {
    validateWebLanding(landing);
  } catch (const ArgumentError&) {
    return std::nullopt;
  }
  return landing;
}

void validatePinnedLinkContent(const PinnedLinkContent& content) {
  const bool valid = content.url && isWebAddressOfRecord(*content.url) && content.pinnedAtMs &&
                     *content.pinnedAtMs >= 0 && (!content.dialPinnedAtMs || *content.dialPinnedAtMs >= 0) &&
                     (!content.title || utf16Length(*content.title) <= kPinnedLinkMaxTitleLength);
  if (!valid) throw ArgumentError("Invalid pinned link content");
}

Json pinnedLinkPayload(const PinnedLinkContent& content, const std::string& linkId, std::int64_t revision,
                       const std::string& userId) {
  Json payload = Json::object();
  payload["v"] = 1;
  payload["user_id"] = userId;
  payload["id"] = linkId;
  payload["payload_revision"] = revision;
  payload["url"] = textOrNull(content.url);
  payload["title"] = textOrNull(content.title);
  payload["pinned_at_ms"] = integerOrNull(content.pinnedAtMs);
  payload["dial_pinned_at_ms"] = integerOrNull(content.dialPinnedAtMs);
  return payload;
}

DeviceEnvelope sealPinnedLink(const PinnedLinkContent& content, const std::string& linkId, std::int64_t epoch,
                              const std::vector<DeviceSealRecipient>& recipients, std::int64_t revision,
                              const std::string& userId) {
  validatePinnedLinkContent(content);
  return DeviceEnvelopeSeal::createJsonEnvelope(pinnedLinkPayload(content, linkId, revision, userId), epoch,
                                                recipients, revision);
}

std::optional<PinnedLinkContent> unsealPinnedLink(const DeviceEnvelope& envelope, const std::string& linkId,
                                                  std::int64_t version, const std::string& userId,
                                                  const X25519KeyPair& keyPair, const std::string& installationId) {
  const auto payload = openPayload(envelope, version, userId, keyPair, installationId);
  if (!payload) return std::nullopt;
  const Json* id = member(*payload, "id");
  if (id == nullptr || !id->is_string() || id->get_ref<const std::string&>() != linkId) return std::nullopt;
  PinnedLinkContent content;
  const Json* url = member(*payload, "url");
  if (url == nullptr || !url->is_string()) return std::nullopt;
  content.url = url->get<std::string>();
  const Json* pinnedAt = member(*payload, "pinned_at_ms");
  if (pinnedAt == nullptr) return std::nullopt;
  content.pinnedAtMs = integerOf(*pinnedAt);
  if (!content.pinnedAtMs) return std::nullopt;
  if (!readTextOrNull(*payload, "title", content.title) ||
      !readIntegerOrNull(*payload, "dial_pinned_at_ms", content.dialPinnedAtMs)) {
    return std::nullopt;
  }
  try {
    validatePinnedLinkContent(content);
  } catch (const ArgumentError&) {
    return std::nullopt;
  }
  return content;
}

SealedRecordReply readBrowserNavigationReply(const Json& reply) {
  return readReply(reply, "Invalid browser navigation response", "browser_navigation_states");
}

SealedRecordReply readPinnedLinkReply(const Json& reply) {
  return readReply(reply, "Invalid pinned link response", "pinned_links");
}

bool isBrowserNavigationConflict(std::string_view message, const std::optional<std::string>& details) {
  return holdsMarker(kBrowserNavigationConflictMarker, message, details);
}

bool isPinnedLinkConflict(std::string_view message, const std::optional<std::string>& details) {
  return holdsMarker(kPinnedLinkConflictMarker, message, details);
}

}  // namespace vessa
