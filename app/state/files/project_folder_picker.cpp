#include "state/files/project_folder_picker.h"

#include "core/base/errors.h"
#include "core/base/log.h"
#include "core/io/sh_command.h"
#include "domain/files/project_folder_listing.h"
#include "services/connection/host_connection.h"
#include "services/ssh/ssh_handle.h"
#include "state/connection/connection_manager.h"

namespace vessa {

namespace {

// A host still connecting gets the same wait as any first read from it.
constexpr Duration kConnectWait = seconds(20);

Task<std::optional<ProjectFolderListing>> listFolder(std::shared_ptr<ConnectionManager> manager, std::string hostId,
                                                     std::string path) {
  try {
    auto connection = co_await manager->get(hostId);
    std::shared_ptr<SshHandle> handle;
    if (connection) handle = co_await connection->readyHandle(kConnectWait);
    if (!handle) co_return std::nullopt;
    const auto output = co_await handle->run(shCommand(projectFolderListingScript(path, false)));
    co_return parseProjectFolderListing(output);
  } catch (const AppError& error) {
    logFailure("files", "listing a folder on " + hostId, error.what());
  }
  co_return std::nullopt;
}

}  // namespace

ProjectFolderPicker::ProjectFolderPicker(ProviderContainer& container, std::string hostId)
    : container_(container), hostId_(std::move(hostId)) {}

ProjectFolderPicker::~ProjectFolderPicker() = default;

bool ProjectFolderPicker::offersRecentProjects() const { return hostId_ == "local"; }

void ProjectFolderPicker::publish() {
  if (changed_) changed_();
}

Task<void> ProjectFolderPicker::open(std::string path) {
  const auto generation = ++generation_;
  const WeakRef<ProjectFolderPicker> weak = weak_.weakRef();
  state_.path = path;
  state_.loading = true;
  publish();
  auto listing = co_await listFolder(container_.read(connectionManagerProvider), hostId_, path);
  if (!weak || generation != generation_) co_return;
  state_.loading = false;
  state_.failed = !listing.has_value();
  if (listing) {
    state_.path = std::move(listing->path);
    state_.folders = std::move(listing->folders);
  } else {
    state_.folders.clear();
  }
  publish();
}

Task<void> ProjectFolderPicker::enter(std::string name) { return open(childFolderPath(state_.path, name)); }

Task<void> ProjectFolderPicker::up() { return open(parentFolderPath(state_.path)); }

}  // namespace vessa
