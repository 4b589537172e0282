#include "state/files/resolve_pinned_path.h"

#include <exception>
#include <memory>
#include <utility>

#include "core/async/async.h"
#include "core/base/log.h"
#include "database/app_database.h"
#include "domain/projects/project_rules.h"
#include "services/connection/host_connection.h"
#include "services/ssh/ssh_handle.h"
#include "state/app_core/core_providers.h"
#include "state/connection/connection_manager.h"

namespace vessa {
namespace {

constexpr const char* kArea = "pinned paths";

// This installation's own pins name it by its id; its connection is "local".
Task<std::string> connectionHostId(std::shared_ptr<AppDatabase> database, std::string hostId) {
  if (hostId == "local") co_return hostId;
  const std::string installationId = co_await database->installationId();
  co_return hostId == installationId ? std::string("local") : hostId;
}

// None when the host is not connected; never waits past the handle's own limit.
Task<std::shared_ptr<SshHandle>> pinHostHandle(Ref ref, std::string hostId) {
  auto manager = ref.read(connectionManagerProvider);
  const std::string connectionId = co_await connectionHostId(ref.read(databaseProvider), std::move(hostId));
  std::shared_ptr<HostConnection> connection = co_await manager->get(connectionId);
  if (!connection) co_return nullptr;
  co_return co_await connection->readyHandle();
}

Task<std::optional<PinnedPathIdentity>> statOver(std::shared_ptr<SshHandle> handle, std::string path) {
  Task<std::string> stat = handle->run(pinnedPathStatCommand(path));
  const std::string output = co_await withTimeout(std::move(stat), kPinnedPathStatLimit, "pinned path stat");
  co_return parsePinnedPathIdentity(output);
}

Task<std::optional<std::string>> resolveOver(std::shared_ptr<SshHandle> handle, PinnedPathLookup lookup) {
  const auto current = co_await statOver(handle, lookup.path);
  if (!lookup.device || !lookup.inode) co_return lookup.path;
  const PinnedPathIdentity stored{*lookup.device, *lookup.inode};
  if (current == stored) co_return lookup.path;
  Task<std::string> find = handle->run(pinnedPathFindCommand(lookup.root, stored.device, stored.inode));
  const std::string output = co_await withTimeout(std::move(find), kPinnedPathFindLimit, "pinned path search");
  auto found = parsePinnedPathFound(output);
  std::string_view root = lookup.root;
  if (root.size() > 1 && root.back() == '/') root.remove_suffix(1);
  // The search starts at the root, so anything else is no answer of it.
  if (found && !project_rules::pathIsWithin(*found, root)) co_return std::nullopt;
  co_return found;
}

}  // namespace

Task<std::optional<PinnedPathIdentity>> readPinnedPathIdentity(Ref ref, std::string hostId, std::string path) {
  try {
    auto handle = co_await pinHostHandle(ref, std::move(hostId));
    if (!handle) co_return std::nullopt;
    co_return co_await statOver(std::move(handle), std::move(path));
  } catch (const std::exception&) {
    // The pin keeps no identity; relocation then opens its stored path.
    logFailure(kArea, "reading a pin's file identity failed", std::current_exception());
  }
  co_return std::nullopt;
}

Task<std::optional<std::string>> resolvePinnedPath(Ref ref, PinnedPathLookup lookup) {
  try {
    auto handle = co_await pinHostHandle(ref, lookup.hostId);
    if (!handle) co_return std::nullopt;
    co_return co_await resolveOver(std::move(handle), std::move(lookup));
  } catch (const std::exception&) {
    // The caller opens the stored path.
    logFailure(kArea, "relocating a pin failed", std::current_exception());
  }
  co_return std::nullopt;
}

}  // namespace vessa
