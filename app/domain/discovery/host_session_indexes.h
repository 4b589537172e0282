#pragma once

// The session indexes of every project of one host, kept together as one
// document. An index is reused only for the nested projects it was built
// with: a project that gained or lost a nested project lists anew.

#include <string>
#include <string_view>
#include <unordered_map>
#include <utility>
#include <vector>

#include "domain/discovery/session_index.h"

namespace vessa {

struct StoredSessionIndex {
  SessionIndexPtr index;
  // The sorted paths of the host's other projects inside this one.
  std::vector<std::string> scope;
};

// Project path to stored index, in the order the paths were first stored.
class HostSessionIndexes {
 public:
  const std::vector<std::pair<std::string, StoredSessionIndex>>& projects() const { return projects_; }
  const StoredSessionIndex* find(const std::string& projectPath) const;
  void put(const std::string& projectPath, StoredSessionIndex stored);

 private:
  std::vector<std::pair<std::string, StoredSessionIndex>> projects_;
  std::unordered_map<std::string, std::size_t> positions_;
};

// "sessions-v5|" and the host id: names the host's document.
std::string hostSessionCacheKey(std::string_view hostId);
// "sessions-v2|", the host id, "|" and the project path: a project's document
// of the older layout, read only to move it into the host's document.
std::string legacySessionCacheKey(std::string_view hostId, std::string_view projectPath);
// The other known projects that lie inside `projectPath`, sorted, once each.
std::vector<std::string> sessionIndexScope(std::string_view projectPath,
                                           const std::vector<std::string>& knownProjectPaths);
std::string encodeHostSessionIndexes(const HostSessionIndexes& indexes);
// Anything but a version 5 document is empty; a project that does not read
// is skipped, and a malformed document keeps the projects read before it.
HostSessionIndexes decodeHostSessionIndexes(std::string_view text);
// The index of an older project document ({"scope", "index"}) when it was
// built for exactly `scope`; none for anything else.
SessionIndexPtr decodeLegacySessionIndex(std::string_view text, const std::vector<std::string>& scope);
// The stored index when it was built for exactly `scope`; none otherwise.
SessionIndexPtr sessionIndexForStoredScope(const std::vector<std::string>& scope, const StoredSessionIndex* stored);

}  // namespace vessa
