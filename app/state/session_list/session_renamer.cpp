/*
 * Runs one rename from the host to the local database. The session's key goes into a shared set
 * first, then the open handle carries the rename, and the name the host confirmed is stored last.
 * A throw at any step skips the later ones and still frees the key.
 */
#include "state/session_list/session_renamer.h"

#include "core/base/errors.h"
#include "database/app_database.h"
#include "services/connection/host_connection.h"
#include "services/host_sessions/session_rename.h"
#include "state/app_core/core_providers.h"
#include "state/connection/connection_manager.h"

namespace vessa {

namespace {

// Leaves the set on every way out of the rename, failures included.
class RenameInProgress {
 public:
  RenameInProgress(std::shared_ptr<std::set<AgentSessionKey>> renaming, AgentSessionKey key)
      : renaming_(std::move(renaming)), key_(std::move(key)) {}
  RenameInProgress(const RenameInProgress&) = delete;
  RenameInProgress& operator=(const RenameInProgress&) = delete;
  ~RenameInProgress() { renaming_->erase(key_); }

 private:
  // Shared ownership lets the guard erase its key even if the renamer is gone by then.
  std::shared_ptr<std::set<AgentSessionKey>> renaming_;
  AgentSessionKey key_;
};

}  // namespace

Task<void> SessionRenamer::rename(std::string hostId, std::string projectPath, AgentSessionRef session,
                                  std::string title) {
  (void)projectPath;
  AgentSessionKey key{session.agent, hostId, session.piFlavor, session.id};
  // A duplicate throws before its guard exists; a guard made earlier would erase the key of the
  // rename still running.
  if (!renaming_->insert(key).second) throw StateError("This session is already being renamed.");
  const RenameInProgress inProgress(renaming_, key);
  // The registry and database are held here: the container may drop them
  // while the host works.
  const auto connections = ref_.read(connectionManagerProvider);
  const auto database = ref_.read(databaseProvider);
  const auto connection = connections->peek(hostId);
  auto handle = connection ? connection->currentHandle() : nullptr;
  if (!handle) throw StateError("Connect to the host before renaming.");
  // Copied now because session is moved into the host call on the next line.
  const std::string transcriptPath = session.filePath;
  std::string confirmed = co_await renameNativeSession(std::move(handle), std::move(session), std::move(title));
  co_await database->applyVerifiedSessionTitle(transcriptPath, key, std::move(confirmed));
}

const Provider<SessionRenamer> sessionRenamerProvider(
    "sessionRenamer", [](Ref ref) { return std::make_shared<SessionRenamer>(ref); });

}  // namespace vessa
