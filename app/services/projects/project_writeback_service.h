#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>

#include "core/base/errors.h"
#include "core/base/instant.h"
#include "core/async/task.h"
#include "domain/projects/project_config.h"

namespace vessa {

class SshHandle;

// What the host answered instead of VCP_OK ("Project writeback failed"
// when it answered nothing).
VESSA_DECLARE_ERROR(ProjectWritebackException, "project-writeback", "Project write-back refused")

class ProjectWritebackService {
 public:
  // Puts the change of `project` into the inbox of the host behind
  // `handle` and waits for its answer. The request reaches the host on
  // standard input, never inside the command. Returns once the host
  // answered VCP_OK.
  static Task<void> send(std::shared_ptr<SshHandle> handle, Instant createdAt, std::optional<Instant> deletedAt,
                         std::string profileId, ProjectConfig project, Instant updatedAt, std::int64_t version);
};

}  // namespace vessa
