/*
 * Creates a file or a folder on a host by one shared route: get the host's connection, wait for
 * its handle, then pass handle, name and folder to the service call. The two creators differ only
 * in that call and its result type. A missing handle becomes a result value instead of an
 * exception, so a caller meets it among the other outcomes.
 */
#include "state/files/project_entry_creators.h"

#include "services/connection/host_connection.h"
#include "services/files/project_file_service.h"
#include "state/connection/connection_manager.h"

namespace vessa {
namespace {

// Result must be named at the call, since it cannot be deduced from the arguments, and needs a
// `disconnected` value. The strings are taken by value so that they last across the suspensions.
template <class Result, class Make>
Task<Result> createOnHost(Ref ref, std::string hostId, std::string name, std::string folder, Make make) {
  auto connection = co_await ref.read(connectionManagerProvider)->get(hostId);
  auto handle = co_await connection->readyHandle();
  if (!handle) co_return Result::disconnected;
  co_return co_await make(std::move(handle), std::move(name), std::move(folder));
}

}  // namespace

Task<CreateFileResult> ProjectFileCreator::create(std::string hostId, std::string name, std::string folder) const {
  return createOnHost<CreateFileResult>(ref_, std::move(hostId), std::move(name), std::move(folder),
                                        ProjectFileService::createFile);
}

Task<CreateDirectoryResult> ProjectDirectoryCreator::create(std::string hostId, std::string name,
                                                            std::string folder) const {
  return createOnHost<CreateDirectoryResult>(ref_, std::move(hostId), std::move(name), std::move(folder),
                                             ProjectFileService::createDirectory);
}

const Provider<ProjectFileCreator> projectFileCreatorProvider(
    "projectFileCreator", [](Ref ref) { return std::make_shared<ProjectFileCreator>(ref); });
const Provider<ProjectDirectoryCreator> projectDirectoryCreatorProvider(
    "projectDirectoryCreator", [](Ref ref) { return std::make_shared<ProjectDirectoryCreator>(ref); });

}  // namespace vessa
