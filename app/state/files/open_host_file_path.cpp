#include "state/files/open_host_file_path.h"

#include "core/base/log.h"
#include "state/files/file_dock.h"

namespace vessa {

std::string hostFilePathOf(const std::string& path, const std::optional<std::string>& projectPath) {
  if (path.starts_with('/') || path == "~" || path.starts_with("~/") || !projectPath || projectPath->empty()) {
    return path;
  }
  std::string relative = path;
  while (relative.starts_with("./")) relative.erase(0, 2);
  const std::string& root = *projectPath;
  return root.ends_with('/') ? root + relative : root + "/" + relative;
}

bool openHostFilePath(ProviderContainer& container, const HostFileOrigin& origin, std::optional<int> line,
                      const std::string& path, const FilePathOpenOptions& options) {
  if (!origin.projectId || origin.projectId->empty() || path.empty()) {
    logLine("files: a file link outside any project opens nothing");
    return false;
  }
  const std::string file = hostFilePathOf(path, origin.projectPath);
  FileBrowserSeed seed;
  const auto slash = file.rfind('/');
  if (slash != std::string::npos) seed.dirPath = slash == 0 ? "/" : file.substr(0, slash);
  seed.filePath = file;
  if (line) seed.fileLine = *line;
  seed.selectedPath = file;
  FilePinContext pins{*origin.projectId, origin.sessionKind, origin.sessionId};
  container.read(fileDockProvider.notifier())
      ->presentFile(RootOrigin{*origin.projectId}, options.geometry.value_or(FileDockGeometry::sheet), origin.hostId,
                    std::move(pins), *origin.projectId, origin.projectPath.value_or(""), std::move(seed));
  return true;
}

}  // namespace vessa
