#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "core/base/instant.h"
#include "core/async/stream.h"
#include "core/async/task.h"
#include "database/tables/pinned_links.h"

namespace vessa {

class AppDatabase;

// The plain content of a pinned link, sealed for the account's devices.
struct PinnedLinkContent {
  std::optional<std::string> url;
  std::optional<std::string> title;
  std::optional<std::int64_t> pinnedAtMs;
  std::optional<std::int64_t> dialPinnedAtMs;
};

// A pinned link as the server holds it, with its content when this device
// could open it.
struct RemotePinnedLink {
  std::string userId;
  std::string id;
  std::int64_t version = 0;
  std::int64_t recipientEpoch = 0;
  std::optional<std::string> originInstallationId;
  Instant createdAt = Instant::fromMicrosecondsSinceEpoch(0, true);
  Instant updatedAt = Instant::fromMicrosecondsSinceEpoch(0, true);
  std::optional<Instant> deletedAt;
  std::optional<std::string> contentSealed;
  std::optional<PinnedLinkContent> opened;
};

// What the server answered to one push of a link.
struct PinnedLinkAcknowledgement {
  std::string userId;
  std::string id;
  std::int64_t revision = 0;
  // Nothing for a pushed deletion.
  std::optional<std::string> contentSealed;
  std::optional<std::string> originInstallationId;
  std::int64_t recipientEpoch = 0;
  Instant updatedAt = Instant::fromMicrosecondsSinceEpoch(0, true);
  std::int64_t version = 0;
};

// The browser's pinned links. Links of "local" (saved while signed out) stay
// on this device: never pending, deleted outright, shown to every user until
// adopted. A signed-in user's edit raises `local_revision` and queues the
// row; a push is acknowledged in full only when it carried the latest
// revision. A pending edit wins over a newer live server row (which only
// advances the version), a server deletion wins over everything.
class PinnedLinkQueries {
 public:
  // Live links with an address of the user and of "local": dial links first,
  // then by the later of pin or dial time and last opening, then by address.
  Stream<std::vector<PinnedLink>> watchPinnedLinks(std::string userId);
  Task<std::optional<PinnedLink>> pinnedLinkRow(std::string userId, std::string id);
  // Pins the address again when the user already has it live.
  Task<PinnedLink> pinLink(std::string userId, std::string url, std::optional<std::string> title);
  Task<void> unpinLink(std::string userId, std::string id);
  Task<void> setDialPinned(std::string userId, std::string id, bool onDial);
  // Device-only columns; nothing to push.
  Task<void> touchPinnedLink(std::string userId, std::string id);
  Task<void> setPinnedLinkIcon(std::string userId, std::string id, std::optional<Blob> icon);
  // Moves a signed-out link into the account unless it already has the address.
  Task<void> adoptPinnedLinkIntoAccount(std::string userId, std::string localId);
  // False for a server version not above the stored one.
  Task<bool> applyRemotePinnedLink(RemotePinnedLink remote);
  // Stores opened content while the row still holds that sealed text, is
  // live and waits for nothing.
  Task<void> hydratePinnedLink(std::string userId, std::string id, std::string contentSealed,
                               PinnedLinkContent content);
  Task<std::vector<PinnedLink>> lockedPinnedLinks(std::string userId);
  Task<std::vector<PinnedLink>> cloudPinnedLinks(std::string userId);
  // Queues a settled link to be sealed again; false when it changed since
  // `contentSealed` was read.
  Task<bool> enqueuePinnedLinkReseal(std::string userId, std::string id, std::string contentSealed);
  Task<void> dismissPinnedLinkReseal(std::string userId, std::string id, std::int64_t revision);
  Task<void> acknowledgePinnedLink(PinnedLinkAcknowledgement acknowledgement);
  Task<void> recordPinnedLinkSyncError(std::string userId, std::string id, std::string error);
  Task<std::vector<PinnedLink>> pendingPinnedLinks(std::string userId);
  Stream<std::vector<PinnedLink>> watchPendingPinnedLinks(std::string userId);

 private:
  friend class AppDatabase;  // the only class that derives from this
  PinnedLinkQueries() = default;
  AppDatabase& database();
};

}  // namespace vessa
