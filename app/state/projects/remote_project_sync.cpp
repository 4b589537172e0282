/*
 * Sends pending project changes to the machines that own them, in passes for one followed user.
 * Changes to pending projects, devices or SSH hosts request a pass, and so does a timer; passes do
 * not overlap. A pass collects the reachable machines, connects to each project's machine, sends
 * the row and clears its pending mark for the version sent. The user can change during any await,
 * so the pass compares its userId with user_ again and stops when they differ.
 */
#include "state/projects/remote_project_sync.h"

#include <exception>
#include <set>
#include <utility>
#include <vector>

#include "core/async/async.h"
#include "core/base/log.h"
#include "database/app_database.h"
#include "services/connection/host_connection.h"
#include "services/projects/project_writeback_service.h"
#include "state/app_core/core_providers.h"
#include "state/auth/auth_providers.h"
#include "state/connection/connection_manager.h"

namespace vessa {
namespace {

constexpr const char* kArea = "project write-back";
constexpr char kThisComputer[] = "local";

}  // namespace

RemoteProjectSync::RemoteProjectSync(Ref ref) : ref_(std::move(ref)) {}

// The old subscriptions and timer are cancelled before user_ changes, so none of them outlives its
// user. The callbacks hold weak pointers and do not keep the object alive, which requires that a
// shared_ptr owns it before this is called.
void RemoteProjectSync::follow(std::optional<std::string> userId) {
  pending_.cancel();
  devices_.cancel();
  hosts_.cancel();
  timer_.cancel();
  user_ = std::move(userId);
  if (!user_) return;
  std::weak_ptr<RemoteProjectSync> weak = weak_from_this();
  auto database = ref_.read(databaseProvider);
  pending_ = database->watchPendingRemoteProjects(*user_).listen([weak](const auto&) {
    if (auto self = weak.lock()) self->requestPass();
  });
  devices_ = database->watchDevices().listen([weak](const auto&) {
    if (auto self = weak.lock()) self->requestPass();
  });
  hosts_ = database->watchSshHosts().listen([weak](const auto&) {
    if (auto self = weak.lock()) self->requestPass();
  });
  timer_ = Timer::periodic(kPassInterval, [weak] {
    if (auto self = weak.lock()) self->requestPass();
  });
  // Changes already waiting should not have to wait for the first timer tick.
  requestPass();
}

void RemoteProjectSync::requestPass() {
  if (user_) spawn(pass(*user_), "project write-back pass");
}

Task<void> RemoteProjectSync::pass(std::string userId) {
  // Keeps the object alive while the coroutine is suspended, even if its owner lets go.
  auto self = shared_from_this();
  // A request during a running pass is dropped, not queued; the 30 s timer makes up for it.
  if (running_) co_return;
  running_ = true;
  std::exception_ptr failure;
  try {
    co_await runPass(std::move(userId));
  } catch (...) {
    failure = std::current_exception();
  }
  // The flag must fall after a failure too, or no later pass would start; hence the error is held
  // and rethrown afterwards.
  running_ = false;
  if (failure) std::rethrow_exception(failure);
}

Task<void> RemoteProjectSync::runPass(std::string userId) {
  if (user_ != userId) co_return;
  auto database = ref_.read(databaseProvider);
  // Device installation ids and SSH host ids share one set, since a project's machineId may be
  // either.
  std::set<std::string> machines;
  for (const auto& device : co_await database->currentDevices()) {
    if (device.canHost && !device.revokedAt) machines.insert(device.installationId);
  }
  for (const auto& host : co_await database->watchSshHosts().first()) machines.insert(host.id);
  if (user_ != userId || machines.empty()) co_return;
  const auto projects = co_await database->watchPendingRemoteProjects(userId).first();
  std::set<std::string> failed;
  for (const auto& listed : projects) {
    if (user_ != userId) co_return;
    const std::string& machine = listed.machineId;
    if (machine == kThisComputer || !machines.contains(machine) || failed.contains(machine)) continue;
    try {
      // Earlier projects may have held the pass for long, so the row is checked before a
      // connection is opened for it.
      const auto row = co_await database->projectWritebackRow(userId, listed.id);
      if (!row || !row->localPendingSync) continue;
      auto connection = co_await ref_.read(connectionManagerProvider)->get(machine);
      if (!co_await connection->waitConnected(kConnectWait)) {
        // Later projects of this machine are skipped in this pass: five projects on an unreachable
        // one cost a single 15 s wait, not 75 s.
        failed.insert(machine);
        continue;
      }
      auto handle = connection->currentHandle();
      if (!handle) continue;
      if (user_ != userId) co_return;
      const auto current = co_await database->projectWritebackRow(userId, listed.id);
      if (!current) co_return;
      // What is sent is the row as read after the connection wait, so edits made during that wait
      // go along.
      co_await withTimeout(ProjectWritebackService::send(handle, current->createdAt, current->deletedAt, userId,
                                                         ProjectQueries::toProjectConfig(*current),
                                                         current->updatedAt, current->version),
                           kSendLimit, "project write-back");
      if (user_ != userId) co_return;
      // Passing the sent version lets an edit made during the send, with a newer version, stay
      // pending.
      co_await database->clearPendingSync(current->id, current->version);
    } catch (...) {
      // The project stays pending for the next pass; the error names no project.
      logFailure(kArea, "a change did not reach its machine", std::current_exception());
    }
  }
}

void startRemoteProjectSync(Ref ref) {
  auto sync = std::make_shared<RemoteProjectSync>(ref);
  ref.listen(
      authUserProvider,
      [sync](const auto&, const AsyncValue<std::optional<AuthUser>>& user) {
        const auto* known = user.valueOrNull();
        // While loading, the last known user stays.
        if (known == nullptr) return;
        // A known but empty user means signed out, and following none stops the sync.
        std::optional<std::string> id;
        if (*known) id = (*known)->id;
        // A repeated event for the same user must not tear down and restart the subscriptions.
        if (id != sync->followed()) sync->follow(std::move(id));
      },
      true);
  ref.onDispose([sync] { sync->stop(); });
}

}  // namespace vessa
