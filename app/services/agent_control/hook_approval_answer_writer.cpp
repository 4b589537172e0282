#include "services/agent_control/hook_approval_answer_writer.h"

#include "core/io/sh_command.h"
#include "domain/agent_control/hook_approval_answer.h"

namespace vessa {

Task<bool> writeHookApprovalAnswer(std::shared_ptr<SshHandle> handle, std::string requestId, bool allow) {
  if (!isHookRequestId(requestId)) co_return false;
  auto result = co_await handle->runWithInput(shCommand(hookApprovalAnswerScript(requestId)),
                                              hookApprovalAnswerJson(requestId, allow));
  co_return hookApprovalAnswerWritten(result.stdoutText);
}

}  // namespace vessa
