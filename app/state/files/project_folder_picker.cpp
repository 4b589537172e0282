#include "state/files/project_folder_picker.h"

#include "core/base/errors.h"
#include "core/base/log.h"
#include "domain/files/project_directory.h"
#include "services/connection/host_connection.h"
#include "services/files/project_file_service.h"
#include "state/connection/connection_manager.h"

namespace vessa {

namespace {

// A host still connecting gets the same wait as any first read from it.
constexpr Duration kConnectWait = seconds(20);

// The folders of `path`, A to Z; none when it cannot be listed.
Task<std::optional<std::vector<std::string>>> listFolders(std::shared_ptr<ConnectionManager> manager,
                                                           std::string hostId, std::string path) {
  try {
    auto connection = co_await manager->get(hostId);
    std::shared_ptr<SshHandle> handle;
    if (connection) handle = co_await connection->readyHandle(kConnectWait);
    if (!handle) co_return std::nullopt;
    const auto listing = co_await ProjectFileService::listDirectory(handle, path, false);
    std::vector<std::string> folders;
    // The listing sorts for a list drawn from the bottom; the picker reads
    // from the top.
    for (auto entry = listing.entries.rbegin(); entry != listing.entries.rend(); ++entry) {
      if (entry->kind == ProjectFileKind::dir) folders.push_back(entry->name);
    }
    co_return folders;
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
  auto folders = co_await listFolders(container_.read(connectionManagerProvider), hostId_, path);
  if (!weak || generation != generation_) co_return;
  state_.loading = false;
  state_.failed = !folders.has_value();
  state_.folders = folders ? std::move(*folders) : std::vector<std::string>{};
  publish();
}

Task<void> ProjectFolderPicker::enter(std::string name) { return open(childPath(state_.path, name)); }

Task<void> ProjectFolderPicker::up() { return open(parentFolderPath(state_.path)); }

}  // namespace vessa
