/*
 * Sends one project change to a host as JSON on the input of a script run there, then judges the
 * outcome by what the script prints.
 */
#include "services/projects/project_writeback_service.h"

#include <utility>

#include "core/text/text_trim.h"
#include "core/text/uuid.h"
#include "domain/projects/project_writeback_request.h"
#include "services/ssh/ssh_handle.h"

namespace vessa {

Task<void> ProjectWritebackService::send(std::shared_ptr<SshHandle> handle, Instant createdAt,
                                         std::optional<Instant> deletedAt, std::string profileId,
                                         ProjectConfig project, Instant updatedAt, std::int64_t version) {
  ProjectWritebackRequest request;
  request.profileId = std::move(profileId);
  request.id = std::move(project.id);
  request.name = std::move(project.name);
  request.path = std::move(project.path);
  request.version = version;
  request.createdAt = createdAt;
  request.updatedAt = updatedAt;
  request.deletedAt = deletedAt;
  request.pinRank = project.pinRank;
  // Each send passes a fresh UUID to the script, so two sends of the same project do not share
  // one.
  const auto result =
      co_await handle->runWithInput(projectWritebackSendScript(uuidV4()), toJsonText(projectWritebackRequestJson(request)));
  // The inbox ends its answer with a newline, which would defeat the exact comparison below.
  const std::string output(trimWhiteSpace(result.stdoutText));
  if (output == kProjectWritebackOk) co_return;
  // Any other output becomes the error text, so a rejection reaches the caller with its reason.
  throw ProjectWritebackException(output.empty() ? std::string("Project writeback failed") : output);
}

}  // namespace vessa
