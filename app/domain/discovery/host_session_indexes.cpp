#include "domain/discovery/host_session_indexes.h"

#include <algorithm>
#include <optional>

#include "core/base/errors.h"
#include "core/text/json.h"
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

std::string legacySessionCacheKey(std::string_view hostId, std::string_view projectPath) {
  return "sessions-v2|" + std::string(hostId) + "|" + std::string(projectPath);
}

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

namespace {

// Nothing for text that is not a JSON object.
std::optional<Json> parseDocument(std::string_view text) {
  if (text.empty()) return std::nullopt;
  try {
    Json document = parseJson(text);
    if (document.is_object()) return document;
  } catch (const FormatError&) {
    // A cut or damaged file reads as nothing; the next write replaces it.
  }
  return std::nullopt;
}

std::vector<std::string> stringsOf(const Json& array) {
  std::vector<std::string> strings;
  for (const Json& element : array) {
    if (element.is_string()) strings.push_back(element.get<std::string>());
  }
  return strings;
}

}  // namespace

HostSessionIndexes decodeHostSessionIndexes(std::string_view text) {
  HostSessionIndexes indexes;
  const std::optional<Json> parsed = parseDocument(text);
  if (!parsed) return indexes;
  const Json& document = *parsed;
  const auto version = document.find("v");
  // JSON has one kind of number: 5.0 is 5.
  if (version == document.end() || !version->is_number() || *version != kHostDocumentVersion) return indexes;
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
    indexes.put(path->get<std::string>(), StoredSessionIndex{.index = std::move(decoded), .scope = stringsOf(*scope)});
  }
  return indexes;
}

SessionIndexPtr decodeLegacySessionIndex(std::string_view text, const std::vector<std::string>& scope) {
  const std::optional<Json> document = parseDocument(text);
  if (!document) return nullptr;
  const auto storedScope = document->find("scope");
  const auto index = document->find("index");
  if (storedScope == document->end() || !storedScope->is_array() || index == document->end()) return nullptr;
  if (stringsOf(*storedScope) != scope) return nullptr;
  return decodeSessionIndexJson(*index);
}

SessionIndexPtr sessionIndexForStoredScope(const std::vector<std::string>& scope, const StoredSessionIndex* stored) {
  if (stored == nullptr || stored->scope != scope) return nullptr;
  return stored->index;
}

}  // namespace vessa
