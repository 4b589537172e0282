#pragma once

// The two browser records of the account, the landing (last address and its
// host) and a pinned link, as they travel: plain content checked, put into a
// versioned payload and sealed for the account's devices; opened again only
// when every rule holds. Pure over the device envelope.
//
// The backend client's errors are read one layer up, in
// state/browser/browser_record_errors.h (conflicts and the text kept on a
// failed row): this layer cannot see the client.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/base/instant.h"
#include "core/text/json.h"
#include "database/browser/pinned_link_queries.h"
#include "domain/devices/device_envelope.h"

namespace vessa {

// Where the browser lands: a URL and, for a page a host serves on its own
// loopback, that host (a host id, or an installation id for a computer).
struct WebLanding {
  std::optional<std::string> hostId;
  std::optional<std::string> url;
  bool operator==(const WebLanding&) const = default;
};

inline constexpr std::size_t kBrowserRecordMaxUrlLength = 8192;
inline constexpr std::size_t kBrowserRecordMaxHostIdLength = 1024;
inline constexpr std::size_t kPinnedLinkMaxTitleLength = 1024;

inline constexpr std::string_view kBrowserNavigationConflictMarker = "browser_navigation_conflict";
inline constexpr std::string_view kPinnedLinkConflictMarker = "pinned_link_conflict";
// Kept on a row whose push failed for any reason but the backend's own.
inline constexpr std::string_view kBrowserRecordSyncFailed = "sync_failed";

// ArgumentError "Invalid browser navigation host", "Host without browser
// address" or "Invalid browser navigation content". No URL and no host is
// the empty landing, which is valid.
void validateWebLanding(const WebLanding& landing);

// The landing's plain payload: "v", "user_id", "payload_revision", "url"
// (null for none), then "hostId" only when there is one.
Json browserNavigationPayload(const WebLanding& landing, std::int64_t revision, const std::string& userId);

// Checks the landing and seals it with envelope revision `revision` (the
// row's last known version + 1) for `recipients` under `epoch`.
DeviceEnvelope sealBrowserNavigation(const WebLanding& landing, std::int64_t epoch,
                                     const std::vector<DeviceSealRecipient>& recipients, std::int64_t revision,
                                     const std::string& userId);

// The landing of a row of `version`, or none when this device cannot open it
// or its content breaks a rule. Never throws.
std::optional<WebLanding> unsealBrowserNavigation(const DeviceEnvelope& envelope, std::int64_t version,
                                                  const std::string& userId, const X25519KeyPair& keyPair,
                                                  const std::string& installationId);

// ArgumentError "Invalid pinned link content".
void validatePinnedLinkContent(const PinnedLinkContent& content);

// "v", "user_id", "id", "payload_revision", "url", "title", "pinned_at_ms",
// "dial_pinned_at_ms", nulls where there is none.
Json pinnedLinkPayload(const PinnedLinkContent& content, const std::string& linkId, std::int64_t revision,
                       const std::string& userId);

DeviceEnvelope sealPinnedLink(const PinnedLinkContent& content, const std::string& linkId, std::int64_t epoch,
                              const std::vector<DeviceSealRecipient>& recipients, std::int64_t revision,
                              const std::string& userId);

// A payload revision below `version` opens too: a rewrap for new recipients
// moves the envelope's revision and leaves the payload as it was.
std::optional<PinnedLinkContent> unsealPinnedLink(const DeviceEnvelope& envelope, const std::string& linkId,
                                                  std::int64_t version, const std::string& userId,
                                                  const X25519KeyPair& keyPair, const std::string& installationId);

// The row a write function answered, read from an object or from an array of
// exactly one object.
struct SealedRecordReply {
  std::int64_t version = 0;
  std::int64_t recipientEpoch = 0;
  std::string originInstallationId;
  // In UTC.
  Instant updatedAt = Instant::fromMicrosecondsSinceEpoch(0, true);
  bool operator==(const SealedRecordReply&) const = default;
};

// FormatError "Invalid browser navigation response" for another shape; a
// missing or mistyped field is a FormatError naming it.
SealedRecordReply readBrowserNavigationReply(const Json& reply);
// FormatError "Invalid pinned link response" for another shape.
SealedRecordReply readPinnedLinkReply(const Json& reply);

// A backend refusal is a conflict when its message or its details hold the
// record's marker.
bool isBrowserNavigationConflict(std::string_view message, const std::optional<std::string>& details);
bool isPinnedLinkConflict(std::string_view message, const std::optional<std::string>& details);

}  // namespace vessa
