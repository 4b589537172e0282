#include "domain/discovery/host_session_indexes.h"

#include <algorithm>

#include "core/errors.h"
#include "core/json.h"
#include "domain/chat/path_scope.h"

namespace vessa {

namespace {
constexpr int kHostDocumentVersion = 5;
}  // namespace

const StoredSessionIndex* HostSessionIndexes::find(const std::string& projectPath) const {
  const auto found = positions_.find(projectPath);
  return found == positions_.end() ? nullptr : &projects_[found->second].second;
}

void HostSessionIndexes::put(const std::string& projectPath, StoredSessionIndex stored) {
  if (const auto found = positions_.find(projectPath); found != positions_.end()) {
    projects_[found->second].second = std::move(stored);
    return;
  }
  positions_.emplace(projectPath, projects_.size());
  projects_.emplace_back(projectPath, std::move(stored));
}

std::string hostSessionCacheKey(std::string_view hostId) { return "sessions-v5|" + std::string(hostId); }

std::vector<std::string> sessionIndexScope(std::string_view projectPath,
                                           const std::vector<std::string>& knownProjectPaths) {
  // pathIsWithin's root "/" holds only itself; here it holds every absolute path.
  const bool wholeFileSystem = projectPath == "/";
  std::vector<std::string> scope;
  for (const std::string& known : knownProjectPaths) {
    if (known == projectPath) continue;
    if (wholeFileSystem ? known.starts_with('/') : pathIsWithin(known, projectPath)) scope.push_back(known);
  }
  std::sort(scope.begin(), scope.end());
  scope.erase(std::unique(scope.begin(), scope.end()), scope.end());
  return scope;
}

std::string encodeHostSessionIndexes(const HostSessionIndexes& indexes) {
  Json projects = Json::array();
  for (const auto& [path, stored] : indexes.projects()) {
    Json project = Json::object();
    project["path"] = path;
    project["scope"] = stored.scope;
    project["index"] = sessionIndexToJson(stored.index ? *stored.index : *emptySessionIndex());
    projects.push_back(std::move(project));
  }
  Json document = Json::object();
  document["v"] = kHostDocumentVersion;
  document["projects"] = std::move(projects);
  return toJsonText(document);
}

HostSessionIndexes decodeHostSessionIndexes(std::string_view text) {
  HostSessionIndexes indexes;
  if (text.empty()) return indexes;
  Json document;
  try {
    document = parseJson(text);
  } catch (const FormatError&) {
    return indexes;  // a cut or damaged file: the next write replaces it
  }
  if (!document.is_object()) return indexes;
  const auto version = document.find("v");
  if (version == document.end() || !version->is_number_integer() || *version != kHostDocumentVersion) return indexes;
  const auto projects = document.find("projects");
  if (projects == document.end() || !projects->is_array()) return indexes;
  for (const Json& project : *projects) {
    if (!project.is_object()) continue;
    const auto path = project.find("path");
    const auto scope = project.find("scope");
    const auto index = project.find("index");
    if (path == project.end() || !path->is_string() || scope == project.end() || !scope->is_array()) continue;
    if (index == project.end()) continue;
    SessionIndexPtr decoded = decodeSessionIndexJson(*index);
    if (!decoded) continue;
    StoredSessionIndex stored{.index = std::move(decoded)};
    for (const Json& element : *scope) {
      if (element.is_string()) stored.scope.push_back(element.get<std::string>());
    }
    indexes.put(path->get<std::string>(), std::move(stored));
  }
  return indexes;
}

SessionIndexPtr sessionIndexForStoredScope(const std::vector<std::string>& scope, const StoredSessionIndex* stored) {
  if (stored == nullptr || stored->scope != scope) return nullptr;
  return stored->index;
}

}  // namespace vessa
