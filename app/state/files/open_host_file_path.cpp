/*
 * Turns a tapped host path into a request for the file dock. The path is first resolved against
 * the project, then judged as file or folder and as inside or outside the project; those two
 * answers pick the request's root and seed. The dock's composer decides whether the stacked
 * geometry is possible.
 */
#include "state/files/open_host_file_path.h"

#include "core/base/log.h"
#include "domain/chat_links/file_path_link.h"
#include "state/files/file_dock.h"
#include "state/files/file_dock_composer.h"

namespace vessa {
namespace {

// Everything before the last "/"; "/" when that is the first character or
// there is none.
std::string parentFolderOf(const std::string& path) {
  const auto slash = path.rfind('/');
  if (slash == std::string::npos || slash == 0) return "/";
  return path.substr(0, slash);
}

bool inside(const std::string& path, const std::optional<std::string>& root) {
  if (!root || root->empty()) return false;
  // The character after the root must be "/": under "/srv/app", "/srv/app/a.txt" is inside and
  // "/srv/app2" is not. The size check keeps that index in range.
  return path == *root || (path.starts_with(*root) && path.size() > root->size() && path[root->size()] == '/');
}

}  // namespace

std::string hostFilePathOf(const std::string& path, const std::optional<std::string>& projectPath) {
  // Without a project root, a relative path also comes back as it is.
  if (path.starts_with('/') || path == "~" || path.starts_with("~/") || !projectPath || projectPath->empty()) {
    return path;
  }
  // "./src/a.cpp" under "/srv/app" becomes "/srv/app/src/a.cpp".
  std::string relative = path;
  while (relative.starts_with("./")) relative.erase(0, 2);
  const std::string& root = *projectPath;
  return root.ends_with('/') ? root + relative : root + "/" + relative;
}

bool openHostFilePath(ProviderContainer& container, const HostFileOrigin& origin, std::optional<int> line,
                      const std::string& path, const FilePathOpenOptions& options) {
  if (path.empty()) {
    logLine("files: an empty file link opens nothing");
    return false;
  }
  const std::string hostPath = hostFilePathOf(path, origin.projectPath);
  const bool isFile = pathLooksLikeFile(hostPath);
  // A root given with a trailing "/" still holds its own paths.
  std::optional<std::string> root = origin.projectPath;
  if (root && root->size() > 1 && root->ends_with('/')) root->pop_back();
  const bool inProject = inside(hostPath, root);
  const auto composer = container.read(fileDockComposerProvider);
  const bool besideChat = options.geometry == FileDockGeometry::stack;
  if (besideChat) composer->clearPreview();

  FileDockRequest request;
  request.geometry = besideChat && composer->rectKnown() ? FileDockGeometry::stack : FileDockGeometry::sheet;
  request.hostId = origin.hostId;
  request.projectId = origin.projectId.value_or("");
  // Outside the project, a path taken as a file, such as "/var/log/x.log", gets the root
  // "/var/log"; a folder becomes its own root.
  request.rootPath = inProject ? *root : isFile ? parentFolderOf(hostPath) : hostPath;
  FileBrowserSeed seed;
  if (isFile) {
    seed.filePath = hostPath;
    if (line) seed.fileLine = *line;
    seed.diff = options.diff;
    seed.fileSourceOnly = true;
    if (!options.imageGallery.empty()) request.imageGallery = options.imageGallery;
  } else if (inProject) {
    // A folder outside the project needs no seed path, because it is already the root.
    seed.dirPath = hostPath;
  }
  request.seed = std::move(seed);
  // Reads request.projectId, so it must come before the request is moved away.
  request.pinContext = FilePinContext{request.projectId, origin.sessionKind, origin.sessionId};
  container.read(fileDockProvider.notifier())->openLink(origin.ownerKey, std::move(request));
  return true;
}

}  // namespace vessa
