#pragma once

#include <string>
#include <vector>

#include "core/text/hashing.h"
#include "core/providers/providers.h"

namespace vessa {

struct ProjectFilesKey {
  std::string hostId;
  std::string path;

  bool operator==(const ProjectFilesKey&) const = default;
  std::size_t hash() const { return hashValues(hostId, path); }
};

// The project's files for the composer's completion, relative to its folder
// (at most 5000); empty for an empty path or a host without a live link.
// Kept ten minutes after it was read.
Task<std::vector<std::string>> readProjectFiles(Ref ref, const ProjectFilesKey& key);
extern const ProviderFamily<FutureProvider<std::vector<std::string>>, ProjectFilesKey> projectFilesProvider;

}  // namespace vessa
