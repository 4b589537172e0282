#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "core/base/instant.h"
#include "core/text/json.h"
#include "core/async/stream.h"
#include "core/async/task.h"
#include "database/tables/pinned_paths.h"

namespace vessa {

class AppDatabase;

// A file or folder to pin; the metadata comes sealed with the host's key.
struct NewPinnedPath {
  std::string userId;
  std::string id;
  std::string projectId;
  std::string hostId;
  std::string scope;  // "project" or "session"
  std::optional<std::string> sessionKind;
  std::optional<std::string> sessionId;
  bool isDir = false;
  std::string path;
  std::string sealedMeta;
  std::int64_t sealedKeyVersion = 0;
};

// What this device opened of downloaded pins, by pin id.
struct OpenedPinnedPaths {
  std::map<std::string, std::int64_t> devs;
  std::map<std::string, std::int64_t> inos;
  std::map<std::string, std::string> paths;
};

// Pinned files and folders. `pinned_at` is each pin's change clock: every
// local change moves it to a later whole second, an upload is acknowledged
// only while the pin still has the stamp it sent, and a server row replaces a
// pin only when the pin waits for nothing and the server's stamp is later.
// A pin is locked while its plain path, device or inode number is missing.
// Every operation waits for readiness.
class PinnedPathQueries {
 public:
  // False when the pin list already holds that path.
  Task<bool> insertPinnedPath(NewPinnedPath pin);
  // A soft delete that must reach the server.
  Task<void> deletePinnedPath(std::string userId, std::string id);
  Task<void> updatePinnedPath(std::string userId, std::string id, std::string sealedMeta,
                              std::int64_t sealedKeyVersion, std::optional<std::string> path,
                              std::optional<std::int64_t> dev, std::optional<std::int64_t> ino);
  // Deleted pins that wait for upload included.
  Task<std::vector<PinnedPathRow>> pendingCloudPinnedPaths(std::string userId);
  Stream<std::vector<PinnedPathRow>> watchPendingCloudPinnedPaths(std::string userId);
  // Each row as read before its upload; a pin changed since stays pending.
  Task<void> acknowledgeCloudPinnedPaths(std::vector<PinnedPathRow> uploaded);
  // Merges one downloaded page; malformed rows are skipped.
  Task<void> mergeCloudPinnedPaths(std::string userId, std::vector<Json> rows, OpenedPinnedPaths opened);
  // Stores the opened path while the pin still holds that sealed metadata
  // and waits for no upload.
  Task<void> hydratePinnedPath(std::string userId, std::string id, std::string sealedMeta,
                               std::optional<std::string> path, std::optional<std::int64_t> dev,
                               std::optional<std::int64_t> ino);
  // Live locked pins of every user.
  Task<std::vector<PinnedPathRow>> lockedPinnedPaths();
  Task<std::vector<PinnedPathRow>> lockedPinnedPathsForHost(std::string hostId);
  // The user's live pins with a plain path.
  Stream<std::vector<PinnedPathRow>> watchVisiblePinnedPaths(std::string userId);

 private:
  friend class AppDatabase;  // the only class that derives from this
  PinnedPathQueries() = default;
  AppDatabase& database();
  // The stamp of the pin's next change: now, or a second after its current
  // stamp when now is not in a later second.
  Task<Instant> nextPinnedAt(const std::string& userId, const std::string& id);
};

}  // namespace vessa
