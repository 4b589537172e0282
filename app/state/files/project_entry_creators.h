#pragma once

// Making a new file or folder in a host folder from the file views: over
// the host's connection, waiting for its link like any other host read.

#include <string>

#include "core/providers/providers.h"
#include "domain/files/project_directory.h"

namespace vessa {

class ProjectFileCreator {
 public:
  explicit ProjectFileCreator(Ref ref) : ref_(std::move(ref)) {}
  // `disconnected` when the host has no link.
  Task<CreateFileResult> create(std::string hostId, std::string name, std::string folder) const;

 private:
  Ref ref_;
};

class ProjectDirectoryCreator {
 public:
  explicit ProjectDirectoryCreator(Ref ref) : ref_(std::move(ref)) {}
  // `disconnected` when the host has no link.
  Task<CreateDirectoryResult> create(std::string hostId, std::string name, std::string folder) const;

 private:
  Ref ref_;
};

extern const Provider<ProjectFileCreator> projectFileCreatorProvider;
extern const Provider<ProjectDirectoryCreator> projectDirectoryCreatorProvider;

}  // namespace vessa
