#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "core/base/instant.h"
#include "core/async/stream.h"
#include "core/async/task.h"
#include "database/tables/ideas.h"
#include "domain/projects/idea_content.h"

namespace vessa {

class AppDatabase;

// An idea as the server holds it, with its content when this device could
// open it.
struct RemoteIdea {
  std::string userId;
  std::string id;
  std::string projectId;
  std::string keyMachineId;
  std::optional<std::string> originInstallationId;
  std::optional<std::string> contentSealed;
  std::optional<std::int64_t> sealedKeyVersion;
  std::optional<IdeaContent> opened;
  Instant createdAt = Instant::fromMicrosecondsSinceEpoch(0, true);
  Instant updatedAt = Instant::fromMicrosecondsSinceEpoch(0, true);
  std::optional<Instant> deletedAt;
  std::int64_t version = 0;
};

// What the server accepted of one upload.
struct IdeaAcknowledgement {
  std::string userId;
  std::string id;
  std::int64_t revision = 0;
  // Nothing for an uploaded deletion.
  std::optional<std::string> contentSealed;
  std::optional<std::int64_t> sealedKeyVersion;
  Instant updatedAt = Instant::fromMicrosecondsSinceEpoch(0, true);
  std::int64_t version = 0;
};

// A new idea.
struct NewIdea {
  std::string userId;
  std::string projectId;
  std::string keyMachineId;
  std::optional<std::string> originInstallationId;
  std::optional<std::string> title;
  std::string body;
  bool pending = false;
  // "sync_limit" for an idea held back by the per-project limit.
  std::optional<std::string> syncError;
};

enum class SetIdeaPinnedResult { updated, unchanged, locked, limitReached };

// Ideas per user ("local" while signed out) and project. At most
// `kSyncableIdeaLimit` live ideas of a project take part in sync; the others
// are held back with the error "sync_limit" and promoted, oldest first, as
// room frees up. At most `kPinnedIdeaLimit` live ideas of a project are
// pinned. A newer server version replaces even a pending local edit.
class IdeaQueries {
 public:
  static constexpr std::int64_t kSyncableIdeaLimit = 50;
  static constexpr std::int64_t kPinnedIdeaLimit = 10;

  Task<std::optional<IdeaRow>> ideaRow(std::string userId, std::string id);
  // Pending rows, deleted ones and ones with an error included, oldest change
  // first.
  Stream<std::vector<IdeaRow>> watchPendingIdeas(std::string userId);
  // A project's live ideas, newest first.
  Stream<std::vector<IdeaRow>> watchIdeas(std::string userId, std::string projectId);
  // Stores an edit of an unlocked live idea; `markPending` also queues it.
  Task<void> updateIdeaPlaintext(std::string userId, std::string id, std::string body,
                                 std::optional<std::string> title, bool markPending);
  // Keeps the row pending when it was edited past the uploaded revision.
  Task<void> acknowledgeIdea(IdeaAcknowledgement acknowledgement);
  Task<void> recordIdeaSyncError(std::string userId, std::string id, std::string error, bool stopPending = false);
  // False for a server version not above the stored one.
  Task<bool> applyRemoteIdea(RemoteIdea remote);
  Task<std::int64_t> countSyncableIdeas(std::string userId, std::string projectId);
  // Answers how many held-back ideas now take part in sync.
  Task<std::int64_t> promoteLocalOnlyIdeas(std::string userId, std::string projectId);
  // Moves the ideas made while signed out to `userId`; answers how many.
  Task<std::int64_t> claimLocalIdeas(std::string userId);
  // Live ideas of every user whose sealed content is not opened yet.
  Task<std::vector<IdeaRow>> lockedIdeasForMachine(std::string keyMachineId);
  // Stores opened content only while the idea is still locked and live.
  Task<void> unlockIdeaPlaintext(std::string userId, std::string id, IdeaContent content);

  Task<IdeaRow> insertIdea(NewIdea idea);
  // Wipes the content and keeps a pending tombstone for the server.
  Task<void> markIdeaDeleted(std::string userId, std::string id);
  // Removes an idea the server never had; false, changing nothing, otherwise.
  Task<bool> hardDeleteNeverSyncedIdea(std::string userId, std::string id);
  Task<SetIdeaPinnedResult> setIdeaPinned(std::string userId, std::string id, bool pinned);
  // Queues the unlocked live ideas sealed with `keyMachineId`'s key again.
  Task<void> markIdeasPendingForMachine(std::string keyMachineId);
  // After this computer's key was rotated: its ideas, keyed to "local" or to
  // this installation's id.
  Task<void> markLocalIdeasPendingForRotation();

 private:
  friend class AppDatabase;  // the only class that derives from this
  IdeaQueries() = default;
  AppDatabase& database();
  Task<std::int64_t> syncableCount(const std::string& userId, const std::string& projectId);
};

}  // namespace vessa
