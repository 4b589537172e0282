#pragma once

#include <map>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "core/async/clock.h"
#include "core/providers/providers.h"
#include "core/async/stream.h"
#include "core/async/task.h"
#include "core/async/timer.h"
#include "database/projects/idea_queries.h"
#include "database/tables/ideas.h"

namespace vessa {

class AppDatabase;

// The ideas of the navigation profile: saved prompts of a project, at most
// kIdeaTextLimit characters each. A project's first 50 live ideas sync; the
// others stay on this device ("sync_limit") until a slot frees. Every change
// that needs an upload tells the outbox. Main loop only.
class IdeasStore : public std::enable_shared_from_this<IdeasStore> {
 public:
  static constexpr Duration kEditDelay = milliseconds(400);

  explicit IdeasStore(Ref ref);
  IdeasStore(const IdeasStore&) = delete;
  IdeasStore& operator=(const IdeasStore&) = delete;

  // IdeaTooLongException for a text over the limit. The key machine is this
  // installation for the host "local", else the host.
  Task<IdeaRow> save(std::string text, std::string hostId, std::string projectId);
  // IdeaTooLongException for a body over the limit.
  Task<void> updateBody(std::string body, std::string ideaId);
  // Written without the pending mark after kEditDelay of quiet; the next
  // flush sends it. A body over the limit is ignored.
  void scheduleBodyEdit(std::string body, std::string ideaId);
  // Writes every scheduled body now, in the order first scheduled, and
  // queues them for upload.
  Task<void> flushEdits();
  // An idea the server never had is removed at once; any other leaves a
  // tombstone for the server.
  Task<void> deleteIdea(std::string ideaId);
  Task<SetIdeaPinnedResult> setPinned(std::string ideaId, bool pinned);
  // Gives the user the ideas written while signed out, and has them sent at
  // once when there were any.
  Task<void> claimLocal(std::string userId);

 private:
  Task<void> writeBody(std::string ideaId, std::string body, bool markPending);
  std::string profile() const;
  void retryUploads();

  Ref ref_;
  std::shared_ptr<AppDatabase> database_;
  std::map<std::string, Timer> editTimers_;
  // Idea id and newest body, in the order first scheduled.
  std::vector<std::pair<std::string, std::string>> pendingBodies_;
};

extern const Provider<IdeasStore> ideasStoreProvider;

// The navigation profile's live ideas of a project, newest first.
Stream<std::vector<IdeaRow>> buildProjectIdeas(Ref ref, const std::string& projectId);
extern const ProviderFamily<StreamProvider<std::vector<IdeaRow>>, std::string> projectIdeasProvider;

// The idea the project's new session is being made from: the synced marker,
// else this device's own, else none.
Stream<std::optional<std::string>> buildCreatingSessionIdea(Ref ref, const std::string& projectId);
extern const ProviderFamily<StreamProvider<std::optional<std::string>>, std::string> creatingSessionIdeaProvider;

}  // namespace vessa
